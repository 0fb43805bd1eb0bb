#pragma once

// A document's print menu: a button for each print, each starting a command of the second reports
// library with the document's number and code, and Close.

#include <QString>

#include <cstdint>
#include <vector>

namespace ui
{
class WindowContext;
} // namespace ui

namespace kmtrade
{

struct PrintChoice {
    const char *name;
    const char *text;
    std::int16_t command;
};

struct DocumentPrints {
    QString procedure;
    QString title = QStringLiteral("Print Reports");
    QString helpTopic;
    // The two strings each command gets: the document's number and its code (or the number again).
    QString number;
    QString code;
    std::vector<PrintChoice> choices;
    // The window's width: at least `minimumWidth` pixels or `minimumChars` average characters, or
    // opening at least `openingWidth` pixels wide.
    int minimumWidth = 0;
    int minimumChars = 0;
    int openingWidth = 0;
};

void runPrintMenu(ui::WindowContext &context, DocumentPrints menu);

} // namespace kmtrade
