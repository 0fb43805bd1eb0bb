/*
 * Loads, edits and saves the details of the logged-in company: names, address headings, base
 * currency and tax numbers. They are split over two tables, USER_COM and SYSDEF, and
 * CompanyDetails carries them as one value between the tables and the window. The window fills its
 * fields through loadCompanyDetails, checks the currency against the CURRENCY table, and hands the
 * edited values to saveCompanyDetails. Saving writes both rows in one transaction and then
 * refreshes the session's currency if the saved company is the current one.
 */
#include "trade/accounts/companydata.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_com.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/currencies.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLineEdit>

namespace kmtrade
{

namespace
{

// Used both to find the company's SYSDEF row and to create it; the two must agree, or a row just
// inserted would not be found on the next load.
const QString kCompanyType = QStringLiteral("SY3");

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The key fields are set after the clear, since clearing last would wipe them. On success the row
// is in the record buffer of defs, where the callers read it.
bool fetchDetails(abc::FileManager &defs, const QString &company)
{
    auto &def = defs.rec<kmdata::SYSDEF_Record>();
    defs.clearBuffer();
    def.TYPE1 = kCompanyType;
    def.CODESTR = company;
    return defs.fetch("PK_TYPE1").ok();
}

bool fetchCompany(abc::FileManager &companies, const QString &company)
{
    companies.clearBuffer();
    companies.rec<kmdata::USER_COM_Record>().COMPANY = company;
    return companies.fetch("PK_COMPANY").ok();
}

} // namespace

// The two tables are read independently: if one cannot be opened or has no row, its fields keep
// their default values and the other half is still filled. The caller gets no error.
CompanyDetails loadCompanyDetails(abc::Context &db, const QString &company)
{
    CompanyDetails d;
    abc::FileManager &companies = kmdata::Access_USER_COM(db);
    abc::FileManager &defs = kmdata::Access_SYSDEF(db);
    if (GV_CHKOPEN.OPENFILE(companies).ok() && fetchCompany(companies, company)) {
        const auto &uco = companies.rec<kmdata::USER_COM_Record>();
        d.heading1 = rt::clip(uco.HEADING1.str());
        d.heading2 = rt::clip(uco.HEADING2.str());
        d.heading3 = rt::clip(uco.HEADING3.str());
        d.currency = rt::clip(uco.DEF_CUR.str());
    }
    if (GV_CHKOPEN.OPENFILE(defs).ok() && fetchDetails(defs, company)) {
        const auto &def = defs.rec<kmdata::SYSDEF_Record>();
        d.name1 = rt::clip(def.DESC2.str().left(60));
        d.name2 = rt::clip(def.MEMO1.str().left(60));
        d.federalTax = rt::clip(def.STR1.str());
        d.stateTax = rt::clip(def.STR2.str());
    }
    return d;
}

// Returns 0 on success, otherwise a store error code. Every failure returns before the commit and
// before the session's currency is touched.
int saveCompanyDetails(abc::Context &db, const QString &company, const CompanyDetails &d)
{
    abc::FileManager &companies = kmdata::Access_USER_COM(db);
    abc::FileManager &defs = kmdata::Access_SYSDEF(db);
    for (abc::FileManager *file : { &companies, &defs })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return e.code;
    store::Transaction unit(db.session(), { companies.fileName(), defs.fileName() });
    if (!unit.ok())
        return unit.error().code;
    // The USER_COM row has to exist already, whereas the SYSDEF row is created on demand. Fetching
    // first also means the update changes four fields of the stored row and leaves the others as
    // read.
    if (!fetchCompany(companies, company))
        return store::RecordNotFound;
    auto &uco = companies.rec<kmdata::USER_COM_Record>();
    uco.HEADING1 = d.heading1;
    uco.HEADING2 = d.heading2;
    uco.HEADING3 = d.heading3;
    uco.DEF_CUR = d.currency;
    if (store::Error e = companies.update())
        return e.code;
    // This reference is to the manager's own buffer, so the fetch below fills it and the later
    // assignments go straight into the row to be written.
    auto &def = defs.rec<kmdata::SYSDEF_Record>();
    const bool exists = fetchDetails(defs, company);
    // The failed fetch leaves only search values behind, so a new row starts from a cleared buffer
    // with its key and a fresh OID.
    if (!exists) {
        defs.clearBuffer();
        def.TYPE1 = kCompanyType;
        def.CODESTR = company;
        def.OID = GV_CSYSTEM.GETOID(2).str();
    }
    // Cut to the same 60 characters as on load, for callers other than the window: a 75-character
    // name is stored as its first 60.
    def.DESC2 = d.name1.left(60);
    def.MEMO1 = d.name2.left(60);
    def.STR1 = d.federalTax;
    def.STR2 = d.stateTax;
    if (store::Error e = exists ? defs.update() : defs.insert())
        return e.code;
    if (store::Error e = unit.commit())
        return e.code;
    // Documents started from now on take the new base currency without a new login.
    if (rt::clip(GV_CSYSTEM.KM.COMPANY.str()) == rt::clip(company))
        GV_CSYSTEM.KM.CURRENCY = d.currency;
    return 0;
}

// False means either an unknown code or a CURRENCY file that would not open.
bool currencyKnown(abc::Context &db, const QString &code)
{
    abc::FileManager &currencies = kmdata::Access_CURRENCY(db);
    if (GV_CHKOPEN.OPENFILE(currencies))
        return false;
    auto &cur = currencies.rec<kmdata::CURRENCY_Record>();
    // A copy, not a reference: the search overwrites the record buffer, and restoring it
    // afterwards keeps the lookup from disturbing a currency record in use elsewhere.
    const kmdata::CURRENCY_Record kept = cur;
    currencies.clearBuffer();
    cur.CURRENCY = rt::clip(code);
    const bool found = currencies.fetch("CURRENCY_KEY").ok();
    cur = kept;
    return found;
}

namespace
{

class UserCompanyDataWindow : public ui::WindowManager
{
public:
    explicit UserCompanyDataWindow(ui::WindowContext &context)
        : WindowManager(context, s("UserCompanyData"))
    {
    }

