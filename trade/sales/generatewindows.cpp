/*
 * Runs two windows that turn sales orders into stock documents: one generates delivery orders for
 * a range of orders, the other copies order lines into the stock document being edited. The range
 * window collects its choices and passes them to generateDeliveryOrders. The picker prefers the
 * form's draft: copyIntoDraft adds draft rows and queues a pending write per order line, and
 * deliverOrderLine later runs from that queue to update the order. Without a draft it calls
 * copySalesOrderLines. Both windows start from the context's shared record buffers, so ORDER or
 * STC_HDR must hold the current record before they open.
 */
#include "trade/sales/generatewindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/forms/documentform.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stockdocuments.h"
#include "trade/sales/generatedo.h"
#include "trade/sales/salesorders.h"

#include <algorithm>

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFormLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace kmtrade
{

namespace
{

// The text is taken as Latin-1, one byte per character, so literals passed here must stay within
// that set; a UTF-8 accent would come out as two characters.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

QLineEdit *entry(QWidget *parent, const QString &name, int width)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(width);
    return edit;
}

// Both ends of the range start as the current order's number, so pressing OK at once handles just
// that order. The window stays open while the input is refused and closes after any run.
class GenerateDOWindow : public ui::WindowManager
{
public:
    explicit GenerateDOWindow(ui::WindowContext &context)
        : WindowManager(context, s("GenerateDO"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // Copied by value, because the ORDER buffer is shared and the number proposal below may
        // leave another record in it.
        const kmdata::ORDER_Record current = kmdata::ORDER_RECORD(db);
        m_orderCode = rt::clip(current.SRC_MODULE.str());
        if (m_orderCode.isEmpty())
            m_orderCode = kSalesOrderCode;
        setTitle(s("Generate Delivery Order"));
        setHelpTopic(s("kestrova.chm::Main_menu/Sales/SalesOrderGenerateDO.htm"));
        window()->setMinimumWidth(520);
        auto *note = new QLabel(s("Note: D/O cannot be generated for fully delivered sales order."), window());
        layout()->addWidget(note);
        auto *form = new QFormLayout;
        auto *range = new QHBoxLayout;
        m_from = entry(window(), s("FROM_NO"), 10);
        m_to = entry(window(), s("TO_NO"), 10);
        m_from->setText(rt::clip(current.SALES_NO.str()));
        m_to->setText(rt::clip(current.SALES_NO.str()));
        range->addWidget(m_from);
        range->addWidget(new QLabel(s("to"), window()));
        range->addWidget(m_to);
        form->addRow(s("Sales Order No:"), range);
        m_number = entry(window(), s("DO_NO"), 10);
        m_number->setText(proposedDeliveryOrderNumber(db));
        // Puts the caller's order back after the proposal, so that whoever reads the ORDER buffer
        // next still finds the order the window was opened for.
        kmdata::ORDER_RECORD(db) = current;
        form->addRow(s("Start with delivery order number:"), m_number);
        m_msg1 = new QLabel(window());
        m_msg1->setObjectName(s("MSG1"));
        m_msg2 = new QLabel(window());
        m_msg2->setObjectName(s("MSG2"));
        form->addRow(m_msg1);
        form->addRow(m_msg2);
        layout()->addLayout(form);
        m_option = new QButtonGroup(window());
        const char *texts[] = { "Don't generate item if quantity to deliver is 0.",
            "Generate item if quantity to deliver is 0 and assign quantity=0.",
            "Generate item if quantity to deliver is 0 and assign quantity=balance quantity." };
        // The button ids 0 to 2 are cast straight to ZeroLines in generate(), so the order of
        // these texts must follow the values of that enumeration.
        for (int i = 0; i < 3; ++i) {
            auto *radio = new QRadioButton(s(texts[i]), window());
            radio->setObjectName(s("OPTION_") + QString::number(i));
            m_option->addButton(radio, i);
            layout()->addWidget(radio);
        }
        m_option->button(0)->setChecked(true);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("&OK"), [this] { generate(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            s("Help"), s("&Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    void generate()
    {
        const QString from = rt::clip(m_from->text());
        const QString to = rt::clip(m_to->text());
        // An empty end of the range only moves the focus there: nothing is generated and the
        // window stays open for another try.
        if (from.isEmpty())
            return m_from->setFocus();
        if (to.isEmpty())
            return m_to->setFocus();
        // The numbers are compared as text, character by character: 09 to 10 passes, while 9 to 10
        // is refused because "1" sorts before "9". Equal ends pass, which is how a single order is
        // run.
        if (to.compare(from) < 0) {
            inform(s("Starting value must be smaller than ending value."));
            return m_from->setFocus();
        }
        m_msg1->setText(s("D/O Generation in progress. Please wait..."));
        abc::Context &db = kmsys::records(context());
        const GenerateDoResult r = generateDeliveryOrders(db, m_orderCode, from, to, rt::clip(m_number->text()),
            ZeroLines(m_option->checkedId()), [](const QString &text) { inform(text); },
            [this](const QString &text) {
                // The window repaints between orders; its buttons wait for the end of the run.
                m_msg2->setText(text);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        if (r.error)
            rt::message(r.message, rt::kInformationWindow, rt::Icon::Exclamation);
        else
            inform(deliveryOrderRunMessage(r));
        // The outcome follows what was written, not whether an error came up: a run that wrote two
        // delivery orders and then failed still posts RequestCompleted, so the opener learns that
        // there are new documents.
        post(r.written > 0 ? ui::RequestCompleted : ui::RequestCancelled);
    }

    // The document code the range is limited to, taken from the current order, or kSalesOrderCode
    // when that order carries none.
    QString m_orderCode;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_number = nullptr;
    QLabel *m_msg1 = nullptr;
    QLabel *m_msg2 = nullptr;
    QButtonGroup *m_option = nullptr;
};

// A list of fixed columns; each row keeps its key in the first column's user data.
QTreeWidget *listOf(QWidget *parent, const QString &name, const QStringList &columns)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(columns);
    list->setMinimumHeight(120);
    return list;
}

QString number(const rt::Decimal &d, int places)
{
    return d.rounded(places).toString(places);
}

// The key of a sales-order line's delivery among a draft's pending writes.
QString deliveryKey(const rt::Decimal &order, std::int16_t num)
{
    return QStringLiteral("delivered:%1:%2").arg(order.toLongLong()).arg(num);
}

bool pendingDelivery(const DocumentForm &draft, const rt::Decimal &order, std::int16_t num)
{
    // Tells whether this draft already delivers the order line. The copy uses it to work out the
    // balance and to avoid queueing the same delivery twice, and the picker uses it to show the
    // line as delivered before anything is stored.
    const QString key = deliveryKey(order, num);
    for (const DocumentForm::PendingWrite &w : draft.pendingWrites())
        if (w.key == key)
            return true;
    return false;
}

// At the OK of the stock document: the order line marked delivered, as the copy found it;
// another workstation's change of it meanwhile refuses. The order is complete once all its
// lines are delivered.
store::Error deliverOrderLine(abc::Context &db, const rt::Decimal &order, std::int16_t num,
    const kmdata::ORDITEM_Record &seen, QString &refusal)
{
    // There are two ways to fail: a store error is returned, while a conflict with another user
    // comes back as no error with `refusal` filled. The caller must therefore test both before it
    // takes the delivery as done.
    abc::FileManager &orders = kmdata::Access_ORDER(db);
    abc::FileManager &items = kmdata::Access_ORDITEM(db);
    for (abc::FileManager *f : { &orders, &items })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    auto &ord = kmdata::ORDER_RECORD(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    // Both buffers are shared with the rest of the program and are overwritten by the fetches
    // below. Every exit from here on goes through done(), which restores them; a plain return
    // would leave the caller with another order in its buffers.
    const kmdata::ORDER_Record keptOrder = ord;
    const kmdata::ORDITEM_Record keptItem = ori;
    const auto done = [&](store::Error e) {
        ord = keptOrder;
        ori = keptItem;
        return e;
    };
    orders.clearBuffer();
    ord.TRAN_NO = order;
    const store::Error gone = orders.fetch("TRAN_NO_KEY");
    const QString salesNo = gone ? QString() : rt::clip(ord.SALES_NO.str());
    const QString changed = QStringLiteral("The sales order ") + salesNo
        + QStringLiteral(" was changed by another user since its lines were copied into this document.|Your "
                         "changes were not saved.");
    // A deleted order is told apart from other read failures because it is a conflict the user can
    // understand, not a fault of the store. The general text cannot serve here, since salesNo is
    // empty when the fetch fails.
    if (gone.code == store::RecordNotFound) {
        refusal = QStringLiteral("A sales order whose lines were copied into this document was deleted by another "
                                 "user meanwhile.|Your changes were not saved.");
        return done({});
    }
    if (gone)
        return done(gone);
    // Checked before the line is touched, so an order being edited at another station is refused
    // as a whole and not half changed.
    if (heldElsewhere(orders, orders.position())) {
        refusal = inUseText();
        return done({});
    }
    items.clearBuffer();
    ori.TRAN_NO = order;
    ori.NUM = num;
    if (store::Error e = items.fetch("TRAN_NO_KEY")) {
        if (e.code != store::RecordNotFound)
            return done(e);
        refusal = changed;
        return done({});
    }
    // Compares only this line's two quantities with those seen at the copy. If 4 of 10 were
    // delivered then and 7 are now, the copied balance of 6 no longer holds and the save is
    // refused. Other lines of the order are not compared, so several pending writes for one order
    // do not upset each other.
    if (ori.QNTY.value() != seen.QNTY.value() || ori.QNTY_DEL.value() != seen.QNTY_DEL.value()) {
        refusal = changed;
        return done({});
    }
    // The whole ordered quantity counts as delivered, whatever quantity the document line carries:
    // 10 ordered and 4 delivered becomes 10 delivered.
    ori.QNTY_DEL = ori.QNTY.value();
    ori.QNTY_CUR = 0;
    if (store::Error e = items.update())
        return done(e);
    bool complete = true;
    // The lines are walked through the second access to the table, which has its own buffer, so
    // the ORDITEM record just updated is not disturbed. The walk comes after the update because
    // the line just delivered must count.
    abc::FileManager &reader = kmdata::Access_A_ORDITEM(db);
    auto &line = kmdata::A_ORDITEM_RECORD(db);
    reader.clearBuffer();
    line.TRAN_NO = order;
    reader.setFrom(reader.info().keyIndex("TRAN_NO_KEY"), 1);
    // Rows come in key order, so the first line of another order ends the walk. One line with 5
    // ordered and 3 delivered is enough to keep the order open; over-delivered lines count as
    // complete.
    while (reader.next().ok() && line.TRAN_NO.value() == order)
        complete = complete && line.QNTY.value() <= line.QNTY_DEL.value();
    // With two open lines copied, the first pending write still finds the second line short and
    // leaves the order alone; the second write finds both delivered and sets the flag. An order
    // already marked is not written again.
    if (complete && rt::clip(ord.COMPLETE.str()) != u"Y") {
        orders.clearBuffer();
        ord.TRAN_NO = order;
        if (store::Error e = orders.fetch("TRAN_NO_KEY"))
            return done(e);
        ord.COMPLETE = "Y";
        if (store::Error e = orders.update())
            return done(e);
    }
    return done({});
}

// The lines of the sales order `order` (or line `onlyLine`) copied into the draft of the stock
// document open in `draft`, each with its description; each order line's delivery waits for the
// OK. Nothing is written. An order open for change elsewhere is in use, nothing copied.
int copyIntoDraft(abc::Context &db, DocumentForm &draft, const rt::Decimal &order, int onlyLine, bool ordered,
    const std::function<void(const QString &)> &notice)
{
    abc::FileManager &orders = kmdata::Access_ORDER(db);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    abc::FileManager &extras = kmdata::Access_ORI_SUB(db);
    abc::FileManager &lines = kmdata::Access_STCITEM(db);
    abc::FileManager &memos = kmdata::Access_STCISUB(db);
    // Every file is opened before the first row goes into the draft, so a failed open leaves the
    // draft as it was.
    for (abc::FileManager *f : { &orders, &products, &extras, &lines, &memos, &kmdata::Access_A_ORDITEM(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
            notice(e.text());
            return 0;
        }
    auto &ord = kmdata::ORDER_RECORD(db);
    orders.clearBuffer();
    ord.TRAN_NO = order;
    if (!orders.fetch("TRAN_NO_KEY").ok())
        return 0;
    if (heldElsewhere(orders, orders.position())) {
        notice(inUseText());
        return 0;
    }
    // The order's lines are gathered first and worked on afterwards, so the walk is over before
    // the loop below fetches products and descriptions and fills the draft.
    std::vector<kmdata::ORDITEM_Record> orderLines;
    abc::FileManager &reader = kmdata::Access_A_ORDITEM(db);
    auto &line = kmdata::A_ORDITEM_RECORD(db);
    reader.clearBuffer();
    line.TRAN_NO = order;
    reader.setFrom(reader.info().keyIndex("TRAN_NO_KEY"), 1);
    while (reader.next().ok() && line.TRAN_NO.value() == order)
        orderLines.push_back(line);
    const kmdata::STC_HDR_Record &sth = kmdata::STC_HDR_RECORD(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    auto &ste = kmdata::STCISUB_RECORD(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    auto &ois = kmdata::ORI_SUB_RECORD(db);
    // The STCITEM buffer serves as the workspace for building each draft row; the caller's line is
    // kept here and put back after the loop.
    const kmdata::STCITEM_Record keptLine = stc;
    int copied = 0;
    for (const kmdata::ORDITEM_Record &ol : orderLines) {
        if (onlyLine != 0 && ol.NUM != onlyLine)
            continue;
        products.clearBuffer();
        pro.PROD_CODE = ol.PROD_CODE.str();
        // A line whose product cannot be read, or has no default location, is skipped with a
        // notice and the remaining lines are still copied. The count returned leaves such lines
        // out.
        if (store::Error e = products.fetch("PROD_CODE_KEY")) {
            notice(QStringLiteral("Unable to read product record.\r\nError: ") + e.text());
            continue;
        }
        if (rt::clip(pro.DEF_LOC.str()).isEmpty()) {
            notice(QStringLiteral("Product default stock location code is not defined.\r\nProduct: ")
                + rt::clip(ol.PROD_CODE.str()));
            continue;
        }
        const kmdata::PRODUCT_Record product = pro;
        extras.clearBuffer();
        ois.TRAN_NO = order;
        ois.NUM = ol.NUM;
        // An order line without an extra description is normal: it gets an empty memo, and its
        // memo row is still added so that the rows of both draft tables stay paired by number.
        const QString memo = extras.fetch("TRAN_NO_KEY").ok() ? ois.DESC2.str() : QString();
        // A line this draft delivers already counts as delivered.
        const rt::Decimal delivered = pendingDelivery(draft, order, ol.NUM) ? ol.QNTY.value() : ol.QNTY_DEL.value();
        // With 10 ordered and 4 delivered, the balance option gives 6 and the ordered option 10.
        // If this draft already delivers the line, delivered counts as 10 and the balance is 0. An
        // over-delivered line, say 12 of 10, would give -2 and is set to 0.
        rt::Decimal qty = ordered ? ol.QNTY.value() : ol.QNTY.value() - delivered;
        if (qty.sign() < 0)
            qty = rt::Decimal();
        lines.clearBuffer();
        stc.TRAN_NO = sth.TRAN_NO.value();
        // The draft is asked for a number on each pass, after the previous line has been put into
        // it, so the new lines follow those already there.
        stc.NUM = draft.nextLineNumber();
        stc.NUM_PRN = stc.NUM;
        stc.SYSTEM1 = stockLineLetter(sth.SRC_MODULE.str());
        stc.PROD_CODE = ol.PROD_CODE.str();
        stc.DESC = ol.DESC.str();
        stc.UNIT = ol.UNIT.str();
        stc.GLED_CODE = product.SALES_GLED.str();
        stc.QNTY = qty;
        stc.PRICE = ol.PRICE.value();
        stc.DISC = ol.SYSTEM5.value();
        // The order line keeps the rate as text; blank or unreadable text becomes a rate of 0.
        stc.DISC_RT = rt::Decimal::parse(rt::clip(ol.SYSTEM4.str())).value_or(rt::Decimal());
        // PRICE is the price after discount, so no discount is taken off here: 6 at 2.50 gives
        // 15.00, rounded to two places.
        stc.EXTENDED = (ol.PRICE.value() * qty).rounded(2);
        stc.LOCATION = product.DEF_LOC.str();
        // One field of the order line holds both codes: the first five characters are the
        // department and the next five the project.
        stc.DEPT = ol.SYSTEM3.str().left(5);
        stc.PROJECT = ol.SYSTEM3.str().mid(5, 5);
        stc.REMARK = ol.REMARK.str();
        stc.PACKING = ol.PACKING.value();
        stc.PACK_UNIT = ol.PACK_UNIT.str();
        stc.SYSTEM4 = rt::Decimal::parse(rt::clip(ol.SYSTEM3.str())).value_or(rt::Decimal());
        stc.SYSTEM5 = rt::Decimal::parse(rt::clip(ol.SYSTEM2.str())).value_or(rt::Decimal());
        stc.POSTED = "N";
        store::Row row;
        lines.rowOfBuffer(row);
        // Draft table 0 holds the document lines and table 1 their memos. documentLines() reads
        // table 0 back in the same STCITEM layout.
        draft.putDraftRow(0, row);
        memos.clearBuffer();
        ste.TRAN_NO = stc.TRAN_NO.value();
        ste.NUM = stc.NUM;
        ste.MEMO1 = memo.left(1024);
        memos.rowOfBuffer(row);
        draft.putDraftRow(1, row);
        // Queued once per order line. Copying the same line again adds another document line but
        // no second delivery.
        if (!pendingDelivery(draft, order, ol.NUM)) {
            const std::int16_t num = ol.NUM;
            // The order line is captured by value as it was read now, since deliverOrderLine
            // compares it with the stored line at the OK, long after this loop's records are gone.
            // `db` is held by reference and must outlive the draft's queue.
            draft.addPendingWrite({ deliveryKey(order, num), ol.QNTY.value() - ol.QNTY_DEL.value(),
                [&db, order, num, seen = ol](QString &refusal) { return deliverOrderLine(db, order, num, seen, refusal); } });
        }
        ++copied;
    }
    stc = keptLine;
    return copied;
}

// Shows the document's lines above and the customer's orders below. Choosing an order fills its
// lines, and each copy ends in refill(), so totals and balances take in what was just copied.
class GetSOItemWindow : public ui::WindowManager
{
public:
    GetSOItemWindow(ui::WindowContext &context, double tranNo)
        : WindowManager(context, s("GetSOItemforDO"))
        , m_tranNo(tranNo)
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // The open document's header is kept for the whole of Init and put back before the lists
        // are filled, because the copy takes the document's serial and code from this buffer.
        const kmdata::STC_HDR_Record doc = kmdata::STC_HDR_RECORD(db);
        m_account = rt::clip(doc.ACC_CODE.str());
        for (abc::FileManager *f :
            { &kmdata::Access_A_ORDER(db), &kmdata::Access_A_ORDITEM(db), &kmdata::Access_A_STCITEM(db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
                inform(e.text());
                return rt::Level::Notify;
            }
        setTitle(s("Create Delivery Order items from Sales Order"));
        window()->setMinimumSize(760, 620);
        auto *tabs = new QTabWidget(window());
        auto *general = new QWidget(tabs);
        tabs->addTab(general, s("General"));
        auto *box = new QVBoxLayout(general);
        auto *head = new QFormLayout;
        head->addRow(s("DO No:"), new QLabel(rt::clip(doc.DOC_NO.str()), general));
        head->addRow(s("DO Date:"), new QLabel(rt::FORMAT(std::int32_t(doc.DATE), s("@d6")), general));
        // The name comes from whatever COMPANY record is in the buffer, so the opener must have
        // the document's customer loaded there.
        head->addRow(s("Account code:"),
            new QLabel(m_account + s("  ") + rt::clip(kmdata::COMPANY_RECORD(db).COMPANYNAME.str()), general));
        box->addLayout(head);
        m_docLines = listOf(general, s("DocLines"),
            { s("No"), s("Product Code"), s("Description"), s("Quantity"), s("Before discount price"),
                s("Discount rate"), s("Disc .Price"), s("Amount"), s("Unit") });
        box->addWidget(m_docLines);
        m_total = new QLabel(general);
        m_total->setObjectName(s("TOTAL"));
        auto *totalRow = new QHBoxLayout;
        totalRow->addStretch();
        totalRow->addWidget(new QLabel(s("Total:"), general));
        totalRow->addWidget(m_total);
        box->addLayout(totalRow);
        m_orderLines = listOf(general, s("OrderLines"),
            { s("No"), s("Product Code"), s("Description"), s("Qty Ordered"), s("Qty delivered"), s("Balance Qty"),
                s("Price"), s("Unit") });
        box->addWidget(m_orderLines);
        auto *copyRow = new QHBoxLayout;
        addButton(
            s("CopyOne"), s("Copy 1 Item"), [this] { copy(true); }, copyRow);
        m_option = new QButtonGroup(window());
        const char *texts[] = { "Use bal. qty", "ordered qty" };
        // Id 1 is the ordered quantity; copy() tests for exactly that id, so the two texts must
        // keep their order.
        for (int i = 0; i < 2; ++i) {
            auto *radio = new QRadioButton(s(texts[i]), general);
            radio->setObjectName(s("QTY_OPTION_") + QString::number(i));
            m_option->addButton(radio, i);
            copyRow->addWidget(radio);
        }
        m_option->button(0)->setChecked(true);
        addButton(
            s("CopyAll"), s("Copy All Item"), [this] { copy(false); }, copyRow);
        copyRow->addStretch();
        box->addLayout(copyRow);
        // The orders' locator: the first order whose number starts with what is typed.
        auto *locator = new QLineEdit(general);
        locator->setObjectName(s("Locator"));
        locator->setPlaceholderText(s("SO No"));
        locator->setMaxLength(10);
        box->addWidget(locator);
        m_orders = listOf(general, s("Orders"), { s("SO Date"), s("SO No"), s("Description") });
        box->addWidget(m_orders);
        // The search ignores case and stops at the first match from the top of the list. Clearing
        // the field or typing a number that matches nothing leaves the selected order as it is.
        QObject::connect(locator, &QLineEdit::textEdited, locator, [this](const QString &typed) {
            const QString wanted = typed.trimmed();
            for (int r = 0; r < m_orders->topLevelItemCount() && !wanted.isEmpty(); ++r)
                if (m_orders->topLevelItem(r)->text(1).startsWith(wanted, Qt::CaseInsensitive)) {
                    m_orders->setCurrentItem(m_orders->topLevelItem(r));
                    return;
                }
        });
        QObject::connect(m_orders, &QTreeWidget::currentItemChanged, window(), [this] { fillOrderLines(); });
        layout()->addWidget(tabs);
        m_status = new QLabel(window());
        m_status->setObjectName(s("STATUS"));
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(m_status);
        buttons->addStretch();
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        kmdata::STC_HDR_RECORD(db) = doc;
        refill();
        return rt::Level::Benign;
    }

private:
    void refill()
    {
        fillDocLines();
        // The selected order's number has to be read before fillOrders() clears the list and
        // deletes its items.
        const QString kept = m_orders->currentItem() ? m_orders->currentItem()->text(1) : QString();
        fillOrders(kept);
    }

    // The document's lines: its draft's where the form keeps one, else those stored.
    std::vector<kmdata::STCITEM_Record> documentLines()
    {
        abc::Context &db = kmsys::records(context());
        std::vector<kmdata::STCITEM_Record> out;
        if (DocumentForm *draft = DocumentForm::draftOn(context())) {
            const abc::TableInfo &info = kmdata::Access_STCITEM(db).info();
            for (const store::Row &row : draft->draftRows(0))
                info.fromRow(row, &out.emplace_back());
            // Draft rows are sorted by line number here, whereas stored lines are already read
            // along their key.
            std::sort(out.begin(), out.end(),
                [](const kmdata::STCITEM_Record &a, const kmdata::STCITEM_Record &b) { return a.NUM < b.NUM; });
            return out;
        }
        abc::FileManager &lines = kmdata::Access_A_STCITEM(db);
        auto &line = kmdata::A_STCITEM_RECORD(db);
        // The serial travels as a double and is turned back into a whole decimal, which is exact
        // for whole numbers up to 2^53, so the equality test in the loop holds.
        const rt::Decimal serial = rt::Decimal::fromDouble(m_tranNo, 0);
        lines.clearBuffer();
        line.TRAN_NO = serial;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && line.TRAN_NO.value() == serial)
            out.push_back(line);
        return out;
    }

    void fillDocLines()
    {
        m_docLines->clear();
        rt::Decimal total;
        for (const kmdata::STCITEM_Record &line : documentLines()) {
            total += line.EXTENDED.value();
            // DISC is shown as the price before discount and PRICE as the price after it, which is
            // why the columns do not follow the field names.
            new QTreeWidgetItem(m_docLines,
                { QString::number(line.NUM), line.PROD_CODE.str(), line.DESC.str(), number(line.QNTY.value(), 2),
                    number(line.DISC.value(), 2), number(line.DISC_RT.value(), 2), number(line.PRICE.value(), 2),
                    number(line.EXTENDED.value(), 2), line.UNIT.str() });
        }
        m_total->setText(number(total, 2));
    }

    void fillOrders(const QString &keep)
    {
        abc::Context &db = kmsys::records(context());
        m_orders->clear();
        abc::FileManager &orders = kmdata::Access_A_ORDER(db);
        auto &ord = kmdata::A_ORDER_RECORD(db);
        orders.clearBuffer();
        ord.ACC_CODE = m_account;
        orders.setFrom(orders.info().keyIndex("ACC_CODE_KEY"), 1);
        // The walk ends at the first order of another account, so only orders of the document's
        // own customer are offered.
        while (orders.next().ok() && rt::clip(ord.ACC_CODE.str()) == m_account) {
            // Orders of another document code, or with a SYSTEM7 other than zero, are passed over
            // without ending the walk.
            if (ord.SRC_MODULE != kSalesOrderCode || !ord.SYSTEM7.value().isZero())
                continue;
            auto *item = new QTreeWidgetItem(m_orders,
                { rt::FORMAT(std::int32_t(ord.SALES_DT), s("@d6")), ord.SALES_NO.str(), ord.DESC.str() });
            // The serial must be stored before the row is made current: selecting it fires the
            // change signal at once, and fillOrderLines() reads the serial from this item.
            item->setData(0, Qt::UserRole, ord.TRAN_NO.value().toDouble());
            // The first order becomes current, and the one selected before takes over when the
            // walk reaches it. If that order is no longer listed, the first stays selected. The
            // nested fillOrderLines() reads the order lines' file, so this walk through the orders
            // keeps its place.
            if (item->text(1) == keep || !m_orders->currentItem())
                m_orders->setCurrentItem(item);
        }
        // Also needed when no order qualified: nothing is selected then, and this call empties the
        // list of lines.
        fillOrderLines();
    }

    void fillOrderLines()
    {
        m_orderLines->clear();
        QTreeWidgetItem *order = m_orders->currentItem();
        if (!order)
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &lines = kmdata::Access_A_ORDITEM(db);
        auto &line = kmdata::A_ORDITEM_RECORD(db);
        const rt::Decimal serial = rt::Decimal::fromDouble(order->data(0, Qt::UserRole).toDouble(), 0);
        lines.clearBuffer();
        line.TRAN_NO = serial;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        DocumentForm *draft = DocumentForm::draftOn(context());
        while (lines.next().ok() && line.TRAN_NO.value() == serial) {
            // A line the open document's draft delivers shows delivered.
            const rt::Decimal delivered
                = draft && pendingDelivery(*draft, serial, line.NUM) ? line.QNTY.value() : line.QNTY_DEL.value();
            auto *item = new QTreeWidgetItem(m_orderLines,
                { QString::number(line.NUM), line.PROD_CODE.str(), line.DESC.str(), number(line.QNTY.value(), 2),
                    number(delivered, 2), number(line.QNTY.value() - delivered, 2),
                    number(line.PRICE.value(), 2), line.UNIT.str() });
            item->setData(0, Qt::UserRole, int(line.NUM));
        }
        // The first line is selected so that a copy can start at once; copy() does nothing without
        // a current line, even when all lines are wanted.
        if (m_orderLines->topLevelItemCount() > 0)
            m_orderLines->setCurrentItem(m_orderLines->topLevelItem(0));
    }

    void copy(bool one)
    {
        QTreeWidgetItem *order = m_orders->currentItem();
        QTreeWidgetItem *line = m_orderLines->currentItem();
        if (!order || !line)
            return;
        abc::Context &db = kmsys::records(context());
        // The header is kept across the copy and restored before refill(), as the copy may move
        // the shared buffer.
        const kmdata::STC_HDR_Record doc = kmdata::STC_HDR_RECORD(db);
        m_status->setText(s("Copy ") + line->text(2));
        const auto tell = [](const QString &text) { inform(text); };
        // Zero stands for all lines of the order, otherwise it is the number of the one line to
        // copy.
        const int onlyLine = one ? line->data(0, Qt::UserRole).toInt() : 0;
        if (DocumentForm *draft = DocumentForm::draftOn(context())) {
            copyIntoDraft(db, *draft, rt::Decimal::fromDouble(order->data(0, Qt::UserRole).toDouble(), 0), onlyLine,
                m_option->checkedId() == 1, tell);
        } else {
            // The document form that opened the picker keeps the order as it was, for its Cancel.
            copySalesOrderLines(db, m_tranNo, order->data(0, Qt::UserRole).toDouble(), onlyLine,
                m_option->checkedId() == 1, tell, DocumentForm::keeperOn(context()));
        }
        kmdata::STC_HDR_RECORD(db) = doc;
        m_status->setText(s("Copy done."));
        // Clears and rebuilds the lists, so the `order` and `line` items taken above no longer
        // exist afterwards and must not be used.
        refill();
    }

    // Needed only where the form keeps no draft: it finds the stored lines and names the document
    // to copySalesOrderLines. With a draft, the serial comes from the STC_HDR buffer.
    double m_tranNo = 0;
    QString m_account;
    QTreeWidget *m_docLines = nullptr;
    QTreeWidget *m_orderLines = nullptr;
    QTreeWidget *m_orders = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_status = nullptr;
    QButtonGroup *m_option = nullptr;
};

} // namespace

// Expects the open document in the STC_HDR buffer and its customer in COMPANY. In a draft, the
// copied lines and their deliveries remain pending until the document's own OK, even though this
// window has closed.
void GetSOItemforDO(ui::WindowContext &context, double tranNo)
{
    GetSOItemWindow window(context, tranNo);
    window.run();
}

void GenerateDO(ui::WindowContext &context)
{
    GenerateDOWindow window(context);
    window.run();
}

} // namespace kmtrade
