/*
 * Builds three customer inquiry windows: sales order lines, account activity with open documents,
 * and product sales history. Each takes an account through a shared entry, collects its criteria
 * from the widgets, runs the matching walk under a wait cursor and a timed message line, keeps the
 * typed result in a member and turns it into texts for a table model. Where a window offers
 * another order, it sorts the kept rows without a second walk. Lookups hand over their choice in
 * the record buffers of the database context, so a buffer is read straight after the call that
 * filled it. The widgets and models are made in Init, which has to run before any query, sort or
 * print.
 */
#include "trade/queries/customerquerywindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile02.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/listrows.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrptb/orders/ordersummary.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/products.h"
#include "sys/records.h"
#include "trade/forms/formparts.h"
#include "trade/objects/lineentry.h"
#include "trade/queries/customerqueries.h"
#include "util/datepicker.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>

namespace kmtrade
{

namespace
{

// Each byte of the literal becomes one character, so the texts passed in have to stay within
// Latin-1; UTF-8 sequences would come out as several wrong characters.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The shortest time in milliseconds between two repaints of the message line. At 40 a walk gives
// way at most about 25 times a second, however many headers it passes.
constexpr int kSliceMs = 40;

// Reads an entry with the system's date picture, so a date is understood by the setting and not by
// a format fixed here.
std::int32_t dateOf(const QLineEdit *entry)
{
    return rt::deformatDate(entry->text(), GV_CSYSTEM.datePicture());
}

// The rows of a query as the list shows them: texts per column, figures right-aligned. The view
// asks only for the rows it paints.
class QueryRowsModel : public QAbstractTableModel
{
public:
    // `figures` holds zero-based column numbers into `headers`. A column inserted in the headers
    // moves all later numbers, and the rows given to setRows have to follow the same order.
    QueryRowsModel(QStringList headers, std::vector<int> figures, QObject *parent)
        : QAbstractTableModel(parent)
        , m_headers(std::move(headers))
        , m_figures(std::move(figures))
    {
    }

    // Replaces the whole result at once. The begin and end calls tell the view to drop what it
    // knows of the old rows, and the modelReset signal they end with is what makes queryList size
    // the columns again.
    void setRows(std::vector<QStringList> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    // A valid parent means a cell, and the cells of a flat table have no children, so both counts
    // are 0 there.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        // value() gives an empty text where a row holds fewer texts than there are headers, so a
        // short row shows blanks instead of reading past its end.
        if (role == Qt::DisplayRole)
            return m_rows[std::size_t(index.row())].value(index.column());
        // Columns listed as figures line up at the right edge; the others fall through to the
        // empty answer below and keep the view's default alignment.
        if (role == Qt::TextAlignmentRole
            && std::find(m_figures.begin(), m_figures.end(), index.column()) != m_figures.end())
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_headers.value(section);
        return {};
    }

private:
    QStringList m_headers;
    std::vector<int> m_figures;
    std::vector<QStringList> m_rows;
};

// The view doesn't take ownership of the model: the callers give the model the window as its
// parent, and the view goes with the tab widget.
QTableView *queryList(QWidget *parent, const QString &name, QueryRowsModel *model)
{
    auto *view = new QTableView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(ui::listRowHeight(view->fontMetrics()));
    view->horizontalHeader()->setDefaultSectionSize(100);
    // The model is still empty when the windows call this, so this first sizing goes by the header
    // texts; the reset connection below sizes by the rows once a query has filled the model.
    view->resizeColumnsToContents();
    // The view sizes its columns by the rows it can show, not by every row of a long result.
    QObject::connect(model, &QAbstractItemModel::modelReset, view, [view] { view->resizeColumnsToContents(); });
    return view;
}

// Entries and the "..." buttons keep the width of what they hold; the row's name label takes the rest.
void fitWidth(QWidget *w, int characters)
{
    // Measures in capital Ms, a wide letter, plus 12 pixels for the frame: 10 characters give ten
    // M widths and 12 pixels. It sets a maximum, so a tight layout can still make the widget
    // narrower.
    w->setMaximumWidth(w->fontMetrics().horizontalAdvance(QString(characters, u'M')) + 12);
}

// `id` is what the group's checkedId() gives back. The callers pass it on as a criterion or sort
// number, so the ids have to match the numbers the queries expect.
QRadioButton *radio(QBoxLayout *row, QButtonGroup *group, const QString &name, const QString &text, int id)
{
    auto *button = new QRadioButton(text, row->parentWidget());
    button->setObjectName(name);
    group->addButton(button, id);
    row->addWidget(button);
    return button;
}

// Boxes start ticked, in line with the defaults of SalesOrderQueryCriteria, so that an untouched
// criteria page leaves no order out.
QCheckBox *tick(QBoxLayout *row, const QString &name, const QString &text)
{
    auto *box = new QCheckBox(text, row->parentWidget());
    box->setObjectName(name);
    box->setChecked(true);
    row->addWidget(box);
    return box;
}

// Hands the message line to a long walk and gives the window a turn now and then, without
// letting the user start a second walk inside the first.
class WalkProgress
{
public:
    // The clock starts with the object, so a walk that ends within the first 40 ms never writes to
    // the line.
    explicit WalkProgress(QLabel *line)
        : m_line(line)
    {
        m_clock.start();
    }

