#pragma once

// The walk over every form of the suite, as the user reaches each one: every entry of the main
// menu opens its window in the frame, a window's Insert opens its form for a new record and its
// Change the form for its current row (a fixture record of addWalkFixtures), and a form opened on
// Change opens its own forms (a document's lines, a customer's delivery addresses) the same way
// from its own Insert and Change. Each check is a visitor that gets the form open on its request,
// in an opening of its own, and may close it; the walk closes what a visitor leaves open as Cancel
// would. A check that compares tables asks for them as they were before the press (Tables::Before)
// or reads them itself (FormWalk::tables()); a press whose form is gone runs FormVisit::whenClosed.
//
// Beside it, what checks of forms share: every table as stored, the Alt letters that two tabs or
// buttons of one window share, and the keys a user presses on a window.
//
// Used from a test of the frame, logged in, its libraries started, the fixtures added:
//     FormWalk walk(frame);
//     walk.onInsert(check).onChange(other, FormWalk::Tables::Before);
//     walk.run();

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/tablerows.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/entryfield.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "shell/mainframe.h"
#include "sys/menu/menubuilder.h"
#include "tests/support/fixtureerror.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace testsupport
{

// ---------------------------------------------------------------------------------------------
// Every table as stored

// The rows of every table of the installation and of the company database, each row's columns
// joined, sorted, by table label.
struct StoredTables {
    std::map<QString, QStringList> rows;

    // The rows that are here and not in `before`, a line per table: what was written since.
    QStringList addedSince(const StoredTables &before) const
    {
        QStringList out;
        for (const auto &[label, now] : rows) {
            const QStringList was = before.rows.count(label) ? before.rows.at(label) : QStringList();
            QStringList came;
            for (const QString &row : now)
                if (!was.contains(row))
                    came << row;
            if (!came.isEmpty())
                out << QStringLiteral("%1: +[%2]").arg(label, came.join(QStringLiteral("; ")).left(300));
        }
        return out;
    }

    // What differs from `before`: a line per table that changed, with its rows that came and went.
    // Rows `opened` (the tables while the form was open) holds and `before` does not are what
    // opening the form wrote (its code table's defaults, the user log's entry), not counted.
    QStringList changesFrom(const StoredTables &before, const StoredTables *opened = nullptr) const
    {
        QStringList out;
        std::map<QString, QStringList> all = before.rows;
        for (const auto &[label, now] : rows)
            all.emplace(label, QStringList());
        for (const auto &[label, unused] : all) {
            Q_UNUSED(unused);
            const QStringList was = before.rows.count(label) ? before.rows.at(label) : QStringList();
            const QStringList is = rows.count(label) ? rows.at(label) : QStringList();
            if (was == is)
                continue;
            const QStringList atOpen = opened && opened->rows.count(label) ? opened->rows.at(label) : QStringList();
            QStringList came, went;
            for (const QString &row : is)
                if (!was.contains(row) && !atOpen.contains(row))
                    came << row;
            for (const QString &row : was)
                if (!is.contains(row))
                    went << row;
            if (came.isEmpty() && went.isEmpty())
                continue;
            out << QStringLiteral("%1: +[%2] -[%3]").arg(label, came.join(QStringLiteral("; ")).left(300),
                       went.join(QStringLiteral("; ")).left(300));
        }
        return out;
    }
};

// Reads every table as stored, on a context of its own that keeps its tables open between reads
// (a walk reads them around each form); a table made since the last read is read too.
class TableReader
{
public:
    using Rows = std::map<int, std::map<store::RowId, store::Row>>;

    StoredTables read()
    {
        StoredTables stored;
        eachTable([&](int, const abc::TableInfo &info, abc::FileManager &file) {
            QStringList rows;
            eachRow(file, [&](const store::SliceRow &row) {
                QStringList values;
                for (const store::Value &v : row.values) {
                    if (const auto *d = std::get_if<double>(&v))
                        values << QString::number(*d);
                    else if (const auto *b = std::get_if<QByteArray>(&v))
                        values << QString::fromLatin1(b->toHex().left(16));
                    else
                        values << store::asText(v);
                }
                rows << values.join(u'|');
            });
            rows.sort();
            if (!rows.isEmpty())
                stored.rows[QString::fromLatin1(info.label())] = rows;
        });
        return stored;
    }

    // Every row of every table (of those at the registry indexes `only`) as stored, by registry
    // index and row id.
    Rows rows(const std::set<int> *only = nullptr)
    {
        Rows out;
        eachTable([&](int index, const abc::TableInfo &, abc::FileManager &file) {
            if (!only || only->count(index))
                eachRow(file, [&](const store::SliceRow &row) { out[index][row.rowid] = row.values; });
        });
        return out;
    }

    // The file of the table at registry index `index`, open; nullptr when the table is not stored.
    abc::FileManager *open(int index)
    {
        const abc::TableInfo &info = kmdata::registry().at(index);
        abc::FileManager &file = m_context.access(info);
        if (!m_open.count(index)) {
            const QString path = file.fileName();
            bool exists = false;
            if (path.isEmpty() || !store::tableExists(m_context.session(), path, exists).ok() || !exists
                || !GV_CHKOPEN.OPENFILE(file).ok() || !file.table())
                return nullptr;
            m_open.insert(index);
        }
        return &file;
    }

    abc::Context &context() { return m_context; }

private:
    void eachTable(const std::function<void(int, const abc::TableInfo &, abc::FileManager &)> &visit)
    {
        const abc::Registry &registry = kmdata::registry();
        for (int i = 0; i < registry.count; ++i) {
            const abc::TableInfo &info = registry.at(i);
            if (info.isAlias() || (info.folder != abc::Folder::Install && info.folder != abc::Folder::Data))
                continue;
            // The chat's tables change by themselves while a copy is open (its beat, its messages).
            const QLatin1String label(info.label());
            if (label == QLatin1String("USER_CHATPEER") || label == QLatin1String("USER_CHAT"))
                continue;
            if (abc::FileManager *file = open(i))
                visit(i, info, *file);
        }
    }

    static void eachRow(abc::FileManager &file, const std::function<void(const store::SliceRow &)> &visit)
    {
        std::vector<int> columns(size_t(file.info().store.columnCount));
        for (size_t c = 0; c < columns.size(); ++c)
            columns[c] = int(c);
        store::RowId after = 0;
        for (;;) {
            std::vector<store::SliceRow> slice;
            if (!file.table()->rowsAfter(after, std::numeric_limits<store::RowId>::max(), 500, columns, slice).ok()
                || slice.empty())
                break;
            for (const store::SliceRow &row : slice) {
                visit(row);
                after = row.rowid;
            }
            if (slice.size() < 500)
                break;
        }
    }

    abc::Context m_context { kmdata::registry() };
    std::set<int> m_open; // registry indexes of the tables open
};

inline StoredTables storedTables()
{
    return TableReader().read();
}

// ---------------------------------------------------------------------------------------------
// Another workstation on the same database: a session of its own (on SQLite a second connection
// to the file, on the server a second one to it) that deletes and changes rows while a form is open.

// A row as stored: the table's registry index, its row id and its columns.
struct StoredRow {
    int table = -1;
    store::RowId rowid = 0;
    store::Row values;
    QString label() const { return QString::fromLatin1(kmdata::registry().at(table).label()); }
};

class OtherStation
{
public:
    // The registry index of the table `label` reads (an alias's base); -1 when there is none.
    static int tableIndex(const QString &label)
    {
        const abc::TableInfo *info = kmdata::registry().find(label);
        if (!info)
            return -1;
        const abc::TableInfo &base = info->base();
        if (base.folder != abc::Folder::Install && base.folder != abc::Folder::Data)
            return -1;
        const abc::Registry &registry = kmdata::registry();
        for (int i = 0; i < registry.count; ++i)
            if (&registry.at(i) == &base)
                return i;
        return -1;
    }

    // The stored row of a form's record: its table's index and row id, or -1 when the form's file
    // is none of the stored tables' (a work table) or the row there is not the record the form
    // holds (its unique texts differ).
    std::pair<int, store::RowId> rowOf(ui::RecordFile &file)
    {
        const int table = tableIndex(file.label());
        const store::RowId rowid = file.position();
        store::Row row;
        if (table < 0 || rowid == 0 || get(table, rowid, row))
            return { -1, 0 };
        const store::TableDef &def = kmdata::registry().at(table).store;
        int compared = 0;
        for (int c : keyColumns(def, true)) {
            const int field = file.record().indexOf(QString::fromLatin1(def.columns[c].name));
            const auto *text = std::get_if<QString>(&row[size_t(c)]);
            if (field < 0 || !text)
                continue;
            if (rt::clip(file.record().text(field)) != rt::clip(*text))
                return { -1, 0 };
            ++compared;
        }
        return { compared > 0 ? table : -1, rowid };
    }

    // Whether another session (the form's) holds the row: a document open for change is in use, and
    // no other workstation deletes or changes it or its lines meanwhile.
    bool heldElsewhere(int table, store::RowId rowid)
    {
        abc::FileManager *file = m_reader.open(table);
        std::vector<store::RowId> held;
        return file && file->table()->heldInSlice({ rowid }, held).ok() && !held.empty();
    }

    store::Error get(int table, store::RowId rowid, store::Row &row)
    {
        abc::FileManager *file = m_reader.open(table);
        return file ? file->table()->get(rowid, row) : store::Error::of(store::RecordNotFound);
    }

    // Deletes the row as the other workstation's list does, its children by the dictionary's
    // cascade; `taken`: every row the delete took, to put back with putBack(); `tables`: the
    // registry indexes of the tables it reached.
    store::Error drop(int table, store::RowId rowid, std::vector<StoredRow> &taken, std::set<int> *tables = nullptr)
    {
        taken.clear();
        abc::FileManager *file = m_reader.open(table);
        if (!file)
            return store::Error::of(store::RecordNotFound);
        // The tables the delete reaches: the record's and its cascades', as deep as they go.
        std::set<int> reached { table };
        for (std::vector<int> next { table }; !next.empty();) {
            const abc::TableInfo &info = kmdata::registry().at(next.back());
            next.pop_back();
            for (int r = 0; r < info.relationCount; ++r)
                if (info.relations[r].del == abc::Rule::Cascade)
                    if (const int child = tableIndex(QString::fromLatin1(info.relations[r].child().label()));
                        child >= 0 && reached.insert(child).second)
                        next.push_back(child);
        }
        const TableReader::Rows before = m_reader.rows(&reached);
        if (store::Error e = file->get(rowid))
            return e;
        if (store::Error e = m_reader.context().relate(file->info()).deleteRecord())
            return e;
        const TableReader::Rows after = m_reader.rows(&reached);
        if (tables)
            *tables = reached;
        for (const auto &[index, rows] : before)
            for (const auto &[id, values] : rows)
                if (!after.count(index) || !after.at(index).count(id))
                    taken.push_back(StoredRow { index, id, values });
        return {};
    }

    // Adds the rows again, in their order (the parent first), but those stored again meanwhile;
    // their row ids into them.
    store::Error putBack(std::vector<StoredRow> &rows)
    {
        std::set<int> tables;
        for (const StoredRow &row : rows)
            tables.insert(row.table);
        const TableReader::Rows now = m_reader.rows(&tables);
        for (StoredRow &row : rows) {
            abc::FileManager *file = m_reader.open(row.table);
            if (!file)
                return store::Error::of(store::RecordNotFound);
            bool stored = false;
            if (now.count(row.table))
                for (const auto &[id, values] : now.at(row.table))
                    if (values == row.values) {
                        row.rowid = id;
                        stored = true;
                    }
            if (!stored)
                if (store::Error e = file->table()->insert(row.values, &row.rowid))
                    return e;
        }
        return {};
    }

    // The rows of the other tables that one of their keys finds by the record's own identity (a
    // value of a unique key of one column: its object id, its code, its number): its phones,
    // addresses, a document's lines, a user's database access.
    std::vector<StoredRow> partsOf(int table, store::RowId rowid)
    {
        std::vector<StoredRow> parts;
        store::Row record;
        if (get(table, rowid, record))
            return parts;
        const store::TableDef &def = kmdata::registry().at(table).store;
        std::vector<QString> texts;
        std::vector<std::pair<QString, std::int64_t>> numbers; // by the column's name
        for (int k = 0; k < def.keyCount; ++k) {
            const store::KeyDef &key = def.keys[k];
            if (!key.unique() || key.partCount != 1)
                continue;
            const int c = key.parts[0].column;
            const store::Value &v = record[size_t(c)];
            if (const auto *text = std::get_if<QString>(&v)) {
                if (rt::clip(*text).size() >= 3)
                    texts.push_back(rt::clip(*text));
            } else if (const auto *n = std::get_if<std::int64_t>(&v); n && *n != 0) {
                numbers.emplace_back(QString::fromLatin1(def.columns[c].name), *n);
            }
        }
        if (texts.empty() && numbers.empty())
            return parts;
        for (const auto &[index, rows] : m_reader.rows()) {
            if (index == table)
                continue;
            const store::TableDef &other = kmdata::registry().at(index).store;
            const std::vector<int> keyed = keyColumns(other, false);
            for (const auto &[id, values] : rows) {
                bool names = false;
                for (int c : keyed) {
                    const store::Value &v = values[size_t(c)];
                    if (const auto *text = std::get_if<QString>(&v))
                        names = names || std::find(texts.begin(), texts.end(), rt::clip(*text)) != texts.end();
                    else if (const auto *n = std::get_if<std::int64_t>(&v))
                        for (const auto &[name, number] : numbers)
                            names = names || (*n == number && name == QLatin1String(other.columns[c].name));
                }
                if (names)
                    parts.push_back(StoredRow { index, id, values });
            }
        }
        return parts;
    }

    // Writes a mark of its own into every text column of the part that no unique key of its table
    // holds; the columns it changed. The part keeps the row as it was.
    store::Error mark(const StoredRow &part, std::vector<int> &changed)
    {
        changed.clear();
        const store::TableDef &def = kmdata::registry().at(part.table).store;
        const std::vector<int> unique = keyColumns(def, true);
        store::Row row = part.values;
        for (int c = 0; c < def.columnCount; ++c) {
            const store::ColumnDef &column = def.columns[c];
            if (column.type != store::ColumnType::Text || column.width < 2
                || std::find(unique.begin(), unique.end(), c) != unique.end())
                continue;
            row[size_t(c)] = markOf(column);
            changed.push_back(c);
        }
        if (changed.empty())
            return {};
        abc::FileManager *file = m_reader.open(part.table);
        return file ? file->table()->update(part.rowid, row) : store::Error::of(store::RecordNotFound);
    }
    static QString markOf(const store::ColumnDef &column) { return QStringLiteral("~other~").left(column.width); }

    // Puts the row back as `row` holds it.
    store::Error put(const StoredRow &row)
    {
        abc::FileManager *file = m_reader.open(row.table);
        return file ? file->table()->update(row.rowid, row.values) : store::Error::of(store::RecordNotFound);
    }

    TableReader &reader() { return m_reader; }

private:
    // The columns of the table's keys (only its unique ones).
    static std::vector<int> keyColumns(const store::TableDef &def, bool uniqueOnly)
    {
        std::vector<int> out;
        for (int k = 0; k < def.keyCount; ++k)
            if (!uniqueOnly || def.keys[k].unique())
                for (int p = 0; p < def.keys[k].partCount; ++p)
                    if (std::find(out.begin(), out.end(), def.keys[k].parts[p].column) == out.end())
                        out.push_back(def.keys[k].parts[p].column);
        return out;
    }

    TableReader m_reader;
};

// ---------------------------------------------------------------------------------------------
// A window's keys

// Whether `w` shows in `window` when the tab it stands on is current: hidden only as a page of a
// tab sheet (or of a stack) that another page covers.
inline bool shownIn(const QWidget &window, const QWidget *w)
{
    for (; w && w != &window; w = w->parentWidget()) {
        if (w->isWindow())
            return false;
        if (w->isHidden() && !qobject_cast<const QStackedWidget *>(w->parentWidget()))
            return false;
    }
    return w == &window;
}

// Whether `a` and `b` can show at one time: not on two pages of one tab sheet (or stack).
inline bool showTogether(const QWidget *a, const QWidget *b)
{
    for (const QWidget *pa = a; pa; pa = pa->parentWidget()) {
        const auto *stack = qobject_cast<const QStackedWidget *>(pa->parentWidget());
        if (!stack || !stack->isAncestorOf(b))
            continue;
        const QWidget *pb = b;
        while (pb->parentWidget() != stack)
            pb = pb->parentWidget();
        return pa == pb && showTogether(a, stack) && showTogether(b, stack);
    }
    return true;
}

// The Alt letters that two tabs or buttons of `window` share where both can show at once, each with
// the texts that share it ("i: &Insert, &Items"). A tab sheet's tabs show with every page.
inline QStringList sharedAltLetters(const QWidget &window)
{
    struct Key {
        QString letter;
        QString text;
        const QWidget *control;
    };
    std::vector<Key> keys;
    const auto add = [&](const QString &text, const QWidget *control) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty())
            keys.push_back(Key { key.toString().toLower(), text, control });
    };
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        if (shownIn(window, button))
            add(button->text(), button);
    for (const QTabBar *tabs : window.findChildren<QTabBar *>())
        if (shownIn(window, tabs))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i))
                    add(tabs->tabText(i), tabs);
    std::map<QString, QStringList> shared;
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i].letter == keys[j].letter && showTogether(keys[i].control, keys[j].control)) {
                QStringList &texts = shared[keys[i].letter];
                for (const QString &t : { keys[i].text, keys[j].text })
                    if (!texts.contains(t))
                        texts << t;
            }
    QStringList out;
    for (const auto &[letter, texts] : shared)
        out << letter + QStringLiteral(": ") + texts.join(QStringLiteral(", "));
    return out;
}

