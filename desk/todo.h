#pragma once
// The user's to-do tasks: KM_ACT rows of source module "TDO", the list window "To Do" and the
// task form.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace desk
{

// One task as the lists show it.
struct TodoRow {
    QString oid;
    QString priority; // the code
    QString priorityText;
    QString statusText;
    QString description;
    QString text; // the task text as stored, line breaks kept
    std::int32_t date = 0;
    std::int32_t time = 0;
};

// The user's tasks by priority code, then date, then time.
std::vector<TodoRow> loadTodoTasks(abc::Context &db, const QString &userId);

// The task text on one line: each line break shown as a blank.
QString todoListText(const QString &text);

} // namespace desk

// The list window "To Do" of the logged-in user's tasks.
std::unique_ptr<ui::WindowManager> makeBrowseToDoTask(ui::WindowContext &context);
// The task form on the task in the context's KM_ACT buffer, for the request in GLOBALREQUEST; its
// response is left in GLOBALRESPONSE.
void UpdateToDoTask(ui::WindowContext &context);
