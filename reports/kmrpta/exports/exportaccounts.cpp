/*
 * Streams the chosen accounts into an Excel workbook through the report engine's procedure
 * interface. The command asks for the account range first and builds the procedure from the
 * answer; prepare then fills the selection, opens the workbook and writes the title row,
 * takeRecord turns the current selection record into one sheet row, and kill fits the columns and
 * removes the work data. The database context, the workbook and the row counter are shared through
 * Impl, and prepare has to come first because takeRecord uses them unchecked.
 */
#include "reports/kmrpta/exports/exportaccounts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/wfile13.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"

using namespace kmdata;

namespace kmrpta
{

const QStringList &accountExportTitles()
{
    static const QStringList titles = { QStringLiteral("AccountCode"), QStringLiteral("CompanyName"),
        QStringLiteral("Attention"), QStringLiteral("SalesPerson"), QStringLiteral("AddressLine1"),
        QStringLiteral("AddressLine2"), QStringLiteral("AddressLine3"), QStringLiteral("City"), QStringLiteral("State"),
        QStringLiteral("PostCode"), QStringLiteral("Country"), QStringLiteral("Telephone"), QStringLiteral("Fax"),
        QStringLiteral("AccountType"), QStringLiteral("SalesArea") };
    return titles;
}

struct AccountExport::Impl {
    CompanySelectCriteria criteria;
    report::ReportLayout layout;
    std::unique_ptr<abc::Context> db;
    FileOrderRows rows;
    std::unique_ptr<CVQXEXCEL> excel;
    // Null when the country table could not be opened; the Country cells then stay empty and the
    // export goes on.
    abc::FileManager *countries = nullptr;
    // The last sheet row written: 1 is the title row, so the first record lands in row 2.
    qint32 row = 1;
};

AccountExport::AccountExport(const CompanySelectCriteria &criteria)
    : d(std::make_unique<Impl>())
{
    d->criteria = criteria;
    d->layout.detail(QStringLiteral("detail"), 1);
}

AccountExport::~AccountExport() = default;

report::ReportLayout &AccountExport::layout()
{
    return d->layout;
}

report::RowSource &AccountExport::rows()
{
    return d->rows;
}

report::Error AccountExport::prepare(report::RunContext &run)
{
    d->db = makeReportContext();
    buildAccountSelection(*d->db, d->criteria, run);
    abc::FileManager &countries = Access_HV_COUNTRY(*d->db);
    if (GV_CHKOPEN.OPENFILE(countries).ok())
        d->countries = &countries;
    d->excel = std::make_unique<CVQXEXCEL>();
    d->excel->CONSTRUCT();
    d->excel->INIT();
    d->excel->SHOWEXCEL(1);
    d->excel->STREAMDOCUMENT();
    std::vector<std::pair<short, QString>> cells;
    for (qsizetype c = 0; c < accountExportTitles().size(); ++c)
        cells.emplace_back(short(c + 1), accountExportTitles().at(c));
    d->excel->STREAMROW(1, cells);
    // The titles are already streamed here, so row 1 exists even when no record follows.
    return openAccountSelection(*d->db, d->rows, procedureName());
}

void AccountExport::takeRecord(report::ReportWriter &)
{
    const WFILE13_Record &r = WFILE13_RECORD(*d->db);
    QString country;
    if (d->countries && !rt::clip(r.COUNTRY.str()).isEmpty()) {
        abc::FileManager &c = *d->countries;
        c.clearBuffer();
        // The code is the key value that fetch looks up; a code without a match leaves the country
        // empty.
        HV_COUNTRY_RECORD(*d->db).COUNTRY_CODE = r.COUNTRY.str();
        if (c.fetch("PK_COUNTRY_CODE").ok())
            country = HV_COUNTRY_RECORD(*d->db).COUNTRY_NAME.str();
    }
    // The order has to match accountExportTitles() position by position: index 0 is column A,
    // index 14 column O.
    const QString values[] = { r.ACC_CODE.str(), r.COMPANYNAME.str(), r.CONTACT.str(), r.SALESMAN.str(),
        r.ADDRESS1.str(), r.ADDRESS2.str(), r.ADDRESS3.str(), r.CITY.str(), r.STATE.str(), r.POSTCODE.str(), country,
        r.TELEPHONE.str(), r.FAX.str(), r.COM_TYPE.str(), r.AREA.str() };
    std::vector<std::pair<short, QString>> cells;
    for (std::size_t c = 0; c < std::size(values); ++c) {
        // A blank value gets no cell but keeps its place: without a CONTACT, C stays empty and
        // SALESMAN still goes to D.
        const QString v = rt::clip(values[c]);
        // Codes, post codes and phone numbers stay the texts they are.
        if (!v.isEmpty())
            cells.emplace_back(short(c + 1), QStringLiteral("'") + v);
    }
    d->excel->STREAMROW(++d->row, cells);
}

void AccountExport::kill()
{
    // Also after Cancel: the rows so far are fitted and handed over.
    if (d->excel) {
        d->excel->CALCULATION(-4105);
        // A:O covers the fifteen titles; a column added there needs this range widened.
        d->excel->COLUMNSELECT(1, QStringLiteral("A:O"));
        d->excel->AUTOFITCOLUMN();
        d->excel->RANGESELECT(QStringLiteral("A1:A1"));
        d->excel.reset();
    }
    if (d->db) {
        if (d->countries)
            d->countries->close();
        removeAccountSelection(*d->db);
    }
}

ReportCommand accountExportCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        CompanySelectCriteria criteria;
        // A refused prompt makes no procedure, so nothing is selected or written.
        if (!GetAccRange(context, QStringLiteral("Export Customer/Vendor records to MS Excel"), 0, criteria))
            return nullptr;
        return std::make_unique<AccountExport>(criteria);
    };
    command.progressTitle = QStringLiteral("Excel Progress...");
    return command;
}

} // namespace kmrpta
