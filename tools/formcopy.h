#pragma once

#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

class QAbstractButton;
class QLabel;

namespace ui
{
class WindowContext;
class WindowManager;
}

// Copies of print forms: the form list's "D&uplicate" and "Data Field Setup", and what the form
// exchange file adds.

// The controls of a form (SYSCTRL, its item order).
std::vector<kmdata::SYSCTRL_Record> formControls(abc::Context &db, const rt::Decimal &formNo);

// Where adding a form with its controls failed: the form itself (control -1) or a control.
struct FormCopyFailure {
    store::Error error;
    int control = -1;
    QString fieldName;
    std::int32_t itemNo = 0;
};

// Adds `form` as a new form with `controls` as its controls, as one write: the form and item
// numbers are the keys' own, drawn as each record is added, so two designers never draw the same
// ones. A failure adds nothing. On success the SYSFORM buffer holds the new form.
// `progress` hears each control's field name before it is added. An image control's image goes to
// the database on the server with it: with `copiedHere` (controls of this installation's forms)
// the image kept for the control it copies, else the file it names.
std::optional<FormCopyFailure> addFormWithControls(abc::Context &db, const kmdata::SYSFORM_Record &form,
    std::vector<kmdata::SYSCTRL_Record> controls, const std::function<void(const QString &)> &progress = {},
    bool copiedHere = false);

// The name a copy is offered under: the form's name and " #2", within the 30 characters of a name.
QString offeredCopyName(const QString &formName);

// The foot of the designer's small windows: a message line above "OK" and "Cancel".
struct WindowFoot {
    QLabel *message = nullptr;
    QAbstractButton *ok = nullptr;
};
WindowFoot addMessageAndButtons(ui::WindowManager &window, std::function<void()> ok);

// "Duplicate Record": copies the form in the SYSFORM buffer with its controls under a new name.
void DuplicateReport(ui::WindowContext &context);

// "Data Field Setup": the standard data fields of a form type beside those on form `formNo`; a
// missing one is transferred onto the form.
void DataFieldControl(ui::WindowContext &context, std::int16_t formType, const rt::Decimal &formNo);
