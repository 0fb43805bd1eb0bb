/*
 * Moves records between one in-memory buffer and one stored file, which is either an indexed table
 * or a stream, settled in the constructor. Table reads end in readInto, which fills the buffer and
 * notes the row id that update, remove and hold act on, so a read or an insert has to come first.
 * Insert, update and remove turn the buffer into a row, run the registered write hooks, and put
 * record and hook in one transaction. They also drop the rows read ahead, which fetch would
 * otherwise answer from. The method done passes a result to the thread's last file error and the
 * error object.
 */
#include "platform/abc/filemanager.h"

#include "platform/abc/errors.h"
#include "platform/abc/primeservices.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/errorclass.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/store/streamfile.h"
#include "platform/store/table.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace abc
{

namespace
{

// Guards the hook map. hookOf copies the function out under the lock and the hook runs after it is
// freed, so a hook may itself look up or set hooks without blocking on this non-recursive mutex.
std::mutex g_hookMutex;
// The outer key is the address of the table description, not its content: registering and looking
// up must use the same TableInfo object. The map is built at first use, so hooks can be set during
// static initialisation.
std::map<const TableInfo *, std::map<unsigned, WriteHook>> &hooks()
{
    static std::map<const TableInfo *, std::map<unsigned, WriteHook>> h;
    return h;
}

WriteHook hookOf(const TableInfo &t, unsigned hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    auto it = hooks().find(&t);
    if (it == hooks().end())
        return {};
    auto h = it->second.find(hook);
    return h == it->second.end() ? WriteHook() : h->second;
}

// A text as a case-insensitive key sees it: trailing blanks dropped, each character case-folded. Two
// texts are one key value exactly when these agree.
QString noCaseKey(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == u' ')
        --n;
    // Keys are mostly ASCII (object ids, codes): those fold by a table-free lowering.
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype ascii = 0;
    while (ascii < n && in[ascii] < 0x80)
        ++ascii;
    // The loop above reached the end without meeting a character of 0x80 or more, so adding 32 to
    // A to Z is the whole fold: "Ab1  " becomes "ab1". The string can start uninitialised because
    // the loop writes each of its n characters.
    if (ascii == n) {
        QString out(n, Qt::Uninitialized);
        char16_t *o = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = 0; i < n; ++i)
            o[i] = in[i] >= u'A' && in[i] <= u'Z' ? char16_t(in[i] + 32) : in[i];
        return out;
    }
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text.at(i).unicode();
        // Joins a surrogate pair into one code point before folding, as the halves have no case of
        // their own. The ++i consumes the low half; a lone surrogate goes through as it is.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text.at(i + 1).isLowSurrogate())
            cp = QChar::surrogateToUcs4(char16_t(cp), text.at(++i).unicode());
        cp = QChar::toCaseFolded(cp);
        if (QChar::requiresSurrogates(cp)) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
    }
    return out;
}

} // namespace

// Rows fetched by readAhead in one statement, grouped by the folded text of the key's first
// column. An owner with an empty list is known to have no rows, while an owner missing from the
// map sends the read to the table.
struct FileManager::ReadAhead {
    int key = -1;
    std::vector<int> columns; // the key's components
    QHash<QString, std::vector<store::SliceRow>> byOwner; // every owner asked for, found or not
};

// Set by guardUpdate for one row id and used up by the next update of that row. The row as read
// serves to work out which columns changed, and both go to updateUnchanged with the columns listed
// as unchanged.
struct FileManager::Guard {
    store::RowId rowid = 0;
    store::Row read;
    std::vector<int> unchanged;
};

void setWriteHook(const TableInfo &table, unsigned hook, WriteHook fn)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    // Registering again for the same table and hook replaces the earlier function. An empty
    // function makes the step a no-op, since runHook tests it before calling.
    hooks()[&table][hook] = std::move(fn);
}

WriteHook writeHook(const TableInfo &table, unsigned hook)
{
    return hookOf(table, hook);
}

FileManager::FileManager(Context &context, const TableInfo &info)
    : m_context(context)
    , m_info(info)
{
    // INIT: the buffer, the library-wide error reference, the file under the name variable.
    m_buffer = info.newRecord();
    // Taken once, at construction: a later setLibraryErrors call does not by itself reach a
    // manager that already exists.
    m_errors = libraryErrors();
    // A table whose manager runs write steps keeps every record as last read for them.
    SAVEPREVIOUSBUFFER = info.hooks != 0 && !info.isAlias();
    // Exactly one of m_table and m_stream is set from here on. Methods test one pointer to learn
    // which kind of file they serve and use the other without a further test.
    if (info.store.driver == store::Driver::Indexed)
        m_table = std::make_unique<store::Table>(context.session(), info.store);
    else
        m_stream = std::make_unique<store::StreamFile>(info.store);
}

FileManager::~FileManager()
{
    // Closing comes first because it lets go of the cursor and the table. The records then go back
    // through m_info, which allocated them; m_previous stays null until a step first needs it.
    close();
    m_info.deleteRecord(m_buffer);
    if (m_previous)
        m_info.deleteRecord(m_previous);
}

void FileManager::USEFILE()
{
    // The defaults are put in once, so a CREATE or LOCKRECOVER set after the first call survives
    // later opens, while one set before it is overwritten.
    if (m_initialised)
        return;
    m_initialised = true;
    CREATE = 1;
    LOCKRECOVER = 10;
}

