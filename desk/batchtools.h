#pragma once

// The desk's batch tools: the purges of old activities and of the user log, the product export to
// the spreadsheet program, leading zeros on contact and company ids, and the sales-area
// reassignment. Each walk below is done in steps: a step handles a batch of records in one
// transaction and returns false when nothing is left; the user can cancel between records. The
// windows run the steps on a worker with a connection of its own.

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class CVQXEXCEL;

namespace abc
{
class Context;
class FileManager;
} // namespace abc

namespace store
{
class Transaction;
}

namespace ui
{
class Progress;
class WindowContext;
class WindowManager;
} // namespace ui

namespace desk
{

// The rights that guard rewriting every company or contact: its sales person or its id.
inline constexpr std::int32_t kSalesAreaReassignRight = 10340;
inline constexpr std::int32_t kAppendZeroIdRight = 10345;

// One day earlier by a year, the runtime's way: 29 February of a year without one is 1 March.
rt::Date yearEarlier(rt::Date date);

// A field of a comma-separated line: quoted when `quoted` or when it holds a comma, a double quote
// or a line break, its double quotes doubled.
QString csvField(const QString &text, bool quoted);
// The export line of the user-log record in `file`'s buffer, without its line end.
QString userLogLine(const abc::FileManager &file, const QString &datePicture);

// Writes come in units of a batch: the unit begins with the first write and ends at commit().
class BatchUnit
{
public:
    explicit BatchUnit(abc::Context &db);
    ~BatchUnit();
    // Begins a unit unless one is open; false (with `error`) when it could not begin.
    bool begin(QString &error);
    // Ends the open unit; false (with `error`) when its writes were rolled back.
    bool commit(QString &error);
    bool open() const;

private:
    abc::Context &m_db;
    std::unique_ptr<store::Transaction> m_unit;
};

// Deletes the USERLOG records dated `from` to `to`, in date and time order. With an export device,
// each record's line is written and flushed before the record is deleted: a line that cannot be
// written keeps its record and asks `askContinue` (false stops the purge).
class UserLogPurge
{
public:
    UserLogPurge(abc::Context &db, rt::Date from, rt::Date to, QIODevice *exportFile, QString datePicture);
    ~UserLogPurge();

    std::function<bool(const QString &error)> askContinue;
    // One batch; false when the purge has ended (see failure()).
    bool step(ui::Progress &progress);
    std::int64_t deleted() const { return m_deleted; }
    const QString &failure() const { return m_failure; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::int64_t m_deleted = 0;
    QString m_failure;
};

// Deletes the activities dated `from` to `to` but the to-do tasks; with `byType` only those whose
// type equals `type` without regard to case (a blank type: the activities without one).
class ActivityPurge
{
public:
    ActivityPurge(abc::Context &db, rt::Date from, rt::Date to, bool byType, const QString &type, QString datePicture);
    ~ActivityPurge();

    bool step(ui::Progress &progress);
    std::int64_t deleted() const { return m_deleted; }
    const QString &failure() const { return m_failure; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::int64_t m_deleted = 0;
    QString m_failure;
};

// The product export's choices, as the window holds them.
struct ProductExportChoice {
    bool byGroup = false;
    QString firstProduct, lastProduct;
    QString firstGroup, lastGroup;
    QString status = QStringLiteral("A"); // A all, P active, I inactive, C withheld
    bool normal = true, service = true, text = true, other = true;
};
// Whether a product of this status flag (PRO:SYSTEM2) and type (PRO:TYPE) is exported.
bool productChosen(const ProductExportChoice &choice, const QString &system2, const QString &type);

// Writes the chosen products into a new workbook of `excel`, one row each under the 14 headers.
class ProductExport
{
public:
    ProductExport(abc::Context &db, CVQXEXCEL &excel, const ProductExportChoice &choice);
    ~ProductExport();

    // Opens the workbook and writes the headers; false (see failure()) when the files cannot open.
    bool start();
    bool step(ui::Progress &progress);
    // Recalculation back on, columns fitted, the workbook handed to the desktop.
    static void finish(CVQXEXCEL &excel);
    int rows() const { return m_rows; }
    const QString &failure() const { return m_failure; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    int m_rows = 0;
    QString m_failure;
};

enum class IdTable { Contact, Company };

// The id `old` lengthened to `target` characters by zeros in front, cut to 10; `old` itself when it
// is as long already.
QString zeroFilledId(const QString &old, int target);

// Puts zeros in front of every contact or company id shorter than `target`, in name order. Each
// record's new id goes with its link (KM_LKCOM) and the linked account's COMPANY.SYSTEM8 in one
// unit. A record that cannot be written asks `askAbort` (true ends the walk).
class IdZeroFill
{
public:
    IdZeroFill(abc::Context &db, IdTable table, int target);
    ~IdZeroFill();

    std::function<bool(const QString &error)> askAbort;
    bool step(ui::Progress &progress);
    std::int64_t updated() const { return m_updated; }
    const QString &failure() const { return m_failure; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::int64_t m_updated = 0;
    QString m_failure;
};

// Hands every contact (KMC:SYSTEM3, KMC:ASSIGN_TO) or company (KMB:AREA, KMB:SALES_PERSON) of the
// sales area `area` held by `fromUser` to `toUser`.
class SalesAreaReassign
{
public:
    SalesAreaReassign(
        abc::Context &db, IdTable table, const QString &area, const QString &fromUser, const QString &toUser);
    ~SalesAreaReassign();

    bool step(ui::Progress &progress);
    std::int64_t updated() const { return m_updated; }
    const QString &failure() const { return m_failure; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::int64_t m_updated = 0;
    QString m_failure;
};

// The windows the dispatcher starts (commands 101, 100, 400, 302, 303, 300 and 301).
std::unique_ptr<ui::WindowManager> makePurgeUserLogRecord(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makePurgeActivityRecord(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeExportExcelProduct(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeAppendIdNo(ui::WindowContext &context, IdTable table);
std::unique_ptr<ui::WindowManager> makeSalesAreaReassignment(ui::WindowContext &context, IdTable table);

} // namespace desk
