/*
 * Runs the window in which a user sets the ranges and switches of a sales analysis, and carries
 * the answers onward. GetSales opens a SalesPrompt on a working copy of the record: Init builds
 * five tabs, acceptAll checks the entries, and takeAnswers moves them into a SalesOptions and that
 * copy. Accepted options then go to salesCriteriaLines, which words them as header lines, and to
 * applySalesOptions, which copies them into the work file. An option travels as "A" for All or "S"
 * for Selected, with its codes beside it. The last accepted vendor is held in shared static
 * storage behind a mutex and is offered at the next opening.
 */
#include "reports/kmrpta/sales/salesoptions.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/reportframe.h"
#include "sys/lookups/areas.h"
#include "sys/lookups/ledger.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>

using namespace kmdata;

namespace
{

// Built on the first call, which C++ makes thread-safe for a local static, so no order of start-up
// between source files matters.
QMutex &vendorMutex()
{
    static QMutex m;
    return m;
}

// Hands out a bare reference, so the caller must hold vendorMutex() for as long as it uses it.
QString &vendorDefault()
{
    static QString v;
    return v;
}

const QString kEndLower = QStringLiteral("Ending value lower than starting value.");

// One option with All and Selected: its entries and their lookup buttons, and how a code typed
// into an entry is found.
struct Choice {
    // Also the stem of the radio buttons' object names: "G_ALL_1" gives "G_ALL_1_A" and
    // "G_ALL_1_S".
    QString name; // the option, "G_ALL_1"
    QRadioButton *all = nullptr;
    QRadioButton *selected = nullptr;
    // Runs parallel to `buttons`: button i opens the lookup of entry i. A range has two entries,
    // the income categories three and the vendor one, so code that reads entries[1] must know
    // which option it has.
    std::vector<QLineEdit *> entries;
    std::vector<QAbstractButton *> buttons;
    // Either function may be empty: without `exists` any code is accepted, without `pick` no
    // selection window opens.
    CodeLookup lookup;
    // Group codes (product groups, account types, departments): a blank entry is looked up too.
    bool blankLooked = false;
    // Both radio buttons sit in one exclusive group, so reading this one settles the option.
    bool isSelected() const { return selected->isChecked(); }
};

// The record is held by reference and changed while the window is open, so it must outlive the
// prompt. Option bits decide which parts can be used; a disabled part is still built and still
// read.
class SalesPrompt : public ReportPrompt
{
public:
    SalesPrompt(ui::WindowContext &context, const QString &caption, std::int32_t options, RPTOPTIONGRP &record)
        : ReportPrompt(context, QStringLiteral("GetSales"), caption)
        , m_options(options)
        , m_record(record)
    {
    }

    // Holds defaults until takeAnswers has run; GetSales reads it only after a result of 0.
    SalesOptions chosen;

    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        // Lambdas below capture `c` by reference and run after Init has returned. They bind to the
        // window context itself, not to this local name, so it is the context that must outlive
        // the window.
        ui::WindowContext &c = context();
        QWidget *parent = window();
        auto *tabs = new QTabWidget(parent);
        tabs->setObjectName(QStringLiteral("SHEET"));
        // Each tab gets its own vertical layout, which is returned so that the rows can be added
        // to it.
        const auto page = [tabs](const QString &title) {
            auto *w = new QWidget(tabs);
            auto *l = new QVBoxLayout(w);
            tabs->addTab(w, title);
            return l;
        };
        QVBoxLayout *first = page(QStringLiteral("Selection Criteria &1"));
        QVBoxLayout *second = page(QStringLiteral("Criteria &2"));
        QVBoxLayout *third = page(QStringLiteral("Criteria &3"));
        QVBoxLayout *fourth = page(QStringLiteral("Criteria &4"));
        QVBoxLayout *fifth = page(QStringLiteral("Criteria &5"));

        // Dates of the current period, each with its calendar.
        auto *dates = new QHBoxLayout;
        dates->addWidget(new QLabel(QStringLiteral("Date:"), parent));
        m_date1 = addDateEntry(*this, dates, QStringLiteral("G_DATE1"), GV_CSYSTEM.KM.CUR_START_DATE);
        dates->addWidget(new QLabel(QStringLiteral("to"), parent));
        m_date2 = addDateEntry(*this, dates, QStringLiteral("G_DATE2"), GV_CSYSTEM.KM.CUR_END_DATE);
        dates->addStretch(1);
        first->addLayout(dates);
        m_export = check(first, QStringLiteral("G_ALL_12"), QStringLiteral("Export to Excel"), false);
        // Hidden rather than greyed when the bit is missing. The box starts unticked, so
        // takeAnswers then gives ALL_12 as "S".
        m_export->setVisible((m_options & salesopt::kExport) != 0);