    // The returned function holds a pointer to this object. The object therefore has to outlive
    // the walk, which is why each query keeps it in a local declared before the call.
    QueryProgress callback()
    {
        return [this](const QString &text) {
            if (m_clock.elapsed() < kSliceMs)
                return;
            m_line->setText(text);
            // Paint and timer events run here, while clicks and keys stay queued until the walk is
            // over. Without the flag a second press of the query button would enter the query
            // again while its first walk is still running.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // The clock restarts after the events are handled, so a slow repaint doesn't use up
            // the next slice and the walk gets its full 40 ms of work.
            m_clock.restart();
        };
    }

private:
    QLabel *m_line;
    QElapsedTimer m_clock;
};

// Sets the wait cursor for the life of a scope. Qt keeps override cursors on a stack, so each set
// needs its restore; the destructor sees to that also when the walk leaves by an exception.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The account entry of the three queries: a code that does not exist, or the "..." button, opens
// the account lookup; the account's name shows beside the entry.
class AccountEntry
{
public:
    // `kind` goes to the company lookup as it is, and `blankNameOnCancel` decides whether a
    // cancelled lookup clears the name label. The connections hold a pointer to this object, so
    // the window has to keep it as long as the entry can send signals.
    AccountEntry(ui::WindowManager &window, const QString &label, QString kind, bool blankNameOnCancel)
        : m_window(window)
        , m_kind(std::move(kind))
        , m_blankNameOnCancel(blankNameOnCancel)
    {
        QHBoxLayout *row = window.addRow(label);
        m_entry = window.addEntry(row, s("Account"), 10);
        fitWidth(m_entry, 10);
        fitWidth(window.addButton(
                     s("PickAccount"), s("..."), [this] { pick(); }, row),
            2);
        m_name = new QLabel(window.window());
        m_name->setObjectName(s("AccountName"));
        m_name->setMinimumWidth(260);
        row->addWidget(m_name, 1);
        // editingFinished comes on Enter and on loss of focus, so a typed code is checked as soon
        // as the user leaves the entry.
        QObject::connect(m_entry, &QLineEdit::editingFinished, m_entry, [this] { accepted(); });
    }

    QString code() const { return rt::clip(m_entry->text()); }
    QLineEdit *entry() const { return m_entry; }

    // Returns false just when a code was not found and the lookup was cancelled. A blank entry is
    // accepted and clears the name, so a caller that can't work without an account has to test
    // code() itself, as Q_AccountBalWindow::query does.
    bool accepted()
    {
        const QString typed = code();
        if (typed.isEmpty()) {
            m_name->clear();
            return true;
        }
        abc::Context &db = kmsys::records(m_window.context());
        // A successful read leaves the account in the shared COMPANY record, and show() takes the
        // code and name from there, so nothing else may read COMPANY in between.
        if (readCompanyAccount(db, typed)) {
            show(kmdata::COMPANY_RECORD(db));
            return true;
        }
        return pick();
    }

    // Opens the lookup and, when a company was chosen, copies it from the COMPANY record. On
    // cancel the typed text stays in the entry and the focus goes back to it, so the user can
    // correct it.
    bool pick()
    {
        ui::WindowContext &c = m_window.context();
        if (!c.selectWith([&] { Valid_Company(c, m_kind); })) {
            if (m_blankNameOnCancel)
                m_name->clear();
            m_entry->setFocus();
            return false;
        }
        show(kmdata::COMPANY_RECORD(kmsys::records(c)));
        return true;
    }

private:
    void show(const kmdata::COMPANY_Record &com)
    {
        m_entry->setText(rt::clip(com.ACC_CODE.str()));
        m_name->setText(com.COMPANYNAME.str());
    }

    // The window is held by reference and owns this object, so it outlives it. The entry and the
    // label belong to the window's widgets and are not deleted here.
    ui::WindowManager &m_window;
    QString m_kind;
    bool m_blankNameOnCancel;
    QLineEdit *m_entry = nullptr;
    QLabel *m_name = nullptr;
};

// The stretch of 1 lets the line take the width that the buttons beside it leave, so a longer
// message doesn't push them about.
QLabel *messageLine(ui::WindowManager &window, QBoxLayout *into)
{
    auto *line = new QLabel(window.window());
    line->setObjectName(s("Message"));
    line->setMinimumWidth(220);
    into->addWidget(line, 1);
    return line;
}

// ------------------------------------------------------------------------------------------
// Sales orders by customer.

class QSalesOrderByPOWindow : public ui::WindowManager
{
public:
    // The summary object follows the life of the window: INIT here, OPENFILES at the start of Init
    // and KILL in Kill. The window calls nothing else on it, and Init opens no files by any other
    // way, so OPENFILES has to come before a query.
    explicit QSalesOrderByPOWindow(ui::WindowContext &context)
        : WindowManager(context, s("QSalesOrderByPO"))
        , m_summary(kmsys::records(context))
    {
        m_summary.INIT();
    }

