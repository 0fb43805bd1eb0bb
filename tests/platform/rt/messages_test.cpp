/*
 * Drives the message box and file choice calls without a user interface: while a scripted
 * presenter is alive it takes the requests, records them and hands out its queued answers in
 * order. An exhausted queue falls back to the box's default button, or to no file. The presenter
 * is shared by the whole process and a script stands in for it until its scope ends, so the test
 * that runs without one depends on the other scripts being gone by then.
 */
#include "platform/rt/messages.h"

#include <QThread>

#include <gtest/gtest.h>

namespace
{

TEST(Messages, ScriptedPresenterRecordsTheBoxAndAnswersFromItsQueue)
{
    rt::ScriptedMessages script;
    script.answer(rt::Button::No).answer(rt::Button::Cancel);

    // The bar splits the text into the two lines checked further down. The queued answer equals
    // the default here, so it is the next call, whose default would be Yes, that proves the queue
    // is read.
    EXPECT_EQ(rt::message(QStringLiteral("The email is still being sent.|Are you sure you want to quit?"),
                  QStringLiteral("Email Sending"), rt::Icon::Question, rt::ButtonSet::YesNo, rt::Button::No),
        rt::Button::No);
    EXPECT_EQ(rt::message(
                  QStringLiteral("Retry?"), rt::kInformationWindow, rt::Icon::Exclamation, rt::ButtonSet::YesNoCancel),
        rt::Button::Cancel);
    // Queue empty: the default button answers.
    EXPECT_EQ(rt::message(QStringLiteral("Saved.")), rt::Button::Ok);

    ASSERT_EQ(script.count(), 3);
    const rt::MessageRequest first = script.shown().at(0);
    EXPECT_EQ(first.title, QStringLiteral("Email Sending"));
    EXPECT_EQ(first.icon, rt::Icon::Question);
    EXPECT_EQ(first.buttons, rt::ButtonSet::YesNo);
    EXPECT_EQ(first.defaultButton, rt::Button::No);
    EXPECT_EQ(first.lines(),
        (QStringList {
            QStringLiteral("The email is still being sent."), QStringLiteral("Are you sure you want to quit?") }));
    // The last call passed nothing but its text, so title and icon checked here are the default
    // arguments.
    EXPECT_EQ(script.last().title, QStringLiteral("Information Window"));
    EXPECT_EQ(script.last().icon, rt::Icon::Information);
    EXPECT_EQ(script.texts().last(), QStringLiteral("Saved."));
}

TEST(Messages, DefaultButtonIsTheFirstShownUnlessNamed)
{
    struct Case {
        rt::Buttons buttons;
        rt::Button named;
        rt::Button expected;
    };
    // YesNo with no named default gives Yes, its first button. A box with an empty button set
    // still has an answer, Ok.
    const Case cases[] = {
        { rt::ButtonSet::YesNo, rt::Button::None, rt::Button::Yes },
        { rt::ButtonSet::YesNo, rt::Button::No, rt::Button::No },
        { rt::ButtonSet::RetryCancel, rt::Button::None, rt::Button::Retry },
        { rt::ButtonSet::OkCancel, rt::Button::Yes, rt::Button::Ok }, // a default not on the box is ignored
        { rt::Buttons(), rt::Button::None, rt::Button::Ok },
    };
    for (const Case &c : cases) {
        rt::MessageRequest r;
        r.buttons = c.buttons;
        r.defaultButton = c.named;
        EXPECT_EQ(r.effectiveDefault(), c.expected);
    }
}

TEST(Messages, WithoutPresenterTheDefaultButtonAnswersAtOnce)
{
    // A script still alive at this point would answer the box itself, so the test stops here
    // instead of checking the wrong path.
    ASSERT_EQ(rt::messagePresenter(), nullptr);
    // Capturing has to start before the call, because with no presenter the text of the box goes
    // to standard error.
    testing::internal::CaptureStderr();
    const rt::Button answer = rt::message(QStringLiteral("Continue next database conversion?|"),
        QStringLiteral("Upgrade"), rt::Icon::Question, rt::ButtonSet::YesNo, rt::Button::No);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, rt::Button::No);
    EXPECT_NE(err.find("Continue next database conversion?"), std::string::npos);
    EXPECT_FALSE(rt::chooseOpenFile(QStringLiteral("Import")).has_value());
}

TEST(Messages, ConfirmIsTrueOnlyForYes)
{
    rt::ScriptedMessages script;
    script.answer(rt::Button::Yes).answer(rt::Button::No);
    EXPECT_TRUE(rt::confirm(QStringLiteral("Delete?")));
    EXPECT_FALSE(rt::confirm(QStringLiteral("Delete?")));
    EXPECT_EQ(script.last().buttons, rt::ButtonSet::YesNo);
}

TEST(Messages, FileChoicesAreAnsweredFromTheScript)
{
    rt::ScriptedMessages script;
    script.answerFile(QStringLiteral("/tmp/contacts.csv")).answerFile(std::nullopt);
    EXPECT_EQ(rt::chooseOpenFile(QStringLiteral("Import file"), QStringLiteral("/tmp"), QStringLiteral("CSV|*.csv")),
        QStringLiteral("/tmp/contacts.csv"));
    EXPECT_FALSE(rt::chooseSaveFile(QStringLiteral("Export"), QStringLiteral("out.xlsx")).has_value());
    // Two file answers were queued and this is the third request. It gets no file, like the queued
    // nullopt that stands for a cancelled choice, but it is still recorded, hence the count of 3.
    EXPECT_FALSE(rt::chooseOpenFile(QStringLiteral("Unscripted")).has_value());
    ASSERT_EQ(script.fileRequests().size(), 3);
    EXPECT_EQ(script.fileRequests().at(0).kind, rt::FileChoiceKind::Open);
    EXPECT_EQ(script.fileRequests().at(0).filter, QStringLiteral("CSV|*.csv"));
    EXPECT_EQ(script.fileRequests().at(1).kind, rt::FileChoiceKind::Save);
    EXPECT_EQ(script.fileRequests().at(1).fileName, QStringLiteral("out.xlsx"));
}

TEST(Messages, ScriptsNestAndRestoreThePreviousPresenter)
{
    rt::ScriptedMessages outer;
    {
        // While it lives, the inner script receives the boxes. Its end must put the outer one
        // back, whose list then holds "outer" alone.
        rt::ScriptedMessages inner;
        rt::message(QStringLiteral("inner"));
        EXPECT_EQ(inner.count(), 1);
    }
    rt::message(QStringLiteral("outer"));
    EXPECT_EQ(outer.texts(), QStringList { QStringLiteral("outer") });
}

TEST(Messages, BoxesFromWorkerThreadsReachThePresenter)
{
    rt::ScriptedMessages script;
    QThread *worker = QThread::create([] { rt::message(QStringLiteral("Mail receive finished.")); });
    worker->start();
    // wait() blocks this thread without running an event loop, so a box that had to be delivered
    // through this thread's events would hang here. It also makes the script's list complete
    // before it is read.
    worker->wait();
    delete worker;
    EXPECT_EQ(script.texts(), QStringList { QStringLiteral("Mail receive finished.") });
}

} // namespace