// The first name found wins: the one the context holds, then the name variable, then a fresh
// private name for an indexed work table. An empty result makes openFile answer FileNotFound
// without touching the disk.
QString FileManager::fileName() const
{
    const TableInfo &b = m_info.base();
    const QString own = m_context.fileNameOf(b);
    if (!own.isEmpty())
        return own;
    if (b.nameVar && !b.nameVar->isBlank())
        return b.nameVar->str();
    // A work table nobody named gets a fresh private name of this context's own.
    if (b.folder == Folder::Work && b.store.driver == store::Driver::Indexed)
        return m_context.useFreshWorkName(b);
    return QString();
}

store::Error FileManager::done(const store::Error &e)
{
    // Success is stored as well, so it clears the thread's last file error. The error object is
    // touched on failure only and keeps its earlier file error after a later success.
    setLastFileError(e);
    if (e && m_errors) {
        m_errors->SetFile(e.file);
        m_errors->SetFileError(rt::FileError::of(e.code, e.driverText));
    }
    return e;
}

store::Error FileManager::openFile()
{
    USEFILE();
    const QString path = fileName();
    if (path.isEmpty())
        return done(store::Error::of(store::FileNotFound, path));
    // A cursor belongs to the file as it was open before, so a SET has to follow before the next
    // sequential read.
    m_cursor.reset();
    m_cursorKey = -1;
    return done(m_table ? m_table->open(path) : m_stream->open(path));
}

// Tries to mend each cause at most once, in the order locked, missing, keys to rebuild. Each retry
// feeds the next test, so one call may recover, create and rebuild in turn. There is no loop: a
// file still locked after the recover command comes back as locked, and a failed create or rebuild
// replaces the error that led to it.
store::Error FileManager::open()
{
    store::Error e = openFile();
    if (e.code == store::FileLocked && LOCKRECOVER > 0) {
        sendCommand(QStringLiteral("Recover=%1").arg(LOCKRECOVER));
        e = openFile();
    }
    if (e.code == store::FileNotFound && CREATE) {
        if (store::Error c = createMissing())
            return c;
        e = openFile();
    }
    if (e.code == store::KeysMustBeRebuilt) {
        if (store::Error r = rebuildKeys())
            return r;
        e = openFile();
    }
    return e;
}

store::Error FileManager::create()
{
    const QString path = fileName();
    return done(m_table ? m_table->create(path) : m_stream->create(path));
}

store::Error FileManager::createMissing()
{
    const QString path = fileName();
    // A stream file that already exists is left alone and counts as success; for a table the check
    // is left to the table's own createMissing.
    if (!m_table)
        return done(QFile::exists(path) ? store::Error() : m_stream->create(path));
    return done(m_table->createMissing(path));
}

store::Error FileManager::rebuildKeys()
{
    // A stream file has no keys, so there is nothing to do and the call succeeds. dropKeys and
    // buildKeys answer a stream the same way.
    if (!m_table)
        return done(store::Error());
    return done(m_table->rebuildKeys(fileName()));
}

store::Error FileManager::dropKeys()
{
    if (!m_table || m_stream)
        return done(store::Error());
    return done(m_table->dropKeys());
}

store::Error FileManager::buildKeys()
{
    if (!m_table || m_stream)
        return done(store::Error());
    return done(m_table->buildKeys());
}

void FileManager::close()
{
    m_ahead.reset();
    // The cursor was made on the table, so it goes before the table closes. The row id stays, but
    // update and remove test for an open table before they look at it.
    m_cursor.reset();
    m_cursorKey = -1;
    if (m_table)
        m_table->close();
    if (m_stream)
        m_stream->close();
}

store::Error FileManager::removeFile()
{
    m_cursor.reset();
    m_cursorKey = -1;
    // With no current record, a later update or remove cannot aim at a row id of the file just
    // removed.
    m_rowid = 0;
    const QString path = fileName();
    return done(m_table ? m_table->dropFile(path) : m_stream->removeFile(path));
}

bool FileManager::isOpen() const
{
    return m_table ? m_table->isOpen() : m_stream->isOpen();
}

void FileManager::sendCommand(const QString &command)
{
    m_context.session().sendCommand(command);
}

void FileManager::clearBuffer()
{
    m_info.clearRecord(m_buffer);
}

void FileManager::PRIMEFIELDS()
{
    // Clearing first keeps values of the previous record out of the fields that priming does not
    // set.
    clearBuffer();
    m_info.prime(m_buffer, primeServices());
}

// The common end of the table reads. It clears m_storedKnown because an ordinary read makes no
// promise about the record at the time of a later write; takeRead sets the mark again afterwards.
// It cannot fail, and returns an error value only so that callers can pass it straight to done.
store::Error FileManager::readInto(const store::Row &row, store::RowId rowid)
{
    m_info.fromRow(row, m_buffer);
    m_rowid = rowid;
    m_storedKnown = 0;
    if (SAVEPREVIOUSBUFFER) {
        if (!m_previous)
            m_previous = m_info.newRecord();
        m_info.copyRecord(m_previous, m_buffer);
    }
    return store::Error();
}

store::Error FileManager::keepStored()
{
    // Inside the write's transaction: the steps after a change or delete weigh it against the record
    // as stored, which another context may have written since this one read it.
    if (!SAVEPREVIOUSBUFFER)
        return store::Error();
    store::Row stored;
    if (store::Error e = m_table->get(m_rowid, stored))
        return e;
    if (!m_previous)
        m_previous = m_info.newRecord();
    // The stored record goes into m_previous and not into the buffer, which holds the changes
    // about to be written. Callers have checked m_table and m_rowid by now.
    m_info.fromRow(stored, m_previous);
    return store::Error();
}