        // Binds the context, so that an option names only its table, key, field and list window.
        // The table is opened as soon as the lookup is made, while the window is being built.
        const auto table = [&c](abc::FileManager &(*access)(abc::Context &), const char *key, const char *field,
                               std::function<void(ui::WindowContext &)> list, const QString &type = {}) {
            return tableCodeLookup(c, access, key, field, std::move(list), type);
        };
        // The address taken here stays good because the Choice is a heap object kept in m_owned;
        // later options only move the owning pointers.
        m_salesman = &choice(first, salesopt::kSalesPerson, QStringLiteral("G_ALL_1"), QStringLiteral("Sales Person:"),
            { QStringLiteral("G_SALESMAN1"), QStringLiteral("G_SALESMAN2") }, 15,
            table(Access_PERSON, "ID_NO_KEY", "ID_NO", [](ui::WindowContext &w) { Valid_Salesman(w); }));
        m_account = &choice(first, salesopt::kAccount, QStringLiteral("G_ALL_2"), QStringLiteral("Account:"),
            { QStringLiteral("G_ID_NO1"), QStringLiteral("G_ID_NO2") }, 10,
            table(Access_COMPANY, "ACC_CODE_KEY", "ACC_CODE", [](ui::WindowContext &w) { Valid_Company(w); }));
        m_area = &choice(first, salesopt::kArea, QStringLiteral("G_ALL_3"), QStringLiteral("Sales Area:"),
            { QStringLiteral("G_AREA1"), QStringLiteral("G_AREA2") }, 10,
            table(Access_DB_AREA, "AREA_KEY", "AREA", [](ui::WindowContext &w) { Valid_Area(w); }));
        m_product = &choice(first, salesopt::kProduct, QStringLiteral("G_ALL_4"), QStringLiteral("Product:"),
            { QStringLiteral("G_PROD1"), QStringLiteral("G_PROD2") }, 15,
            table(Access_PRODUCT, "PROD_CODE_KEY", "PROD_CODE", [](ui::WindowContext &w) { Valid_Product(w); }));
        first->addStretch(1);

        auto *types = part(second, salesopt::kTransactionType, QStringLiteral("Transaction type:"));
        const char *typeTexts[] = { "Invoice", "Debit Note", "Credit Note", "Cash Sale" };
        // The position is the meaning: m_saleType[0] is Invoice and [3] Cash Sale.
        // salesCriteriaLines has its texts in the same order, so change both together.
        for (int t = 0; t < 4; ++t)
            m_saleType[t] = check(types, QStringLiteral("G_SALE_TYPE_%1").arg(t + 1), QString::fromLatin1(typeTexts[t]), true);
        // The type is used twice, to narrow the list window and as part of the key looked up, so a
        // typed code is only found within its own type.
        const auto group = [&](const char *type) {
            return table(Access_GROUP, "GROUP_KEY", "GROUP",
                [t = QString::fromLatin1(type)](ui::WindowContext &w) { Valid_Group(w, t); }, QString::fromLatin1(type));
        };
        m_group = &choice(second, salesopt::kProductGroup, QStringLiteral("G_ALL_5"), QStringLiteral("Product Group:"),
            { QStringLiteral("G_GRP"), QStringLiteral("G_GRP2") }, 5, group("P"), true);
        auto *prodTypes = part(second, salesopt::kProductType, QStringLiteral("Product Type:"));
        // The screen shows normal, text, service, other.
        const std::pair<int, const char *> prodTexts[] = { { 0, "Normal" }, { 2, "Text" }, { 1, "Service" }, { 3, "Other" } };
        // `t` is the stored position, not the place on the screen: Text is shown second but is
        // m_prodType[2], named G_PRODTYPE_3.
        for (const auto &[t, text] : prodTexts)
            m_prodType[t] = check(prodTypes, QStringLiteral("G_PRODTYPE_%1").arg(t + 1), QString::fromLatin1(text), true);
        // Three separate codes instead of a range, hence the captions "1." to "3." in place of the
        // word "to" between entries.
        m_income = &choice(second, salesopt::kIncomeCategory, QStringLiteral("G_ALL_6"),
            QStringLiteral("Income Category (for items):"),
            { QStringLiteral("G_SALE_GL_1"), QStringLiteral("G_SALE_GL_2"), QStringLiteral("G_SALE_GL_3") }, 10,
            table(Access_GLEDGER, "GLED_CODE_KEY", "GLED_CODE", [](ui::WindowContext &w) { Valid_GL_Detail(w); }),
            false, { QStringLiteral("1."), QStringLiteral("2."), QStringLiteral("3.") });
        m_comtype = &choice(second, salesopt::kAccountType, QStringLiteral("G_ALL_7"), QStringLiteral("Account Type:"),
            { QStringLiteral("G_COMTYPE1"), QStringLiteral("G_COMTYPE2") }, 5, group("E"), true);
        for (QLineEdit *e : m_comtype->entries)
            e->setToolTip(QStringLiteral("Company type"));
        m_zero = check(second, QStringLiteral("G_ALL_15"), QStringLiteral("Include zero amount transaction"), true);
        auto *titleRow = new QHBoxLayout;
        titleRow->addWidget(new QLabel(QStringLiteral("Report title:"), parent));
        m_title = new QLineEdit(parent);
        m_title->setObjectName(QStringLiteral("RPT_TITLE"));
        m_title->setMaxLength(60);
        m_title->setText(m_record.RPT_TITLE);
        titleRow->addWidget(m_title, 1);
        second->addLayout(titleRow);
        second->addWidget(new QLabel(QStringLiteral("Note: Sales tax is excluded from analysis."), parent));
        second->addStretch(1);

