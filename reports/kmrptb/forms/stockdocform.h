#pragma once

#include "reports/kmrpta.h"
#include "reports/kmrptb/forms/printforms.h"
#include "platform/rt/date.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/products.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace abc
{
class Context;
}

namespace report
{
class ReportProcedure;
}

// R_InventoryForm and R_InventoryShipLabel: stock documents (STC_HDR) on the user's stock-document
// forms (type 30, one list per document type) and on label sheets (type 52).

constexpr std::int16_t kStockDocForm = 30;
constexpr std::int16_t kStockLabelForm = 52;

// What the stock document prompts were answered with.
struct StockDocSelection {
    QString sourceModule; // the document type of the run
    QString first; // document numbers
    QString last;
    bool accountFilter = false; // only the accounts of `accounts`
    ACCSELECTEDQUEUE accounts;
    bool byDate = false; // the date range applies
    rt::Date firstDate = 0;
    rt::Date lastDate = 0;
    bool locationFilter = false; // only the lines at `locations`
    StkLocationQueue locations;
    int labelStart = 1; // the labels' first place on the sheet
};

// The forms of type 30 made for a document type, in name order.
QStringList stockDocFormNames(abc::Context &db, const QString &sourceModule);

// GetDocNo_Inventory: the range (both ends preset to the document's number), the form of the
// document type, dates, accounts, locations and paper. True when confirmed; the form and paper are
// then in printFormChoice().
bool GetDocNo_Inventory(ui::WindowContext &context, const QString &mode, const QString &caption, StockDocSelection &selection);
// GetDocNo_InventoryLabel: the label form of type 52 (made when there is none), the documents by
// number or date, accounts and the first label's place.
bool GetDocNo_InventoryLabel(ui::WindowContext &context, const QString &caption, StockDocSelection &selection);

std::unique_ptr<report::ReportProcedure> makeStockDocFormReport(const StockDocSelection &selection, const PrintFormChoice &form);
std::unique_ptr<report::ReportProcedure> makeStockLabelReport(const StockDocSelection &selection, const PrintFormChoice &form);

// The selection a print choice starts from: the document's type and number as both ends.
StockDocSelection stockDocSelectionOf(const ReportRun &run);

// The dispatcher's procedures of codes 109 and 116 (the document number, its type).
ReportCommand stockDocFormCommand();
ReportCommand stockLabelCommand();
