// Every window the menu opens in the frame closes each way a user closes it: its Close (or
// Cancel) button, Escape, the child window's close box, and the frame closing with it open. The
// window, its context and its widgets all go, whichever goes first.

#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/ui/window.h"
#include "shell/agentlogin.h"
#include "shell/mainframe.h"
#include "trade/kmtrade.h"
#include "shell/startup.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "tests/shell/shellfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace
{

enum class Way { Button, Escape, CloseBox, Frame };

const char *wayName(Way way)
{
    switch (way) {
    case Way::Button:
        return "button";
    case Way::Escape:
        return "Escape";
    case Way::CloseBox:
        return "close box";
    case Way::Frame:
        return "frame";
    }
    return "";
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

class Closing : public testsupport::FirstStarted
{
protected:
    void SetUp() override
    {
        FirstStarted::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(logIn());
        GV_CSYSTEM.UP.USER_TYPE = 1;
    }
};

TEST_F(Closing, EveryFrameWindowClosesEachWay)
{
    // The menu commands that open a window of their own in the frame: System users, Change
    // password, the stopwatch, System settings, User preferences, Inventory/Sales settings, the
    // contact import.
    const std::pair<std::int16_t, const char *> commands[] = {{1, "BrowseSystemUser"}, {7, "BrowseChangePassword"},
        {101, "ShowTimer"}, {100, "SystemSetting_Km"}, {102, "UserPreference"}, {104, "SaleSystemOption"},
        {200, "ImportContact"}};
    for (const auto &[command, procedure] : commands) {
        for (Way way : {Way::Button, Way::Escape, Way::CloseBox, Way::Frame}) {
            SCOPED_TRACE(std::string(procedure) + " by " + wayName(way));
            auto frame = std::make_unique<MainFrame>();
            frame->setUp();
            frame->show();
            KMSYS(QString(), QString(), command);
            QMdiArea *area = frame->mdiArea();
            ASSERT_EQ(area->subWindowList().size(), 1) << messages.shown().value(0).text.toStdString();
            QPointer<QMdiSubWindow> sub = area->subWindowList().first();
            QPointer<QDialog> dialog = qobject_cast<QDialog *>(sub->widget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->objectName(), QLatin1String(procedure));
            settle();
            switch (way) {
            case Way::Button: {
                QAbstractButton *button = nullptr;
                for (const char *name : {"Close", "Cancel"}) {
                    button = dialog->findChild<QAbstractButton *>(QLatin1String(name));
                    if (button && button->isVisibleTo(dialog))
                        break;
                    button = nullptr;
                }
                ASSERT_NE(button, nullptr) << "no Close or Cancel button";
                button->click();
                break;
            }
            case Way::Escape:
                QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), Qt::Key_Escape);
                break;
            case Way::CloseBox:
                sub->close();
                break;
            case Way::Frame:
                frame->close();
                break;
            }
            settle();
            EXPECT_TRUE(sub.isNull()) << "the child window is still there";
            EXPECT_TRUE(dialog.isNull());
            EXPECT_TRUE(area->subWindowList().isEmpty());
            frame->close();
            frame.reset();
            settle();
        }
    }
}

// Where a keystroke goes: the focused control, else the active window; none when neither is.
QWidget *keyTarget()
{
    return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
}

bool typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *to = keyTarget();
    if (!to)
        return false;
    QTest::keyClick(to, key, modifiers);
    return true;
}

