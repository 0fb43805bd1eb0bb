#pragma once

// The pattern every window of the system follows, on the record layer's fixture table PERSON: a
// list (BrowsePerson) with tabs for its sort orders, a range, a filter written as code, locators,
// colours, select mode and an access check on its buttons, and its update form (UpdatePerson).
// Each window reaches its tables through its context's record buffers and managers.

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace example
{

// What the access check answers (CHECKACCESS2 in the system).
struct Rights {
    bool mayChange = true;
};

// The list as a window of its own context (the menu starts it so, through startThread).
std::unique_ptr<ui::WindowManager> makeBrowsePerson(ui::WindowContext &context);
// The list run modally on the caller's context: a selection list when GLOBALREQUEST is 4.
void BrowsePerson(ui::WindowContext &context);
// The form: run by the list on the list's context with GLOBALREQUEST set.
void UpdatePerson(ui::WindowContext &context);
// Long work: raises every person's amount by `percent` on a worker with its own record buffers and
// database connection, in one transaction, with progress and Cancel. Returns the response.
int ProcessRaiseAmounts(ui::WindowContext &context, int percent);

} // namespace example
