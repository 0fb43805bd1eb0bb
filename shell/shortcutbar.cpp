#include "shell/shortcutbar.h"

#include "platform/rt/text.h"
#include "platform/ui/window.h"
#include "sys/menu/menubuilder.h"
#include "shell/router.h"
#include "sys/services/chatpanel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// The widget of the frame's active window where its keys go: its focus widget, else the window.
QWidget *keyTarget(QMdiSubWindow &sub)
{
    QWidget *w = sub.widget();
    if (!w)
        return &sub;
    QWidget *focus = w->focusWidget();
    return focus && focus->isVisible() && focus->isEnabled() ? focus : w;
}
} // namespace

ShortCutBar::ShortCutBar(CMENUBUILDER &builder, QWidget *parent)
    : QDockWidget(QStringLiteral("Navigation"), parent)
    , m_builder(builder)
{
    setObjectName(QStringLiteral("ShortCutBar"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *body = new QWidget(this);
    body->setFont(QFont(QStringLiteral("Tahoma")));
    auto *layout = new QVBoxLayout(body);
    auto *sheet = new QTabWidget(body);
    m_list = new QTreeWidget(sheet);
    m_list->setObjectName(QStringLiteral("ShortcutList"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({ QStringLiteral("Shortcut") });
    m_list->header()->resizeSection(0, 87);
    m_list->setStyleSheet(QStringLiteral("QTreeView::item { padding-top: 1px; padding-bottom: 1px; }"));
    for (const ToolbarEntry &entry : builder.USERSHORTCUTQ)
        new QTreeWidgetItem(m_list, { removeAccessKeyMarks(rt::clip(entry.MENUNAME.str())) });
    sheet->addTab(m_list, QStringLiteral(" Shortcuts"));
    // The other copies logged in to this installation, through its own database.
    m_chat = new kmsys::ChatPanel(kmsys::ChatPanel::All, sheet);
    sheet->addTab(m_chat, QStringLiteral("Users"));
    layout->addWidget(sheet);
    auto *close = new QPushButton(QStringLiteral("Close"), body);
    close->setObjectName(QStringLiteral("Close"));
    layout->addWidget(close);
    setWidget(body);

    // Only a mouse click runs a shortcut; keyboard acceptance does nothing.
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) {
        if (QApplication::mouseButtons() & Qt::RightButton)
            return;
        runRow(m_list->indexOfTopLevelItem(item));
    });
    connect(close, &QPushButton::clicked, this, &QDockWidget::close);
}

void ShortCutBar::runRow(int row)
{
    if (row < 0 || row >= static_cast<int>(m_builder.USERSHORTCUTQ.size()))
        return;
    if (const MenuTreeEntry *entry = m_builder.entryForShortcut(m_builder.USERSHORTCUTQ[static_cast<size_t>(row)])) {
        RunMenuCommand(entry->DLLNAME.str(), entry->DLLPROCNO, entry->MENUNAME.str());
        // The click left the keyboard in this list: the window the shortcut opened (or brought up) takes it,
        // so that typing and Escape reach it.
        if (QMdiArea *area = ui::WindowManager::frameArea(); area && m_list->hasFocus())
            if (QMdiSubWindow *sub = area->activeSubWindow())
                sub->setFocus();
    }
}

void ShortCutBar::keyPressEvent(QKeyEvent *event)
{
    // The pane has no help of its own: F1 here is for the window the user opened from it, the
    // frame's active one (the window system may leave the keyboard here after the click).
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (QMdiArea *area = ui::WindowManager::frameArea())
            if (QMdiSubWindow *sub = area->activeSubWindow(); sub && sub->isVisible()) {
                QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
                QCoreApplication::sendEvent(keyTarget(*sub), &f1);
                return;
            }
    }
    QDockWidget::keyPressEvent(event);
}
