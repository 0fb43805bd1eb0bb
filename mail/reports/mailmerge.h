#pragma once

// The mail merges of a mailing list: every contact the list reaches merged into an RTF letter
// drawn into report pages for the previewer, or into a word-processor document through the
// delimited data file of the merge fields.

#include "platform/report/page.h"
#include "platform/rt/date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace abc
{
class Context;
}
namespace report
{
class ReportProcedure;
}
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace mailmerge
{

// The print group of the RTF merge: margins in inches, the paper in thousandths of an inch.
struct PrintGroup {
    double top = 1.0, bottom = 1.0, left = 1.0, right = 1.0;
    int paperWidth = 8500, paperHeight = 11000;
};
// Where each merged copy is drawn: from the top left margin, the paper less the margins.
report::Rect detailArea(const PrintGroup &print);

// R_MailMergeRtf: one merged copy of the RTF text a recipient, the copies' pages one after the
// other. A text without merge tags is drawn as it is for each, without reading any contact.
std::unique_ptr<report::ReportProcedure> makeMailMergeRtfReport(
    const QStringList &contacts, const QByteArray &rtf, const PrintGroup &print);

// When a contact reached a list: its own entry's date; else the date of the list entry of the
// last of its groups met in member-key order. With a range, `outside` tells whether any entry
// looked at lies outside it (the word-processor merge drops the contact at the first).
struct DateAdded {
    rt::Date date = 0;
    bool found = false;
    bool outside = false;
};
DateAdded dateAdded(
    abc::Context &db, const QString &listOid, const QString &contactOid, bool range, rt::Date from, rt::Date to);

// The merge field names of the data file: the contact catalogue's fields and its user strings'
// labels, each cut to 25 characters.
QStringList wordMergeFields(abc::Context &db);

// Writes the data file of the word-processor merge: the header line, then one line a contact
// that stays in (with `selected`, only those whose list entries lie within from..to). `progress`
// hears each contact's name and may stop the run (false). The number of data lines; -1 when the
// file cannot be written (`error` says why).
int writeWordMergeData(abc::Context &db, const QString &listOid, const QStringList &contacts, bool selected,
    rt::Date from, rt::Date to, const QString &path, QString *error = nullptr,
    const std::function<bool(const QString &name)> &progress = {});

} // namespace mailmerge

// The windows: "Mail Merge Quick Letter Using Mailing List" and "MS Word Mail Merge Using
// Mailing List", each opened on the list whose OID it is given.
std::unique_ptr<ui::WindowManager> makeMailMergeUseMailList_Rtf(ui::WindowContext &context, const QString &listOid);
std::unique_ptr<ui::WindowManager> makeMailMergeUseMailList(ui::WindowContext &context, const QString &listOid);
void MailMergeUseMailList_Rtf(const QString &listOid);
void MailMergeUseMailList(const QString &listOid);
