#pragma once

#include "reports/kmrpta.h"
#include "reports/kmrptb/forms/debtordocs.h"
#include "reports/kmrptb/forms/printforms.h"

#include <QString>

#include <memory>

namespace report
{
class ReportProcedure;
}

// R_DebtorInvoiceShippingLabel: one address label per receivables document of one type, on a
// label sheet laid out by a form of type 51, from a chosen place on the sheet.

// A label sheet as a form's "_PAPERSIZE" record describes it (thousandths of an inch).
struct LabelSheet {
    int pageWidth = 8500;
    int pageHeight = 11000;
    int leftMargin = 0;
    int topMargin = 0;
    int labelWidth = 3500;
    int labelHeight = 1500;
    int gapAcross = 0;
    int gapDown = 0;
    QString measurement = QStringLiteral("I");
    bool a4 = false; // a sheet higher than 11 inches is printed on A4
};
LabelSheet labelSheet(const FormRecord &paper);

// The caption of the prompt for a document type.
QString shippingLabelCaption(const QString &sourceModule);

std::unique_ptr<report::ReportProcedure> makeShippingLabelReport(
    const QString &sourceModule, const DebtorDocOptions &options, int startPosition, const PrintFormChoice &form);

// The dispatcher's procedure of code 15 (the document number, its type).
ReportCommand shippingLabelCommand();