    rt::Level Init() override
    {
        m_summary.OPENFILES();
        setTitle(s("Sales Order By Customer"));
        setHelpTopic(s("kestrova.chm::Main_Menu/Sales/SalesOrderByCustomer.htm"));
        // The lookup gets a blank kind here, where the other two windows pass "D", and a cancelled
        // lookup leaves the name label as it was.
        m_account = std::make_unique<AccountEntry>(*this, s("Account:"), QString(), false);
        auto *buttons = new QHBoxLayout;
        addButton(
            s("StartQuery"), s("Start &Query"), [this] { query(); }, buttons);
        buttons->addWidget(new QLabel(s("Order By:"), window()));
        m_order = new QComboBox(window());
        m_order->setObjectName(s("OrderBy"));
        // The one-letter code goes in as item data and the text is for display alone; query and
        // reorder hand the first character of that data to sortSalesOrderQuery. Rewording a text
        // is harmless, changing a code is not.
        for (const auto &[code, text] : { std::pair { "D", "P/O Date" }, std::pair { "S", "S/O No" },
                 std::pair { "A", "S/O Date" }, std::pair { "P", "Product" }, std::pair { "O", "P/O No" } })
            m_order->addItem(s(text), s(code));
        // Starts on "O", the order in which the walk returns its rows.
        m_order->setCurrentIndex(m_order->findData(s("O")));
        // activated comes from a choice by the user and not from setCurrentIndex, so filling the
        // box doesn't start a sort before the model is made further down.
        QObject::connect(m_order, &QComboBox::activated, m_order, [this] { reorder(); });
        buttons->addWidget(m_order);
        m_progress = messageLine(*this, buttons);
        // Replaces the name "Message" that messageLine gives, so in this window the line is found
        // as "Progress".
        m_progress->setObjectName(s("Progress"));
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);

        auto *tabs = new QTabWidget(window());
        tabs->setObjectName(s("Tabs"));
        // The order of the headers is the order of the texts in show(). The figure columns count
        // from 0: 7 is the quantity, 9 and 10 price and amount, 12 the last purchased price, 13 to
        // 15 the delivered, balance and next delivery quantities.
        m_model = new QueryRowsModel(
            { s("P/O No"), s("P/O Date"), s("Sales Order No"), s("Sales Date"), s("Order status"), s("Product Code"),
                s("Description"), s("Quantity"), s("Unit"), s("Price"), s("Amount"), s("Cur"),
                s("Last purchased price"), s("Quantity delivered"), s("Balance quantity"), s("Next delivery"),
                s("Requested delivery date"), s("Requested carrier code"), s("Delivery payment term"),
                s("Confirmed delivery date"), s("Shipping Address") },
            { 7, 9, 10, 12, 13, 14, 15 }, window());
        tabs->addTab(queryList(tabs, s("List"), m_model), s("&General"));
        tabs->addTab(criteriaPage(tabs), s("Cri&teria"));
        layout()->addWidget(tabs, 1);
        window()->resize(window()->sizeHint().expandedTo(QSize(980, 520)));
        return rt::Level::Benign;
    }

    void Kill() override { m_summary.KILL(); }

private:
    // Builds the criteria tab and stores the groups and boxes in members, from which query reads
    // them at each run. Changing a criterion has no effect on the list until the next query.
    QWidget *criteriaPage(QWidget *parent)
    {
        auto *page = new QWidget(parent);
        auto *column = new QVBoxLayout(page);
        const auto group = [&](const char *title) {
            auto *box = new QGroupBox(s(title), page);
            auto *row = new QHBoxLayout(box);
            column->addWidget(box);
            return row;
        };
        // Makes one set of three exclusive choices with the ids 0, 1 and 2, which go into the
        // criteria unchanged: 0 all, 1 the second text, 2 the third. Each call makes its own
        // group, so the three sets on the page don't switch each other off.
        const auto choices = [&](QHBoxLayout *row, const char *prefix, const char *second, const char *third) {
            auto *g = new QButtonGroup(page);
            radio(row, g, s(prefix) + s("All"), s("All"), 0)->setChecked(true);
            // The object name hangs on the first letter of the text: "Fully delivered" under
            // "Delivery" gives "DeliveryFull", "Non zero amount" under "ItemAmount" gives
            // "ItemAmountNonZero". A new wording that starts with another letter can therefore
            // change the name.
            radio(row, g, s(prefix) + s(second[0] == 'F' ? "Full" : "NonZero"), s(second), 1);
            radio(row, g, s(prefix) + s(third[0] == 'U' ? "Partial" : "Zero"), s(third), 2);
            row->addStretch();
            return g;
        };
        m_delivery = choices(
            group("Sales order delivery status:"), "Delivery", "Fully delivered", "Undeliver/partial delivery");
        QHBoxLayout *types = group("Order type:");
        m_production = tick(types, s("Production"), s("Production"));
        m_sample = tick(types, s("Sample"), s("Sample"));
        types->addStretch();
        QHBoxLayout *statuses = group("Order status:");
        m_approved = tick(statuses, s("Approved"), s("Approved"));
        m_pending = tick(statuses, s("Pending"), s("Pending"));
        m_cancelled = tick(statuses, s("Cancelled"), s("Cancelled"));
        m_notApproved = tick(statuses, s("NotApproved"), s("Not approved"));
        statuses->addStretch();
        m_itemQuantity
            = choices(group("Item quantity:"), "ItemQuantity", "Fully delivered", "Undeliver/partial delivery");
        m_itemAmount = choices(group("Item amount:"), "ItemAmount", "Non zero amount", "Zero amount");
        column->addStretch();
        return page;
    }

