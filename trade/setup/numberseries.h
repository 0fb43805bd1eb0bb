#pragma once

#include <QChar>
#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The number series editor: the series of company "999" with their format, which the numbering
// service reads for every automatically numbered document.

// The format rule, run when the number format is accepted. Characters allowed are A to Z, 0 to 9,
// "/", "-" and "#" (blanks are skipped); the counter is one run of "#".
struct NumberFormat {
    enum Outcome { Accepted, BadCharacter, NoRun, BrokenRun };
    Outcome outcome = Accepted;
    QString str; // left-justified
    // First and last "#" (1-based, 0 without one); set unless a character was refused.
    std::int16_t pos1 = 0;
    std::int16_t pos2 = 0;
    // Built only when accepted: "@k"/"@p", the non-blank characters, then "k"/"p".
    QString token;
    QString pToken;
    QChar bad; // the refused character
    QString run; // the format from the first to the last "#"
    // The message of a refusal ("" when accepted).
    QString message() const;
};
NumberFormat checkNumberFormat(const QString &str);

// The text of the "Use automatic number?" column.
QString autoNumberText(const QString &autoFlag);

// The list (on a context of its own) and the form of one series (on the list's context, for the
// request in GLOBALREQUEST on the series in the SYS_ANO buffer).
std::unique_ptr<ui::WindowManager> makeBrowseAutoNo(ui::WindowContext &context);
void BrowseAutoNo(ui::WindowContext &context);
void UpdateAutoNo(ui::WindowContext &context);

} // namespace kmtrade
