/*
 * Lets the document window that holds the focus answer Alt with a letter or digit before the menu
 * bar does. Qt sends a ShortcutOverride ahead of the key press; at that point the filter looks for
 * a matching control and, if there is one, claims the key. The press that follows then works the
 * control. m_pressPending carries the claim from the first event to the second, and an Alt press
 * without it goes on its usual way.
 */
#include "shell/mdimnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTabBar>

namespace shell
{

namespace
{

// mnemonic() turns "&Change" into Alt+C. A text without a mark gives an empty sequence, which
// cannot equal the non-empty key that eventFilter() passes in.
bool matches(const QString &text, const QKeySequence &key)
{
    return !text.isEmpty() && QKeySequence::mnemonic(text) == key;
}

// The key of an Alt+letter press, or an empty sequence for any other key.
QKeySequence altKey(const QKeyEvent *key)
{
    // Dropping the keypad flag lets Alt with a keypad digit count; Shift or Ctrl held as well
    // makes the test below fail.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::AltModifier)
        return {};
    const int k = key->key();
    if ((k < Qt::Key_A || k > Qt::Key_Z) && (k < Qt::Key_0 || k > Qt::Key_9))
        return {};
    return QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(k)));
}

// Climbs from the focused widget to the document window around it. The climb stops at a top-level
// window, so the focus in a dialog opened from a document gives null and its keys are left alone.
QMdiSubWindow *documentOf(QWidget *focus)
{
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub;
        if (w->isWindow())
            return nullptr;
    }
    return nullptr;
}

// Acts on the first control of the window that the key names; false when none does.
bool activate(QMdiSubWindow *sub, const QKeySequence &key, bool act)
{
    // Buttons come before tabs and tabs before labels, so a button and a tab that share a letter
    // give it to the button. With `act` false nothing changes, which lets the override step merely
    // ask.
    for (QAbstractButton *button : sub->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() && matches(button->text(), key)) {
            if (act) {
                button->setFocus(Qt::ShortcutFocusReason);
                button->animateClick();
            }
            return true;
        }
    }
    for (QTabBar *tabs : sub->findChildren<QTabBar *>()) {
        if (!tabs->isVisible())
            continue;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabEnabled(i) && tabs->isTabVisible(i) && matches(tabs->tabText(i), key)) {
                if (act)
                    tabs->setCurrentIndex(i);
                return true;
            }
    }
    for (QLabel *label : sub->findChildren<QLabel *>()) {
        // A label's letter moves the focus to its buddy, so a label without one cannot take the
        // key.
        QWidget *buddy = label->buddy();
        if (buddy && label->isVisible() && buddy->isEnabled() && matches(label->text(), key)) {
            if (act)
                buddy->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace

MdiMnemonics::MdiMnemonics(QMenuBar *menu, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
{
}

bool MdiMnemonics::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *press = static_cast<QKeyEvent *>(event);
    QWidget *focus = QApplication::focusWidget();
    // F10 reaches the menu also when the active window takes the letter of the entry wanted.
    if (type == QEvent::KeyPress && press->key() == Qt::Key_F10 && press->modifiers() == Qt::NoModifier && m_menu
        && watched == focus && focus && focus->window() == m_menu->window()) {
        for (QAction *entry : m_menu->actions())
            if (entry->isVisible() && entry->isEnabled() && !entry->isSeparator()) {
                m_menu->setActiveAction(entry);
                return true;
            }
    }
    const QKeySequence key = altKey(press);
    // An application-wide filter can see one key several times as it passes up the parents; only
    // the delivery to the focused widget counts.
    if (key.isEmpty() || watched != focus) {
        // Another key pressed in between cancels the claim, so that a later Alt press cannot act
        // on it.
        if (type == QEvent::KeyPress && watched == focus)
            m_pressPending = false;
        return QObject::eventFilter(watched, event);
    }
    QMdiSubWindow *sub = documentOf(focus);
    if (!sub)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Taking the override keeps the menu bar's shortcut from firing; the press that follows acts.
        m_pressPending = activate(sub, key, false);
        if (m_pressPending) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (!m_pressPending)
        return QObject::eventFilter(watched, event);
    // Cleared before acting, because a change of tab or focus runs handlers that may bring in
    // further key events.
    m_pressPending = false;
    activate(sub, key, true);
    return true;
}

} // namespace shell