// A key as the user presses it on `window`: at its focus widget, else at the window.
inline void pressKey(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = window.focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
}

// Whether a box's text is in the user's words: no statement or driver's text, no path of the
// installation's files (`paths`).
inline bool inPlainWords(const QString &text, const QStringList &paths)
{
    static const char *const technical[] = { "select ", "insert ", "update ", "delete from", "sql", "rowid",
        "constraint", "libpq", "syntax", "relation \"", ".tps" };
    for (const char *word : technical)
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return false;
    for (const QString &path : paths)
        if (!rt::clip(path).isEmpty() && text.contains(rt::clip(path)))
            return false;
    return true;
}

inline QString describeWidget(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    QString name = w->objectName();
    if (name.isEmpty() && w->parentWidget())
        name = w->parentWidget()->objectName() + QStringLiteral("/-");
    return name + u' ' + QString::fromLatin1(w->metaObject()->className());
}

// ---------------------------------------------------------------------------------------------
// The records the walk's Change opens: one for every list the menu shows.

// A row of the table `label`, primed and given `fields` (stored texts), written through its
// relation manager; the row's `answer` field afterwards (its number or object id).
inline QString putRow(abc::Context &context, const char *label,
    std::initializer_list<std::pair<const char *, QString>> fields, const char *answer = nullptr)
{
    const abc::TableInfo *info = kmdata::registry().find(QString::fromLatin1(label));
    if (!info)
        throw FixtureError(std::string("no table ") + label);
    ui::TableRows rows(context.relate(*info));
    if (!rows.openResult().ok())
        throw FixtureError(std::string("cannot open ") + label + ": " + rows.openResult().text.toStdString());
    rows.prime();
    // An object id as the forms give one where the table's priming does not.
    if (rows.record().indexOf(QStringLiteral("OID")) >= 0 && rows.record().text(QStringLiteral("OID")).trimmed().isEmpty())
        rows.record().setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2));
    for (const auto &[field, value] : fields)
        if (!rows.record().setText(QString::fromLatin1(field), value))
            throw FixtureError(std::string(label) + " has no field " + field + " for " + value.toStdString());
    if (const ui::FileResult r = rows.insert(); !r.ok()) {
        QStringList given;
        for (const auto &[field, value] : fields)
            given << QString::fromLatin1(field) + u'=' + value;
        throw FixtureError(std::string("cannot add to ") + label + " " + given.join(u' ').toStdString() + ": "
            + r.text.toStdString());
    }
    return answer ? rows.record().text(QString::fromLatin1(answer)).trimmed() : QString();
}

