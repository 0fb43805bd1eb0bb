#pragma once

// The message log: every sending a broadcast saved, the recipients logged for it, their counts,
// corrections of one recipient's address and status, and the removal of a whole sending.

#include "platform/store/error.h"
#include "platform/store/table.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
class TableRows;
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{

struct SendingCounts {
    std::int64_t total = 0;
    std::int64_t sent = 0;
    std::int64_t notSent = 0;
};
// One row of a sending's log as its lists show it.
struct LogPageRow {
    QString oid;
    QString contact;
    QString name; // the contact's NAME1, blank when the contact is missing
    QString address; // the e-mail address or fax number
    QString stat;
    int system2 = 0;
};
// A page of a sending's log rows and where the next one starts.
struct LogPage {
    std::vector<LogPageRow> rows;
    std::optional<QVariantList> last; // the position of the last row read, kept or passed over
    bool end = true; // no rows after it
    qint64 passed = 0; // rows `keep` passed over
};
// The log rows of a sending in key order (DK_SOID), a page after the position `from` (none: from the
// first), by key. A `stat` of "1" or "2" keeps only those rows; `keep`, when given, tests each row read
// and the page ends short, not at the end, once it passed over `budget` rows.
LogPage sendingLogPage(abc::Context &db, ui::TableRows &log, const QString &sendOid, const QString &stat,
    const std::optional<QVariantList> &from, int count, const std::function<bool(const LogPageRow &)> &keep = {},
    int budget = 2000);

// The counts of a sending's log rows, by count queries.
store::Error countSendingLog(abc::Context &db, const QString &sendOid, SendingCounts &counts);
// The log rows of a sending in key order: tab 0 all, 1 sent ("1"), 2 not sent ("2").
store::Error sendingLogRows(abc::Context &db, const QString &sendOid, int tab, std::vector<store::RowId> &rows);
// What the "Remark" column says of a row.
QString logRemark(int system2, bool inDoubt);
// Removes a sending with its attachment rows, its log rows and their in-flight marks, in one unit
// of work; cancelling the progress leaves everything as it was.
store::Error deleteSending(abc::Context &db, const QString &sendOid, ui::Progress *progress = nullptr);

} // namespace kmcrm

// "Broadcast Email Logs".
std::unique_ptr<ui::WindowManager> makeBrowseMessageLog(ui::WindowContext &context);
int BrowseMessageLog();
// The form over the KM_MLOG buffer (GLOBALREQUEST 2 change, 3 delete, 6 view).
void UpdateLogEmailAddress(ui::WindowContext &context);
