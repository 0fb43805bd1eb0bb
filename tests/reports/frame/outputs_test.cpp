/*
 * Calls the previewer's output commands directly, without opening its main window, and checks the
 * files they write or the messages they give. A test usually fills the previewer through load(),
 * prepares the user's answers, runs a command and then looks at the temporary folder or the last
 * message. Answers to messages and file choices come from ScriptedMessages, while the option
 * dialogs go to a runner that the test replaces for a while. One test puts the real presenter in
 * place to look at the actual save dialog. Presenter, runner and program path outlive a test, so
 * each test that changes one puts it back.
 */
#include "reports/frame/previewer.h"

#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/messagebox_presenter.h"
#include "tests/reports/frame/pages_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

using previewer_test::makePages;

class OutputsTest : public ::testing::Test
{
protected:
    rt::ScriptedMessages messages;
    QTemporaryDir dir;
    CRPTPREVIEWER p;

    // The title matters to the tests: it is the file name suggested when saving and the
    // description the archive dialog starts with.
    void load(int pages)
    {
        p.IMAGEQUEUE = makePages(pages);
        p.REPORTTITLE = QStringLiteral("Sales Summary");
        p.INIT();
    }
    // Reads at most n bytes, and gives an empty array when the file cannot be opened, so a missing
    // output fails the comparison.
    QByteArray head(const QString &path, int n)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
    }
};

TEST_F(OutputsTest, WholeReportOutputsWriteTheChosenFile)
{
    load(3);
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    const QString html = dir.filePath(QStringLiteral("out.html"));
    const QString text = dir.filePath(QStringLiteral("out.txt"));
    // The answers are used up in the order given, so they have to follow the order of the three
    // save calls.
    messages.answerFile(pdf).answerFile(html).answerFile(text);
    p.SAVETOPDF();
    p.SAVETOHTML();
    p.SAVETOTEXT();
    ASSERT_EQ(messages.fileRequests().size(), 3);
    EXPECT_TRUE(messages.fileRequests()[0].fileName.endsWith(QStringLiteral("Sales Summary.pdf")));
    // A PDF file starts with the bytes "%PDF", so four bytes are enough to tell the format.
    EXPECT_EQ(head(pdf, 4), QByteArray("%PDF"));
    EXPECT_TRUE(head(html, 4000).contains("Body of page 3"));
    EXPECT_TRUE(head(text, 4000).contains("Body of page 2"));
    EXPECT_EQ(messages.count(), 0);

    // A cancelled file choice writes nothing.
    messages.answerFile(std::nullopt);
    p.SAVETOPDF();
    // Three is the number of files already written above, so the cancelled save added none.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

// The save dialog the user sees starts in the documents folder, or home where there is none, with
// the report's name suggested; never in the program's working folder.
TEST_F(OutputsTest, SaveToPdfOpensInTheDocumentsFolderOrHome)
{
    load(1);
    ui::MessageBoxPresenter presenter;
    rt::MessagePresenter *scripted = rt::setMessagePresenter(&presenter);
    const QString documents = QDir::home().filePath(QStringLiteral("Documents"));
    // The case without the folder has to come first, because the second one creates it.
    for (const bool withDocuments : { false, true }) {
        SCOPED_TRACE(withDocuments);
        if (withDocuments) {
            ASSERT_TRUE(QDir().mkpath(documents));
        }
        QString shownIn, suggested;
        // SAVETOPDF does not return while its dialog is open, so the dialog has to be examined
        // from within its event loop. The timer ticks every 5 ms and does nothing until the active
        // modal widget is a file dialog.
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            look.stop();
            shownIn = dialog->directory().absolutePath();
            // value(0) gives an empty string when nothing is selected, where indexing would be out
            // of range.
            suggested = dialog->selectedFiles().value(0);
            // Rejecting lets SAVETOPDF return without a file having been chosen.
            dialog->reject();
        });
        look.start();
        p.SAVETOPDF();
        EXPECT_EQ(shownIn, withDocuments ? documents : QDir::homePath());
        EXPECT_EQ(QFileInfo(suggested).fileName(), QStringLiteral("Sales Summary.pdf"));
    }
    QDir(documents).removeRecursively();
    rt::setMessagePresenter(scripted);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(OutputsTest, PageListIsNamedInThePagesFolder)
{
    load(2);
    p.PRINTINGOPTION = 1;
    p.SELECTPAGES();
    ASSERT_EQ(p.WRITEPAGELIST(0), 0);
    const QFileInfo list(p.TEXTFILENAME);
    EXPECT_EQ(list.absolutePath(), QFileInfo(p.IMAGEQUEUE.file(0)).absolutePath());
    // The number has one to five digits and no leading zero: Cnv7.txt and Cnv12345.txt match,
    // Cnv0.txt and Cnv007.txt do not.
    EXPECT_TRUE(list.fileName().contains(QRegularExpression(QStringLiteral("^Cnv[1-9][0-9]{0,4}\\.txt$"))));

    // With an empty page set the list cannot be made: the method returns 1 in place of 0 and
    // leaves a message.
    p.TEMPIMAGEQUEUE = report::PageSet();
    EXPECT_EQ(p.WRITEPAGELIST(0), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Unable to create report list file."));
}

TEST_F(OutputsTest, PictureFilesAreNamedByPage)
{
    load(3);
    p.PRINTINGOPTION = 4;
    // From and to are both 2, so one page is selected. A single picture keeps the plain name,
    // Picture.jpg, while the three pages saved further down get numbered names.
    p.PAGEFROM = p.PAGETO = 2;
    p.SELECTPAGES();
    p.SAVEPICTURES(dir.path(), QStringLiteral("Picture"), QStringLiteral("JPG"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Picture.jpg"))));
    EXPECT_EQ(messages.last().text, QStringLiteral("Picture file generation done."));

    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Save All Pages to Picture Files"));
        d.findChild<QRadioButton *>(QStringLiteral("SAVEALL"))->click();
        d.findChild<QLineEdit *>(QStringLiteral("FOLDER"))->setText(dir.filePath(QStringLiteral("pics")));
        d.findChild<QComboBox *>(QStringLiteral("PICTURETYPE"))->setCurrentText(QStringLiteral("BMP"));
        auto *name = d.findChild<QLineEdit *>(QStringLiteral("PICTURENAME"));
        name->setText(QStringLiteral("My Report"));
        // The first press is refused because of the space in the name, and the dialog stays
        // unaccepted; the same dialog is then corrected and saved.
        d.findChild<QPushButton *>(QStringLiteral("SAVE"))->click();
        EXPECT_EQ(messages.last().text, QStringLiteral("Cannot use space in picture file name."));
        EXPECT_FALSE(d.result() == QDialog::Accepted);
        name->setText(QStringLiteral("Page"));
        d.findChild<QPushButton *>(QStringLiteral("SAVE"))->click();
        return d.result();
    });
    p.ASKSAVEPICTURES();
    // The runner captures locals of this test by reference, so it must not stay in place after the
    // test.
    setPreviewDialogRunner(std::move(old));
    // The page number is padded to four digits: page 1 is Page0001.bmp.
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("pics/Page%1.bmp").arg(n, 4, 10, QLatin1Char('0')))));
}

