/*
 * Reads and edits INI files and offers the same settings calls over either an INI file or the
 * registry. A file is parsed into lines that keep their raw bytes, so an edit touches only the
 * lines concerned, and comments, spacing and line ends survive. IniFile parses the file anew for
 * each lookup or change; a change checks the names, takes the lock, reads, edits and replaces the
 * file. INICLASS needs Init first, and then passes each call to IniFile or Registry according to
 * the chosen storage.
 */
#include "platform/rt/inifile.h"

#include "platform/rt/registry.h"
#include "platform/rt/tempfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rt
{

namespace
{

// The raw bytes are what gets written back; name and value are decoded copies for lookups.
// Changing value alone would therefore never reach the file.
struct Line {
    // Other covers blank lines, comments and lines without "=", which are carried along unchanged.
    enum Kind { Other, Section, Key };
    QByteArray raw; // without the "\n"; a "\r" of a CRLF file stays
    Kind kind = Other;
    QString name;
    QString value;
    int equals = -1; // byte offset of the first "=" in raw
};

// The defaults describe a file that does not exist yet: plain "\n" line ends, a final newline and
// no byte-order mark.
struct Document {
    QList<Line> lines;
    bool endsWithNewline = true;
    bool crlf = false;
    bool existed = false;
    bool bom = false; // an editor's byte-order mark, written back as found
};

// Each line is decoded by itself, so one line in an old code page does not spoil the UTF-8 lines
// around it. The Latin-1 fallback cannot fail, since every byte has a character there.
QString decodeLine(const QByteArray &raw)
{
    // The file's own byte-order mark is taken off before; one here belongs to the text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString s = utf8(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw); // an old file in a single-byte code page
    return s;
}

// Takes off one matching pair only: "a" in double quotes gives a, while a lone quote or two
// different quotes stay as they are. Blanks at the ends of a value survive a read only inside such
// quotes.
QString unquote(const QString &v)
{
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q)
            return v.mid(1, v.size() - 2);
    }
    return v;
}

Line parseLine(const QByteArray &raw)
{
    Line line;
    line.raw = raw;
    // Trimming also drops the "\r" of a CRLF line, so it never ends up in a name or value.
    const QString text = decodeLine(raw).trimmed();
    if (text.startsWith(QLatin1Char('['))) {
        line.kind = Line::Section;
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // Text after the bracket is ignored, and a missing bracket is tolerated: "[ Main ] x" and
        // "[Main" both name the section Main.
        line.name = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
        return line;
    }
    // Only ";" starts a comment; "#a=1" is read as a key named "#a".
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
        return line;
    // The search runs over the bytes, not the decoded text, because setValue cuts raw at this
    // offset. In UTF-8 "Größe=5" the offset is 7, although the name has 5 characters. The byte of
    // "=" cannot occur inside a multi-byte UTF-8 character.
    const int eq = raw.indexOf('=');
    if (eq < 0)
        return line;
    line.kind = Line::Key;
    line.equals = eq;
    line.name = decodeLine(raw.left(eq)).trimmed();
    // Trimming comes before unquoting; the other way round, a blank in front of the opening quote
    // would keep the quotes in the value.
    line.value = unquote(decodeLine(raw.mid(eq + 1)).trimmed());
    return line;
}

FileError readDocument(const QString &path, Document &doc)
{
    QFile file(path);
    // A missing file counts as an empty document, not as an error: lookups find nothing, and the
    // first setValue creates the file.
    if (!file.exists())
        return FileError::none();
    if (!file.open(QIODevice::ReadOnly))
        return FileError::of(FileErrorCode::AccessDenied, path + QStringLiteral(": ") + file.errorString());
    doc.existed = true;
    QByteArray content = file.readAll();
    if (content.startsWith("\xEF\xBB\xBF")) {
        content.remove(0, 3); // it would hide the first section
        doc.bom = true;
    }
    // Splitting empty content would give one empty line, and a new section would then start below
    // a blank line.
    if (content.isEmpty())
        return FileError::none();
    QList<QByteArray> raws = content.split('\n');
    doc.endsWithNewline = content.endsWith('\n');
    // "a\nb\n" splits into "a", "b" and an empty piece. That piece is no line; endsWithNewline
    // remembers it for writeDocument.
    if (doc.endsWithNewline)
        raws.removeLast();
    // The first line decides the line end of added lines; existing lines keep their own.
    doc.crlf = !raws.isEmpty() && raws.first().endsWith('\r');
    for (const QByteArray &raw : std::as_const(raws))
        doc.lines.append(parseLine(raw));
    return FileError::none();
}

