/*
 * Carries one print form and its controls out of the record store into a stand-alone SQLite file,
 * and back in as an additional form. Both directions derive the file's tables, columns and types
 * from the store's own record layouts, so writer and reader agree by construction. Rows pass
 * through the file managers' shared record buffers: export puts a record in the buffer and then
 * binds it, import fills the buffer and then copies the record out. Import checks the complete
 * file before it adds anything to the store. One dialog class serves both directions and hands its
 * message line over as the progress display.
 */
#include "tools/formexchange.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "tools/formcopy.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace
{

// These names go into the SQL of both directions. A changed spelling would make hasLayout refuse
// files exported earlier.
const QString kFormTable = QStringLiteral("ixsysfrom");
const QString kControlTable = QStringLiteral("ixsysctrl");
// The texts name the form table as the designer always has.
const QString kFormTableText = QStringLiteral("ixsysform");

// Owns one connection and closes it on leaving the scope. SQLite usually sets the handle even when
// opening fails, so error() can still give the reason and the handle still has to be closed.
// Closing a null handle does nothing.
struct Database {
    sqlite3 *db = nullptr;
    ~Database() { sqlite3_close(db); }
    QString error() const { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("Out of memory."); }
};

// Owns one prepared statement. When the SQL does not compile, stmt stays null and the object tests
// false, so callers check it before binding or stepping. Declare it after its Database: locals are
// destroyed in reverse order, and sqlite3_close refuses a connection that still has statements.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const QString &sql) { sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    explicit operator bool() const { return stmt != nullptr; }
};

// For SQL that gives no rows back. The reason for a failure stays with the connection, where
// Database::error() reads it.
bool exec(sqlite3 *db, const QString &sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// How a field is kept in the file: a decimal with places as its value, not the store's scaled one.
QString columnType(const store::ColumnDef &c)
{
    // createSql writes these type names and hasLayout compares against them, so a change here also
    // changes which files can be imported.
    switch (c.type) {
    case store::ColumnType::Text:
        return QStringLiteral("TEXT");
    case store::ColumnType::Decimal:
        return c.places > 0 ? QStringLiteral("REAL") : QStringLiteral("INTEGER");
    case store::ColumnType::Real:
        return QStringLiteral("REAL");
    default:
        return QStringLiteral("INTEGER");
    }
}

// The order is that of the record layout. bindRecord and readRecord address columns by position
// alone, so each INSERT and SELECT must list its names in this order.
QStringList columnNames(const abc::TableInfo &info)
{
    QStringList names;
    for (int c = 0; c < info.store.columnCount; ++c)
        names.append(QString::fromLatin1(info.store.columns[c].name));
    return names;
}

// Names are joined into the SQL unquoted. They come from the program's record layouts and the
// constants above, not from an exchange file.
QString createSql(const QString &table, const abc::TableInfo &info)
{
    QStringList columns;
    for (int c = 0; c < info.store.columnCount; ++c)
        columns.append(QString::fromLatin1(info.store.columns[c].name) + u' ' + columnType(info.store.columns[c]));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table, columns.join(QStringLiteral(", ")));
}

// Ten to the power of places: scale(2) is 100, scale(0) is 1. The result fits 64 bits up to 18
// places.
std::int64_t scale(int places)
{
    std::int64_t unit = 1;
    for (int i = 0; i < places; ++i)
        unit *= 10;
    return unit;
}

