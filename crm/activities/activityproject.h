#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "Activities By Project": the activities of one project ("MD8" code) by date, by the person they
// are assigned to, for the working date and on the six configurable tabs; on a context of its own.
std::unique_ptr<ui::WindowManager> makeViewActivityByProject(ui::WindowContext &context);

// The larger editor of an activity's comments: "OK" puts the text back into `comments`, at most
// the 4096 characters the field holds.
void ViewActivityComments(ui::WindowContext &context, QString &comments);
inline constexpr int kActivityCommentsWidth = 4096;

// The form of one secondary-contact link of an activity (the KM_LINK2 buffer of `context`): views
// (request 6) and deletes (3); inserts and changes are refused.
void UpdateActivityCOntactLink(ui::WindowContext &context);
