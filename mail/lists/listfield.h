#pragma once

// The mailing list of a prompt, typed by name or picked: every window that asks for a list has
// this entry, its "..." button and the OID of the list chosen through them.

#include <QString>

class QAbstractButton;
class QHBoxLayout;
class QLineEdit;

namespace ui
{
class WindowManager;
}

namespace maillist
{

class ListField
{
public:
    // The entry `entry` of `width` characters and its "..." button `button` on `row` of `window`.
    // With `lookUpTyped`, leaving the entry resolves the name typed in it.
    ListField(ui::WindowManager &window, QHBoxLayout *row, const QString &entry, const QString &button,
        int width = 30, bool lookUpTyped = true);

    QLineEdit *edit() const { return m_edit; }
    QAbstractButton *button() const { return m_button; }
    const QString &oid() const { return m_oid; }
    QString name() const;

    // A choice handed in (a saved one): the name and OID as given.
    void set(const QString &name, const QString &oid);
    // Shows the list `oid` in the entry; an unknown OID chooses none and leaves the entry as it is.
    bool show(const QString &oid);
    // Opens the lookup of the user's lists at the name typed; a cancelled lookup keeps the choice.
    // False when cancelled.
    bool pick();
    // The list of the name typed: the chosen one while the entry shows its name, else the user's
    // list of that name (the entry then shows the name as the list has it), else the one picked in
    // the lookup that opens then. A blank entry chooses
    // none (true). False, with none chosen and the cursor in the entry, when no list was picked.
    bool resolve();

private:
    ui::WindowManager &m_window;
    QLineEdit *m_edit = nullptr;
    QAbstractButton *m_button = nullptr;
    QString m_oid;
};

} // namespace maillist
