#pragma once

// A sending's log rows read by key a page at a time, their counts and remarks: shared by the message
// log, the broadcast responses and the fax log, so it sits below the libraries whose windows show them.

#include "platform/abc/rowsource.h"
#include "platform/store/error.h"
#include "platform/store/table.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class TableRows;
}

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
    std::optional<QVariantList> last; // the position of the last row read
    bool end = true; // no rows after it
};
// The log rows of a sending in key order (DK_SOID), a page after the position `from` (none: from the
// first), by key. A `stat` of "1" or "2" keeps only those rows; `partner`, when given, only the rows
// that have one (searched by its key as each row is read).
LogPage sendingLogPage(abc::Context &db, ui::TableRows &log, const QString &sendOid, const QString &stat,
    const std::optional<QVariantList> &from, int count, const std::optional<ui::RowPartner> &partner = {});

// The counts of a sending's log rows, by count queries.
store::Error countSendingLog(abc::Context &db, const QString &sendOid, SendingCounts &counts);
// The log rows of a sending in key order: tab 0 all, 1 sent ("1"), 2 not sent ("2").
store::Error sendingLogRows(abc::Context &db, const QString &sendOid, int tab, std::vector<store::RowId> &rows);
// What the "Remark" column says of a row.
QString logRemark(int system2, bool inDoubt);
} // namespace kmcrm