// One record for every list the menu shows, logged in: what each list's Change opens, with the
// rows of its own that its form opens in turn (a document's line, a customer's delivery address).
inline void addWalkFixtures()
{
    abc::Context db(kmdata::registry());
    const QString today = QString::number(GV_CSYSTEM.KM.SYSDT);
    const QString user = rt::clip(GV_CSYSTEM.UP.OID.str());
    const auto row = [&](const char *label, std::initializer_list<std::pair<const char *, QString>> fields,
                         const char *answer = nullptr) { return putRow(db, label, fields, answer); };
    const auto s = [](const char *text) { return QString::fromLatin1(text); };

    // Contacts and companies, their code tables and what hangs on them.
    const QString contact = row("KM_CONTACT",
        { { "ID_NO", s("900001") }, { "NAME1", s("Walk Contact") }, { "FIRST_NAME", s("Walk") },
            { "LAST_NAME", s("Contact") } },
        "OID");
    const QString company
        = row("KM_COMPANY", { { "ACC_CODE", s("C-90001") }, { "COMPANY_NAME", s("Walk Company") } }, "OID");
    row("KM_ACT",
        { { "ACTIVITY_DATE", today }, { "ACTIVITY_TYPE", s("APPTMT") }, { "SUBJECT1", s("Walk activity") },
            { "SOID", contact } });
    row("KM_ACT",
        { { "ACTIVITY_DATE", today }, { "ACTIVITY_TYPE", s("TODO") }, { "SRC_MODULE", s("TDO") },
            { "SUBJECT1", s("Walk task") }, { "PRIORITY", s("1") } });
    for (const char *type : { "ME1", "MD1", "MD2", "MC1", "MC2", "MD8", "MD4", "MF1", "ME2" })
        row("KM_CTRL", { { "TYPE1", s(type) }, { "CODESTR", s("WALK") }, { "DESC1", s("Walk code") } });
    std::map<QString, QString> descs; // by type, their object ids
    for (const char *type : { "ME6", "MD5", "MC5", "ME4", "ME5", "MC3", "MC4", "MD6", "MD7", "N01", "O01" })
        descs[s(type)] = row("KM_CTRL",
            { { "TYPE1", s(type) }, { "CODESTR", s("WALKDESC") }, { "DESC1", s("Walk description") } }, "OID");
    for (const char *type : { "LV1", "LV2", "LV3", "LV4" })
        row("SYSDEF", { { "TYPE1", s(type) }, { "CODESTR", s("WALK") }, { "DESC1", s("Walk place") } });
    const QString filter
        = row("KM_FILHDR", { { "FILTER_TYPE", s("10") }, { "FILTER_DESC", s("Walk filter") } }, "OID");
    row("KM_FILTERS", { { "SOID", filter }, { "SEQ", s("1") }, { "FILTER_FIELD", s("1") } });
    const QString companyFilter
        = row("KM_FILHDR", { { "FILTER_TYPE", s("11") }, { "FILTER_DESC", s("Walk company filter") } }, "OID");
    row("KM_FILTERS", { { "SOID", companyFilter }, { "SEQ", s("1") }, { "FILTER_FIELD", s("1") } });
    // A document filed under the contact and the group, and one linked to the company.
    row("KM_DOCS",
        { { "DESC1", s("Walk document") }, { "FILE_NAME", s("walk.txt") }, { "CONTACT_OID", contact },
            { "GRP_OID", descs[s("MC5")] } });
    const QString companyDocument
        = row("KM_DOCS", { { "DESC1", s("Walk company document") }, { "FILE_NAME", s("walk2.txt") } }, "OID");
    row("KM_LINK", { { "TYPE1", s("100") }, { "OID1", companyDocument }, { "OID2", company } });

    // The desk.
    row("HV_NOTES", { { "NOTE_MODULE", s("MCS") }, { "SUBJECT1", s("Walk letter") } });
    // An article filed under a section, a keyword, the contact and the company; a letter faxed.
    const QString article = row("HV_NOTES", { { "NOTE_MODULE", s("MCR") }, { "SUBJECT1", s("Walk article") } }, "OID");
    for (const auto &[kind, linked] : { std::pair { "150", descs[s("MC3")] }, std::pair { "153", descs[s("MC4")] },
             std::pair { "151", contact }, std::pair { "152", company } })
        row("KM_LINK2", { { "TYPE1", s(kind) }, { "OID1", article }, { "OID2", linked } });
    row("HV_NOTES", { { "NOTE_MODULE", s("MCG") }, { "SUBJECT1", s("Walk fax") } });
    const QString plan = row("KM_MKTP", { { "PLAN_NAME", s("Walk plan") } }, "OID");
    row("KM_MKTS", { { "SOID", plan }, { "STEP1", s("1") }, { "DESC1", s("Walk step") } });
    row("PLHOL", { { "DT", today }, { "DESC1", s("Walk holiday") }, { "DAYTYPE", s("3") } });
    row("KM_IFAV", { { "DESC1", s("Walk site") } });
    row("KM_IFAV", { { "DESC1", s("Walk filed site") }, { "CAT_OID", descs[s("MD6")] } });
    row("KM_MSCH", { { "SCH_TYPE", s("A") }, { "DESC1", s("Walk job") } });

    // Mail.
    row("KM_MAILLIST", { { "LIST_NAME", s("Walk list") }, { "SRC_MODULE", s("MCR") }, { "MAIL_TYPE", s("E") } });
    row("KM_MSG",
        { { "MSG_NAME", s("Walk message") }, { "SUBJ", s("Walk subject") }, { "TEXT_TYPE", s("H") },
            { "SRC_MODULE", s("MCR") } });
    const QString exclusions = row("KM_MEXH",
        { { "LIST_NAME", s("Walk exclusions") }, { "USER_OID", s("DEFAULT") }, { "SRC_MODULE", s("MCR") },
            { "MAIL_TYPE", s("E") } },
        "OID");
    row("KM_MEXD", { { "SOID", exclusions }, { "E_ADDRESS", s("walk@example.com") } });
    row("KM_MRUL", { { "RULES_NAME", s("Walk rule") }, { "USER_OID", user } });
    row("KM_WSVR", { { "ACC_NAME", s("Walk server") }, { "USER_OID", user } });

    // Trade: a product, an account with its delivery address, and a document of each kind with a line.
    row("PRODUCT", { { "PROD_CODE", s("WALK1") }, { "DESC", s("Walk product") }, { "UNIT", s("PCS") } });
    for (const char *type : { "P", "D", "E" })
        row("GROUP", { { "TYPE", s(type) }, { "GROUP", s("WALK") }, { "DESC", s("Walk group") } });
    row("STC_LOC", { { "LOCATION", s("WALK") } });
    row("STCMPRC",
        { { "PROD_CODE", s("WALK1") }, { "SRC_MODULE", s("SM1") }, { "CUR", s("USD") },
            { "YR", QString::number(rt::yearOf(GV_CSYSTEM.KM.SYSDT)) },
            { "MTH", QString::number(rt::monthOf(GV_CSYSTEM.KM.SYSDT)) } });
    row("GLEDGER", { { "GLED_CODE", s("WALKBANK") }, { "NAME", s("Walk bank") }, { "MARKING", s("Y") } });
    row("COMPANY", { { "ACC_CODE", s("WALK") }, { "COMPANYNAME", s("Walk customer") } });
    row("COM_DO", { { "ACC_CODE", s("WALK") }, { "NUM", s("1") }, { "SHIP_ADDR1", s("1 Walk Street") } });
    row("PERSON", { { "ID_NO", s("WALK") }, { "NAME", s("Walk Person") } });
    row("DB_AREA", { { "AREA", s("WALK") }, { "DESC", s("Walk area") } });
    row("ACCTRL", { { "TYPE1", s("SCR") }, { "CODESTR", s("WALK") }, { "DESC1", s("Walk terms") } });
    row("ACCTRL", { { "TYPE1", s("SCC") }, { "CODESTR", s("WALK") }, { "DESC1", s("Walk commission") } });
    row("LABELS",
        { { "LABELTYPE", s("WALK") }, { "PAGEWIDTH", s("210") }, { "PAGEHEIGHT", s("297") }, { "LABELWIDTH", s("70") },
            { "LABELHEIGHT", s("37") } });
    const QString quote = row(
        "SQUOTE", { { "QUOTE_NO", s("QT900001") }, { "ACC_CODE", s("WALK") }, { "QUOTE_DATE", today } }, "OID");
    row("SQUOITEM", { { "SOID", quote }, { "NUM", s("1") }, { "PROD_CODE", s("WALK1") }, { "QNTY", s("1") } });
    const QString order = row("ORDER",
        { { "SALES_NO", s("SO900001") }, { "ACC_CODE", s("WALK") }, { "PO_NO", s("PO-WALK") }, { "SALES_DT", today } },
        "TRAN_NO");
    row("ORDITEM", { { "TRAN_NO", order }, { "NUM", s("1") }, { "PROD_CODE", s("WALK1") }, { "QNTY", s("1") } });
    const QString purchase
        = row("PURORD", { { "PO_NO", s("PO900001") }, { "ACC_CODE", s("WALK") }, { "PO_DT", today } }, "TRAN_NO");
    row("PUITEM", { { "TRAN_NO", purchase }, { "NUM", s("1") }, { "PROD_CODE", s("WALK1") }, { "QNTY", s("1") } });
    const QString stock = row("STC_HDR",
        { { "SRC_MODULE", s("SEO") }, { "DOC_NO", s("DO900001") }, { "ACC_CODE", s("WALK") }, { "DATE", today } },
        "TRAN_NO");
    row("STCITEM", { { "TRAN_NO", stock }, { "NUM", s("1") }, { "PROD_CODE", s("WALK1") }, { "QNTY", s("1") } });
    for (const char *code : { "ARB", "ACS", "ADN", "ACN", "ARR", "BNK" }) {
        const QString tranNo = row("LETRANS",
            { { "SRC_MODULE", s(code) }, { "DOC_NO", s("WK900001") }, { "ACC_CODE", s("WALK") },
                { "DOC_DATE", today } },
            "TRAN_NO");
        // The total line on the document's side; a credit note's is the credit.
        const bool credit = QLatin1String(code) == u"ACN";
        row("LETXSUB",
            { { "TRAN_NO", tranNo }, { "ITEMNO", s("1") }, { "SRC_MODULE", s(code) }, { "DRCR", s(credit ? "C" : "D") },
                { "GLED_CODE", s(QLatin1String(code) == u"ARR" || QLatin1String(code) == u"BNK" ? "WALKBANK" : "1010") } });
        const bool receipt = QLatin1String(code) == u"ARR";
        row("LETXSUB",
            { { "TRAN_NO", tranNo }, { "ITEMNO", s("11") }, { "SRC_MODULE", s(receipt ? "ARB" : code) },
                { "PROD_CODE", s(receipt ? "WK900009" : "WALK1") }, { "DRCR", s(credit ? "D" : "C") },
                { "QNTY", s("1") } });
    }
    // The invoice the receipt pays: one paid may no longer change.
    row("LETRANS", { { "SRC_MODULE", s("ARB") }, { "DOC_NO", s("WK900009") }, { "ACC_CODE", s("WALK") }, { "DOC_DATE", today } });
}

