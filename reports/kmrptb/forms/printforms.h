#pragma once

#include "platform/report/error.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmdata
{
struct COMPANY_Record;
struct LETXSUB_Record;
}

namespace store
{
struct Error;
}

namespace report
{
class ReportWriter;
}

// The user's print forms applied to the document forms' built-in layouts, the library's shared
// prompt choice and the values every form prints the same way.

// The form the last prompt chose, and the prompts' shared number range and paper option.
// Process-wide: a prompt on one thread overwrites what another's report has not read yet.
struct PrintFormChoice {
    std::int16_t formType = 0;
    QString formName;
    QString idNo1;
    QString idNo2;
    std::uint8_t opt1 = 0;
};
PrintFormChoice printFormChoice();
void setPrintFormChoice(const PrintFormChoice &choice);
void setChosenForm(std::int16_t formType, const QString &formName);

// One control record of a form (SYSCTRL), as the rendering reads it.
struct FormRecord {
    QString name;
    QString textLine;
    QString typeface;
    int stat = 1;
    int kind = 1;
    int fontColor = 0;
    int fontStyle = 0;
    int fontSize = 0;
    int justification = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int section = 0;
    int fillColor = 0;
    QString system1;
    int system3 = 0;
    int system4 = 0;
    int system5 = 0;
    // An image control's bytes kept in the database on the server (empty: its file is read).
    QByteArray image;
};

// The controls of the form of a type and name, in control-number order; nothing, with the
// driver's error text in `error`, when there is no such form.
std::optional<std::vector<FormRecord>> readPrintForm(
    abc::Context &db, std::int16_t formType, const QString &formName, QString *error = nullptr);
// The form-type names' lists of the prompts: the forms of a type in name order; with an inventory
// code only the forms made for it (stock document forms).
QStringList printFormNames(abc::Context &db, std::int16_t formType, const QString &inventoryCode = QString());

// A form's font as the designer stores it (style: weight with the italic, underline and strike-out
// bits; colour with red in the lowest byte) over the control's own: a blank face or size 0 keeps it.
report::FontSpec printFormFont(
    const report::FontSpec &base, const QString &typeface, int size, int style, int color);

// The form types whose item lines may have up to four lines.
bool hasMultiLineItems(std::int16_t formType);

// The choices of one form procedure.
struct PrintFormTarget {
    report::ReportLayout *layout = nullptr;
    std::int16_t formType = 0;
    // Named fields: the control of the layout named so, and whether it is an item-line field (its
    // top edge stays the layout's) rather than a placed one.
    QHash<QString, bool> fields;
    // Single-band forms put every created control into this band.
    report::Band *single = nullptr;
    // Sectioned forms: the bands of sections 1, 2 and 4.
    report::Band *pageForm = nullptr;
    report::Band *pageHeader = nullptr;
    report::Band *item = nullptr;
    // "_RB" records applied (the item area and the blank line) or skipped.
    bool reserved = true;
    // A named field's extra handling, after its top edge is set.
    std::function<void(const FormRecord &, report::Control &)> extra;
};

struct PrintFormApplied {
    bool blankLine = false; // "_RB_DETAILLINE"
    int itemHeight = 0; // the item band after the last growth step
};

// A report that prints documents on a print form. Its run applies the chosen form once it has
// found a document to print; the layout checks apply a type's standard form the same way.
class PrintFormReport : public report::ReportProcedure
{
public:
    // Applies the chosen form (SYSFORM and SYSCTRL of `db`) to the layout, with the sheet of a
    // label form; the "Unable to read Sysform record." error when the form is missing.
    virtual report::Error applyChosenForm(abc::Context &db) = 0;
};

// Applies a form's records to the target's layout: named fields shown or hidden, moved and
// formatted; text, line, box and image controls created from 200 on; the reserved records.
PrintFormApplied applyPrintForm(const std::vector<FormRecord> &records, PrintFormTarget &target);

// Reads the chosen form and applies it; without the form the "Unable to read Sysform record." error
// for the frame to show, and nothing applied.
report::Result<PrintFormApplied> ApplyPrintForm(abc::Context &db, PrintFormTarget &target, const PrintFormChoice &choice);

// The amount in words on three 50-character lines (cents and line fitting on).
QStringList amountInWordLines(const rt::Decimal &amount);

// The own company's header values: COMNAME1/2 (the first `width` characters of the "SY3" record of
// the current company) and the USER_COM headings, as "CompanyNameLine1", "CompanyNameLine2",
// "AddressLine1" .. "AddressLine3".
void setCompanyHeader(abc::Context &db, report::ReportWriter &w, int width = 60);
// Opens the documents' tables (LETRANS and LETXSUB).
store::Error openDocumentTables(abc::Context &db);
// The lines of a document in line order.
std::vector<kmdata::LETXSUB_Record> documentLines(abc::Context &db, std::int32_t transaction);

// Reads the document's account into the COMPANY buffer (cleared when it is missing) and sets the
// forms' account values: the name, bill address, city, state, post code, country name and the two
// combined lines.
const kmdata::COMPANY_Record &setAccount(abc::Context &db, report::ReportWriter &w, const QString &account);
// The name of a country code, blank when not on file.
QString countryName(abc::Context &db, const QString &code);

// `GetProductTypeCode`: the code of the first entry whose description equals `description`
// (trailing blanks ignored, case kept); three blanks when none does. Each stock prompt has a list.
struct TransactionType {
    QString code;
    QString description;
};
QString GetProductTypeCode(const std::vector<TransactionType> &types, const QString &description);
