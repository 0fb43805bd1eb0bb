/*
 * Stores pages as checksummed binary files and manages the folders and ordered lists that hold
 * them. encodePage() writes a page's fields through PageBytes, and decodePage() reads them back
 * through PageReader in the same order, so a change to one needs the same change in the other.
 * SpoolFolder gives a run its own folder and deletes it at the end unless it is to be kept;
 * purgeStale() clears old ones. PageSet holds only file names and reads a page afresh on each
 * request, so the pages numberPages() rewrites are seen by later reads.
 */
#include "platform/report/pagefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace report
{

namespace
{

// The closing zero is part of the mark, so it is written and compared with an explicit length of
// 8.
constexpr char kMagic[8] = { 'K', 'M', 'R', 'P', 'A', 'G', 'E', '\0' };
// Mark 8, version 2, payload length 4 and checksum 4: 18 bytes in all.
constexpr int kHeaderSize = 8 + 2 + 4 + 4;

// These numbers stand in the files in front of each item; renumbering them would make existing
// pages unreadable.
enum Tag : quint8 { TagText = 1, TagLine = 2, TagBox = 3, TagPicture = 4 };

} // namespace

quint32 pageChecksum(QByteArrayView data)
{
    // zlib's CRC-32 is the same IEEE one, a word at a time.
    uLong c = crc32(0L, Z_NULL, 0);
    const char *at = data.data();
    // zlib takes the length as a 32-bit uInt, so larger data is fed in pieces of at most 1 << 30
    // bytes, each continuing from the checksum so far. Empty data gives 0.
    for (qsizetype left = data.size(); left > 0;) {
        const uInt n = uInt(std::min<qsizetype>(left, 1 << 30));
        c = crc32(c, reinterpret_cast<const Bytef *>(at), n);
        at += n;
        left -= n;
    }
    return quint32(c);
}

namespace
{

// Page files keep the byte layout of QDataStream (version 6.4, big-endian) they were first written
// with; these write and read it straight, without a stream and a buffer device per field.
class PageBytes
{
public:
    // The bytes written.
    QByteArray take()
    {
        // The buffer is grown ahead of need, so the unused tail is cut off. m_size is not reset:
        // nothing may be written after this call.
        m_out.truncate(m_size);
        return std::move(m_out);
    }
    // Where the next `n` bytes go.
    char *room(qsizetype n)
    {
        // Doubling keeps the number of reallocations low; the first 8 bytes make a buffer of 1032.
        // The returned pointer holds only until the next call, which may move the buffer, and the
        // bytes behind it are not set until the caller fills them.
        if (m_size + n > m_out.size())
            m_out.resize(std::max<qsizetype>(m_out.size() * 2, m_size + n + 1024));
        char *at = m_out.data() + m_size;
        m_size += n;
        return at;
    }
    void u8(quint8 v) { *room(1) = char(v); }
    void u32(quint32 v)
    {
        // Highest byte first, whatever the machine's own order: 0x12345678 is written as 12 34 56
        // 78.
        char *b = room(4);
        b[0] = char(v >> 24);
        b[1] = char(v >> 16);
        b[2] = char(v >> 8);
        b[3] = char(v);
    }
    void i32(qint32 v) { u32(quint32(v)); }
    void rect(const Rect &r)
    {
        i32(r.x);
        i32(r.y);
        i32(r.width);
        i32(r.height);
    }
    void raw(const char *data, qsizetype n)
    {
        // An empty array must not use up room or reach memcpy().
        if (n > 0)
            std::memcpy(room(n), data, std::size_t(n));
    }
    // A null array is written as the length 0xFFFFFFFF, as the stream writes it.
    void bytes(const QByteArray &data)
    {
        if (data.isNull()) {
            u32(0xFFFFFFFFu);
            return;
        }
        u32(quint32(data.size()));
        raw(data.constData(), data.size());
    }
    // Plain ASCII, what most report texts are, goes in as it is; any other text through UTF-8.
    void string(const QString &text)
    {
        const qsizetype n = text.size();
        const QChar *chars = text.constData();
        // Below 0x80 a character is one byte in UTF-8, so the character count is also the byte
        // count and no converted copy is needed. An empty text takes the other path, where bytes()
        // tells a null array from one of length 0.
        if (n == 0 || std::any_of(chars, chars + n, [](QChar c) { return c.unicode() >= 0x80; })) {
            bytes(text.toUtf8());
            return;
        }
        u32(quint32(n));
        char *at = room(n);
        for (qsizetype i = 0; i < n; ++i)
            at[i] = char(chars[i].unicode());
    }

private:
    QByteArray m_out;
    qsizetype m_size = 0;
};

// Reads what PageBytes writes. A read past the end gives zeros and leaves the reader failed.
class PageReader
{
public:
    // The data is not copied; the buffer must outlive the reader.
    PageReader(const char *data, qsizetype size)
        : m_at(data)
        , m_end(data + size)
    {
    }

    bool ok() const { return m_ok; }
    // Also true after a failed read, because have() moves to the end. A caller has to check ok()
    // as well to know that everything was read.
    bool atEnd() const { return m_at == m_end; }

    quint8 u8()
    {
        if (!have(1))
            return 0;
        return quint8(*m_at++);
    }
    quint32 u32()
    {
        if (!have(4))
            return 0;
        const auto *b = reinterpret_cast<const uchar *>(m_at);
        m_at += 4;
        return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    }
    qint32 i32() { return qint32(u32()); }
    Rect rect()
    {
        Rect r;
        r.x = i32();
        r.y = i32();
        r.width = i32();
        r.height = i32();
        return r;
    }
    QByteArray bytes()
    {
        const quint32 size = u32();
        // The null marker is a valid value and leaves ok() true; a failed read also gives a null
        // array, but with ok() false.
        if (!m_ok || size == 0xFFFFFFFFu)
            return QByteArray();
        // Tested before anything is allocated, so a damaged length fails here instead of asking
        // for gigabytes.
        if (!have(size))
            return QByteArray();
        QByteArray data(m_at, qsizetype(size));
        m_at += size;
        return data;
    }
    QString string()
    {
        const quint32 size = u32();
        if (!m_ok || size == 0xFFFFFFFFu)
            return QString();
        if (!have(size))
            return QString();
        // Both the ASCII and the UTF-8 form written by PageBytes::string() are valid UTF-8, so one
        // conversion reads either.
        const QString text = QString::fromUtf8(m_at, qsizetype(size));
        m_at += size;
        return text;
    }

private:
    bool have(quint64 n)
    {
        // Compares with the bytes left rather than adding to the pointer, which could run past the
        // buffer. A failure is lasting: with 3 bytes left u32() gives 0, and each later read gives
        // 0 too, so a caller can read several fields and check once.
        if (m_ok && quint64(m_end - m_at) >= n)
            return true;
        m_ok = false;
        m_at = m_end;
        return false;
    }

    const char *m_at;
    const char *m_end;
    bool m_ok = true;
};

QString shown(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("The page file") : QStringLiteral("The page file ") + name;
}

} // namespace

// The payload is written behind a gap left for the header, which is filled in last. Items go out
// kind by kind in drawing order; the order within each kind is kept.
QByteArray encodePage(const Page &page)
{
    PageBytes s;
    s.raw(kMagic, 8);
    s.room(kHeaderSize - 8); // version, length and checksum, once the payload is known
    s.i32(page.width);
    s.i32(page.height);
    s.u8(quint8(page.orientation));
    // One count for all four lists; the tag in front of each item tells decodePage() which list it
    // belongs to.
    s.u32(quint32(page.texts.size() + page.lines.size() + page.boxes.size() + page.pictures.size()));
    for (const BoxItem &b : page.boxes) {
        s.u8(TagBox);
        s.rect(b.box);
        s.i32(b.penWidth);
        s.u32(b.color);
        s.u8(quint8(b.filled));
        s.u32(b.fill);
        s.i32(b.rounding);
    }
    for (const PictureItem &p : page.pictures) {
        s.u8(TagPicture);
        s.rect(p.box);
        s.bytes(p.data);
    }
    for (const LineItem &l : page.lines) {
        s.u8(TagLine);
        s.i32(l.x1);
        s.i32(l.y1);
        s.i32(l.x2);
        s.i32(l.y2);
        s.i32(l.penWidth);
        s.u32(l.color);
    }
    for (const TextRun &t : page.texts) {
        s.u8(TagText);
        s.rect(t.box);
        s.string(t.text);
        s.string(t.font.family);
        s.i32(t.font.size);
        s.i32(t.font.style);
        s.u32(t.font.color);
        s.u8(quint8(t.align));
        s.u8(quint8(t.clip));
        s.u8(quint8(t.wrap));
        s.i32(t.angle);
    }
    // take() must come first: it cuts the buffer to the bytes written, and the length is worked
    // out from that size.
    QByteArray out = s.take();
    const quint32 length = quint32(out.size() - kHeaderSize);
    // Covers the payload only, not the header.
    const quint32 crc = pageChecksum(QByteArrayView(out).sliced(kHeaderSize));
    char *h = out.data() + 8;
    const quint32 fields[] = { length, crc };
    h[0] = char(kPageFormatVersion >> 8);
    h[1] = char(kPageFormatVersion);
    // Shifts of 24, 16, 8 and 0 store each field highest byte first. The length fills bytes 10 to
    // 13 of the file and the checksum bytes 14 to 17.
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 4; ++k)
            h[2 + f * 4 + k] = char(fields[f] >> (24 - 8 * k));
    return out;
}

