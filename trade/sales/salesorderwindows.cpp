/*
 * Drives the sales order screens: the order list, the order form with its line form, and the tool
 * that copies an order. The windows share the data library's record buffers (ORDER, ORDITEM,
 * ORI_SUB, PRODUCT, COMPANY), so methods copy a buffer before a lookup and put it back afterwards.
 * A new order is first reserved as a stored header and then edited, with lines and delivery
 * details held in a draft while the form is drafting. OK checks the header, then writes draft,
 * committed quantities and header in one transaction. Leaving a new order unsaved removes its
 * reservation.
 */
#include "trade/sales/salesorderwindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/salectrl.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/orderquantity.h"
#include "data/stockquantity.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/store/table.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/plainnumber.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/checkaccess.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/currencies.h"
#include "sys/lookups/pricehistory.h"
#include "sys/lookups/pricematrix.h"
#include "sys/lookups/products.h"
#include "sys/lookups/shipping.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/forms/currencypick.h"
#include "trade/forms/documentform.h"
#include "trade/forms/duplicatewindow.h"
#include "trade/forms/formparts.h"
#include "trade/forms/lineform.h"
#include "trade/forms/onleave.h"
#include "trade/forms/printmenu.h"
#include "trade/forms/runform.h"
#include "trade/kmtrade.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/lineentry.h"
#include "trade/sales/generateinv.h"
#include "trade/sales/generatewindows.h"
#include "trade/sales/salesorders.h"
#include "trade/sales/salesrecalcwindow.h"
#include "trade/stock/quantityentry.h"
#include "util/datepicker.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <optional>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kHelpTopic = s("kestrova.chm::Main_menu/Sales/SalesOrder.htm");

void warn(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Exclamation);
}

// Gives 0 for a blank text and for one that cannot be read as a date. A caller that must tell the
// two apart has to look at the text itself, as lineAccepted does before a save.
std::int32_t typedDate(const QString &text)
{
    if (text.trimmed().isEmpty())
        return 0;
    bool ok = true;
    const std::int32_t date = rt::deformatDate(text, GV_CSYSTEM.datePicture(), &ok);
    return ok ? date : 0;
}

// The places of the order pictures: the option when it is 1 to 4 (0 for quantities too), else 2.
int orderQuantityPlaces()
{
    // Zero is a valid choice here and gives whole quantities, while an option of 7 or -1 falls
    // back to 2. The same number serves the entry pictures, the labels, the list and the check in
    // quantitiesFit, so they agree on how many decimals a quantity has.
    const int places = GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE;
    return places >= 0 && places <= 4 ? places : 2;
}

// Prices differ from quantities in the lower bound: an option of 0 is not taken as whole prices
// but gives 2 places.
int orderPricePlaces()
{
    const int places = GV_SYSOPTION.ORDERPROGRP.SOPRICEDECPLACE;
    return places >= 1 && places <= 4 ? places : 2;
}

// The low byte is red, the next green and the third blue, the reverse of the usual web order.
// 0xFF0080 gives red 128, green 0, blue 255, and 32768 (0x8000) gives a green of 128.
QColor windowsColour(std::uint32_t value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// A number kept as text (the discount rate): 0 when it reads as none.
rt::Decimal textNumber(const QString &text)
{
    // A text that does not parse becomes zero and raises no message, so a discount rate left blank
    // or mistyped counts as no discount.
    const std::optional<rt::Decimal> d = rt::Decimal::parse(text.trimmed());
    return d ? *d : rt::Decimal();
}

// Leaves the product in the shared PRODUCT buffer, replacing whatever was there, also when the
// read fails. False covers both a file that would not open and a code that does not exist; callers
// treat the two alike.
bool readProduct(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (!GV_CHKOPEN.OPENFILE(products).ok())
        return false;
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(db).PROD_CODE = rt::clip(code);
    return products.fetch("PROD_CODE_KEY").ok();
}

// Whether a key of a code table holds the code.
bool found(abc::FileManager &file, const char *key, const std::function<void()> &fill)
{
    if (!GV_CHKOPEN.OPENFILE(file).ok())
        return false;
    // The buffer is cleared before `fill` sets the key fields, so no value of an earlier record
    // slips into the key. On success the record stays in the buffer, and deptAccepted reads the
    // stored spelling from it.
    file.clearBuffer();
    fill();
    return file.fetch(key).ok();
}

// An entry bound to no record field. The forms carry its text to and from their records
// themselves, so updateBuffer and updateEntries do not do it for them.
QLineEdit *plainEntry(QWidget *parent, const QString &name, int width)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(width);
    return edit;
}

// A row of radio buttons named `name` + "_" + value; the value chosen is read back by value.
class RadioChoice
{
public:
    // `texts` and `values` must run in parallel: the button's id is its position, and that
    // position is looked up in `values` again when the choice is read. The group is a child of the
    // window, which therefore deletes it.
    RadioChoice(ui::WindowManager &window, QFormLayout *into, const QString &prompt, const QString &name,
        const QStringList &texts, const QStringList &values)
        : m_values(values)
    {
        auto *row = new QHBoxLayout;
        m_group = new QButtonGroup(window.window());
        for (int i = 0; i < texts.size(); ++i) {
            auto *radio = new QRadioButton(texts.at(i), window.window());
            radio->setObjectName(name + u'_' + values.at(i));
            m_group->addButton(radio, i);
            row->addWidget(radio);
        }
        row->addStretch();
        into->addRow(prompt, row);
    }

    void set(const QString &value)
    {
        // A value that is not in the list selects the first button. With the order status values
        // 0, 2, 1, 3, a stored "1" is found at position 2 and checks Pending, while a stored "9"
        // shows Approved.
        const int at = m_values.indexOf(value);
        if (QAbstractButton *b = m_group->button(at < 0 ? 0 : at))
            b->setChecked(true);
    }
    QString value() const
    {
        // QButtonGroup answers -1 when no button is checked; the first value is returned then,
        // matching what set does with an unknown value.
        const int at = m_group->checkedId();
        return at < 0 ? m_values.value(0) : m_values.value(at);
    }
    void setEnabled(bool on)
    {
        for (QAbstractButton *b : m_group->buttons())
            b->setEnabled(on);
    }

private:
    QStringList m_values;
    QButtonGroup *m_group = nullptr;
};

// A line's delivery details: the draft's where the order keeps one, else those stored.
SalesLineDetails lineDetails(
    abc::Context &db, DocumentForm *draft, const rt::Decimal &tranNo, std::int16_t num)
{
    // Without a draft the stored details are the ones to show. With one, the file may be behind
    // what was typed, so the draft's row is read instead.
    if (!draft)
        return salesLineDetails(db, tranNo, num);
    SalesLineDetails out;
    // readDraftRow delivers its row through the shared ORI_SUB buffer, so the buffer is copied
    // here and restored below. Part 1 of the draft is ORI_SUB, as documentRows orders the parts; a
    // line without such a row gives blank details.
    const kmdata::ORI_SUB_Record kept = kmdata::ORI_SUB_RECORD(db);
    if (draft->readDraftRow(1, num)) {
        const auto &ois = kmdata::ORI_SUB_RECORD(db);
        out.requested = ois.SYSTEM4;
        // The confirmed date is kept in a decimal column, unlike the requested date beside it, so
        // it has to be converted to the integer form that dates use here.
        out.confirmed = std::int32_t(ois.SYSTEM5.value().toLongLong());
        out.paymentTerm = rt::clip(ois.SYSTEM3.str());
        out.carrier = rt::clip(ois.SYSTEM9.str());
        out.description = ois.DESC2.str();
    }
    kmdata::ORI_SUB_RECORD(db) = kept;
    return out;
}

// What the draft's lines of `product` commit beyond what its stored lines do: the committed
// quantity stored moves by that at OK.
rt::Decimal draftCommitted(abc::Context &db, const DocumentForm &draft, const QString &product)
{
    // Sums pending quantities over both sets of rows and returns the difference. If the stored
    // line of a product has 10 pending and the draft holds it at 15 plus a new line of 5, the
    // result is 20 - 10 = 10. A line removed from the draft counts only on the stored side and
    // makes the result negative.
    const abc::TableInfo &info = kmdata::Access_ORDITEM(db).info();
    const auto pending = [&](const std::vector<store::Row> &rows) {
        rt::Decimal sum;
        for (const store::Row &row : rows) {
            kmdata::ORDITEM_Record line;
            // Each row is decoded into a local record, so the ORDITEM buffer, which may hold the
            // line being edited, is not disturbed.
            info.fromRow(row, &line);
            if (rt::clip(line.PROD_CODE.str()).compare(product, Qt::CaseInsensitive) == 0)
                sum += kmdata::pendingQuantity(line);
        }
        return sum;
    };
    return pending(draft.draftRows(0)) - pending(draft.draftStoredRows(0));
}

// ------------------------------------------------------------------------------------------
// The line form.