// ---------------------------------------------------------------------------------------------
// The walk

struct FormVisit {
    QString path; // how the user reached it: "Sales orders: Change > LineInsert"
    std::int32_t request = ui::InsertRecord;
    ui::WindowManager &form;
    bool nested = false; // opened from another form (a document's line)
    // Every table as stored before the press that opened the form, when the walk keeps them.
    const StoredTables &before;
    // Run once the form has closed and the press that opened it has returned.
    std::function<void()> whenClosed;
};

class FormWalk
{
public:
    using Visitor = std::function<void(FormVisit &)>;

    explicit FormWalk(MainFrame &frame)
        : m_frame(frame)
    {
    }

    // A visitor given every table as stored before the press that opened its form (FormVisit::before)
    // with `tables`; without, FormVisit::before is empty.
    enum class Tables { None, Before };
    FormWalk &onInsert(Visitor visitor, Tables tables = Tables::None)
    {
        m_insert.push_back({ std::move(visitor), tables == Tables::Before });
        return *this;
    }
    FormWalk &onChange(Visitor visitor, Tables tables = Tables::None)
    {
        m_change.push_back({ std::move(visitor), tables == Tables::Before });
        return *this;
    }
    // Every table as stored now, read on the walk's own context.
    StoredTables tables() { return m_reader.read(); }