// Checks the mark, then the version, then length and checksum, and only then reads fields. Any
// failure returns an error, never a partly filled page.
Result<Page> decodePage(const QByteArray &bytes, const QString &name)
{
    if (bytes.size() < kHeaderSize || !bytes.startsWith(QByteArray(kMagic, 8)))
        return makeError(shown(name) + QStringLiteral(" is not a report page."), QStringLiteral("Error"));
    PageReader h(bytes.constData() + 8, kHeaderSize - 8);
    // Read in a statement of its own: within one expression the order of the two u8() calls would
    // not be fixed, and the bytes could be swapped.
    const quint8 versionHigh = h.u8();
    const quint16 version = quint16((versionHigh << 8) | h.u8());
    const quint32 length = h.u32();
    const quint32 crc = h.u32();
    // Tested before the checksum, so a page from a newer program gets this message instead of
    // being called damaged.
    if (version == 0 || version > kPageFormatVersion)
        return makeError(shown(name) + QStringLiteral(" was written in page format version ") + QString::number(version)
                + QStringLiteral(", which this program cannot read (it reads up to version ")
                + QString::number(kPageFormatVersion) + QStringLiteral(")."),
            QStringLiteral("Error"));
    const QByteArrayView payload = QByteArrayView(bytes).sliced(kHeaderSize);
    const Error damaged = makeError(shown(name) + QStringLiteral(" is damaged."), QStringLiteral("Error"));
    if (quint32(payload.size()) != length || pageChecksum(payload) != crc)
        return damaged;

    PageReader s(payload.data(), payload.size());
    Page page;
    page.width = s.i32();
    page.height = s.i32();
    const quint8 orientation = s.u8();
    const quint32 count = s.u32();
    // Every item takes at least its tag byte, so a count above the payload length cannot be right.
    // The orientation is checked before it is cast to the enum.
    if (!s.ok() || orientation > 1 || count > length)
        return damaged;
    page.orientation = Orientation(orientation);
    // After a failed read the tag comes back as 0, which is no known tag. The loop therefore
    // cannot run on over missing data, however large the count.
    for (quint32 i = 0; i < count && s.ok(); ++i) {
        switch (s.u8()) {
        case TagBox: {
            BoxItem b;
            b.box = s.rect();
            b.penWidth = s.i32();
            b.color = s.u32();
            b.filled = s.u8();
            b.fill = s.u32();
            b.rounding = s.i32();
            page.boxes.push_back(b);
            break;
        }
        case TagPicture: {
            PictureItem p;
            p.box = s.rect();
            p.data = s.bytes();
            page.pictures.push_back(std::move(p));
            break;
        }
        case TagLine: {
            LineItem l;
            l.x1 = s.i32();
            l.y1 = s.i32();
            l.x2 = s.i32();
            l.y2 = s.i32();
            l.penWidth = s.i32();
            l.color = s.u32();
            page.lines.push_back(l);
            break;
        }
        case TagText: {
            TextRun t;
            t.box = s.rect();
            t.text = s.string();
            t.font.family = s.string();
            t.font.size = s.i32();
            t.font.style = s.i32();
            t.font.color = s.u32();
            const quint8 align = s.u8();
            // Align has the values 0 to 2; anything else is refused before the cast.
            if (align > 2)
                return damaged;
            t.align = Align(align);
            t.clip = s.u8();
            t.wrap = s.u8();
            t.angle = s.i32();
            page.texts.push_back(std::move(t));
            break;
        }
        default:
            return damaged;
        }
    }
    // Bytes left over after the last item count as damage, just as missing ones do.
    if (!s.ok() || !s.atEnd())
        return damaged;
    return page;
}

