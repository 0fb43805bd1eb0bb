#pragma once

// The contact and company reports of the first reports library: contact details, address and phone
// lists (commands 5, 4, 3), the two phone lists (7, 8), the mailing labels (10), the three custom
// lists (11 to 13), the company details (50) and the three company custom lists (51 to 53).

#include "platform/report/layout.h"
#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmcrm
{
struct ReportSettings;
}

namespace report
{
class ReportProcedure;
}

namespace kmrpta
{

class SelectionTables;

// The report of a command over a selection's tables (contact tables for the contact reports and
// lists, company tables for 50 to 53 and 70); null for another command.
std::unique_ptr<report::ReportProcedure> makeContactReport(std::int16_t command, std::unique_ptr<SelectionTables> tables);

// The procedure of a contact or company report or list of the dispatcher's table; empty for another code.
ReportCommand contactReportCommand(std::int16_t code);

// The phone lists' two printed phones: the first two ticked of ten (numbers and extensions; the
// ninth and tenth never hold one), each the number alone, or " x: " and the extension after it when
// both are there, cut to 40.
struct PrintedPhones {
    QString first;
    QString second;
};
PrintedPhones choosePhones(const std::array<std::uint8_t, 10> &ticked, const std::array<QString, 10> &numbers,
    const std::array<QString, 10> &extensions);

// The chosen fields of a criteria record, up to the first blank name.
std::size_t chosenFieldCount(const kmcrm::ReportSettings &settings);
// A user number value as a list prints it: right-aligned in `width` when it fits.
QString alignedUserNumber(const QString &value, int width);

// A label type's measures (inches) and where its pages and lines go (thousandths of an inch).
struct LabelType {
    rt::Decimal pageWidth, pageHeight, labelWidth, labelHeight, topMargin, leftMargin;
    int fontSize = 0;
    rt::Decimal offsetX, offsetY; // SYSTEM3, SYSTEM4
};
struct LabelGeometry {
    report::Rect body; // on the page
    int labelWidth = 0;
    int labelHeight = 0;
    int across = 0; // labels side by side in the body
    std::array<int, 8> lineX {};
    std::array<int, 8> lineY {};
    int fontSize = 0;
};
LabelGeometry labelGeometry(const LabelType &type);
// The label type of that name from LABELS; nothing when it is not on file.
std::optional<LabelType> readLabelType(abc::Context &db, const QString &type);

} // namespace kmrpta