        auto *price = part(third, salesopt::kTransactedPrice, QStringLiteral("Transacted Price:"));
        auto *prices = new QButtonGroup(parent);
        const std::pair<const char *, const char *> priceTexts[] = { { "1", "Last 1 Price" }, { "3", "Last 3 Price" },
            { "A", "All Prices" } };
        for (const auto &[value, text] : priceTexts) {
            auto *b = new QRadioButton(QString::fromLatin1(text), parent);
            b->setObjectName(QStringLiteral("G_ALL_8_") + QString::fromLatin1(value));
            // "All Prices" starts ticked and the group is exclusive, so one button is always on
            // and takeAnswers finds a value for ALL_8 even when the part is disabled.
            b->setChecked(value[0] == 'A');
            prices->addButton(b);
            price->addWidget(b);
            m_prices.emplace_back(QString::fromLatin1(value), b);
        }
        third->addStretch(1);

        m_dept = &choice(fourth, salesopt::kDepartment, QStringLiteral("G_ALL_10"),
            QStringLiteral("Department (items side):"), { QStringLiteral("G_GLDEPT1"), QStringLiteral("G_GLDEPT2") }, 5,
            group("D"), true);
        // Bit 0 keeps this part enabled for every report. The remembered vendor is filled in after
        // choice() has set the option to All, so it shows greyed until Selected is clicked.
        m_vendor = &choice(fourth, 0, QStringLiteral("G_ALL_14"), QStringLiteral("Product Vendor:"),
            { QStringLiteral("G_VENDOR1") }, 10,
            table(Access_COMPANY, "ACC_CODE_KEY", "ACC_CODE", [](ui::WindowContext &w) { Valid_Company(w); }));
        // The vendor alone survives from one opening to the next.
        m_vendor->entries[0]->setText(salesVendorDefault());
        fourth->addStretch(1);

        // The button's window works on the list in m_record at once, before the prompt is
        // accepted; this is one reason why GetSales hands in a copy.
        m_accAll = selection(fifth, QStringLiteral("SELACC_CODE"), QStringLiteral("Account selection:"),
            QStringLiteral("Select Account"), [this, &c] { Valid_Company_Selective(c, m_record.ACCSELECTEDQ); },
            m_record.SELACC_CODE);
        m_prodAll = selection(fifth, QStringLiteral("SELPROD_CODE"), QStringLiteral("Product selection:"),
            QStringLiteral("Select Product"), [this, &c] { Valid_Product_Selective(c, m_record.PRODSELECTEDQ); },
            m_record.SELPROD_CODE);
        fifth->addStretch(1);

