#pragma once

#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "reports/kmrptb/forms/stockdocform.h"

#include <QString>

#include <vector>

namespace report
{
class ReportWriter;
class RunContext;
}

namespace store
{
struct Error;
}

// What the stock document form and its labels read the same way.

// One printed line of a stock document; `document` counts the documents kept.
struct StockDocLine {
    std::size_t document = 0;
    kmdata::STC_HDR_Record header;
    kmdata::STCITEM_Record line;
    QString memo; // the line's extra text (STCISUB)
};

store::Error openStockDocTables(abc::Context &db);
// Whether a document passes the type, the number or date range and the accounts.
bool stockDocSelected(const kmdata::STC_HDR_Record &sth, const StockDocSelection &selection);
// The documents of the selection's type and number range, each kept line once (a location list
// drops lines, and so their totals).
void readStockDocLines(abc::Context &db, const StockDocSelection &selection, report::RunContext &run,
    std::vector<StockDocLine> &rows);
// The documents of the selection, by number or (byDate) by date.
void readStockDocs(abc::Context &db, const StockDocSelection &selection, report::RunContext &run,
    std::vector<kmdata::STC_HDR_Record> &docs);

// The name of a document type (SYS_ANO of company "998"), blank when not on file.
QString stockDocTypeName(abc::Context &db, const QString &sourceModule);
// "Tran_Desc", "PrintedBy", "DatePrinted" and "TimePrinted".
void setPrintedValues(report::ReportWriter &w, const QString &typeName);
// A document's own, account and delivery-address values.
void setStockDocValues(abc::Context &db, report::ReportWriter &w, const kmdata::STC_HDR_Record &sth);
