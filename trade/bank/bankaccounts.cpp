/*
 * Lists, edits and deletes GLEDGER rows in two kinds: bank accounts, marked Y, and transaction
 * categories, which are not. bankMember and tranCategoryMember describe the lists, and ledgerList
 * turns such a description into a LedgerListWindow whose form callback runs a LedgerForm over the
 * same table. Both kinds share the window and form classes, told apart by a flag, the wording and
 * the row filters. Deleting an account and changing its code both hinge on ledgerCodeInUse, which
 * looks for a transaction line naming the code. The row being worked on travels in the shared
 * GLEDGER record buffer, so it has to be loaded before its code is read.
 */
#include "trade/bank/bankaccounts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_gled.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/tablelookup.h"
#include "sys/records.h"
#include "trade/objects/codes.h"
#include "trade/objects/posting.h"
#include "trade/setup/guardedchange.h"

#include <QFormLayout>
#include <QTabWidget>
#include <QWidget>

namespace kmtrade
{

namespace
{

const QString kBankHelp = QStringLiteral("kestrova.chm::Main_Menu/Bank/BankAccount.htm");
const QString kCategoryHelp = QStringLiteral("kestrova.chm::Main_Menu/Bank/TransactionCategory.htm");
const QString kBankInUse = QStringLiteral("There is transaction entries for this account.|Deletion is not allow.");
const QString kCategoryInUse = QStringLiteral("There ae transaction entries for this category.|Deletion is not allow.");
const QString kBankCodeInUse
    = QStringLiteral("There is transaction entries for this account.|The account code cannot be changed.");
const QString kCategoryCodeInUse
    = QStringLiteral("There ae transaction entries for this category.|The category code cannot be changed.");

// The lists open only on a chart that has the accounts their windows rely on; the posting
// accounts are seeded with them.
void seedCharts(ui::WindowContext &context)
{
    // The two seedings are tried independently: an error in the first is shown and the second
    // still runs. Neither result is handed back to the caller.
    abc::Context &db = kmsys::records(context);
    if (const store::Error e = CreateDefaultGLAccounts(db))
        GV_CTERMS.showError(QStringLiteral("Unable to add the default ledger accounts."), e);
    if (const store::Error e = seedPostingAccounts(db))
        GV_CTERMS.showError(QStringLiteral("Unable to add the posting accounts."), e);
}

// A list of GLEDGER rows whose delete tests the transaction lines and deletes in one unit.
class LedgerListWindow : public kmsys::LookupWindow
{
public:
    // The in-use wording is all this class itself keeps to tell the bank list from the category
    // list; tabs, filters and rights come with the member.
    LedgerListWindow(ui::WindowContext &context, kmsys::LookupMember member, ui::RowSource &source,
        ui::RecordFile &file, std::shared_ptr<void> keep, QString inUseText)
        : LookupWindow(context, std::move(member), source, file, std::move(keep))
        , m_inUse(std::move(inUseText))
    {
    }

    // Handles Delete completely and passes the other controls to the base. Each path of the Delete
    // branch ends in Notify, so the base class never runs a delete of its own beside this one.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control != u"Delete")
            return LookupWindow::TakeAccepted(control);
        // The right is tested before the row is touched. loadHighlighted has to succeed first,
        // because the code is then read from the GLEDGER buffer.
        if (!kmsys::lookupAccess(member().deleteRight) || !browse().loadHighlighted())
            return rt::Level::Notify;
        abc::Context &db = kmsys::records(context());
        const QString code = kmdata::GLEDGER_RECORD(db).GLED_CODE.str();
        // Tested before the question, so nobody confirms a delete that is bound to be refused.
        // deleteLedgerAccount tests again, since a line may be entered while the question is on
        // screen.
        if (ledgerCodeInUse(db, code)) {
            inUse();
            return rt::Level::Notify;
        }
        if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
            return rt::Level::Notify;
        const int result = deleteLedgerAccount(db, code);
        // 1 means a line turned up after the first test and gets the same message as above; other
        // nonzero values are error codes.
        if (result == 1)
            inUse();
        else if (result != 0)
            errors().Throw(rt::Msg::DeleteFailed);
        // Runs after a refusal or an error too, so the list shows what is on file rather than what
        // was expected.
        browse().resetFromFile();
        return rt::Level::Notify;
    }

private:
    // Shows the list's own in-use text, then returns the focus to the Delete button if the window
    // has one.
    void inUse()
    {
        rt::message(m_inUse, rt::kInformationWindow, rt::Icon::Information);
        if (QWidget *button = control(QStringLiteral("Delete")))
            button->setFocus();
    }