        // Index 0 puts the tabs above whatever the base class has already placed in the layout.
        layout()->insertWidget(0, tabs);
        window()->resize(640, 480);
        return rt::Level::Benign;
    }

protected:
    // Stops at the first failure with the focus on the control to correct. Nothing is written to
    // `chosen` here, so a refused window can be corrected and tried again.
    bool acceptAll() override
    {
        // The checks in their order; codes compare as blank-padded text whatever the option, so a
        // start with a blank end fails.
        const auto fail = [](QWidget *focus, const QString &text) {
            rt::message(text, rt::kInformationWindow);
            focus->setFocus();
            return false;
        };
        const rt::Date d1 = dateOf(m_date1);
        const rt::Date d2 = dateOf(m_date2);
        // Equal dates pass and give a period of one day.
        if (d2 < d1)
            return fail(m_date1, kEndLower);
        // Options at All go through the same test and pass, since both their entries are blank.
        // The vendor cannot be listed here, as it has no second entry.
        for (const Choice *ch : { m_account, m_salesman, m_area, m_product, m_group })
            if (endBeforeStart(*ch))
                return fail(ch->entries[0], kEndLower);
        // Only the first of the three codes is required; the second and third may stay blank. The
        // focus goes to the lookup button rather than to the entry.
        if (m_income->isSelected() && m_income->entries[0]->text().trimmed().isEmpty())
            return fail(m_income->buttons[0], QStringLiteral("Blank G/L code. Please enter G/L code."));
        for (const Choice *ch : { m_comtype, m_dept })
            if (endBeforeStart(*ch))
                return fail(ch->entries[0], kEndLower);
        // Then every entry is accepted again: a code not on file opens its selection window.
        for (Choice *ch : m_choices)
            if (ch->isSelected())
                for (QLineEdit *e : ch->entries)
                    if (!acceptEntry(*ch, e))
                        return false;
        return true;
    }

    // Fills `chosen` and also writes the title and the two selection switches to m_record. Codes
    // are read whatever the option: at All they come out blank, except that the vendor may still
    // give its remembered code.
    void takeAnswers() override
    {
        SalesOptions &o = chosen;
        o.DATE1 = dateOf(m_date1);
        o.DATE2 = dateOf(m_date2);
        // Copies entries to codes in order and does not check their number: the list must not be
        // longer than the option's entries, or the iterator runs past the end.
        const auto take = [](const Choice &ch, QString &all, std::initializer_list<QString *> codes) {
            all = ch.isSelected() ? QStringLiteral("S") : QStringLiteral("A");
            auto e = ch.entries.begin();
            for (QString *code : codes)
                *code = (*e++)->text().trimmed();
        };
        take(*m_salesman, o.ALL_1, { &o.SALESMAN1, &o.SALESMAN2 });
        take(*m_account, o.ALL_2, { &o.ID_NO1, &o.ID_NO2 });
        take(*m_area, o.ALL_3, { &o.AREA1, &o.AREA2 });
        take(*m_product, o.ALL_4, { &o.PROD1, &o.PROD2 });
        take(*m_group, o.ALL_5, { &o.GRP, &o.GRP2 });
        take(*m_income, o.ALL_6, { &o.SALE_GL[0], &o.SALE_GL[1], &o.SALE_GL[2] });
        take(*m_comtype, o.ALL_7, { &o.COMTYPE1, &o.COMTYPE2 });
        take(*m_dept, o.ALL_10, { &o.GLDEPT1, &o.GLDEPT2 });
        take(*m_vendor, o.ALL_14, { &o.VENDOR1 });
        for (std::size_t t = 0; t < 4; ++t) {
            o.SALE_TYPE[t] = m_saleType[t]->isChecked() ? 1 : 0;
            o.PRODTYPE[t] = m_prodType[t]->isChecked() ? 1 : 0;
        }
        // Tick boxes use the same letters as the options: ticked is "A", unticked "S".
        o.ALL_15 = m_zero->isChecked() ? QStringLiteral("A") : QStringLiteral("S");
        o.ALL_12 = m_export->isChecked() ? QStringLiteral("A") : QStringLiteral("S");
        for (const auto &[value, button] : m_prices)
            if (button->isChecked())
                o.ALL_8 = value;
        // Stored even when the option stands at All. An untouched vendor is therefore remembered
        // again, while one wiped by a click on All is remembered as blank.
        setSalesVendorDefault(o.VENDOR1);
        // The sense is reversed: a ticked All is stored as 0, and 1 means only the marked ones.
        // selection() reads it back the same way.
        m_record.SELACC_CODE = m_accAll->isChecked() ? 0 : 1;
        m_record.SELPROD_CODE = m_prodAll->isChecked() ? 0 : 1;
        m_record.RPT_TITLE = rt::cutToWidth(m_title->text(), 60);
    }

private:
    static QString picture() { return GV_CSYSTEM.datePicture(); }
    static rt::Date dateOf(const QLineEdit *e) { return rt::deformatDate(e->text().trimmed(), picture()); }
    // Needs an option with at least two entries. "A100" to "A100" compares as 0 and passes as a
    // range of one code; "B10" to "A20" is above 0 and fails.
    static bool endBeforeStart(const Choice &ch)
    {
        return rt::compareFixed(ch.entries[0]->text().trimmed(), ch.entries[1]->text().trimmed()) > 0;
    }

