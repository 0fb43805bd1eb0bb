// Alt keys of the active document window before the main menu's.

#include "shell/mdimnemonics.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{

TEST(MdiMnemonics, TheActiveWindowsKeysComeBeforeTheMenusAndTheMenuKeepsTheRest)
{
    QMainWindow frame;
    QMenu *contacts = frame.menuBar()->addMenu(QStringLiteral("&Contacts"));
    contacts->addAction(QStringLiteral("Contacts"));
    QMenu *stock = frame.menuBar()->addMenu(QStringLiteral("St&ock"));
    stock->addAction(QStringLiteral("Products"));
    auto *mdi = new QMdiArea;
    frame.setCentralWidget(mdi);
    qApp->installEventFilter(new shell::MdiMnemonics(frame.menuBar(), &frame));

    auto *list = new QWidget;
    auto *box = new QVBoxLayout(list);
    auto *tabs = new QTabBar;
    tabs->addTab(QStringLiteral("By &Code"));
    tabs->addTab(QStringLiteral("B&y Name"));
    auto *find = new QLineEdit;
    auto *change = new QPushButton(QStringLiteral("&Change"));
    auto *hidden = new QPushButton(QStringLiteral("&Stock"));
    box->addWidget(tabs);
    box->addWidget(find);
    box->addWidget(change);
    box->addWidget(hidden);
    hidden->hide();
    int changes = 0;
    QObject::connect(change, &QPushButton::clicked, [&] { ++changes; });
    mdi->addSubWindow(list)->show();
    frame.resize(640, 480);
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    find->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), find);

    QTest::keyClick(find, Qt::Key_C, Qt::AltModifier);
    (void)QTest::qWaitFor([&] { return changes > 0; }, 1000); // the click is animated; checked below
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr); // the Contacts menu stayed shut
    EXPECT_TRUE(find->text().isEmpty());

    find->setFocus();
    QTest::keyClick(find, Qt::Key_Y, Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);

    // F10 opens the menu's first entry, the one whose letter the window took.
    find->setFocus();
    QTest::keyClick(find, Qt::Key_F10);
    EXPECT_EQ(frame.menuBar()->activeAction(), contacts->menuAction());
    contacts->close();

    // A letter the window does not use, or uses only on a hidden button, is the menu's.
    find->setFocus();
    QTest::keyClick(find, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(frame.menuBar()->activeAction(), stock->menuAction());
}

} // namespace