    // Checks the account, gathers the criteria, walks the orders, then sorts and shows them. If
    // the account lookup is cancelled it stops before touching m_rows, and the former result stays
    // in the list.
    void query()
    {
        if (!m_account->accepted())
            return;
        SalesOrderQueryCriteria c;
        c.delivery = m_delivery->checkedId();
        c.production = m_production->isChecked();
        c.sample = m_sample->isChecked();
        c.approved = m_approved->isChecked();
        c.pending = m_pending->isChecked();
        c.cancelled = m_cancelled->isChecked();
        c.notApproved = m_notApproved->isChecked();
        c.itemQuantity = m_itemQuantity->checkedId();
        c.itemAmount = m_itemAmount->checkedId();
        {
            // The inner block restores the normal cursor before the message box below can open.
            // `walk` stays alive until the call has returned, as its callback needs.
            BusyCursor busy;
            WalkProgress walk(m_progress);
            m_rows = querySalesOrdersByCustomer(kmsys::records(context()), m_account->code(), c, walk.callback());
        }
        m_progress->clear();
        if (m_rows.empty()) {
            // Empties the list before the message opens, so the rows of the account asked for
            // before don't stand behind it.
            show();
            rt::message(s("No sales order for this account."));
            return;
        }
        // The rows arrive in P/O number order and are sorted again for the choice in the box.
        // at(0) needs a text that isn't empty, which holds because each item was added with a
        // one-letter code.
        sortSalesOrderQuery(m_rows, m_order->currentData().toString().at(0));
        show();
    }

    // Sorts the kept rows in place and fills the model again; the database is not read. Before the
    // first query there are no rows and the list stays empty.
    void reorder()
    {
        m_progress->setText(s("Ordering List, please wait..."));
        sortSalesOrderQuery(m_rows, m_order->currentData().toString().at(0));
        show();
        m_progress->clear();
    }

    // Turns the kept rows into texts, with the decimal places for quantities and prices taken from
    // the sales order options and two places for the amount. The texts are moved to the model,
    // while m_rows keeps the full values for the next sort.
    void show()
    {
        const int qty = GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE;
        const int price = GV_SYSOPTION.ORDERPROGRP.SOPRICEDECPLACE;
        std::vector<QStringList> texts;
        texts.reserve(m_rows.size());
        for (const SalesOrderQueryRow &r : m_rows)
            texts.push_back({ r.poNo, dateText(r.poDate), r.salesNo, dateText(r.salesDate), r.status, r.product,
                r.description, r.quantity.toString(qty), r.unit, r.price.toString(price), r.amount.toString(2),
                r.currency, r.lastCost.toString(price), r.delivered.toString(qty), r.balance.toString(qty),
                r.nextDelivery.toString(qty), dateText(r.requestedDate), r.carrier, r.paymentTerm,
                dateText(r.confirmedDate), r.shipTo });
        m_model->setRows(std::move(texts));
    }

    CORDERSUMMARY m_summary;
    std::unique_ptr<AccountEntry> m_account;
    std::vector<SalesOrderQueryRow> m_rows;
    QComboBox *m_order = nullptr;
    QLabel *m_progress = nullptr;
    QueryRowsModel *m_model = nullptr;
    QButtonGroup *m_delivery = nullptr;
    QButtonGroup *m_itemQuantity = nullptr;
    QButtonGroup *m_itemAmount = nullptr;
    QCheckBox *m_production = nullptr;
    QCheckBox *m_sample = nullptr;
    QCheckBox *m_approved = nullptr;
    QCheckBox *m_pending = nullptr;
    QCheckBox *m_cancelled = nullptr;
    QCheckBox *m_notApproved = nullptr;
};

// ------------------------------------------------------------------------------------------
// Account activity.

QString money(const rt::Decimal &value)
{
    // Shapes the amounts for the screen. print doesn't go through here: it hands the unrounded
    // values to the work table.
    return value.rounded(2).toString(2);
}

// Shows an account's activity, its outstanding documents and its company details on three tabs.
// query fills m_result, which both lists are drawn from and which print writes out later without
// walking again.
class Q_AccountBalWindow : public ui::WindowManager
{
public:
    explicit Q_AccountBalWindow(ui::WindowContext &context)
        : WindowManager(context, s("Q_AccountBal"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // Both files are opened before the account entry is made, since that entry reads COMPANY
        // as soon as the user leaves it.
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_LETRANS(db) })
            GV_CHKOPEN.openShown(*f);
        setTitle(s("Customer Account Activity"));
        setHelpTopic(s("kestrova.chm::Main_Menu/Sales/CustomerAccountActivity.htm"));
        m_account = std::make_unique<AccountEntry>(*this, s("Customer:"), s("D"), true);
        QHBoxLayout *dates = addRow(s("Date:"));
        m_firstDate = addEntry(dates, s("FirstDate"), 12);
        m_firstDate->setText(dateText(GV_CSYSTEM.KM.CUR_START_DATE));
        dates->addWidget(new QLabel(s("to"), window()));
        m_lastDate = addEntry(dates, s("LastDate"), 12);
        m_lastDate->setText(dateText(GV_CSYSTEM.KM.CUR_END_DATE));
        fitWidth(m_firstDate, 9);
        fitWidth(m_lastDate, 9);
        m_details = new QCheckBox(s("Show Payment Details"), window());
        m_details->setObjectName(s("ShowPaymentDetails"));
        dates->addWidget(m_details);
        dates->addWidget(new QLabel(s("B/F:"), window()));
        m_bf = new QLabel(money(rt::Decimal(0)), window());
        m_bf->setObjectName(s("BF"));
        // Reserves room for an amount of this length, so the widgets after it don't shift when the
        // brought-forward figure grows from 0.00 to millions.
        m_bf->setMinimumWidth(m_bf->fontMetrics().horizontalAdvance(s("-999,999,999.99")));
        dates->addWidget(m_bf);
        dates->addStretch();
        auto *buttons = new QHBoxLayout;
        addButton(
            s("StartQuery"), s("Start &Query"), [this] { query(); }, buttons);
        addButton(
            s("Print"), s("&Print"), [this] { print(); }, buttons);
        m_message = messageLine(*this, buttons);
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);

