/*
 * Changes the product group, income category and one selling price of a range of products as a
 * single transaction, and provides the window that asks for the values. The window reads its
 * controls into a MassUpdate, which runMassUpdate() turns into a row condition, a list of code
 * replacements and one price change. Products are then counted and written in slices of row ids,
 * with a callback that feeds the progress bar and carries a cancel back. Nothing is kept before
 * the final commit. massUpdatePrice() prices a single value through the same priceChange(), so
 * both follow the same rules.
 */
#include "trade/products/massupdate.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/condition.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/products.h"
#include "sys/records.h"
#include "trade/objects/codes.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace kmtrade
{

namespace
{

// A slice of the mass update: the products whose row ids lie in one range of this many, written by
// one set statement.
constexpr store::RowId kSliceRowIds = 4000;

// A text made only of character 255: a start at it is past every code.
bool highest(const QString &s)
{
    // The test for empty matters because all_of() is true for an empty text, and an empty start
    // means the beginning of the codes, not past their end.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() == 0xFF; });
}

// The products of the run, as the walk of the range's key finds them: the key's order is that of
// case-insensitive codes, so a range of it is a condition in that order. The product code key
// leaves out products without a code. False when the range holds none.
bool selection(abc::FileManager &products, const MassUpdate &m, store::Condition &where)
{
    using store::Condition;
    const auto nocase = [](int column, Condition::Cmp cmp, const QString &value) {
        Condition c = Condition::compare(column, cmp, value);
        c.nocase = true;
        return c;
    };
    // The start of the range passes through a record field, so it is compared in the form in which
    // a product would hold it.
    kmdata::PRODUCT_Record first;
    std::vector<Condition> parts;
    if (m.SELPROD == 1) {
        const int group = products.columnOf("GROUP");
        first.GROUP = m.PRODGRP1;
        if (highest(first.GROUP.str()))
            return false;
        // Both ends belong to the range, and case is ignored: from "A" to "C" takes in groups "a",
        // "B" and "c", but not "CX", which sorts after "C".
        parts.push_back(nocase(group, Condition::Cmp::Ge, first.GROUP.str()));
        parts.push_back(nocase(group, Condition::Cmp::Le, m.PRODGRP2));
    } else {
        const int code = products.columnOf("PROD_CODE");
        parts.push_back(Condition::compare(code, Condition::Cmp::Ne, QString()));
        if (m.SELPROD == 2) {
            // A vendor run is an exact match on one code rather than a range, so it has no start
            // to test with highest().
            parts.push_back(nocase(products.columnOf("VEND_CODE"), Condition::Cmp::Eq, m.VENDOR1));
        } else {
            // Only the first 15 characters of the start count, the same length checkProduct() uses
            // when it looks a typed code up.
            first.PROD_CODE = m.PROD1.left(15);
            if (highest(first.PROD_CODE.str()))
                return false;
            parts.push_back(nocase(code, Condition::Cmp::Ge, first.PROD_CODE.str()));
            parts.push_back(nocase(code, Condition::Cmp::Le, m.PROD2));
        }
    }
    where = Condition::join(Condition::Kind::And, std::move(parts));
    return true;
}

// The change the run makes to the price in `column`: its operation (none outside 1-4), amount and
// decimals.
store::Table::DecimalChange priceChange(const MassUpdate &m, int column)
{
    store::Table::DecimalChange change;
    change.column = column;
    // An operation outside 1 to 4 becomes 0 and the operand keeps its default. Operation n takes
    // its amount from NEWPRICE[n - 1]: SELLPRICE 3, "Increase by amount:", reads NEWPRICE[2].
    change.op = m.SELLPRICE >= 1 && m.SELLPRICE <= 4 ? m.SELLPRICE : 0;
    if (change.op)
        change.operand = m.NEWPRICE[std::size_t(change.op - 1)];
    change.decimals = m.priceDecimals;
    return change;
}

} // namespace

rt::Decimal massUpdatePrice(const MassUpdate &m, const rt::Decimal &price, bool &kept)
{
    // No table column is involved here, so -1 fills the place; only the operation, operand and
    // decimals of the change are used.
    const store::Table::DecimalChange change = priceChange(m, -1);
    return store::changeDecimal(price, change.op, change.operand, change.decimals, kept);
}

MassUpdateResult runMassUpdate(abc::Context &db, const MassUpdate &m, const MassUpdateProgress &progress)
{
    MassUpdateResult result;
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(products)) {
        result.error = e.code;
        return result;
    }
    // The table is asked for only after OPENFILE() has succeeded; a missing one is reported as a
    // file that is not open.
    store::Table *table = products.table();
    if (!table)
        return MassUpdateResult { 0, 0, false, store::FileNotOpen };
    // The selection and the writes are one unit: no product changes under the run, and a cancel
    // or an error leaves every product as it was.
    store::Transaction unit(db.session(), { products.fileName() });
    if (!unit.ok()) {
        result.error = unit.error().code;
        return result;
    }
    // Builds a new result instead of filling in `result`, so a failure part way through reports
    // zero counts and not those of slices that will not be kept.
    const auto failed = [](const store::Error &e) { return MassUpdateResult { 0, 0, false, e.code }; };
    store::Condition where;
    // When this is false, `where` has not been set, so each use of it below depends on `any`. The
    // run then writes nothing, reports progress once with 0 of 0, and ends normally with zero
    // updated.
    const bool any = selection(products, m, where);
    // A product another user holds fails the run as its own write would.
    std::vector<store::RowId> held;
    if (store::Error e = any ? table->heldMeeting(where, held) : store::Error())
        return failed(e);
    if (!held.empty())
        return MassUpdateResult { 0, 0, false, store::RecordHeld };
    // The highest row id is fixed before the first write and bounds the whole walk; `total` is the
    // figure the progress is measured against.
    store::RowId last = 0;
    std::int64_t rows = 0, total = 0;
    if (any) {
        if (store::Error e = table->highestRowId(last))
            return failed(e);
        if (store::Error e = table->countMeeting(where, 0, last, rows, total))
            return failed(e);
    }

    // What each record gets: the price changed as massUpdatePrice() changes it, and the codes replaced
    // as the record's own fields would hold them.
    const std::size_t level = std::size_t(std::clamp(m.PRICESELECTION, 1, 5) - 1);
    const store::Table::DecimalChange change = priceChange(m, products.columnOf("PRICE") + int(level));
    std::vector<store::Table::Replacement> replacements;
    kmdata::PRODUCT_Record to;
    if (m.SELPRODGRP) {
        to.GROUP = m.PRODGRPNEW;
        // Only products that hold the old group get the new one; the rest of the selection can
        // still have its price or income category changed.
        replacements.push_back({ products.columnOf("GROUP"), rt::clip(m.PRODGRPOLD), to.GROUP.str() });
    }
    if (m.SELGLCODE) {
        // The category chosen for "Invoice" lies in SALES_GLED and the one for "cash sale" in
        // SYSTEM3. Another GL_CAT adds no replacement.
        if (m.GL_CAT == 0) {
            to.SALES_GLED = m.GLCODENEW;
            replacements.push_back({ products.columnOf("SALES_GLED"), rt::clip(m.GLCODE_OLD), to.SALES_GLED.str() });
        } else if (m.GL_CAT == 1) {
            to.SYSTEM3 = m.GLCODENEW;
            replacements.push_back({ products.columnOf("SYSTEM3"), rt::clip(m.GLCODE_OLD), to.SYSTEM3.str() });
        }
    }

    const int codeColumn = products.columnOf("PROD_CODE"), groupColumn = products.columnOf("GROUP");
    int done = 0;
    // The upper end of one slice is the `after` of the next: with a highest id of 9000 the slices
    // are 0-4000, 4000-8000 and 8000-9000, and then `after` equals `last` and the loop ends. Going
    // by row id instead of by group or code means that a group replaced by the run does not move a
    // product into a later slice.
    for (store::RowId after = 0; any && after < last; after = std::min(last, after + kSliceRowIds)) {
        const store::RowId upTo = std::min(last, after + kSliceRowIds);
        store::Table::SetCounts counts;
        // The counts are taken before the write, while the old codes and prices are still there to
        // compare with.
        if (store::Error e = table->countMeeting(where, after, upTo, replacements, change, counts))
            return failed(e);
        // Deleted products and a narrow selection can leave slices with nothing to do; these cause
        // neither a write nor a progress call.
        if (counts.rows == 0)
            continue;
        // The progress hears of every slice with products, and once more before the unit is kept.
        if (progress) {
            store::Row row;
            if (store::Error e = table->get(counts.first, row))
                return failed(e);
            const QString text = QStringLiteral("Process: ") + store::asText(row[std::size_t(codeColumn)])
                + QLatin1Char(' ') + store::asText(row[std::size_t(groupColumn)]);
            // Asked before this slice is written, so `done` covers the earlier slices only and the
            // first call always passes 0. A false answer undoes those earlier slices too.
            if (!progress(done, int(total), text)) {
                unit.rollback();
                return MassUpdateResult { 0, 0, true, 0 };
            }
        }
        if (store::Error e = table->updateMeeting(where, after, upTo, replacements, change))
            return failed(e);
        done += int(counts.rows);
        result.kept += int(counts.kept);
        // With a price operation a product counts when its codes or its price change, and counts
        // once even if both do. Without one, only replaced codes count.
        result.updated += int(m.SELLPRICE != 0 ? counts.replacedOrChanged : counts.replaced);
    }
    // The last chance to cancel: all slices are written by now, but the unit is not yet committed,
    // so a false answer still rolls everything back.
    if (progress && !progress(int(total), int(total), QString())) {
        unit.rollback();
        return MassUpdateResult { 0, 0, true, 0 };
    }
    if (store::Error e = unit.commit())
        return failed(e);
    return result;
}

