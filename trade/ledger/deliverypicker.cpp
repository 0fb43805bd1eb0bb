/*
 * Lets the user copy delivery order lines into an invoice and look at or delete the links between
 * the two. Init copies the invoice header, loads the document form's draft if there is one, builds
 * four lists and fills them; the current item line decides which links are shown, and the current
 * order which delivery lines. Copies and link deletions go either to the draft in memory, which is
 * then handed back to the form, or to the stored records, and the lists are refilled afterwards.
 * The link form receives its record through the shared STDOLNK buffer and its action through
 * GLOBALREQUEST, so both must be set before it is opened.
 */
#include "trade/ledger/deliverypicker.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/forms/documentform.h"
#include "trade/objects/doclinks.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kHelpTopic = s("kestrova.chm::Main_Menu/Sales/CustomerInvoice.htm");

// The formatted text is trimmed because a picture can pad a number to its full width.
QString shown(const rt::Decimal &value, const QString &picture)
{
    return rt::FORMAT(value, picture).trimmed();
}

// A tree widget used as a flat table: the rows have no children, so the expansion marks are turned
// off, and the number of columns follows from the headings.
QTreeWidget *list(QWidget *parent, const QString &name, const QStringList &heads)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels(heads);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return tree;
}

// The row's key kept in its first column.
void keep(QTreeWidgetItem *item, const QVariant &first, const QVariant &second = QVariant())
{
    item->setData(0, Qt::UserRole, first);
    item->setData(0, Qt::UserRole + 1, second);
}

// Makes the row whose key is `key` current, else the first.
void highlight(QTreeWidget *tree, const QVariant &key)
{
    // An invalid key matches no row, so a list filled for the first time ends up on its first row.
    // An empty list is left without a current row.
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        if (key.isValid() && tree->topLevelItem(r)->data(0, Qt::UserRole) == key) {
            tree->setCurrentItem(tree->topLevelItem(r));
            return;
        }
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
}

// Gives an invalid QVariant when no row is current; callers test isValid() before they use the
// key.
QVariant currentKey(QTreeWidget *tree, int role = Qt::UserRole)
{
    QTreeWidgetItem *item = tree->currentItem();
    return item ? item->data(0, role) : QVariant();
}

// Whether m_draft holds a value decides how the window works. With a draft, reads and changes go
// to the lines and links in memory and keepDraft hands them to the form; without one, they go to
// the database.
class GetDOItemWindow : public ui::WindowManager
{
public:
    // The number arrives as a double and is cut to an integer here, so that it compares exactly
    // with the record keys.
    GetDOItemWindow(ui::WindowContext &context, double tranNo)
        : WindowManager(context, s("GetDOItem"))
        , m_tranNo(std::int64_t(tranNo))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // This is a copy, so the window keeps its own header even when the shared LETRANS buffer
        // is later filled with another record.
        m_header = kmdata::LETRANS_RECORD(db);
        // The draft must be loaded before the first refill, because itemLines, fillLinks and the
        // order lists look at m_draft to choose their source.
        loadDraft();
        const QString customer = kmdata::COMPANY_RECORD(db).COMPANYNAME.str();
        setTitle(s("Create invoice items from Delivery Order"));
        setHelpTopic(kHelpTopic);
        auto *sheet = new QTabWidget(window());
        layout()->addWidget(sheet);
        auto *general = new QWidget(sheet);
        sheet->addTab(general, s("General"));
        auto *page = new QVBoxLayout(general);

        auto *heading = new QFormLayout;
        const auto info = [&](const QString &name, const QString &text) {
            auto *l = new QLabel(text, general);
            l->setObjectName(name);
            return l;
        };
        heading->addRow(s("Invoice No:"), info(s("DOC_NO"), rt::clip(m_header.DOC_NO.str())));
        heading->addRow(s("Invoice Date:"), info(s("DOC_DATE"), rt::FORMAT(std::int32_t(m_header.DOC_DATE), s("@d6"))));
        auto *account = new QHBoxLayout;
        account->addWidget(info(s("ACC_CODE"), rt::clip(m_header.ACC_CODE.str())));
        account->addWidget(info(s("COMPANYNAME"), rt::clip(customer)));
        account->addStretch();
        heading->addRow(s("Account code:"), account);
        page->addLayout(heading);