    QString m_inUse;
};

// The form of a bank account or category. A code that transaction lines name stays: a new code
// would strand them under the old one.
class LedgerForm : public kmsys::LookupForm
{
public:
    // The bank flag picks the procedure name here and later the help topic, labels, title, primed
    // values and refusal text.
    LedgerForm(ui::WindowContext &context, ui::TableRows &rows, bool bank)
        : LookupForm(context, bank ? QStringLiteral("UpdateBank") : QStringLiteral("UpdateTranCategory"), rows)
        , m_bank(bank)
    {
    }

    // Builds a sheet with a single General tab and fills it, and calls the base Init last, once
    // the fields and the Help button exist.
    rt::Level Init() override
    {
        GV_CHKOPEN.openShown(kmdata::Access_A_GLED(kmsys::records(context())));
        // The code as stored when the form opens. TakeCompleted compares the typed code with it,
        // and oldCodeInUse looks it up, so it must be taken before the user can edit the field.
        m_old = rt::clip(file().record().text(QStringLiteral("GLED_CODE")));
        setHelpTopic(m_bank ? kBankHelp : kCategoryHelp);
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(sheet);
        auto *page = new QWidget(sheet);
        sheet->addTab(page, QStringLiteral("General"));
        // Fields added from here on go into the tab page's form layout, until the layout is set
        // back to null below.
        setFieldLayout(new QFormLayout(page));
        addField(m_bank ? QStringLiteral("Bank Account Code:") : QStringLiteral("Category code:"),
            QStringLiteral("GLED_CODE"), QStringLiteral("@s10"));
        addField(QStringLiteral("Short Description:"), QStringLiteral("NAME"), QStringLiteral("@s20"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC1"), QStringLiteral("@s40"));
        // Only a category offers its type; a new bank account keeps the group A that PrimeFields
        // gives it. The two lists pair by position: Income stores R, Cost of Goods Sold stores M.
        if (!m_bank)
            addChoice(QStringLiteral("Category Type:"), QStringLiteral("ACC_GROUP"),
                { QStringLiteral("Income"), QStringLiteral("Asset"), QStringLiteral("Liability"),
                    QStringLiteral("Cost of Goods Sold"), QStringLiteral("Expense") },
                { QStringLiteral("R"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("M"),
                    QStringLiteral("X") });
        setFieldLayout(nullptr);
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
        return LookupForm::Init();
    }

    // MARKING decides which list a new row appears in, as both lists filter on it: Y puts it among
    // the bank accounts, N among the categories. A category starts in group R, shown as Income,
    // until another type is chosen.
    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("TYPE"), QStringLiteral("D"));
        rec.setText(QStringLiteral("LEVEL"), QStringLiteral("1"));
        rec.setText(QStringLiteral("ACC_GROUP"), m_bank ? QStringLiteral("A") : QStringLiteral("R"));
        rec.setText(QStringLiteral("MARKING"), m_bank ? QStringLiteral("Y") : QStringLiteral("N"));
    }

    QString titleText() const override
    {
        return m_bank ? QStringLiteral(" Bank Account Record") : QStringLiteral(" Transaction Category Record");
    }

    // Checks in order of cost: an empty code is turned down first, except when only viewing, and
    // just a change that alters the code goes on to search the transaction lines.
    rt::Level TakeCompleted() override
    {
        if (request() != ui::ViewRecord && !named({ QStringLiteral("GLED_CODE") }))
            return rt::Level::Notify;
        // Inserts, views and changes that keep the code are completed by the base class directly;
        // m_old matters only for a change.
        if (request() != ui::ChangeRecord || sameCode(fieldText(QStringLiteral("GLED_CODE")), m_old))
            return LookupForm::TakeCompleted();
        abc::Context &db = kmsys::records(context());
        // The test, the refusal and the real save are passed as callbacks, so the save is reached
        // through the guard and not called beside it.
        return saveUnlessCodeUsed(
            db, kmdata::Access_GLEDGER(db).fileName(), [&] { return oldCodeInUse(db); },
            [this] { return refuseNewCode(); }, [this] { return LookupForm::TakeCompleted(); });
    }

private:
    bool oldCodeInUse(abc::Context &db)
    {
        // The edited values wait in the GLEDGER buffer for the save. They are copied and put back
        // around the lookup, so that they reach the save unaltered whatever the lookup reads.
        const kmdata::GLEDGER_Record kept = kmdata::GLEDGER_RECORD(db);
        // Looks for the old code, not the typed one: when 1010 is renamed to 1020, the existing
        // lines still name 1010.
        const bool used = ledgerCodeInUse(db, m_old);
        kmdata::GLEDGER_RECORD(db) = kept;
        return used;
    }

    // Leaves the typed values in the form and puts the focus on the code, the one field that
    // stands in the way of the save.
    rt::Level refuseNewCode()
    {
        rt::message(m_bank ? kBankCodeInUse : kCategoryCodeInUse, rt::kInformationWindow, rt::Icon::Information);
        if (QWidget *entry = control(QStringLiteral("GLED_CODE")))
            entry->setFocus();
        return rt::Level::Notify;
    }

    bool m_bank;
    QString m_old;
};

// The rows are declared before the form because the form holds on to them; both last until run
// returns.
void runLedgerForm(ui::WindowContext &context, bool bank)
{
    ui::TableRows rows(kmdata::Relate_GLEDGER(kmsys::records(context)));
    LedgerForm window(context, rows, bank);
    window.run();
}

// Joins a list description to the GLEDGER table; the in-use text is passed through to the
// LedgerListWindow constructor.
std::unique_ptr<ui::WindowManager> ledgerList(
    ui::WindowContext &context, kmsys::LookupMember member, const QString &inUseText)
{
    return kmsys::tableLookupOf<LedgerListWindow>(
        context, std::move(member), kmdata::Relate_GLEDGER(kmsys::records(context)), inUseText);
}

} // namespace

// Finds out with a single read: it positions on the code in GLED_CODE_KEY and looks at the first
// line from there. Nothing is counted, as one line is enough. The LETXSUB buffer is overwritten on
// the way.
bool ledgerCodeInUse(abc::Context &db, const QString &code)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return false;
    const QString wanted = rt::clip(code);
    auto &les = lines.rec<kmdata::LETXSUB_Record>();
    lines.clearBuffer();
    les.GLED_CODE = wanted;
    lines.setFrom(lines.info().keyIndex("GLED_CODE_KEY"), 1);
    // The read may land on a higher code, so the comparison decides: with lines on 1000 and 3000
    // only, a search for 2000 reads 3000 and answers false.
    return lines.next().ok() && sameCode(les.GLED_CODE.str(), wanted);
}

