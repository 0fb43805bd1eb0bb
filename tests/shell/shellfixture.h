#pragma once

// What the frame's tests share: a fresh installation made by the first start, with its boxes
// scripted; the pre-installed user's login as the agent's command line gives it; outside programs
// as stand-ins that cannot start; and the closing of a dialog of its own (a printer or file choice)
// as soon as one is up.

#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "shell/agentlogin.h"
#include "shell/startup.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "tests/support/installationtest.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace testsupport
{

class FirstStarted : public InstallationTest
{
protected:
    FirstStarted()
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
    }

    // The pre-installed user into the first database.
    static bool logIn()
    {
        return agentCommandLineLogin(ReadAgentCommandLine({ QStringLiteral("user=") + kmdata::preinstalledUserId(),
            QStringLiteral("pwd=") + kmdata::defaultPassword(), QStringLiteral("company=00000001") }));
    }
};

// Logged in as an administrator with the libraries started, and the navigation pane opening with
// the frame, as it does after a first start.
class FrameWithPane : public FirstStarted
{
protected:
    void SetUp() override
    {
        FirstStarted::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(logIn());
        GV_CSYSTEM.UP.USER_TYPE = 1;
        startLibraries(false);
        m_oldUserIni = GV_USERINI.str();
        GV_USERINI = m_ini.filePath(QStringLiteral("user.ini"));
        ASSERT_TRUE(rt::writeIni(GV_USERINI.str(), QStringLiteral("NavigationPane"), QStringLiteral("AutoOpen"),
            QStringLiteral("1")).ok());
    }
    void TearDown() override
    {
        GV_USERINI = m_oldUserIni;
        endLibraries(false);
        FirstStarted::TearDown();
    }

private:
    QTemporaryDir m_ini;
    QString m_oldUserIni;
};

// While it lives, the programs the menu may start are `missing`, a file that does not exist.
class NoOutsidePrograms
{
public:
    explicit NoOutsidePrograms(const QString &missing)
    {
        for (const char *program : kPrograms)
            rt::setProgramPath(QString::fromLatin1(program), missing);
    }
    ~NoOutsidePrograms()
    {
        for (const char *program : kPrograms)
            rt::setProgramPath(QString::fromLatin1(program), QString());
    }
    NoOutsidePrograms(const NoOutsidePrograms &) = delete;
    NoOutsidePrograms &operator=(const NoOutsidePrograms &) = delete;

private:
    static constexpr const char *kPrograms[] = { "formlayout", "kmagent", "xdg-open", "xdg-email", "xdg-mime" };
};

// Closes a modal dialog of its own as soon as one is up, and counts them.
class ModalCloser
{
public:
    ModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                ++m_closed;
                modal->close();
            }
        });
        m_timer.start(50);
    }
    void stop() { m_timer.stop(); }
    int closed() const { return m_closed; }

private:
    QTimer m_timer;
    int m_closed = 0;
};

// Closes what the menu left open beside `frame` (a calculator is a window of its own), as the
// user's quitting would, and lets the windows that delete themselves go.
inline void closeWindowsBeside(const QWidget &frame)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != &frame && w->isVisible())
            w->close();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

} // namespace testsupport
