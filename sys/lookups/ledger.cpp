/*
 * Offers ledger accounts to pick, edits one transaction category, and translates account groups
 * and CRM ids into text. The four lookups share one description builder, and their filters decide
 * which rows of the same table appear. Adding from a category lookup opens the form here, whose
 * starting values are chosen so that the new row passes those filters. Stored texts may carry
 * trailing blanks, so they are clipped before being compared, and the translated results are
 * padded to fixed widths.
 */
#include "sys/lookups/ledger.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_gled.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/records.h"
#include "sys/lookups/tablelookup.h"

namespace
{

// Drops blanks at the end only: "R   " becomes "R", while leading blanks stay and an all-blank
// text becomes empty.
QString trailingClipped(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == u' ')
        --n;
    return text.left(n);
}

} // namespace

namespace kmsys
{

// Builds the description in one pass, with the enum value choosing the texts and the filters. The
// lambdas capture by value because they are called after this function has returned.
LookupMember ledgerMember(LedgerLookup kind)
{
    const bool bank = kind == LedgerLookup::Bank;
    LookupMember m;
    static const char *const procedures[] = { "Valid_GL_Detail", "Valid_GL_Income", "Valid_GL_Expenses", "Valid_Bank" };
    static const char *const titles[] = { "Select a Transaction Category", "Select a Transaction Category - Income",
        "Select a Transaction Category - Expenses", "Select a Bank Account" };
    // The enum value indexes both arrays, so their entries must keep the order Detail, Income,
    // Expenses, Bank; a new kind needs an entry in each.
    const int at = int(kind);
    m.procedure = QString::fromLatin1(procedures[at]);
    m.title = [title = QString::fromLatin1(titles[at])](std::int32_t) { return title; };
    m.tabs = bank ? QStringList { QStringLiteral("By  Account Code"), QStringLiteral("By Account Name") }
                  : QStringList { QStringLiteral("By Category Code"), QStringLiteral("By Description") };
    // Shared by both sort orders: a row needs TYPE "D", and for banks MARKING "Y" as well.
    const auto detail = [bank](const ui::RowView &row) {
        return trailingClipped(row.text(QStringLiteral("TYPE"))) == u"D"
            && (!bank || trailingClipped(row.text(QStringLiteral("MARKING"))) == u"Y");
    };
    // The income and expense groups hold on the code tab only: the description tab lists every
    // detail account.
    QString group;
    if (kind == LedgerLookup::Income)
        group = QStringLiteral("R");
    else if (kind == LedgerLookup::Expenses)
        group = QStringLiteral("X");
    // An empty group lets every detail row through, so Detail and Bank show the same rows on both
    // tabs. For Income a "D" row of group "X" is left out here but still appears on the
    // description tab.
    const auto codeFilter = [detail, group](const ui::RowView &row) {
        return detail(row) && (group.isEmpty() || trailingClipped(row.text(QStringLiteral("ACC_GROUP"))) == group);
    };
    // Sort order 1 is the name order (second tab), sort order 2 the codes (first tab).
    m.orders = { ui::SortOrder::on(QStringLiteral("NAME_KEY"))
                     .where(detail)
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME"), QStringLiteral("@s20")),
        ui::SortOrder::on(QStringLiteral("GLED_CODE_KEY"))
            .where(codeFilter)
            .locate(ui::LocatorKind::Incremental, QStringLiteral("GLED_CODE"), QStringLiteral("@s10")) };
    m.columns = { { bank ? QStringLiteral("Account Code") : QStringLiteral("Category Code"),
                      QStringLiteral("GLED_CODE"), QStringLiteral("@s10") },
        { bank ? QStringLiteral("Account Name") : QStringLiteral("Description"), QStringLiteral("NAME"),
            QStringLiteral("@s20") } };
    m.cancel = false;
    m.fixedSize = true;
    // A chart without the category wanted would leave the user at an empty list: categories are
    // added from here with the category list's right. Bank accounts have a form of their own.
    if (!bank) {
        m.insert = true;
        // LookupWindow::TakeAccepted checks this right before Insert goes ahead.
        m.insertRight = 4051;
        m.form = [](ui::WindowContext &c) { UpdateTranCategory(c); };
    }
    return m;
}

} // namespace kmsys

namespace
{

void runLedgerLookup(ui::WindowContext &context, kmsys::LedgerLookup kind)
{
    kmsys::tableLookupOf(context, kmsys::ledgerMember(kind), kmdata::Relate_GLEDGER(kmsys::records(context)))->run();
}

} // namespace

namespace
{

class UpdateTranCategoryWindow : public kmsys::LookupForm
{
public:
    UpdateTranCategoryWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateTranCategory"), rows)
    {
    }

