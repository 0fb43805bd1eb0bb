// F1 after a window was opened from the navigation pane opens that window's help, whether the
// keyboard moved to the window or stayed in the pane's list, where the click left it.

#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/inifile.h"
#include "platform/ui/window.h"
#include "shell/mainframe.h"
#include "shell/shortcutbar.h"
#include "shell/startup.h"
#include "sys/settings/helpviewer.h"
#include "tests/shell/shellfixture.h"

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <functional>

#include <gtest/gtest.h>

namespace
{

void letWindowsGo()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

class NavigationPane : public testsupport::FrameWithPane
{
protected:
    // The help page `press` showed; empty for none. Boxes are not counted: a shortcut that opened
    // no window (Receive mail) may put its box up while a later key is pressed.
    QString helpShownBy(const std::function<void()> &press)
    {
        if (QTextBrowser *viewer = currentHelpBrowser())
            viewer->window()->close();
        letWindowsGo();
        press();
        letWindowsGo();
        QTextBrowser *viewer = currentHelpBrowser();
        return viewer ? viewer->source().toLocalFile() : QString();
    }
};

TEST_F(NavigationPane, F1AfterAShortcutOpensTheHelpOfTheWindowItOpened)
{
    ui::ScriptedWindows windows;
    testsupport::ModalCloser closer;
    MainFrame frame;
    frame.setUp();
    frame.show();
    frame.tick(0);
    ASSERT_NE(frame.shortcutBar(), nullptr);
    QTreeWidget *list = frame.shortcutBar()->list();
    QMdiArea *area = frame.mdiArea();
    ASSERT_GE(list->topLevelItemCount(), 3);

    int tried = 0;
    for (int row = 0; row < list->topLevelItemCount() && tried < 4; ++row) {
        QTreeWidgetItem *item = list->topLevelItem(row);
        SCOPED_TRACE(item->text(0).toStdString());
        // The frame is the window the user works in; a help viewer left over is not.
        if (QTextBrowser *viewer = currentHelpBrowser())
            viewer->window()->close();
        letWindowsGo();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        list->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(list->hasFocus());

        const QMdiSubWindow *before = area->activeSubWindow();
        const int open = static_cast<int>(area->subWindowList().size());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        letWindowsGo();
        QMdiSubWindow *sub = area->activeSubWindow();
        // Shortcuts that open no window in the frame (a calculator, a modal window) are not the case.
        if (!sub || sub == before || static_cast<int>(area->subWindowList().size()) == open)
            continue;
        QPointer<QDialog> dialog = qobject_cast<QDialog *>(sub->widget());
        ASSERT_TRUE(dialog);

        // Right after the click, the keys go wherever the focus is.
        const QString atFocus = helpShownBy([&] {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_F1);
        });

        // The window's own F1 is what the user expects to see.
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        const QString expected = helpShownBy([&] {
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), Qt::Key_F1);
        });
        // A window without help of its own tells nothing here.
        if (expected.isEmpty())
            continue;
        ++tried;
        EXPECT_EQ(atFocus.toStdString(), expected.toStdString()) << "F1 at the focus after the click";

        // On a desktop the click can leave the keyboard in the pane's list.
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        list->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(area->activeSubWindow(), sub);
        EXPECT_EQ(helpShownBy([&] { QTest::keyClick(list, Qt::Key_F1); }).toStdString(), expected.toStdString())
            << "F1 in the pane's list";

        // Its shortcut again, the window active already: the keyboard leaves the list for the window.
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        list->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        letWindowsGo();
        EXPECT_FALSE(list->hasFocus());
        EXPECT_EQ(helpShownBy([&] {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_F1);
        }).toStdString(),
            expected.toStdString())
            << "F1 at the focus after the second click";
    }
    EXPECT_GE(tried, 2) << "the shortcuts open too few windows in the frame";

    if (QTextBrowser *viewer = currentHelpBrowser())
        viewer->window()->close();
    testsupport::closeWindowsBeside(frame);
    area->closeAllSubWindows();
    frame.close();
    letWindowsGo();
}

} // namespace
