// One walk over every form of the suite, on Insert and on Change of a fixture record, as the user
// reaches each from the menu: the focus starts on the first entry field, Esc, Enter, Enter saves
// nothing, no two tabs or buttons share an Alt letter, and an OK the form refuses says so.

#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/ui/entryfield.h"
#include "platform/ui/htmleditor.h"
#include "shell/agentlogin.h"
#include "shell/mainframe.h"
#include "shell/startup.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "tests/support/formwalk.h"
#include "tests/support/installationtest.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

class FormWalkTest : public testsupport::InstallationTest
{
protected:
    FormWalkTest()
        : InstallationTest({ .user = "", .firstStart = true })
    {
    }

    rt::ScriptedMessages messages;

    void SetUp() override
    {
        InstallationTest::SetUp();
        if (HasFatalFailure())
            return;
        KMSYS_INIT(nullptr, nullptr);
        kmsys::firstStart();
        ASSERT_TRUE(agentCommandLineLogin(ReadAgentCommandLine({ QStringLiteral("user=") + kmdata::preinstalledUserId(),
            QStringLiteral("pwd=") + kmdata::defaultPassword(), QStringLiteral("company=00000001") })));
        startLibraries(false);
        // Outside programs are stand-ins that cannot start.
        for (const char *program : kPrograms)
            rt::setProgramPath(QString::fromLatin1(program), dir.filePath(QStringLiteral("no-such-program")));
        ASSERT_NO_THROW(testsupport::addWalkFixtures());
    }

    void TearDown() override
    {
        for (const char *program : kPrograms)
            rt::setProgramPath(QString::fromLatin1(program), QString());
        endLibraries(false);
    }

    static constexpr const char *kPrograms[] = { "formlayout", "kmagent", "xdg-open", "xdg-email", "xdg-mime" };
};

TEST_F(FormWalkTest, EveryFormStartsOnItsFirstFieldTakesEscAndEnterAsMeantAndGivesEachLetterOneControl)
{
    MainFrame frame;
    frame.setUp();
    frame.show();
    // A dialog of its own (a printer or file choice) is closed at once.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(50);

    QStringList focus, letters, saved, silent;
    testsupport::FormWalk walk(frame);
    const auto keys = [&](testsupport::FormVisit &v) {
        QWidget &window = *v.form.window();
        const testsupport::StoredTables opened = walk.tables();
        QWidget *first = ui::firstEntryField(window);
        // A stored article or message opens in its text, where the user goes on writing.
        const bool inText = v.request == ui::ChangeRecord
            && (v.form.procedure() == u"UpdateKnowledgebase" || v.form.procedure() == u"UpdateMessageHtml")
            && qobject_cast<ui::HtmlEditor *>(window.focusWidget());
        if (first && window.focusWidget() != first && !inText)
            focus << QStringLiteral("%1: on %2, not %3")
                         .arg(v.path, testsupport::describeWidget(window.focusWidget()), testsupport::describeWidget(first));
        for (const QString &shared : testsupport::sharedAltLetters(window))
            letters << QStringLiteral("%1: %2").arg(v.path, shared);
        // Esc, Enter, Enter: a box that a key brings up takes the next key as it closes.
        int shown = messages.count();
        bool boxUp = false;
        for (const Qt::Key key : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Return }) {
            if (!v.form.isOpen())
                break;
            if (std::exchange(boxUp, false))
                continue;
            testsupport::pressKey(window, key);
            boxUp = messages.count() > shown;
            shown = messages.count();
        }
        // The clipboard import keeps its label mapping after every Insert or Change of it, confirmed
        // or not: a setting of the window, not a record the user was entering.
        if (v.form.procedure() == u"GetMappingRecord2")
            return;
        // What the form wrote as it opened (its number, its code table's defaults) is not saved.
        v.whenClosed = [&walk, &saved, opened, path = v.path] {
            if (const QStringList changes = walk.tables().addedSince(opened); !changes.isEmpty())
                saved << path + QStringLiteral(": ") + changes.join(QStringLiteral("; "));
        };
    };
    // OK on a new record left blank: refused, it says so or takes the user to what is missing.
    const auto blankOk = [&](testsupport::FormVisit &v) {
        QWidget &window = *v.form.window();
        if (!v.form.isEnabled(QStringLiteral("OK")) || !v.form.isVisible(QStringLiteral("OK")))
            return;
        // Clicked, as the mouse does: the button takes the focus first.
        QWidget *ok = v.form.control(QStringLiteral("OK"));
        ok->setFocus(Qt::MouseFocusReason);
        const int shown = messages.count();
        v.form.press(QStringLiteral("OK"));
        if (v.form.isOpen() && messages.count() == shown && window.focusWidget() == ok)
            silent << v.path;
    };
    walk.onInsert(keys).onInsert(blankOk).onChange(keys);
    walk.run();
    closer.stop();
    frame.mdiArea()->closeAllSubWindows();
    frame.close();

    EXPECT_GT(walk.visited().size(), 100) << walk.visited().join(u'\n').toStdString();
    // Every form met on Insert was met on Change of a fixture record too.
    QStringList insertOnly;
    for (const auto &[procedure, requests] : walk.forms())
        if (!requests.count(ui::ChangeRecord))
            insertOnly << procedure;
    EXPECT_TRUE(insertOnly.isEmpty()) << "never opened on Change: " << insertOnly.join(QStringLiteral(", ")).toStdString()
                                      << "\npresses that opened no form:\n" << walk.unreached().join(u'\n').toStdString();
    EXPECT_TRUE(focus.isEmpty()) << "the focus starts elsewhere:\n" << focus.join(u'\n').toStdString();
    EXPECT_TRUE(letters.isEmpty()) << "letters shared:\n" << letters.join(u'\n').toStdString();
    EXPECT_TRUE(saved.isEmpty()) << "Esc, Enter, Enter saved:\n" << saved.join(u'\n').toStdString();
    EXPECT_TRUE(silent.isEmpty()) << "OK refused without a word:\n" << silent.join(u'\n').toStdString();
}

} // namespace

