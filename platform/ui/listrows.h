#pragma once

class QFontMetrics;

namespace ui
{

// The height of a list's row of one line of text in the font of `metrics`: the line with room above
// it for the marks over capitals ("Ömer", "Åsa"), which many fonts draw higher than the ascent
// they give, the same room below, and a pixel of air.
int listRowHeight(const QFontMetrics &metrics);

// Makes the application's style give every list's rows (trees, lists and the tables that size rows
// to their contents) at least that height in their own font. Every program of the suite does this
// at its start.
void installListRowHeights();

} // namespace ui