class UpdateSalesItemWindow : public LineForm
{
public:
    // The line form edits two records as one. The ORDITEM fields are bound to the shared buffer,
    // while the delivery details sit in plain entries that details() gathers and showLine fills.
    // Field checks run on leaving a field and again at OK, where a failure stops the save.
    UpdateSalesItemWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : LineForm(context, s("UpdateSalesItem"), rows, kHelpTopic)
    {
        // Gives the base form two routes for one line: into the order form's draft through
        // draftLine, or straight to the files through saveSalesOrderLine and deleteSalesOrderLine,
        // each a unit of its own. The second callback supplies the number that identifies the
        // line. SalesResult is turned into the form's FileResult with error and message unchanged.
        writeThrough(
            rows, [this](DocumentForm &document) { return draftLine(document); },
            [this] { return std::int16_t(line().NUM); },
            [this](bool adding) {
                const SalesResult r = saveSalesOrderLine(kmsys::records(this->context()), adding, details());
                return ui::FileResult { r.error, r.message, {} };
            },
            [this] {
                const SalesResult r = deleteSalesOrderLine(kmsys::records(this->context()));
                return ui::FileResult { r.error, r.message, {} };
            });
    }

protected:
    // Opens up front the files that the checks and lookups of this form use. readProduct and found
    // ask for their file again before each read and answer false if it cannot be opened.
    bool preparing() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_CTRLCODE(db), &kmdata::Access_ORDITEM(db),
                 &kmdata::Access_PRODUCT(db), &kmdata::Access_STC_LOC(db), &kmdata::Access_A_ORDITEM(db),
                 &kmdata::Access_A_KM_CTRL(db), &kmdata::Access_KM_CTRL(db), &kmdata::Access_ORI_SUB(db) })
            GV_CHKOPEN.openShown(*f);
        return true;
    }

    void showLine() override
    {
        abc::Context &db = kmsys::records(context());
        auto &ori = line();
        // Only an existing line has details and product figures to load. A new line starts with
        // blank entries, which takeProduct fills once a product is chosen.
        if (request() == ui::ChangeRecord || request() == ui::ViewRecord) {
            // Reading the details and the product can move shared buffers, so the line is copied
            // first and put back when the figures are shown.
            const kmdata::ORDITEM_Record kept = ori;
            const SalesLineDetails d = lineDetails(db, DocumentForm::draftOn(context()), kept.TRAN_NO.value(), kept.NUM);
            m_requested->setText(dateText(d.requested));
            m_confirmed->setText(dateText(d.confirmed));
            m_term->setText(d.paymentTerm);
            m_carrier->setText(d.carrier);
            m_detail->setPlainText(d.description.left(180));
            // The line's own pending quantity is passed along so that the committed figure shows
            // what the other lines hold of the product.
            showProductFigures(rt::clip(kept.PROD_CODE.str()), kmdata::pendingQuantity(kept));
            ori = kept;
        }
        showPending();
        // Remembers the product the line came with. Without it, merely leaving the product field
        // would count as a new choice and overwrite the line's description, unit and price with
        // the product's defaults.
        m_lastProduct = rt::clip(ori.PROD_CODE.str());
    }

    void primeLine() override
    {
        abc::Context &db = kmsys::records(context());
        auto &ori = line();
        // The order's key is copied out of the ORDER buffer before the number is drawn, since
        // drawing it reads files. The buffer's header must be the order this line belongs to.
        const rt::Decimal tranNo = kmdata::ORDER_RECORD(db).TRAN_NO.value();
        const std::int16_t num = nextNumber([&] { return nextSalesOrderLine(db, tranNo); });
        ori.TRAN_NO = tranNo;
        ori.NUM = num;
        ori.SYSTEM6 = num;
        ori.POSTED = "N";
    }

    bool lineAccepted() override
    {
        // The order matters. Decimals are tested first, while the typed text is still untouched by
        // the buffer. The product comes next, because choosing one may refill the line, and the
        // comparison of the quantities comes last, on the final figures. The first failure ends
        // the checks.
        if (!quantitiesFit() || !productAccepted(true) || !quantitiesAccepted())
            return false;
        // Each unknown code opens its lookup; a choice there lets the loop go on, and a cancelled
        // lookup refuses the save with the focus on that field.
        for (const char *field : { "LOCATION", "CARRIER", "PAY_TERM" })
            if (!codeAccepted(s(field)))
                return false;
        // A delivery date that reads as none would be stored as none.
        for (QLineEdit *date : { m_requested, m_confirmed })
            if (!date->text().trimmed().isEmpty() && typedDate(date->text()) == 0) {
                warn(QStringLiteral("\"%1\" is not a valid date.").arg(date->text().trimmed()));
                date->setFocus();
                return false;
            }
        return true;
    }

    rt::Level saveLine() override
    {
        // Qt keeps override cursors on a stack, so each set needs exactly one restore. An early
        // return added between the two would leave the wait cursor on.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const rt::Level level = LineForm::saveLine();
        QApplication::restoreOverrideCursor();
        return level;
    }

