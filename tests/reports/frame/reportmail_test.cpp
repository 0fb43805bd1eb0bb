/*
 * Drives the RpttoEmail window with a small shell script in place of xdg-email, then checks the
 * arguments the script wrote down, the PDF on disk and the messages shown. The first fixture
 * prepares a page list and a PDF path; a test points the program path at the script, fills in the
 * window and calls takeOk(), or lets the previewer open the window itself. Replies to questions
 * have to be queued before the call that asks them. The second fixture sets up an installation
 * instead, because the address picker opens on its data.
 */
#include "reports/frame/reportmail.h"

#include "platform/report/output.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "reports/frame/previewer.h"
#include "tests/reports/frame/pages_fixture.h"

#include "platform/ui/window.h"
#include "sys/setallfilename.h"
#include "tests/data/sysobject_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class ReportMailTest : public ::testing::Test
{
protected:
    // Declared first and so destroyed last: the window held below goes away while the messages and
    // the folder still exist.
    rt::ScriptedMessages messages;
    QTemporaryDir dir;
    QString list;
    // Only a path at first. SetUp() creates no file there, so a test's first takeOk() meets no
    // overwrite question.
    QString pdf;

    void SetUp() override
    {
        report::PageSet pages = previewer_test::makePages(2);
        m_pages = pages;
        auto written = report::writePageList(pages);
        ASSERT_TRUE(written.ok());
        list = written.value();
        pdf = dir.filePath(QStringLiteral("report.pdf"));
    }
    // The program path outlives the fixture, so it is replaced here; otherwise the next test would
    // inherit a script from a deleted folder.
    void TearDown() override { rt::setProgramPath(QStringLiteral("xdg-email"), QString()); }

    // A mail program that writes its arguments one a line and answers `exitCode`.
    QString stub(int exitCode)
    {
        const QString path = dir.filePath(QStringLiteral("xdg-email"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Only %1 and %2 are filled in; printf's %s is left alone. The redirect covers the whole
        // loop, so each run replaces the arguments of the run before. The line on stderr is what a
        // refusal message is expected to quote.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                               "echo 'no method available' >&2\nexit %2\n")
                    .arg(argsFile())
                    .arg(exitCode)
                    .toUtf8());
        // Closed before it is run: this flushes the text, and Linux refuses to execute a file
        // still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString argsFile() const { return dir.filePath(QStringLiteral("args.txt")); }
    QStringList args() const
    {
        // A missing file gives an empty list, which is how tests see that the program was not
        // started.
        QFile f(argsFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
    // Each call replaces the held window, so a reference from an earlier call no longer holds.
    RpttoEmail &window()
    {
        m_window = std::make_unique<RpttoEmail>(QStringLiteral("c6"), list);
        m_window->pdfName()->setText(pdf);
        return *m_window;
    }

private:
    report::PageSet m_pages;
    std::unique_ptr<RpttoEmail> m_window;
};

TEST_F(ReportMailTest, MailProgramReceivesThePdfAttached)
{
    rt::setProgramPath(QStringLiteral("xdg-email"), stub(0));
    RpttoEmail &w = window();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Email Report in PDF Format"));
    EXPECT_TRUE(w.pdfName()->text().endsWith(QStringLiteral("report.pdf")));
    w.sendTo()->setText(QStringLiteral("anna@example.com, bob@example.com"));
    EXPECT_TRUE(w.takeOk());
    EXPECT_EQ(messages.count(), 0);
    const QStringList a = args();
    const int attach = a.indexOf(QStringLiteral("--attach"));
    // Fatal, because a missing option gives -1 and the next line would then look at argument 0.
    // With --attach at index 2, the path must be at index 3.
    ASSERT_GE(attach, 0);
    EXPECT_EQ(a.value(attach + 1), pdf);
    EXPECT_EQ(a.value(a.indexOf(QStringLiteral("--subject")) + 1), QStringLiteral("Report"));
    // contains() compares whole arguments, so the comma-separated text must have been split into
    // one argument per address.
    EXPECT_TRUE(a.contains(QStringLiteral("anna@example.com")));
    EXPECT_TRUE(a.contains(QStringLiteral("bob@example.com")));
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.read(4), QByteArray("%PDF"));
}

TEST_F(ReportMailTest, MissingOrRefusingMailProgramIsTold)
{
    rt::setProgramPath(QStringLiteral("xdg-email"), dir.filePath(QStringLiteral("missing/xdg-email")));
    RpttoEmail &w = window();
    w.sendTo()->setText(QStringLiteral("anna@example.com"));
    EXPECT_FALSE(w.takeOk());
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("No mail program found to take the report.")));
    EXPECT_EQ(messages.last().title, QStringLiteral("Error"));

    // The same window is used again: the program path is looked up at each takeOk(), not when the
    // window is built. The script now runs but exits with 3.
    rt::setProgramPath(QStringLiteral("xdg-email"), stub(3));
    messages.answer(rt::Button::Yes); // the PDF of the first try is there: overwrite
    EXPECT_FALSE(w.takeOk());
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("No mail program took the report")));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("no method available")));
}

