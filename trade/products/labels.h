#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// Mailing-label layouts (LABELS, in the installation folder): the page, its margins, one label's
// size and inner margins, in inches, and the font size of the lines.

// Why a layout cannot be kept, or empty: the label reports divide the page by the label, so a page
// or label width or height must be above zero.
QString labelSizeProblem(
    const QString &pageWidth, const QString &pageHeight, const QString &labelWidth, const QString &labelHeight);

std::unique_ptr<ui::WindowManager> makeBrowseLabels(ui::WindowContext &context);
void BrowseLabels(ui::WindowContext &context);
void UpdateLabels(ui::WindowContext &context);

} // namespace kmtrade