// The one rule for comparing section and key names: "[Main]" and "[MAIN]" are the same section.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Gives the index of the first header with this name at or after from, or -1. The start index lets
// removeSection go on to further sections of the same name.
qsizetype findSection(const Document &doc, const QString &section, qsizetype from = 0)
{
    for (qsizetype i = from; i < doc.lines.size(); ++i) {
        if (doc.lines.at(i).kind == Line::Section && sameName(doc.lines.at(i).name, section))
            return i;
    }
    return -1;
}

// The result is one past the section's last line: the next header, or the number of lines for the
// last section.
qsizetype sectionEnd(const Document &doc, qsizetype header)
{
    qsizetype i = header + 1;
    while (i < doc.lines.size() && doc.lines.at(i).kind != Line::Section)
        ++i;
    return i;
}

// Looks only in the block under this header, so a key in a later section of the same name is not
// found. Of duplicate keys the first one counts.
qsizetype findKey(const Document &doc, qsizetype header, const QString &key)
{
    const qsizetype end = sectionEnd(doc, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (doc.lines.at(i).kind == Line::Key && sameName(doc.lines.at(i).name, key))
            return i;
    }
    return -1;
}

// Adds only the "\r"; the "\n" comes from writeDocument, which joins the lines with it.
QByteArray newLine(const Document &doc, const QString &text)
{
    QByteArray raw = text.toUtf8();
    if (doc.crlf)
        raw += '\r';
    return raw;
}

// Before a line is added at the end: the old last line gets its line end.
void prepareAppend(Document &doc)
{
    // An unfinished last line "b" in a CRLF file becomes "b\r", and the join in writeDocument
    // supplies its "\n". Without this the file would get one line with a bare "\n".
    if (!doc.endsWithNewline && doc.crlf && !doc.lines.isEmpty() && !doc.lines.last().raw.endsWith('\r'))
        doc.lines.last().raw += '\r';
    doc.endsWithNewline = true;
}

FileError writeDocument(const QString &path, const Document &doc)
{
    QByteArray out = doc.bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += doc.lines.at(i).raw;
    }
    if (doc.endsWithNewline && !doc.lines.isEmpty())
        out += '\n';

    // A missing folder is not created. It is tested first so that it is told as Path Not Found and
    // not as the Access Denied of a failed open.
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return FileError::of(FileErrorCode::PathNotFound, info.absolutePath());
    // QSaveFile writes to a temporary file and renames it over the old one in commit. Any return
    // before that leaves the old content in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return FileError::of(FileErrorCode::AccessDenied, path + QStringLiteral(": ") + file.errorString());
    if (file.write(out) != out.size() || !file.commit())
        return FileError::of(FileErrorCode::FileSystemError, path + QStringLiteral(": ") + file.errorString());
    return FileError::none();
}