TEST_F(OutputsTest, ArchiveNeedsADescription)
{
    load(1);
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Save All Pages to Report Archive File"));
        auto *description = d.findChild<QLineEdit *>(QStringLiteral("DESCRIPTION"));
        EXPECT_EQ(description->text(), QStringLiteral("Sales Summary"));
        description->clear();
        d.findChild<QPushButton *>(QStringLiteral("SAVE"))->click();
        // The runner's return value stands for the dialog's result, so the archive command sees a
        // cancelled dialog after the refused save.
        return int(QDialog::Rejected);
    });
    p.ARCHIVEPAGES();
    setPreviewDialogRunner(std::move(old));
    EXPECT_EQ(messages.last().text, QStringLiteral("Blank report description"));
    EXPECT_EQ(messages.last().title, QString());
}

TEST_F(OutputsTest, EmailWithoutPagesAndFaxWithoutTheFaxProgramSayWhy)
{
    // INIT without an image queue gives a previewer with no pages, which is what the email command
    // refuses.
    p.INIT();
    p.EMAILPAGES();
    EXPECT_EQ(messages.last().text, QStringLiteral("No report page to email."));
    rt::setProgramPath(QStringLiteral("faxdispatch"), dir.filePath(QStringLiteral("nofax")));
    p.FAXPAGES();
    rt::setProgramPath(QStringLiteral("faxdispatch"), QString());
    EXPECT_EQ(messages.last().text,
        QStringLiteral("Fax add-on accessory not install.|You can download it from our web site."));
}

} // namespace
