#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The quick searches: contacts found by a piece of text in their fields, phone numbers, e-mail
// addresses, duplicate names and addresses, and document links, over one or several databases.
// A search reads each database through a read-only connection of its own: it creates, writes and
// renames nothing, and a database or table it cannot open is passed over. It can run on a worker.
namespace kmcrm::quicksearch
{

enum class Kind { Contact, Phone, Email, Duplicate, Document, Mail };

// 1 Contains, 2 Starts with, 3 Ends with.
enum class MatchMode : std::int16_t { Contains = 1, StartsWith = 2, EndsWith = 3 };

// The text in upper case (Unicode-aware) without its trailing blanks; its leading blanks stay.
QString upperPattern(const QString &text);
// Whether `value` (upper-cased here) holds `pattern` as the mode says. No character of the pattern is
// special; a blank value never matches.
bool matches(const QString &value, const QString &pattern, MatchMode mode);

struct Database {
    QString code;
    QString name;
    QString folder; // the data folder, holding the database file
};

// How much of a stored message the mail search reads.
constexpr qsizetype kMessageSearchChars = 60000;

struct Options {
    Kind kind = Kind::Contact;
    QString text; // the search text as typed
    MatchMode mode = MatchMode::Contains;
    // Field n (1-based) ticked when bit n-1 is set: the contact search's eleven fields, the
    // duplicate search's two (names, addresses), the document search's five.
    std::uint32_t fields = 0;
    bool ignoreDomain = false; // e-mail search: the part before the at sign only
    QString userId; // private records of others are skipped
    QString installFolder; // for the country names
    // Mail search: the address text a mail list shows (type, From, To list, folder), and the text of
    // a message by its OID (none while no reader is given).
    std::function<QString(const QString &, const QString &, const QString &, std::int32_t)> addressText;
    std::function<QString(const QString &)> messageText;
};

// One row of a search. `text` is the second column: the contact (with "  of " and its company)
// for the contact and duplicate searches, the phone text or the address for the phone and e-mail
// searches, the description for the document search, the address text for the mail search.
struct Hit {
    QString database;
    QString text;
    QString label;
    QString matched;
    QString oid;
    QString name; // phone and e-mail searches: the contact's name
    QString company; // phone and e-mail searches: the company's name
    std::int32_t date = 0; // mail search: received date and time; `name` holds the subject
    std::int32_t time = 0;
};

struct [[nodiscard]] Result {
    std::vector<Hit> hits; // sorted as the search's list shows them
    int count = 0; // what "Records found: " shows
    bool cancelled = false;
};

// Called with the database code and the record's text as the search moves on (not for every
// record: often enough for a status line).
using Progress = std::function<void(const QString &code, const QString &text)>;

// Runs a search over the databases, in the order given. `cancel` stops it between records.
Result run(const Options &options, const std::vector<Database> &databases, const std::atomic<bool> *cancel = nullptr,
    const Progress &progress = {});

} // namespace kmcrm::quicksearch
