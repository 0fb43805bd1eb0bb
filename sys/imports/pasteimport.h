#pragma once

#include <QString>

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

// Where the pasted contacts go: a list made or found by name, a list chosen by name, or none.
enum class PasteListOption { NewList = 0, CurrentList = 1, NoList = 2 };

struct PasteImportOptions {
    QString contactText; // names, one a line
    QString emailText; // addresses, line i belonging to name i
    PasteListOption list = PasteListOption::NewList;
    QString listName;
    QString logPath;
};

struct [[nodiscard]] PasteImportResult {
    qint64 total = 0;
    bool cancelled = false;
    QString failure; // a run that could not start, else blank
};

// The name a pasted line gives its contact: the name, else the address up to its at sign (the
// whole address without one), left-aligned and cut to 40.
QString pastedContactName(const QString &name, const QString &address);

// Imports the pasted lines on the context's own buffers and connection. The list is made in a unit
// of its own before the first line; each line's contact, "EMAIL1" address and list entry are one
// unit, so a cancelled run keeps whole lines only. `progress` (may be null) gets the line being
// imported and is asked for Cancel between lines.
PasteImportResult importPastedContacts(abc::Context &db, const PasteImportOptions &options, ui::Progress *progress);

// The log of the copy-and-paste import: the installation's system folder and "contact2.log".
QString pasteImportLogPath();

} // namespace kmsys
