#include "platform/report/pagefile.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <array>

namespace report
{

namespace
{

constexpr char kMagic[8] = { 'K', 'M', 'R', 'P', 'A', 'G', 'E', '\0' };
constexpr int kHeaderSize = 8 + 2 + 4 + 4;

enum Tag : quint8 { TagText = 1, TagLine = 2, TagBox = 3, TagPicture = 4 };

} // namespace

quint32 pageChecksum(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace
{

void putRect(QDataStream &s, const Rect &r)
{
    s << qint32(r.x) << qint32(r.y) << qint32(r.width) << qint32(r.height);
}

Rect getRect(QDataStream &s)
{
    qint32 x, y, w, h;
    s >> x >> y >> w >> h;
    return Rect { x, y, w, h };
}

void putString(QDataStream &s, const QString &text)
{
    s << text.toUtf8();
}

QString getString(QDataStream &s)
{
    QByteArray utf8;
    s >> utf8;
    return QString::fromUtf8(utf8);
}

QString shown(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("The page file") : QStringLiteral("The page file ") + name;
}

} // namespace

QByteArray encodePage(const Page &page)
{
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        s << qint32(page.width) << qint32(page.height) << quint8(page.orientation);
        s << quint32(page.texts.size() + page.lines.size() + page.boxes.size() + page.pictures.size());
        for (const BoxItem &b : page.boxes) {
            s << quint8(TagBox);
            putRect(s, b.box);
            s << qint32(b.penWidth) << quint32(b.color) << quint8(b.filled) << quint32(b.fill) << qint32(b.rounding);
        }
        for (const PictureItem &p : page.pictures) {
            s << quint8(TagPicture);
            putRect(s, p.box);
            s << p.data;
        }
        for (const LineItem &l : page.lines) {
            s << quint8(TagLine) << qint32(l.x1) << qint32(l.y1) << qint32(l.x2) << qint32(l.y2) << qint32(l.penWidth)
              << quint32(l.color);
        }
        for (const TextRun &t : page.texts) {
            s << quint8(TagText);
            putRect(s, t.box);
            putString(s, t.text);
            putString(s, t.font.family);
            s << qint32(t.font.size) << qint32(t.font.style) << quint32(t.font.color) << quint8(t.align)
              << quint8(t.clip) << quint8(t.wrap) << qint32(t.angle);
        }
    }
    QByteArray out;
    out.reserve(kHeaderSize + payload.size());
    out.append(kMagic, 8);
    QDataStream h(&out, QIODevice::Append);
    h.setByteOrder(QDataStream::BigEndian);
    h << quint16(kPageFormatVersion) << quint32(payload.size()) << pageChecksum(payload);
    out.append(payload);
    return out;
}

Result<Page> decodePage(const QByteArray &bytes, const QString &name)
{
    if (bytes.size() < kHeaderSize || !bytes.startsWith(QByteArray(kMagic, 8)))
        return makeError(shown(name) + QStringLiteral(" is not a report page."), QStringLiteral("Error"));
    QDataStream h(bytes.mid(8, kHeaderSize - 8));
    h.setByteOrder(QDataStream::BigEndian);
    quint16 version;
    quint32 length, crc;
    h >> version >> length >> crc;
    if (version == 0 || version > kPageFormatVersion)
        return makeError(shown(name) + QStringLiteral(" was written in page format version ") + QString::number(version)
                + QStringLiteral(", which this program cannot read (it reads up to version ")
                + QString::number(kPageFormatVersion) + QStringLiteral(")."),
            QStringLiteral("Error"));
    const QByteArray payload = bytes.mid(kHeaderSize);
    const Error damaged = makeError(shown(name) + QStringLiteral(" is damaged."), QStringLiteral("Error"));
    if (quint32(payload.size()) != length || pageChecksum(payload) != crc)
        return damaged;

    QDataStream s(payload);
    s.setVersion(QDataStream::Qt_6_4);
    Page page;
    qint32 w, ht;
    quint8 orientation;
    quint32 count;
    s >> w >> ht >> orientation >> count;
    if (s.status() != QDataStream::Ok || orientation > 1 || count > length)
        return damaged;
    page.width = w;
    page.height = ht;
    page.orientation = Orientation(orientation);
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        quint8 tag;
        s >> tag;
        switch (tag) {
        case TagBox: {
            BoxItem b;
            b.box = getRect(s);
            qint32 pen, rounding;
            quint32 color, fill;
            quint8 filled;
            s >> pen >> color >> filled >> fill >> rounding;
            b.penWidth = pen;
            b.color = color;
            b.filled = filled;
            b.fill = fill;
            b.rounding = rounding;
            page.boxes.push_back(b);
            break;
        }
        case TagPicture: {
            PictureItem p;
            p.box = getRect(s);
            s >> p.data;
            page.pictures.push_back(std::move(p));
            break;
        }
        case TagLine: {
            qint32 x1, y1, x2, y2, pen;
            quint32 color;
            s >> x1 >> y1 >> x2 >> y2 >> pen >> color;
            page.lines.push_back(LineItem { x1, y1, x2, y2, pen, color });
            break;
        }
        case TagText: {
            TextRun t;
            t.box = getRect(s);
            t.text = getString(s);
            t.font.family = getString(s);
            qint32 size, style, angle;
            quint32 color;
            quint8 align, clip, wrap;
            s >> size >> style >> color >> align >> clip >> wrap >> angle;
            if (align > 2)
                return damaged;
            t.font.size = size;
            t.font.style = style;
            t.font.color = color;
            t.align = Align(align);
            t.clip = clip;
            t.wrap = wrap;
            t.angle = angle;
            page.texts.push_back(std::move(t));
            break;
        }
        default:
            return damaged;
        }
    }
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return damaged;
    return page;
}