    QCheckBox *check(QBoxLayout *into, const QString &name, const QString &text, bool ticked)
    {
        auto *box = new QCheckBox(text, window());
        box->setObjectName(name);
        box->setChecked(ticked);
        into->addWidget(box);
        return box;
    }

    // A part of the window that an option bit can disable; always there when `bit` is 0.
    QHBoxLayout *part(QBoxLayout *into, std::int32_t bit, const QString &label)
    {
        auto *box = new QGroupBox(label, window());
        auto *row = new QHBoxLayout(box);
        // Disabling the box disables everything inside it, whatever the state of the widgets
        // themselves, so an option in a disabled part stays at the All it opened with.
        box->setEnabled(bit == 0 || (m_options & bit) != 0);
        into->addWidget(box);
        return row;
    }

    // Builds one option's row, wires it and registers it. The lambdas and the returned reference
    // point at the Choice itself, which stays where it is when its owner moves into m_owned.
    Choice &choice(QBoxLayout *into, std::int32_t bit, const QString &name, const QString &label,
        std::initializer_list<QString> entries, int width, CodeLookup lookup, bool blankLooked = false,
        std::initializer_list<QString> captions = {})
    {
        auto ch = std::make_unique<Choice>();
        ch->name = name;
        ch->lookup = std::move(lookup);
        ch->blankLooked = blankLooked;
        QHBoxLayout *row = part(into, bit, label);
        // The row's parent is the group box made by part(). Using it as parent for the controls
        // lets them follow the box when an option bit disables it.
        QWidget *box = row->parentWidget();
        ch->all = new QRadioButton(QStringLiteral("All"), box);
        ch->all->setObjectName(name + QStringLiteral("_A"));
        ch->selected = new QRadioButton(QStringLiteral("Selected:"), box);
        ch->selected->setObjectName(name + QStringLiteral("_S"));
        auto *options = new QButtonGroup(box);
        options->addButton(ch->all);
        options->addButton(ch->selected);
        row->addWidget(ch->all);
        row->addWidget(ch->selected);
        auto caption = captions.begin();
        int n = 0;
        for (const QString &entryName : entries) {
            // With captions, each entry has its own in front. Without them "to" goes before every
            // entry but the first, so a range reads entry, "to", entry, and the single vendor
            // entry gets no label.
            if (caption != captions.end())
                row->addWidget(new QLabel(*caption++, box));
            else if (n > 0)
                row->addWidget(new QLabel(QStringLiteral("to"), box));
            auto *e = new QLineEdit(box);
            e->setObjectName(entryName);
            e->setMaxLength(width);
            row->addWidget(e, 1);
            // The plain pointer is captured because `ch` gives up the object before the first
            // signal arrives.
            Choice *raw = ch.get();
            QAbstractButton *button = addButton(
                entryName + QStringLiteral("_LOOKUP"), QStringLiteral("..."), [this, raw, e] { pick(*raw, e); }, row);
            QObject::connect(e, &QLineEdit::editingFinished, window(), [this, raw, e] {
                // An entry that is switched off is not looked up, so leaving it opens no selection
                // window.
                if (e->isEnabled())
                    acceptEntry(*raw, e);
            });
            ch->entries.push_back(e);
            ch->buttons.push_back(button);
            ++n;
        }
        Choice *raw = ch.get();
        // Tied to `clicked`, which Qt sends for a user's click but not for setChecked. The opening
        // state must therefore be set by hand below, and setting it does not clear the entries.
        const auto apply = [this, raw] { setSelected(*raw, raw->selected->isChecked()); };
        QObject::connect(ch->all, &QRadioButton::clicked, window(), apply);
        QObject::connect(ch->selected, &QRadioButton::clicked, window(), apply);
        m_choices.push_back(raw);
        // `ch` is empty from here on; only `raw` may be used.
        m_owned.push_back(std::move(ch));
        // Every option opens at All: its entries off (and blank, the vendor apart).
        raw->all->setChecked(true);
        for (QWidget *w : raw->entries)
            w->setEnabled(false);
        for (QWidget *w : raw->buttons)
            w->setEnabled(false);
        return *raw;
    }