private:
    // A reference into the shared ORDITEM buffer, not a copy: any read of that file changes what
    // it shows. Methods that look something up keep a copy of the line and assign it back.
    kmdata::ORDITEM_Record &line() { return kmdata::ORDITEM_RECORD(kmsys::records(context())); }

    // The line and its delivery details into the order's draft, as a save would write them.
    ui::FileResult draftLine(DocumentForm &document)
    {
        abc::Context &db = kmsys::records(context());
        auto &ori = line();
        // The key is taken from the header again, so the drafted line always carries the number of
        // the order in the ORDER buffer.
        ori.TRAN_NO = kmdata::ORDER_RECORD(db).TRAN_NO.value();
        ori.POSTED = "N";
        // The line as it goes into the draft. It supplies the key for the detail row below and is
        // put back into the buffer at the end, whatever the draft calls did to it.
        const kmdata::ORDITEM_Record written = ori;
        store::Row row;
        kmdata::Access_ORDITEM(db).rowOfBuffer(row);
        document.putDraftRow(0, row);
        abc::FileManager &extras = kmdata::Access_ORI_SUB(db);
        auto &ois = kmdata::ORI_SUB_RECORD(db);
        // When the draft already has a detail row it is now in the ORI_SUB buffer, and columns
        // this form does not edit keep their values. Otherwise the buffer is cleared, so nothing
        // of another line's details is carried over, and only the key is set.
        if (!document.readDraftRow(1, written.NUM)) {
            extras.clearBuffer();
            ois.TRAN_NO = written.TRAN_NO.value();
            ois.NUM = written.NUM;
        }
        const SalesLineDetails d = details();
        ois.DESC2 = d.description;
        ois.SYSTEM4 = d.requested;
        ois.SYSTEM3 = d.paymentTerm.left(8);
        ois.SYSTEM9 = d.carrier;
        // SYSTEM5 is a decimal column, so the date number is wrapped here; lineDetails converts it
        // back the same way.
        ois.SYSTEM5 = rt::Decimal(d.confirmed);
        extras.rowOfBuffer(row);
        document.putDraftRow(1, row);
        ori = written;
        return {};
    }

    // Collects the plain entries with the lengths that are stored: 8 characters of the payment
    // term, although its entry takes 10, and 180 of the description. An unreadable date would come
    // out as 0, which is why lineAccepted refuses it beforehand.
    SalesLineDetails details() const
    {
        SalesLineDetails d;
        d.requested = typedDate(m_requested->text());
        d.confirmed = typedDate(m_confirmed->text());
        d.paymentTerm = rt::clip(m_term->text()).left(8);
        d.carrier = rt::clip(m_carrier->text());
        d.description = m_detail->toPlainText().left(180);
        return d;
    }

    void buildFields() override
    {
        const auto [sheet, general, form] = addSheet(s("&General"));
        // The pictures are built from the options when the form is built. With 3 quantity places
        // the quantity fields use "@n_12.3"; with 2 price places the prices use "@n-16.2".
        const QString qtyPlaces = QString::number(orderQuantityPlaces());
        const QString pricePicture = s("@n-16.") + QString::number(orderPricePlaces());
        // These figures are labels because they are worked out, not stored with the line.
        // showPending, showProductFigures and takeProduct refresh them.
        const auto figure = [&](const char *prompt, const char *name) {
            auto *label = new QLabel(general);
            label->setObjectName(s(name));
            form->addRow(s(prompt), label);
            return label;
        };
        addField(s("Item No:"), s("SYSTEM6"), s("@n_4"));
        m_balance = figure("Balance Quantity:", "BAL_QTY");
        addField(s("Product code:"), s("PROD_CODE"), s("@s15"));
        addFieldButton(s("PROD_CODE"), s("PickPROD_CODE"), s("..."), [this] { pickProduct(); });
        m_committed = figure("Committed Quantity:", "COMMIT_QTY");
        addField(s("Description:"), s("DESC"), s("@s40"));
        addField(s("Quantity Order:"), s("QNTY"), s("@n_12.") + qtyPlaces);
        addField(s("Unit:"), s("UNIT"), s("@s5"));
        addField(s("Quantity delivered:"), s("QNTY_DEL"), s("@n_12.") + qtyPlaces);
        m_pending = figure("Quantity pending:", "PENDING_QTY");
        addField(s("Quantity to deliver:"), s("QNTY_CUR"), s("@n_12.") + qtyPlaces);
        addField(s("Price:"), s("SYSTEM5"), pricePicture);
        addFieldButton(s("SYSTEM5"), s("PriceMatrix"), s("$"), [this] { priceMatrix(); });
        auto *historyRow = new QHBoxLayout;
        addButton(
            s("History"), s("History"), [this] { history(); }, historyRow);
        historyRow->addStretch();
        form->addRow(QString(), historyRow);
        addEntryUnit(form, addField(s("Discount rate:"), s("SYSTEM4"), s("@s10")), s("%"));
        addField(s("Discounted Price:"), s("PRICE"), pricePicture);
        addField(s("Amount:"), s("EXTENDED"), s("@n-14.2"));
        addFieldButton(s("EXTENDED"), s("CalculateAmount"), s("Calculate Amount"), [this] { calculateAmount(); });
        addField(s("Stock Location:"), s("LOCATION"), s("@s10"));
        addFieldButton(s("LOCATION"), s("PickLOCATION"), s("..."), [this] { pickCode(s("LOCATION")); });
        setFieldLayout(nullptr);

        // Builds an entry for a detail kept in ORI_SUB. As it is not a field of the line's record,
        // the read-only state in a view has to be set by hand here.
        const auto extra = [&](const char *prompt, const char *name, int width, const char *button, const char *caption,
                               std::function<void()> action) {
            QLineEdit *edit = plainEntry(general, s(name), width);
            auto *row = new QHBoxLayout;
            row->addWidget(edit, 1);
            addButton(s(button), s(caption), std::move(action), row);
            form->addRow(s(prompt), row);
            if (request() == ui::ViewRecord)
                edit->setReadOnly(true);
            return edit;
        };
        m_requested = extra(
            "Requested Delivery Date:", "REQ_DATE", 20, "PickREQ_DATE", "...", [this] { pickDate(m_requested); });
        m_carrier = extra(
            "Requested Carrier Code:", "CARRIER", 10, "PickCARRIER", "...", [this] { pickCode(s("CARRIER"), true); });
        m_term = extra(
            "Delivery Payment Term:", "PAY_TERM", 10, "PickPAY_TERM", "...", [this] { pickCode(s("PAY_TERM"), true); });
        m_confirmed = extra(
            "Confirmed delivery date:", "CONF_DATE", 20, "PickCONF_DATE", "...", [this] { pickDate(m_confirmed); });
        for (QLineEdit *date : { m_requested, m_confirmed }) {
            watch(date);
            checkAsDate(date, [] { return GV_CSYSTEM.datePicture(); });
        }

        m_detail = addDescriptionPage(sheet, s("&Detail Description"), s("DETAIL"), descriptionRuler());

        // A view stops here and gets no leave checks, so moving through its fields neither opens
        // lookups nor recalculates the line.
        if (request() == ui::ViewRecord)
            return;
        // The results of these checks are ignored on leaving a field; they warn, correct or open a
        // lookup. What blocks a save is the second run in lineAccepted.
        onLeave(*this, "PROD_CODE", [this] { productAccepted(false); });
        onLeave(*this, "QNTY", [this] { quantityAccepted(); });
        onLeave(*this, "QNTY_DEL", [this] { quantitiesAccepted(); });
        onLeave(*this, "QNTY_CUR", [this] { quantitiesAccepted(); });
        // List price and discount rate share one handler because the discounted price depends on
        // both.
        onLeave(*this, "SYSTEM5", [this] { priceAccepted(); });
        onLeave(*this, "SYSTEM4", [this] { priceAccepted(); });
        onLeave(*this, "EXTENDED", [this] { roundAmount(); });
        for (const char *field : { "LOCATION", "CARRIER", "PAY_TERM" })
            onLeave(*this, field, [this, field] { codeAccepted(s(field)); });
    }

    // The product's committed quantity with what the order's unsaved lines commit.
    rt::Decimal committedNow(const kmdata::PRODUCT_Record &product)
    {
        abc::Context &db = kmsys::records(context());
        // Starts from the stored quantity and adds what the draft would change. With 100 stored
        // and unsaved lines worth 5 more, it gives 105, the figure the product would have after
        // OK. Without a draft the lines are already stored and the stored quantity is the answer.
        rt::Decimal committed = product.SYSTEM8.value();
        if (DocumentForm *document = DocumentForm::draftOn(context()))
            committed += draftCommitted(db, *document, rt::clip(product.PROD_CODE.str()));
        return committed;
    }

    // Works from the buffer, not from the entries, so callers that react to typing must run
    // updateBuffer first.
    void showPending() { m_pending->setText(kmdata::pendingQuantity(line()).toString(orderQuantityPlaces())); }

    // The product's balance, and its committed quantity less what this line commits itself.
    void showProductFigures(const QString &code, const rt::Decimal &own)
    {
        abc::Context &db = kmsys::records(context());
        // With no code or an unknown one both labels are emptied, so the figures of an earlier
        // product do not stay beside the new code.
        if (code.isEmpty() || !readProduct(db, code)) {
            m_balance->clear();
            m_committed->clear();
            return;
        }
        const auto &pro = kmdata::PRODUCT_RECORD(db);
        m_balance->setText(pro.SYSTEM7.value().toString(orderQuantityPlaces()));
        // If 50 are committed in all and this line holds 8 of them, 42 is shown.
        m_committed->setText((committedNow(pro) - own).toString(orderQuantityPlaces()));
    }

    // The product rules; `completing` is OK's pass, which checks a product chosen before again.
    bool productAccepted(bool completing)
    {
        abc::Context &db = kmsys::records(context());
        // Reads the entry rather than the buffer, since the field may hold text that updateBuffer
        // has not yet moved.
        const QString typed = rt::clip(fieldText(s("PROD_CODE")));
        // A line sells a product: OK says so of a blank code and goes back to it.
        if (typed.isEmpty())
            return !completing || named({ s("PROD_CODE") });
        // An unknown code goes to the lookup instead of a message, and the answer is then whether
        // a product was chosen and accepted there.
        if (!readProduct(db, typed))
            return pickProduct();
        // Passes on the code as the file spells it, not as it was typed.
        return takeProduct(rt::clip(kmdata::PRODUCT_RECORD(db).PROD_CODE.str()));
    }

    bool pickProduct()
    {
        // The chosen product is in the PRODUCT buffer only after productChosen succeeds; the short
        // circuit keeps a cancelled lookup from reading a stale one.
        return productChosen()
            && takeProduct(rt::clip(kmdata::PRODUCT_RECORD(kmsys::records(context())).PROD_CODE.str()));
    }

    bool takeProduct(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        // Typed values are brought into the buffer before the code is set. updateEntries then
        // rewrites the entries from the buffer, and without this first step it would put back the
        // old values of fields still being edited.
        updateBuffer();
        line().PROD_CODE = code;
        updateEntries();
        // The product already on the line is left alone, so a price or description typed over the
        // defaults survives OK. The test is exact: a code that differs only in upper or lower case
        // is taken as a new choice.
        if (code.compare(m_lastProduct, Qt::CaseInsensitive) == 0 && code == m_lastProduct)
            return true;
        if (!readProduct(db, code))
            return false;
        // A copy, because the buffer may move while priceLine reads the account.
        const kmdata::PRODUCT_Record product = kmdata::PRODUCT_RECORD(db);
        // m_lastProduct is not updated on this path. The refused code therefore does not count as
        // accepted, and OK runs the same rule on it again.
        if (const QString problem = salesProductProblem(product); !problem.isEmpty()) {
            warn(problem);
            focus("PROD_CODE");
            return false;
        }
        auto &ori = line();
        // From here the product's defaults replace the line's own texts, packing, location and
        // group. This happens only for a changed product.
        ori.DESC = product.DESC.str();
        m_detail->setPlainText(product.DESC2.str().left(180));
        ori.UNIT = product.UNIT.str().left(5);
        ori.PACK_UNIT = product.PACK_UNIT.str();
        ori.PACKING = product.PACKING.value();
        ori.LOCATION = product.DEF_LOC.str();
        ori.GROUP = product.GROUP.str();
        priceLine(product);
        m_balance->setText(product.SYSTEM7.value().toString(orderQuantityPlaces()));
        // Shows the committed quantity in full, without taking off this line's share as
        // showProductFigures does.
        m_committed->setText(committedNow(product).toString(orderQuantityPlaces()));
        m_lastProduct = code;
        return true;
    }

    // The account's level and discount with the product's tiers at the line's quantity.
    void priceLine(const kmdata::PRODUCT_Record &product)
    {
        abc::Context &db = kmsys::records(context());
        // Reading the account can move the shared buffers, so the line is copied before and
        // restored after it, ahead of any change to its prices.
        const kmdata::ORDITEM_Record kept = line();
        // An account that is blank or cannot be read prices at level 1 without a discount, so a
        // line can be priced before the header names a customer.
        int level = 1;
        double discount = 0;
        if (readCompanyAccount(db, kmdata::ORDER_RECORD(db).ACC_CODE.str())) {
            level = kmdata::COMPANY_RECORD(db).PRICE_SEL;
            discount = kmdata::COMPANY_RECORD(db).DISCOUNT;
        }
        auto &ori = line();
        ori = kept;
        const rt::Decimal rate = rt::Decimal::fromDouble(discount, 3);
        // The quantity goes into the price because the tiers apply strictly below it: a tier at 10
        // does not apply to a quantity of 10 but does to 11. That is why quantityAccepted prices
        // the line again once a quantity is known.
        ori.SYSTEM5 = salesLinePrice(db, level, product, kept.QNTY.value());
        ori.SYSTEM4 = rt::plainNumber(rate);
        // The list price, the rate and the price after discount are stored separately, so
        // priceAccepted can work out the last one again from the other two.
        ori.PRICE = discountedPrice(ori.SYSTEM5.value(), rate, AMOUNT_DECIMALS);
        amountRule();
        updateEntries();
    }

    // Follows the option: only the value 1 makes the amount follow price and quantity. Otherwise a
    // typed amount stays as it is until Calculate Amount is pressed. A price of 0.333 for 4 pieces
    // gives 1.332, stored as 1.33.
    void amountRule()
    {
        if (GV_SYSOPTION.ORDERPROGRP.SOAUTOCALCITEMAMT == 1)
            line().EXTENDED = (line().PRICE.value() * line().QNTY.value()).rounded(2);
    }

    // A quantity with more decimals than order quantities keep would come back rounded: refused.
    bool quantitiesFit()
    {
        // Must use the same picture as the fields in buildFields. The test reads the entries, so
        // it has to come before updateBuffer, which would take the rounded value: with 2 places,
        // 1.234 is refused here instead of becoming 1.23.
        const QString picture = s("@n_12.") + QString::number(orderQuantityPlaces());
        for (const char *field : { "QNTY", "QNTY_DEL", "QNTY_CUR" })
            if (!acceptQuantity(qobject_cast<QLineEdit *>(control(s(field))), picture, orderQuantityPlaces()))
                return false;
        return true;
    }

    void quantityAccepted()
    {
        abc::Context &db = kmsys::records(context());
        if (!quantitiesFit())
            return;
        updateBuffer();
        // The first quantity other than zero on a new line also becomes the quantity to deliver,
        // once. After typing 10, both are 10; changing the order to 12 later leaves 10 to deliver,
        // so a figure set by the user is not overwritten.
        if (request() == ui::InsertRecord && !m_quantityTaken && !line().QNTY.value().isZero()) {
            m_quantityTaken = true;
            line().QNTY_CUR = line().QNTY.value();
            // Copied after QNTY_CUR is set, otherwise restoring the line below would lose the
            // quantity to deliver. Reading the product comes between the two.
            const kmdata::ORDITEM_Record kept = line();
            // Without a product there is nothing to price yet; takeProduct will price the line at
            // this quantity when one is chosen.
            if (!rt::clip(kept.PROD_CODE.str()).isEmpty() && readProduct(db, kept.PROD_CODE.str())) {
                const kmdata::PRODUCT_Record product = kmdata::PRODUCT_RECORD(db);
                line() = kept;
                priceLine(product);
            }
        }
        amountRule();
        updateEntries();
        showPending();
    }

    bool quantitiesAccepted()
    {
        if (!quantitiesFit())
            return false;
        // The comparisons below read the buffer, so the entries are moved in first. The pending
        // label is refreshed even when one of them then fails.
        updateBuffer();
        showPending();
        // Delivered is tested before to-deliver, and the focus goes to the field at fault. With 10
        // ordered, 12 delivered is refused here and the second rule is not reached.
        if (const QString problem = deliveredProblem(line()); !problem.isEmpty()) {
            warn(problem);
            focus("QNTY_DEL");
            return false;
        }
        if (const QString problem = toDeliverProblem(line()); !problem.isEmpty()) {
            warn(problem);
            focus("QNTY_CUR");
            return false;
        }
        return true;
    }

    void priceAccepted()
    {
        updateBuffer();
        auto &ori = line();
        // The price after discount is always worked out from the list price, not from its own
        // earlier value, so leaving the field repeatedly does not discount twice.
        ori.PRICE = discountedPrice(ori.SYSTEM5.value(), textNumber(ori.SYSTEM4.str()), AMOUNT_DECIMALS);
        amountRule();
        updateEntries();
    }

    // The button calculates whatever the option says, which is its difference from amountRule.
    void calculateAmount()
    {
        updateBuffer();
        line().EXTENDED = (line().PRICE.value() * line().QNTY.value()).rounded(2);
        updateEntries();
    }

    void priceMatrix()
    {
        double price = 0;
        // Any result but 0 means that no price was chosen, and the line stays as it is.
        if (PRICEMATRIX(context(), rt::clip(fieldText(s("PROD_CODE"))), price) != 0)
            return;
        updateBuffer();
        // The matrix price is entered both as list price and as discounted price, so the discount
        // rate is not applied to it at this point. The amount then follows by amountRule.
        line().SYSTEM5 = rt::Decimal::fromDouble(price, 4);
        line().PRICE = rt::Decimal::fromDouble(price, 4);
        amountRule();
        updateEntries();
    }

    void history()
    {
        abc::Context &db = kmsys::records(context());
        double price = 0, rate = 0, third = 0, fourth = 0;
        // Looks up earlier prices for this product and the order's account. Of the four figures
        // only price and rate are used; a result other than 0 leaves the line unchanged.
        if (SF_PRICEHISTORY(context(), rt::clip(fieldText(s("PROD_CODE"))), kmdata::ORDER_RECORD(db).ACC_CODE.str(), 2,
                price, rate, third, fourth)
            != 0)
            return;
        updateBuffer();
        line().SYSTEM5 = rt::Decimal::fromDouble(price, 4);
        line().SYSTEM4 = rt::plainNumber(rt::Decimal::fromDouble(rate, 3));
        // The entries must show the new price and rate before priceAccepted runs. It begins by
        // copying the entries into the buffer and would otherwise bring back the old figures.
        updateEntries();
        priceAccepted();
    }

    // Null when the field has no control or its control is not a line entry; pickCode tests for
    // that before it uses the text.
    QLineEdit *entry(const QString &field) const { return qobject_cast<QLineEdit *>(control(field)); }

    // Whether the code of a location, carrier or payment term is blank or known.
    bool known(const QString &field, const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        // These codes are optional, so a blank one passes without a read.
        if (code.isEmpty())
            return true;
        if (field == u"LOCATION")
            return found(
                kmdata::Access_STC_LOC(db), "LOCATION_KEY", [&] { kmdata::STC_LOC_RECORD(db).LOCATION = code; });
        // Carriers and payment terms are told apart by TYPE1 as well as by table: "ME2" for
        // carriers, "ME3" for terms. A code must exist under its own type to count as known.
        if (field == u"CARRIER")
            return found(kmdata::Access_A_KM_CTRL(db), "PK_TYPE1", [&] {
                kmdata::A_KM_CTRL_RECORD(db).TYPE1 = "ME2";
                kmdata::A_KM_CTRL_RECORD(db).CODESTR = code;
            });
        return found(kmdata::Access_KM_CTRL(db), "PK_TYPE1", [&] {
            kmdata::KM_CTRL_RECORD(db).TYPE1 = "ME3";
            kmdata::KM_CTRL_RECORD(db).CODESTR = code;
        });
    }

    bool codeAccepted(const QString &field)
    {
        // The location is a field of the line's record and is read through the form; the other two
        // are plain entries and are read directly.
        const QString code = rt::clip(field == u"LOCATION" ? fieldText(field) : entry(field)->text());
        if (known(field, code))
            return true;
        return pickCode(field);
    }

    // The lookup of a location, carrier or payment term; a cancelled one refuses the field.
    bool pickCode(const QString &field, bool button = false)
    {
        Q_UNUSED(button);
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        QLineEdit *edit = entry(field);
        // The current text is handed to the carrier and payment term lookups; the location lookup
        // takes none.
        const QString current = rt::clip(edit ? edit->text() : QString());
        bool chosen = false;
        if (field == u"LOCATION")
            chosen = c.selectWith([&] { Valid_Location(c); });
        else if (field == u"CARRIER")
            chosen = c.selectWith([&] { Valid_Carrier(c, current, s("ME2")); });
        else
            chosen = c.selectWith([&] { Valid_KmControlCode(c, current, s("ME3")); });
        // The focus goes back to the entry, whose text is left as typed. The caller gets false, so
        // at OK the save stops here.
        if (!chosen) {
            if (edit)
                edit->setFocus();
            return false;
        }
        if (field == u"LOCATION") {
            // The location travels through the buffer, so the other typed values are moved in
            // first and are not lost when updateEntries redraws the form.
            updateBuffer();
            line().LOCATION = kmdata::STC_LOC_RECORD(db).LOCATION.str();
            updateEntries();
        } else if (field == u"CARRIER") {
            edit->setText(rt::clip(kmdata::A_KM_CTRL_RECORD(db).CODESTR.str()).left(10));
        } else {
            // Cut to 8 characters, the length in which the payment term is stored, so the entry
            // shows what a save will keep.
            edit->setText(rt::clip(kmdata::KM_CTRL_RECORD(db).CODESTR.str()).left(8));
        }
        return true;
    }

    void pickDate(QLineEdit *edit)
    {
        // A blank or unreadable text opens the calendar with 0, and the entry then takes the
        // formatted form of whatever the calendar returns.
        edit->setText(dateText(VQXAPI_CALENDAR(typedDate(edit->text()), s("Select a Date"))));
    }

    // The product whose defaults the line has taken. It changes only when a line is shown or a
    // product has passed its rules.
    QString m_lastProduct;
    // Set once a new line's first quantity has been copied to the quantity to deliver; see
    // quantityAccepted.
    bool m_quantityTaken = false;
    QLabel *m_balance = nullptr;
    QLabel *m_committed = nullptr;
    QLabel *m_pending = nullptr;
    // Entries for the ORI_SUB details. They are bound to no field and are read together in
    // details().
    QLineEdit *m_requested = nullptr;
    QLineEdit *m_confirmed = nullptr;
    QLineEdit *m_term = nullptr;
    QLineEdit *m_carrier = nullptr;
    QPlainTextEdit *m_detail = nullptr;
};

