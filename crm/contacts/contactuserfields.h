#pragma once

#include <QString>

#include <array>
#include <functional>
#include <memory>

class CCONTACTOBJ;
class QTabWidget;
class QWidget;

namespace abc
{
class Context;
}

namespace ui
{
class WindowManager;
}

// The contact form's user-defined field tabs: "Data &1" and "Data &2" in their fixed arrangement and
// the two user tabs of the installation's field numbers. Every control on a value shows that one
// value, and a value is taken from its control as it is accepted.
class ContactUserFields
{
public:
    // `select` runs a lookup in select mode and tells whether it completed; the full name (field 3)
    // is read and set through the form.
    ContactUserFields(ui::WindowManager &window, abc::Context &db, CCONTACTOBJ &contact,
        std::function<bool(const std::function<void()> &)> select, std::function<QString()> fullName,
        std::function<void(const QString &)> setFullName);

    // Builds the controls on the pages "Data &1", "Data &2", "User Tab 1" and "User Tab 2" (the last
    // two take their captions from the options) and shows the values.
    void build(QTabWidget *sheet, const std::array<QWidget *, 4> &pages);
    void show();
    // Every number typed fits its field; else the first that does not is refused by name with what
    // it holds, and the focus goes there.
    bool accepted();
    // Each string cut to its own field's width.
    void store();

    ~ContactUserFields();
    ContactUserFields(const ContactUserFields &) = delete;
    ContactUserFields &operator=(const ContactUserFields &) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
