/*
 * Shows the user's toolbar list as icon buttons and runs the menu command behind the one clicked.
 * buildButtons numbers the buttons and writes each number into its list entry, and press finds the
 * entry again by that number. A user event on the toolbar's own context makes rebuild load the
 * list afresh and number it from the start. The constructor reads the dock side and offset from
 * the registry, where savePosition puts them.
 */
#include "shell/toolbar.h"

#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/registry.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "sys/menu/menuicons.h"
#include "sys/menu/menubuilder.h"
#include "shell/router.h"

#include <QFileInfo>
#include <QIcon>
#include <QStringList>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>

namespace
{

constexpr int kDockTop = 2;
constexpr int kDockBottom = 8;

} // namespace

ToolbarWin1::ToolbarWin1(CMENUBUILDER &builder, QMainWindow *frame, int frameWidth)
    : QToolBar(frame)
    , m_builder(builder)
    , m_frame(frame)
    , m_context(std::make_unique<ui::WindowContext>())
{
    setObjectName(QStringLiteral("ToolbarWin1"));
    setWindowTitle(QStringLiteral("Toolbar"));
    setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("ToolbarRow"));
    addWidget(m_row);
    // Published so that the list-changed event can be addressed to this toolbar's context.
    GV_THREAD_TOOLBAR1 = m_context->threadNo();
    connect(m_context.get(), &ui::WindowContext::userEvent, this, [this](int event, const QVariant &) {
        if (event == kToolbarListChanged)
            rebuild();
    });

    buildButtons();

    const rt::Registry settings(QStringLiteral("Toolbar1"));
    // Any stored value other than 8, a missing one included, docks the toolbar at the top.
    const Qt::ToolBarArea area = settings.number(QStringLiteral("Docked")) == kDockBottom ? Qt::BottomToolBarArea
                                                                                         : Qt::TopToolBarArea;
    frame->addToolBar(area, this);
    const qint64 x = settings.number(QStringLiteral("xPos"));
    // An offset too close to the frame's right edge is ignored: with a width of 800, 794 is
    // accepted and 795 is not.
    if (x > 0 && x + 5 < frameWidth)
        m_row->setContentsMargins(static_cast<int>(x), 0, 0, 0);
}

ToolbarWin1::~ToolbarWin1()
{
    // Cleared only while it still holds this toolbar's number, so the number of a toolbar created
    // since is left alone.
    if (GV_THREAD_TOOLBAR1 == m_context->threadNo())
        GV_THREAD_TOOLBAR1 = 0;
}

int ToolbarWin1::threadNo() const
{
    return m_context->threadNo();
}

// Three entries get the controls 1, 2 and 3 at x 6, 28 and 50. With an empty list m_lastControl
// stays one below m_firstControl, so press refuses every number.
void ToolbarWin1::buildButtons()
{
    m_nextX = kFirstX;
    m_lastControl = m_firstControl - 1;
    m_nextControl = m_firstControl;
    for (ToolbarEntry &entry : m_builder.USERTOOLBARQ) {
        auto *button = new QToolButton(m_row);
        // A copy for the click handler to capture, since m_nextControl moves on with the next
        // button.
        const std::int32_t control = m_nextControl;
        button->setObjectName(QStringLiteral("ToolButton%1").arg(control));
        button->setGeometry(m_nextX, 0, kButtonWidth, kButtonHeight);
        button->setIcon(
            menuEntryIcon(entry.ICONNAME.str(), removeAccessKeyMarks(rt::clip(entry.MENUNAME.str())), this));
        button->setAutoRaise(true);
        // The button shows only a picture: its caption is its name for a screen reader too.
        const QString caption = removeAccessKeyMarks(rt::clip(entry.MENUNAME.str()));
        button->setToolTip(caption);
        button->setAccessibleName(caption);
        // A child added to a parent that is already visible stays hidden until it is shown, which
        // is the case after a rebuild.
        button->show();
        connect(button, &QToolButton::clicked, this, [this, control] { press(control); });
        entry.BTNFEQ = control;
        m_lastControl = control;
        m_buttons.push_back(button);
        m_nextX += kButtonStep;
        m_width = m_nextX;
        ++m_nextControl;
    }
    m_width = m_nextX;
    m_row->setFixedSize(m_width + m_row->contentsMargins().left(), kButtonHeight);
}

// The click handlers hold a control number and no pointer into the list, so the entries can be
// replaced here. Numbers taken before the call may mean another entry afterwards.
void ToolbarWin1::rebuild()
{
    for (QToolButton *button : m_buttons)
        delete button;
    m_buttons.clear();
    m_builder.LOADUSERTOOLBAR(QStringLiteral("KV2"), GV_CSYSTEM.UP.USERID.str());
    buildButtons();
}

void ToolbarWin1::press(std::int32_t control)
{
    if (control < m_firstControl || control > m_lastControl)
        return;
    for (const ToolbarEntry &entry : m_builder.USERTOOLBARQ) {
        if (entry.BTNFEQ != control)
            continue;
        if (const MenuItem *item = m_builder.itemForButton(entry))
            RunMenuCommand(item->DLLNAME.str(), item->DLLPROCNO, item->MENUNAME.str());
        // Control numbers are unique within the list, so the search ends at the first match,
        // whether or not it had a menu item.
        return;
    }
}

void ToolbarWin1::savePosition()
{
    if (!m_frame)
        return;
    rt::Registry settings(QStringLiteral("Toolbar1"));
    const bool bottom = m_frame->toolBarArea(this) == Qt::BottomToolBarArea;
    settings.setValue(QStringLiteral("Docked"), QString::number(bottom ? kDockBottom : kDockTop));
    settings.setValue(QStringLiteral("xPos"), QString::number(m_row->contentsMargins().left()));
}