// ------------------------------------------------------------------------------------------
// The order form.

DocumentForm::Frame orderFrame()
{
    DocumentForm::Frame f { s("Adding a Sales Order Record"), s("Changing a Sales Order Record"), kHelpTopic, {} };
    f.kindName = s("sales order");
    f.kindNumberField = "SALES_NO";
    return f;
}

// The order form edits the header in the ORDER buffer and its lines through the base class. A new
// order goes through reserve, then editing and headerAccepted, and ends either in rows.write or in
// leftUnsaved. Some header values have no field of their own: the department and the three radio
// choices are unpacked in showDocument and packed again in headerAccepted.
class UpdateSalesOrderWindow : public DocumentForm
{
public:
    UpdateSalesOrderWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : DocumentForm(context, s("UpdateSalesOrder"), rows,
            orderFrame())
    {
        // The line form reads accounts of its own.
        readAccountAround(AccountRead::After);
        // Replaces the plain header write with one transaction around everything that belongs to
        // the order. Each return before the commit leaves it uncommitted, so lines, quantities and
        // header are stored together or not at all.
        rows.write = [this, &rows](bool) {
            abc::Context &db = kmsys::records(this->context());
            auto &ord = header();
            abc::FileManager &headers = kmdata::Access_ORDER(db);
            store::Transaction unit(db.session(), { headers.fileName() });
            if (!unit.ok())
                return ui::fileResult(unit.error());
            // The reserved or stored header is the one written, whatever the lookups read since.
            const kmdata::ORDER_Record edited = ord;
            // Reads the stored header again inside the unit, so an order posted while this form
            // was open is noticed. The fetch overwrites the buffer, and the edited header is put
            // back on both the failing and the normal path.
            headers.clearBuffer();
            ord.TRAN_NO = edited.TRAN_NO.value();
            if (store::Error e = headers.fetch("TRAN_NO_KEY")) {
                ord = edited;
                // In draft mode a missing header means that the order itself is gone. The user is
                // told that in the draft's own words instead of getting a bare file error.
                if (e.code == store::RecordNotFound && drafting()) {
                    const QString gone = draftRefusal(true);
                    inform(gone);
                    return ui::FileResult { 1, gone, {}, true };
                }
                return ui::fileResult(e);
            }
            // The flag has to be taken from the stored record before the next line puts the edited
            // one back over it.
            const bool posted = rt::clip(ord.POSTED.str()) == u"Y";
            ord = edited;
            if (posted)
                return ui::FileResult { 1, kmtrade::postedNoChangeText(), {} };
            // The lines, their details and the committed quantities they move, in this unit: each
            // product's quantity by one move of its lines' sum, the unit taken back whole on error.
            kmdata::ProductFiguresTogether committed(db);
            // The lines go first, because the committed quantities written below are the sums of
            // their moves.
            if (ui::FileResult r = draftWritten(); !r.ok())
                return r;
            QString product;
            if (store::Error e = committed.write(&product)) {
                const QString message = committedBalanceMessage(product);
                inform(message);
                return ui::FileResult { e.code, message, {}, true };
            }
            // The header is restored once more before it is written, since writing the lines and
            // products may have changed the shared buffer.
            ord = edited;
            if (ui::FileResult r = rows.updateRow(); !r.ok())
                return r;
            // The reservation ends inside the same unit as the header's write. Were it ended
            // separately, a failure between the two could leave a saved order marked as reserved,
            // or the reverse.
            if (store::Error e = endReserved(db, headers, edited.TRAN_NO.value().toLongLong()))
                return ui::fileResult(e);
            return ui::fileResult(unit.commit());
        };
        rows.erase = [this] {
            const SalesResult r = deleteSalesOrder(kmsys::records(this->context()));
            return ui::FileResult { r.error, r.message, {} };
        };
    }

