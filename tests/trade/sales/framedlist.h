#pragma once

// A list window in the area of an active frame, as the program shows it, for tests of where the
// keyboard goes once a form the list opened has closed.

#include "platform/ui/window.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

class FramedList
{
public:
    FramedList()
        : m_area(new QMdiArea(&m_frame))
    {
        m_frame.setCentralWidget(m_area);
        m_frame.resize(1200, 800);
        m_frame.show();
        m_frame.activateWindow();
        (void)QTest::qWaitForWindowActive(&m_frame); // offscreen runs may not activate it: the lists are driven either way
    }

    // Opens the list as the frame's active child with the focus in its find entry.
    bool open(ui::WindowManager &list)
    {
        m_list = &list;
        QMdiSubWindow *sub = m_area->addSubWindow(list.window());
        if (!list.open())
            return false;
        m_area->setActiveSubWindow(sub);
        find()->setFocus();
        return QApplication::focusWidget() == find();
    }

    QLineEdit *find() const { return qobject_cast<QLineEdit *>(m_list->control(QStringLiteral("Find"))); }
    QTabBar *tabs() const { return qobject_cast<QTabBar *>(m_list->control(QStringLiteral("Tabs"))); }

    // Whether the list has the keyboard: the frame active, the list its active child, the focus on
    // one of the list's controls (waiting a moment for the window system's events).
    testing::AssertionResult hasKeyboard()
    {
        for (int i = 0; i < 50 && !m_frame.isActiveWindow(); ++i)
            QTest::qWait(10);
        QWidget *focus = QApplication::focusWidget();
        const bool active = m_frame.isActiveWindow();
        const bool child = m_area->activeSubWindow() == m_list->window()->parentWidget();
        const bool inList = focus && m_list->window()->isAncestorOf(focus);
        if (active && child && inList)
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
            << "frame active " << active << ", list its active child " << child << ", focus in the list " << inList;
    }

    // Alt and a letter, where the window system sends them: the focus widget, else the find entry.
    void alt(Qt::Key key)
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : find(), key, Qt::AltModifier);
    }

private:
    QMainWindow m_frame;
    QMdiArea *m_area;
    ui::WindowManager *m_list = nullptr;
};

// A form closed as a user closes it: it was the active window for a moment first.
inline void closeAsUser(ui::WindowManager &form, const char *button)
{
    QTest::qWait(20);
    form.press(QString::fromLatin1(button));
}

// The list, opened in a frame, lets Insert open `form`, which the user cancels; the list must then
// have the keyboard back, so Alt+A picks its account tab instead of typing into its find entry.
// `windows` is the fixture's scripted window opener.
template <typename Windows>
void expectTheListHasTheKeyboardBackAfterItsForm(ui::WindowManager &list, Windows &windows, const char *form)
{
    FramedList frame;
    ASSERT_TRUE(frame.open(list));
    windows.on(form, [](ui::WindowManager &opened) { closeAsUser(opened, "Cancel"); });
    ASSERT_TRUE(list.press(QStringLiteral("Insert")));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_TRUE(frame.hasKeyboard());
    frame.alt(Qt::Key_A);
    EXPECT_EQ(frame.tabs()->tabText(frame.tabs()->currentIndex()), "By &Account Code");
    EXPECT_EQ(frame.find()->text(), "");
}
