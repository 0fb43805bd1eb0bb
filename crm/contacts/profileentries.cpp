/*
 * Ties line edits to values outside the form's own row through a getter and a setter kept under
 * the entry's name. Accepting an entry stores its value and then calls the form back, while show
 * and store copy the whole set in one direction.
 */
#include "crm/contacts/profileentries.h"

#include "crm/contacts/lookupentry.h"
#include "platform/rt/text.h"
#include "platform/ui/window.h"

#include <QFormLayout>
#include <QLineEdit>

namespace kmcrm
{

ProfileEntries::ProfileEntries(ui::WindowManager &window, std::function<void()> taken)
    : m_window(window)
    , m_taken(std::move(taken))
{
}

QLineEdit *ProfileEntries::add(QFormLayout *form, const QString &prompt, const QString &name, int width,
    std::function<QString()> get, std::function<void(const QString &)> set, QBoxLayout *beside)
{
    auto *edit = new QLineEdit(m_window.window());
    edit->setObjectName(name);
    edit->setMaxLength(width);
    if (beside) {
        placeBeforeButtons(edit, beside);
        form->addRow(prompt, beside);
    } else if (form) {
        form->addRow(prompt, edit);
    }
    // Read only is tested at each acceptance, so setReadOnly works on entries added long before.
    // The value is set before m_taken runs, because that callback shows the values again.
    m_window.watch(edit, [this, edit, set] {
        if (!set || edit->isReadOnly())
            return;
        set(edit->text());
        m_taken();
    });
    m_entries.push_back(edit);
    m_values.push_back(Value { name, std::move(get), std::move(set) });
    return edit;
}

QLineEdit *ProfileEntries::addDisplay(
    QFormLayout *form, const QString &prompt, const QString &name, std::function<QString()> get)
{
    auto *edit = new QLineEdit(m_window.window());
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    form->addRow(prompt, edit);
    // The empty setter makes store pass over a display, while show still fills it.
    m_values.push_back(Value { name, std::move(get), {} });
    return edit;
}

QLineEdit *ProfileEntries::entry(const QString &name) const
{
    return qobject_cast<QLineEdit *>(m_window.control(name));
}

void ProfileEntries::show()
{
    // Controls are found by name, and a value without one is skipped.
    for (const Value &v : m_values)
        if (QLineEdit *edit = entry(v.name))
            edit->setText(rt::clip(v.get()));
}

void ProfileEntries::store()
{
    for (const Value &v : m_values)
        if (v.set)
            if (QLineEdit *edit = entry(v.name))
                v.set(edit->text());
}

void ProfileEntries::setReadOnly()
{
    for (QLineEdit *edit : m_entries)
        edit->setReadOnly(true);
}

} // namespace kmcrm
