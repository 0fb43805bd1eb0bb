#pragma once

#include "platform/rt/date.h"
#include "platform/store/error.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/forms/printforms.h"
#include "sys/lookups/companies.h"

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
class RunContext;
}

// The receivable documents on the user's print forms: invoices ("ARB"), debit notes ("ADN"),
// credit notes ("ACN") and cash sales ("ACS"), R_DebtorInvoice with its prompt GetDocno2.

// What GetDocno2 was answered with.
struct DebtorDocOptions {
    bool accountFilter = false; // only the accounts of the list
    ACCSELECTEDQUEUE accounts;
    rt::Date firstDate = 0;
    rt::Date lastDate = 0;
    QString firstNumber;
    QString lastNumber;
    bool byDate = false;
    bool unprintedOnly = false;
};

namespace kmdata
{
struct LETRANS_Record;
}

// Whether a document of the source module passes the answers: its account, its number range
// (compared as stored, case included) or date range, and unprinted only.
bool debtorDocSelected(const kmdata::LETRANS_Record &let, const QString &sourceModule, const DebtorDocOptions &options);
// The documents of the answers in number or date order, one that passes at a time, in the LETRANS
// buffer of `db` (open), until the range ends or the run is cancelled.
class DebtorDocWalk
{
public:
    DebtorDocWalk(abc::Context &db, const QString &sourceModule, const DebtorDocOptions &options);
    // The next document that passes, in the buffer; false at the end of the range or at Cancel.
    bool next(report::RunContext &run);

private:
    abc::Context &m_db;
    QString m_source;
    DebtorDocOptions m_options;
    bool m_started = false;
    bool m_ended = false;
};

// The prompt's kind letter and caption of a source module: "I" and "Print Invoice" for any module
// it does not know.
struct DebtorDocKind {
    QString letter;
    QString caption;
};
DebtorDocKind debtorDocKind(const QString &sourceModule);
// The form type of a kind letter ("I" 10, "D" 11, "C" 12, "S" 13, "O" 18), 0 for another.
std::int16_t debtorFormType(const QString &letter);

// The print with its answers and form. The documents it printed are listed once it has run.
class DebtorInvoiceReport;
std::unique_ptr<report::ReportProcedure> makeDebtorInvoiceReport(
    const QString &sourceModule, const DebtorDocOptions &options, const PrintFormChoice &form);
QStringList printedDocuments(const report::ReportProcedure &report);

// Marks the documents of a source module printed (LET:SYSTEM5 "1"), writing that field alone, all
// in one unit; a number not on file is passed over.
store::Error markDocumentsPrinted(abc::Context &db, const QString &sourceModule, const QStringList &documents);

// GetDocno2: the prompt of the print; false when cancelled. Sets the chosen form and paper
// (printFormChoice()).
bool GetDocno2(ui::WindowContext &context, const QString &kind, const QString &caption, DebtorDocOptions &options);

// The dispatcher's procedure of code 10 (the document number, the source module).
ReportCommand debtorInvoiceCommand();