Error writePageFile(const QString &path, const Page &page)
{
    // Written beside and renamed into place: a reader never sees half a page. No sync to disk: the
    // spool lives no longer than its run.
    const QString partial = path + QStringLiteral(".part");
    QFile file(partial);
    // Removes the partial file and builds the error. The detail is fetched by the caller
    // beforehand, because remove() clears the file's own error text.
    const auto failed = [&](const QString &detail) {
        file.remove();
        return makeError(QStringLiteral("Unable to write the page file ") + path + QStringLiteral(".|") + detail,
            QStringLiteral("Error"));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(file.errorString());
    const QByteArray bytes = encodePage(page);
    // flush() brings out errors of buffered writes while the older page is still in place.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failed(file.errorString());
    // Closed first, so that only a complete file gets the final name. numberPages() relies on
    // replacing an existing page; QFile::rename() would refuse to.
    file.close();
    // rename() puts the page in place of an older one in one step.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

Result<Page> readPageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(
            QStringLiteral("Unable to open the page file ") + path + QStringLiteral(".|") + file.errorString(),
            QStringLiteral("Error"));
    // A read that breaks off gives too few bytes, which decodePage() turns down.
    return decodePage(file.readAll(), QFileInfo(path).fileName());
}

// ---- spool

QString SpoolFolder::root()
{
    // The generic cache folder does not depend on the application's name, so programs of the same
    // user share one root and purgeStale() finds the folders of them all.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    return cache + QStringLiteral("/kestrova/pages");
}

Result<std::shared_ptr<SpoolFolder>> SpoolFolder::create()
{
    const QString base = root();
    if (!QDir().mkpath(base))
        return makeError(QStringLiteral("Unable to create the report page folder ") + base + QStringLiteral("."),
            QStringLiteral("Error"));
    // Leaves the folder to its owner alone, since the pages hold report contents.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Qt replaces the six X with random characters, so runs at the same time do not share a
    // folder. purgeStale() looks for this form of name.
    QTemporaryDir dir(base + QStringLiteral("/run-XXXXXX"));
    if (!dir.isValid())
        return makeError(QStringLiteral("Unable to create the report page folder ") + base + QStringLiteral(".|")
                + dir.errorString(),
            QStringLiteral("Error"));
    // `dir` is local and would otherwise delete the folder on return; from here on the SpoolFolder
    // removes it.
    dir.setAutoRemove(false);
    return std::shared_ptr<SpoolFolder>(new SpoolFolder(dir.path()));
}

SpoolFolder::~SpoolFolder()
{
    // An empty path must not go further: QDir takes it as the current directory, and that would be
    // removed with all its contents.
    if (m_keep || m_path.isEmpty())
        return;
    QDir(m_path).removeRecursively();
}

QString SpoolFolder::pagePath(int number) const
{
    // Page 12 becomes page000012. The zeros make the order by name the page order, on which
    // fromFolder() depends.
    return m_path + QStringLiteral("/page") + QString::number(number).rightJustified(6, QLatin1Char('0'))
        + QLatin1String(kPageFileSuffix);
}

// Clears folders left by runs that did not remove their own, and returns how many went.
int SpoolFolder::purgeStale(int hours)
{
    static const QRegularExpression runName(QStringLiteral("^run-[A-Za-z0-9]{6}$"));
    // Has to follow the names given by pagePath(), writePageFile() for its partial files and
    // writePageList(); a file it does not match keeps its folder in place.
    static const QRegularExpression ownFile(QStringLiteral("^(page\\d{6}\\.kpg(\\.part)?|(Cnv|fax)\\d{1,5}\\.txt)$"));
    QDir base(root());
    // 24 hours put the limit 86400 seconds back. The 64-bit product cannot overflow for large
    // values.
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-qint64(hours) * 3600);
    int removed = 0;
    for (const QFileInfo &info : base.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        // A folder's time changes when a file in it is added, renamed or removed, so a run still
        // writing pages counts as recent.
        if (!runName.match(info.fileName()).hasMatch() || info.lastModified() > limit)
            continue;
        QDir run(info.absoluteFilePath());
        bool onlyOurs = true;
        // Hidden and system entries are listed too, so that a foreign one is noticed. It is left
        // alone and its folder stays, though the page files beside it are removed.
        for (const QFileInfo &f :
            run.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)) {
            if (f.isFile() && !f.isSymLink() && ownFile.match(f.fileName()).hasMatch())
                QFile::remove(f.absoluteFilePath());
            else
                onlyOurs = false;
        }
        // rmdir() removes only an empty folder, so one in which a file could not be deleted stays
        // and is not counted.
        if (onlyOurs && base.rmdir(info.fileName()))
            ++removed;
    }
    return removed;
}

