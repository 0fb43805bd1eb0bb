/*
 * Keeps the currency list and its exchange rates, which live in two tables: the currency in
 * CURRENCY, its rate in a SYSDEF record found by type and code. The lookup window lists currencies
 * and works out a rate for each row; its form hook opens the update form, which saves both records
 * in one transaction. The rate helpers work through the SYSDEF buffer of the context they are
 * given, so a call replaces what that buffer held. An empty currency table is filled from a
 * built-in list, on a separate context.
 */
#include "sys/lookups/currencies.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>

namespace kmsys
{

namespace
{

// TYPE1 value of the rate records. findRate looks them up by it and writeRate stores it, so the
// two must agree or saved rates are no longer found.
const QString kRateType = QStringLiteral("SY4");
// Used both to show the rate and to read back what was typed. Its four decimals match the rounding
// in TakeCompleted.
const QString kRatePicture = QStringLiteral("@n_10.4");
const QString kCurrencyHelp = QStringLiteral("kestrova.chm::Main_Menu\\Sales\\Currency.htm");

// Positions SYSDEF on a currency's rate record; true when there is one.
bool findRate(abc::Context &db, const QString &code)
{
    // On success the buffer holds the whole stored record, which writeRate, removeRate and
    // currencyRate then use without reading again. False also covers a SYSDEF that cannot be
    // opened.
    abc::FileManager &rates = kmdata::Access_SYSDEF(db);
    if (!GV_CHKOPEN.OPENFILE(rates).ok())
        return false;
    auto &def = kmdata::SYSDEF_RECORD(db);
    rates.clearBuffer();
    // The key fields are set after the clear and before the fetch, since the fetch takes its key
    // from the buffer.
    def.TYPE1 = kRateType;
    def.CODESTR = code;
    return rates.fetch("PK_TYPE1").ok();
}

// Writes a currency's rate: its record changed, or a new one from a cleared buffer.
store::Error writeRate(abc::Context &db, const QString &code, const rt::Decimal &rate)
{
    // Works inside the caller's transaction if there is one and never commits, so the caller
    // decides whether the rate and its currency stand together.
    abc::FileManager &rates = kmdata::Access_SYSDEF(db);
    auto &def = kmdata::SYSDEF_RECORD(db);
    if (findRate(db, code)) {
        def.SYSTEM9 = rate;
        return rates.update();
    }
    // findRate gives false for a failed open as well as for a missing record; opening again here
    // returns the actual error instead of trying an insert.
    if (store::Error e = GV_CHKOPEN.OPENFILE(rates))
        return e;
    // The failed lookup left its key values in the buffer, so it is cleared before the new record
    // is built.
    rates.clearBuffer();
    def.OID = GV_CSYSTEM.GETOID(2);
    def.TYPE1 = kRateType;
    def.CODESTR = code;
    def.SYSTEM9 = rate;
    return rates.insert();
}

// A code without a rate record counts as success, so a currency that never had a rate can still be
// deleted or renamed.
store::Error removeRate(abc::Context &db, const QString &code)
{
    if (!findRate(db, code))
        return {};
    return kmdata::Access_SYSDEF(db).remove();
}

} // namespace

const std::vector<BuiltInCurrency> &builtInCurrencies()
{
    static const std::vector<BuiltInCurrency> list = { { "USD", "US Dollar" }, { "RM", "Malaysian Ringgit" },
        { "SGD", "Singapore Dollar" }, { "GBP", "British Pound" }, { "EUR", "EURO" }, { "YEN", "Japanese YEN" },
        { "IR", "Indian Rupee" }, { "HK$", "Hong Kong Dollar" }, { "MXP", "Mexican Peso" },
        { "NKR", "Norwegian Krone" }, { "SYP", "Syrian Pound" }, { "BT", "Thailand Baht" },
        { "RMB", "Chinese Renminbi" }, { "NT$", "Taiwanese Dollar" }, { "SFR", "Swiss Franc" } };
    return list;
}

// Moves the SYSDEF buffer of db to the rate record. Callers must not have unsaved SYSDEF changes
// in that context.
std::optional<rt::Decimal> currencyRate(abc::Context &db, const QString &code)
{
    if (!findRate(db, code))
        return std::nullopt;
    return kmdata::SYSDEF_RECORD(db).SYSTEM9.value();
}

LookupMember currencyMember()
{
    // Describes the lookup by stored fields only. The rate column needs a context to read from, so
    // currencyMemberFor adds it.
    LookupMember m;
    m.procedure = QStringLiteral("Valid_Currency");
    m.title = [](std::int32_t request) {
        return request == ui::SelectRecord ? QStringLiteral("Select a Currency") : QStringLiteral("Currency Code");
    };
    m.tabs = { QStringLiteral("By Code") };
    m.orders = { ui::SortOrder::on(QStringLiteral("CURRENCY_KEY"))
                     .locate(ui::LocatorKind::Step, QStringLiteral("CURRENCY"))
                     .typedOnList() };
    m.columns = { { QStringLiteral("Code"), QStringLiteral("CURRENCY"), QStringLiteral("@s3") },
        { QStringLiteral("Currency Name"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("@s20") } };
    m.insert = m.change = m.del = true;
    m.insertRight = 2571;
    m.changeRight = 2572;
    m.deleteRight = 2573;
    m.helpTopic = kCurrencyHelp;
    m.form = [](ui::WindowContext &c) { UpdateCurrency(c); };
    // Lets an empty table be filled from the lookup itself; with any currency present the call
    // changes nothing.
    m.startUp = [](ui::WindowContext &) { CREATEMAINCURRENCY(); };
    m.fixedSize = true;
    return m;
}

} // namespace kmsys

void CREATEMAINCURRENCY()
{
    // On a context of its own: the caller's buffers stay, and the list is written in one unit.
    abc::Context db(kmdata::registry());
    abc::FileManager &currencies = kmdata::Access_CURRENCY(db);
    if (!GV_CHKOPEN.OPENFILE(currencies).ok())
        return;
    // Locked before the count, so two programs starting together never both fill the list.
    store::Transaction unit(db.session(), { currencies.fileName() });
    if (!unit.ok())
        return;
    // Leaving here without a commit is harmless, as nothing has been written yet.
    std::int64_t count = 0;
    if (!currencies.records(count).ok() || count > 0)
        return;
    auto &cur = kmdata::CURRENCY_RECORD(db);
    for (const kmsys::BuiltInCurrency &c : kmsys::builtInCurrencies()) {
        // Each pass starts from a cleared buffer, so no field of the previous currency is carried
        // into the next one.
        currencies.clearBuffer();
        cur.CURRENCY = QString::fromLatin1(c.code);
        cur.CURRENCY_NAME = QString::fromLatin1(c.name);
        // A code another workstation has just added is skipped with its rate. A rate that cannot
        // be written takes the whole list back, so that the next start makes it again.
        if (currencies.insert().ok())
            if (store::Error e = kmsys::writeRate(db, QString::fromLatin1(c.code), rt::Decimal(1))) {
                GV_CTERMS.showError(QStringLiteral("Unable to create the currency list."), e);
                return;
            }
    }
    if (store::Error e = unit.commit())
        GV_CTERMS.showError(QStringLiteral("Unable to create the currency list."), e);
}

namespace
{

class ValidCurrencyWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;
};

// The rate is not a field of the CURRENCY record, so the base form cannot load or save it. This
// class fills its entry box in Init, stores it in TakeCompleted and handles deletes without
// showing the fields.
class UpdateCurrencyWindow : public kmsys::LookupForm
{
public:
    UpdateCurrencyWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateCurrency"), rows)
    {
    }