    // Every entry of the menu in turn; the frame set up and shown, its user logged in.
    void run()
    {
        ui::ScriptedWindows windows;
        m_windows = &windows;
        const auto &items = m_frame.builder().ITEMQ;
        for (const auto &[index, action] : m_frame.menuControls().actions) {
            const MenuItem &item = items[size_t(index)];
            if (item.MENUTYPE != 2 || item.DLLNAME.isBlank())
                continue;
            if (rt::clip(item.DLLNAME.str()).compare(QStringLiteral("kmsys"), Qt::CaseInsensitive) == 0
                && item.DLLPROCNO == 500)
                continue; // Exit ends the program
            QMdiArea *area = m_frame.mdiArea();
            const qsizetype subs = area->subWindowList().size();
            keepWalker();
            action->trigger();
            QApplication::processEvents();
            const QList<QMdiSubWindow *> opened = area->subWindowList();
            for (qsizetype i = subs; i < opened.size(); ++i)
                if (QPointer<QWidget> list = opened[i]->widget())
                    walkList(*list, removeMarks(item.MENUNAME.str()));
            const QList<QMdiSubWindow *> now = area->subWindowList();
            for (qsizetype i = subs; i < now.size(); ++i)
                now[i]->close();
            QApplication::processEvents();
        }
        m_windows = nullptr;
    }