TEST_F(ReportMailTest, WindowChecksBeforeMakingThePdf)
{
    // The program would work here, so empty arguments further down show that the checks stopped
    // the mail.
    rt::setProgramPath(QStringLiteral("xdg-email"), stub(0));
    RpttoEmail &w = window();
    EXPECT_FALSE(w.takeOk());
    EXPECT_EQ(messages.last().text, QStringLiteral("No email address."));

    // An address is never taken for an option.
    w.sendTo()->setText(QStringLiteral("--exec=x"));
    EXPECT_FALSE(w.takeOk());
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Invalid email address")));
    EXPECT_TRUE(args().isEmpty());

    // An existing PDF answered with No stays untouched.
    QFile existing(pdf);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    // A valid address is needed to get past the address checks and reach the overwrite question.
    w.sendTo()->setText(QStringLiteral("anna@example.com"));
    messages.answer(rt::Button::No);
    EXPECT_FALSE(w.takeOk());
    EXPECT_EQ(messages.last().text, QStringLiteral("PDF file already exists.|Overwrite?"));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("mine"));
    existing.close();

    // With the file gone, the next window is not held up by the overwrite question and gets as far
    // as the missing list.
    QFile::remove(pdf);
    RpttoEmail noList(QStringLiteral("c6"), dir.filePath(QStringLiteral("Cnv1.txt")));
    noList.pdfName()->setText(pdf);
    noList.sendTo()->setText(QStringLiteral("anna@example.com"));
    EXPECT_FALSE(noList.takeOk());
    EXPECT_EQ(
        messages.last().text, QStringLiteral("No report list file found.|") + dir.filePath(QStringLiteral("Cnv1.txt")));
}

TEST_F(ReportMailTest, PreviewerMailsItsPagesAsOnePdf)
{
    rt::setProgramPath(QStringLiteral("xdg-email"), stub(0));
    CRPTPREVIEWER p;
    p.IMAGEQUEUE = previewer_test::makePages(3);
    p.INIT();
    // The runner takes the place of showing the dialog and runs inside EMAILPAGES(). Its result
    // follows QDialog: true becomes 1, Accepted, and false 0, Rejected.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        auto &w = dynamic_cast<RpttoEmail &>(d);
        w.pdfName()->setText(pdf);
        w.sendTo()->setText(QStringLiteral("anna@example.com"));
        return int(w.takeOk());
    });
    p.EMAILPAGES();
    // Put back because the lambda refers to this fixture, which later tests do not share.
    setPreviewDialogRunner(std::move(old));
    EXPECT_TRUE(QFileInfo(p.TEXTFILENAME).fileName().startsWith(QStringLiteral("Cnv")));
    EXPECT_TRUE(args().contains(pdf));
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(ReportMailTest, AFolderThatIsNotThereKeepsTheWindowAndWhatWasTyped)
{
    // A home without a documents folder: the file is offered at home, where it can be made.
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", dir.path().toUtf8());
    // Qt reads the user's folder names from the configuration folder, so HOME alone would not hide
    // a documents folder set there.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    RpttoEmail offered(QStringLiteral("c6"), list);
    // Restored at once, since the window settles the offered path while it is being built.
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    EXPECT_EQ(offered.pdfName()->text(), QDir(dir.path()).filePath(QStringLiteral("report.pdf")));

    rt::setProgramPath(QStringLiteral("xdg-email"), stub(0));
    RpttoEmail &w = window();
    const QString nowhere = dir.filePath(QStringLiteral("Documents/report.pdf"));
    w.pdfName()->setText(nowhere);
    w.sendTo()->setText(QStringLiteral("anna@example.com, bob@example.com"));
    // Clicked rather than calling takeOk(), so that the dialog's own result is tested too.
    w.findChild<QPushButton *>(QStringLiteral("OK"))->click();
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("No PDF file found.|Unable to create email.")));
    EXPECT_NE(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.sendTo()->text(), QStringLiteral("anna@example.com, bob@example.com"));
    EXPECT_EQ(w.pdfName()->text(), nowhere);
    EXPECT_TRUE(args().isEmpty());
}

// The picker reads the contacts of the database logged in to.
class ReportMailPicker : public sysobject_test::InstallTest
{
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        // A fatal failure in the base SetUp() only leaves that function, so it has to be checked
        // before going on.
        if (HasFatalFailure())
            return;
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = data();
        SETALLFILENAME();
    }
};

TEST_F(ReportMailPicker, TheAddressPickerBesideSendToTakesAndGivesBackTheRecipients)
{
    RpttoEmail w(QStringLiteral("c6"), QString());
    auto *pick = w.findChild<QPushButton *>(QStringLiteral("SENDTOPICK"));
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->text(), QStringLiteral("..."));
    w.sendTo()->setText(QStringLiteral("anna@example.com"));
    ui::ScriptedWindows windows;
    // Registered before the click, because the handler plays the user while the picker is open.
    // The one address typed arrives as one row; the added row comes back joined with a comma and a
    // space.
    windows.on("Valid_ContactEmail", [](ui::WindowManager &p) {
        auto *to = static_cast<QListWidget *>(p.control("TO"));
        ASSERT_TRUE(to);
        EXPECT_EQ(to->count(), 1);
        EXPECT_EQ(to->item(0)->text(), QStringLiteral("anna@example.com"));
        to->addItem(QStringLiteral("carol@example.com"));
        EXPECT_TRUE(p.press("Close"));
    });
    pick->click();
    EXPECT_EQ(windows.opened(), QStringList({ "Valid_ContactEmail" }));
    EXPECT_EQ(w.sendTo()->text(), QStringLiteral("anna@example.com, carol@example.com"));

    // Left without Close, the picker changes nothing.
    windows.on("Valid_ContactEmail", [](ui::WindowManager &p) { p.post(ui::RequestCancelled); });
    pick->click();
    EXPECT_EQ(w.sendTo()->text(), QStringLiteral("anna@example.com, carol@example.com"));
}

} // namespace
