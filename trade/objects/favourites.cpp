/*
 * Searches web favourites, decides which stored commands may be opened, and imports a browser's
 * bookmark file line by line. On import each line goes from raw bytes to text, then to a
 * BookmarkLine with its entities decoded, then to at most one insert in KM_CTRL or KM_IFAV. The
 * category OID set by a folder line is carried by the caller's variable to the links after it, so
 * lines must be imported in file order. Search and import both work through the record buffers of
 * the given context, so what a buffer held before is lost.
 */
#include "trade/objects/favourites.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_ifav.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "sys/autono.h"
#include "util/shell.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

using namespace kmdata;

namespace kmtrade
{

namespace
{

// Text beyond the 40th character of a field takes no part in a search, so a word further on in
// long notes is not found.
constexpr int kMatchWidth = 40;

// The cut comes before the upper-casing, because upper case can lengthen a text (one sharp s
// becomes two letters) and the width counts the characters as stored.
QString searchValue(const QString &value)
{
    // Blanks are dropped after the cut, since the cut itself can leave some at the end; EndsWith
    // would then miss its text.
    return rt::clip(value.left(kMatchWidth)).toUpper();
}

// The text from `from` up to the character before the next "<" (empty when there is none).
QString textBeforeTag(const QString &line, qsizetype from)
{
    // A title whose closing tag is not on the same line gives an empty text, which the callers
    // take as no name.
    const qsizetype end = line.indexOf(u'<', from);
    return end < 0 ? QString() : line.mid(from, end - from);
}

// A line of the file as text: UTF-8 as browsers write it now, else the single-byte form older
// exports used, so that no name comes in with replacement characters.
QString bookmarkText(QByteArray bytes)
{
    // Strips a CR LF pair as well as a lone LF, since readLine leaves the line ending on.
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    // Stateless makes each line stand alone, so a character cut off at the line's end counts as an
    // error. The decoder converts only when the text is built, so hasError has to be asked after
    // that. One bad byte sends the whole line to Latin-1: "Caf" followed by byte E9 is not UTF-8
    // and is read as "Café".
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace

// A blank command is refused before the classifier is asked, and any class other than Web is
// refused too, so a new ShellTarget value stays closed here until it is added.
bool isOpenableFavourite(const QString &command)
{
    const QString target = rt::clip(command).trimmed();
    return !target.isEmpty() && classifyShellTarget(target, QString()) == ShellTarget::Web;
}

// EndsWith looks at the end of the 40-character cut, not of the full value. With Contains, a blank
// search text matches every value.
bool favouriteFieldMatches(const QString &value, const QString &search, FavouriteMatch how)
{
    const QString wanted = rt::clip(search).toUpper();
    const QString v = searchValue(value);
    switch (how) {
    case FavouriteMatch::StartsWith:
        return v.startsWith(wanted);
    case FavouriteMatch::EndsWith:
        return v.size() >= wanted.size() && v.endsWith(wanted);
    case FavouriteMatch::Contains:
        break;
    }
    return v.contains(wanted);
}

// The hits are emptied before the file is opened, so a failed open leaves none; a read error later
// in the walk returns with the hits found so far still in the list.
store::Error searchFavourites(abc::Context &db, const FavouriteSearch &search, std::vector<FavouriteHit> &hits,
    const std::function<void(const QString &)> &step)
{
    hits.clear();
    abc::FileManager &file = Access_KM_IFAV(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(file, QStringLiteral("R")))
        return e;
    KM_IFAV_Record &fav = KM_IFAV_RECORD(db);
    // Sets the walk on the description key with no start value; this order is what gives the hits
    // theirs.
    file.set(file.info().keyIndex("PK_DESC1"));
    for (;;) {
        store::Error e = file.next();
        if (e.code == store::RecordNotAvailable)
            break;
        if (e)
            return e;
        // The record just read is still in the shared buffer and is tested after this call, so a
        // step must not move KM_IFAV.
        if (step)
            step(fav.DESC1.str());
        QString field;
        // Both ends of the range count, and the ticked fields and search text are ignored.
        if (search.byDate) {
            if (fav.DATE_ENTERED >= search.from && fav.DATE_ENTERED <= search.to)
                field = QStringLiteral("Date created");
        } else {
            const std::pair<bool, std::pair<const char *, QString>> fields[] = {
                { search.description, { "Description", fav.DESC1.str() } },
                { search.command, { "Command", fav.COMMAND1.str() } },
                { search.notes, { "Notes", fav.NOTES.str() } },
            };
            // The first ticked field that matches names the hit: a text found in both command and
            // notes is reported as "Command".
            for (const auto &[ticked, named] : fields)
                if (ticked && favouriteFieldMatches(named.second, search.text, search.match)) {
                    field = QString::fromLatin1(named.first);
                    break;
                }
        }
        if (field.isEmpty())
            continue;
        // The key is unique by description: each favourite comes once, already in order.
        hits.push_back({ fav.DESC1.str(), fav.COMMAND1.str(), fav.DATE_ENTERED, field, fav.OID.str(), fav.OPT1 });
    }
    return store::Error();
}

QString decodeCharacterEntities(const QString &text)
{
    static const QHash<QString, QString> named = {
        { QStringLiteral("amp"), QStringLiteral("&") },
        { QStringLiteral("lt"), QStringLiteral("<") },
        { QStringLiteral("gt"), QStringLiteral(">") },
        { QStringLiteral("quot"), QStringLiteral("\"") },
        { QStringLiteral("apos"), QStringLiteral("'") },
        { QStringLiteral("nbsp"), QString(QChar(0xA0)) },
    };
    // A decoded character is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype semi = text.at(i) == u'&' ? text.indexOf(u';', i + 1) : -1;
        // The semicolon may stand at most 10 places after the ampersand, enough for "&#1114111;"
        // (9), the highest code point. A plain ampersand in a title is thus not paired with a
        // semicolon far behind it.
        if (semi < 0 || semi - i > 10) {
            out += text.at(i++);
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        QString decoded;
        if (name.startsWith(u'#')) {
            bool ok = false;
            // "#x27" is read as hexadecimal 27 and "#39" as decimal 39; both give the apostrophe.
            const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                                        : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and values above 10FFFF are no characters; they leave the result
            // empty and the entity stays as written.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
                decoded = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        } else {
            decoded = named.value(name.toLower());
        }
        // Only the ampersand is copied, and the scan goes on right behind it, so an entity
        // starting inside the rejected text is still found: "&&amp;" gives "&&".
        if (decoded.isEmpty()) {
            out += text.at(i++);
            continue;
        }
        out += decoded;
        i = semi + 1;
    }
    return out;
}

BookmarkLine readBookmarkLine(const QString &raw)
{
    const QString line = raw.trimmed();
    BookmarkLine read;
    // Markers are matched in upper case only. The attributes between "<H3" and the next ">" are
    // skipped.
    if (const qsizetype at = line.indexOf(QLatin1String("<DT><H3")); at >= 0) {
        const qsizetype h3 = line.indexOf(QLatin1String("<H3"), at);
        const qsizetype close = line.indexOf(u'>', h3);
        if (close < 0)
            return read;
        read.name = rt::clip(decodeCharacterEntities(textBeforeTag(line, close + 1)));
        if (!read.name.isEmpty())
            read.kind = BookmarkLine::Folder;
        return read;
    }
    if (const qsizetype at = line.indexOf(QLatin1String("<DT><A HREF=")); at >= 0) {
        const qsizetype href = line.indexOf(QLatin1String("<A HREF="), at);
        const qsizetype open = line.indexOf(u'"', href);
        if (open < 0)
            return read;
        const qsizetype shut = line.indexOf(u'"', open + 1);
        const qsizetype end = shut < 0 ? open + 1 : shut;
        if (shut >= 0)
            read.address = decodeCharacterEntities(line.mid(open + 1, shut - open - 1)).trimmed();
        // The tag's end is sought from the closing quote on, so a ">" inside the address does not
        // end it early.
        const qsizetype close = line.indexOf(u'>', end);
        if (close < 0)
            return read;
        read.name = rt::clip(decodeCharacterEntities(textBeforeTag(line, close + 1)));
        if (!read.name.isEmpty())
            read.kind = BookmarkLine::Link;
    }
    return read;
}

// The category is changed only by a folder that was found or added, and stays in force until the
// next folder line. Each insert stands by itself; there is no unit here around a folder and its
// links.
store::Error importBookmarkLine(abc::Context &db, const BookmarkLine &line, QString &category, BookmarkImport &tally)
{
    if (line.kind == BookmarkLine::Folder) {
        abc::FileManager &codes = Access_KM_CTRL(db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(codes))
            return e;
        KM_CTRL_Record &ctrl = KM_CTRL_RECORD(db);
        codes.clearBuffer();
        ctrl.TYPE1 = kFavouriteCategoryType;
        ctrl.DESC1 = line.name; // cut to the field's 40 characters
        if (codes.fetch("DK_TYPEDESC").ok()) {
            category = ctrl.OID.str();
            return store::Error();
        }
        // The name is read back from the field before the buffer is cleared, so the row is
        // inserted with the same cut text that was looked up, and a later import of a long folder
        // name finds it again.
        const QString name = ctrl.DESC1.str();
        codes.clearBuffer();
        ctrl.OID = GV_CSYSTEM.GETOID(2);
        ctrl.TYPE1 = kFavouriteCategoryType;
        ctrl.CODESTR = kmsys::generatedCode();
        ctrl.DESC1 = name;
        if (store::Error e = codes.insert())
            return e;
        ++tally.categories;
        category = ctrl.OID.str();
        return store::Error();
    }
    if (line.kind != BookmarkLine::Link)
        return store::Error();
    abc::FileManager &favs = Access_KM_IFAV(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(favs))
        return e;
    KM_IFAV_Record &fav = KM_IFAV_RECORD(db);
    favs.clearBuffer();
    fav.DESC1 = line.name;
    if (favs.fetch("PK_DESC1").ok()) {
        ++tally.skipped;
        return store::Error();
    }
    // Taken from the field for the same reason as a folder's name: lookup and insert must use the
    // same text.
    const QString description = fav.DESC1.str();
    favs.clearBuffer();
    fav.OID = GV_CSYSTEM.GETOID(2);
    fav.DESC1 = description;
    fav.COMMAND1 = line.address;
    fav.CAT_OID = category;
    fav.DATE_ENTERED = GV_CSYSTEM.KM.SYSDT;
    store::Error e = favs.insert();
    // Another workstation added the same description meanwhile: theirs stands.
    if (e.code == store::DuplicateKey) {
        ++tally.skipped;
        return store::Error();
    }
    if (!e)
        ++tally.favourites;
    return e;
}

// True means only that the file was opened, so the caller must also check `failed`. The tally is
// added to and not reset, so counts from an earlier file would run on.
bool importBookmarkFile(abc::Context &db, const QString &path, BookmarkImport &tally, QString &openError,
    store::Error &failed, const std::function<void(const QString &)> &step)
{
    failed = store::Error();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        openError = file.errorString();
        return false;
    }
    // Links ahead of the first folder line are stored with this blank category.
    QString category;
    // Whole lines: a browser writes a link's icon data before its title, far past any fixed width.
    while (!file.atEnd()) {
        const QString line = bookmarkText(file.readLine());
        if (step)
            step(line);
        if (store::Error e = importBookmarkLine(db, readBookmarkLine(line), category, tally)) {
            failed = e;
            break;
        }
    }
    return true;
}

} // namespace kmtrade