    // Going back to All wipes the codes, so that acceptAll and takeAnswers meet blanks and not a
    // forgotten range. Clearing from code sends no editingFinished, so no lookup follows.
    void setSelected(Choice &ch, bool selected)
    {
        for (QWidget *w : ch.entries)
            w->setEnabled(selected);
        for (QWidget *w : ch.buttons)
            w->setEnabled(selected);
        if (!selected)
            for (QLineEdit *e : ch.entries)
                e->clear();
    }

    // A typed code: on file, or picked in the selection window; false with the focus on the entry.
    bool acceptEntry(Choice &ch, QLineEdit *e)
    {
        // Group codes are cut to five before the lookup. A blank product group is still looked up,
        // as a blank code of type "P", while a blank account is accepted at once.
        const QString code = ch.blankLooked ? rt::cutToWidth(e->text().trimmed(), 5) : e->text().trimmed();
        if ((code.isEmpty() && !ch.blankLooked) || !ch.lookup.exists || ch.lookup.exists(code))
            return true;
        // Reached only with a code that was not found. A picked code replaces the text and is not
        // looked up again; closing the window without a choice gives false, which also stops
        // acceptAll.
        if (ch.lookup.pick)
            if (const std::optional<QString> picked = ch.lookup.pick(code)) {
                e->setText(*picked);
                return true;
            }
        e->setFocus();
        return false;
    }

    // The button's way in: unlike acceptEntry it opens the window even when the typed code is on
    // file. Without a choice the typed text stays as it was.
    void pick(Choice &ch, QLineEdit *e)
    {
        if (!ch.lookup.pick)
            return;
        if (const std::optional<QString> picked = ch.lookup.pick(e->text().trimmed()))
            e->setText(*picked);
        else
            e->setFocus();
    }

    // "All" ticked: every account (or product); else only those marked with the button.
    QCheckBox *selection(QBoxLayout *into, const QString &name, const QString &label, const QString &buttonText,
        std::function<void()> open, std::uint8_t selected)
    {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(label, window()));
        QCheckBox *all = check(row, name, QStringLiteral("All"), selected == 0);
        QAbstractButton *button = addButton(name + QStringLiteral("_BUTTON"), buttonText, std::move(open), row);
        // `toggled` fires only on a later change, so the opening state has to be set here.
        button->setEnabled(!all->isChecked());
        QObject::connect(all, &QCheckBox::toggled, window(), [button](bool on) { button->setEnabled(!on); });
        row->addStretch(1);
        into->addLayout(row);
        return all;
    }

    std::int32_t m_options;
    // The working copy made by GetSales, not the caller's record.
    RPTOPTIONGRP &m_record;
    // Owns the options; the Choice pointers in the other members all point into it. The widgets
    // belong to their Qt parents.
    std::vector<std::unique_ptr<Choice>> m_owned;
    // In order of creation, which is also the order in which acceptAll looks up the entries: sales
    // person first, vendor last.
    std::vector<Choice *> m_choices;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QCheckBox *m_export = nullptr;
    Choice *m_salesman = nullptr;
    Choice *m_account = nullptr;
    Choice *m_area = nullptr;
    Choice *m_product = nullptr;
    Choice *m_group = nullptr;
    Choice *m_income = nullptr;
    Choice *m_comtype = nullptr;
    Choice *m_dept = nullptr;
    Choice *m_vendor = nullptr;
    std::array<QCheckBox *, 4> m_saleType {};
    std::array<QCheckBox *, 4> m_prodType {};
    QCheckBox *m_zero = nullptr;
    QLineEdit *m_title = nullptr;
    // Each button with the value it puts into ALL_8: "1", "3" or "A".
    std::vector<std::pair<QString, QRadioButton *>> m_prices;
    QCheckBox *m_accAll = nullptr;
    QCheckBox *m_prodAll = nullptr;
};

} // namespace

