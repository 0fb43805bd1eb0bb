#pragma once

#include <QString>

#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The details of the company that owns a database: its address lines and base currency in its
// USER_COM record, its name lines and tax numbers in the "SY3" record of SYSDEF keyed by the
// database code. Both live in the installation's database.
struct CompanyDetails {
    QString name1; // 60 characters
    QString name2; // 60 characters
    QString heading1;
    QString heading2;
    QString heading3;
    QString currency;
    QString federalTax;
    QString stateTax;
};

CompanyDetails loadCompanyDetails(abc::Context &db, const QString &company);

// Writes both records in one unit; the system object's base currency follows only after the commit,
// so a failed save changes nothing. 0, or the error that undid the save.
int saveCompanyDetails(abc::Context &db, const QString &company, const CompanyDetails &details);

// Whether a currency code is in the installation's currency table.
bool currencyKnown(abc::Context &db, const QString &code);

std::unique_ptr<ui::WindowManager> makeUserCompanyData(ui::WindowContext &context);
void UserCompanyData(ui::WindowContext &context);

} // namespace kmtrade
