#pragma once

#include "platform/report/pagefile.h"
#include "platform/rt/date.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The report archive: the page files of a finished report kept in the installation's archive
// tables under a header that names the report and its owner.

// The most pages one archived report holds.
inline constexpr int kArchivePageLimit = 2000;

// Stores the page files (full paths, page order; the first empty entry ends the list) under a new
// header with the description, owned by the logged-in user. Returns the pages stored. A list
// whose first file is missing stores nothing and says nothing; more pages than the limit are
// refused with a message and nothing stored.
int SF_RPTTOARCHIVE(const QStringList &pageFiles, const QString &description);

struct ArchivedReport {
    QString oid;
    QString description;
    QString createdBy;
    QString notes;
    rt::Date date = 0;
    rt::Time time = 0;
};

// The headers the user owns, in description order.
std::vector<ArchivedReport> archivedReports(const QString &userOid);
// The pages of a header, written back into a private spool folder that goes with the page set.
// Pages that cannot be written are told and left out.
report::Result<report::PageSet> restoreArchivedReport(const QString &headerOid);
// Deletes a header with its pages; false when it is not there.
bool deleteArchivedReport(const QString &headerOid);
// Changes a header's description (cut to 100 characters) and notes; false when it is not there.
bool updateArchivedReport(const QString &headerOid, const QString &description, const QString &notes);
// The form "User Report Archive" of one header for a change or view request (ui::Request); an
// insert is refused, as archived reports come only from the previewer. Returns the ui::Response.
int UpdateUser_rpt(int request, const QString &headerOid, QWidget *parent = nullptr);
// Shows an archived report in the previewer.
void SF_ViewReportArchive(const QString &headerOid);

// The window "Reports Archive": the user's archived reports, to preview, refresh or delete, and the
// "Discussion" tab, the chat among the users logged in to the installation. Opened with the request
// ViewRecord, nothing is inserted, changed or deleted.
// Controls: the list "REPORTLIST", buttons "INSERT", "CHANGE", "DELETE", "PREVIEW", "REFRESH", "CLOSE".
std::unique_ptr<ui::WindowManager> makeReportArchiveWindow(ui::WindowContext &context);
// Opens it on a context of its own, in the frame's area.
void SF_Messaging();