store::Error FileManager::runHook(unsigned hook)
{
    // No step runs for an alias or for a hook whose bit is not set in the table description. A bit
    // set with no function registered also counts as success. An error from a hook makes the
    // calling write return before its commit.
    if (m_info.isAlias() || !(m_info.hooks & hook))
        return store::Error();
    WriteHook fn = hookOf(m_info, hook);
    return fn ? fn(*this) : store::Error();
}

// Takes one of three ways: a stream just appends the row; a table with one auto-numbered key and
// no step after the insert tries a single numbering statement; the rest goes through a plain
// insert, inside a transaction when numbers or a hook are involved.
store::Error FileManager::insert()
{
    // An owner read ahead with no rows would go on answering RecordNotFound after this record has
    // been added.
    m_ahead.reset();
    m_storedKnown = 0;
    if (m_stream) {
        m_info.toRow(m_buffer, m_row);
        if (store::Error e = store::unfitValue(m_info.store, m_row, fileName()))
            return done(e);
        return done(m_stream->add(m_row));
    }
    if (!m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    const store::TableDef &d = m_info.store;
    bool autoKeys = false;
    for (int k = 0; k < d.keyCount; ++k)
        autoKeys |= d.keys[k].autoNumbered();
    const bool afterHook = !m_info.isAlias() && (m_info.hooks & HookInsertAfter);
    // On a server a record with one auto-numbered key and nothing to run after it is numbered and
    // added by one statement: one round trip instead of a unit's four. A primed placeholder that
    // is taken is drawn again and the record added again, its number drawn again too.
    if (autoKeys && !afterHook) {
        int numbered = -1, count = 0;
        // The single statement numbers one key. With two such keys count becomes 2 and the insert
        // falls through to the transaction below.
        for (int k = 0; k < d.keyCount; ++k)
            if (d.keys[k].autoNumbered() && d.keys[k].partCount > 0) {
                numbered = k;
                ++count;
            }
        m_info.toRow(m_buffer, m_row);
        store::RowId id = 0;
        store::Error e;
        // A false return means the table does not add this way and the transaction path takes
        // over. A true return means the add was tried, with its outcome in e.
        if (count == 1 && m_table->insertNumbered(numbered, m_row, &id, e)) {
            // At most 50 redraws after the first try, and just for DuplicateKey. When the clash
            // lies in a key the placeholders do not touch, redrawing cannot cure it, and the
            // duplicate is reported once the tries run out.
            for (int tries = 0; e.code == store::DuplicateKey && m_info.redrawPlaceholders && tries < 50; ++tries) {
                if (!m_info.redrawPlaceholders(m_buffer, primeServices()))
                    break;
                m_info.toRow(m_buffer, m_row);
                // Kept because the next call may decline and leave no usable outcome in e; the
                // caller then still gets the duplicate that was found.
                const store::Error taken = e;
                if (!m_table->insertNumbered(numbered, m_row, &id, e)) {
                    e = taken;
                    break;
                }
            }
            // Refused too, the buffer holds the number drawn, as after the unit's path below.
            const int col = d.keys[numbered].parts[d.keys[numbered].partCount - 1].column;
            m_info.setColumn(m_buffer, col, m_row[col]);
            if (e)
                return done(e);
            m_rowid = id;
            if (SAVEPREVIOUSBUFFER) {
                if (!m_previous)
                    m_previous = m_info.newRecord();
                m_info.copyRecord(m_previous, m_buffer);
            }
            return done(store::Error());
        }
    }
    // Without numbering or a hook the insert is one statement and needs no transaction around it.
    const bool needTx = autoKeys || afterHook;
    std::unique_ptr<store::Transaction> tx;
    if (needTx) {
        tx = std::make_unique<store::Transaction>(m_context.session());
        if (!tx->ok())
            return done(tx->error());
    }
    // Built afresh from the buffer, since a numbered add that was tried above works on m_row and
    // may have left its mark there.
    m_info.toRow(m_buffer, m_row);
    if (autoKeys) {
        // Drawn under the write lock, taken before the highest number is read: a read before it
        // would let another process (the agent, a second window) add that same number meanwhile.
        if (store::Error e = m_context.session().lock(fileName()))
            return done(e);
        for (int k = 0; k < d.keyCount; ++k) {
            const store::KeyDef &kd = d.keys[k];
            if (!kd.autoNumbered() || kd.partCount == 0)
                continue;
            std::int64_t high = 0;
            if (store::Error e = m_table->highest(k, m_row, high))
                return done(e);
            // The number sits in the key's last part; the parts before it keep what the buffer
            // gave them.
            const int col = kd.parts[kd.partCount - 1].column;
            const store::ColumnDef &c = d.columns[col];
            // A decimal key counts in whole numbers.
            std::int64_t unit = 1;
            if (c.type == store::ColumnType::Decimal)
                for (int i = 0; i < c.places; ++i)
                    unit *= 10;
            // Integer division drops the fraction, so the next number is whole. With two decimal
            // places unit is 100: a high of 1250, meaning 12.50, gives 1250 / 100 = 12, then 13 *
            // 100 = 1300, meaning 13.00. For a plain integer unit is 1 and 7 is followed by 8. A
            // high left at 0 gives 1, or 1.00.
            const std::int64_t next = (high / unit + 1) * unit;
            m_row[col] = next;
            // The buffer needs the number too: the redraw loop below rebuilds m_row from the
            // buffer and would otherwise lose it. Only the placeholders change there, the drawn
            // number stays.
            m_info.setColumn(m_buffer, col, m_row[col]);
        }
    }
    store::RowId id = 0;
    store::Error added = m_table->insert(m_row, &id);
    // A primed placeholder number that is taken is drawn again.
    for (int tries = 0; added.code == store::DuplicateKey && m_info.redrawPlaceholders && tries < 50; ++tries) {
        if (!m_info.redrawPlaceholders(m_buffer, primeServices()))
            break;
        m_info.toRow(m_buffer, m_row);
        added = m_table->insert(m_row, &id);
    }
    if (added)
        return done(added);
    // Set before the hook runs, so a hook that works through this manager finds the new record as
    // the current one. A refused insert has returned by now and leaves the former row id in place.
    m_rowid = id;
    // Runs inside the insert's transaction, which exists whenever autoKeys is true, so the high
    // number and the record are committed together. The value comes from m_row, the row as it was
    // finally added.
    for (int k = 0; autoKeys && k < d.keyCount; ++k) {
        const store::KeyDef &kd = d.keys[k];
        if (kd.autoNumbered() && kd.keepsHigh() && kd.partCount > 0)
            if (store::Error e = m_table->keepHigh(k, store::asInt(m_row[kd.parts[kd.partCount - 1].column])))
                return done(e);
    }
    if (store::Error e = runHook(HookInsertAfter))
        return done(e);
    if (tx) {
        if (store::Error e = tx->commit())
            return done(e);
    }
    // Copied last, so m_previous also takes in what the hook changed in the buffer. While the hook
    // runs it still holds whatever was there before the insert.
    if (SAVEPREVIOUSBUFFER) {
        if (!m_previous)
            m_previous = m_info.newRecord();
        m_info.copyRecord(m_previous, m_buffer);
    }
    return done(store::Error());
}

store::Error FileManager::update()
{
    return update(nullptr);
}

store::Error FileManager::updateLater(LaterRows &later)
{
    return update(&later);
}

// The shared body of update and updateLater. With a list given, the row is queued there instead of
// being written, unless a guard applies; the change hook and the release of the hold still happen
// now, and nothing here writes the queued rows.
store::Error FileManager::update(LaterRows *later)
{
    m_ahead.reset();
    if (!m_table || !m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    if (m_rowid == 0)
        return done(store::Error::of(store::RecordNotAvailable, fileName()));
    const bool hook = !m_info.isAlias() && (m_info.hooks & HookChangeAfter);
    // The mark is good for one write: it is cleared here even if the write then fails. Equal to
    // the row id, it says m_previous came from a row handed over by takeRead, and keepStored's
    // extra read is saved. The row id is not 0 at this point, so a cleared mark cannot match.
    const bool storedKnown = std::exchange(m_storedKnown, 0) == m_rowid;
    std::unique_ptr<store::Transaction> tx;
    if (hook) {
        tx = std::make_unique<store::Transaction>(m_context.session());
        if (!tx->ok())
            return done(tx->error());
        if (!storedKnown)
            if (store::Error e = keepStored())
                return done(e);
    }
    m_info.toRow(m_buffer, m_row);
    std::unique_ptr<Guard> guard;
    // A guard for another row stays set until its row is updated, guardUpdate replaces it or
    // dropGuard clears it. A matching one is moved out, so it covers this update alone, whether or
    // not the write succeeds.
    if (m_guard && m_guard->rowid == m_rowid)
        guard = std::move(m_guard);
    if (guard) {
        // Collects the columns that differ from the row as read: read (5, "A", 3) and now (5, "B",
        // 3) gives {1}. A column beyond the end of the read row counts as changed.
        std::vector<int> changed;
        for (std::size_t c = 0; c < m_row.size(); ++c)
            if (c >= guard->read.size() || m_row[c] != guard->read[c])
                changed.push_back(int(c));
        if (store::Error e = m_table->updateUnchanged(m_rowid, m_row, changed, guard->unchanged, guard->read))
            return done(e);
        // What others wrote meanwhile to the columns left alone here is in the record now.
        if (store::Error e = m_table->get(m_rowid, m_row))
            return done(e);
        m_info.fromRow(m_row, m_buffer);
    } else if (later) {
        later->emplace_back(m_rowid, m_row);
    } else if (store::Error e = m_table->update(m_rowid, m_row)) {
        return done(e);
    }
    // Writing the record back ends its hold, as the runtime's PUT does.
    if (m_table->holding(m_rowid))
        if (store::Error e = m_table->release(m_rowid))
            return done(e);
    // With SAVEPREVIOUSBUFFER on, the hook can compare the new record in the buffer with the
    // stored one in m_previous. That is why m_previous is overwritten only after the hook and the
    // commit.
    if (store::Error e = runHook(HookChangeAfter))
        return done(e);
    if (tx) {
        if (store::Error e = tx->commit())
            return done(e);
    }
    if (SAVEPREVIOUSBUFFER && m_previous)
        m_info.copyRecord(m_previous, m_buffer);
    return done(store::Error());
}

void FileManager::guardUpdate(store::RowId rowid, store::Row read, std::vector<int> unchanged)
{
    // Replaces a guard already set. It takes effect only if the row id is that of the current
    // record when update runs.
    m_guard = std::make_unique<Guard>(Guard { rowid, std::move(read), std::move(unchanged) });
}

void FileManager::dropGuard()
{
    m_guard.reset();
}

store::Error FileManager::remove()
{
    m_ahead.reset();
    if (!m_table || !m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    if (m_rowid == 0)
        return done(store::Error::of(store::RecordNotAvailable, fileName()));
    const bool storedKnown = std::exchange(m_storedKnown, 0) == m_rowid;
    const bool hook = !m_info.isAlias() && (m_info.hooks & (HookDeleteBefore | HookDeleteAfter));
    std::unique_ptr<store::Transaction> tx;
    if (hook) {
        tx = std::make_unique<store::Transaction>(m_context.session());
        if (!tx->ok())
            return done(tx->error());
    }
    // Runs inside the transaction, so what it writes is committed with the delete or, if a later
    // step fails, not committed at all.
    if (store::Error e = runHook(HookDeleteBefore))
        return done(e);
    // A step before the delete may have written the record since it was taken.
    if (hook && (m_info.hooks & HookDeleteAfter) && (!storedKnown || (m_info.hooks & HookDeleteBefore))) {
        if (store::Error e = keepStored())
            return done(e);
    }
    if (store::Error e = m_table->remove(m_rowid))
        return done(e);
    // The buffer still has the deleted record's values and m_rowid its old id, so the hook can
    // tell what was removed.
    if (store::Error e = runHook(HookDeleteAfter))
        return done(e);
    if (tx) {
        if (store::Error e = tx->commit())
            return done(e);
    }
    // Cleared only after everything succeeded: a failed delete leaves the record current for
    // another try, and a second remove after success answers RecordNotAvailable.
    m_rowid = 0;
    return done(store::Error());
}

store::Error FileManager::heldInSlice(const std::vector<store::RowId> &rowids, std::vector<store::RowId> &held)
{
    held.clear();
    if (!m_table || !m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    return done(m_table->heldInSlice(rowids, held));
}

int FileManager::columnOf(const char *field) const
{
    // An unknown field gives -1, which callers have to test before using it as a column number.
    // For a field of several columns this is the first one.
    const int f = m_info.fieldIndex(field);
    return f < 0 ? -1 : m_info.fields[f].firstColumn;
}

namespace
{

// The row ids not held by another session (`held`: those that are).
store::Error freeOfHolds(FileManager &file, const std::vector<store::RowId> &rowids, std::vector<store::RowId> &free,
    std::vector<store::RowId> *held)
{
    if (held)
        held->clear();
    std::vector<store::RowId> busy;
    if (store::Error e = file.heldInSlice(rowids, busy))
        return e;
    free.clear();
    // Keeps the order of the input, and a row id given twice stays in twice. updateSlice depends
    // on that order when it picks out the matching rows.
    for (store::RowId r : rowids)
        if (std::find(busy.begin(), busy.end(), r) == busy.end())
            free.push_back(r);
    if (held)
        *held = std::move(busy);
    return store::Error();
}

// Writes one record at a time through the manager's own steps, in one unit.
store::Error oneAtATime(FileManager &file, std::size_t count, const std::function<store::Error(std::size_t)> &write,
    std::int64_t *changed)
{
    // The first failing record returns before the commit, and the caller's count stays at the 0 it
    // was given. The write function may open a transaction of its own inside this one, as update
    // and remove do when they have hooks.
    store::Transaction unit(file.context().session());
    if (!unit.ok())
        return unit.error();
    for (std::size_t i = 0; i < count; ++i)
        if (store::Error e = write(i))
            return e;
    if (store::Error e = unit.commit())
        return e;
    if (changed)
        *changed = std::int64_t(count);
    return store::Error();
}

} // namespace

// Rows held by another session are skipped, not treated as an error; `held` tells the caller which
// they were. The values in each row follow the order of `columns`, so values[c] belongs to column
// number columns[c].
store::Error FileManager::updateSlice(const std::vector<int> &columns, const std::vector<store::SliceRow> &rows,
    std::int64_t *changed, std::vector<store::RowId> *held)
{
    if (changed)
        *changed = 0;
    m_ahead.reset();
    std::vector<store::RowId> ids, free;
    for (const store::SliceRow &r : rows)
        ids.push_back(r.rowid);
    if (store::Error e = freeOfHolds(*this, ids, free, held))
        return done(e);
    std::vector<store::SliceRow> writable;
    if (free.size() == rows.size())
        writable = rows;
    else
        // The free ones keep the order of the slice.
        for (std::size_t i = 0, k = 0; i < rows.size(); ++i)
            if (k < free.size() && free[k] == rows[i].rowid) {
                // Both lists run in the same order, so one pass with two positions is enough. Rows
                // 1, 2, 3 with 1 and 3 free: 1 matches and k becomes 1, 2 differs from free[1] and
                // is left out, 3 matches.
                writable.push_back(rows[i]);
                ++k;
            }
    if (!m_info.isAlias() && (m_info.hooks & HookChangeAfter)) {
        // The steps after a change need each record.
        return done(oneAtATime(
            *this, writable.size(),
            [&](std::size_t i) {
                // Reading each record replaces the buffer and the current row id, so after this
                // path the manager stands on the last row handled. The direct path below leaves
                // both alone.
                if (store::Error e = get(writable[i].rowid))
                    return e;
                for (std::size_t c = 0; c < columns.size(); ++c)
                    setColumn(columns[c], writable[i].values[c]);
                return update();
            },
            changed));
    }
    // m_table can be used without a test: heldInSlice, called through freeOfHolds, has already
    // refused a stream or a closed table.
    return done(m_table->updateSlice(columns, writable, changed));
}

store::Error FileManager::removeSlice(
    const std::vector<store::RowId> &rowids, std::int64_t *changed, std::vector<store::RowId> *held)
{
    if (changed)
        *changed = 0;
    m_ahead.reset();
    std::vector<store::RowId> free;
    if (store::Error e = freeOfHolds(*this, rowids, free, held))
        return done(e);
    // As with updateSlice, this path goes through the buffer and loses the record that was in it.
    // Each row is read first because remove works on the current record and the hooks look at its
    // values.
    if (!m_info.isAlias() && (m_info.hooks & (HookDeleteBefore | HookDeleteAfter))) {
        // The steps around a delete need each record.
        return done(oneAtATime(
            *this, free.size(),
            [&](std::size_t i) {
                if (store::Error e = get(free[i]))
                    return e;
                return remove();
            },
            changed));
    }
    return done(m_table->removeSlice(free, changed));
}

void FileManager::rowOfBuffer(store::Row &row) const
{
    m_info.toRow(m_buffer, row);
}

store::Error FileManager::insertSlice(const std::vector<store::Row> &rows, std::int64_t *added)
{
    if (added)
        *added = 0;
    if (m_stream) {
        // A work file has no units: its lines go one after the other.
        for (const store::Row &r : rows)
            if (store::Error e = store::unfitValue(m_info.store, r, fileName()))
                return done(e);
        // The rows have all passed the check before the first is added, so an unfit value in the
        // third row keeps the first two out of the file as well.
        for (const store::Row &r : rows)
            if (store::Error e = m_stream->add(r))
                return done(e);
        if (added)
            *added = std::int64_t(rows.size());
        return done(store::Error());
    }
    if (!m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    // The table's bulk insert is used only when a record needs nothing of its own. Redrawn
    // placeholders, a step after the insert or an auto-numbered key each require insert(), which
    // takes its record from the buffer and so overwrites what was there.
    bool oneByOne = m_info.redrawPlaceholders || (!m_info.isAlias() && (m_info.hooks & HookInsertAfter));
    for (int k = 0; k < m_info.store.keyCount; ++k)
        oneByOne |= m_info.store.keys[k].autoNumbered();
    if (oneByOne)
        return done(oneAtATime(
            *this, rows.size(),
            [&](std::size_t i) {
                m_info.fromRow(rows[i], m_buffer);
                return insert();
            },
            added));
    return done(m_table->insertSlice(rows, added));
}

// For a stream there is no table and no cursor is made: from() then does nothing and next()
// answers FileNotOpen. The reader refers to the manager and must not outlive it. Its cursor is its
// own, so the manager's sequential position is left alone.
SliceReader::SliceReader(FileManager &file, int key, std::vector<int> columns)
    : m_file(file)
{
    if (store::Table *t = file.table()) {
        m_cursor = std::make_unique<store::Cursor>(*t, key);
        m_cursor->setColumns(std::move(columns));
        m_cursor->reset(store::Cursor::Forward);
    }
}

SliceReader::~SliceReader() = default;

void SliceReader::from(int components)
{
    if (!m_cursor)
        return;
    store::Row row;
    m_file.info().toRow(m_file.buffer(), row);
    // The start comes from the manager's buffer, which the caller fills beforehand. A negative
    // count is passed as 1 << 20, which puts no practical limit on the key components used.
    m_cursor->seek(row, components < 0 ? 1 << 20 : components, store::Cursor::Forward);
}

// Fills the slice with up to `limit` rows. Fewer than that with no error means the end was
// reached: 25 rows read by tens come as 10, 10 and 5. On a real error the rows gathered so far
// remain in the slice. The result does not go through done, so the thread's last file error is not
// set here.
store::Error SliceReader::next(int limit, std::vector<store::SliceRow> &slice)
{
    slice.clear();
    if (!m_cursor)
        return store::Error::of(store::FileNotOpen, m_file.fileName());
    while (int(slice.size()) < limit) {
        store::SliceRow r;
        const store::Error e = m_cursor->next(r.values, r.rowid);
        if (e.code == store::RecordNotAvailable)
            break;
        if (e)
            return e;
        slice.push_back(std::move(r));
    }
    return store::Error();
}

// Reads the rows of many owners at once, so that later calls of fetch on the same key need no
// statement each. It is an aid only: for a key number out of range or an unsuitable key it reads
// nothing, reports success, and fetch goes to the table as usual.
store::Error FileManager::readAhead(int key, const QStringList &owners)
{
    m_ahead.reset();
    if (!m_table || !m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    if (key < 0 || key >= m_info.store.keyCount)
        return store::Error();
    const store::KeyDef &k = m_info.store.keys[key];
    // Rows are found again by the folded text of the first component, so that component must be
    // text and the key case-insensitive. Optional, dynamic and non-unique keys are left to the
    // table.
    if (!k.unique() || !k.noCase() || k.optional() || k.dynamic() || k.partCount < 1
        || m_info.store.columns[k.parts[0].column].type != store::ColumnType::Text)
        return store::Error();
    auto ahead = std::make_unique<ReadAhead>();
    ahead->key = key;
    for (int i = 0; i < k.partCount; ++i)
        ahead->columns.push_back(k.parts[i].column);
    const int ownerColumn = ahead->columns.front();
    // A blank owner is never looked up by the set statement: its reads go to the table.
    std::vector<store::Value> wanted;
    for (const QString &owner : owners) {
        if (owner.trimmed().isEmpty())
            continue;
        wanted.emplace_back(owner);
        // Entered before the read, so an owner without rows is remembered as such. Spellings that
        // differ in case or trailing blanks share one entry.
        ahead->byOwner.insert(noCaseKey(owner), {});
    }
    // All columns in table order, because a row found later fills the whole buffer through
    // readInto and is indexed by column number.
    std::vector<int> all(std::size_t(m_info.store.columnCount));
    for (int c = 0; c < m_info.store.columnCount; ++c)
        all[std::size_t(c)] = c;
    std::vector<store::SliceRow> rows;
    if (store::Error e = m_table->matchingIn(key, ownerColumn, wanted, -1, {}, all, rows))
        return done(e);
    for (store::SliceRow &r : rows) {
        auto it = ahead->byOwner.find(noCaseKey(store::asText(r.values[std::size_t(ownerColumn)])));
        if (it != ahead->byOwner.end())
            it->push_back(std::move(r));
    }
    // Put in place only once complete; after a failed read there is nothing read ahead and fetch
    // asks the table.
    m_ahead = std::move(ahead);
    return store::Error();
}

void FileManager::dropReadAhead()
{
    m_ahead.reset();
}

// The keyed read from the rows read ahead, when they cover the buffer's owner.
bool FileManager::answerAhead(int key, store::Error &e)
{
    // False sends fetch on to the table. True means e has the final answer, whether the record was
    // found or not.
    if (!m_ahead || m_ahead->key != key)
        return false;
    const std::vector<int> &columns = m_ahead->columns;
    const auto it = m_ahead->byOwner.constFind(noCaseKey(store::asText(m_info.getColumn(m_buffer, columns.front()))));
    if (it == m_ahead->byOwner.cend())
        return false;
    // The owner's entry only narrows the search; each key component must still agree. Text may
    // differ in case, other types must be equal.
    for (const store::SliceRow &r : *it) {
        bool same = true;
        for (std::size_t i = 0; same && i < columns.size(); ++i) {
            const int c = columns[i];
            const store::Value mine = m_info.getColumn(m_buffer, c);
            const store::Value &theirs = r.values[std::size_t(c)];
            // Most key values come back exactly as they were asked for.
            same = mine == theirs
                || (m_info.store.columns[c].type == store::ColumnType::Text
                    && store::compareNoCase(store::asText(mine), store::asText(theirs)) == 0);
        }
        if (same) {
            e = done(readInto(r.values, r.rowid));
            return true;
        }
    }
    // The owner was asked for and none of its rows matches, so the record was not there when the
    // rows were read, and the table is not asked again.
    e = done(store::Error::of(store::RecordNotFound, fileName()));
    return true;
}

store::Error FileManager::fetch(int key)
{
    if (!m_table || !m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    // A key number out of range is answered as a record not found, before it can be used as an
    // index into the keys.
    if (key < 0 || key >= m_info.store.keyCount)
        return done(store::Error::of(store::RecordNotFound, fileName()));
    if (store::Error e; answerAhead(key, e))
        return e;
    // The read binds the key's values only: the rest of the buffer is not converted.
    m_row.resize(std::size_t(m_info.store.columnCount));
    // The other elements of m_row may still carry values from an earlier use; only the key's
    // columns mean anything in this read.
    for (int c : m_table->keySql(key).columns)
        m_row[std::size_t(c)] = m_info.getColumn(m_buffer, c);
    // The result lands in a local row first, so a failed fetch leaves the buffer and the current
    // row id as they were. get does the same.
    store::Row out;
    store::RowId id = 0;
    if (store::Error e = m_table->fetch(key, m_row, out, id))
        return done(e);
    return done(readInto(out, id));
}

store::Error FileManager::fetch(const char *keyName)
{
    return fetch(m_info.keyIndex(keyName));
}

store::Error FileManager::get(store::RowId rowid)
{
    if (!m_table || !m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    store::Row out;
    if (store::Error e = m_table->get(rowid, out))
        return done(e);
    return done(readInto(out, rowid));
}

// Makes a row the caller has already read the current record, without another read. The next
// update or remove takes it as the stored record, so it must still match what the table holds at
// that write.
store::Error FileManager::takeRead(const store::Row &row, store::RowId rowid)
{
    if (!m_table || !m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    if (store::Error e = readInto(row, rowid))
        return done(e);
    // Has to follow readInto, which clears the mark.
    m_storedKnown = rowid;
    return done(store::Error());
}

void FileManager::set(int key)
{
    if (m_stream) {
        m_stream->rewind();
        return;
    }
    m_cursor = std::make_unique<store::Cursor>(*m_table, key);
    m_cursorKey = key;
    m_cursorForward = true;
    m_cursor->reset(store::Cursor::Forward);
    // Zero tells step that the walk starts at an end of the key and not at a sought row, should
    // the first read turn out to go backward.
    m_seekComponents = 0;
    m_cursorFresh = true;
}

void FileManager::setFrom(int key, int components)
{
    if (m_stream) {
        m_stream->rewind();
        return;
    }
    m_cursor = std::make_unique<store::Cursor>(*m_table, key);
    m_cursorKey = key;
    m_cursorForward = true;
    m_info.toRow(m_buffer, m_row);
    // A copy of its own, because insert, update and fetch reuse m_row and may run between the SET
    // and the first read, which can need this row for a second seek.
    m_seekRow = m_row;
    m_seekComponents = components < 0 ? 1 << 20 : components;
    m_cursor->seek(m_seekRow, m_seekComponents, store::Cursor::Forward);
    m_cursorFresh = true;
}

// The body of next and previous. A stream reads forward only and sets no row id. A table needs a
// set or setFrom first, otherwise the answer is RecordNotAvailable.
store::Error FileManager::step(bool forward)
{
    if (m_stream) {
        if (!forward)
            return done(store::Error::of(store::RecordNotAvailable, fileName()));
        store::Row row;
        if (store::Error e = m_stream->next(row))
            return done(e);
        m_info.fromRow(row, m_buffer);
        return done(store::Error());
    }
    if (!m_table->isOpen())
        return done(store::Error::of(store::FileNotOpen, fileName()));
    if (!m_cursor)
        return done(store::Error::of(store::RecordNotAvailable, fileName()));
    if (forward != m_cursorForward) {
        // The first read after a SET decides the direction from the same starting point.
        if (m_cursorFresh) {
            // previous() straight after set() starts from the far end and gives the last record in
            // key order; after setFrom() it seeks the same row again, backward. Once a record has
            // been read, only the cursor's direction is turned.
            if (m_seekComponents > 0)
                m_cursor->seek(m_seekRow, m_seekComponents, forward ? store::Cursor::Forward : store::Cursor::Backward);
            else
                m_cursor->reset(forward ? store::Cursor::Forward : store::Cursor::Backward);
        } else {
            m_cursor->setDirection(forward ? store::Cursor::Forward : store::Cursor::Backward);
        }
        m_cursorForward = forward;
    }
    store::Row row;
    store::RowId id = 0;
    if (store::Error e = m_cursor->next(row, id))
        return done(e);
    // Reached only after a successful read: if the first read finds nothing, a read the other way
    // still begins at the SET's starting point.
    m_cursorFresh = false;
    return done(readInto(row, id));
}

store::Error FileManager::next()
{
    return step(true);
}
store::Error FileManager::previous()
{
    return step(false);
}

store::Error FileManager::hold()
{
    // A stream file has no holds, so asking for one succeeds without effect. For a table a current
    // record is required.
    if (!m_table)
        return done(store::Error());
    if (m_rowid == 0)
        return done(store::Error::of(store::RecordNotAvailable, fileName()));
    return done(m_table->hold(m_rowid));
}

store::Error FileManager::release()
{
    if (!m_table)
        return done(store::Error());
    // Ends the table's holds altogether, unlike update, which releases just the record it wrote.
    m_table->releaseAll();
    return done(store::Error());
}

store::Error FileManager::records(std::int64_t &count)
{
    return done(m_table ? m_table->count(count) : m_stream->count(count));
}

store::Error FileManager::empty()
{
    m_ahead.reset();
    return done(m_table ? m_table->empty() : m_stream->empty());
}

store::Error FileManager::buildDynamicKey(int key, const std::vector<store::KeyPart> &parts)
{
    if (!m_table)
        return done(store::Error::of(store::FileSystemError, fileName()));
    // The cursor may be walking the key that is about to be built, so it is dropped; next and
    // previous answer RecordNotAvailable until another SET.
    m_cursor.reset();
    return done(m_table->buildDynamicKey(key, parts));
}

store::Value FileManager::column(int c) const
{
    return m_info.getColumn(m_buffer, c);
}

void FileManager::setColumn(int c, const store::Value &v)
{
    m_info.setColumn(m_buffer, c, v);
}

// Checks one field of the buffer, its number counted from 1 while the checks count from 0. The
// checks run in table order until one fails; a field without checks gives Benign.
int FileManager::VALIDATEFIELDSERVER(int field, bool handleErrors)
{
    for (int i = 0; i < m_info.checkCount; ++i) {
        const FieldCheck &c = m_info.checks[i];
        if (c.field + 1 != field)
            continue;
        const FieldDef &f = m_info.fields[c.field];
        const store::Value v = m_info.getColumn(m_buffer, f.firstColumn);
        bool pass;
        if (c.kind == FieldCheck::Range) {
            const std::int64_t n = store::asInt(v);
            // Both limits belong to the range.
            pass = n >= c.low && n <= c.high;
        } else {
            QString t = store::asText(v);
            while (t.endsWith(u' '))
                t.chop(1);
            // Each allowed value stands between ] and [, so only whole values match. With the list
            // "]Yes[]No[" the value "No  " is trimmed and found as "]No[", while "N" looks for
            // "]N[" and fails. Case matters.
            pass = QString::fromUtf8(c.list).contains(QLatin1Char(']') + t + QLatin1Char('['));
        }
        if (pass)
            continue;
        // Without error handling the failure is reported silently, by the non-zero Notify alone.
        if (!handleErrors || !m_errors)
            return Notify;
        m_errors->SETFIELD(QString::fromUtf8(c.description));
        // The level the error object returns becomes the answer; if that is Benign, validateFields
        // carries on.
        return int(
            m_errors->ThrowMessage(c.kind == FieldCheck::Range ? rt::Msg::FieldOutOfRange : rt::Msg::FieldNotInList,
                QString::fromUtf8(c.text)));
    }
    return Benign;
}

int FileManager::validateFields(bool handleErrors)
{
    // Goes by the checks and not by the fields, so a field without one is not visited. The first
    // level other than Benign ends the run and is returned.
    for (int i = 0; i < m_info.checkCount; ++i)
        if (int level = VALIDATEFIELDSERVER(m_info.checks[i].field + 1, handleErrors))
            return level;
    return Benign;
}

QString FileManager::keyName(int key) const
{
    if (key < 0 || key >= m_info.store.keyCount)
        return QString();
    // Gives the prefix and the key's name with a colon between them: prefix "PRE" and key "ByName"
    // make "PRE:ByName". A key number out of range gives an empty text.
    return QString::fromUtf8(m_info.prefix) + QLatin1Char(':') + QString::fromUtf8(m_info.store.keys[key].name);
}

QStringList FileManager::BINDFIELDS() const
{
    QStringList names;
    for (int i = 0; i < m_info.bindCount; ++i)
        names << QString::fromUtf8(m_info.binds[i].name);
    return names;
}

} // namespace abc