    // The forms visited, as "path (procedure)", and by procedure the requests they were visited on.
    const QStringList &visited() const { return m_visited; }
    const std::map<QString, std::set<std::int32_t>> &forms() const { return m_forms; }
    // Where a list's button opened no form: a Change on a list without a row, an Insert refused.
    const QStringList &unreached() const { return m_unreached; }

    static QString removeMarks(QString text)
    {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(u'&');
        text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        return rt::clip(text);
    }

    // The buttons of `window` that open forms, in pairs by what else their names say: "Insert"
    // and "Change" (""), "LineInsert" and "LineChange" ("Line"), "InsertStep" and "ChangeStep".
    static std::map<QString, std::pair<QString, QString>> openers(const QWidget &window)
    {
        std::map<QString, QString> inserts, changes;
        for (const QAbstractButton *b : window.findChildren<QAbstractButton *>()) {
            if (!shownIn(window, b))
                continue;
            QString rest = b->objectName();
            if (rest.contains(QStringLiteral("Insert")))
                inserts[rest.remove(QStringLiteral("Insert"))] = b->objectName();
            else if (rest.contains(QStringLiteral("Change")))
                changes[rest.remove(QStringLiteral("Change"))] = b->objectName();
        }
        // A list's own Insert or Change may stand alone.
        std::map<QString, std::pair<QString, QString>> pairs;
        for (const auto &[rest, insert] : inserts)
            if (changes.count(rest) || rest.isEmpty())
                pairs[rest] = { insert, changes.count(rest) ? changes.at(rest) : QString() };
        if (changes.count(QString()) && !pairs.count(QString()))
            pairs[QString()] = { QString(), changes.at(QString()) };
        return pairs;
    }

private:
    // A press that opens a form: the button, the request, the visitor (none: the form is only
    // passed through, to reach the forms it opens itself).
    struct Registered {
        Visitor visit;
        bool tables;
    };
    struct Step {
        QString button;
        std::int32_t request;
        const Registered *visitor;
    };
    struct Pending {
        QString path;
        Step step;
        // The forms the form opens itself are visited on this request with this visitor first.
        std::int32_t innerRequest;
        const Registered *innerVisitor;
        bool nested;
        bool reached = false;
        bool chooserPassed = false;
        StoredTables before = {};
        std::function<void()> whenClosed = {};
    };

