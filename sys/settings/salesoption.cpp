/*
 * Shows and saves the settings for decimal places, invoice checks, automatic calculation and the
 * three colours of the sales order item list. Init() fills the controls from GV_SYSOPTION and from
 * a colour record in SALECTRL; edits stay in the controls and in m_colour until OK. ok() then
 * writes the colours, followed by the receivables, order and inventory groups, each with its own
 * update call, and stops at the first failure. readSalesOrderColours() gives the stored colours to
 * this window and to other callers, and the colour dialog can be replaced through
 * setColourChooser().
 */
#include "sys/settings/settings.h"
#include "sys/settings/controls.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/salectrl.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <array>
#include <functional>

namespace
{

// One default per row, in the same byte order as the stored values: 255 is pure red, 32768
// (0x008000) a medium green, and 16711808 (0xFF0080) has red 128, green 0 and blue 255, a violet.
constexpr std::array<std::int32_t, 3> kDefaultColours { 255, 32768, 16711808 };

// Windows colour values keep red in the low byte.
QColor toColor(std::int32_t value)
{
    // For 16711808 the low byte gives red 128, the middle byte green 0 and the high byte blue 255.
    // Bits above the third byte are ignored.
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}
std::int32_t fromColor(const QColor &c)
{
    // The inverse of toColor(): red 128, green 0, blue 255 become 128 + 0 + 16711680 = 16711808.
    // Transparency is not kept.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Fetches the single record that holds the colours into the buffer belonging to `db`, where the
// caller reads it. False means either that the file could not be opened or that the fetch failed;
// ok() tells the two apart by asking whether the file is open.
bool fetchColourRecord(abc::Context &db)
{
    abc::FileManager &file = kmdata::Access_SALECTRL(db);
    if (!GV_CHKOPEN.OPENFILE(file).ok())
        return false;
    auto &rec = kmdata::SALECTRL_RECORD(db);
    // The buffer is cleared before the key fields are set, so that no values of an earlier record
    // remain in it. Both fields have to be filled before the fetch by key.
    file.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = "OPT1";
    return file.fetch("PK_TYPE1").ok();
}

ColourChooser &colourChooser()
{
    // A local static is created on the first call and shared by later ones. Returning it by
    // reference is what lets setColourChooser() replace it. The dialog returns an invalid colour
    // when the user cancels, which is passed on as an empty optional.
    static ColourChooser chooser = [](std::int32_t current) -> std::optional<std::int32_t> {
        const QColor c = QColorDialog::getColor(toColor(current), nullptr, QStringLiteral("Choose Color"));
        return c.isValid() ? std::optional<std::int32_t>(fromColor(c)) : std::nullopt;
    };
    return chooser;
}

QSpinBox *spin(QWidget *parent, const char *name, int low, int high, int value)
{
    auto *s = named(new QSpinBox(parent), QString::fromLatin1(name));
    // The range is set before the value, because a spin box limits a value to the range it has at
    // that moment. With a range of 0 to 4, a stored 7 shows as 4, and OK then saves the 4.
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

// Quantity of decimal places as shown; a stored value outside the spin's range is kept in range.
class SalesOptionWindow : public ui::WindowManager
{
public:
    explicit SalesOptionWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("SaleSystemOption"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Inventory / Sales / Pruchase System Settings"));
        setHelpTopic(QStringLiteral("kestrova.chm::Tools\\SalesSystemSetting.htm"));
        // Rows stored as zero arrive here already replaced by their defaults, so pressing OK
        // without choosing a colour writes those defaults to the record.
        const SalesOrderColours colours = readSalesOrderColours();
        for (int i = 0; i < 3; ++i)
            m_colour[i] = colours.colour[i];
        const CSYSOPTION &o = GV_SYSOPTION;
        auto *tabs = new QTabWidget(window());
        layout()->addWidget(tabs);

        auto *general = new QWidget(tabs);
        auto *g = new QFormLayout(general);
        g->addRow(new QLabel(QStringLiteral("Quantity Decimal Place:"), general));
        m_invoiceQty = spin(general, "INVOICEQTYDECPLACE", 0, 4, o.ARGRP.QTYDECPLACE);
        g->addRow(QStringLiteral("Invoice/Debit Note/Credit note/Cash Sale:"), m_invoiceQty);
        m_inventoryQty = spin(general, "INVENTORYQTYDECPLACE", 0, 4, o.INVGRP.QTYDECPLACE);
        g->addRow(QStringLiteral("Inventory transaction:"), m_inventoryQty);
        m_poQty = spin(general, "POQTYDECPLACE", 0, 4, o.ORDERPROGRP.POQTYDECPLACE);
        g->addRow(QStringLiteral("Purchase Order:"), m_poQty);
        m_soQty = spin(general, "SOQTYDECPLACE", 0, 4, o.ORDERPROGRP.SOQTYDECPLACE);
        g->addRow(QStringLiteral("Sales Order:"), m_soQty);
        auto *quote = new QHBoxLayout;
        m_quoteQty = spin(general, "QUOTEQTYDECPLACE", 0, 4, o.ORDERPROGRP.QUOTEQTYDECPLACE);
        m_quotePrice = spin(general, "QUOTEPRICEDECPLACE", 2, 4, o.ORDERPROGRP.QUOTEPRICEDECPLACE);
        quote->addWidget(m_quoteQty);
        quote->addWidget(m_quotePrice);
        g->addRow(QStringLiteral("Quotation:"), quote);
        tabs->addTab(general, QStringLiteral("General"));

        auto *inventory = new QWidget(tabs);
        auto *iv = new QVBoxLayout(inventory);
        iv->addWidget(
            new QLabel(QStringLiteral("Check if invoice exists when generate from DO (1 to 1 case):"), inventory));
        // Each button's id in the group is the value that is stored, so the buttons can be shown
        // in the order 0, 2, 1 without any translation.
        m_checkInvoice = new QButtonGroup(inventory);
        const std::pair<const char *, int> checks[] = { { "No check", 0 }, { "Block", 2 }, { "Warning", 1 } };
        for (const auto &[text, value] : checks) {
            auto *r = named(new QRadioButton(QString::fromLatin1(text), inventory),
                QStringLiteral("IV_CHECKINVOICEGEN_%1").arg(value));
            m_checkInvoice->addButton(r, value);
            iv->addWidget(r);
        }
        // A stored value that matches no button yields a null pointer here, and the group then
        // starts with nothing checked.
        if (auto *b = m_checkInvoice->button(o.INVGRP.CHECKINVOICEGEN))
            b->setChecked(true);
        tabs->addTab(inventory, QStringLiteral("&Inventory"));

        auto *sales = new QWidget(tabs);
        auto *s = new QVBoxLayout(sales);
        CSYSOPTION &w = GV_SYSOPTION;
        // Each entry ties a check box to the option byte it edits. The pointers lead into
        // GV_SYSOPTION itself, so ok() can store the states in one loop; adding an option to this
        // table gives it a check box and has it stored.
        m_flags = {
            { "POAUTOCALCITEMAMT", "Auto calculate purchase order item amount", &w.ORDERPROGRP.POAUTOCALCITEMAMT },
            { "SOAUTOCALCITEMAMT", "Auto calculate sales order item amount", &w.ORDERPROGRP.SOAUTOCALCITEMAMT },
            { "QUOTEAUTOCALCITEMAMT", "Auto calculate quotation item amount", &w.ORDERPROGRP.QUOTEAUTOCALCITEMAMT },
            { "AUTOCALCTAX", "Auto calculate tax amount in invoice", &w.ARGRP.AUTOCALCTAX },
            { "CALCTAXSHIPPING", "Calculate tax for shipping charges in invoice", &w.ARGRP.CALCTAXSHIPPING },
            { "CALCTAXLABOR", "Calculate tax for labor charges in invoice", &w.ARGRP.CALCTAXLABOR },
            { "AR_AUTOCALCINVOICEAMT", "Invoice", &w.ARGRP.AUTOCALCINVOICEAMT },
            { "AR_AUTOCALCCASHSALEAMT", "Cash Sale", &w.ARGRP.AUTOCALCCASHSALEAMT },
            { "AR_AUTOCALCDNAMT", "Debit Note", &w.ARGRP.AUTOCALCDNAMT },
            { "AR_AUTOCALCCNAMT", "Credit Note", &w.ARGRP.AUTOCALCCNAMT },
        };
        for (std::size_t i = 0; i < m_flags.size(); ++i) {
            // Entry 6, "Invoice", is the first of the four that belong under this heading.
            // Inserting or removing a flag ahead of it means changing this number too.
            if (i == 6)
                s->addWidget(new QLabel(QStringLiteral("Automatic calculate item amount:"), sales));
            auto *c = named(
                new QCheckBox(QString::fromLatin1(m_flags[i].text), sales), QString::fromLatin1(m_flags[i].name));
            // A box is checked for the value 1 alone; any other value shows as unchecked and is
            // stored as 0 by OK.
            c->setChecked(*m_flags[i].member == 1);
            m_checks.push_back(c);
            s->addWidget(c);
        }
        s->addWidget(new QLabel(QStringLiteral("Color in sales order item list:"), sales));
        auto *grid = new QGridLayout;
        s->addLayout(grid);
        grid->addWidget(new QLabel(QStringLiteral("Quantity Delivered"), sales), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Quantity to deliver"), sales), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("Colour"), sales), 0, 3);
        // The headings take row 0 of the grid, so colour i sits in row i + 1: its texts in columns
        // 0 to 2, the sample in column 3 and the button in column 4.
        const char *rows[3][3]
            = { { "1)", "0 or partial", "0" }, { "2)", "0", "=Quantity ordered" }, { "3)", "0 or Partial", ">0" } };
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c)
                grid->addWidget(new QLabel(QString::fromLatin1(rows[i][c]), sales), i + 1, c);
            m_sample[i] = named(new QLabel(sales), QStringLiteral("COLOUR%1").arg(i + 1));
            m_sample[i]->setMinimumSize(40, 16);
            // A label does not normally paint its own background; without this the Window colour
            // set by paint() would not be seen.
            m_sample[i]->setAutoFillBackground(true);
            grid->addWidget(m_sample[i], i + 1, 3);
            // The row number is captured by value because the handler runs long after the loop has
            // ended. An empty result from the chooser leaves the colour and the sample unchanged.
            grid->addWidget(addButton(QStringLiteral("SelectColor%1").arg(i + 1), QStringLiteral("Select Color"),
                                [this, i] {
                                    if (const auto c = colourChooser()(m_colour[i])) {
                                        m_colour[i] = *c;
                                        paint();
                                    }
                                }),
                i + 1, 4);
        }
        tabs->addTab(sales, QStringLiteral("&Sales/Purchase"));
        // The samples have to exist before this call, which uses all three.
        paint();

        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        return rt::Level::Benign;
    }

    std::int32_t colour(int row) const { return m_colour[row]; }

private:
    void paint()
    {
        for (int i = 0; i < 3; ++i) {
            QPalette p = m_sample[i]->palette();
            // A zero stands for a colour that was never set, so the row's default is shown in its
            // place, while the tool tip gives the number as it is held.
            p.setColor(QPalette::Window, toColor(m_colour[i] ? m_colour[i] : kDefaultColours[i]));
            m_sample[i]->setPalette(p);
            m_sample[i]->setToolTip(QString::number(m_colour[i]));
        }
    }

    void ok()
    {
        abc::Context db(kmdata::registry());
        // File, record and the fetch below share one context, so the record that was fetched is
        // the one changed and written back. Fields this window does not edit keep their fetched
        // values on an update.
        abc::FileManager &file = kmdata::Access_SALECTRL(db);
        auto &rec = kmdata::SALECTRL_RECORD(db);
        const bool found = fetchColourRecord(db);
        // When the file could not be opened the colours are passed over and the other options are
        // still saved.
        if (file.isOpen()) {
            if (!found) {
                // Without a stored record the buffer is started afresh with the same key that
                // fetchColourRecord() looks for, and a new OID is drawn. An existing record keeps
                // its OID.
                file.clearBuffer();
                rec.TYPE1 = "SO1";
                rec.CODESTR = "OPT1";
                rec.OID = GV_CSYSTEM.GETOID(2);
            }
            rec.SYSTEM3 = m_colour[0];
            rec.SYSTEM4 = m_colour[1];
            rec.SYSTEM5 = m_colour[2];
            if (!(found ? file.update() : file.insert()).ok())
                return failed(QStringLiteral("Unable to save the sales order colours."));
        }
        CSYSOPTION &o = GV_SYSOPTION;
        // The flags belong to both the receivables and the order group, so they are all stored
        // before the first of the two update calls below.
        for (std::size_t i = 0; i < m_flags.size(); ++i)
            *m_flags[i].member = m_checks[i]->isChecked() ? 1 : 0;
        o.ARGRP.QTYDECPLACE = static_cast<std::uint8_t>(m_invoiceQty->value());
        // These update calls report success as 0. A failure returns at once: groups saved before
        // it stay saved, and later ones are not attempted.
        if (o.UPDATEARVALUE() != 0)
            return failed(QStringLiteral("Unable to save the invoice options."));
        o.ORDERPROGRP.POQTYDECPLACE = static_cast<std::uint8_t>(m_poQty->value());
        o.ORDERPROGRP.SOQTYDECPLACE = static_cast<std::uint8_t>(m_soQty->value());
        o.ORDERPROGRP.QUOTEQTYDECPLACE = static_cast<std::uint8_t>(m_quoteQty->value());
        o.ORDERPROGRP.QUOTEPRICEDECPLACE = static_cast<std::uint8_t>(m_quotePrice->value());
        if (o.UPDATEORDERPROVALUE() != 0)
            return failed(QStringLiteral("Unable to save the order options."));
        o.INVGRP.QTYDECPLACE = static_cast<std::uint8_t>(m_inventoryQty->value());
        // With no button checked the group reports -1, which is raised to 0, "No check", before it
        // is narrowed to an unsigned byte.
        o.INVGRP.CHECKINVOICEGEN = static_cast<std::uint8_t>(std::max(0, m_checkInvoice->checkedId()));
        if (o.UPDATEINVENTORYVALUE() != 0)
            return failed(QStringLiteral("Unable to save the inventory options."));
        post(ui::RequestCompleted);
    }

    // A write that failed: the box shows its error and the window stays open with what was set, for
    // another OK or Cancel.
    static void failed(const QString &text) { GV_CTERMS.ERRMSG(2, text); }

    struct Flag {
        const char *name;
        const char *text;
        std::uint8_t *member;
    };
    std::vector<Flag> m_flags;
    // Runs parallel to m_flags: box i shows and sets flag i, so both must be filled in the same
    // order.
    std::vector<QCheckBox *> m_checks;
    // The working copy of the colours, changed by the chooser and written to the record by ok();
    // cancelling simply drops it.
    std::array<std::int32_t, 3> m_colour {};
    std::array<QLabel *, 3> m_sample {};
    QSpinBox *m_invoiceQty = nullptr;
    QSpinBox *m_inventoryQty = nullptr;
    QSpinBox *m_poQty = nullptr;
    QSpinBox *m_soQty = nullptr;
    QSpinBox *m_quoteQty = nullptr;
    QSpinBox *m_quotePrice = nullptr;
    QButtonGroup *m_checkInvoice = nullptr;
};

} // namespace

// Replaces the chooser for all sales option windows, including open ones, since the buttons look
// it up at each click.
void setColourChooser(ColourChooser chooser)
{
    colourChooser() = std::move(chooser);
}

SalesOrderColours readSalesOrderColours()
{
    // If the record cannot be fetched, this default-constructed value is returned as it is.
    SalesOrderColours colours;
    abc::Context db(kmdata::registry());
    if (!fetchColourRecord(db))
        return colours;
    const auto &rec = kmdata::SALECTRL_RECORD(db);
    const std::int32_t stored[] = { rec.SYSTEM3, rec.SYSTEM4, rec.SYSTEM5 };
    // Each row falls back on its own: stored values 0, 255, 0 give the first default, then 255,
    // then the third default.
    for (int i = 0; i < 3; ++i)
        colours.colour[i] = stored[i] != 0 ? stored[i] : kDefaultColours[i];
    return colours;
}

std::unique_ptr<ui::WindowManager> makeSaleSystemOption(ui::WindowContext &context)
{
    return std::make_unique<SalesOptionWindow>(context);
}

int SaleSystemOption(QMdiArea *area)
{
    // The window is not built here; startThread() is handed the factory above together with the
    // area.
    return ui::WindowManager::startThread(&makeSaleSystemOption, area);
}
