/*
 * Builds an empty page from a paper size given for portrait.
 */
#include "platform/report/page.h"

namespace report
{

Page makePage(Orientation orientation, int paperWidth, int paperHeight)
{
    Page page;
    page.orientation = orientation;
    // Landscape turns 8500 by 11000 into 11000 by 8500.
    page.width = orientation == Orientation::Landscape ? paperHeight : paperWidth;
    page.height = orientation == Orientation::Landscape ? paperWidth : paperHeight;
    return page;
}

} // namespace report
