/*
 * Checks how a message request becomes a Qt message box and how the user's answer travels back to
 * the caller. The first tests build a box without showing it and read its properties. Two more
 * show a modal box and click it from a timer, because present() does not return until the box is
 * answered. The ProgramStart tests cover the process-wide settings that startProgram() makes, so
 * the presenter and the quit flag found at the start are put back at the end.
 */
#include "platform/ui/messagebox_presenter.h"
#include "platform/ui/programstart.h"
#include "tests/support/realboxes.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

TEST(MessageBoxPresenter, BoxCarriesTitleLinesIconAndButtons)
{
    rt::MessageRequest request;
    // Each bar turns into a line break, the trailing one included: "a|b|" gives "a\nb\n".
    request.text = QStringLiteral("Unable to open km_recmath.|Continue next database conversion?|");
    request.title = QStringLiteral("Upgrade");
    request.icon = rt::Icon::Question;
    request.buttons = rt::ButtonSet::YesNo;
    request.defaultButton = rt::Button::No;

    const std::unique_ptr<QMessageBox> box = ui::MessageBoxPresenter::makeBox(request);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Upgrade"));
    EXPECT_EQ(box->text(), QStringLiteral("Unable to open km_recmath.\nContinue next database conversion?\n"));
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // Both sides are pointers to the box's own button. The check above, that No is among the
    // standard buttons, keeps two nulls from passing as a match.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
}

TEST(MessageBoxPresenter, DefaultsAreAnInformationBoxWithOk)
{
    rt::MessageRequest request;
    request.text = QStringLiteral("Saved.");
    const std::unique_ptr<QMessageBox> box = ui::MessageBoxPresenter::makeBox(request);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Information Window"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
}

TEST(MessageBoxPresenter, PresentAnswersTheButtonPressed)
{
    ui::MessageBoxPresenter presenter;
    rt::MessageRequest request;
    request.text = QStringLiteral("Retry?");
    request.buttons = rt::ButtonSet::RetryCancel;
    // The timer is set first because present() blocks. It fires in the event loop that present()
    // runs for the modal box, when the box is already the active modal widget.
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Retry)->click();
    });
    EXPECT_EQ(presenter.present(request), rt::Button::Retry);
}

TEST(MessageBoxPresenter, WorkerThreadWaitsForTheBoxShownOnTheGuiThread)
{
    ui::MessageBoxPresenter presenter;
    rt::Button answer = rt::Button::None;
    // The worker writes to answer and uses presenter by reference, so both must outlive it; the
    // wait() below sees to that.
    QThread *worker = QThread::create([&] {
        rt::MessageRequest request;
        request.text = QStringLiteral("Mail receive finished.|Show the new mail?");
        request.buttons = rt::ButtonSet::YesNo;
        answer = presenter.present(request);
    });
    QEventLoop loop;
    // Connected before the worker starts, so a quick finish cannot be missed. The signal comes
    // from the worker's thread and is queued to this one, where the loop runs.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(5);
    // A repeating timer, since the moment the box appears depends on the worker. A tick that finds
    // no box does nothing.
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::No)->click();
    });
    poll.start();
    worker->start();
    loop.exec();
    // The finished signal comes shortly before the thread has really ended. Joining it here makes
    // the delete valid and orders the read of answer after the worker's write.
    worker->wait();
    delete worker;
    EXPECT_EQ(answer, rt::Button::No);
}

TEST(MessageBoxPresenter, FiltersBecomeDialogFilters)
{
    // The input is pairs of a label and its patterns. Semicolons between patterns become spaces,
    // "*.*" becomes "*", and the pairs are joined by ";;".
    EXPECT_EQ(ui::MessageBoxPresenter::dialogFilter(QStringLiteral("Text files|*.txt;*.csv|All files|*.*")),
        QStringLiteral("Text files (*.txt *.csv);;All files (*)"));
    EXPECT_EQ(ui::MessageBoxPresenter::dialogFilter(QString()), QString());
}

// Every program with windows starts through ui::Application: its boxes and file choices are then
// shown to the user, who may answer other than the default, and its windows carry the suite's icon.
TEST(ProgramStart, BoxesReachTheUserAndTheSettingsAreTheSuites)
{
    // Cleared first, so that a presenter found after startProgram() must be the one it installed.
    rt::MessagePresenter *before = rt::setMessagePresenter(nullptr);
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    // A different name and an empty icon, so the checks below can tell that startProgram()
    // replaced them.
    QApplication::setApplicationName(QStringLiteral("formlayout"));
    QApplication::setWindowIcon(QIcon());

    ui::startProgram();
    EXPECT_NE(dynamic_cast<ui::MessageBoxPresenter *>(rt::messagePresenter()), nullptr);
    EXPECT_EQ(QApplication::organizationName(), QStringLiteral("Palu Software"));
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Kestrova"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("kestrova"));
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    {
        testsupport::RealBoxes boxes;
        // The box's default is No, so a true result can only come from this Yes.
        boxes.answer(QMessageBox::Yes);
        EXPECT_TRUE(rt::confirm(QStringLiteral("Delete this form?"), rt::kInformationWindow, rt::Button::No));
        rt::message(QStringLiteral("Export done."));
        EXPECT_EQ(boxes.texts(), (QStringList { QStringLiteral("Delete this form?"), QStringLiteral("Export done.") }));
    }

    // A second start in the same process has to turn off the flag that the first one turned on.
    ui::startProgram({ .quitOnLastWindowClosed = false });
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    rt::setMessagePresenter(before);
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
}

// The word processor and the form designer have menu entries of their own; every other program's
// windows belong to Kestrova's, whatever folder they run from.
TEST(ProgramStart, EachProgramNamesItsMenuEntry)
{
    // Only the last part of the path counts: "/opt/docpad/kmmain" gives "kestrova" although its
    // folder is called docpad.
    const struct {
        const char *program;
        const char *entry;
    } cases[] = {
        { "/usr/lib/kestrova/kmmain", "kestrova" },
        { "/usr/lib/kestrova/kmagent", "kestrova" },
        { "/usr/lib/kestrova/upgrade", "kestrova" },
        { "/usr/lib/kestrova/docpad", "kestrova-docpad" },
        { "/usr/lib/kestrova/formlayout", "kestrova-formlayout" },
        { "/work/build/bin/docpad", "kestrova-docpad" },
        { "/opt/docpad/kmmain", "kestrova" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::desktopEntryName(QString::fromLatin1(c.program)), QString::fromLatin1(c.entry)) << c.program;
}

} // namespace
