#pragma once

#include "platform/rt/date.h"
#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

// Web favourites without windows: the search's match rule and walk, the bookmark-file reader and
// the import that turns its folders into categories and its links into favourites, and the rule of
// what a favourite may open.
namespace kmtrade
{

// The category and group rows of KM_CTRL.
inline const QString kFavouriteCategoryType = QStringLiteral("MD6");
inline const QString kFavouriteGroupType = QStringLiteral("MD7");

// ---- opening -----------------------------------------------------------------------------------

// Whether a favourite's command may be handed to the desktop's browser: only an http or https
// address is. A stored command is anybody's text (an imported bookmark, another user's entry), so
// a program, a file or another scheme is never started from a favourite.
bool isOpenableFavourite(const QString &command);

// ---- search ------------------------------------------------------------------------------------

enum class FavouriteMatch { Contains = 1, StartsWith = 2, EndsWith = 3 };

// The search's test of one field: the first 40 characters of the value, in upper case without
// trailing blanks, against the search text in upper case without trailing blanks.
bool favouriteFieldMatches(const QString &value, const QString &search, FavouriteMatch how);

struct FavouriteSearch {
    bool description = false;
    bool command = false;
    bool notes = false;
    bool byDate = false; // "Date created": the date range alone decides
    FavouriteMatch match = FavouriteMatch::Contains;
    QString text;
    rt::Date from = 0;
    rt::Date to = 0;
};

struct FavouriteHit {
    QString description;
    QString command;
    rt::Date created = 0;
    QString field; // "Description", "Command", "Notes" or "Date created"
    QString oid;
    std::int32_t opt1 = 0;
};

// Walks KM_IFAV in description order by key position, calling `step` with each description before
// it is tested; the hits in description order, one per favourite.
store::Error searchFavourites(abc::Context &db, const FavouriteSearch &search, std::vector<FavouriteHit> &hits,
    const std::function<void(const QString &)> &step = {});

// ---- bookmark import ---------------------------------------------------------------------------

// One line of a browser's exported bookmark file as the import reads it.
struct BookmarkLine {
    enum Kind { Other, Folder, Link };
    Kind kind = Other;
    QString name; // the folder's name or the link's title, character entities decoded
    QString address; // a link's address, entities decoded
};

// Reads a line ("<DT><H3 ...>name</H3>" folders, "<DT><A HREF="address" ...>title</A>" links);
// a line with incomplete markers is Other.
BookmarkLine readBookmarkLine(const QString &line);

// Decodes the character entities a bookmark file writes ("&amp;", "&lt;", "&#39;", "&#x27;" ...);
// an unknown or unfinished entity stays as it stands.
QString decodeCharacterEntities(const QString &text);

struct BookmarkImport {
    int categories = 0; // category rows added
    int favourites = 0; // favourites added
    int skipped = 0; // links whose description was already there
};

// Imports one read line into the database: a folder becomes (or finds) the category in `category`;
// a link becomes a favourite of that category unless its description is there already. Nothing
// that exists is changed.
store::Error importBookmarkLine(abc::Context &db, const BookmarkLine &line, QString &category, BookmarkImport &tally);

// Imports a whole bookmark file, calling `step` with each line as read. False when the file cannot
// be opened, with the reason in `openError`; nothing is then added. A write that fails stops the
// import there with its error in `failed` (what was added before it stays).
bool importBookmarkFile(abc::Context &db, const QString &path, BookmarkImport &tally, QString &openError,
    store::Error &failed, const std::function<void(const QString &)> &step = {});

} // namespace kmtrade
