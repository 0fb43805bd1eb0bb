#pragma once

// The entries of a profile form (contact, company) on values outside its own row: the fields of its
// addresses, phones and mail records. A value is taken as soon as its entry is accepted, so that
// another entry on the same value (the first phone on two tabs) shows it at once.

#include "platform/rt/text.h"

#include <QString>

#include <functional>
#include <vector>

class QBoxLayout;
class QFormLayout;
class QLineEdit;

namespace ui
{
class WindowManager;
}

namespace kmcrm
{

class ProfileEntries
{
public:
    // `taken`: what the form does after an entry's value was taken (shows its values again).
    ProfileEntries(ui::WindowManager &window, std::function<void()> taken);

    // An entry on `get` and `set` in a row of `form`; with `beside`, at the front of that row of
    // buttons; without a form the caller places it.
    QLineEdit *add(QFormLayout *form, const QString &prompt, const QString &name, int width,
        std::function<QString()> get, std::function<void(const QString &)> set, QBoxLayout *beside = nullptr);
    template <int N>
    QLineEdit *addText(QFormLayout *form, const QString &prompt, const QString &name, rt::Text<N> &field,
        QBoxLayout *beside = nullptr, int width = N)
    {
        return add(
            form, prompt, name, width, [&field] { return field.str(); },
            [&field, width](const QString &v) { field = v.left(width); }, beside);
    }
    // A value shown in a read-only entry that takes no focus.
    QLineEdit *addDisplay(QFormLayout *form, const QString &prompt, const QString &name, std::function<QString()> get);

    // Every entry from its value; every editable entry into its value; view mode.
    void show();
    void store();
    void setReadOnly();

private:
    struct Value {
        QString name;
        std::function<QString()> get;
        std::function<void(const QString &)> set;
    };
    QLineEdit *entry(const QString &name) const;

    ui::WindowManager &m_window;
    std::function<void()> m_taken;
    std::vector<QLineEdit *> m_entries;
    std::vector<Value> m_values;
};

} // namespace kmcrm