        auto *upper = new QHBoxLayout;
        m_items = list(general, s("Items"),
            { s("Item No"), s("Product code"), s("Description"), s("Quantity"), s("Price"), s("Discount rate"),
                s("Disc .Price"), s("Amount"), s("Unit"), s("G/L code"), s("G/L department") });
        upper->addWidget(m_items, 3);
        auto *linkSide = new QVBoxLayout;
        m_links = list(general, s("Links"), { s("DO No") });
        linkSide->addWidget(m_links);
        auto *linkButtons = new QHBoxLayout;
        addButton(
            s("LinkInsert"), s("&Insert"), [this] { editLink(ui::InsertRecord); }, linkButtons);
        addButton(
            s("LinkChange"), s("&Change"), [this] { editLink(ui::ChangeRecord); }, linkButtons);
        addButton(
            s("LinkDelete"), s("&Delete"), [this] { editLink(ui::DeleteRecord); }, linkButtons);
        linkSide->addLayout(linkButtons);
        upper->addLayout(linkSide, 1);
        page->addLayout(upper);
        auto *totalRow = new QHBoxLayout;
        totalRow->addStretch();
        totalRow->addWidget(new QLabel(s("Total:"), general));
        m_total = info(s("TOTAL"), QString());
        totalRow->addWidget(m_total);
        page->addLayout(totalRow);

        auto *lower = new QHBoxLayout;
        auto *lineSide = new QVBoxLayout;
        m_lines = list(
            general, s("Lines"), { s("Item no"), s("Product code"), s("Description"), s("Quantity"), s("Unit") });
        lineSide->addWidget(m_lines);
        auto *copyButtons = new QHBoxLayout;
        addButton(
            s("CopyOne"), s("Copy 1 Item"), [this] { copy(true); }, copyButtons);
        addButton(
            s("CopyAll"), s("Copy All Item"), [this] { copy(false); }, copyButtons);
        copyButtons->addStretch();
        lineSide->addLayout(copyButtons);
        lower->addLayout(lineSide, 1);
        auto *orderSide = new QVBoxLayout;
        auto *locator = new QLineEdit(general);
        locator->setObjectName(s("Locator"));
        locator->setPlaceholderText(s("DO No"));
        locator->setMaxLength(10);
        orderSide->addWidget(locator);
        m_orders = list(general, s("Orders"), { s("DO Date"), s("DO No"), s("Saleman"), s("Description") });
        orderSide->addWidget(m_orders);
        lower->addLayout(orderSide, 1);
        // textEdited fires for typing only, not for text set by the program. The locator is also
        // the context object, so the connection ends with it.
        QObject::connect(locator, &QLineEdit::textEdited, locator, [this](const QString &text) { locate(text); });
        page->addLayout(lower);

        auto *bottom = new QHBoxLayout;
        m_status = info(s("Status"), QString());
        bottom->addWidget(m_status, 1);
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, bottom);
        layout()->addLayout(bottom);

        // These two connections make the lists depend on each other: a new current item line
        // reloads its links, and a new current order reloads its delivery lines.
        QObject::connect(m_items, &QTreeWidget::currentItemChanged, m_items, [this] { fillLinks(); });
        QObject::connect(m_orders, &QTreeWidget::currentItemChanged, m_orders, [this] { fillLines(); });
        window()->resize(1000, 640);
        refill();
        return rt::Level::Benign;
    }