    rt::Level Init() override
    {
        // The small window shows while the form is prepared; a delete shows no window.
        showStatus(request() != ui::DeleteRecord);
        const rt::Level level = DocumentForm::Init();
        // Runs whatever Init returned, so the small window does not outlive a refused or failed
        // start.
        showStatus(false);
        return level;
    }

protected:
    // The lines and their delivery details.
    Rows documentRows() override
    {
        abc::Context &db = kmsys::records(context());
        // The position of each part is its number elsewhere: 0 is ORDITEM and 1 is ORI_SUB.
        // draftRows(0), readDraftRow(1, ...) and the test in rowFailed depend on that order, so a
        // new part belongs at the end.
        Rows rows { &kmdata::Access_ORDER(db), "TRAN_NO_KEY", "TRAN_NO",
            { { &kmdata::Access_ORDITEM(db), "TRAN_NO_KEY", {} }, { &kmdata::Access_ORI_SUB(db), "TRAN_NO_KEY", {} } },
            1, &UpdateSalesItem, "EXTENDED", 2, true };
        // A line whose product cannot take the quantity it commits is named by its product.
        rows.rowFailed = [&db](std::size_t part, const store::Row &row, const store::Error &e) {
            abc::FileManager &products = kmdata::Access_PRODUCT(db);
            // Only a line whose write failed in the product file is named here. An empty answer is
            // given for any other part or file, and for an error that carries no file name.
            if (part != 0 || !products.table() || e.file.isEmpty() || e.file != products.table()->path())
                return QString();
            const auto column = std::size_t(kmdata::Access_ORDITEM(db).columnOf("PROD_CODE"));
            return committedBalanceMessage(store::asText(row[column]));
        };
        return rows;
    }

    void openFiles() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_CURRENCY(db),
                 &kmdata::Access_CTRLCODE(db), &kmdata::Access_GROUP(db), &kmdata::Access_ORDER(db),
                 &kmdata::Access_PRODUCT(db), &kmdata::Access_A_ORDER(db), &kmdata::Access_SYSDEF(db),
                 &kmdata::Access_ORDITEM(db), &kmdata::Access_COM_DO(db), &kmdata::Access_ORI_SUB(db) })
            GV_CHKOPEN.openShown(*f);
    }

    bool mayOpen() override
    {
        // The small window is taken down before the refusal appears, so it does not stay on screen
        // beside the message.
        if (rt::clip(header().POSTED.str()) == u"Y")
            showStatus(false);
        return !refusedAsPosted(*this, header().POSTED.str());
    }

    bool showDocument() override
    {
        abc::Context &db = kmsys::records(context());
        auto &ord = header();
        // SYSTEM3 holds two codes of 5 characters each. "AB   XYZ" is read as department "AB" and
        // second code "XYZ". Only the first is edited; the second is kept so that headerAccepted
        // can write it back unchanged.
        const QString kept = rt::clip(ord.SYSTEM3.str());
        m_dept->setText(kept.left(5));
        m_secondCode = ord.SYSTEM3.str().mid(5, 5);
        if (request() != ui::InsertRecord) {
            // Recording the stored account makes takeAccount see it as unchanged, so opening and
            // saving an order does not reset its terms, currency or rate. For a new order it stays
            // blank, and the first account chosen brings them in.
            m_account = rt::clip(ord.ACC_CODE.str());
            const kmdata::ORDER_Record order = ord;
            if (readCompanyAccount(db, order.ACC_CODE.str()))
                m_accountName->setText(kmdata::COMPANY_RECORD(db).COMPANYNAME.str());
            ord = order;
        }
        // Anything but "Y" counts as not fully delivered, blank included.
        m_complete->set(rt::clip(ord.COMPLETE.str()) == u"Y" ? s("Y") : s("N"));
        m_type->set(QString::number(ord.SYSTEM6.value().toLongLong()));
        m_status->set(QString::number(ord.SYSTEM7.value().toLongLong()));
        if (request() == ui::ViewRecord)
            for (RadioChoice *r : { m_complete.get(), m_type.get(), m_status.get() })
                r->setEnabled(false);
        // Read once for the form; listLine uses these colours for each line it draws.
        m_colours = salesLineColours(db);
        return true;
    }

    bool reserve() override
    {
        abc::Context &db = kmsys::records(context());
        // Adds the header to the file at once, so the order has its key before any line is
        // entered. From here on the form has something to remove if it is left without saving.
        const SalesResult r = reserveSalesOrder(db, m_manual, documentHold());
        if (!r.ok()) {
            showStatus(false);
            warn(r.message);
            return false;
        }
        auto &ord = header();
        // Kept outside the buffer, because leftUnsaved needs the key of the reserved order even if
        // lookups have moved the buffer since.
        m_reserved = ord.TRAN_NO.value();
        // In a series kept by hand the stored number is only a placeholder. It is blanked in the
        // form and made a required field, while the file keeps the placeholder until the save.
        if (m_manual) {
            ord.SALES_NO = QString();
            setRequired(s("SALES_NO"), true);
        }
        // The placeholder P/O number is cleared in the buffer only; the stored header still
        // carries it, so its unique key stays occupied until OK.
        ord.PO_NO = QString();
        return true;
    }

    bool headerAccepted() override
    {
        abc::Context &db = kmsys::records(context());
        // The account is checked before the P/O number and the ship-to address because both are
        // looked up under it. The chain stops at the first failure, so at most one problem is put
        // to the user at a time.
        if (!dateAccepted() || !accountAccepted() || !poAccepted() || !shipToAccepted() || !deptAccepted()
            || !currencyAccepted(*this) || !rateAccepted(*this, rt::Icon::Exclamation))
            return false;
        updateBuffer();
        auto &ord = header();
        if (m_manual && rt::clip(ord.SALES_NO.str()).isEmpty()) {
            focus("SALES_NO");
            return false;
        }
        // The department is padded to 5 characters so that the second code keeps its place: "AB"
        // with "XYZ" is written as "AB   XYZ". Without the padding showDocument would split the
        // field in the wrong place.
        ord.SYSTEM3 = m_dept->text().trimmed().left(5).leftJustified(5, u' ') + m_secondCode;
        ord.COMPLETE = m_complete->value();
        ord.SYSTEM6 = rt::Decimal(m_type->value().toLongLong());
        ord.SYSTEM7 = rt::Decimal(m_status->value().toLongLong());
        if (checksMinimumPrice(db))
            walkMinimumPrices();
        return true;
    }

    void leftUnsaved() override
    {
        // A new order that was not saved goes with its lines and their details.
        if (request() == ui::InsertRecord && m_reserved.sign() > 0) {
            abc::Context &db = kmsys::records(context());
            const kmdata::ORDER_Record kept = header();
            const SalesResult r = abandonSalesOrder(db, m_reserved);
            if (!r.ok())
                warn(r.message);
            header() = kept;
        }
    }

