#pragma once

#include "platform/rt/text.h"

#include <array>
#include <cstdint>
#include <vector>

// One row of a list sent to the spreadsheet: its row on the first sheet and the texts of
// columns A to CV; a blank text is not written. Callers put their column titles in row 1.
struct EXCELQUEUE {
    // From 1. Wider than a spreadsheet's 16-bit row counter of old, so that a long list never
    // wraps round onto its own first rows.
    std::int32_t ROWNO = 0;
    std::array<rt::Text<256>, 100> COLVALUE;
};

// Sends the rows to a new workbook that opens in the desktop's spreadsheet program, with a
// progress window that can cancel. Mode 1 writes the rows; any other mode opens an empty
// workbook. The queue is read in order: a later row with the same ROWNO overwrites the earlier
// one's cells that it does not leave blank. A text that begins with an apostrophe stays a text
// (without it); a plain decimal number becomes a number; nothing becomes a formula. The rows go
// straight into the file, so a long list is not held a second time.
void SF_SENDTOEXCEL(short mode, const std::vector<EXCELQUEUE> &rows);