Error writePageFile(const QString &path, const Page &page)
{
    // Written beside and renamed into place: a reader never sees half a page. No sync to disk: the
    // spool lives no longer than its run.
    const QString partial = path + QStringLiteral(".part");
    QFile file(partial);
    const auto failed = [&](const QString &detail) {
        file.remove();
        return makeError(QStringLiteral("Unable to write the page file ") + path + QStringLiteral(".|") + detail,
            QStringLiteral("Error"));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(file.errorString());
    const QByteArray bytes = encodePage(page);
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failed(file.errorString());
    file.close();
    QFile::remove(path);
    if (!file.rename(path))
        return failed(file.errorString());
    return {};
}

Result<Page> readPageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(
            QStringLiteral("Unable to open the page file ") + path + QStringLiteral(".|") + file.errorString(),
            QStringLiteral("Error"));
    return decodePage(file.readAll(), QFileInfo(path).fileName());
}

// ---- spool

QString SpoolFolder::root()
{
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
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QTemporaryDir dir(base + QStringLiteral("/run-XXXXXX"));
    if (!dir.isValid())
        return makeError(QStringLiteral("Unable to create the report page folder ") + base + QStringLiteral(".|")
                + dir.errorString(),
            QStringLiteral("Error"));
    dir.setAutoRemove(false);
    return std::shared_ptr<SpoolFolder>(new SpoolFolder(dir.path()));
}

SpoolFolder::~SpoolFolder()
{
    if (m_keep || m_path.isEmpty())
        return;
    QDir(m_path).removeRecursively();
}

QString SpoolFolder::pagePath(int number) const
{
    return m_path + QStringLiteral("/page") + QString::number(number).rightJustified(6, QLatin1Char('0'))
        + QLatin1String(kPageFileSuffix);
}

int SpoolFolder::purgeStale(int hours)
{
    static const QRegularExpression runName(QStringLiteral("^run-[A-Za-z0-9]{6}$"));
    static const QRegularExpression ownFile(QStringLiteral("^(page\\d{6}\\.kpg(\\.part)?|(Cnv|fax)\\d{1,5}\\.txt)$"));
    QDir base(root());
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-qint64(hours) * 3600);
    int removed = 0;
    for (const QFileInfo &info : base.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!runName.match(info.fileName()).hasMatch() || info.lastModified() > limit)
            continue;
        QDir run(info.absoluteFilePath());
        bool onlyOurs = true;
        for (const QFileInfo &f :
            run.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)) {
            if (f.isFile() && !f.isSymLink() && ownFile.match(f.fileName()).hasMatch())
                QFile::remove(f.absoluteFilePath());
            else
                onlyOurs = false;
        }
        if (onlyOurs && base.rmdir(info.fileName()))
            ++removed;
    }
    return removed;
}

// ---- page set

Result<Page> PageSet::page(int index) const
{
    if (index < 0 || index >= count())
        return makeError(QStringLiteral("The report has no page ") + QString::number(index + 1) + QStringLiteral("."),
            QStringLiteral("Error"));
    return readPageFile(m_files.at(index));
}

PageSet PageSet::fromFolder(const QString &folder)
{
    QDir dir(folder);
    QStringList files;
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
    if (m_folder && QFileInfo(file).absolutePath() == QFileInfo(m_folder->path()).absoluteFilePath()
        && !m_files.contains(file))
        QFile::remove(file);
}

Error numberPages(const PageSet &pages)
{
    static const QString placeholder = QStringLiteral("Page xxxxx of xxxxx");
    const int total = pages.count();
    for (int n = 0; n < total; ++n) {
        Result<Page> page = pages.page(n);
        if (!page)
            continue; // a page that cannot be read is left as it is
        for (TextRun &run : page->texts) {
            const qsizetype at = run.text.indexOf(placeholder);
            if (at < 0)
                continue;
            const QString text = QStringLiteral("Page ") + QString::number(n + 1).left(5) + QStringLiteral(" of ")
                + QString::number(total).left(5);
            const int pad = (19 - int(text.size())) / 2;
            QString centred = QString(QString(pad, QLatin1Char(' ')) + text).leftJustified(19, QLatin1Char(' '));
            run.text.replace(at, placeholder.size(), centred);
            if (Error e = writePageFile(pages.file(n), *page))
                return e;
            break;
        }
    }
    return {};
}

} // namespace report