private:
    kmdata::ORDER_Record &header() { return kmdata::ORDER_RECORD(kmsys::records(context())); }

    // The small window shown while the form is prepared.
    void showStatus(bool on)
    {
        if (!on) {
            m_status_window.reset();
            return;
        }
        // No window is shown without an application object or while the windows are driven by a
        // script.
        if (!QApplication::instance() || ui::ScriptedWindows::active())
            return;
        m_status_window = std::make_unique<QLabel>(s("Entry screen initialization, please wait...."));
        m_status_window->setObjectName(s("InitStatus"));
        m_status_window->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
        m_status_window->setMargin(16);
        m_status_window->show();
        // Lets the window paint now. The preparation that follows does not return to the event
        // loop, and without this the window could stay blank until it was closed again.
        QApplication::processEvents();
    }

    void buildFields() override
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        auto *general = new QWidget(sheet);
        auto *columns = new QHBoxLayout(general);
        auto *left = new QFormLayout;
        auto *right = new QFormLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        sheet->addTab(general, s("&General"));
        setFieldLayout(left);
        // Adds a calendar button to one of the two dates. The names are string literals, so the
        // pointers captured for the later click stay valid. Typed values are taken in first, so
        // that redrawing the entries does not drop them.
        const auto calendar = [this](const char *field, const char *name) {
            addFieldButton(s(field), s(name), s("..."), [this, field] {
                updateBuffer();
                auto &ord = header();
                rt::Date &date = std::string_view(field) == "SALES_DT" ? ord.SALES_DT : ord.PO_DT;
                date = VQXAPI_CALENDAR(date, s("Select a Date"));
                updateEntries();
                dateAccepted();
            });
        };
        addField(s("Sales order no:"), s("SALES_NO"), s("@s10"));
        addField(s("Sales order date:"), s("SALES_DT"), GV_CSYSTEM.datePicture());
        calendar("SALES_DT", "CalendarSALES_DT");
        addField(s("Account code:"), s("ACC_CODE"), s("@s10"));
        addFieldButton(s("ACC_CODE"), s("PickACC_CODE"), s("..."), [this] { pickAccount(); });
        m_accountName = new QLabel(general);
        m_accountName->setObjectName(s("COMPANYNAME"));
        left->addRow(QString(), m_accountName);
        addField(s("Description:"), s("DESC"), s("@s40"));
        addEntryUnit(left, addField(s("Credit terms:"), s("TERMS"), s("@n3")), s("days"));
        addField(s("In words:"), s("SYSTEM4"), s("@s10"));
        addField(s("Issued by:"), s("ISSUED_BY"), s("@s15"));
        addField(s("P/O Number:"), s("PO_NO"), s("@s15"));
        // The button under its field: beside it, its long text squeezed the number to a few digits.
        auto *assignRow = new QHBoxLayout;
        addButton(
            s("AssignPO"), s("Assign PO No with sales order no"),
            [this] {
                // Takes the sales order number as it stands in the entry, even one just typed.
                // Whether the account already uses it as a P/O number is tested by poAccepted, at
                // OK at the latest.
                updateBuffer();
                header().PO_NO = header().SALES_NO.str();
                updateEntries();
            },
            assignRow)
            ->setEnabled(request() != ui::ViewRecord);
        assignRow->addStretch();
        left->addRow(QString(), assignRow);
        addField(s("P/O Date:"), s("PO_DT"), GV_CSYSTEM.datePicture());
        calendar("PO_DT", "CalendarPO_DT");
        setFieldLayout(right);
        addField(s("Ship To:"), s("SYSTEM8"), s("@n_5"));
        addFieldButton(s("SYSTEM8"), s("PickSYSTEM8"), s("..."), [this] { pickShipTo(); });
        m_dept = plainEntry(general, s("DEPT"), 5);
        auto *deptRow = new QHBoxLayout;
        deptRow->addWidget(m_dept, 1);
        addButton(
            s("PickDEPT"), s("..."), [this] { pickDept(); }, deptRow);
        right->addRow(s("Dept:"), deptRow);
        addField(s("Currency:"), s("CUR"), s("@s3"));
        addFieldButton(s("CUR"), s("PickCUR"), s("..."), [this] { pickCurrency(*this, RateFromLookup::OnChoice); });
        addField(s("Exchange rate:"), s("EX_RATE"), s("@n_10.4"));
        m_complete = std::make_unique<RadioChoice>(*this, right, s("Fully delivered:"), s("COMPLETE"),
            QStringList { s("Yes"), s("No") }, QStringList { s("Y"), s("N") });
        m_type = std::make_unique<RadioChoice>(*this, right, s("Order type:"), s("ORDERTYPE"),
            QStringList { s("Production"), s("Sample") }, QStringList { s("0"), s("1") });
        // The stored values do not follow the order on screen: Cancelled is 2 and Pending is 1.
        // Texts and values must be kept in step when an entry is added.
        m_status = std::make_unique<RadioChoice>(*this, right, s("Order Status:"), s("ORDERSTATUS"),
            QStringList { s("Approved"), s("Cancelled"), s("Pending"), s("Not approved") },
            QStringList { s("0"), s("2"), s("1"), s("3") });
        right->addRow(s("Total amount:"), addTotal(general, "TOTAL_AMT", Total::Amount));
        right->addRow(s("Items:"), addTotal(general, "ITEMS", Total::Items));
        setFieldLayout(nullptr);

        auto *itemsPage = new QWidget(sheet);
        auto *itemsBox = new QVBoxLayout(itemsPage);
        sheet->addTab(itemsPage, s("I&tems"));
        // listLine passes its texts by position, so a column added or moved here needs the same
        // change there.
        QTreeWidget *lines = addLineList(itemsPage,
            { s("No"), s("Product Code"), s("Description"), s("Quantity"), s("Unit"), s("Price"), s("Discount"),
                s("Discounted Price"), s("Amount"), s("Qty delivered"), s("Qty to deliver"),
                s("Requested delivery date"), s("Confirmed delivery date"), s("Delivery payment term"),
                s("Requested carrier code") });
        ui::showHeadersWhole(lines);
        itemsBox->addWidget(lines);
        auto *lineButtons = new QHBoxLayout;
        // A view gets neither the line buttons nor the double click that opens a line for change.
        if (request() != ui::ViewRecord) {
            addLineButtons(lineButtons);
            QObject::connect(lines, &QTreeWidget::itemDoubleClicked, lines, [this] { editLine(ui::ChangeRecord); });
        }
        // The moves stay in a view.
        addMoveButtons(lineButtons, Moves::Words);
        lineButtons->addStretch();
        lineButtons->addWidget(new QLabel(s("Total amount:"), itemsPage));
        lineButtons->addWidget(addTotal(itemsPage, "TOTAL_AMT2", Total::Amount));
        itemsBox->addLayout(lineButtons);
        m_minimumPrice = new QLabel(window());
        m_minimumPrice->setObjectName(s("MinPriceStatus"));
        layout()->addWidget(m_minimumPrice);
        auto *help = new QHBoxLayout;
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, help);
        help->addStretch();
        layout()->addLayout(help);

        if (request() == ui::ViewRecord)
            return;
        // Checks on leaving a field, with their results ignored; headerAccepted runs the same
        // methods again at OK, and there a false stops the save.
        const auto field = [this](const char *name) { return qobject_cast<QLineEdit *>(control(s(name))); };
        onLeave(field("SALES_DT"), [this] { dateAccepted(); });
        onLeave(field("ACC_CODE"), [this] { accountAccepted(); });
        onLeave(field("PO_NO"), [this] { poAccepted(); });
        onLeave(field("SYSTEM8"), [this] { shipToAccepted(); });
        onLeave(m_dept, [this] { deptAccepted(); });
        onLeave(field("CUR"), [this] { currencyAccepted(*this); });
        onLeave(field("EX_RATE"), [this] { rateAccepted(*this, rt::Icon::Exclamation); });
    }

    bool dateAccepted()
    {
        updateBuffer();
        auto &ord = header();
        // Period and year are derived from the sales date, so an order dated in March 2024 gets 3
        // and 2024. headerAccepted calls this first, which keeps both in step with the date that
        // is saved. It refuses nothing.
        ord.PERIOD = std::int16_t(rt::monthOf(ord.SALES_DT));
        ord.YEAR = std::int16_t(rt::yearOf(ord.SALES_DT));
        return true;
    }

    // The typed account: known (else its lookup), its terms and currency when it changed, and a
    // customer.
    bool accountAccepted()
    {
        abc::Context &db = kmsys::records(context());
        const QString code = rt::clip(fieldText(s("ACC_CODE")));
        // A blank code passes this check without reading an account, and the rules below do not
        // apply to it.
        if (code.isEmpty())
            return true;
        if (!readCompanyAccount(db, code))
            return pickAccount();
        // Copied out of the buffer because takeAccount reads the currency and because the customer
        // rule is tested on it afterwards.
        const kmdata::COMPANY_Record account = kmdata::COMPANY_RECORD(db);
        takeAccount(account);
        if (const QString problem = salesAccountProblem(account); !problem.isEmpty()) {
            warn(problem);
            focus("ACC_CODE");
            return false;
        }
        // Set only after takeAccount, which compares the new code with the old one to decide
        // whether terms and currency must follow.
        m_account = rt::clip(account.ACC_CODE.str());
        return true;
    }

    // The lookup's account is taken as chosen: the customer rule is the typed path's.
    bool pickAccount()
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_Company(c, s("D")); })) {
            focus("ACC_CODE");
            return false;
        }
        const kmdata::COMPANY_Record account = kmdata::COMPANY_RECORD(kmsys::records(c));
        takeAccount(account);
        m_account = rt::clip(account.ACC_CODE.str());
        return true;
    }

    void takeAccount(const kmdata::COMPANY_Record &account)
    {
        abc::Context &db = kmsys::records(context());
        const QString code = rt::clip(account.ACC_CODE.str());
        updateBuffer();
        auto &ord = header();
        ord.ACC_CODE = code;
        m_accountName->setText(account.COMPANYNAME.str());
        // Typing the same account again, in whatever case, keeps terms, currency and rate as the
        // user left them. Only a different account replaces them with its own.
        if (code.compare(m_account, Qt::CaseInsensitive) != 0) {
            ord.TERMS = account.CREDIT_TERM;
            ord.SYSTEM4 = CVQXTERMS().ASSIGNWORD(account.CREDIT_TERM);
            ord.CUR = account.CURRENCY.str();
            // The rate is read from the currency file between saving and restoring the header, so
            // the fields just set survive whatever that read does to the buffer. The rate goes in
            // after the restore.
            const kmdata::ORDER_Record kept = ord;
            const rt::Decimal rate = currencyRate(db, account.CURRENCY.str());
            header() = kept;
            header().EX_RATE = rate;
        }
        // Leaves the COMPANY buffer on the order's account, whatever was read in between.
        kmdata::COMPANY_RECORD(db) = account;
        updateEntries();
    }

    bool poAccepted()
    {
        updateBuffer();
        const kmdata::ORDER_Record &ord = header();
        // The order's own key goes along so that its stored P/O number does not count as a
        // duplicate of itself.
        const QString problem
            = salesPoProblem(kmsys::records(context()), ord.ACC_CODE.str(), ord.PO_NO.str(), ord.TRAN_NO.value());
        if (problem.isEmpty())
            return true;
        warn(problem);
        focus("PO_NO");
        return false;
    }

    bool shipToAccepted()
    {
        abc::Context &db = kmsys::records(context());
        updateBuffer();
        const kmdata::ORDER_Record ord = header();
        // Zero stands for no separate address and needs no lookup.
        if (ord.SYSTEM8 == 0)
            return true;
        // An address is identified by account and number together. The same number under another
        // account is a different address, so a changed account can make a ship-to number unknown
        // and open the lookup.
        if (found(kmdata::Access_COM_DO(db), "ACC_CODE_KEY", [&] {
                kmdata::COM_DO_RECORD(db).ACC_CODE = rt::clip(ord.ACC_CODE.str());
                kmdata::COM_DO_RECORD(db).NUM = std::int16_t(ord.SYSTEM8);
            }))
            return true;
        return pickShipTo();
    }

    bool pickShipTo()
    {
        ui::WindowContext &c = context();
        // Brings in an account that was typed but not yet moved to the buffer, so the lookup
        // offers that account's addresses.
        updateBuffer();
        const QString account = rt::clip(header().ACC_CODE.str());
        if (!c.selectWith([&] { Valid_DOAddr(c, account); })) {
            focus("SYSTEM8");
            return false;
        }
        updateBuffer();
        header().SYSTEM8 = kmdata::COM_DO_RECORD(kmsys::records(c)).NUM;
        updateEntries();
        return true;
    }

    bool deptAccepted()
    {
        abc::Context &db = kmsys::records(context());
        const QString code = m_dept->text().trimmed();
        if (code.isEmpty())
            return true;
        // Departments share the GROUP table with other kinds of entry and are marked there by type
        // "D". The entry is rewritten with the stored spelling.
        if (found(kmdata::Access_GROUP(db), "GROUP_KEY", [&] {
                kmdata::GROUP_RECORD(db).TYPE = "D";
                kmdata::GROUP_RECORD(db).GROUP = code;
            })) {
            m_dept->setText(rt::clip(kmdata::GROUP_RECORD(db).GROUP.str()));
            return true;
        }
        return pickDept();
    }

    bool pickDept()
    {
        const auto code = chooseDepartment();
        // A cancelled lookup keeps the typed text and returns false, which stops OK when
        // deptAccepted was called from there.
        if (!code) {
            m_dept->setFocus();
            return false;
        }
        m_dept->setText(*code);
        return true;
    }

    // The minimum-price pass names each line's product as it goes; no rule refuses a line.
    void walkMinimumPrices()
    {
        abc::Context &db = kmsys::records(context());
        // Both branches read files while the header waits in the shared buffer to be saved, so it
        // is restored before either one ends.
        const kmdata::ORDER_Record kept = header();
        const rt::Decimal tranNo = kept.TRAN_NO.value();
        if (drafting()) {
            // The lines as the form has them, unsaved ones included.
            const abc::TableInfo &info = kmdata::Access_ORDITEM(db).info();
            for (const store::Row &row : draftRows(0)) {
                kmdata::ORDITEM_Record line;
                info.fromRow(row, &line);
                m_minimumPrice->setText(s("Check minimum price ") + rt::clip(line.PROD_CODE.str()));
                readProduct(db, line.PROD_CODE.str());
            }
            header() = kept;
            return;
        }
        // Walks the stored lines of this order: the first callback sets the key to start from, the
        // second ends the walk at another order's line, the third handles each line. It uses the
        // A_ORDITEM buffer, so the ORDITEM buffer keeps its line.
        readLines(
            kmdata::Access_A_ORDITEM(db), kmdata::A_ORDITEM_RECORD(db), "TRAN_NO_KEY",
            [&](auto &line) { line.TRAN_NO = tranNo; },
            [&](const auto &line) { return line.TRAN_NO.value() == tranNo; },
            [&](const auto &line) {
                m_minimumPrice->setText(s("Check minimum price ") + rt::clip(line.PROD_CODE.str()));
                readProduct(db, line.PROD_CODE.str());
            });
        header() = kept;
    }

    void listLine() override
    {
        abc::Context &db = kmsys::records(context());
        // Copied before the details are read, so that the texts and the colour below all come from
        // the same line.
        const kmdata::ORDITEM_Record row = kmdata::ORDITEM_RECORD(db);
        const int qty = orderQuantityPlaces(), price = orderPricePlaces();
        const SalesLineDetails d = lineDetails(db, drafting() ? this : nullptr, row.TRAN_NO.value(), row.NUM);
        // The first column shows the item number, but the row is registered under NUM. Swaps and
        // edits find the line by NUM, so the two must not be exchanged here.
        QTreeWidgetItem *item = addLine(
            { QString::number(row.SYSTEM6), row.PROD_CODE.str(), row.DESC.str(), row.QNTY.value().toString(qty),
                row.UNIT.str(), row.SYSTEM5.value().toString(price), textNumber(row.SYSTEM4.str()).toString(2),
                row.PRICE.value().toString(price), row.EXTENDED.value().toString(2), row.QNTY_DEL.value().toString(qty),
                row.QNTY_CUR.value().toString(qty), dateText(d.requested), dateText(d.confirmed), d.paymentTerm,
                d.carrier },
            row.NUM);
        const QColor colour = windowsColour(salesLineColour(m_colours, row));
        for (int c = 0; c < lineList()->columnCount(); ++c)
            item->setForeground(c, colour);
    }

    bool swapLines(std::int16_t current, std::int16_t other, bool up) override
    {
        if (drafting()) {
            // The item numbers stay where they were, so the list keeps counting 1, 2, 3.
            DocumentForm::swapLines(current, other, up);
            const auto item = std::size_t(kmdata::Access_ORDITEM(kmsys::records(context())).columnOf("SYSTEM6"));
            const auto num = std::size_t(kmdata::Access_ORDITEM(kmsys::records(context())).columnOf("NUM"));
            // Pointers into the draft's own rows, so the exchange below changes the draft itself.
            // They hold only while no row is added or removed.
            store::Row *a = nullptr, *b = nullptr;
            for (store::Row &row : draftRows(0)) {
                if (store::asInt(row[num]) == current)
                    a = &row;
                else if (store::asInt(row[num]) == other)
                    b = &row;
            }
            // Nothing is exchanged unless both lines were found.
            if (a && b)
                std::swap((*a)[item], (*b)[item]);
            return true;
        }
        // Without a draft the lines are in the file, and the swap there is one unit that includes
        // the delivery details. A failure is shown and reported to the caller.
        const SalesResult r
            = swapSalesOrderLines(kmsys::records(context()), header().TRAN_NO.value(), current, other, up);
        if (!r.ok())
            warn(r.message);
        return r.ok();
    }

    // The account whose terms and currency the header carries, compared in takeAccount.
    QString m_account;
    // The second half of SYSTEM3, carried through the form unedited.
    QString m_secondCode;
    // Key of the order this form reserved; zero when it reserved none.
    rt::Decimal m_reserved;
    SalesLineColours m_colours;
    std::unique_ptr<QLabel> m_status_window;
    std::unique_ptr<RadioChoice> m_complete;
    std::unique_ptr<RadioChoice> m_type;
    std::unique_ptr<RadioChoice> m_status;
    QLineEdit *m_dept = nullptr;
    QLabel *m_accountName = nullptr;
    QLabel *m_minimumPrice = nullptr;
};

