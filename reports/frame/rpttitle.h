#pragma once

#include "platform/rt/text.h"

#include <QString>

#include <cstdint>

namespace ui
{
class WindowContext;
}

// A report's title and print properties, one object per run of a prompted report: the report sets
// its default title, the prompt's "Report Properties" button lets the user change it, and the page
// header prints it.
class CRPTTITLE
{
public:
    CRPTTITLE();

    rt::Text<60> RPT_TITLE;
    // The workstation's system family, from VQXAPI_GETVER.
    rt::Text<20> WINVER;
    std::uint8_t USEPRINTERFORM = 0;

    // The paper of a printer paper code, in thousandths of an inch, or in whole millimetres with
    // unit 1. 0 by 0 for a code outside 1 to 41.
    struct PaperSize {
        long width = 0;
        long height = 0;
    };
    static PaperSize PAPERSIZE(int code, int unit);

    void INIT() { }
    // The modal window "Report Properties" over `context`: OK stores the title typed (60
    // characters at most), Cancel and the close box keep the one there was. Always 0.
    std::int16_t EDITTITLE(ui::WindowContext &context);
};