// Binds the record in the manager's buffer as one row.
void bindRecord(sqlite3_stmt *stmt, const abc::FileManager &fm)
{
    // A statement that has been stepped takes no new bindings until it is reset. The old bindings
    // survive the reset, but the loop replaces every one of them.
    sqlite3_reset(stmt);
    const abc::TableInfo &info = fm.info();
    for (int c = 0; c < info.store.columnCount; ++c) {
        const store::ColumnDef &def = info.store.columns[c];
        const store::Value v = fm.column(c);
        if (def.type == store::ColumnType::Text) {
            const QByteArray text = store::asText(v).toUtf8();
            // Parameters count from 1 and columns from 0, hence c + 1. SQLITE_TRANSIENT makes
            // SQLite take its own copy, because text is gone at the end of this block, before the
            // statement is stepped.
            sqlite3_bind_text(stmt, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else if (def.type == store::ColumnType::Decimal && def.places > 0) {
            // With 2 places a stored 12345 is written as 123.45; readRecord multiplies it back.
            sqlite3_bind_double(stmt, c + 1, double(store::asInt(v)) / double(scale(def.places)));
        } else {
            sqlite3_bind_int64(stmt, c + 1, store::asInt(v));
        }
    }
}

// The range a whole-number field can hold, by its type name in the record layout: 0 to 255 for a
// byte, -32768 to 32767 for a short, and the 32-bit range for every other name.
std::pair<std::int64_t, std::int64_t> intRange(const char *type)
{
    if (std::strcmp(type, "byte") == 0)
        return { 0, 255 };
    if (std::strcmp(type, "short") == 0)
        return { std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max() };
    return { std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max() };
}

// Reads the statement's row into the manager's buffer; the reason when a value does not fit its
// field (a text is never cut to fit).
std::optional<QString> readRecord(sqlite3_stmt *stmt, abc::FileManager &fm)
{
    const abc::TableInfo &info = fm.info();
    // Starts from an empty record so that nothing of the previous row remains. When a value is
    // refused the buffer is left partly filled, and callers must not use it as a complete record.
    fm.clearBuffer();
    for (int c = 0; c < info.store.columnCount; ++c) {
        const store::ColumnDef &def = info.store.columns[c];
        const QString name = QString::fromLatin1(def.name);
        // The type of the value itself, not of the column: SQLite lets a row hold another type
        // than its column declares. A NULL matches none of the accepted kinds and is refused in
        // each branch.
        const int kind = sqlite3_column_type(stmt, c);
        if (def.type == store::ColumnType::Text) {
            if (kind != SQLITE_TEXT)
                return name + QStringLiteral(" is not a text.");
            const QString text = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c));
            // The length is measured after rt::clip, while the text is handed on as it was read.
            if (rt::clip(text).size() > def.width)
                return name + QStringLiteral(" is longer than its %1 characters.").arg(def.width);
            fm.setColumn(c, text);
        } else if (def.type == store::ColumnType::Decimal) {
            const std::int64_t unit = scale(def.places);
            // The largest scaled value the field's digits allow. With width 5 and 2 places this is
            // 99999, so 999.99 passes and 1000 (scaled 100000) is out of range.
            const std::int64_t most = scale(def.width) - 1;
            double value = 0;
            // A whole number is accepted for any decimal; a fraction only where the field has
            // places to keep it.
            if (kind == SQLITE_INTEGER)
                value = double(sqlite3_column_int64(stmt, c));
            else if (kind == SQLITE_FLOAT && def.places > 0)
                value = sqlite3_column_double(stmt, c);
            else
                return name + QStringLiteral(" is not a number.");
            // Rounding repairs the binary fraction: 0.29 times 100 comes out slightly below 29,
            // and plain truncation would store 28. The finite and range tests come before the
            // conversion to an integer, which is undefined for values that do not fit.
            const double scaled = std::round(value * double(unit));
            if (!std::isfinite(scaled) || std::fabs(scaled) > double(most))
                return name + QStringLiteral(" is out of range.");
            fm.setColumn(c, std::int64_t(scaled));
        } else {
            if (kind != SQLITE_INTEGER)
                return name + QStringLiteral(" is not a whole number.");
            const std::int64_t value = sqlite3_column_int64(stmt, c);
            // The value is compared as 64 bits, before it reaches a narrower field where it could
            // wrap.
            const auto [low, high] = intRange(info.fields[def.field].type);
            if (value < low || value > high)
                return name + QStringLiteral(" is out of range.");
            fm.setColumn(c, value);
        }
    }
    return std::nullopt;
}

