#pragma once

#include "platform/report/layout.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/text.h"
#include "reports/kmrptb/forms/printforms.h"
#include "trade/objects/documentuse.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace report
{
class ReportWriter;
}

// What the sales-order, purchase-order and quotation forms share: one built-in layout shape (the
// document's fields on each of its pages, its lines as item bands, its totals at a fixed place after
// its last line, each document on a page of its own) and the delivery address of an account.

// A named field of a form and its built-in picture.
struct FormField {
    const char *name;
    const char *picture;
};

// The fields of a document form by where they print.
struct OrderFormFields {
    std::vector<FormField> header; // placed: on every page of the document
    std::vector<FormField> items; // item-line fields
    std::vector<FormField> footer; // placed: after the document's last line
    QStringList unnamed; // values with a built-in control that no form name shows
    QString qtyTotal; // the footer's quantity total over the printed lines (of "Qty")
    QString amountTotal; // and its amount total (of "Amount")
    int headerHeight = 3500;
};

// A delivery address of an account (COM_DO): its town, state, country and post code are kept in
// fixed columns of its fourth and fifth lines.
struct ShipToAddress {
    QString line1, line2, line3, line4, line5;
    QString attention, phone, fax;
    QString city, state, countryCode, postCode, countryName;
    QString cityPostCode, statePostCode;
};
// The address numbered `number` of the account; blank when the number is 0 or it is not on file.
ShipToAddress readShipTo(abc::Context &db, const QString &account, int number);
// The forms' ship-to values of an address ("ShipAddressLine1" .. "ShipTel").
void setShipToValues(report::ReportWriter &w, const ShipToAddress &ship);

class OrderFormReport : public PrintFormReport
{
public:
    static inline const QString kItem = QStringLiteral("item");
    static inline const QString kBlank = QStringLiteral("blank");
    static inline const QString kDocGroup = QStringLiteral("doc");
    static inline const QString kDocKey = QStringLiteral("DOC_KEY");
    static inline const QString kDetail = QStringLiteral("DetailDescription");

    OrderFormReport(const PrintFormChoice &form, const OrderFormFields &fields);

    report::ReportLayout &layout() override { return m_layout; }
    report::Error applyChosenForm(abc::Context &db) override { return applyForm(db); }

protected:
    // Applies the chosen form; the error ends the run.
    report::Error applyForm(abc::Context &db, bool blankLineBand = true);
    // Whether the applied form shows a field.
    bool shown(const QString &name);
    // Prints one line of the current document (its values set, DOC_KEY naming it): the item band,
    // one line shorter when the detail text is blank and the form shows it; then the blank line.
    void printLine(report::ReportWriter &w, const QString &detailText);

    PrintFormChoice m_form;
    report::ReportLayout m_layout;
    report::Band *m_header = nullptr;
    report::Band *m_item = nullptr;
    report::Band *m_footer = nullptr;
    QStringList m_headerNames;
    PrintFormApplied m_applied;
    bool m_blankLineBand = true;

private:
    OrderFormFields m_fields;
};

// Whether a document number lies in a range, compared as the forms do: blank-padded, case ignored.
bool numberInRange(const QString &number, const QString &first, const QString &last);

// Reads the documents of one source module numbered from `first` to `last` through the table's
// key on (module, number), handing each to `take`, until the run is cancelled. A new document
// another form is still typing has no lines yet and is left out.
template <class Record, class Module, class Number, class Take>
void readNumberRange(abc::FileManager &file, Record &record, const char *key, Module Record::*module,
    Number Record::*number, const QString &source, const QString &first, const QString &last, report::RunContext &run,
    Take take)
{
    const kmtrade::ReservedSerials reserved(file.context(), file);
    file.clearBuffer();
    record.*module = source;
    record.*number = first;
    file.setFrom(file.info().keyIndex(key), 2);
    while (file.next().ok() && !run.isCancelled()) {
        const QString n = (record.*number).str();
        if (QString::compare(rt::clip((record.*module).str()), source, Qt::CaseInsensitive) != 0
            || !numberInRange(n, QString(), last))
            break;
        run.progress().setText(n);
        if (numberInRange(n, first, last) && !reserved.has(record.TRAN_NO.value().toLongLong()))
            take(record);
    }
}
