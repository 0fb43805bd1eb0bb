#pragma once

#include "sys/imports/fieldmap.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
}

namespace kmsys
{

struct OutlookItem;

struct [[nodiscard]] OutlookImportResult {
    qint64 total = 0; // contacts or messages imported
    qint64 items = 0; // items read, every class
    qint64 broken = 0; // items of the file that could not be read
    qint64 refused = 0; // items read or broken that were not imported, each with its log line
    bool cancelled = false;
    QString failure; // a run that could not start or write, else blank
};

struct OutlookContactOptions {
    QString path; // the file the items come from
    QString folder; // a folder of it; blank: its contacts
    int nameFormat = 0; // 0 "Full Name", 1 "FirstName LastName", 2 "LastName, FirstName"
    std::vector<MappingRow> mapping;
    QString logPath;
};

// Imports the contacts of the file on the context's own buffers and connection. Each contact with
// its satellites, new category and new company is one unit; units are committed in batches, so a
// cancelled run keeps what it wrote. `progress` (may be null) follows the items and is asked for
// Cancel between them.
OutlookImportResult importOutlookContacts(abc::Context &db, const OutlookContactOptions &options, ui::Progress *progress);

// The contact name an item gets by the name format.
QString outlookContactName(const OutlookItem &item, int nameFormat);
// The value a mapping row's source number reads of an item, converted as the import stores it;
// country names become codes of HV_COUNTRY (the system's default country when none matches).
QString outlookSourceValue(abc::Context &db, const OutlookItem &item, std::int16_t sourceNo, int nameFormat);
// A date value of the mail program's items ("1970-05-12", "19700512", with or without a time) as a
// day number; 0 when it is none or has no year.
std::int32_t outlookDayNumber(const QString &value);

struct OutlookMailOptions {
    QString path;
    QString folder; // blank: the file's messages
    std::int32_t folderNo = 0; // the work-group mail folder
    std::int32_t date1 = 0; // first and last received day imported
    std::int32_t date2 = 0;
    int mailType = 1; // 1 "Mail received", 2 "Mail sent"
    QString logPath;
};

// Imports the messages received from date1 to date2 into the work-group mail store. A message
// and its bodies are one unit; the duplicate test (by the whole entry id) and the add run under
// the store's write lock, as a receive stores.
OutlookImportResult importOutlookMail(abc::Context &db, const OutlookMailOptions &options, ui::Progress *progress);

// The logs of the two imports: "outlook.log" and "olmsg.log" in the system folder.
QString outlookContactLogPath();
QString outlookMailLogPath();

} // namespace kmsys