// The table exists as a plain table with exactly the columns of the record layout, in order.
bool hasLayout(sqlite3 *db, const QString &table, const abc::TableInfo &info)
{
    Statement kind(db, QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?"));
    if (!kind)
        return false;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(kind.stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    // Virtual tables are also listed with type 'table', but their SQL begins with CREATE VIRTUAL
    // TABLE, so the prefix test keeps them out.
    if (sqlite3_step(kind.stmt) != SQLITE_ROW
        || !QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(kind.stmt, 0)))
                .startsWith(QStringLiteral("CREATE TABLE"), Qt::CaseInsensitive))
        return false;
    Statement columns(db, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
    if (!columns)
        return false;
    sqlite3_bind_text(columns.stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    int c = 0;
    while (sqlite3_step(columns.stmt) == SQLITE_ROW) {
        // Stops at a surplus column before the layout is indexed past its end. The comparison
        // after the loop catches a table with too few.
        if (c >= info.store.columnCount)
            return false;
        const auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(columns.stmt, i))); };
        if (text(0) != QString::fromLatin1(info.store.columns[c].name)
            || text(1).compare(columnType(info.store.columns[c]), Qt::CaseInsensitive) != 0)
            return false;
        ++c;
    }
    return c == info.store.columnCount;
}

// The absolute folder of the path in GV_FP_SYSFORM, with the file name dropped.
QString installFolder()
{
    return QFileInfo(kmdata::GV_FP_SYSFORM.str()).absolutePath();
}

// Whether an imported control can stand on a form of this installation; an image keeps only its
// file name, found in the installation folder.
std::optional<QString> validControl(kmdata::SYSCTRL_Record &scn)
{
    // Data field, string, line, box, memo field, image, and a label form's page setup.
    constexpr std::array<int, 7> kinds { 1, 2, 3, 4, 5, 6, 100 };
    if (std::find(kinds.begin(), kinds.end(), scn.FLDTYPE) == kinds.end())
        return QStringLiteral("The kind of control is unknown.");
    if (scn.XPOS.scaled() < 0 || scn.YPOS.scaled() < 0)
        return QStringLiteral("A position is negative.");
    if (scn.FLDTYPE == 6) {
        QString name = rt::clip(scn.TEXTLINE.str());
        // An image without a file shows nothing, here as there.
        if (name.isEmpty())
            return std::nullopt;
        // Cuts at whichever separator comes last, so paths of either style work:
        // "C:\pics\logo.bmp" gives "logo.bmp". Without a separator both searches give -1, and the
        // name is taken from position 0, unchanged. A path ending in a separator leaves nothing
        // and is refused below.
        name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1).trimmed();
        if (name.isEmpty() || name == u"." || name == u"..")
            return QStringLiteral("The image names no file.");
        const QString path = QDir(installFolder()).filePath(name);
        // The folder here may be longer than the one the form came from, so the new path is
        // measured against the field before it is stored.
        if (path.size() > scn.TEXTLINE.width)
            return QStringLiteral("The image's name is too long.");
        scn.TEXTLINE = path;
    }
    return std::nullopt;
}

// Reports the text and gives false, so that a caller can leave with "return refuse(...)".
bool refuse(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Exclamation);
    return false;
}

// Begins with a bar so that it can follow an error text directly, as in "|Field Name: QTY ItemNo:
// 3". Where the text before it already ends in a bar, the caller drops this one.
QString controlText(const QString &fieldName, std::int32_t itemNo)
{
    return QStringLiteral("|Field Name: ") + fieldName + QStringLiteral(" ItemNo: ") + QString::number(itemNo);
}

} // namespace

// The documents folder, or the home folder when the platform names none. The dialog uses it both
// for the first file name and for the folder where choosing starts.
QString defaultExchangeFile()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("myform.dat"));
}