    void keepWalker()
    {
        if (m_windows && m_windows->pending() == 0)
            m_windows->on(QString(), [this](ui::WindowManager &w) { answer(w); });
    }

    // Every modal window the walk meets: the form a press of it opened, else one the walk does not
    // answer (a lookup, a box of the window's own), which it closes cancelled.
    void answer(ui::WindowManager &w)
    {
        keepWalker();
        Pending *p = m_pending;
        if (!p || p->reached) {
            w.unscripted();
            return;
        }
        // A window that only chooses what the form will be (a job's type) is answered with its
        // OK; the form it opens is the one visited.
        if (!dynamic_cast<ui::FormWindow *>(&w)
            && !ui::firstEntryField(*w.window()) && w.isEnabled(QStringLiteral("OK")) && !p->chooserPassed) {
            p->chooserPassed = true;
            w.press(QStringLiteral("OK"));
            return;
        }
        p->reached = true;
        m_pending = nullptr;
        if (p->step.visitor) {
            m_visited << QStringLiteral("%1 (%2)").arg(p->path, w.procedure());
            m_forms[w.procedure()].insert(p->step.request);
        }
        if (p->innerVisitor) {
            // The form's own forms first; the form then has the focus it opened with again.
            const QPointer<QWidget> opened = w.window()->focusWidget();
            for (const auto &[rest, buttons] : openers(*w.window()))
                open(*w.window(), p->path, true,
                    Step { p->innerRequest == ui::InsertRecord ? buttons.first : buttons.second, p->innerRequest,
                        p->innerVisitor },
                    0, nullptr);
            if (opened && w.isOpen())
                opened->setFocus();
        }
        if (!p->step.visitor || !w.isOpen())
            return;
        FormVisit visit { p->path, p->step.request, w, p->nested, p->before, {} };
        p->step.visitor->visit(visit);
        p->whenClosed = std::move(visit.whenClosed);
    }