    // A_GLED is opened and the fields are declared before the base Init runs, so the base starts
    // with the form already described.
    rt::Level Init() override
    {
        GV_CHKOPEN.openShown(kmdata::Access_A_GLED(kmsys::records(context())));
        setHelpTopic(QStringLiteral("kestrova.chm::Main_Menu/Bank/TransactionCategory.htm"));
        addField(QStringLiteral("Category code:"), QStringLiteral("GLED_CODE"), QStringLiteral("@s10"));
        addField(QStringLiteral("Short Description:"), QStringLiteral("NAME"), QStringLiteral("@s20"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC1"), QStringLiteral("@s40"));
        // Captions and stored letters pair up by position: choosing "Cost of Goods Sold", the
        // fourth, stores "M", the fourth letter. Insert or remove entries in both lists together.
        addChoice(QStringLiteral("Category Type:"), QStringLiteral("ACC_GROUP"),
            { QStringLiteral("Income"), QStringLiteral("Asset"), QStringLiteral("Liability"),
                QStringLiteral("Cost of Goods Sold"), QStringLiteral("Expense") },
            { QStringLiteral("R"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("X") });
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
        return LookupForm::Init();
    }

    // TYPE "D" makes a new row pass the lookup's detail filter, and MARKING "N" keeps it out of
    // the bank lookup. TYPE, LEVEL and MARKING have no field on the form; the group can be changed
    // there.
    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("TYPE"), QStringLiteral("D"));
        rec.setText(QStringLiteral("LEVEL"), QStringLiteral("1"));
        rec.setText(QStringLiteral("ACC_GROUP"), QStringLiteral("R"));
        rec.setText(QStringLiteral("MARKING"), QStringLiteral("N"));
    }

    rt::Level TakeCompleted() override
    {
        // Without an accepted category code the form stays open and the base completion is not
        // reached. A view request skips the check, as nothing is being entered.
        if (request() != ui::ViewRecord && !named({ QStringLiteral("GLED_CODE") }))
            return rt::Level::Notify;
        return LookupForm::TakeCompleted();
    }

    QString titleText() const override { return QStringLiteral(" Transaction Category Record"); }
};

} // namespace

void UpdateTranCategory(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_GLEDGER(kmsys::records(context)));
    UpdateTranCategoryWindow window(context, rows);
    window.run();
}

void Valid_GL_Detail(ui::WindowContext &context)
{
    runLedgerLookup(context, kmsys::LedgerLookup::Detail);
}

void Valid_GL_Income(ui::WindowContext &context)
{
    runLedgerLookup(context, kmsys::LedgerLookup::Income);
}

void Valid_GL_Expenses(ui::WindowContext &context)
{
    runLedgerLookup(context, kmsys::LedgerLookup::Expenses);
}

void Valid_Bank(ui::WindowContext &context)
{
    runLedgerLookup(context, kmsys::LedgerLookup::Bank);
}

// Looks the letter up from the top of the table. "R " is clipped to "R" and gives "Income"
// followed by 22 blanks; "r" and "RX" find nothing and give 28 blanks.
QString GETGLACCGROUP(const QString &group)
{
    static const std::pair<char, const char *> names[]
        = { { 'A', "Asset" }, { 'B', "Other Assets" }, { 'C', "Fixed Assets" }, { 'E', "Capital" },
              { 'F', "Accumulated Profit/(Loss)" }, { 'H', "Long Term Liabilities" }, { 'I', "Other Liabilities" },
              { 'L', "Liability" }, { 'M', "Cost of Goods Sold" }, { 'N', "Extra Ordinary Income" },
              { 'O', "Other Income" }, { 'P', "Sales Adjustment" }, { 'R', "Income" }, { 'X', "Expenses" } };
    const QString letter = trailingClipped(group);
    QString name;
    if (letter.size() == 1)
        for (const auto &[code, text] : names)
            if (letter.at(0) == QLatin1Char(code)) {
                name = QString::fromLatin1(text);
                break;
            }
    return name.leftJustified(28, u' ');
}

// Tries the link record by its full key first, then walks the accounts by owner id. Both steps use
// the record buffers of `db`, so whatever the caller had in KM_LKCOM or COMPANY there is
// overwritten.
QString GETCOMPANYACC_CODE(abc::Context &db, std::int16_t kind, const QString &id)
{
    const QString wanted = trailingClipped(id);
    if (wanted.trimmed().isEmpty())
        return QString();
    abc::FileManager &links = kmdata::Access_KM_LKCOM(db);
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    GV_CHKOPEN.openShown(links, QStringLiteral("S"));
    GV_CHKOPEN.openShown(accounts, QStringLiteral("S"));
    QString result;
    if (links.isOpen()) {
        auto &link = kmdata::KM_LKCOM_RECORD(db);
        // The buffer is cleared before the key fields are set, so no value of an earlier record
        // remains beside them.
        links.clearBuffer();
        link.ID = id;
        link.TYPE1 = kind;
        // A link that is found settles the answer even when its code is blank: ten blanks come
        // back and the accounts are not searched.
        if (links.fetch("PK_ID").ok())
            return link.ACC_CODE.str().leftJustified(10, u' ', true);
    }
    // The accounts by the id they belong to: the same first match, in account-code order, that
    // reading every account would give, without reading them all. An id longer than the field
    // matches no account.
    if (accounts.isOpen() && wanted.size() <= 10) {
        auto &com = kmdata::COMPANY_RECORD(db);
        accounts.clearBuffer();
        com.SYSTEM8 = wanted;
        // Starts the walk at the wanted id in key order, so accounts of the same id follow one
        // another and the first different id ends the loop.
        accounts.setFrom(accounts.info().keyIndex("SYSTEM8_KEY"), 1);
        while (accounts.next().ok()) {
            // With "ab1" wanted, an owner "AB1" is passed over without ending the walk, and a
            // later "ab1" can still match.
            const QString owner = trailingClipped(com.SYSTEM8.str());
            if (owner.compare(wanted, Qt::CaseInsensitive) != 0)
                break;
            // The key ignores case; the match does not. Accounts without a code are not in code order.
            if (owner == wanted && !com.ACC_CODE.str().trimmed().isEmpty()) {
                result = com.ACC_CODE.str();
                break;
            }
        }
    }
    // Pads a short code and cuts a long one, so the result is exactly ten characters; with no
    // match it is ten blanks.
    return result.leftJustified(10, u' ', true);
}