    rt::Level Init() override
    {
        // Branches off before any field is built. deleteWithRate returns Notify on every path,
        // even after success; the outcome is told by the response it sets.
        if (request() == ui::DeleteRecord)
            return deleteWithRate();
        setTitles(QStringLiteral("Adding a Currency  Record"), QStringLiteral("Changing a Currency Record"));
        setHelpTopic(kmsys::kCurrencyHelp);
        addField(QStringLiteral("Code:"), QStringLiteral("CURRENCY"), QStringLiteral("@s3"), true);
        addField(QStringLiteral("Currency Name:"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("@s20"));
        auto *rateRow = new QFormLayout;
        m_rate = new QLineEdit(window());
        m_rate->setObjectName(QStringLiteral("RATE"));
        m_rate->setAlignment(Qt::AlignRight);
        rateRow->addRow(QStringLiteral("Exchange rate:"), m_rate);
        layout()->insertLayout(1, rateRow);
        const rt::Level level = LookupForm::Init();
        if (level != rt::Level::Benign)
            return level;
        abc::Context &db = kmsys::records(context());
        // Remembers the code as it was before editing. TakeCompleted compares it with the saved
        // code to notice a rename.
        m_loadedCode = rt::clip(file().record().text(QStringLiteral("CURRENCY")));
        // A new currency starts at 1, shown as 1.0000. An existing one without a rate record stays
        // at zero, so a rate must be entered before the form can be completed.
        rt::Decimal rate;
        if (request() == ui::InsertRecord)
            rate = rt::Decimal(1);
        else if (const auto stored = kmsys::currencyRate(db, m_loadedCode))
            rate = *stored;
        m_rate->setText(rt::FORMAT(rate, kmsys::kRatePicture).trimmed());
        m_rate->setReadOnly(request() == ui::ViewRecord);
        return level;
    }

    rt::Level TakeCompleted() override
    {
        if (request() == ui::ViewRecord)
            return LookupForm::TakeCompleted();
        const std::optional<rt::Decimal> typed = rt::deformatNumber(m_rate->text(), kmsys::kRatePicture);
        // Text that cannot be read becomes zero, and rounding comes before the test: 0.00004
        // rounds to 0 and is refused, while 1.23456 is kept as 1.2346.
        const rt::Decimal rate = typed ? typed->rounded(4) : rt::Decimal();
        if (rate.isZero()) {
            rt::message(QStringLiteral("Exchange rate cannot be zero."), rt::kInformationWindow, rt::Icon::Information);
            m_rate->setFocus();
            return rt::Level::Notify;
        }
        // The currency and its rate are stored together or not at all: a refused currency (a code
        // that exists) leaves no rate behind.
        abc::Context &db = kmsys::records(context());
        store::Transaction unit(db.session());
        // The base class saves the currency within the open transaction. The rate follows only
        // when that gives Benign.
        const rt::Level level = LookupForm::TakeCompleted();
        if (level != rt::Level::Benign)
            return level;
        const QString code = rt::clip(file().record().text(QStringLiteral("CURRENCY")));
        // Written under the code as saved. Renaming RM to MYR writes the MYR rate first and then
        // removes the RM one; changing only the case, usd to USD, skips the removal.
        store::Error e = kmsys::writeRate(db, code, rate);
        // A changed code takes its rate along.
        if (!e && request() == ui::ChangeRecord && code.compare(m_loadedCode, Qt::CaseInsensitive) != 0)
            e = kmsys::removeRate(db, m_loadedCode);
        // The commit runs only if both rate steps succeeded, and its own failure takes the same
        // rollback and message below.
        if (!e)
            e = unit.commit();
        if (e) {
            unit.rollback();
            errors().ThrowFile(rt::Msg::PutFailed, QStringLiteral("SYSDEF"), rt::FileError::of(e.code, e.text()));
            return rt::Level::Notify;
        }
        return level;
    }

private:
    // A delete asks once and removes the currency and its rate together.
    rt::Level deleteWithRate()
    {
        if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
            return rt::Level::Notify;
        abc::Context &db = kmsys::records(context());
        // Read before the removal, because the rate has to be found by this code once the currency
        // record is gone.
        const QString code = rt::clip(file().record().text(QStringLiteral("CURRENCY")));
        store::Transaction unit(db.session());
        const ui::FileResult removed = file().remove();
        if (!removed.ok()) {
            errors().ThrowFile(rt::Msg::DeleteFailed, file().label(), rt::FileError::of(removed.code, removed.text));
            return rt::Level::Notify;
        }
        store::Error e = kmsys::removeRate(db, code);
        if (!e)
            e = unit.commit();
        if (e) {
            unit.rollback();
            errors().ThrowFile(rt::Msg::DeleteFailed, QStringLiteral("SYSDEF"), rt::FileError::of(e.code, e.text()));
            return rt::Level::Notify;
        }
        // Set only after the commit, so a declined or failed delete is not reported as completed.
        setResponse(ui::RequestCompleted);
        return rt::Level::Notify;
    }

    QLineEdit *m_rate = nullptr;
    QString m_loadedCode;
};

// The rate of each row comes from its rate record, 0 without one.
kmsys::LookupMember currencyMemberFor(ui::WindowContext &context)
{
    kmsys::LookupMember m = kmsys::currencyMember();
    // The column function keeps this pointer, so the context must outlive the window using the
    // member. Drawing a row moves that context's SYSDEF buffer.
    ui::WindowContext *c = &context;
    m.columns.push_back(
        { QStringLiteral("Exchange rate"), QString(), QStringLiteral("@n-13.4"), [c](const ui::RowView &row) {
             const auto rate = kmsys::currencyRate(kmsys::records(*c), rt::clip(row.text(QStringLiteral("CURRENCY"))));
             return rt::FORMAT(rate.value_or(rt::Decimal()), QStringLiteral("@n-13.4"));
         } });
    return m;
}

} // namespace

std::unique_ptr<ui::WindowManager> makeValid_Currency(ui::WindowContext &context)
{
    // Shared ownership: the window is handed the pointer along with the plain references, which
    // are valid only while the rows exist.
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_CURRENCY(kmsys::records(context)));
    ui::TableRows &r = *rows;
    auto window = std::make_unique<ValidCurrencyWindow>(context, currencyMemberFor(context), r, r, rows);
    // A failed open still returns a window, marked as refused, so callers can run the result
    // without a null test.
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

void Valid_Currency(ui::WindowContext &context)
{
    makeValid_Currency(context)->run();
}

void UpdateCurrency(ui::WindowContext &context)
{
    // Built on the caller's context, so the form works on the currency already in its buffer.
    // Declared before the window, the rows are destroyed after it.
    ui::TableRows rows(kmdata::Relate_CURRENCY(kmsys::records(context)));
    UpdateCurrencyWindow window(context, rows);
    window.run();
}