    void walkList(QWidget &list, const QString &entry)
    {
        for (const auto &[rest, buttons] : openers(list)) {
            // A form opened on Change opens its own forms (a document's lines) the same way.
            for (const Registered &v : m_change)
                open(list, entry, false, Step { buttons.second, ui::ChangeRecord, &v }, ui::ChangeRecord, &v);
            for (const Registered &v : m_insert)
                open(list, entry, false, Step { buttons.second, ui::ChangeRecord, nullptr }, ui::InsertRecord, &v);
            for (const Registered &v : m_insert)
                open(list, entry, false, Step { buttons.first, ui::InsertRecord, &v }, 0, nullptr);
        }
    }

    // Presses the step's button in `window`; the form it opens is answered by answer(). A Change
    // that a list's current row refuses (a code the system keeps) is tried on the next rows.
    void open(QWidget &window, const QString &path, bool nested, const Step &step, std::int32_t innerRequest,
        const Registered *innerVisitor)
    {
        auto *b = step.button.isEmpty() ? nullptr : window.findChild<QAbstractButton *>(step.button);
        if (!b || !b->isEnabled() || !shownIn(window, b))
            return;
        Pending pending { path + (nested ? QStringLiteral(" > ") : QStringLiteral(": ")) + step.button, step,
            innerRequest, innerVisitor, nested };
        // A Change works on the current row: a list without one starts on its first.
        if (step.request == ui::ChangeRecord)
            for (QAbstractItemView *view : window.findChildren<QAbstractItemView *>())
                if (shownIn(window, view) && view->model() && view->model()->rowCount() > 0
                    && !view->currentIndex().isValid())
                    view->setCurrentIndex(view->model()->index(0, 0));
        auto *list = step.request == ui::ChangeRecord ? window.findChild<QAbstractItemView *>(QStringLiteral("List"))
                                                      : nullptr;
        auto *boxes = dynamic_cast<rt::ScriptedMessages *>(rt::messagePresenter());
        const int shown = boxes ? boxes->count() : 0;
        for (int row = 1;; ++row) {
            if (step.visitor && step.visitor->tables)
                pending.before = m_reader.read();
            Pending *outer = std::exchange(m_pending, &pending);
            keepWalker();
            b->click();
            QApplication::processEvents();
            m_pending = outer;
            if (pending.reached || !list || !list->model() || row >= std::min(4, list->model()->rowCount()))
                break;
            list->setCurrentIndex(list->model()->index(row, 0));
        }
        if (!pending.reached && step.visitor) {
            const QString told = boxes && boxes->count() > shown ? boxes->last().text : QString();
            m_unreached << pending.path + (told.isEmpty() ? QString() : QStringLiteral(" (last box: %1)").arg(told));
        }
        if (pending.whenClosed)
            pending.whenClosed();
    }

    MainFrame &m_frame;
    ui::ScriptedWindows *m_windows = nullptr;
    std::vector<Registered> m_insert;
    std::vector<Registered> m_change;
    TableReader m_reader;
    Pending *m_pending = nullptr;
    QStringList m_visited;
    std::map<QString, std::set<std::int32_t>> m_forms;
    QStringList m_unreached;
};

} // namespace testsupport
