#pragma once

#include <QString>

#include <memory>

class QMdiArea;

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "View File": a log file shown read-only, line by line (lines of up to 255 characters), with
// print and search.
std::unique_ptr<ui::WindowManager> makeViewLog(ui::WindowContext &context, const QString &logFile);
int ViewLog(const QString &logFile, QMdiArea *area = nullptr);
