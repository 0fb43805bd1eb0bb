#pragma once

#include "platform/rt/text.h"

#include <QList>
#include <QString>

#include <cstdint>

// The send-error lists: what a run failed to send, and the windows that show them.

// One send failure.
struct SendErrorEntry {
    rt::Text<80> TO_ADDRESS;
    std::int32_t ERR_CODE = 0; // the server's reply number, or our error code; 0 when none
    rt::Text<255> SERVER_ERROR_DESC;
    rt::Text<255> SYSTEM_ERROR_DESC;
};

// A run keeps its own list (never a list shared with another run or window) and hands the window
// a copy.
using SendErrorList = QList<SendErrorEntry>;

// "Broadcast Mail Error": the failures of one marketing-plan pass, on a window of its own. Returns
// its thread number.
int ViewMailErrorQ2(const SendErrorList &errors);
// One collected error text on a window of its own: kind "1" receive errors, "2" send errors.
int ViewMailErrorQ3(const QString &kind, const QString &text);