// ------------------------------------------------------------------------------------------
// The list.

class SalesOrderBrowse : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;

    // Orders not fully delivered are drawn in red.
    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        // The base class fills the record first, and the colours are set over its result. The
        // selected colour is set too, so an undelivered order stays red while it is highlighted.
        BrowseClass::SetQueueRecord(row, record);
        if (rt::clip(row.text(s("COMPLETE"))) != u"Y") {
            record.foreground = QColor(255, 0, 0);
            record.selectedForeground = QColor(255, 0, 0);
        }
    }
};

// The order list. Its buttons pass two stages: TakeAccepted checks the user's right, and the
// button's own method then loads the highlighted order into the ORDER buffer, where the window it
// opens finds it.
class BrowseSalesOrderWindow : public ui::WindowManager
{
public:
    explicit BrowseSalesOrderWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseSalesOrder"))
        , m_rows(kmdata::Relate_ORDER(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        // If the orders cannot be opened, Init answers Notify before any tidying or building is
        // done.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_PRODUCT(db), &kmdata::Access_SALECTRL(db),
                 &kmdata::Access_SYS_ANO(db), &kmdata::Access_ORDITEM(db) })
            GV_CHKOPEN.openShown(*f);
        tidySalesOrders(db);
        // Orders whose forms never ended are not shown, nor those another form is still typing (see
        // documentuse.h).
        tidyReservedDocuments(db, &kmdata::ORDER::info());
        hideReserved(db, m_rows, kmdata::Access_ORDER(db));
        setTitle(s("Sales Orders"));
        setHelpTopic(kHelpTopic);
        // Tabs and sort orders are matched by position, so the first tab goes with the first
        // addSortOrder below and the last with the last. Add or move them in pairs.
        m_browse.addTab(s("&By Sales Order No"));
        m_browse.addTab(s("By Da&te"));
        m_browse.addTab(s("By &Account Code"));
        m_browse.addTab(s("U&ndelivered Order")); // D&uplicate takes U
        // The date, account and delivery keys are not limited to sales orders, so each order
        // filters on the module code. The first one also restricts its key to that code by a
        // range.
        const ui::RowCondition orders = ui::RowCondition::is(s("SRC_MODULE"), kSalesOrderCode);
        m_browse.addSortOrder(ui::SortOrder::on(s("SRC_MODULE_KEY"))
                                  .range({ kSalesOrderCode })
                                  .when(orders)
                                  .locate(ui::LocatorKind::Incremental, s("SALES_NO")));
        m_browse.addSortOrder(ui::SortOrder::on(s("DATE_KEY"))
                                  .when(orders)
                                  .locate(ui::LocatorKind::Incremental, s("SALES_DT"), GV_CSYSTEM.datePicture()));
        m_browse.addSortOrder(
            ui::SortOrder::on(s("ACC_CODE_KEY")).when(orders).locate(ui::LocatorKind::Incremental, s("ACC_CODE")));
        m_browse.addSortOrder(
            ui::SortOrder::on(s("COMPLETE_KEY")).range({ s("N") }).when(orders).locate(ui::LocatorKind::Step));
        m_browse.setFindPrompt(s("Find:"));
        m_browse.addColumn(s("Order No"), s("SALES_NO"), s("@s10"));
        m_browse.addColumn(s("Sales Date"), s("SALES_DT"), GV_CSYSTEM.datePicture());
        m_browse.addColumn(s("Account"), s("ACC_CODE"), s("@s10"));
        m_browse.addColumn(
            s("Account Name"), [this](const ui::RowView &r) { return accountName(r.text(s("ACC_CODE"))); });
        m_browse.addColumn(s("Amount"), [this](const ui::RowView &r) { return amount(r); });
        // Columns count from 0, so 4 is Amount. A column inserted before it changes this number.
        m_browse.alignRight(4);
        m_browse.addColumn(s("Currency"), s("CUR"), s("@s3"));
        m_browse.addColumn(s("Exchg. rate"), s("EX_RATE"), s("@n_10.4"));
        m_browse.addColumn(s("Description"), s("DESC"), s("@s40"));
        m_browse.addColumn(s("P/O No"), s("PO_NO"), s("@s15"));
        m_browse.addColumn(s("Full Delivery"),
            [](const ui::RowView &r) { return rt::clip(r.text(s("COMPLETE"))) == u"Y" ? s("Yes") : s("No"); });
        m_browse.addColumn(s("Dept."), [](const ui::RowView &r) { return rt::clip(r.text(s("SYSTEM3")).left(5)); });
        m_browse.addColumn(s("Sequence No"), s("TRAN_NO"), s("@n_10.0"));
        // One procedure serves insert, change, view and delete; the form learns which from the
        // request.
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateSalesOrder(c); });
        m_browse.open();

        auto *buttons = new QHBoxLayout;
        addButton(
            s("GenerateDO"), s("&Generate D/O"), [this] { generateDeliveryOrders(); }, buttons);
        addButton(
            s("RecalcBalance"), s("&Recalc. Balance"), [this] { recalculate(); }, buttons);
        addButton(
            s("Duplicate"), s("D&uplicate"), [this] { duplicate(); }, buttons);
        addButton(
            s("GenerateInv"), s("Generate In&v"), [this] { generateInvoice(); }, buttons);
        addButton(
            s("Print"), s("&Print"), [this] { print(); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // Each button has its own access number, for example 3012 for Delete and 3017 for Print.
        // Controls not named here pass without a check, so a new button that needs a right must
        // get a branch of its own.
        const QString user = GV_CSYSTEM.UP.OID.str();
        QString answer;
        if (control == u"Insert")
            answer = CHECKACCESS2(user, 3010);
        else if (control == u"Change")
            answer = CHECKACCESS2(user, 3011);
        else if (control == u"Delete")
            answer = CHECKACCESS2(user, 3012);
        else if (control == u"GenerateDO")
            answer = CHECKACCESS2(user, 3013);
        else if (control == u"RecalcBalance")
            answer = CHECKACCESS2(user, 3014);
        else if (control == u"Duplicate")
            answer = CHECKACCESS2(user, 3015);
        else if (control == u"GenerateInv")
            answer = CHECKACCESS2(user, 3016);
        else if (control == u"Print")
            answer = CHECKACCESS2(user, 3017);
        else
            return rt::Level::Benign;
        // The refusal is shown and Notify returned, where a granted right returns Benign.
        if (!accessGranted(answer)) {
            OverWrite2(QString(), QString(), noAccessText());
            return rt::Level::Notify;
        }
        return rt::Level::Benign;
    }

private:
    QString accountName(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        // This runs while rows are being drawn, at times when other code may rely on the COMPANY
        // buffer, so the buffer is put back afterwards. An unknown account gives a blank name.
        const kmdata::COMPANY_Record kept = kmdata::COMPANY_RECORD(db);
        const QString name = readCompanyAccount(db, code) ? kmdata::COMPANY_RECORD(db).COMPANYNAME.str() : QString();
        kmdata::COMPANY_RECORD(db) = kept;
        return name;
    }

    // A posted order's stored amount, else its lines' amounts (read by the order's key).
    QString amount(const ui::RowView &r)
    {
        abc::Context &db = kmsys::records(context());
        // A temporary record with the posted flag, the stored amount and the key, so drawing a row
        // does not touch the ORDER buffer. A further field needed by salesOrderListAmount would
        // have to be filled here too.
        kmdata::ORDER_Record order;
        order.POSTED = rt::clip(r.text(s("POSTED")));
        order.AMT = textNumber(r.text(s("AMT")));
        order.TRAN_NO = textNumber(r.text(s("TRAN_NO")));
        return salesOrderListAmount(db, order).toString(2);
    }

    void duplicate()
    {
        // Loads the highlighted order into the ORDER buffer, from which the duplicate window takes
        // its source number. With nothing highlighted there is no order to copy and the button
        // does nothing.
        if (!m_browse.loadHighlighted())
            return;
        DuplicateSalesOrder(context());
        m_browse.resetFromFile();
    }

    void recalculate()
    {
        // The number starts as the highlighted order's; an empty list leaves it blank.
        if (!m_browse.loadHighlighted())
            kmdata::Access_ORDER(kmsys::records(context())).clearBuffer();
        RecalcSalesOrderBal(context());
        // The list is read again whether or not the tool changed anything, so it shows the figures
        // now in the file.
        m_browse.resetFromFile();
    }

    void generateDeliveryOrders()
    {
        // Without a highlighted order the range starts blank.
        if (!m_browse.loadHighlighted())
            kmdata::Access_ORDER(kmsys::records(context())).clearBuffer();
        GenerateDO(context());
        m_browse.resetFromFile();
    }

    void generateInvoice()
    {
        // Without a highlighted order the number starts blank.
        if (!m_browse.loadHighlighted())
            kmdata::Access_ORDER(kmsys::records(context())).clearBuffer();
        GenerateInvoiceSO(context());
        m_browse.resetFromFile();
    }

    void print()
    {
        if (m_browse.loadHighlighted())
            PrintSalesOrderMenu(context());
    }

    // Must stay declared before m_browse: members are built in this order, and the list is given
    // these rows in its constructor.
    ui::TableRows m_rows;
    SalesOrderBrowse m_browse;
};

