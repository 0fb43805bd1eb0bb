#pragma once

// The pieces the contact and company lists share: the shapes of their selections, their pages and
// the small text the bodies print in, and reading the current work-table row by column name.

#include "platform/report/layout.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactrun.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace abc
{
class FileManager;
}

namespace report
{
class ReportWriter;
}

namespace kmrpta
{

inline constexpr int kLine = 190;
inline constexpr int kFont = 8;

// A contact selection (WKMTMP1, with WKMTMP2 when `userRows`); the prompt's order when `promptOrder`,
// else name order.
SelectionReport::Shape contactShape(const char *procedure, bool userRows, const QString &failure, bool promptOrder);
// A company selection (WKMTMP4 with WKMTMP5), in the prompt's order or by company name.
SelectionReport::Shape companyShape(const char *procedure);
// A page whose detail area is the given body (thousandths of an inch).
report::PageSetup pageOf(report::Orientation orientation, int left, int top, int width, int height, int headerTop = 200);
// A page whose details flow under the page header, a body `width` wide (7.5 inches unless told).
report::PageSetup flowingPage(report::Orientation orientation, int left, int width = 7500);
// The body text smaller than the default; the header's own sizes stay.
void smallFont(report::ReportLayout &layout);
// A text column of the current row by its name, clipped.
QString textColumn(abc::FileManager &table, const QString &name);
// Every named text column of the current row into the writer under its own name.
void setTexts(report::ReportWriter &w, abc::FileManager &table, const QStringList &names);
// "PHONE1" ... "PHONE8" and the like.
QStringList numbered(const char *stem, int from, int to);
// The captions, numbers and extensions of phones 1 to 8.
QStringList phoneFields();
// The phone table of the detail blocks under its headings; the height it takes.
int phoneTable(report::Band &band, int x, int y, bool captions);

// A command whose prompt selects contacts (or companies) and whose report reads the selection
// (makeContactReport).
ReportCommand selectionReportCommand(std::int16_t code, const PromptCall &call, bool companies);
// The procedure of one of the six contact lists (commands 19 and 70 to 74); empty for another code.
ReportCommand contactListCommand(std::int16_t code);
// A contact list's report over a selection's tables; null for another command.
std::unique_ptr<report::ReportProcedure> makeContactList(std::int16_t command, std::unique_ptr<SelectionTables> tables);

} // namespace kmrpta