    // The files are opened before any control is built, so a failure returns Notify with the field
    // pointers still null.
    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *file :
            { &kmdata::Access_CURRENCY(db), &kmdata::Access_USER_COM(db), &kmdata::Access_SYSDEF(db) })
            if (GV_CHKOPEN.OPENFILE(*file))
                return rt::Level::Notify;
        setTitle(s("Update User Company Detail"));
        m_company = rt::clip(GV_CSYSTEM.KM.COMPANY.str());
        const CompanyDetails d = loadCompanyDetails(db, m_company);
        auto *form = new QFormLayout;
        m_name1 = entry(form, s("Company Name Line 1:"), s("NAME1"), 60, d.name1);
        m_name2 = entry(form, s("Company Name Line 2:"), s("NAME2"), 60, d.name2);
        m_heading1 = entry(form, s("Address:"), s("HEADING1"), 80, d.heading1);
        m_heading2 = entry(form, QString(), s("HEADING2"), 80, d.heading2);
        m_heading3 = entry(form, QString(), s("HEADING3"), 80, d.heading3);
        auto *currencyRow = new QHBoxLayout;
        // Built by hand rather than through entry() because the field shares its row with the
        // lookup button.
        m_currency = new QLineEdit(d.currency, window());
        m_currency->setObjectName(s("DEF_CUR"));
        m_currency->setMaxLength(3);
        currencyRow->addWidget(m_currency);
        addButton(
            s("CurrencyLookup"), s("..."), [this] { pickCurrency(); }, currencyRow);
        currencyRow->addStretch();
        form->addRow(s("Base Currency:"), currencyRow);
        m_tax1 = entry(form, s("Federal - VAT/GST/Sales Tax No:"), s("STR1"), 20, d.federalTax);
        m_tax2 = entry(form, s("State - Vat/GST/Sales Tax No:"), s("STR2"), 20, d.stateTax);
        layout()->addLayout(form);
        // Fires on Enter or when the field loses focus. The result is dropped here, as
        // checkCurrency itself returns the focus.
        QObject::connect(m_currency, &QLineEdit::editingFinished, window(), [this] { checkCurrency(); });
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { save(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    // The width counts characters, not pixels. Qt also cuts the initial text to it, so an
    // 85-character heading shows, and is later saved, as its first 80.
    QLineEdit *entry(QFormLayout *form, const QString &prompt, const QString &name, int width, const QString &text)
    {
        auto *e = new QLineEdit(text, window());
        e->setObjectName(name);
        e->setMaxLength(width);
        form->addRow(prompt, e);
        return e;
    }

    // The currency lookup; true when a currency was chosen into the field.
    bool pickCurrency()
    {
        abc::Context &db = kmsys::records(context());
        // The record buffer is the channel to the lookup: the typed code goes in here, and the
        // chosen one is read back from it after RequestCompleted. Any other response leaves the
        // field as typed.
        kmdata::CURRENCY_RECORD(db).CURRENCY = rt::clip(m_currency->text());
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_Currency(context());
        if (context().GLOBALRESPONSE() != ui::RequestCompleted)
            return false;
        m_currency->setText(rt::clip(kmdata::CURRENCY_RECORD(db).CURRENCY.str()));
        return true;
    }

    // A blank code is accepted; an unknown one is chosen in the lookup. False leaves the focus on the field.
    bool checkCurrency()
    {
        const QString code = rt::clip(m_currency->text());
        if (code.isEmpty() || currencyKnown(kmsys::records(context()), code))
            return true;
        // A picked code is not checked again. If "XYZ" is unknown and the lookup is cancelled, the
        // field still holds "XYZ" and the result is false.
        if (pickCurrency())
            return true;
        m_currency->setFocus();
        return false;
    }

    void save()
    {
        // A code left after a cancelled lookup would become every later document's base currency.
        if (!checkCurrency())
            return;
        CompanyDetails d;
        d.name1 = m_name1->text();
        d.name2 = m_name2->text();
        d.heading1 = m_heading1->text();
        d.heading2 = m_heading2->text();
        d.heading3 = m_heading3->text();
        d.currency = rt::clip(m_currency->text());
        d.federalTax = m_tax1->text();
        d.stateTax = m_tax2->text();
        // On failure the window stays open with the entries intact, so the user can try again or
        // cancel.
        if (saveCompanyDetails(kmsys::records(context()), m_company, d) != 0) {
            rt::message(s("Unable to save the company details."), rt::kInformationWindow, rt::Icon::Information);
            return;
        }
        post(ui::RequestCompleted);
    }

    // Taken once in Init, so saving goes to the company that was loaded even if the session's
    // company changes meanwhile.
    QString m_company;
    // The line edits belong to the window through Qt parenting; these pointers must not be deleted
    // here.
    QLineEdit *m_name1 = nullptr;
    QLineEdit *m_name2 = nullptr;
    QLineEdit *m_heading1 = nullptr;
    QLineEdit *m_heading2 = nullptr;
    QLineEdit *m_heading3 = nullptr;
    QLineEdit *m_currency = nullptr;
    QLineEdit *m_tax1 = nullptr;
    QLineEdit *m_tax2 = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeUserCompanyData(ui::WindowContext &context)
{
    return std::make_unique<UserCompanyDataWindow>(context);
}

// Runs the window from the stack, whereas makeUserCompanyData hands an unstarted one to its
// caller.
void UserCompanyData(ui::WindowContext &context)
{
    UserCompanyDataWindow window(context);
    window.run();
}

} // namespace kmtrade