bool exportUserForm(abc::Context &db, const QString &file, const std::function<void(const QString &)> &progress)
{
    abc::FileManager &forms = kmdata::Access_SYSFORM(db);
    auto &sfd = kmdata::SYSFORM_RECORD(db);
    // The caller selects the form by leaving it in the shared SYSFORM record. With a blank form
    // name the table is not even opened.
    bool found = !rt::clip(sfd.FORMNAME.str()).isEmpty() && GV_CHKOPEN.OPENFILE(forms).ok();
    if (found) {
        // clearBuffer wipes the record that sfd refers to, so the key is kept aside and put back
        // for the fetch. The fetch then reads the form afresh by its number.
        const auto number = sfd.TRAN_NO;
        forms.clearBuffer();
        sfd.TRAN_NO = number;
        found = forms.fetch("TRAN_NO_KEY").ok();
    }
    if (!found)
        return refuse(QStringLiteral("No form to export."));
    // A copy, because sfd is the manager's shared buffer. It is put back just before the row is
    // bound.
    const kmdata::SYSFORM_Record form = sfd;
    const std::vector<kmdata::SYSCTRL_Record> controls = formControls(db, form.TRAN_NO);

    const QString createForm = QStringLiteral("Unable to create file(%1).|").arg(kFormTableText);
    const QFileInfo target(file.trimmed());
    if (file.trimmed().isEmpty() || target.isDir())
        return refuse(createForm + QStringLiteral("No file name."));
    // Written whole under another name beside the target, then renamed over it.
    QTemporaryFile temp(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temp.open())
        return refuse(createForm + temp.errorString());
    // Closing leaves the empty file and its name in place until temp is destroyed. SQLite takes an
    // empty file as a new database, so opening it below needs no create flag.
    temp.close();
    {
        // This block ends before the rename, so the statements are finalized and the connection
        // closed by then. Any return from inside it leaves the target as it was, and temp removes
        // its own file.
        Database out;
        if (sqlite3_open_v2(QFile::encodeName(temp.fileName()).constData(), &out.db, SQLITE_OPEN_READWRITE, nullptr)
                != SQLITE_OK
            || !exec(out.db, QStringLiteral("BEGIN")))
            return refuse(createForm + out.error());
        if (!exec(out.db, createSql(kFormTable, forms.info())))
            return refuse(createForm + out.error());
        abc::FileManager &ctrls = kmdata::Access_SYSCTRL(db);
        if (!exec(out.db, createSql(kControlTable, ctrls.info())))
            return refuse(QStringLiteral("Unable to create file(%1).|").arg(kControlTable) + out.error());
        // Builds one placeholder for each column: three columns give "VALUES (?, ?, ?)". The
        // placeholders follow columnNames, which is the order bindRecord numbers them in.
        const auto insertSql = [](const QString &table, const abc::TableInfo &info) {
            return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columnNames(info).join(QStringLiteral(", ")),
                    QStringList(info.store.columnCount, QStringLiteral("?")).join(QStringLiteral(", ")));
        };
        Statement addForm(out.db, insertSql(kFormTable, forms.info()));
        // bindRecord reads the manager's buffer and not the copy, so the form goes back there
        // first. The controls are handled the same way in the loop.
        sfd = form;
        // If the statement did not compile there is nothing to bind, and out.error() below still
        // gives the reason.
        if (addForm)
            bindRecord(addForm.stmt, forms);
        if (!addForm || sqlite3_step(addForm.stmt) != SQLITE_DONE)
            return refuse(QStringLiteral("Unablt to export sysform.|") + out.error());
        Statement addControl(out.db, insertSql(kControlTable, ctrls.info()));
        auto &scn = kmdata::SYSCTRL_RECORD(db);
        for (const kmdata::SYSCTRL_Record &control : controls) {
            // The callback is optional; calling an empty std::function would throw.
            if (progress)
                progress(QStringLiteral("Exporting...") + control.FLDNAME.str());
            scn = control;
            if (addControl)
                bindRecord(addControl.stmt, ctrls);
            if (!addControl || sqlite3_step(addControl.stmt) != SQLITE_DONE) {
                rt::message(QStringLiteral("Error: ") + out.error() + controlText(scn.FLDNAME.str(), scn.ITEMNO), QString(),
                    rt::Icon::None);
                return true;
            }
        }
        if (!exec(out.db, QStringLiteral("COMMIT")))
            return refuse(createForm + out.error());
    }
    // Both names lie in the same folder, so the rename does not have to cross file systems.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target.absoluteFilePath()).constData())
        != 0)
        return refuse(createForm + QString::fromLocal8Bit(std::strerror(errno)));
    // The temporary name no longer exists after the rename, so there is nothing left for temp to
    // remove. Up to here its automatic removal cleans up after every early return.
    temp.setAutoRemove(false);
    rt::message(QStringLiteral("Export done.|File: ") + target.absoluteFilePath(), rt::kInformationWindow,
        rt::Icon::Information);
    return true;
}