        m_tabs = new QTabWidget(window());
        m_tabs->setObjectName(s("Tabs"));
        m_activity = new QueryRowsModel(
            { s("Date"), s("Document No"), s("Debit"), s("Credit"), s("Balance"), s("Description") }, { 2, 3, 4 },
            window());
        // Has no balance column, because a running balance is kept for activity rows alone. query
        // leaves the figure out of these rows to match.
        m_open = new QueryRowsModel(
            { s("Date"), s("Document No"), s("Debit"), s("Credit"), s("Description") }, { 2, 3 }, window());
        m_tabs->addTab(queryList(m_tabs, s("Activity"), m_activity), s("&Activity"));
        m_tabs->addTab(queryList(m_tabs, s("Outstanding"), m_open), s("&Outstanding"));
        m_tabs->addTab(detailsPage(m_tabs), s("Customer Details"));
        QObject::connect(m_tabs, &QTabWidget::currentChanged, m_tabs, [this](int tab) {
            // 2 is the place of the details tab in the order of the addTab calls above, so a tab
            // put before it changes this number. The company is read again at each switch to the
            // tab, not while the tab stays open.
            if (tab == 2)
                showDetails();
        });
        layout()->addWidget(m_tabs, 1);
        window()->resize(window()->sizeHint().expandedTo(QSize(820, 520)));
        return rt::Level::Benign;
    }

