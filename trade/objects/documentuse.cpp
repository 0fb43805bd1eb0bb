#include "trade/objects/documentuse.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_docres.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/tablerows.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/stockdocuments.h"

#include <QDebug>

#include <map>
#include <set>
#include <utility>

namespace kmtrade
{

namespace
{

const abc::TableInfo &baseOf(const abc::FileManager &file)
{
    return file.info().base();
}

// The unique key of a header table on its serial alone (TRAN_NO); -1 when it has none.
int serialKey(const abc::TableInfo &info)
{
    const int field = info.fieldIndex("TRAN_NO");
    if (field < 0)
        return -1;
    const int column = info.fields[std::size_t(field)].firstColumn;
    for (int k = 0; k < info.store.keyCount; ++k) {
        const store::KeyDef &key = info.store.keys[k];
        if (key.unique() && key.partCount == 1 && key.parts[0].column == column)
            return k;
    }
    return -1;
}

// The buffer of a manager, kept around a step that reads or writes through it.
class KeptBuffer
{
public:
    explicit KeptBuffer(abc::FileManager &file)
        : m_file(file)
        , m_position(file.position())
    {
        file.rowOfBuffer(m_row);
    }
    // The position too: a form's write of its header after reading its rows writes the record it
    // read, not the next one a read came upon.
    ~KeptBuffer()
    {
        if (m_position != 0 && m_file.position() != m_position)
            (void)m_file.get(m_position);
        m_file.info().fromRow(m_row, m_file.buffer());
    }
    KeptBuffer(const KeptBuffer &) = delete;
    KeptBuffer &operator=(const KeptBuffer &) = delete;

private:
    abc::FileManager &m_file;
    store::RowId m_position;
    store::Row m_row;
};

// The listing of `serial` of `table` in the buffer of the listings; 35 when it is not listed.
store::Error fetchListing(abc::FileManager &marks, const QString &table, std::int64_t serial)
{
    marks.clearBuffer();
    marks.setColumn(marks.columnOf("TBL"), table);
    marks.setColumn(marks.columnOf("SERIAL"), serial);
    return marks.fetch("PK_DOC");
}

// Removes a document a form reserved and never saved, its header in the buffer of `headers`, with
// what hangs on it, in the caller's unit.
store::Error removeReserved(abc::Context &db, abc::FileManager &headers, std::int64_t serial)
{
    const QString table = QString::fromLatin1(baseOf(headers).label());
    if (table == u"STC_HDR") {
        // The stock lines' quantities, descriptions and links go as an abandoned document's do.
        const StockResult r = abandonStockDocument(db, rt::Decimal(serial));
        return r.ok() ? store::Error() : store::Error::of(r.error, headers.fileName(), r.message);
    }
    // The lines go with the header by the dictionary's relations, and their write steps take their
    // quantities back from the products.
    if (store::Error e = db.relate(baseOf(headers)).deleteRecord())
        return e;
    if (table == u"LETRANS")
        return deleteDocumentLinks(db, serial);
    return store::Error();
}

} // namespace

QString inUseText()
{
    return QStringLiteral("This document is in use: it is open for change in another window or on another "
                          "workstation.|Try again once it is closed there.");
}

QString inUseNote(const QStringList &documents, const QString &left)
{
    if (documents.isEmpty())
        return QString();
    return QStringLiteral("In use elsewhere (open for change), ") + left + QStringLiteral(": ")
        + documents.join(QStringLiteral(", ")) + QStringLiteral(".|");
}

QString inUseNote(const QStringList &documents, bool locking)
{
    return inUseNote(documents, locking ? QStringLiteral("not locked") : QStringLiteral("not unlocked"));
}

DocumentHold::DocumentHold() = default;

DocumentHold::~DocumentHold()
{
    release();
}

store::Error DocumentHold::open(abc::FileManager &headers)
{
    if (m_table)
        return store::Error();
    auto table = std::make_unique<store::Table>(headers.context().session(), baseOf(headers).store);
    if (store::Error e = table->open(headers.fileName()))
        return e;
    m_table = std::move(table);
    return store::Error();
}

store::Error DocumentHold::take(abc::FileManager &headers, const char *key)
{
    if (store::Error e = open(headers))
        return e;
    store::Row values, found;
    headers.rowOfBuffer(values);
    store::RowId rowid = 0;
    if (store::Error e = m_table->fetch(baseOf(headers).keyIndex(key), values, found, rowid))
        return e;
    return take(headers, rowid);
}

store::Error DocumentHold::take(abc::FileManager &headers, store::RowId rowid)
{
    if (store::Error e = open(headers))
        return e;
    if (m_rowid == rowid)
        return store::Error();
    release();
    if (store::Error e = m_table->hold(rowid))
        return e;
    m_rowid = rowid;
    return store::Error();
}

void DocumentHold::release()
{
    if (!m_rowid)
        return;
    const store::RowId rowid = m_rowid;
    m_rowid = 0;
    // A hold that cannot be given back now goes with this session's connection, when the window ends.
    if (store::Error e = m_table->release(rowid))
        qWarning().noquote() << "The hold of" << m_table->path() << rowid << "stays until the window ends:" << e.text();
}

store::Error DocumentHold::stored(store::Row &row) const
{
    if (!m_table || !m_rowid)
        return store::Error::of(store::RecordNotFound, m_table ? m_table->path() : QString());
    return m_table->get(m_rowid, row);
}

bool heldElsewhere(abc::FileManager &file, store::RowId rowid)
{
    std::vector<store::RowId> held;
    // Unknown, it counts as free: the write itself is then refused with 43 if it is not.
    if (file.heldInSlice({ rowid }, held))
        return false;
    return !held.empty();
}

store::Error markReserved(abc::Context &db, const abc::FileManager &headers, std::int64_t serial)
{
    abc::FileManager &marks = kmdata::Access_KM_DOCRES(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(marks))
        return e;
    marks.clearBuffer();
    marks.setColumn(marks.columnOf("TBL"), QString::fromLatin1(baseOf(headers).label()));
    marks.setColumn(marks.columnOf("SERIAL"), serial);
    return marks.insert();
}

store::Error endReserved(abc::Context &db, const abc::FileManager &headers, std::int64_t serial)
{
    abc::FileManager &marks = kmdata::Access_KM_DOCRES(db);
    // Where no form ever reserved a document there is no listing to end; a listing that cannot be
    // read fails the save, which must not leave its document listed as never saved.
    if (!marks.isOpen())
        if (store::Error e = marks.openFile())
            return e.code == store::FileNotFound ? store::Error() : e;
    store::Error e = fetchListing(marks, QString::fromLatin1(baseOf(headers).label()), serial);
    if (e.code == store::RecordNotFound)
        return store::Error();
    return e ? e : marks.remove();
}

void hideReserved(abc::Context &db, ui::TableRows &rows, abc::FileManager &headers, const char *serialField)
{
    abc::FileManager &marks = kmdata::Access_KM_DOCRES(db);
    if (GV_CHKOPEN.OPENFILE(marks))
        return;
    // A listing's TBL is never blank: a header passes only when it has none.
    rows.setJoinedCondition({ &marks, QStringLiteral("PK_DOC"), { QString::fromLatin1(serialField) }, {},
        QStringLiteral("TBL"), QString(), { QString::fromLatin1(baseOf(headers).label()) } });
}

ReservedSerials::ReservedSerials(abc::Context &db, const abc::FileManager &headers)
{
    abc::FileManager &marks = kmdata::Access_KM_DOCRES(db);
    if (!marks.isOpen() && marks.openFile())
        return;
    const QString table = QString::fromLatin1(baseOf(headers).label());
    KeptBuffer kept(marks);
    marks.clearBuffer();
    marks.setColumn(marks.columnOf("TBL"), table);
    marks.setFrom(marks.info().keyIndex("PK_DOC"), 1);
    while (marks.next().ok()) {
        if (rt::clip(store::asText(marks.column(marks.columnOf("TBL")))).compare(table, Qt::CaseInsensitive) != 0)
            break;
        m_serials.insert(store::asInt(marks.column(marks.columnOf("SERIAL"))));
    }
}

int tidyReservedDocuments(abc::Context &db, const abc::TableInfo *headers)
{
    // Quietly: a database where no form ever reserved a document has no listings to read, and a
    // report or list that cannot read them goes on without them.
    abc::FileManager &marks = kmdata::Access_KM_DOCRES(db);
    if (!marks.isOpen() && marks.openFile())
        return 0;
    const QString only = headers ? QString::fromLatin1(headers->base().label()) : QString();
    std::vector<std::pair<QString, std::int64_t>> listed;
    {
        KeptBuffer kept(marks);
        marks.clearBuffer();
        marks.setColumn(marks.columnOf("TBL"), only);
        if (headers)
            marks.setFrom(marks.info().keyIndex("PK_DOC"), 1);
        else
            marks.set(marks.info().keyIndex("PK_DOC"));
        while (marks.next().ok()) {
            const QString table = rt::clip(store::asText(marks.column(marks.columnOf("TBL"))));
            if (headers && table.compare(only, Qt::CaseInsensitive) != 0)
                break;
            listed.emplace_back(table, store::asInt(marks.column(marks.columnOf("SERIAL"))));
        }
    }
    int removed = 0;
    for (const auto &[table, serial] : listed) {
        const abc::TableInfo *info = db.registry().find(table);
        const int key = info ? serialKey(*info) : -1;
        if (key < 0)
            continue;
        abc::FileManager &file = db.access(*info);
        if (GV_CHKOPEN.OPENFILE(file))
            continue;
        KeptBuffer kept(file);
        DocumentHold hold;
        bool gone = false;
        // Each document in a unit of its own; one that cannot be removed now stays listed.
        const auto tidy = [&]() -> store::Error {
            store::Transaction unit(db.session());
            if (!unit.ok())
                return unit.error();
            file.clearBuffer();
            file.setColumn(info->fields[std::size_t(info->fieldIndex("TRAN_NO"))].firstColumn, serial);
            const store::Error found = file.fetch(key);
            // Its form removed it, or it went and left its listing behind.
            gone = found.code == store::RecordNotFound;
            if (found && !gone)
                return found;
            // Held by another session, it is being entered (or changed) there: 43.
            if (!gone)
                if (store::Error e = hold.take(file, file.position()))
                    return e;
            if (!gone)
                if (store::Error e = removeReserved(db, file, serial))
                    return e;
            if (store::Error e = fetchListing(marks, table, serial))
                return e;
            if (store::Error e = marks.remove())
                return e;
            return unit.commit();
        };
        if (!tidy() && !gone)
            ++removed;
    }
    return removed;
}

// ---- the stored copy ---------------------------------------------------------------------------

StoredDocument::StoredDocument() = default;

StoredDocument::~StoredDocument() = default;

store::Error StoredDocument::read(abc::Context &db, Kept &kept, const char *serialField, std::vector<LineRows> parts) const
{
    for (const LineRows &part : parts)
        if (store::Error e = GV_CHKOPEN.OPENFILE(*part.file))
            return e;
    // Under the write lock of the header's file: a run that wrote the document in a unit begun
    // before the hold has committed, and one begun after it sees the hold and leaves the document.
    store::Transaction unit(db.session(), { kept.headers->fileName() });
    if (!unit.ok())
        return unit.error();
    if (store::Error e = kept.hold->stored(kept.header))
        return e;
    kept.serial = kept.header[std::size_t(kept.headers->columnOf(serialField))];
    for (LineRows &part : parts) {
        Stored stored { std::move(part), {} };
        if (store::Error e = rowsNow(kept, stored.part, stored.rows))
            return e;
        kept.parts.push_back(std::move(stored));
    }
    return unit.commit();
}

store::Error StoredDocument::take(abc::Context &db, const DocumentHold &hold, abc::FileManager &headers,
    const char *serialField, std::vector<LineRows> parts)
{
    m_kept.clear();
    Kept kept;
    kept.headers = &headers;
    kept.hold = &hold;
    if (store::Error e = read(db, kept, serialField, std::move(parts)))
        return e;
    m_kept.push_back(std::move(kept));
    return store::Error();
}

store::Error StoredDocument::takeAlso(abc::Context &db, abc::FileManager &headers, store::RowId rowid,
    const char *serialField, std::vector<LineRows> parts)
{
    const QString path = headers.fileName();
    for (const Kept &kept : m_kept)
        if (kept.hold->row() == rowid && kept.headers->fileName() == path)
            return store::Error();
    Kept kept;
    kept.headers = &headers;
    kept.own = std::make_unique<DocumentHold>();
    kept.hold = kept.own.get();
    if (store::Error e = kept.own->take(headers, rowid))
        return e;
    if (store::Error e = read(db, kept, serialField, std::move(parts)))
        return e;
    m_kept.push_back(std::move(kept));
    return store::Error();
}

void StoredDocument::release()
{
    m_kept.clear();
}

store::Error StoredDocument::rowsNow(
    const Kept &kept, const LineRows &part, std::vector<std::pair<store::RowId, store::Row>> &out)
{
    return storedPartRows(part, kept.serial, out);
}

store::Error storedPartRows(
    const LineRows &part, const store::Value &serial, std::vector<std::pair<store::RowId, store::Row>> &out)
{
    abc::FileManager &file = *part.file;
    KeptBuffer buffer(file);
    const int key = file.info().keyIndex(part.key);
    const int column = file.info().store.keys[key].parts[0].column;
    out.clear();
    file.clearBuffer();
    file.setColumn(column, serial);
    file.setFrom(key, 1);
    for (;;) {
        // A read that fails is not the end of the rows: a copy that lacks some would lose them.
        const store::Error e = file.next();
        if (e.code == store::RecordNotAvailable)
            break;
        if (e)
            return e;
        if (!sameDocumentSerial(file.column(column), serial))
            break;
        if (part.only && !part.only(file))
            continue;
        store::Row row;
        file.rowOfBuffer(row);
        out.emplace_back(file.position(), std::move(row));
    }
    return store::Error();
}

store::Error StoredDocument::putBack(const Kept &kept)
{
    for (const Stored &stored : kept.parts) {
        std::vector<std::pair<store::RowId, store::Row>> now;
        if (store::Error e = rowsNow(kept, stored.part, now))
            return e;
        std::map<store::RowId, const store::Row *> before;
        for (const auto &[id, row] : stored.rows)
            before.emplace(id, &row);
        std::set<store::RowId> same;
        for (const auto &[id, row] : now)
            if (const auto it = before.find(id); it != before.end() && *it->second == row)
                same.insert(id);
        abc::FileManager &file = *stored.part.file;
        KeptBuffer buffer(file);
        // What changed goes first and comes back as it was: a line moved to another number does
        // not meet the one that had it under a unique key.
        for (const auto &[id, row] : now) {
            if (same.count(id))
                continue;
            if (store::Error e = file.get(id))
                return e;
            if (store::Error e = file.remove())
                return e;
        }
        for (const auto &[id, row] : stored.rows) {
            if (same.count(id))
                continue;
            file.info().fromRow(row, file.buffer());
            if (store::Error e = file.insert())
                return e;
        }
    }
    store::Row header;
    if (store::Error e = kept.hold->stored(header))
        return e;
    if (header != kept.header) {
        KeptBuffer buffer(*kept.headers);
        if (store::Error e = kept.headers->get(kept.hold->row()))
            return e;
        kept.headers->info().fromRow(kept.header, kept.headers->buffer());
        if (store::Error e = kept.headers->update())
            return e;
    }
    return store::Error();
}

store::Error StoredDocument::putBack(abc::Context &db)
{
    if (m_kept.empty())
        return store::Error();
    store::Transaction unit(db.session());
    if (!unit.ok())
        return unit.error();
    // The form's own document first, then those it wrote into, as they were before its first write.
    for (const Kept &kept : m_kept)
        if (store::Error e = putBack(kept))
            return e;
    if (store::Error e = unit.commit())
        return e;
    m_kept.clear();
    return store::Error();
}

} // namespace kmtrade