// Serialises the read-change-write of one INI file between the processes of the user: a lock file
// in the private folder, named after the file's path.
class FileLock
{
public:
    // The lock sits on a separate file because commit replaces the INI file: a lock on the INI
    // file itself would stay with the replaced one. The hash turns a path of any length, slashes
    // included, into 40 hex digits fit for a file name.
    explicit FileLock(const QString &path)
    {
        const QString dir = privateTempDir();
        if (dir.isEmpty())
            return;
        const QByteArray hash
            = QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex();
        const QString lockPath = dir + QStringLiteral("/ini-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
        m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0) {
            // Waits until the other holder is done; a signal that interrupts the wait only starts
            // it again.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
        }
    }
    ~FileLock()
    {
        // Closing the descriptor gives up the lock. The lock file stays on disk, because deleting
        // it could leave two processes holding locks on two different files of the same name.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

// A line break inside a name or value would be read back as two lines; the value "a\n[b]" would
// even start a new section.
bool isSingleLine(const QString &s)
{
    return !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r'));
}

// A lone surrogate has no UTF-8 form: it would be written as "?" and never be found again.
bool isWellFormed(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A proper pair is stepped over as one character; a surrogate met in any other way is a
        // lone one.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

// Names must be found again as written: whole characters, and no invisible byte-order mark in front
// that an editor would take for the file's own.
bool isFindableName(const QString &s)
{
    return isWellFormed(s) && !s.startsWith(QChar(0xFEFF));
}

// Refuses names that parseLine would read back differently. A null key means that only the section
// matters, as for removeSection; an empty key that is not null is refused.
FileError checkNames(const QString &section, const QString &key)
{
    const QString s = section.trimmed();
    // A "]" would end the name early: "a]b" would be read back as "a".
    if (s.isEmpty() || !isSingleLine(s) || s.contains(QLatin1Char(']')) || !isFindableName(s))
        return FileError::of(FileErrorCode::FileSystemError, QStringLiteral("invalid INI section name: ") + section);
    if (key.isNull())
        return FileError::none();
    const QString k = key.trimmed();
    // A key with "=" would be cut at that sign, one starting with "[" would become a section
    // header, and one starting with ";" a comment.
    if (k.isEmpty() || !isSingleLine(k) || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('['))
        || k.startsWith(QLatin1Char(';')) || !isFindableName(k))
        return FileError::of(FileErrorCode::FileSystemError, QStringLiteral("invalid INI key name: ") + key);
    return FileError::none();
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

// An unreadable file, a missing section and a missing key all give no value; a key with nothing
// after "=" gives an empty one. No lock is taken, since writeDocument replaces the file as a whole
// and a reader gets either the old or the new content.
std::optional<QString> IniFile::find(const QString &section, const QString &key) const
{
    Document doc;
    if (!readDocument(m_path, doc).ok())
        return std::nullopt;
    const qsizetype header = findSection(doc, section.trimmed());
    if (header < 0)
        return std::nullopt;
    const qsizetype k = findKey(doc, header, key.trimmed());
    if (k < 0)
        return std::nullopt;
    return doc.lines.at(k).value;
}

// The default stands in for a missing key only; "Width=" answers the empty string.
QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    return find(section, key).value_or(defaultValue);
}

// Sections of the same name are listed once, in the spelling of the first.
QStringList IniFile::sections() const
{
    Document doc;
    if (!readDocument(m_path, doc).ok())
        return {}; // an unreadable file has no sections to offer
    QStringList out;
    for (const Line &l : std::as_const(doc.lines)) {
        if (l.kind != Line::Section)
            continue;
        bool seen = false;
        for (const QString &s : std::as_const(out))
            seen = seen || sameName(s, l.name);
        if (!seen)
            out.append(l.name);
    }
    return out;
}

// Lists what find would answer: the first section of this name, and for a duplicate key its first
// value.
QList<QPair<QString, QString>> IniFile::entries(const QString &section) const
{
    Document doc;
    QList<QPair<QString, QString>> out;
    if (!readDocument(m_path, doc).ok())
        return out; // an unreadable file has no entries to offer
    const qsizetype header = findSection(doc, section.trimmed());
    if (header < 0)
        return out;
    const qsizetype end = sectionEnd(doc, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line &l = doc.lines.at(i);
        if (l.kind != Line::Key)
            continue;
        bool seen = false;
        for (const auto &e : std::as_const(out))
            seen = seen || sameName(e.first, l.name);
        if (!seen)
            out.append({ l.name, l.value });
    }
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    for (const auto &e : entries(section))
        out.append(e.first);
    return out;
}

// Three cases follow the checks: a new section at the end of the file, a changed line, or a new
// line in an existing section. Names and value are checked first, so a refused call neither waits
// for the lock nor touches the file.
FileError IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    if (FileError e = checkNames(section, key))
        return e;
    if (!isSingleLine(value))
        return FileError::of(FileErrorCode::FileSystemError, QStringLiteral("an INI value must be one line"));
    if (!isWellFormed(value))
        return FileError::of(FileErrorCode::FileSystemError, QStringLiteral("an INI value holds a broken character"));

    // Held from before the read until the return. A lock around the write alone would let this
    // call overwrite a change made by another process in between.
    FileLock lock(m_path);
    Document doc;
    if (FileError e = readDocument(m_path, doc))
        return e;
    const QString s = section.trimmed();
    const QString k = key.trimmed();
    const qsizetype header = findSection(doc, s);
    if (header < 0) {
        prepareAppend(doc);
        doc.lines.append(Line { newLine(doc, QLatin1Char('[') + s + QLatin1Char(']')), Line::Section, s, {}, -1 });
        // The line starts with the key, so the offset of "=" is the key's length in UTF-8 bytes.
        doc.lines.append(
            Line { newLine(doc, k + QLatin1Char('=') + value), Line::Key, k, value, int(k.toUtf8().size()) });
        return writeDocument(m_path, doc);
    }
    const qsizetype at = findKey(doc, header, k);
    if (at >= 0) {
        Line &line = doc.lines[at];
        // Everything up to the "=" and the blanks after it is kept: "Width =  10" set to 20
        // becomes "Width =  20". The rest, old quotes included, gives way to the new value.
        int keep = line.equals + 1;
        while (keep < line.raw.size() && (line.raw.at(keep) == ' ' || line.raw.at(keep) == '\t'))
            ++keep;
        QByteArray raw = line.raw.left(keep) + value.toUtf8();
        // The "\r" went away with the old value and has to be put back.
        if (line.raw.endsWith('\r'))
            raw += '\r';
        line.raw = raw;
        line.value = value;
        return writeDocument(m_path, doc);
    }
    // After the last line of the section that is not blank, so blank lines between sections stay.
    qsizetype insertAt = header + 1;
    // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, the new line
    // goes in at 2 and the blank line moves to 3.
    const qsizetype end = sectionEnd(doc, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (!decodeLine(doc.lines.at(i).raw).trimmed().isEmpty())
            insertAt = i + 1;
    }
    // Only a line that becomes the last one needs the old last line completed.
    if (insertAt == doc.lines.size())
        prepareAppend(doc);
    doc.lines.insert(
        insertAt, Line { newLine(doc, k + QLatin1Char('=') + value), Line::Key, k, value, int(k.toUtf8().size()) });
    return writeDocument(m_path, doc);
}

// A section or key that is not there counts as success, and the file is not rewritten.
FileError IniFile::removeKey(const QString &section, const QString &key)
{
    if (FileError e = checkNames(section, key))
        return e;
    FileLock lock(m_path);
    Document doc;
    if (FileError e = readDocument(m_path, doc))
        return e;
    const qsizetype header = findSection(doc, section.trimmed());
    if (header < 0)
        return FileError::none();
    const qsizetype at = findKey(doc, header, key.trimmed());
    if (at < 0)
        return FileError::none();
    doc.lines.removeAt(at);
    return writeDocument(m_path, doc);
}

FileError IniFile::removeSection(const QString &section)
{
    if (FileError e = checkNames(section, QString()))
        return e;
    FileLock lock(m_path);
    Document doc;
    if (FileError e = readDocument(m_path, doc))
        return e;
    bool changed = false;
    for (qsizetype header = findSection(doc, section.trimmed()); header >= 0;
         header = findSection(doc, section.trimmed(), header)) {
        doc.lines.remove(header, sectionEnd(doc, header) - header);
        changed = true;
    }
    return changed ? writeDocument(m_path, doc) : FileError::none();
}

QString readIni(const QString &file, const QString &section, const QString &key, const QString &defaultValue)
{
    return IniFile(file).value(section, key, defaultValue);
}

FileError writeIni(const QString &file, const QString &section, const QString &key, const QString &value)
{
    return IniFile(file).setValue(section, key, value);
}

// --- INICLASS ---------------------------------------------------------------------------------

void INICLASS::Init(const QString &fileName, Storage storage)
{
    // Nothing is opened or checked here. The storage decides whether the name is later used as a
    // file path or as a registry key.
    m_fileName = fileName;
    m_storage = storage;
    m_initialised = true;
}

FileError INICLASS::Kill()
{
    FileError e;
    // Only the registry is synchronised; an INI change is already written when its call returns.
    // Afterwards reads find nothing and changes answer File Not Open until the next Init.
    if (m_initialised && m_storage == Storage::Registry)
        e = Registry::fromKey(m_fileName).sync();
    m_initialised = false;
    return e;
}

// Tells a missing value from an empty one, which Fetch with its default cannot do.
std::optional<QString> INICLASS::TryFetch(const QString &section, const QString &key) const
{
    if (!m_initialised)
        return std::nullopt;
    if (m_storage == Storage::IniFile)
        return IniFile(m_fileName).find(section, key);
    const Registry reg = Registry::fromKey(m_fileName).subkey(section);
    if (!reg.contains(key))
        return std::nullopt;
    return reg.text(key);
}

QString INICLASS::Fetch(const QString &section, const QString &key, const QString &defaultValue) const
{
    return TryFetch(section, key).value_or(defaultValue);
}

qint64 INICLASS::FetchNumber(const QString &section, const QString &key, qint64 defaultValue) const
{
    const std::optional<QString> v = TryFetch(section, key);
    if (!v)
        return defaultValue;
    bool ok = false;
    // The whole text must be a number that fits: " 12 " gives 12, while "12px" or a number beyond
    // 64 bits gives the default.
    const qint64 n = v->trimmed().toLongLong(&ok);
    return ok ? n : defaultValue;
}

// Fields count from 1: of "a, b ,c" field 2 is "b", and fields 0 and 4 give a null string.
QString INICLASS::FetchField(const QString &section, const QString &key, int field) const
{
    const QStringList fields = Fetch(section, key).split(QLatin1Char(','));
    if (field < 1 || field > fields.size())
        return QString();
    return fields.at(field - 1).trimmed();
}

FileError INICLASS::Update(const QString &section, const QString &key, const QString &value)
{
    if (!m_initialised)
        return FileError::of(FileErrorCode::FileNotOpen, QStringLiteral("settings object not initialised"));
    if (m_storage == Storage::IniFile)
        return IniFile(m_fileName).setValue(section, key, value);
    Registry reg = Registry::fromKey(m_fileName).subkey(section);
    reg.setValue(key, value);
    // The registry branch reports no error here; the sync in Kill returns one of its own.
    return FileError::none();
}

FileError INICLASS::Update(const QString &section, const QString &key, qint64 value)
{
    return Update(section, key, QString::number(value));
}

FileError INICLASS::DeleteKey(const QString &section, const QString &key)
{
    if (!m_initialised)
        return FileError::of(FileErrorCode::FileNotOpen, QStringLiteral("settings object not initialised"));
    if (m_storage == Storage::IniFile)
        return IniFile(m_fileName).removeKey(section, key);
    Registry::fromKey(m_fileName).subkey(section).remove(key);
    return FileError::none();
}

FileError INICLASS::DeleteSection(const QString &section)
{
    if (!m_initialised)
        return FileError::of(FileErrorCode::FileNotOpen, QStringLiteral("settings object not initialised"));
    if (m_storage == Storage::IniFile)
        return IniFile(m_fileName).removeSection(section);
    // The INI branch gets this refusal from checkNames; the registry branch needs its own before
    // removeKey runs.
    if (section.trimmed().isEmpty())
        return FileError::of(FileErrorCode::FileSystemError, QStringLiteral("no section named"));
    Registry::fromKey(m_fileName).subkey(section).removeKey();
    return FileError::none();
}

QStringList INICLASS::Sections() const
{
    if (!m_initialised)
        return {};
    if (m_storage == Storage::IniFile)
        return IniFile(m_fileName).sections();
    return Registry::fromKey(m_fileName).subkeys();
}

QStringList INICLASS::Keys(const QString &section) const
{
    if (!m_initialised)
        return {};
    if (m_storage == Storage::IniFile)
        return IniFile(m_fileName).keys(section);
    return Registry::fromKey(m_fileName).subkey(section).valueNames();
}

QStringList INICLASS::FetchQueue(const QString &section) const
{
    // One read of the section; "Count" is only trusted as far as the items are really there.
    QHash<QString, QString> values;
    if (!m_initialised)
        return {};
    if (m_storage == Storage::IniFile) {
        // Lower-case names keep the lookup independent of case, as in the INI file; the literals
        // below are lower case to match.
        for (const auto &[name, value] : IniFile(m_fileName).entries(section))
            values.insert(name.toLower(), value);
    } else {
        const Registry reg = Registry::fromKey(m_fileName).subkey(section);
        for (const QString &name : reg.valueNames())
            values.insert(name.toLower(), reg.text(name));
    }
    bool ok = false;
    const qint64 count = values.value(QStringLiteral("count")).trimmed().toLongLong(&ok);
    QStringList out;
    // A Count that is missing, not a number or below 1 gives an empty list.
    for (qint64 i = 1; ok && i <= count; ++i) {
        const auto it = values.constFind(QStringLiteral("item") + QString::number(i));
        // The first gap ends the list: with Count 5 and no Item3, two items come back.
        if (it == values.constEnd())
            break;
        out.append(*it);
    }
    return out;
}

// Going from 5 items to 3 writes Item1 to Item3, deletes Item4 and Item5, then sets Count to 3. An
// error ends the work at once, and the old Count stays.
FileError INICLASS::UpdateQueue(const QString &section, const QStringList &items)
{
    // Read before anything changes, since it alone tells which old items are left over.
    const qint64 oldCount = FetchNumber(section, QStringLiteral("Count"), 0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (FileError e = Update(section, QStringLiteral("Item") + QString::number(i + 1), items.at(i)))
            return e;
    }
    for (qint64 i = items.size() + 1; i <= oldCount; ++i) {
        if (FileError e = DeleteKey(section, QStringLiteral("Item") + QString::number(i)))
            return e;
    }
    return Update(section, QStringLiteral("Count"), qint64(items.size()));
}

std::optional<WindowPlacement> INICLASS::FetchWindow(const QString &procedure) const
{
    // 0 stands for a size that is not stored, so a missing, unreadable or negative width or height
    // means no placement at all. A missing position merely becomes 0.
    const qint64 width = FetchNumber(procedure, QStringLiteral("Width"), 0);
    const qint64 height = FetchNumber(procedure, QStringLiteral("Height"), 0);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    WindowPlacement p;
    p.x = int(FetchNumber(procedure, QStringLiteral("X"), 0));
    p.y = int(FetchNumber(procedure, QStringLiteral("Y"), 0));
    p.width = int(width);
    p.height = int(height);
    p.maximized = FetchNumber(procedure, QStringLiteral("Maximize"), 0) != 0;
    return p;
}

FileError INICLASS::UpdateWindow(const QString &procedure, const WindowPlacement &placement)
{
    // These names must match the ones FetchWindow reads. Maximize is stored as 1 or 0 because it
    // is read back as a number.
    const std::pair<const char *, qint64> values[] = {
        { "X", placement.x },
        { "Y", placement.y },
        { "Width", placement.width },
        { "Height", placement.height },
        { "Maximize", placement.maximized ? 1 : 0 },
    };
    // Stops at the first failure; the values written before it stay.
    for (const auto &[name, v] : values) {
        if (FileError e = Update(procedure, QString::fromLatin1(name), v))
            return e;
    }
    return FileError::none();
}

} // namespace rt