// Uses 1 for an account in use, so callers must test for 1 before treating a nonzero result as an
// error.
int deleteLedgerAccount(abc::Context &db, const QString &code)
{
    abc::FileManager &accounts = kmdata::Access_GLEDGER(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(accounts))
        return e.code;
    // A cheap first test that spares opening a unit for an account plainly in use.
    if (ledgerCodeInUse(db, code))
        return 1;
    store::Transaction unit(db.session(), { accounts.fileName() });
    if (!unit.ok())
        return unit.error().code;
    // Repeated inside the unit, because a line may have been added between the first test and its
    // start. This return, like those below it, leaves before the commit, so nothing is deleted.
    if (ledgerCodeInUse(db, code))
        return 1;
    auto &led = accounts.rec<kmdata::GLEDGER_Record>();
    // The row is fetched by its code so that remove acts on the stored row, not on whatever the
    // buffer held before.
    accounts.clearBuffer();
    led.GLED_CODE = code;
    if (store::Error e = accounts.fetch("GLED_CODE_KEY"))
        return e.code;
    if (store::Error e = accounts.remove())
        return e.code;
    return unit.commit().code;
}

// Describes the bank list: two tabs over the same marked rows, by code and by short description.
kmsys::LookupMember bankMember()
{
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("BrowseBank");
    m.title = [](std::int32_t) { return QStringLiteral("Bank Accounts"); };
    // By &Bank Code: &Change takes C.
    m.tabs = { QStringLiteral("By &Bank Code"), QStringLiteral("By &Short Description") };
    // Both orders need this condition; a tab without it would show the categories as well.
    const ui::RowCondition marked = ui::RowCondition::is(QStringLiteral("MARKING"), QStringLiteral("Y"));
    m.orders = { ui::SortOrder::on(QStringLiteral("GLED_CODE_KEY"))
                     .when(marked)
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("GLED_CODE"), QStringLiteral("@s10")),
        ui::SortOrder::on(QStringLiteral("NAME_KEY"))
            .when(marked)
            .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME"), QStringLiteral("@s20")) };
    // Gives each tab the position of its order in m.orders, so tabs, orders and this list must be
    // changed together.
    m.tabOrders = { 0, 1 };
    m.columns = { { QStringLiteral("Account Code"), QStringLiteral("GLED_CODE"), QStringLiteral("@s10") },
        { QStringLiteral("Short Description"), QStringLiteral("NAME"), QStringLiteral("@s20") },
        { QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    // The delete right is the one LedgerListWindow checks itself before it loads the row.
    m.insertRight = 4011;
    m.changeRight = 4012;
    m.deleteRight = 4013;
    m.helpTopic = kBankHelp;
    m.form = [](ui::WindowContext &c) { UpdateBank(c); };
    m.startUp = seedCharts;
    return m;
}

std::unique_ptr<ui::WindowManager> makeBrowseBank(ui::WindowContext &context)
{
    return ledgerList(context, bankMember(), kBankInUse);
}

void BrowseBank(ui::WindowContext &context)
{
    makeBrowseBank(context)->run();
}

void UpdateBank(ui::WindowContext &context)
{
    runLedgerForm(context, true);
}

// Describes the category list; its three tabs show the same rows in different orders.
kmsys::LookupMember tranCategoryMember()
{
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("BrowseTranCategory");
    m.title = [](std::int32_t) { return QStringLiteral("Transaction Category Records"); };
    m.tabs = { QStringLiteral("By Category Code"), QStringLiteral("By Short Description"),
        QStringLiteral("By Category Type") };
    // Adds both conditions to an order, and a row must meet both. The second is needed because
    // bank accounts are in group A too: an A row marked Y belongs to the bank list and stays out
    // here.
    const auto category = [](ui::SortOrder order) {
        return order
            .when(ui::RowCondition::oneOf(QStringLiteral("ACC_GROUP"),
                { QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("R"), QStringLiteral("X"),
                    QStringLiteral("M") }))
            .when(ui::RowCondition::isNot(QStringLiteral("MARKING"), QStringLiteral("Y")));
    };
    m.orders = { category(ui::SortOrder::on(QStringLiteral("GLED_CODE_KEY")))
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("GLED_CODE"), QStringLiteral("@s10")),
        category(ui::SortOrder::on(QStringLiteral("NAME_KEY")))
            .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME"), QStringLiteral("@s20")),
        // The type tab has no Find entry: a key typed on the list steps to the first row it begins.
        category(ui::SortOrder::on(QStringLiteral("ACC_GROUP_KEY"))).locate(ui::LocatorKind::Step) };
    m.tabOrders = { 0, 1, 2 };
    m.columns = { { QStringLiteral("Category Code"), QStringLiteral("GLED_CODE"), QStringLiteral("@s10") },
        { QStringLiteral("Short Desciption"), QStringLiteral("NAME"), QStringLiteral("@s20") },
        { QStringLiteral("Type"), QString(), QStringLiteral("@s25"),
            [](const ui::RowView &row) { return GETGLACCGROUP(row.text(QStringLiteral("ACC_GROUP"))).left(25); } },
        { QStringLiteral("Desciption"), QStringLiteral("DESC1"), QStringLiteral("@s40") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.insertRight = 4051;
    m.changeRight = 4052;
    m.deleteRight = 4053;
    m.helpTopic = kCategoryHelp;
    m.form = [](ui::WindowContext &c) { UpdateTranCategoryRecord(c); };
    m.startUp = seedCharts;
    return m;
}

std::unique_ptr<ui::WindowManager> makeBrowseTranCategory(ui::WindowContext &context)
{
    return ledgerList(context, tranCategoryMember(), kCategoryInUse);
}

void BrowseTranCategory(ui::WindowContext &context)
{
    makeBrowseTranCategory(context)->run();
}

void UpdateTranCategoryRecord(ui::WindowContext &context)
{
    runLedgerForm(context, false);
}

} // namespace kmtrade