private:
    QWidget *detailsPage(QWidget *parent)
    {
        auto *page = new QWidget(parent);
        auto *form = new QFormLayout(page);
        // A null label makes a row with an empty label, so that the name and the further address
        // lines stand under the value before them. The texts can be selected with the mouse for
        // copying.
        const auto field = [&](const char *label, const char *name) {
            auto *value = new QLabel(page);
            value->setObjectName(s(name));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (label)
                form->addRow(s(label), value);
            else
                form->addRow(QString(), value);
            return value;
        };
        // The label's spelling is the one the users know.
        m_detail.code = field("Cutsomer:", "DetailAccount");
        m_detail.name = field(nullptr, "DetailName");
        m_detail.address[0] = field("Address:", "DetailAddress1");
        m_detail.address[1] = field(nullptr, "DetailAddress2");
        m_detail.address[2] = field(nullptr, "DetailAddress3");
        m_detail.city = field("City:", "DetailCity");
        m_detail.state = field("State:", "DetailState");
        m_detail.country = field("Country:", "DetailCountry");
        m_detail.contact = field("Contact:", "DetailContact");
        m_detail.telephone = field("Telephone:", "DetailTelephone");
        m_detail.fax = field("Fax:", "DetailFax");
        m_detail.salesman = field("Salesperson:", "DetailSalesperson");
        m_detail.limit = field("Credit Limit:", "DetailCreditLimit");
        m_detail.terms = field("Cr Terms:", "DetailCrTerms");
        return page;
    }

    // Reads the account now in the entry and spreads its fields over the labels. `com` refers to
    // the record buffer itself, so it shows what the read further down puts there.
    void showDetails()
    {
        abc::Context &db = kmsys::records(context());
        auto &com = kmdata::COMPANY_RECORD(db);
        const QString code = m_account->code();
        // A blank or unknown code empties the buffer, so the labels go blank instead of showing
        // the company that some earlier read left there. The blank test comes first and spares the
        // read.
        if (code.isEmpty() || !readCompanyAccount(db, code))
            kmdata::Access_COMPANY(db).clearBuffer();
        m_detail.code->setText(com.ACC_CODE.str());
        m_detail.name->setText(com.COMPANYNAME.str());
        const QString lines[] = { com.ADDRESS1.str(), com.ADDRESS2.str(), com.ADDRESS3.str() };
        for (int i = 0; i < 3; ++i)
            m_detail.address[i]->setText(lines[i]);
        m_detail.city->setText(com.CITY.str());
        m_detail.state->setText(com.STATE.str());
        m_detail.country->setText(com.COUNTRY.str());
        m_detail.contact->setText(com.CONTACT.str());
        m_detail.telephone->setText(com.TELEPHONE.str());
        m_detail.fax->setText(com.FAX.str());
        m_detail.salesman->setText(com.SALESMAN.str());
        m_detail.limit->setText(rt::Decimal::fromDouble(com.CREDIT_LIMIT, 2).toString(2));
        // Puts the number in brackets before the code and cuts the whole to 20 characters: a term
        // of 30 with the code NET reads "(30)NET".
        m_detail.terms->setText(
            rt::cutToWidth(u'(' + QString::number(com.CREDIT_TERM) + u')' + com.CR_TERM_CODE.str(), 20));
    }

    // Walks the account over the two dates and fills both lists and the brought-forward label. A
    // blank account stops it before the walk, so the former result stays on show and can still be
    // printed.
    void query()
    {
        const QString code = m_account->code();
        if (code.isEmpty()) {
            rt::message(s("No account code."), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        {
            BusyCursor busy;
            WalkProgress walk(m_message);
            m_result = queryAccountActivity(kmsys::records(context()), code, dateOf(m_firstDate), dateOf(m_lastDate),
                m_details->isChecked(), walk.callback());
        }
        m_bf->setText(money(m_result.broughtForward));
        // Builds the texts for both lists, in the order of their headers. `balance` adds the fifth
        // figure between credit and description, and has to be true exactly for the model that has
        // that column.
        const auto texts = [](const std::vector<AccountActivityRow> &rows, bool balance) {
            std::vector<QStringList> out;
            out.reserve(rows.size());
            for (const AccountActivityRow &r : rows) {
                QStringList row { dateText(r.date), r.documentNo, money(r.debit), money(r.credit) };
                if (balance)
                    row << money(r.balance);
                out.push_back(row << r.description);
            }
            return out;
        };
        m_activity->setRows(texts(m_result.activity, true));
        m_open->setRows(texts(m_result.outstanding, false));
        m_message->clear();
    }

    // Writes the activity of the last query to a work table and hands its path to the report
    // library. WFILE02 is pointed at a file of this print's own for that time and set back at the
    // end. The early returns come before the name is changed, so they have nothing to restore.
    void print()
    {
        if (m_result.activity.empty()) {
            rt::message(s("No transaction to print."), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        abc::Context &db = kmsys::records(context());
        // A private folder of this print's own holds the work table: nobody else can guess or share
        // its name, and removing the folder removes the table whatever the report did.
        rt::TempPaths cleanup;
        rt::FileError error;
        const QString folder = rt::createTempDir(s("w2"), &error);
        if (folder.isEmpty()) {
            rt::message(s("The work table of the print cannot be made.|") + error.text(), rt::kInformationWindow,
                rt::Icon::Exclamation);
            return;
        }
        cleanup.add(folder);
        const QString path = rt::freshWorkTableName(s("WFILE02"), folder);
        // Remembers the file name WFILE02 had, which goes back at the end so that later users of
        // the table find their own file again.
        const QString windowsTable = db.fileNameOf(kmdata::WFILE02::info());
        abc::FileManager &work = kmdata::Access_WFILE02(db);
        // The table is closed before its name changes, so that create and open below work on the
        // new path and not on a file still open under the old one.
        work.close();
        db.setFileName(kmdata::WFILE02::info(), path);
        // `e` carries the first failure through create, open and the inserts: a failed step skips
        // the ones after it, and the loop ends at the first row that can't be written. One test
        // after the loop then covers them all.
        store::Error e = work.create();
        if (e.ok())
            e = work.open();
        auto &w = kmdata::WFILE02_RECORD(db);
        for (std::size_t i = 0; e.ok() && i < m_result.activity.size(); ++i) {
            const AccountActivityRow &r = m_result.activity[i];
            m_message->setText(s("Generating ") + rt::FORMAT(r.date, s("@d6")).trimmed() + u' ' + r.documentNo);
            // Empties the record before each row, so a field not set below can't carry over a
            // value from the row before.
            work.clearBuffer();
            w.INV_DATE = r.date;
            w.CRE_INV = r.documentNo;
            w.DEBIT = r.debit;
            w.CREDIT = r.credit;
            w.AMT = r.balance;
            w.DESC = r.description;
            e = work.insert();
        }
        if (!e.ok())
            GV_CTERMS.ERRMSG(2, s("Unable to write the report rows."), &work);
        else if (LibraryDispatcher kmrptb = libraryDispatcher(s("kmrptb")))
            kmrptb(path, rt::padToWidth(m_account->code(), 20), 14);
        else
            commandNotAvailable();
        // All three outcomes above come through here. The table is closed before `cleanup` goes
        // out of scope and removes the folder, since an open file can keep its folder from being
        // deleted on Windows.
        work.close();
        db.setFileName(kmdata::WFILE02::info(), windowsTable);
        m_message->clear();
    }

    // The labels of the details tab, which belong to that page. The pointers are null until
    // detailsPage has run, so showDetails may not be called before it.
    struct Details {
        QLabel *code = nullptr;
        QLabel *name = nullptr;
        QLabel *address[3] = {};
        QLabel *city = nullptr;
        QLabel *state = nullptr;
        QLabel *country = nullptr;
        QLabel *contact = nullptr;
        QLabel *telephone = nullptr;
        QLabel *fax = nullptr;
        QLabel *salesman = nullptr;
        QLabel *limit = nullptr;
        QLabel *terms = nullptr;
    };

    std::unique_ptr<AccountEntry> m_account;
    // Empty until the first query, which is how print knows that there is nothing to print.
    AccountActivity m_result;
    QLineEdit *m_firstDate = nullptr;
    QLineEdit *m_lastDate = nullptr;
    QCheckBox *m_details = nullptr;
    QLabel *m_bf = nullptr;
    QLabel *m_message = nullptr;
    QTabWidget *m_tabs = nullptr;
    QueryRowsModel *m_activity = nullptr;
    QueryRowsModel *m_open = nullptr;
    Details m_detail;
};

// ------------------------------------------------------------------------------------------
// Product sales.

class Q_Prod_AR_SalesWindow : public ui::WindowManager
{
public:
    explicit Q_Prod_AR_SalesWindow(ui::WindowContext &context)
        : WindowManager(context, s("Q_Prod_AR_Sales"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // PRODUCT is opened as well, since the criteria page checks typed product codes and opens
        // the product lookup.
        for (abc::FileManager *f :
            { &kmdata::Access_COMPANY(db), &kmdata::Access_LETRANS(db), &kmdata::Access_PRODUCT(db) })
            GV_CHKOPEN.openShown(*f);
        setTitle(s("Customer Price History"));
        setHelpTopic(s("kestrova.chm::Main_Menu/Sales/CustomerPriceHistory.htm"));
        m_account = std::make_unique<AccountEntry>(*this, s("Account:"), s("D"), true);
        QHBoxLayout *top = addRow();
        m_message = messageLine(*this, top);
        top->addWidget(new QLabel(s("Sort by:"), window()));
        m_sortBy = new QButtonGroup(window());
        radio(top, m_sortBy, s("SortProduct"), s("Product"), 0)->setChecked(true);
        radio(top, m_sortBy, s("SortDate"), s("Date"), 1);
        // idClicked comes from clicks and not from the setChecked above, so the first choice
        // doesn't sort or show before the model exists.
        QObject::connect(m_sortBy, &QButtonGroup::idClicked, window(), [this] { reorder(); });
        addButton(
            s("Query"), s("&Query"), [this] { query(); }, top);
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, top);

        auto *tabs = new QTabWidget(window());
        tabs->setObjectName(s("Tabs"));
        // The headers follow the order of the texts in show(). The figures are column 3, the
        // quantity, and 5 to 8, from the price to the amount; 4 between them is the currency, a
        // text.
        m_model = new QueryRowsModel(
            { s("Product Code"), s("Product Description"), s("Date"), s("Quantity"), s("Currency"), s("Price"),
                s("Disc. %"), s("Disc. Price"), s("Amount"), s("Document No"), s("Unit"), s("Source") },
            { 3, 5, 6, 7, 8 }, window());
        tabs->addTab(queryList(tabs, s("List"), m_model), s("&General"));
        tabs->addTab(criteriaPage(tabs), s("&Criteria"));
        layout()->addWidget(tabs, 1);
        // Sets the first state of the range entries by hand, as range() ticks "All" before it
        // connects the signal. It has to come after criteriaPage, which fills the members it
        // reads.
        choices();
        window()->resize(window()->sizeHint().expandedTo(QSize(900, 480)));
        return rt::Level::Benign;
    }

private:
    // A choice of "All" or a range "Selected:" first "to" last, each entry with its "..." button.
    struct Range {
        // `controls` holds both entries and both buttons, so that choices() can switch the whole
        // range on or off in one loop.
        QRadioButton *all = nullptr;
        QLineEdit *first = nullptr;
        QLineEdit *last = nullptr;
        QList<QWidget *> controls;
    };

    // Builds one range box. `length` limits the characters that can be typed and `width` the size
    // on screen; `buttons` names the two pick buttons in first, last order. `pressed` runs for a
    // pick button and `left` when an entry is left, each with the entry concerned; an empty `left`
    // means no check.
    Range range(QWidget *page, QBoxLayout *column, const char *title, const QString &name, int length, int width,
        const QStringList &buttons, const std::function<void(QLineEdit *)> &pressed,
        const std::function<void(QLineEdit *)> &left)
    {
        Range r;
        auto *box = new QGroupBox(s(title), page);
        auto *row = new QHBoxLayout(box);
        auto *choice = new QButtonGroup(page);
        r.all = radio(row, choice, name + s("All"), s("All"), 0);
        radio(row, choice, name + s("Selected"), s("Selected:"), 1);
        for (int i = 0; i < 2; ++i) {
            if (i == 1)
                row->addWidget(new QLabel(s("to"), box));
            auto *entry = new QLineEdit(box);
            // The place comes before the name: "First" and "Product" give FirstProduct, and the
            // second turn gives LastProduct.
            entry->setObjectName((i == 0 ? s("First") : s("Last")) + name);
            entry->setMaxLength(length);
            fitWidth(entry, width);
            row->addWidget(entry);
            auto *button = new QPushButton(s("..."), box);
            button->setObjectName(buttons.value(i));
            fitWidth(button, 2);
            row->addWidget(button);
            // The function is captured by value, because the parameter is a reference to a
            // temporary that is gone once range() has returned, long before the first click.
            QObject::connect(button, &QPushButton::clicked, button, [pressed, entry] { pressed(entry); });
            if (left)
                QObject::connect(entry, &QLineEdit::editingFinished, entry, [left, entry] { left(entry); });
            r.controls << entry << button;
            (i == 0 ? r.first : r.last) = entry;
        }
        row->addStretch();
        column->addWidget(box);
        // Ticked before the connection below on purpose: choices() reads m_allProducts and
        // m_allDates, which are still null until criteriaPage has stored what range() returns.
        r.all->setChecked(true);
        // A change signals both the button going off and the one coming on, so choices() runs
        // twice. It works from the present state alone, so running it again does no harm.
        QObject::connect(choice, &QButtonGroup::idToggled, page, [this] { choices(); });
        return r;
    }

    QWidget *criteriaPage(QWidget *parent)
    {
        auto *page = new QWidget(parent);
        auto *column = new QVBoxLayout(page);
        // A product code takes up to 15 characters in an entry 12 wide, and is looked up when the
        // entry is left.
        const Range products = range(
            page, column, "Product:", s("Product"), 15, 12, { s("PickFirstProduct"), s("PickLastProduct") },
            [this](QLineEdit *e) { pickProduct(e); }, [this](QLineEdit *e) { productAccepted(e); });
        m_allProducts = products.all;
        m_firstProduct = products.first;
        m_lastProduct = products.last;
        m_productControls = products.controls;
        // The calendar opens with the date now in the entry and its answer is written back there.
        // The last argument is empty, so a typed date is not checked on leaving; query reads it
        // through dateOf.
        const Range dates
            = range(page, column, "Transaction date:", s("Date"), 12, 9, { s("CalendarFirst"), s("CalendarLast") },
                [](QLineEdit *e) { e->setText(dateText(VQXAPI_CALENDAR(dateOf(e), s("Select a Date")))); }, {});
        m_allDates = dates.all;
        m_firstDate = dates.first;
        m_lastDate = dates.last;
        m_dateControls = dates.controls;
        column->addStretch();
        return page;
    }

    // Brings both ranges in line with their "All" buttons. Under "All" the entries are switched
    // off and emptied, so no old limit stays in sight or comes back when "Selected:" is chosen
    // again. Clearing an entry doesn't send editingFinished, so it opens no lookup.
    void choices()
    {
        const bool products = !m_allProducts->isChecked();
        for (QWidget *w : std::as_const(m_productControls))
            w->setEnabled(products);
        if (!products) {
            m_firstProduct->clear();
            m_lastProduct->clear();
        }
        const bool dates = !m_allDates->isChecked();
        for (QWidget *w : std::as_const(m_dateControls))
            w->setEnabled(dates);
        if (!dates) {
            m_firstDate->clear();
            m_lastDate->clear();
        }
    }

    // Accepts a blank or existing code and opens the lookup for any other, in the same way as the
    // account entry does.
    bool productAccepted(QLineEdit *entry)
    {
        const QString code = rt::clip(entry->text());
        if (code.isEmpty() || fetchProduct(kmsys::records(context()), code))
            return true;
        return pickProduct(entry);
    }

    // A chosen product is read from the PRODUCT record that the lookup filled. After a cancel the
    // typed code stays and the focus returns to its entry.
    bool pickProduct(QLineEdit *entry)
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_Product(c); })) {
            entry->setFocus();
            return false;
        }
        entry->setText(rt::clip(kmdata::PRODUCT_RECORD(kmsys::records(c)).PROD_CODE.str()));
        return true;
    }

    void query()
    {
        ProductSalesCriteria c;
        c.allProducts = m_allProducts->isChecked();
        c.firstProduct = m_firstProduct->text();
        c.lastProduct = m_lastProduct->text();
        c.allDates = m_allDates->isChecked();
        // Under "All" the dates are passed as 0 without reading the entries, which choices() has
        // emptied.
        c.firstDate = c.allDates ? 0 : dateOf(m_firstDate);
        c.lastDate = c.allDates ? 0 : dateOf(m_lastDate);
        {
            // The inner block keeps the wait cursor and the progress callback for the walk alone;
            // the sort and the display come after it.
            BusyCursor busy;
            WalkProgress walk(m_message);
            m_rows = queryProductSales(kmsys::records(context()), m_account->code(), c, walk.callback());
        }
        m_message->clear();
        // The walk returns its rows in product order, which is sort 0, so a second sort is needed
        // just for the date order.
        if (m_sortBy->checkedId() == 1)
            sortProductSales(m_rows, 1);
        show();
    }

    // Sorts the rows of the last query by the button now chosen and shows them again, without
    // reading the database.
    void reorder()
    {
        sortProductSales(m_rows, m_sortBy->checkedId());
        show();
    }

    // Takes the decimal places for quantities and prices from the receivables options, not from
    // the sales order options that the order window uses. Discount rates show three places and
    // amounts two.
    void show()
    {
        const int qty = GV_SYSOPTION.ARGRP.QTYDECPLACE;
        const int price = GV_SYSOPTION.ARGRP.PRICEDECPLACE;
        std::vector<QStringList> texts;
        texts.reserve(m_rows.size());
        for (const ProductSalesRow &r : m_rows)
            texts.push_back({ r.product, r.description, dateText(r.date), r.quantity.toString(qty), r.currency,
                r.price.toString(price), r.discountRate.toString(3), r.discountedPrice.toString(price),
                r.amount.toString(2), r.documentNo, r.unit, r.source });
        m_model->setRows(std::move(texts));
    }

    // Destroying the window frees the account entry through this pointer, while the widgets and
    // the model below belong to their Qt parents and are plain pointers here.
    std::unique_ptr<AccountEntry> m_account;
    std::vector<ProductSalesRow> m_rows;
    QLabel *m_message = nullptr;
    QButtonGroup *m_sortBy = nullptr;
    QRadioButton *m_allProducts = nullptr;
    QRadioButton *m_allDates = nullptr;
    QLineEdit *m_firstProduct = nullptr;
    QLineEdit *m_lastProduct = nullptr;
    QLineEdit *m_firstDate = nullptr;
    QLineEdit *m_lastDate = nullptr;
    QList<QWidget *> m_productControls;
    QList<QWidget *> m_dateControls;
    QueryRowsModel *m_model = nullptr;
};

} // namespace

// The window classes are local to this source, so other code gets them through these three
// functions as plain WindowManager objects. The caller owns the window, and Init still has to run
// before it has any content.
std::unique_ptr<ui::WindowManager> makeQSalesOrderByPO(ui::WindowContext &context)
{
    return std::make_unique<QSalesOrderByPOWindow>(context);
}

// Makes the account activity window; its files are opened in Init and not here.
std::unique_ptr<ui::WindowManager> makeQ_AccountBal(ui::WindowContext &context)
{
    return std::make_unique<Q_AccountBalWindow>(context);
}

// Makes the product sales window, on the same terms of ownership and Init as the two above.
std::unique_ptr<ui::WindowManager> makeQ_Prod_AR_Sales(ui::WindowContext &context)
{
    return std::make_unique<Q_Prod_AR_SalesWindow>(context);
}

} // namespace kmtrade