private:
    // The lines and links of the document form's draft, when the form keeps one: the picker
    // copies into them and the form writes them at its OK.
    void loadDraft()
    {
        // Without a draft the pointer is null and m_draft stays empty, which puts the whole window
        // in its database mode.
        m_form = DocumentForm::draftOn(context());
        if (!m_form)
            return;
        abc::Context &db = kmsys::records(context());
        InvoiceDraft draft;
        draft.tranNo = m_tranNo;
        const abc::TableInfo &lines = kmdata::Access_LETXSUB(db).info();
        // The form keeps its draft as raw rows, lines under index 0 and links under index 1;
        // keepDraft must use the same two indexes.
        for (const store::Row &row : m_form->draftRows(0)) {
            kmdata::LETXSUB_Record les;
            lines.fromRow(row, &les);
            draft.lines.push_back(les);
        }
        const abc::TableInfo &links = kmdata::Access_STDOLNK(db).info();
        for (const store::Row &row : m_form->draftRows(1)) {
            kmdata::STDOLNK_Record lnk;
            links.fromRow(row, &lnk);
            draft.links.push_back(lnk);
        }
        // Set only after both lists are converted, so m_draft never holds lines without their
        // links.
        m_draft = std::move(draft);
    }

    void keepDraft()
    {
        // Must run after each change to m_draft, since the form sees nothing but its own rows.
        // Both lists are rebuilt in full and replace the form's, so a link erased from m_draft
        // disappears there too.
        if (!m_form || !m_draft)
            return;
        abc::Context &db = kmsys::records(context());
        std::vector<store::Row> lines, links;
        for (const kmdata::LETXSUB_Record &les : m_draft->lines)
            kmdata::Access_LETXSUB(db).info().toRow(&les, lines.emplace_back());
        for (const kmdata::STDOLNK_Record &lnk : m_draft->links)
            kmdata::Access_STDOLNK(db).info().toRow(&lnk, links.emplace_back());
        m_form->draftRows(0) = std::move(lines);
        m_form->draftRows(1) = std::move(links);
    }

    // Null means that there is no draft. The pointer leads into m_draft and is meant for the
    // duration of a call, not for keeping.
    const InvoiceDraft *draft() const { return m_draft ? &*m_draft : nullptr; }

    // The document's item lines (above 10) in line order: the draft's, else those stored.
    std::vector<kmdata::LETXSUB_Record> itemLines()
    {
        std::vector<kmdata::LETXSUB_Record> out;
        if (m_draft) {
            for (const kmdata::LETXSUB_Record &les : m_draft->lines)
                if (les.ITEMNO > 10)
                    out.push_back(les);
            // The draft's lines are put in order here, as nothing else in this window orders them;
            // the stored lines below come in key order instead.
            std::sort(out.begin(), out.end(),
                [](const kmdata::LETXSUB_Record &a, const kmdata::LETXSUB_Record &b) { return a.ITEMNO < b.ITEMNO; });
            return out;
        }
        abc::Context &db = kmsys::records(context());
        abc::FileManager &lines = kmdata::Access_A_LETXSUB(db);
        if (!GV_CHKOPEN.OPENFILE(lines).ok())
            return out;
        auto &les = kmdata::A_LETXSUB_RECORD(db);
        lines.clearBuffer();
        les.TRAN_NO = std::int32_t(m_tranNo);
        les.ITEMNO = 11;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"));
        // The key runs on into the next document, so the loop must stop at the first line with
        // another transaction number.
        while (lines.next().ok() && les.TRAN_NO == m_tranNo)
            out.push_back(les);
        return out;
    }

    void refill()
    {
        // Two calls are enough for four lists: fillItems ends by filling the links, and fillOrders
        // by filling the delivery lines.
        fillItems();
        fillOrders();
    }

    void fillItems()
    {
        // The current key is read before clear() destroys the rows, so that the user's selection
        // survives a refill.
        const QVariant kept = currentKey(m_items);
        // Clearing and reselecting would each fire currentItemChanged and reload the links for
        // passing states. With the signals blocked, fillLinks has to be called by hand at the end,
        // and runs once.
        const QSignalBlocker quiet(m_items);
        m_items->clear();
        rt::Decimal total;
        {
            // The number of decimals comes from the settings and completes the picture: 2 gives
            // "@n_10.2".
            const QString qty = s("@n_10.") + QString::number(GV_SYSOPTION.ARGRP.QTYDECPLACE);
            const QString price = s("@n-_12.") + QString::number(GV_SYSOPTION.ARGRP.PRICEDECPLACE);
            for (const kmdata::LETXSUB_Record &les : itemLines()) {
                // The values must follow the order of the headings given in Init. The column
                // headed Price is filled from DISC, and the one headed Disc .Price from PRICE.
                auto *item = new QTreeWidgetItem(m_items,
                    { QString::number(les.NUM_PRN), rt::clip(les.PROD_CODE.str()), rt::clip(les.DESC.str()),
                        shown(les.QNTY.value(), qty), shown(les.DISC.value(), price),
                        shown(les.DISC_RT.value(), s("@n_5.2")), shown(les.PRICE.value(), price),
                        shown(les.AMOUNT.value(), s("@n-_12.2")), rt::clip(les.UNIT.str()),
                        rt::clip(les.GLED_CODE.str()), rt::clip(les.DEPT.str()) });
                // The key is ITEMNO and not the printed number in the first column, because links
                // are looked up by ITEMNO.
                keep(item, int(les.ITEMNO));
                total += les.AMOUNT.value();
            }
        }
        m_total->setText(shown(total, s("@n-_12.2")));
        highlight(m_items, kept);
        fillLinks();
    }

    void fillLinks()
    {
        const QVariant kept = currentKey(m_links);
        // Cleared before the check below, so that the links of an earlier item line do not stay on
        // screen when no line is current.
        m_links->clear();
        const QVariant itemNo = currentKey(m_items);
        if (!itemNo.isValid())
            return;
        abc::Context &db = kmsys::records(context());
        const auto itemNumber = std::int16_t(itemNo.toInt());
        for (const ItemLineLink &link :
            m_draft ? itemLineLinks(db, *m_draft, itemNumber) : itemLineLinks(db, m_tranNo, itemNumber)) {
            auto *item = new QTreeWidgetItem(m_links, { link.deliveryOrder });
            keep(
                item, QString(QString::number(link.stockTranNo.toLongLong()) + u'/' + QString::number(link.stockLine)));
        }
        highlight(m_links, kept);
    }

    void fillOrders()
    {
        const QVariant kept = currentKey(m_orders);
        // As in fillItems, the signals are held back during the rebuild and fillLines is called
        // once at the end. If the kept order is no longer listed, highlight moves to the first
        // one.
        const QSignalBlocker quiet(m_orders);
        m_orders->clear();
        for (const kmdata::STC_HDR_Record &order :
            deliveryOrdersToInvoice(kmsys::records(context()), m_header.ACC_CODE.str(), draft())) {
            auto *item = new QTreeWidgetItem(m_orders,
                { rt::FORMAT(std::int32_t(order.DATE), s("@d6")), rt::clip(order.DOC_NO.str()),
                    rt::clip(order.SALESMAN.str()), rt::clip(order.DESC.str()) });
            keep(item, QString::number(order.TRAN_NO.value().toLongLong()));
        }
        highlight(m_orders, kept);
        fillLines();
    }

    // The locator: the first delivery order whose number starts with what is typed.
    void locate(const QString &typed)
    {
        const QString wanted = typed.trimmed();
        // Blank input skips the loop, and a text without a match leaves the current order alone.
        // Signals are not blocked here, so a match also reloads the delivery lines. Typing "do12"
        // finds DO1203, as case is ignored.
        for (int r = 0; r < m_orders->topLevelItemCount() && !wanted.isEmpty(); ++r)
            if (m_orders->topLevelItem(r)->text(1).startsWith(wanted, Qt::CaseInsensitive)) {
                m_orders->setCurrentItem(m_orders->topLevelItem(r));
                return;
            }
    }

    std::optional<rt::Decimal> currentOrder() const
    {
        const QVariant key = currentKey(m_orders);
        if (!key.isValid())
            return std::nullopt;
        // Turns the text key written by fillOrders back into the transaction number.
        return rt::Decimal(key.toString().toLongLong());
    }

    void fillLines()
    {
        const QVariant kept = currentKey(m_lines);
        m_lines->clear();
        const std::optional<rt::Decimal> order = currentOrder();
        if (!order)
            return;
        // Delivery lines use the decimals of the INVGRP settings, whereas the invoice's item lines
        // use those of ARGRP.
        const QString qty = s("@n_10.") + QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
        for (const kmdata::STCITEM_Record &line : deliveryLinesToInvoice(kmsys::records(context()), *order, draft())) {
            auto *item = new QTreeWidgetItem(m_lines,
                { QString::number(line.NUM_PRN), rt::clip(line.PROD_CODE.str()), rt::clip(line.DESC.str()),
                    shown(line.QNTY.value(), qty), rt::clip(line.UNIT.str()) });
            // NUM identifies the line within its order and is what copy() passes on; the printed
            // number is for display only.
            keep(item, int(line.NUM));
        }
        highlight(m_lines, kept);
    }

    void copy(bool one)
    {
        const std::optional<rt::Decimal> order = currentOrder();
        const QVariant line = currentKey(m_lines);
        // Copying a single item needs a current delivery line, while copying a whole order needs
        // just the order.
        if (!order || (one && !line.isValid()))
            return;
        abc::Context &db = kmsys::records(context());
        // An empty value stands for the whole order; otherwise it holds the NUM of the one line to
        // copy.
        const std::optional<std::int16_t> only
            = one ? std::optional<std::int16_t>(std::int16_t(line.toInt())) : std::nullopt;
        const auto warn = [](const QString &text) { rt::message(text, rt::kInformationWindow, rt::Icon::Warning); };
        const auto status = [this](const QString &text) { m_status->setText(text); };
        // With a draft the copy changes only m_draft, so keepDraft must follow or the form would
        // not receive the new lines.
        if (m_draft) {
            copyDeliveryLines(db, m_header, *order, only, warn, status, *m_draft);
            keepDraft();
        } else {
            // The document form that opened the picker keeps the delivery order as it was, for its Cancel.
            copyDeliveryLines(db, m_header, *order, only, warn, status, DocumentForm::keeperOn(context()));
        }
        // A copy can change the item lines, their links and what is still open on the orders, so
        // all four lists are read again.
        refill();
    }

    void editLink(std::int32_t request)
    {
        ui::WindowContext &c = context();
        // this->request() is the request the window was opened with, while the parameter is the
        // button's action. In a view the buttons open nothing and report a cancelled response.
        if (this->request() == ui::ViewRecord) {
            c.GLOBALRESPONSE() = ui::RequestCancelled;
            return;
        }
        abc::Context &db = kmsys::records(c);
        abc::FileManager &links = kmdata::Access_STDOLNK(db);
        GV_CHKOPEN.openShown(links);
        links.clearBuffer();
        const QVariant key = currentKey(m_links);
        if (key.isValid()) {
            const QStringList parts = key.toString().split(u'/');
            // The delivery order must be kept before its link goes. If that fails, keptForDelete
            // has already told the user, and nothing has been changed.
            if (request == ui::DeleteRecord && !keptForDelete(rt::Decimal(parts.value(0).toLongLong())))
                return;
            if (m_draft) {
                const rt::Decimal order(parts.value(0).toLongLong());
                const auto line = std::int16_t(parts.value(1).toInt());
                // The two key parts are matched against the draft's links by delivery transaction
                // and line; a key without a match ends the action.
                const auto it = std::find_if(m_draft->links.begin(), m_draft->links.end(),
                    [&](const kmdata::STDOLNK_Record &l) { return l.TRAN_NO1.value() == order && l.NUM1 == line; });
                if (it == m_draft->links.end())
                    return;
                // The link form works from the STDOLNK buffer, so the draft's record is put there
                // instead of being fetched from the file.
                kmdata::STDOLNK_RECORD(db) = *it;
                c.GLOBALREQUEST() = request;
                // The link leaves the draft; the form writes its going at OK.
                UpdateDOLink(c, [this, order, line] {
                    // The link is searched for again by its captured key, as the callback runs
                    // later, from within the form. Order and line are captured by value for the
                    // same reason.
                    std::erase_if(m_draft->links, [&](const kmdata::STDOLNK_Record &l) {
                        return l.TRAN_NO1.value() == order && l.NUM1 == line;
                    });
                    keepDraft();
                    return ui::FileResult {};
                });
                refill();
                return;
            }
            links.clearBuffer();
            auto &lnk = kmdata::STDOLNK_RECORD(db);
            // These three fields make up the key for the fetch below, which loads the stored link
            // for the form. A failed fetch ends a change or a delete, but not an insert.
            lnk.TYPE1 = kInvoiceLink;
            lnk.TRAN_NO1 = rt::Decimal(parts.value(0).toLongLong());
            lnk.NUM1 = std::int16_t(parts.value(1).toInt());
            if (!links.fetch("PK_TRAN_NO1").ok() && request != ui::InsertRecord)
                return;
        } else if (request != ui::InsertRecord) {
            // Change and Delete need a current link; Insert goes on with the cleared buffer and is
            // turned down by the form itself.
            return;
        }
        c.GLOBALREQUEST() = request;
        UpdateDOLink(c);
        refill();
    }

    // A link deleted is a row of its delivery order: the document form that opened the picker keeps
    // that order as it was, for its Cancel, and one open for change elsewhere is in use.
    bool keptForDelete(const rt::Decimal &order)
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &deliveries = kmdata::Access_A_STCHDR(db);
        GV_CHKOPEN.openShown(deliveries);
        deliveries.clearBuffer();
        kmdata::A_STCHDR_RECORD(db).TRAN_NO = order;
        // A store::Error tests true when something failed, so each step below runs only if the one
        // before it succeeded.
        store::Error e = deliveries.fetch("TRAN_NO_KEY");
        // With a draft an empty WritesInto is passed; otherwise the keeper of the document form
        // goes along.
        if (!e)
            e = keepDeliveryLinks(db, deliveries.position(), m_draft ? WritesInto() : DocumentForm::keeperOn(context()));
        if (!e)
            return true;
        rt::message(e.code == store::RecordHeld ? inUseText() : s("Unable to delete the record.|Error: ") + e.text(),
            rt::kInformationWindow, rt::Icon::Warning);
        return false;
    }

    std::int64_t m_tranNo = 0;
    kmdata::LETRANS_Record m_header;
    // Belongs to the document form and is not owned here; null when there is no draft.
    DocumentForm *m_form = nullptr;
    std::optional<InvoiceDraft> m_draft;
    QTreeWidget *m_items = nullptr;
    QTreeWidget *m_links = nullptr;
    QTreeWidget *m_lines = nullptr;
    QTreeWidget *m_orders = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_status = nullptr;
};