// The settings windows, opened and closed by keys only: OK writes the options under their own
// small window, which the window system may make active after it is gone (it answers a show
// and a hide when it gets to them). The keyboard is back in the frame whichever way, and the
// menu's letters reach it.
TEST_F(Closing, TheFrameTakesTheMenuLettersAgainWhenASettingsWindowClosesByKeys)
{
    startLibraries(false);
    GV_CKMOPTION.KMGRP.LOGSIZE = 100000; // what the window takes as it is
    const struct {
        Qt::Key letter;
        const char *procedure;
    } windows[] = { { Qt::Key_S, "SystemSetting_Km" }, { Qt::Key_O, "SaleSystemOption" } };
    for (const auto &w : windows) {
        for (const Qt::Key closing : { Qt::Key_Return, Qt::Key_Escape }) {
            SCOPED_TRACE(std::string(w.procedure) + (closing == Qt::Key_Return ? " by Enter" : " by Escape"));
            MainFrame frame;
            frame.setUp();
            frame.show();
            QApplication::setActiveWindow(&frame);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
            ASSERT_TRUE(typeKey(Qt::Key_N, Qt::AltModifier));
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000))
                << "Alt+N opens Options";
            QTest::keyClick(QApplication::activePopupWidget(), w.letter);
            ASSERT_EQ(frame.mdiArea()->subWindowList().size(), 1);
            QPointer<QMdiSubWindow> sub = frame.mdiArea()->subWindowList().first();
            EXPECT_EQ(sub->widget()->objectName(), QLatin1String(w.procedure));
            settle();
            ASSERT_TRUE(typeKey(closing));
            settle();
            ASSERT_TRUE(sub.isNull()) << messages.texts().join(u'|').toStdString();
            if (closing == Qt::Key_Return) {
                // The window system's late answer to the loading window's show.
                QWindow *loading = optionLoadingWidget()->windowHandle();
                ASSERT_NE(loading, nullptr) << "the options were written under their window";
                loading->requestActivate();
            }
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const QWidget *focus = QApplication::focusWidget();
                    return QApplication::activeWindow() == &frame && focus && focus->window() == &frame;
                },
                2000))
                << "active: " << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->objectName()) : "none");
            ASSERT_TRUE(typeKey(Qt::Key_C, Qt::AltModifier));
            EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
            ASSERT_NE(frame.menuBar()->activeAction(), nullptr) << "Alt+C opens Contacts";
            EXPECT_EQ(frame.menuBar()->activeAction()->text(), QStringLiteral("&Contacts"));
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            frame.close();
            settle();
        }
    }
    endLibraries(false);
}

// A list with OK takes Alt+O for it, not for the menu of that letter (St&ock): the window's own
// letter comes first.
TEST_F(Closing, AltOPressesTheListsOkNotTheStockMenu)
{
    startLibraries(false);
    MainFrame frame;
    frame.setUp();
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    KMTRADE(QString(), QString(), 1); // Mailing-label layouts
    ASSERT_EQ(frame.mdiArea()->subWindowList().size(), 1);
    QPointer<QMdiSubWindow> sub = frame.mdiArea()->subWindowList().first();
    frame.mdiArea()->setActiveSubWindow(sub);
    QWidget *focus = sub->widget()->focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(frame.menuBar()->activeAction(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sub.isNull(); }, 2000)) << "OK closes the list";
    frame.close();
    settle();
    endLibraries(false);
}

// The forms the lists open run modally on the list's context: each closes by Cancel, Escape or
// its close box, and the list goes on.
TEST_F(Closing, EveryFormClosesEachWayAndTheListGoesOn)
{
    const struct {
        std::int16_t command;
        const char *button;
        const char *form;
    } forms[] = {{1, "Insert", "UpdateSystemUser"}, {1, "Change", "UpdateSystemUser"}, {1, "Duplicate", "DuplicateUser"},
        {7, "Change", "UpdatePassword"}};
    for (const auto &f : forms) {
        for (Way way : {Way::Button, Way::Escape, Way::CloseBox}) {
            SCOPED_TRACE(std::string(f.form) + " from " + f.button + " by " + wayName(way));
            MainFrame frame;
            frame.setUp();
            frame.show();
            KMSYS(QString(), QString(), f.command);
            ASSERT_EQ(frame.mdiArea()->subWindowList().size(), 1);
            QPointer<QDialog> list = qobject_cast<QDialog *>(frame.mdiArea()->subWindowList().first()->widget());
            ASSERT_TRUE(list);
            bool closed = false;
            ui::ScriptedWindows windows;
            windows.on(QLatin1String(f.form), [&](ui::WindowManager &w) {
                switch (way) {
                case Way::Button:
                    EXPECT_TRUE(w.press(QStringLiteral("Cancel")));
                    break;
                case Way::Escape:
                    QTest::keyClick(w.window()->focusWidget() ? w.window()->focusWidget() : w.window(), Qt::Key_Escape);
                    break;
                default:
                    w.window()->close();
                    break;
                }
                closed = !w.isOpen();
            });
            auto *button = list->findChild<QAbstractButton *>(QLatin1String(f.button));
            ASSERT_NE(button, nullptr);
            button->click();
            EXPECT_EQ(windows.opened(), QStringList {QLatin1String(f.form)});
            EXPECT_TRUE(closed);
            settle();
            ASSERT_TRUE(list);
            EXPECT_TRUE(list->isVisible());
            frame.close();
            settle();
            EXPECT_TRUE(list.isNull());
        }
    }
}

} // namespace