// Builds the two functions of a lookup over one table. Both keep a reference to its file manager
// and use its record buffer, so the file must outlive them and each check or pick changes the
// table's current record.
CodeLookup tableCodeLookup(ui::WindowContext &context, abc::FileManager &(*access)(abc::Context &), const char *key,
    const char *field, std::function<void(ui::WindowContext &)> list, const QString &type)
{
    abc::FileManager &file = access(kmsys::records(context));
    GV_CHKOPEN.openShown(file);
    // Column positions are resolved once, after the table is opened, and captured as numbers. A
    // type column of -1 means that the key has no type part.
    const int code = file.columnOf(field);
    const int typeColumn = type.isEmpty() ? -1 : file.columnOf("TYPE");
    return {
        [&file, key, code, typeColumn, type](const QString &value) {
            // Clearing has to come before the key fields are set, or it would wipe them; it also
            // keeps values of an earlier record out of the key.
            file.clearBuffer();
            if (typeColumn >= 0)
                file.setColumn(typeColumn, type);
            file.setColumn(code, value);
            return file.fetch(key).ok();
        },
        [&context, &file, code, list](const QString &) -> std::optional<QString> {
            // The list window does not return the code: it is read from the file's buffer
            // afterwards, so `list` must leave the chosen record in this same file. Without a
            // selection the buffer is not read.
            if (!context.selectWith([&] { list(context); }))
                return std::nullopt;
            return rt::clip(store::asText(file.column(code)));
        },
    };
}

// The copy is made while the lock is held, so the caller may keep the result without it.
QString salesVendorDefault()
{
    QMutexLocker lock(&vendorMutex());
    return vendorDefault();
}

void setSalesVendorDefault(const QString &vendor)
{
    QMutexLocker lock(&vendorMutex());
    vendorDefault() = vendor;
}

// Gives the options when the prompt ends with result 0. With any other result it gives nothing,
// and `record` is not assigned.
std::optional<SalesOptions> GetSales(
    ui::WindowContext &context, const QString &, const QString &caption, std::int32_t options, RPTOPTIONGRP &record)
{
    // The window works on a copy, so a cancel leaves the caller's record as it was.
    RPTOPTIONGRP working = record;
    SalesPrompt prompt(context, caption, options, working);
    prompt.run();
    if (prompt.result() != 0)
        return std::nullopt;
    // The prompt still refers to `working`, so nothing may use the prompt's record after this
    // move; `chosen` is a separate object and stays valid.
    record = std::move(working);
    return prompt.chosen;
}

// Builds the ten lines at fixed positions, so readers must go by index. The order is not that of
// the option numbers: the account (ALL_2) comes before the sales person (ALL_1).
SalesCriteriaLines salesCriteriaLines(const SalesOptions &o, const QString &title, const QString &datePicture)
{
    // For "S" with "A10" and "A20" the line reads "A10 to A20"; with "A" the codes are ignored, so
    // a remembered code cannot show.
    const auto range = [](const QString &all, const QString &first, const QString &last) {
        return all == u"A" ? QStringLiteral("All") : rt::clip(first) + QStringLiteral(" to ") + rt::clip(last);
    };
    SalesCriteriaLines lines;
    lines.RPT_TITLE = rt::cutToWidth(title, 60);
    std::array<QString, 10> &h = lines.HDR;
    h[0] = rt::FORMAT(o.DATE1, datePicture).trimmed() + QStringLiteral(" to ") + rt::FORMAT(o.DATE2, datePicture).trimmed();
    h[1] = range(o.ALL_2, o.ID_NO1, o.ID_NO2);
    h[2] = range(o.ALL_1, o.SALESMAN1, o.SALESMAN2);
    h[3] = range(o.ALL_3, o.AREA1, o.AREA2);
    h[4] = range(o.ALL_4, o.PROD1, o.PROD2);
    // Clipped before each addition: the blank after each comma is lost.
    const char *types[] = { "Invoice, ", "Debit Note, ", "Credit Note, ", "Cash Sale" };
    // Invoice and Cash Sale ticked: "Invoice, " is clipped to "Invoice," before the next text is
    // added, giving "Invoice,Cash Sale".
    for (std::size_t t = 0; t < 4; ++t)
        if (o.SALE_TYPE[t] == 1)
            h[5] = rt::clip(h[5]) + QString::fromLatin1(types[t]);
    h[6] = range(o.ALL_5, o.GRP, o.GRP2);
    h[7] = o.ALL_6 == u"A" ? QStringLiteral("All")
                           : rt::clip(o.SALE_GL[0]) + QStringLiteral(", ") + rt::clip(o.SALE_GL[1]) + QStringLiteral(", ")
            + rt::clip(o.SALE_GL[2]);
    h[8] = range(o.ALL_7, o.COMTYPE1, o.COMTYPE2);
    // These begin with their comma, so their blanks stay.
    h[9] = o.PRODTYPE[0] == 1 ? QStringLiteral("Normal") : QString();
    const char *prodTypes[] = { ", Service", ", Text", ", Other" };
    // The texts start at Service, hence t - 1. With PRODTYPE 1, 0, 1, 0 the line starts as
    // "Normal", and t = 2 adds ", Text" for "Normal, Text".
    for (std::size_t t = 1; t < 4; ++t)
        if (o.PRODTYPE[t] == 1)
            h[9] = rt::clip(h[9]) + QString::fromLatin1(prodTypes[t - 1]);
    const int widths[] = { 50, 50, 50, 40, 50, 40, 40, 40, 40, 40 };
    for (std::size_t i = 0; i < 10; ++i)
        h[i] = rt::clip(rt::cutToWidth(h[i], widths[i]));
    return lines;
}