bool importUserForm(abc::Context &db, const QString &file, const std::function<void(const QString &)> &progress)
{
    const QString openForm = QStringLiteral("Unable to open file(%1).|").arg(kFormTableText);
    const QString path = file.trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return refuse(openForm + QStringLiteral("The file does not exist."));
    // The file may come from anyone: read only, no schema code trusted, no extensions, and checked
    // whole before a record of it is read.
    Database in;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &in.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return refuse(openForm + in.error());
    // These settings come before the first statement, so they already hold for the integrity check
    // and for all later reads.
    sqlite3_db_config(in.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(in.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(in.db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(in.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(in.db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    {
        Statement check(in.db, QStringLiteral("PRAGMA integrity_check"));
        if (!check)
            return refuse(openForm + in.error());
        // Opening does not yet read the contents, so a file that is no database first fails in
        // this check. A sound file gives the single row "ok"; otherwise the first problem found is
        // shown.
        const int rc = sqlite3_step(check.stmt);
        if (rc != SQLITE_ROW)
            return refuse(openForm + in.error());
        const QString verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check.stmt, 0)));
        if (verdict != u"ok")
            return refuse(openForm + QStringLiteral("The file is damaged: ") + verdict);
    }
    abc::FileManager &forms = kmdata::Access_SYSFORM(db);
    abc::FileManager &ctrls = kmdata::Access_SYSCTRL(db);
    // Both layouts are checked before any SELECT, because readRecord relies on the position of
    // each column.
    if (!hasLayout(in.db, kFormTable, forms.info()))
        return refuse(openForm + QStringLiteral("The file holds no form table of this layout."));
    if (!hasLayout(in.db, kControlTable, ctrls.info()))
        return refuse(QStringLiteral("Unable to open file(%1).|").arg(kControlTable)
            + QStringLiteral("The file holds no control table of this layout."));

    const QString readForm = QStringLiteral("Unable to read %1.|").arg(kFormTableText);
    const QString select = QStringLiteral("SELECT %1 FROM %2");
    kmdata::SYSFORM_Record form;
    {
        Statement rows(in.db, select.arg(columnNames(forms.info()).join(QStringLiteral(", ")), kFormTable));
        if (!rows)
            return refuse(readForm + in.error());
        if (sqlite3_step(rows.stmt) != SQLITE_ROW)
            return refuse(readForm + QStringLiteral("The file holds no form."));
        if (std::optional<QString> bad = readRecord(rows.stmt, forms))
            return refuse(readForm + *bad);
        // Stepping once more must reach the end, as the exchange file carries exactly one form.
        if (sqlite3_step(rows.stmt) != SQLITE_DONE)
            return refuse(readForm + QStringLiteral("The file holds more than one form."));
        // readRecord filled the manager's buffer; the copy keeps the form independent of later use
        // of that buffer.
        form = kmdata::SYSFORM_RECORD(db);
    }
    const QString name = rt::clip(form.FORMNAME.str());
    // The suffix marks the imported form, and the cut leaves room for it: "Invoice" becomes
    // "Invoice#2", while a name of 30 characters keeps its first 28 and is again 30 long.
    form.FORMNAME = (name.size() < 29 ? name : name.left(28)) + QStringLiteral("#2");

    const QString readControl = QStringLiteral("Unable to read %1.|").arg(kControlTable);
    std::vector<kmdata::SYSCTRL_Record> controls;
    {
        Statement rows(in.db, select.arg(columnNames(ctrls.info()).join(QStringLiteral(", ")), kControlTable)
                + QStringLiteral(" ORDER BY TRAN_NO, ITEMNO"));
        if (!rows)
            return refuse(readControl + in.error());
        // scn refers to the buffer that readRecord fills, so the checks below see the current row
        // and validControl can rewrite an image path in place.
        auto &scn = kmdata::SYSCTRL_RECORD(db);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
            std::optional<QString> bad = readRecord(rows.stmt, ctrls);
            // Compared with the form's number as the file holds it. The tests run in order and the
            // first reason found is kept.
            if (!bad && !(scn.TRAN_NO == form.TRAN_NO))
                bad = QStringLiteral("The control belongs to another form.");
            if (!bad)
                bad = validControl(scn);
            // One bad control refuses the whole file. mid(1) drops the leading bar of controlText,
            // since readControl already ends in one.
            if (bad)
                return refuse(readControl + controlText(rt::clip(scn.FLDNAME.str()), scn.ITEMNO).mid(1) + u'|' + *bad);
            controls.push_back(scn);
        }
        if (rc != SQLITE_DONE)
            return refuse(readControl + in.error());
    }

    // Every row has passed its checks by now, so a refused file never gets this far. The list is
    // given away and must not be used afterwards.
    const auto failed = addFormWithControls(db, form, std::move(controls), [&](const QString &field) {
        if (progress)
            progress(QStringLiteral("Importing...") + field);
    });
    // An empty result means success. A negative control index says that the form record itself
    // failed; otherwise the result names the control that did.
    if (failed && failed->control < 0)
        return refuse(QStringLiteral("Unable to add sysform.|") + failed->error.text());
    if (failed) {
        rt::message(QStringLiteral("Error: ") + failed->error.text() + controlText(failed->fieldName, failed->itemNo),
            QString(), rt::Icon::None);
        return false;
    }
    rt::message(QStringLiteral("Import done."), rt::kInformationWindow, rt::Icon::Information);
    return true;
}

namespace
{

// The dialog for both directions; m_export picks the texts, the kind of file choice and the
// function to run.
class ExchangeWindow : public ui::WindowManager
{
public:
    ExchangeWindow(ui::WindowContext &context, bool exporting)
        : WindowManager(context, exporting ? QStringLiteral("ExportUserForm") : QStringLiteral("ImportUserForm"))
        , m_db(kmsys::records(context))
        , m_export(exporting)
    {
    }

    rt::Level Init() override
    {
        setTitle(m_export ? QStringLiteral("Export User Form") : QStringLiteral("Import User Form"));
        auto *grid = new QGridLayout;
        layout()->addLayout(grid);
        m_file = new QLineEdit(defaultExchangeFile(), window());
        m_file->setObjectName(QStringLiteral("FileName"));
        m_file->setMaxLength(255);
        watch(m_file);
        grid->addWidget(new QLabel(m_export ? QStringLiteral("Export File Name:") : QStringLiteral("File Name:"), window()), 0, 0);
        grid->addWidget(m_file, 0, 1);
        auto *choose = new QHBoxLayout;
        addButton(QStringLiteral("ChooseFile"), QStringLiteral("..."), [this] { chooseFile(); }, choose);
        grid->addLayout(choose, 0, 2);
        if (m_export) {
            // Shows the form in the shared SYSFORM record, the same one exportUserForm will take.
            auto *from = new QLabel(rt::clip(kmdata::SYSFORM_RECORD(m_db).FORMNAME.str()), window());
            from->setObjectName(QStringLiteral("FromName"));
            grid->addWidget(new QLabel(QStringLiteral("From Name:"), window()), 1, 0);
            grid->addWidget(from, 1, 1);
        }
        m_message = addMessageAndButtons(*this, [this] { carry(); }).message;
        // Comes after all widgets are added, because the height is taken from their size hint.
        window()->resize(520, window()->sizeHint().height());
        return rt::Level::Benign;
    }

private:
    void chooseFile()
    {
        rt::FileChoiceRequest request;
        request.kind = m_export ? rt::FileChoiceKind::Save : rt::FileChoiceKind::Open;
        request.title = QStringLiteral("Choose a file");
        request.folder = QFileInfo(defaultExchangeFile()).absolutePath();
        request.fileName = QStringLiteral("myform.dat");
        request.filter = QStringLiteral("All Files|*.*");
        // Without a choice the name already in the field stays.
        if (std::optional<QString> chosen = rt::chooseFile(request))
            m_file->setText(*chosen);
    }

    void carry()
    {
        // Runs on the message line set up in Init; exportUserForm and importUserForm call it with
        // the name of each control.
        const auto progress = [this](const QString &text) { m_message->setText(text); };
        const bool done = m_export ? exportUserForm(m_db, m_file->text(), progress)
                                   : importUserForm(m_db, m_file->text(), progress);
        // Removes the last progress text whatever the outcome. Completion is posted only for a
        // true result; after false the entered file name is still there for another attempt.
        m_message->clear();
        if (done)
            post(ui::RequestCompleted);
    }

    // Borrowed from the window context, which has to outlive this window.
    abc::Context &m_db;
    bool m_export;
    QLineEdit *m_file = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace

// The form to export must already be in the shared SYSFORM record when this is called.
void ExportUserForm(ui::WindowContext &context)
{
    ExchangeWindow window(context, true);
    window.run();
}

void ImportUserForm(ui::WindowContext &context)
{
    ExchangeWindow window(context, false);
    window.run();
}
