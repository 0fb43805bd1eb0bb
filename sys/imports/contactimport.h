#pragma once

#include "sys/imports/fieldmap.h"

#include <QString>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace abc
{
class Context;
class FileManager;
} // namespace abc

namespace ui
{
class Progress;
}

namespace kmsys
{

// What the contact import reads of a line: fixed-length rows 1 to 18 or the column entries 1 to 70.
struct ContactImportLayout {
    static constexpr int kRows = 18;
    static constexpr int kEntries = 70;
    QString fileName;
    QString type = QStringLiteral("0"); // "0" fixed-length, "1" separated
    QString separator = QStringLiteral(",");
    std::array<bool, kRows> checked {};
    std::array<std::array<int, 2>, kRows> positions {}; // start and end, from 1
    std::array<int, kEntries> columns {}; // 1 to 50; 0 not in the file
};

// The stored layout ("SO1"/"SO2"): false, and nothing changed, when there is none. Row 18's
// positions are not stored; a row is ticked when both its stored positions are other than 0.
bool readImportLayout(abc::Context &db, ContactImportLayout &layout);
// 0 or the file error.
int storeImportLayout(abc::Context &db, const ContactImportLayout &layout);

struct ContactImportOptions {
    ContactImportLayout layout;
    bool updateExisting = false; // "if name exists, update record"
    std::vector<MappingRow> mapping;
    QString logPath;
};

struct [[nodiscard]] ContactImportResult {
    qint64 total = 0; // contacts imported or updated, this run and the interrupted one it resumed
    qint64 refused = 0; // lines refused, this run and the interrupted one it resumed
    qint64 records = 0; // records handled by this run
    qint64 resumedAfter = 0; // records of an interrupted run passed over
    bool cancelled = false;
    QString failure; // a run that could not start or write, else blank
};

// Imports the file line by line on the context's own buffers and connection. Each line's contact,
// satellites, new category and company are one unit; lines are committed in batches together with
// the point the run has reached, so a run that was cancelled or killed and is started again over
// the same unchanged file with the same options goes on after the last committed line. The log
// names each committed line once: a batch's lines are written just before its commit, and what a
// killed run wrote for a batch it never committed is cut off by the next run. A first line that
// names the map's fields is the file's heading and passed over. The point is held for the run's
// length: a second run while one is under way is refused (a run whose process died holds nothing).
// `progress` (may be null) gets the line being imported and is asked for Cancel between lines.
ContactImportResult importContacts(abc::Context &db, const ContactImportOptions &options, ui::Progress *progress);

// Clears the context's KM_CONTACT buffer and gives it the defaults of an imported contact: a new
// object id, "MCR", on the mailing labels, today, this user, active.
void setNewContactDefaults(abc::Context &db);

// The category code (KM_CTRL "MD1") of a description, added when there is none: its first seven
// characters and a digit, drawn again while taken; nothing when it cannot be added. `added` tells
// whether it was added now.
std::optional<QString> importCategoryCode(abc::Context &db, const QString &description, bool *added = nullptr);
// The OID of the company of that name, added (with the next account code) when there is none;
// blank when it cannot be added. `added` tells whether it was added now.
QString importCompanyOid(abc::Context &db, const QString &name, bool *added = nullptr);

// Opens the tables of an import run through the common opener ("S"); false with `failure` ("Unable
// to open" the file and the error) at the first that cannot be opened.
bool openImportTables(std::initializer_list<abc::FileManager *> files, QString &failure);

// Names the import log `path` as the context's WFILE01 and opens it, made empty when missing.
abc::FileManager &openImportLog(abc::Context &db, const QString &path);

// "Import Done. Total Records=" and the count as a 20-character text; after it, when there are any,
// how many records (lines, cards, contacts) were refused, which the log says why, and the record a
// resumed run went on after.
QString importDoneText(qint64 total, qint64 refused = 0, qint64 resumedAfter = 0);
// What a contact import's window says at its end.
QString importDoneText(const ContactImportResult &result);
// The refusal of a run while another imports contacts.
QString contactImportBusyText();
// The source field's value in a line: its fixed-length row or its column entry, blank when it
// has no place in the layout; left-aligned and cut to 200 characters.
QString sourceValue(
    const ContactImportLayout &layout, std::int16_t sourceNo, const QString &line, const QStringList &columns);
// The log of the contact import: the installation's system folder and "contact.log".
QString contactImportLogPath();

} // namespace kmsys
