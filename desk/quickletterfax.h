#pragma once

// Faxing a quick letter to the contacts of a mailing list: the sending is logged first (an "MCG"
// copy of the letter, its body and one KM_MLOG row a recipient, in one unit), then each pending
// recipient gets the letter merged with its contact's data, laid out on the printer's paper and
// handed to the fax program with its number.

#include "reports/frame/rpttitle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}
namespace mailmerge
{
struct PrintGroup;
}
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace faxletters
{

inline const QString kLogModule = QStringLiteral("MCG");

using PaperSize = CRPTTITLE::PaperSize;

// The paper of the printer reports print on, in thousandths of an inch; US Letter when its code
// is outside the table.
PaperSize printerPaper();

// The remark (KM_MLOG SYSTEM2) of a recipient skipped for a number the fax program cannot dial.
inline constexpr int kUndiallableNumber = 3;

// Margins that leave a body on the paper.
bool marginsFit(const mailmerge::PrintGroup &print);

// One recipient of a sending, as its KM_MLOG row holds it.
struct Recipient {
    QString number;
    QString logOid;
    QString contact;
    QString stat;
};

struct Sending {
    QString oid; // the log note; blank when nothing was written
    std::vector<Recipient> rows;
    QString failure; // what to tell when nothing was written
};

// Logs a sending of `letterOid` to `contacts` with fax number `faxChoice` (1 or 2): the log note,
// its body copy and the recipient rows, all or none.
Sending logSending(
    abc::Context &db, const QString &listOid, const QString &letterOid, const QStringList &contacts, int faxChoice);

// A re-fax of sending `sendOid` over the list's `contacts`: the sending's rows (a not-sent
// number met before is marked a duplicate) and a new row for each contact added to the list
// since, written in one unit before anything is faxed; in contact order. Empty, with `failure`
// set, when the new rows could not be written.
std::vector<Recipient> resendRows(
    abc::Context &db, const QString &sendOid, const QStringList &contacts, int faxChoice, QString *failure = nullptr);

// The letter's stored RTF (empty when it has none).
QByteArray letterText(abc::Context &db, const QString &noteOid);

// What the fax run tells its window: before each recipient, its running number and the count.
// False stops the run after the recipient in hand.
using FaxProgress = std::function<bool(int number, int count)>;

struct FaxRun {
    int faxed = 0;
    int badNumbers = 0; // not yet sent, skipped for a blank number or one that cannot be dialled
};
// Faxes every row not yet '1' whose number can be dialled (report::dialledFaxNumber); a fax
// program's "0" marks its row '1'. A row skipped for a number that cannot be dialled gets the
// remark kUndiallableNumber.
FaxRun faxRecipients(abc::Context &db, const QByteArray &rtf, const mailmerge::PrintGroup &print,
    const std::vector<Recipient> &rows, const FaxProgress &progress);
// The window's closing status line of a run.
QString faxDoneText(const FaxRun &run);

} // namespace faxletters

// QuickLetterFaxUseMailList: the window of command 62, opened on the list whose OID it is given.
std::unique_ptr<ui::WindowManager> makeQuickLetterFaxUseMailList(ui::WindowContext &context, const QString &listOid);
// QuickLetterFaxResend: the same window over an earlier sending, faxing again those not sent.
std::unique_ptr<ui::WindowManager> makeQuickLetterFaxResend(
    ui::WindowContext &context, const QString &sendOid, const QString &listOid);