// ---- page set

Result<Page> PageSet::page(int index) const
{
    // The index counts from 0, the number in the message from 1.
    if (index < 0 || index >= count())
        return makeError(QStringLiteral("The report has no page ") + QString::number(index + 1) + QStringLiteral("."),
            QStringLiteral("Error"));
    return readPageFile(m_files.at(index));
}

PageSet PageSet::fromFolder(const QString &folder)
{
    QDir dir(folder);
    QStringList files;
    // A folder that does not exist gives no names and so an empty set.
    const QStringList names = dir.entryList(QStringList { QStringLiteral("page*") + QLatin1String(kPageFileSuffix) },
        QDir::Files | QDir::NoSymLinks, QDir::Name);
    files.reserve(names.size());
    for (const QString &name : names)
        files << dir.filePath(name);
    return fromFiles(std::move(files));
}

void PageSet::removePage(int index)
{
    if (index < 0 || index >= count())
        return;
    const QString file = m_files.takeAt(index);
    // The file is deleted only when it lies directly in the set's own spool folder and no other
    // entry names it. The entry has already been taken out, so contains() finds only a second use.
    // Files from elsewhere just leave the list.
    if (m_folder && QFileInfo(file).absolutePath() == QFileInfo(m_folder->path()).absoluteFilePath()
        && !m_files.contains(file))
        QFile::remove(file);
}

