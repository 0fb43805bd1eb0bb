// The windows that open in the frame keep their buttons in sight on the small screens the program
// is made for: every button a window shows lies inside the frame's area as it opens, not beyond
// its edges and not below a scroll area's edge.

#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "shell/mainframe.h"
#include "shell/router.h"
#include "shell/startup.h"
#include "tests/shell/shellfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class WindowRoom : public testsupport::FrameWithPane
{
};

// The buttons of `sub` the user cannot see without scrolling or moving the window: outside the
// area's viewport, or outside a scroll area's viewport inside the window.
QStringList buttonsOutOfSight(const QMdiSubWindow &sub, const QWidget &viewport)
{
    QStringList out;
    for (const QAbstractButton *button : sub.findChildren<QAbstractButton *>()) {
        // The tab bars' own scroll arrows and the child window's title buttons are not the window's.
        if (!button->isVisibleTo(&sub) || button->size().isEmpty() || qobject_cast<const QMdiSubWindow *>(button->parentWidget())
            || qobject_cast<const QTabBar *>(button->parentWidget()))
            continue;
        bool seen = viewport.rect().contains(QRect(button->mapTo(&viewport, QPoint(0, 0)), button->size()));
        for (const QWidget *p = button->parentWidget(); seen && p && p != &sub; p = p->parentWidget())
            if (const auto *scroll = qobject_cast<const QScrollArea *>(p))
                seen = scroll->viewport()->rect().contains(
                    QRect(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size()));
        if (!seen)
            out << (button->text().isEmpty() ? button->objectName() : button->text());
    }
    return out;
}

TEST_F(WindowRoom, TheButtonsOfTheLargeWindowsAreInSightAtTheSmallScreenSizes)
{
    const struct {
        const char *library;
        std::int16_t command;
        const char *window;
    } windows[] = { { "kmsys", 207, "Import > Sales orders" }, { "kmcrm", 24, "E-mail centre" },
        { "kmpost", 30, "Personal mailbox" }, { "kmdesk", 3, "Workplace" } };
    for (const QSize screen : { QSize(1280, 800), QSize(1024, 768) }) {
        for (const auto &w : windows) {
            SCOPED_TRACE(testing::Message() << w.window << " at " << screen.width() << "x" << screen.height());
            MainFrame frame;
            frame.setUp();
            // The screen less the window system's title bar.
            frame.resize(screen - QSize(0, 30));
            frame.show();
            frame.tick(0);
            ASSERT_NE(frame.shortcutBar(), nullptr);
            QApplication::processEvents();
            QMdiArea *area = frame.mdiArea();
            const qsizetype before = area->subWindowList().size();
            CallLibrary(QString::fromLatin1(w.library), QString(), QString(), w.command);
            QApplication::processEvents();
            ASSERT_GT(area->subWindowList().size(), before) << messages.texts().join(u'|').toStdString();
            QMdiSubWindow *sub = area->subWindowList().last();
            EXPECT_TRUE(area->viewport()->rect().contains(sub->geometry()))
                << sub->x() << "," << sub->y() << " " << sub->width() << "x" << sub->height() << " in "
                << area->viewport()->width() << "x" << area->viewport()->height();
            const QStringList hidden = buttonsOutOfSight(*sub, *area->viewport());
            EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QStringLiteral(", ")).toStdString();
            frame.close();
            QApplication::processEvents();
        }
    }
}

} // namespace
