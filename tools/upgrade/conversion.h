#pragma once

// The table conversion procedure: a company's file is read under its old layout, written under the
// new one into a file of the new extension, keyed once, and the two are swapped by renaming, the
// old one kept under the old version's extension. Copy, keys, both renames and the log record are
// one unit per company and file: an error, a "No" or a crash leaves that company as it was.

#include "platform/store/error.h"
#include "platform/store/value.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace abc
{
struct TableInfo;
}

namespace upgrade
{

class Run;
struct Company;

// Copies a record field by field by label: a text cut to the new width, a number converted to the
// new type by value (a decimal with more places rounded to the target's); fields the old layout
// lacks keep what `to` held.
void copyByLabel(const abc::TableInfo &from, const store::Row &old, const abc::TableInfo &to, store::Row &out);

// A record of a layout holding its declared defaults.
store::Row blankRecord(const abc::TableInfo &info);

struct TableConversion {
    QString base; // "company"
    const abc::TableInfo *oldLayout = nullptr;
    const abc::TableInfo *newLayout = nullptr;
    QString newExtension; // ".425"
    QString oldExtension; // ".420"
    const char *readKey = nullptr; // key of the old file to read in, record order without one
    QString caption = QStringLiteral("Upgrade progress");
    QString windowText; // ?STRING1
    // The progress line for record n of total.
    std::function<QString(std::int64_t n, std::int64_t total, const store::Row &old)> progressLine;
    // Builds the new record from the old one, after the copy by label.
    std::function<void(const store::Row &old, store::Row &out)> copy;
    // False leaves an old record out of the new file (it stays in the file kept under the old
    // extension); called again with `appended` true once the record is in, where false stops the
    // company's copy (after telling the user why).
    std::function<bool(const store::Row &old, bool appended)> keep;
    // False passes a company by, untouched and unlogged (a file the conversion needs is missing).
    std::function<bool(const Company &company)> wanted;
    // Runs in a company before its records are copied (opens a file the copy reads beside).
    std::function<void(const Company &company)> beforeCopy;
    std::function<void()> afterCopy;
    // The log-guarded form: each company's file is guarded by its own upgrade-log record, written
    // in the same unit as the swap; without a key, the flag-guarded form.
    QString logKey;
    QString logText;
    // Messages.
    QString clearFailure;
    QString openFailure;
    QString firstRename;
    QString secondRename;
};

// Not an error to handle: each company's failure has been told and left in its upgrade log to run
// again, so a step that goes on regardless may leave it.
struct ConversionResult {
    bool failed = false; // some company failed
    int converted = 0; // companies that came through both renames
};

// A conversion guarded per company by its upgrade-log record, with the messages that name the base
// file and its extensions; the progress line shows the count, the total and the old field `shown`.
TableConversion loggedConversion(const QString &base, const abc::TableInfo &from, const abc::TableInfo &to,
    const QString &newExt, const QString &oldExt, const QString &caption, const QString &title, const QString &logKey,
    const QString &logText, const char *shown);

// Sets `keep` to take the first old record of each value of these whole-number fields per company;
// records after it with the same values stay in the old file only, and the user is told which.
void keepFirstOf(TableConversion &conversion, std::initializer_list<const char *> fields);

// The conversion over every company of the run that is not current.
ConversionResult convertTable(Run &run, const TableConversion &conversion);

// A seam for tests: called before each record is appended; an error stops that company's copy.
void setAppendFault(std::function<store::Error(const QString &file, std::int64_t n)> fault);

} // namespace upgrade

namespace upgrade
{

// The fields of a row by name (decimals as scaled whole numbers, dates and times as their numbers).
class Fields
{
public:
    Fields(const abc::TableInfo &info, store::Row &row)
        : m_info(info)
        , m_row(row)
    {
    }
    store::Value &operator[](const char *name);
    QString text(const char *name) { return store::asText((*this)[name]); }
    std::int64_t number(const char *name) { return store::asInt((*this)[name]); }

private:
    const abc::TableInfo &m_info;
    store::Row &m_row;
};

} // namespace upgrade