Error numberPages(const PageSet &pages)
{
    static const QString placeholder = QStringLiteral("Page xxxxx of xxxxx");
    // Unreadable pages count in the total and keep their number, so the pages after them are still
    // numbered by position.
    const int total = pages.count();
    for (int n = 0; n < total; ++n) {
        Result<Page> page = pages.page(n);
        if (!page.ok())
            continue; // a page that cannot be read is left as it is
        for (TextRun &run : page->texts) {
            const qsizetype at = run.text.indexOf(placeholder);
            if (at < 0)
                continue;
            // Each number is held to 5 characters, so the text is at most 5 + 5 + 4 + 5 = 19 long,
            // the placeholder's length, and the padding below is never negative.
            const QString text = QStringLiteral("Page ") + QString::number(n + 1).left(5) + QStringLiteral(" of ")
                + QString::number(total).left(5);
            // "Page 3 of 12" has 12 characters: (19 - 12) / 2 = 3 blanks go before it and 4 after.
            // The run keeps its length, so text around the placeholder does not shift.
            const int pad = (19 - int(text.size())) / 2;
            QString centred = QString(QString(pad, QLatin1Char(' ')) + text).leftJustified(19, QLatin1Char(' '));
            run.text.replace(at, placeholder.size(), centred);
            // A failed write ends the numbering; the pages before it are already rewritten.
            if (Error e = writePageFile(pages.file(n), *page))
                return e;
            // Only the first run holding the placeholder is filled in on each page.
            break;
        }
    }
    return {};
}

} // namespace report