// ------------------------------------------------------------------------------------------
// The duplicate tool.

class DuplicateSalesOrderWindow : public DuplicateWindow
{
public:
    explicit DuplicateSalesOrderWindow(ui::WindowContext &context)
        : DuplicateWindow(context, s("DuplicateSalesOrder"))
    {
    }

private:
    bool addRows(QFormLayout *rows) override
    {
        abc::Context &db = kmsys::records(context());
        // Finding the next number may read other orders into the buffer, so the selected one is
        // copied first and restored below.
        const kmdata::ORDER_Record selected = kmdata::ORDER_RECORD(db);
        setTitle(s("Duplicate Sales Order"));
        setHelpTopic(kHelpTopic);
        m_from = entry(s("FROM_NO"), rt::clip(selected.SALES_NO.str()));
        bool manual = false;
        // The number is a suggestion the user can type over. Whether it is still free is settled
        // when the copy is written, where a taken number leaves nothing of that copy.
        m_to = entry(s("TO_NO"), nextSalesOrderNumber(db, manual));
        m_po = entry(s("PO_NO"), s("New PO"), 15);
        kmdata::ORDER_RECORD(db) = selected;
        rows->addRow(s("From Sales Order no:"), m_from);
        rows->addRow(s("Duplicate to New Sales Order no:"), m_to);
        rows->addRow(s("P.O. No:"), m_po);
        return true;
    }

    void okPressed() override
    {
        const QString from = rt::clip(m_from->text());
        // A blank source number only returns the focus to its entry; nothing is started and no
        // message appears.
        if (from.isEmpty())
            return m_from->setFocus();
        started(s("Generation in progress. Please wait..."));
        abc::Context &db = kmsys::records(context());
        // The copy works through the shared ORDER buffer, so the order that was selected is put
        // back before the result is reported, on success and failure alike.
        const kmdata::ORDER_Record kept = kmdata::ORDER_RECORD(db);
        const DuplicateResult r
            = duplicateSalesOrder(db, from, rt::clip(m_to->text()), rt::clip(m_po->text()), generating());
        kmdata::ORDER_RECORD(db) = kept;
        if (r.error)
            return finish(r.message, rt::Icon::Exclamation, ui::RequestCancelled);
        // Finding no order under the source number is not an error. It is reported with its own
        // message and ends as cancelled, because nothing was added.
        finish(duplicateDone(r.copied > 0), rt::Icon::Information,
            r.copied > 0 ? ui::RequestCompleted : ui::RequestCancelled);
    }

    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_po = nullptr;
};

} // namespace

// Returns the list window without running it; the caller owns it and decides when it runs.
// BrowseSalesOrder builds its own and runs it to the end.
std::unique_ptr<ui::WindowManager> makeBrowseSalesOrder(ui::WindowContext &context)
{
    return std::make_unique<BrowseSalesOrderWindow>(context);
}

void BrowseSalesOrder(ui::WindowContext &context)
{
    BrowseSalesOrderWindow window(context);
    window.run();
}

// Runs the form on the order in the ORDER buffer, with the request held by the context. The list
// reaches it through its update procedure.
void UpdateSalesOrder(ui::WindowContext &context)
{
    runForm<UpdateSalesOrderWindow>(context, kmdata::Relate_ORDER);
}

// Handed to the order form by documentRows as the procedure for a line. It expects the order's
// header in the ORDER buffer, because new lines take their key from there.
void UpdateSalesItem(ui::WindowContext &context)
{
    runForm<UpdateSalesItemWindow>(context, kmdata::Relate_ORDITEM);
}

// The source order must already be in the ORDER buffer, since the window fills its first entry
// from it.
void DuplicateSalesOrder(ui::WindowContext &context)
{
    DuplicateSalesOrderWindow window(context);
    window.run();
}

// Prints the order in the ORDER buffer, so the caller must have loaded it. The number is copied
// out before the menu runs and no longer depends on that buffer.
void PrintSalesOrderMenu(ui::WindowContext &context)
{
    // The order form prints on a thread of its own, with the order's number for both strings.
    const QString number = rt::clip(kmdata::ORDER_RECORD(kmsys::records(context)).SALES_NO.str());
    DocumentPrints m;
    m.procedure = s("PrintSalesOrderMenu");
    m.helpTopic = kHelpTopic;
    m.number = number;
    m.code = number;
    m.choices = { { "SalesOrder", "Sales Order", 403 } };
    // Wide enough for its title.
    m.minimumWidth = 240;
    runPrintMenu(context, m);
}

} // namespace kmtrade
