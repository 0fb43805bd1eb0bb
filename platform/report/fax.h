#pragma once

#include "platform/report/error.h"
#include "platform/report/pagefile.h"
#include "platform/rt/process.h"

#include <QString>

#include <functional>

// Handing report pages to the outside fax program faxdispatch: each page becomes a 1-bit bitmap,
// a fax list names the bitmaps one a line, and the program is started with the list. The
// previewer's fax of a report and the mass fax of letters both go through sendFax().
namespace report
{

inline constexpr int kFaxDpi = 200; // fine fax resolution
inline constexpr int kDefaultFaxWaitSeconds = 300;

inline const QString kFaxMissingText
    = QStringLiteral("Fax add-on accessory not install.|You can download it from our web site.");

// The one rule of a fax number, for the previewer's fax and the mass fax alike: digits, blanks and
// + - ( ) . / only, with at least one digit. The fax program gets a leading "+" and the digits and
// "/" in their order; empty when the number cannot be dialled (blank included).
QString dialledFaxNumber(const QString &number);

// The fax program: the "faxdispatch" program setting, else one beside the program, else on the
// search path (rt::outsideProgramPath).
QString faxProgram();
// Empty when the fax program can be started; else what to tell: the add-on message when it is not
// there, else why it cannot be run.
Error checkFaxProgram();

// How long a waited hand-over waits for the fax program: the value "WaitSeconds" of the registry's
// "Fax" subkey; missing or below 1, kDefaultFaxWaitSeconds.
int faxWaitSeconds();

// Where fax lists and their bitmaps are written: $XDG_CACHE_HOME/kestrova/fax (mode 0700). Not the
// run's page folder, which goes with the report: the fax program reads them after it has closed.
QString faxFolder();

// Called before page `page` of `count` is converted; a caller keeps its window painted here.
using FaxProgress = std::function<void(int page, int count)>;

// Writes a bitmap of each page ("c", a random number, the page number, ".bmp") and the fax list
// ("fax", a number from 1 to 99999, ".txt") naming them by absolute path, into faxFolder(). Names
// in use are never overwritten: a list of a fax still being sent keeps its files. On a failure
// nothing of it is left behind.
Result<QString> writeFaxList(const PageSet &pages, const FaxProgress &progress = {});

// Deletes fax lists in faxFolder() dated before today, last name first and at most 21, never
// `currentList`, each with the bitmaps it names and their siblings of the same name ending .bmp,
// .fax, .emf, .apf or .jpg (what the fax program makes of them). Only files of that folder named
// as we name them are deleted, whatever a list says. Returns the number of old lists handled.
int purgeOldFaxLists(const QString &currentList = QString());

enum class FaxKind {
    Single, // faxdispatch <list> <number>, started without waiting
    Mass, // faxdispatch massfax <list> <text>, waited for at most faxWaitSeconds()
};

struct FaxSteps {
    FaxProgress converting;
    std::function<void()> starting; // the list is written and the program is about to start
};

struct [[nodiscard]] FaxResult {
    Error error; // the fax list could not be written; nothing was started
    QString list; // the fax list handed over
    bool started = false; // the fax program was started
    // Of the start or the run: FailedToStart, TimedOut (the program was stopped), Crashed, or the
    // program's exit code (Mass) and pid (Single).
    rt::ProcessResult process;
};

// The one fax hand-over: writes the fax list of the pages (none: nothing is written or started),
// starts the fax program with the list and `destination` (the number, or the caller's text) as
// arguments of their own, never a command line, and purges old fax lists afterwards.
FaxResult sendFax(FaxKind kind, const PageSet &pages, const QString &destination, const FaxSteps &steps = {});

} // namespace report
