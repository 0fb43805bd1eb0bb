/*
 * Shows the component taxes of a consolidated tax code on an amount and lets the user edit the
 * three rates. Init looks the code up and builds the grid; from then on one ConsolidatedTax value
 * holds the working figures. Calculate reads the typed rates into it, recalculates and redraws,
 * while OK reads the rates once more and copies the figures out. The caller's arrays are held by
 * reference and written on OK alone, so Cancel has nothing to undo.
 */
#include "trade/ledger/consolidatedtax.h"

#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/objects/invoicelines.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The three array members refer to the caller's variables, which must outlive the window; the base
// and the tax code are copies. Edits stay in the line edits until takeRates moves them into m_tax.
class UpdateArInvoiceTaxWindow : public ui::WindowManager
{
public:
    UpdateArInvoiceTaxWindow(ui::WindowContext &context, std::array<QString, 3> &codes, const rt::Decimal &base,
        std::array<rt::Decimal, 3> &rates, std::array<rt::Decimal, 3> &amounts, const QString &taxCode)
        : WindowManager(context, s("UpdateArInvoiceTax"))
        , m_codes(codes)
        , m_rates(rates)
        , m_amounts(amounts)
        , m_base(base)
        , m_taxCode(taxCode)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Consolidated Tax Calculation"));
        setHelpTopic(s("kestrova.chm::Main_Menu/Sales/CustomerInvoice.htm"));
        m_tax = consolidatedTax(kmsys::records(context()), m_taxCode, m_base);
        // An unknown code does not close the window: after the warning it opens on an empty
        // ConsolidatedTax, so the later steps work on blank rows and not on the failed lookup.
        if (!m_tax.found) {
            rt::message(
                s("Invalid conslidated tax code ") + rt::clip(m_taxCode), rt::kInformationWindow, rt::Icon::Warning);
            m_tax = ConsolidatedTax();
        }
        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel(s("Invoice amount:"), window()), 0, 0, 1, 2);
        auto *base = new QLabel(number(m_base, "@n-14.2"), window());
        base->setObjectName(s("BASE"));
        grid->addWidget(base, 0, 3, Qt::AlignRight);
        for (int n = 0; n < 3; ++n) {
            // Grid row 0 holds the invoice amount and row 4 the totals, so component n goes to row
            // n + 1. For n = 2 that is row 3, with the object names CODE3, DESC3, RATE3 and
            // AMOUNT3.
            const int row = n + 1;
            const QString suffix = QString::number(n + 1);
            grid->addWidget(new QLabel(suffix + s("."), window()), row, 0);
            m_code[n] = label(s("CODE") + suffix, m_tax.rows[n].code);
            grid->addWidget(m_code[n], row, 1);
            m_desc[n] = label(s("DESC") + suffix, m_tax.rows[n].description);
            m_desc[n]->setMinimumWidth(m_desc[n]->fontMetrics().averageCharWidth() * 40);
            grid->addWidget(m_desc[n], row, 2);
            m_rate[n] = new QLineEdit(window());
            m_rate[n]->setObjectName(s("RATE") + suffix);
            m_rate[n]->setMaximumWidth(m_rate[n]->fontMetrics().averageCharWidth() * 10);
            watch(m_rate[n]);
            grid->addWidget(m_rate[n], row, 3);
            m_amount[n] = label(s("AMOUNT") + suffix, QString());
            m_amount[n]->setMinimumWidth(m_amount[n]->fontMetrics().averageCharWidth() * 17);
            m_amount[n]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(m_amount[n], row, 4);
        }
        grid->addWidget(new QLabel(s("Total Tax:"), window()), 4, 2, Qt::AlignRight);
        m_totalRate = label(s("TOTAL_RATE"), QString());
        grid->addWidget(m_totalRate, 4, 3);
        m_totalTax = label(s("TOTAL_TAX"), QString());
        m_totalTax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(m_totalTax, 4, 4);
        layout()->addLayout(grid);
        auto *buttons = new QHBoxLayout;
        addButton(
            s("Calculate"), s("Calculate"), [this] { calculate(); }, buttons);
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { copyBack(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        layout()->addLayout(buttons);
        show();
        return rt::Level::Benign;
    }

private:
    static QString number(const rt::Decimal &value, const char *picture)
    {
        return rt::FORMAT(value, s(picture)).trimmed();
    }

    QLabel *label(const QString &name, const QString &text)
    {
        auto *l = new QLabel(text, window());
        l->setObjectName(name);
        return l;
    }

    void show()
    {
        for (int n = 0; n < 3; ++n) {
            // The rate is blank just when the row has neither code nor rate: a rate typed into a
            // row without a code stays visible, and a coded row with rate zero still shows its
            // number.
            m_rate[n]->setText(m_tax.rows[n].rate.isZero() && m_tax.rows[n].code.isEmpty()
                    ? QString()
                    : number(m_tax.rows[n].rate, "@n7.2"));
            m_amount[n]->setText(m_tax.rows[n].code.isEmpty() ? QString() : number(m_tax.rows[n].amount, "@n-17.2"));
        }
        m_totalRate->setText(number(m_tax.rate, "@n_8.2"));
        m_totalTax->setText(number(m_tax.amount, "@n-14.2"));
    }

    // The rates as typed; a rate that reads as no number counts as 0.
    void takeRates()
    {
        for (int n = 0; n < 3; ++n) {
            const std::optional<rt::Decimal> rate = rt::Decimal::parse(m_rate[n]->text().trimmed());
            // Rates are kept to two decimals, so a typed 6.254 becomes 6.25.
            m_tax.rows[n].rate = rate ? rate->rounded(2) : rt::Decimal();
        }
    }

    void calculate()
    {
        // The recalculation works from the rates in m_tax, so the typed ones must be there first;
        // show() then writes the rounded rates back over the typed text.
        takeRates();
        recalculateTax(m_tax, m_base);
        show();
    }

    void copyBack()
    {
        // A rate edited since the last Calculate exists only in its line edit, so the fields are
        // read again before copying.
        takeRates();
        for (int n = 0; n < 3; ++n) {
            m_codes[n] = m_tax.rows[n].code;
            m_rates[n] = m_tax.rows[n].rate;
            m_amounts[n] = m_tax.rows[n].amount;
        }
        post(ui::RequestCompleted);
    }

    std::array<QString, 3> &m_codes;
    std::array<rt::Decimal, 3> &m_rates;
    std::array<rt::Decimal, 3> &m_amounts;
    rt::Decimal m_base;
    QString m_taxCode;
    ConsolidatedTax m_tax;
    std::array<QLabel *, 3> m_code {};
    std::array<QLabel *, 3> m_desc {};
    std::array<QLineEdit *, 3> m_rate {};
    std::array<QLabel *, 3> m_amount {};
    QLabel *m_totalRate = nullptr;
    QLabel *m_totalTax = nullptr;
};

} // namespace

std::int16_t UpdateArInvoiceTax(ui::WindowContext &context, std::array<QString, 3> &codes, const rt::Decimal &base,
    std::array<rt::Decimal, 3> &rates, std::array<rt::Decimal, 3> &amounts, const QString &taxCode)
{
    // The window writes through references to the caller's arrays, so it must not outlive this
    // call. The result is 0 after OK and Cancel alike and does not tell them apart.
    UpdateArInvoiceTaxWindow window(context, codes, base, rates, amounts, taxCode);
    window.run();
    return 0;
}

} // namespace kmtrade