class UpdateDOLinkWindow : public ui::FormWindow
{
public:
    UpdateDOLinkWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : FormWindow(context, s("UpdateDOLink"), rows)
    {
    }

    rt::Level Init() override
    {
        // Links are written by the copies and generators only.
        if (request() == ui::InsertRecord || request() == ui::ChangeRecord) {
            // Both requests end before the base Init, so no form is built for them and the link
            // stays as it is.
            errors().Throw(request() == ui::InsertRecord ? rt::Msg::InsertIllegal : rt::Msg::UpdateIllegal);
            return rt::Level::Notify;
        }
        setTitles(QString(), QString());
        setHelpTopic(kHelpTopic);
        const rt::Level level = FormWindow::Init();
        // A delete needs no page of its own, so only the other requests go on to build the sheet.
        if (level != rt::Level::Benign || request() == ui::DeleteRecord)
            return level;
        abc::Context &db = kmsys::records(context());
        const rt::Decimal order = kmdata::STDOLNK_RECORD(db).TRAN_NO1.value();
        QString number;
        // The link record holds just transaction numbers. The readable order number is found by
        // listing the links of the invoice line (TRAN_NO2, NUM2) and taking the one whose delivery
        // transaction equals TRAN_NO1; without a match the label stays empty.
        for (const ItemLineLink &link : itemLineLinks(
                 db, kmdata::STDOLNK_RECORD(db).TRAN_NO2.value().toLongLong(), kmdata::STDOLNK_RECORD(db).NUM2))
            if (link.stockTranNo == order)
                number = link.deliveryOrder;
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        // Index 0 puts the sheet above whatever the base form has already laid out.
        layout()->insertWidget(0, sheet);
        auto *page = new QWidget(sheet);
        sheet->addTab(page, s("General"));
        auto *shownNumber = new QLabel(number, page);
        shownNumber->setObjectName(s("DO_NO"));
        (new QFormLayout(page))->addRow(s("DO Number:"), shownNumber);
        return level;
    }
};

} // namespace

void GetDOItem(ui::WindowContext &context, double tranNo)
{
    GetDOItemWindow window(context, tranNo);
    window.run();
}

void UpdateDOLink(ui::WindowContext &context, std::function<ui::FileResult()> erase)
{
    ui::UnitTableRows rows(kmdata::Relate_STDOLNK(kmsys::records(context)));
    // rows is declared before the window and so outlives it, as the window is built on a reference
    // to it. The callback must be in place before run().
    rows.erase = std::move(erase);
    UpdateDOLinkWindow window(context, rows);
    window.run();
}

} // namespace kmtrade
