#pragma once

// The accounting companies (COMPANY) chosen by status, debtor or creditor, and ranges of account
// code, area, sales person and company type: copied into a work table (WFILE13) that the account
// list, the account summary list and the customer and vendor export read in account-code order.

#include "platform/report/run.h"
#include "reports/kmrpta.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

class FileOrderRows;

// The criteria, as the range prompt opens them: every status, every account, all ranges, the
// address printed and the notes not.
struct CompanySelectCriteria {
    // 1 includes the status: active (blank or "N"), inactive "Y", blacklisted "B", closed "C",
    // rejected "R".
    std::array<std::int16_t, 5> ACCOUNTSTATUS { 1, 1, 1, 1, 1 };
    // "A" all, "D" debtors only, "C" creditors only.
    QString ACCOUNTTYPE = QStringLiteral("A");
    std::int16_t SELACCCODE = 0;
    QString ACCCODE1, ACCCODE2;
    std::int16_t SELAREA = 0;
    QString AREA1, AREA2;
    std::int16_t SELSALESMAN = 0;
    QString SALESMAN1, SALESMAN2;
    std::int16_t SELCOMTYPE = 0;
    QString COMTYPE1, COMTYPE2;
    std::int16_t PRTNOTES = 0;
    std::int16_t PRTADDRESS = 1;
};

class CCOMPANYSELECT
{
public:
    explicit CCOMPANYSELECT(abc::Context &db);

    CompanySelectCriteria SELGRP;

    // Opens COMPANY.
    void INIT();
    // Gives WFILE13 a fresh private name and copies into it, in account-code order, every company
    // that VALIDATECOMPANY keeps, with the first 400 characters of its notes. A failed append shows
    // the file error ("Process Error") and stops the copy. The run, when given, shows the progress
    // and its Cancel stops the copy. 0.
    std::int16_t BUILDSELECTION(report::RunContext *run = nullptr);
    // On the context's COMPANY record: 0 keep, 1 skip.
    std::int16_t VALIDATECOMPANY() const;
    // The next company in the order set: 1 at the end (or on a read error).
    std::int16_t NEXTCOMPANY();

private:
    abc::Context &m_db;
};

// The address block of a work record: the three address lines, city and state each without
// trailing blanks, each followed by CR LF but the state, which is followed by two blanks, the post
// code on ten characters, CR LF and the country name.
QString accountAddressBlock(const QString &address1, const QString &address2, const QString &address3,
    const QString &city, const QString &state, const QString &postcode, const QString &country);

// The run's account selection on its context: a fresh WFILE13 of the accounts the criteria choose,
// in account-code order; the work table's name.
QString buildAccountSelection(abc::Context &db, const CompanySelectCriteria &criteria, report::RunContext &run);
// The selection opened for reading in the order it was filled.
report::Error openAccountSelection(abc::Context &db, FileOrderRows &rows, const QString &procedure);
// Closes and removes the run's WFILE13.
void removeAccountSelection(abc::Context &db);
// "All", "Debtor" or "Creditor" for ACCOUNTTYPE.
QString accountTypeText(const QString &type);

// The account list (R_Company_List) of the criteria: one block a company, with its notes on
// request.
class CompanyListReport : public report::ReportProcedure
{
public:
    explicit CompanyListReport(const CompanySelectCriteria &criteria);
    ~CompanyListReport() override;

    QString procedureName() const override { return QStringLiteral("R_Company_List"); }
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void takeRecord(report::ReportWriter &w) override;
    void kill() override;

    // The work table of the run (empty before the run, gone after it).
    QString workTable() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The range prompt of the account lists ("Print Company Details" unless the caller names it).
// `options` bit 1 lets the user change "Print Address", bit 2 "Print Notes". True on OK, with
// the criteria filled; false on Cancel, the criteria untouched.
bool GetAccRange(ui::WindowContext &context, const QString &title, std::int32_t options, CompanySelectCriteria &criteria);

// The dispatcher's procedure of code 304.
ReportCommand companyListCommand();
