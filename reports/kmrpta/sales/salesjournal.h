#pragma once

// The sales journals: the detail journal of item lines by document (R_SalesJournal), and the two
// one-line-per-document summaries (R_SalesJournalSummary, R_SalesJournalSummary2), with their
// prompts GetDate and GetDate2.

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "reports/kmrpta.h"

#include <QString>

#include <memory>
#include <optional>

namespace ui
{
class WindowContext;
}

namespace report
{
class Band;
}

// One run's answers of a journal prompt. A run keeps its own copy until it ends.
struct JournalChoice {
    QString type = QStringLiteral("I"); // "I" invoice, "D" debit note, "C" credit note, "S" cash sale
    std::int16_t order = 1; // 1 by date, 2 by document number
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    QString docNo1, docNo2;
};

// The source module of a document kind ("ARB", "ADN", "ACN", "ACS"), and the titles.
QString journalSourceModule(const QString &type);
QString journalDetailTitle(const QString &type);
QString journalSummaryTitle(const QString &type);

// The prompts: nothing on Cancel. `mode` "P" hides "Cash Sales".
std::optional<JournalChoice> GetDate(ui::WindowContext &context, const QString &mode, const QString &title);
std::optional<JournalChoice> GetDate2(ui::WindowContext &context, const QString &mode, const QString &title);

// The document-number range last confirmed in a journal summary or vendor range (the vendor
// prompt opens on it).
std::pair<QString, QString> lastIdRange();
void setLastIdRange(const QString &first, const QString &last);

// The page header the lists share: company, date, time, page and title; the body starts at 560.
void listPageHeader(report::Band &head, int width);

std::unique_ptr<report::ReportProcedure> makeSalesJournal(const JournalChoice &choice);
// `second`: R_SalesJournalSummary2.
std::unique_ptr<report::ReportProcedure> makeSalesJournalSummary(const JournalChoice &choice, bool second);

// The dispatcher's procedures of codes 400, 401 and 460.
ReportCommand salesJournalCommand(std::int16_t code);