// Copies the window's options and the record's selections into the work file, overwriting what was
// there. Pass the record as GetSales left it, or the title tab's selection switches are lost. The
// export choice (ALL_12) is not passed on and stays with the options.
void applySalesOptions(CSALESWORKFILE &w, const SalesOptions &o, const RPTOPTIONGRP &r, std::uint8_t tp)
{
    w.TP = tp;
    w.TYPE1 = 1;
    w.DATE1 = o.DATE1;
    w.DATE2 = o.DATE2;
    w.SELSALESMAN = o.ALL_1;
    w.SALESMAN1 = o.SALESMAN1;
    w.SALESMAN2 = o.SALESMAN2;
    w.SELAREA = o.ALL_3;
    w.AREA1 = o.AREA1;
    w.AREA2 = o.AREA2;
    w.SELID_NO = o.ALL_2;
    w.ID_NO1 = o.ID_NO1;
    w.ID_NO2 = o.ID_NO2;
    w.SELPROD = o.ALL_4;
    w.PROD1 = o.PROD1;
    w.PROD2 = o.PROD2;
    for (std::size_t t = 0; t < 4; ++t) {
        // Brought to 0 or 1: any stored value other than 1 counts as not ticked.
        w.TRANTYPE[t] = o.SALE_TYPE[t] == 1 ? 1 : 0;
        w.PRODTYPE[t] = o.PRODTYPE[t] == 1 ? 1 : 0;
    }
    w.SELPRODGRP = o.ALL_5;
    w.PRODGRP1 = o.GRP;
    w.PRODGRP2 = o.GRP2;
    w.SELSALEGL = o.ALL_6;
    w.SALEGL = o.SALE_GL;
    w.SELCOMTYPE = o.ALL_7;
    // Cut to five, the same length that the entry allows and acceptEntry looks up.
    w.COMTYPE1 = rt::cutToWidth(o.COMTYPE1, 5);
    w.COMTYPE2 = rt::cutToWidth(o.COMTYPE2, 5);
    w.SELTRANSPRICE = o.ALL_8;
    w.SELGLDEPT = o.ALL_10;
    w.GLDEPT1 = o.GLDEPT1;
    w.GLDEPT2 = o.GLDEPT2;
    // No control for these: all, blank ranges.
    w.SELGLGRP = w.SELGLPROJ = w.SELACODEA = QStringLiteral("A");
    w.SELVENDOR = o.ALL_14;
    w.VENDOR1 = o.VENDOR1;
    w.SELZEROAMOUNT = o.ALL_15;
    // From here the values come from the record, not from `o`. The prompt itself sets only
    // SELACC_CODE and SELPROD_CODE among the switches; the batch range, for one, passes through as
    // the caller had it.
    w.SELBATCHNO = r.SELBATCHNO;
    w.BATCHNO1 = r.BATCHNO1;
    w.BATCHNO2 = r.BATCHNO2;
    w.SELACC_CODE = r.SELACC_CODE;
    w.SELPROD_CODE = r.SELPROD_CODE;
    w.SELACODERANDOM = r.SELACODERANDOM;
    w.SELHEADERGLGRP = r.SELHEADERGLGRP;
    w.HEADERGLGRP = r.HEADERGLGRP;
    w.ACCSELECTEDQ = r.ACCSELECTEDQ;
    w.PRODSELECTEDQ = r.PRODSELECTEDQ;
    w.CTRLCODESELECTEDQ = r.CTRLCODESELECTEDQ;
    w.GROUPSELECTEDQ = r.GROUPSELECTEDQ;
    // Fixed for every caller; a report that needs other values must set them after this call.
    w.GENERATEITEM = 1;
    w.PROCESSBRANDCODE = 0;
    w.CREATEITEMQ = 0;
}