QString massUpdateDoneText(const MassUpdateResult &result)
{
    // With 12 updated and 2 kept the text is "Mass update done. Record updated= 12|Prices kept
    // because they would fall below zero= 2"; with none kept it ends after the 12.
    QString text = QStringLiteral("Mass update done. Record updated= ") + QString::number(result.updated);
    if (result.kept > 0)
        text += QStringLiteral("|Prices kept because they would fall below zero= ") + QString::number(result.kept);
    return text;
}

namespace
{

const QString kMassHelp = QStringLiteral("kestrova.chm::Main_Menu/sales/ProductMassUpdate.htm");

QString str(const char *text)
{
    return QString::fromLatin1(text);
}

// Collects the values of a run on two tabs and carries the run out from its OK button. The run
// takes place inside the button's handler, with events processed in between, so m_running and
// m_cancelled are how the other handlers know of it and stop it.
class MassUpdateWindow : public ui::WindowManager
{
public:
    explicit MassUpdateWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("MassUpdateProduct"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // The lookups and checks below read these three files through the shared context; if one
        // cannot be opened, Init() stops before building any control.
        for (abc::FileManager *file :
            { &kmdata::Access_COMPANY(db), &kmdata::Access_GLEDGER(db), &kmdata::Access_PRODUCT(db) })
            if (GV_CHKOPEN.OPENFILE(*file))
                return rt::Level::Notify;
        setTitle(str("Mass Update Product Data"));
        setHelpTopic(kMassHelp);
        auto *tabs = new QTabWidget(window());
        tabs->setObjectName(str("Tabs"));
        layout()->addWidget(tabs);
        auto *general = new QWidget(tabs);
        auto *generalRows = new QVBoxLayout(general);
        tabs->addTab(general, str("&General"));

        // The range.
        auto *range = new QGroupBox(str("Select record range to update:"), general);
        auto *rangeRows = new QFormLayout(range);
        generalRows->addWidget(range);
        m_selProd = radios(range, str("SELPROD"), { str("Product code"), str("Product group"), str("Vendor") });
        auto *choices = new QHBoxLayout;
        for (QAbstractButton *b : m_selProd->buttons())
            choices->addWidget(b);
        rangeRows->addRow(choices);
        // The product in the context's buffer fills both ends, so the window starts with a range
        // of just that product.
        const QString pro = kmdata::PRODUCT_RECORD(db).PROD_CODE.str();
        // The callback reads m_prod1 when the button is pressed. It captures `this` and not the
        // pointer, which is still null while entry() runs. The other pick buttons depend on the
        // same thing.
        m_prod1 = entry(rangeRows, str("From product:"), str("PROD1"), 25, [this] { pickProduct(m_prod1); });
        m_prod2 = entry(rangeRows, str("To product:"), str("PROD2"), 25, [this] { pickProduct(m_prod2); });
        m_prod1->setText(pro);
        m_prod2->setText(pro);
        for (QLineEdit *e : { m_prod1, m_prod2 })
            QObject::connect(e, &QLineEdit::editingFinished, e, [this, e] { checkProduct(e); });
        m_grp1 = entry(rangeRows, str("From group:"), str("PRODGRP1"), 5, [this] { pickGroup(m_grp1); });
        m_grp2 = entry(rangeRows, str("To group:"), str("PRODGRP2"), 5, [this] { pickGroup(m_grp2); });
        m_vendor = entry(rangeRows, str("Vendor:"), str("VENDOR1"), 10, [this] { pickVendor(); });
        QObject::connect(m_vendor, &QLineEdit::editingFinished, m_vendor, [this] { checkVendor(); });
        // idClicked comes only from a user's click, not from setChecked(), which is why Init()
        // calls selectRange(0) itself at the end.
        QObject::connect(m_selProd, &QButtonGroup::idClicked, window(), [this](int id) { selectRange(id); });

        // The group to replace.
        auto *group = new QGroupBox(str("Product group:"), general);
        auto *groupRows = new QFormLayout(group);
        generalRows->addWidget(group);
        m_selGroup = check(groupRows, str("Update product group"), str("SELPRODGRP"));
        m_grpOld = entry(groupRows, str("Replace group:"), str("PRODGRPOLD"), 5, [this] { pickGroup(m_grpOld); });
        m_grpNew = entry(groupRows, str("With group:"), str("PRODGRPNEW"), 5, [this] { pickGroup(m_grpNew); });
        QObject::connect(m_selGroup, &QCheckBox::toggled, window(), [this] { enableBoxes(); });

        // The income category to replace.
        auto *ledger = new QGroupBox(str("Income category:"), general);
        auto *ledgerRows = new QFormLayout(ledger);
        generalRows->addWidget(ledger);
        m_selGl = check(ledgerRows, str("Update income category"), str("SELGLCODE"));
        m_glCat = radios(ledger, str("GL_CAT"), { str("Invoice"), str("cash sale") });
        auto *cats = new QHBoxLayout;
        for (QAbstractButton *b : m_glCat->buttons())
            cats->addWidget(b);
        ledgerRows->addRow(cats);
        m_glOld = entry(ledgerRows, str("Replace category:"), str("GLCODE_OLD"), 10, [this] { pickLedger(m_glOld); });
        m_glNew = entry(ledgerRows, str("With category:"), str("GLCODENEW"), 10, [this] { pickLedger(m_glNew); });
        for (QLineEdit *e : { m_glOld, m_glNew })
            QObject::connect(e, &QLineEdit::editingFinished, e, [this, e] { checkLedger(e); });
        QObject::connect(m_selGl, &QCheckBox::toggled, window(), [this] { enableBoxes(); });

        m_msg = new QLabel(general);
        m_msg->setObjectName(str("MSG1"));
        generalRows->addWidget(m_msg);
        m_progress = new QProgressBar(general);
        m_progress->setObjectName(str("Progress"));
        m_progress->hide();
        generalRows->addWidget(m_progress);

        // The price change.
        auto *update = new QWidget(tabs);
        auto *updateRows = new QVBoxLayout(update);
        tabs->addTab(update, str("&Update"));
        auto *prices = new QGroupBox(str("Selling Price:"), update);
        auto *priceRows = new QGridLayout(prices);
        updateRows->addWidget(prices);
        m_sellPrice = radios(prices, str("SELLPRICE"),
            { str("No update"), str("Increase by percentage:"), str("Decrease by percentage:"),
                str("Increase by amount:"), str("Decrease by amount:") });
        const int places = GV_SYSOPTION.INVGRP.PRICEDECPLACE;
        // Button 0 is "No update" and has no amount. Buttons 1 to 4 use array places 0 to 3,
        // matching the operation minus one that priceChange() looks up.
        for (int i = 0; i < 5; ++i) {
            priceRows->addWidget(m_sellPrice->button(i), i, 0);
            if (i == 0)
                continue;
            auto *amount = new QLineEdit(prices);
            amount->setObjectName(QStringLiteral("NEWPRICE_%1").arg(i));
            // Percentages have two decimals, amounts as many as the system option for prices: with
            // 3 places the picture is "@n_12.3". It is kept because values() must read the text
            // back with the picture that formatted it.
            m_pictures[i - 1] = i <= 2 ? str("@n_7.2") : str("@n_12.") + QString::number(places);
            amount->setText(rt::FORMAT(rt::Decimal(), m_pictures[i - 1]).trimmed());
            m_amounts[i - 1] = amount;
            priceRows->addWidget(amount, i, 1);
        }
        auto *which = new QHBoxLayout;
        which->addWidget(new QLabel(str("for selling price:"), update));
        m_priceSelection = new QSpinBox(update);
        m_priceSelection->setObjectName(str("PRICESELECTION"));
        // The same limits as the clamp in runMassUpdate().
        m_priceSelection->setRange(1, 5);
        which->addWidget(m_priceSelection);
        which->addStretch();
        updateRows->addLayout(which);
        updateRows->addStretch();

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            str("OK"), str("OK"), [this] { ok(); }, buttons);
        addButton(
            str("Cancel"), str("Cancel"),
            [this] {
                // During a run Cancel only sets the flag. The progress callback passes it on, the
                // run rolls back, and ok() then ends the window.
                if (m_running)
                    m_cancelled = true;
                else
                    post(ui::RequestCancelled);
            },
            buttons);
        addButton(
            str("Help"), str("&Help"), [this] { help(); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        // These two calls need every entry and its pick button to exist, so they come last.
        selectRange(0);
        enableBoxes();
        return rt::Level::Benign;
    }

    // What the window's controls say.
    MassUpdate values() const
    {
        MassUpdate m;
        // checkedId() is -1 when no button is checked; max() turns that into 0, the first choice.
        m.SELPROD = std::max(0, m_selProd->checkedId());
        m.PROD1 = m_prod1->text();
        m.PROD2 = m_prod2->text();
        m.PRODGRP1 = m_grp1->text();
        m.PRODGRP2 = m_grp2->text();
        m.VENDOR1 = m_vendor->text();
        m.SELPRODGRP = m_selGroup->isChecked();
        m.PRODGRPOLD = m_grpOld->text();
        m.PRODGRPNEW = m_grpNew->text();
        m.SELGLCODE = m_selGl->isChecked();
        m.GL_CAT = std::max(0, m_glCat->checkedId());
        m.GLCODE_OLD = m_glOld->text();
        m.GLCODENEW = m_glNew->text();
        m.SELLPRICE = std::max(0, m_sellPrice->checkedId());
        for (int i = 0; i < 4; ++i)
            m.NEWPRICE[i] = rt::deformatNumber(m_amounts[i]->text(), m_pictures[i]).value_or(rt::Decimal());
        m.PRICESELECTION = m_priceSelection->value();
        m.priceDecimals = GV_SYSOPTION.INVGRP.PRICEDECPLACE;
        return m;
    }

protected:
    // Closing the window during a run cancels the run; the window closes when it has ended.
    bool canClose() override
    {
        if (!m_running)
            return true;
        // Refuses the close because ok() is still on the stack and goes on using this window's
        // controls when the run returns.
        m_cancelled = true;
        return false;
    }

private:
    // The position of a text is its button's id, and that id is the value stored in SELPROD,
    // GL_CAT or SELLPRICE. Reordering the texts would change what a choice does: "Product code",
    // "Product group" and "Vendor" must stay 0, 1 and 2 for selection(). At least one text is
    // needed, as button 0 is checked at once.
    QButtonGroup *radios(QWidget *parent, const QString &name, const QStringList &texts)
    {
        auto *group = new QButtonGroup(parent);
        for (int i = 0; i < texts.size(); ++i) {
            auto *b = new QRadioButton(texts.at(i), parent);
            b->setObjectName(name + QString::number(i));
            group->addButton(b, i);
        }
        group->button(0)->setChecked(true);
        return group;
    }

    QCheckBox *check(QFormLayout *rows, const QString &text, const QString &name)
    {
        auto *box = new QCheckBox(text, window());
        box->setObjectName(name);
        rows->addRow(box);
        return box;
    }

    // Makes an entry with a "..." button beside it and remembers the pair, so that enable() can
    // switch both together. `width` limits the number of characters, not the size on screen.
    QLineEdit *entry(
        QFormLayout *rows, const QString &prompt, const QString &name, int width, std::function<void()> pick)
    {
        auto *line = new QHBoxLayout;
        auto *edit = new QLineEdit(window());
        edit->setObjectName(name);
        edit->setMaxLength(width);
        line->addWidget(edit, 1);
        QAbstractButton *button = addButton(QStringLiteral("Pick") + name, str("..."), std::move(pick), line);
        m_buttons[edit] = button;
        rows->addRow(prompt, line);
        return edit;
    }

    void enable(QLineEdit *edit, bool on)
    {
        edit->setEnabled(on);
        if (QAbstractButton *b = m_buttons.value(edit))
            b->setEnabled(on);
    }

    // Leaves only the chosen range's entries enabled and empties the others, so values() hands
    // over no leftovers from another kind of range. Going back to an earlier choice therefore
    // starts with blank entries.
    void selectRange(int id)
    {
        enable(m_prod1, id == 0);
        enable(m_prod2, id == 0);
        enable(m_grp1, id == 1);
        enable(m_grp2, id == 1);
        enable(m_vendor, id == 2);
        if (id != 0) {
            m_prod1->clear();
            m_prod2->clear();
        }
        if (id != 1) {
            m_grp1->clear();
            m_grp2->clear();
        }
        if (id != 2)
            m_vendor->clear();
    }

    // The boxes' values stay while their controls are off.
    void enableBoxes()
    {
        // The texts can stay because runMassUpdate() looks at them only when SELPRODGRP or
        // SELGLCODE is set.
        enable(m_grpOld, m_selGroup->isChecked());
        enable(m_grpNew, m_selGroup->isChecked());
        for (QAbstractButton *b : m_glCat->buttons())
            b->setEnabled(m_selGl->isChecked());
        enable(m_glOld, m_selGl->isChecked());
        enable(m_glNew, m_selGl->isChecked());
    }

    // Tells whether the lookup just run ended with a choice. The response is shared by the
    // context, so it has to be read straight after the call.
    bool selected() { return context().GLOBALRESPONSE() == ui::RequestCompleted; }

    void pickProduct(QLineEdit *edit)
    {
        // The request must be set before the lookup runs. The chosen product comes back in the
        // context's PRODUCT buffer; without a choice the entry keeps its text, and it gets the
        // focus in both cases.
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_Product(context());
        if (selected())
            edit->setText(kmdata::PRODUCT_RECORD(kmsys::records(context())).PROD_CODE.str());
        edit->setFocus();
    }

    void checkProduct(QLineEdit *edit)
    {
        const QString code = rt::clip(edit->text());
        if (code.isEmpty())
            return;
        // Uses a context of its own, so testing a typed code does not replace the product in the
        // shared buffer.
        abc::Context own(kmdata::registry());
        abc::FileManager &products = kmdata::Access_PRODUCT(own);
        if (GV_CHKOPEN.OPENFILE(products))
            return;
        kmdata::PRODUCT_RECORD(own).PROD_CODE = code.left(15);
        // An unknown code opens the lookup, but leaving that without a choice keeps the typed
        // text, so a range may begin or end at a code that no product has.
        if (!products.fetch("PROD_CODE_KEY").ok())
            pickProduct(edit);
    }

    void pickGroup(QLineEdit *edit)
    {
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_Group(context(), str("P"));
        if (selected())
            edit->setText(kmdata::GROUP_RECORD(kmsys::records(context())).GROUP.str());
        edit->setFocus();
    }

    void pickVendor()
    {
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_Company(context(), QString());
        if (selected())
            m_vendor->setText(kmdata::COMPANY_RECORD(kmsys::records(context())).ACC_CODE.str());
        m_vendor->setFocus();
    }

    void checkVendor()
    {
        const QString code = rt::clip(m_vendor->text());
        if (code.isEmpty())
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &accounts = kmdata::Access_COMPANY(db);
        // Empties the buffer before the key field is set, so nothing from the previously read
        // company remains beside the typed code.
        accounts.clearBuffer();
        kmdata::COMPANY_RECORD(db).ACC_CODE = code;
        if (!accounts.fetch("ACC_CODE_KEY").ok())
            pickVendor();
    }

    void pickLedger(QLineEdit *edit)
    {
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_GL_Detail(context());
        if (selected())
            edit->setText(kmdata::GLEDGER_RECORD(kmsys::records(context())).GLED_CODE.str());
        edit->setFocus();
    }

    // Serves both category entries when editing ends. A blank entry is accepted as it is; a code
    // missing from the ledger leads to pickLedger() for the same entry.
    void checkLedger(QLineEdit *edit)
    {
        const QString code = rt::clip(edit->text());
        if (code.isEmpty())
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
        ledger.clearBuffer();
        kmdata::GLEDGER_RECORD(db).GLED_CODE = code;
        if (!ledger.fetch("GLED_CODE_KEY").ok())
            pickLedger(edit);
    }

    void ok()
    {
        // Events are processed during the run, so this handler could be entered again before the
        // first call has returned.
        if (m_running)
            return;
        if (!rt::confirm(str("Confirm to mass update product record"))) {
            // Declining ends the window just as Cancel does, instead of going back to the entries.
            post(ui::RequestCancelled);
            return;
        }
        m_running = true;
        m_cancelled = false;
        // Stays disabled afterwards, because each outcome below leads to RequestCompleted.
        if (QWidget *button = control(str("OK")))
            button->setEnabled(false);
        m_progress->setValue(0);
        m_progress->show();
        QElapsedTimer slice;
        slice.start();
        // The run shows its progress and hears Cancel in time slices.
        const MassUpdateResult result = runMassUpdate(
            kmsys::records(context()), values(), [this, &slice](int done, int total, const QString &text) {
                // Limits repainting to about every 50 ms: if calls come 20 ms apart, those at 20
                // and 40 ms are skipped and the one at 60 ms is shown. The call with nothing done
                // yet is always shown, so the bar gets its range at once. Cancel clicks are
                // delivered by processEvents(), so they too are noticed at this pace.
                if (slice.elapsed() >= 50 || done == 0) {
                    m_msg->setText(text);
                    m_progress->setRange(0, total);
                    m_progress->setValue(done);
                    QCoreApplication::processEvents();
                    slice.restart();
                }
                return !m_cancelled;
            });
        // Cleared before the messages and the final post, so canClose() allows closing again.
        m_running = false;
        if (result.cancelled)
            rt::message(str("Mass update cancelled. No product was changed."));
        else if (result.error)
            errors().ThrowMessage(rt::Msg::PutFailed, str("PRODUCT"));
        else
            rt::message(massUpdateDoneText(result));
        post(ui::RequestCompleted);
    }

    QButtonGroup *m_selProd = nullptr;
    QButtonGroup *m_glCat = nullptr;
    QButtonGroup *m_sellPrice = nullptr;
    QLineEdit *m_prod1 = nullptr;
    QLineEdit *m_prod2 = nullptr;
    QLineEdit *m_grp1 = nullptr;
    QLineEdit *m_grp2 = nullptr;
    QLineEdit *m_vendor = nullptr;
    QCheckBox *m_selGroup = nullptr;
    QLineEdit *m_grpOld = nullptr;
    QLineEdit *m_grpNew = nullptr;
    QCheckBox *m_selGl = nullptr;
    QLineEdit *m_glOld = nullptr;
    QLineEdit *m_glNew = nullptr;
    // Place i holds the entry and the picture for operation i + 1.
    std::array<QLineEdit *, 4> m_amounts {};
    std::array<QString, 4> m_pictures;
    QSpinBox *m_priceSelection = nullptr;
    QLabel *m_msg = nullptr;
    QProgressBar *m_progress = nullptr;
    // The pick button of each entry made by entry(). The amount entries have none and are not
    // listed here.
    QHash<QLineEdit *, QAbstractButton *> m_buttons;
    bool m_running = false;
    // Set by Cancel or by closing during a run, and reset at the start of each run; the progress
    // callback returns its opposite.
    bool m_cancelled = false;
};

} // namespace

void MassUpdateProduct(ui::WindowContext &context)
{
    MassUpdateWindow window(context);
    window.run();
}

} // namespace kmtrade
