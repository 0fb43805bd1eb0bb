/*
 * Produces four product and stock listings and the prompts that gather their options. A command
 * either runs a prompt, which writes its answers into a StockReportOptions for the report built
 * next, or, for the group list, builds the report straight from the run's argument. A report lays
 * out its bands in its constructor, opens its rows in prepare, sets pictures and heading values in
 * openReport and prints each row in takeRecord. The two balance reports work out a product's
 * figure in validateRecord and keep it in a member for takeRecord, so the two must run in that
 * order for the same row. The balance report can also write stored running quantities back while
 * it reads. The ranges last confirmed are shared by the prompts behind one mutex.
 */
#include "reports/kmrptb/stock/stockreports.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/runstamp.h"
#include "trade/objects/stockcalc.h"
#include "reports/kmrptb/stock/stocklisting.h"
#include "reports/kmrptb/stock/stocklookups.h"
#include "trade/objects/stockslice.h"
#include "sys/lookups/products.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QRadioButton>

#include <functional>
#include <limits>
#include <optional>

using namespace kmdata;
using namespace stocklisting;
using stocklookups::endCode;

namespace
{


// Appends the configured number of decimals, so a setting of 2 gives "@n-13.2". The reports ask
// for it in openReport, so they use the setting in force when the run opens, not when the report
// was built.
QString quantityPicture()
{
    return s("@n-13.") + QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
}

// The group and location ranges the last stock prompt was confirmed with: the group prompt's
// defaults, never a run's values.
struct LastStockRanges {
    // All four are empty until a prompt that stores them has been confirmed in this process, so
    // the group prompt may open with blank entries.
    QString grp1, grp2, area1, area2;
};

// Must be held for each use of lastRanges(). It is not recursive, so code holding it must not call
// anything that locks it again.
QMutex &lastMutex()
{
    static QMutex m;
    return m;
}

// Hands out the shared object itself, not a copy. Use the reference under lastMutex() and don't
// keep it after the lock is released.
LastStockRanges &lastRanges()
{
    static LastStockRanges last;
    return last;
}

// ---------------------------------------------------------------------------------------------
// The prompts

enum class StockPromptKind { Balance, Group, Price, ProductDate };

// One window class serves four prompts, with m_kind deciding which rows Init adds. Widgets of rows
// that were not added stay null, or their list stays empty, and takeAnswers relies on that to
// leave the matching options as the caller set them.
class StockPrompt : public ReportPrompt
{
public:
    // The options are held by reference and written in takeAnswers, so the caller's object must
    // outlive the prompt.
    StockPrompt(ui::WindowContext &context, const QString &procedure, const QString &caption, StockPromptKind kind,
        StockReportOptions &options)
        : ReportPrompt(context, procedure, caption)
        , m_kind(kind)
        , m_options(options)
    {
    }

    // The base has to set up first, and any level but Benign from it ends the work before a row is
    // added. Rows are added in the order of the calls below, so moving a call moves its row in the
    // window.
    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        abc::Context &db = kmsys::records(context());
        LastStockRanges last;
        {
            // The ranges are copied out under a short lock, so the table reads and widget building
            // that follow don't hold up another prompt.
            QMutexLocker lock(&lastMutex());
            last = lastRanges();
        }
        if (m_kind == StockPromptKind::Group) {
            Range &groups = addRange(s("G_GRP"), s("Product Group:"), groupLookup());
            fixedRange(groups, last.grp1, last.grp2);
        } else {
            Range &products = addRange(s("G_PROD"), s("Product:"), productLookup());
            // The opening range spans the whole product table: the false flag asks for the first
            // code in key order, the true flag for the last.
            fixedRange(products, endCode(Access_PRODUCT(db), "PROD_CODE_KEY", false, &PRODUCT_Record::PROD_CODE),
                endCode(Access_PRODUCT(db), "PROD_CODE_KEY", true, &PRODUCT_Record::PROD_CODE));
        }
        if (m_kind != StockPromptKind::Price) {
            Range &areas = addRange(s("G_AREA"), s("Location:"), locationLookup());
            // "All" stays ticked at opening; the chosen range starts at the first and last location
            // (the group prompt: where the last stock prompt left it).
            const bool group = m_kind == StockPromptKind::Group;
            const QString first
                = group ? last.area1 : endCode(Access_STC_LOC(db), "LOCATION_KEY", false, &STC_LOC_Record::LOCATION);
            const QString final
                = group ? last.area2 : endCode(Access_STC_LOC(db), "LOCATION_KEY", true, &STC_LOC_Record::LOCATION);
            // Codes are filled in only while both entries are blank, so clicking back to the
            // chosen range keeps what the user typed: with "A1" in the first entry and nothing in
            // the second, neither is touched. The handler holds areas by reference, so that Range
            // must stay at its address for as long as the button can be clicked.
            QObject::connect(areas.selected, &QRadioButton::clicked, window(), [&areas, first, final] {
                if (areas.from->text().isEmpty() && areas.to->text().isEmpty()) {
                    areas.from->setText(first);
                    areas.to->setText(final);
                }
            });
            // The price prompt never gets here, so its m_asAt stays null and the date in the
            // options is left alone.
            m_asAt = stocklookups::asAtEntry(*this);
            if (m_kind != StockPromptKind::ProductDate)
                addBalancesChoice();
        }
        if (m_kind == StockPromptKind::Price)
            addPriceStatus();
        // This leaves the Balance and Price kinds. For the other two the type boxes stay null and
        // the types in the options keep the caller's values.
        if (m_kind != StockPromptKind::Group && m_kind != StockPromptKind::ProductDate)
            addTypes();
        if (m_kind == StockPromptKind::Balance)
            addStatuses();
        if (m_kind == StockPromptKind::Price)
            addCosts();
        return rt::Level::Benign;
    }

    // OK checks the pairs before any code is looked up.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"OK" && !checkRanges())
            return rt::Level::Notify;
        return ReportPrompt::TakeAccepted(control);
    }

protected:
    // A group code is always looked up, a blank one too.
    bool acceptAll() override
    {
        // The other kinds have nothing further to look up here. Group codes are checked at this
        // point because the lookup's own exists test is not what covers blank ones.
        if (m_kind != StockPromptKind::Group)
            return true;
        // Used without a null test because Init adds the G_GRP range for this same kind.
        const Range *groups = range(s("G_GRP"));
        return stocklookups::acceptEntries(groupLookup(), { groups->from, groups->to }, true);
    }

    // Copies the window into the caller's options, then remembers the ranges. Options whose
    // widgets this kind lacks are skipped, so defaults set before the prompt survive it.
    void takeAnswers() override
    {
        const PromptAnswers a = answers();
        StockReportOptions &o = m_options;
        o.prod1 = a.text(s("G_PROD1"));
        o.prod2 = a.text(s("G_PROD2"));
        o.grp1 = a.text(s("G_GRP1"));
        o.grp2 = a.text(s("G_GRP2"));
        // The price prompt has no location row and counts as all locations. Testing the kind first
        // also means the option of a range that was never added is not asked for.
        o.allLocations = m_kind == StockPromptKind::Price || rangeOption(s("G_AREA")) == u"A";
        o.area1 = a.text(s("G_AREA1"));
        o.area2 = a.text(s("G_AREA2"));
        // The text is read back with the system's date picture, so it must be typed in that form.
        if (m_asAt)
            o.asAt = rt::deformatDate(m_asAt->text().trimmed(), GV_CSYSTEM.datePicture());
        if (m_withBalance)
            o.onlyWithBalance = m_withBalance->isChecked();
        // The index is the stored position, not the place on screen: the Text box is shown second
        // but sets types[2].
        for (std::size_t t = 0; t < m_types.size(); ++t)
            if (m_types[t])
                o.types[t] = m_types[t]->isChecked();
        for (std::size_t t = 0; t < m_statuses.size(); ++t)
            if (m_statuses[t])
                o.statuses[t] = m_statuses[t]->isChecked();
        // The buttons carry their letter in the "value" property. Taking character 0 needs that
        // value to be non-empty, which addPriceStatus ensures with its one-letter values. For the
        // other kinds the list is empty and priceStatus is unchanged.
        for (QRadioButton *b : m_priceStatus)
            if (b->isChecked())
                o.priceStatus = b->property("value").toString().at(0);
        // The option counts from 1 while the array counts from 0: the second button, "Average
        // Cost", gives cost 2, which PriceAnalysisReport reads as FRCOST_AVE.
        for (std::size_t c = 0; c < m_costs.size(); ++c)
            if (m_costs[c] && m_costs[c]->isChecked())
                o.cost = int(c) + 1;
        // Locations chosen in the balance or product date prompt also become the opening locations
        // of the next group prompt. Choosing All stores nothing, so the earlier location range is
        // kept rather than blanked.
        QMutexLocker lock(&lastMutex());
        if (m_kind == StockPromptKind::Group) {
            lastRanges().grp1 = o.grp1;
            lastRanges().grp2 = o.grp2;
        }
        if (m_kind != StockPromptKind::Price && !o.allLocations) {
            lastRanges().area1 = o.area1;
            lastRanges().area2 = o.area2;
        }
    }

private:
    // A range without the All choice: always the entries, starting at these codes.
    void fixedRange(Range &r, const QString &first, const QString &last)
    {
        stocklookups::fixedRange(*this, r, first, last);
    }

    CodeLookup productLookup()
    {
        return stocklookups::productLookup(context());
    }

    CodeLookup locationLookup()
    {
        return stocklookups::locationLookup(context());
    }

    // A group table that cannot be opened gives the same answer as a code that is not there. The
    // buffer is cleared before the key is filled, so nothing from an earlier row is left in it,
    // and the type is fixed to "P" because the same table holds groups of other types.
    bool groupExists(const QString &code)
    {
        abc::FileManager &fm = Access_GROUP(kmsys::records(context()));
        if (!GV_CHKOPEN.OPENFILE(fm).ok())
            return false;
        fm.clearBuffer();
        GROUP_Record &gro = fm.rec<GROUP_Record>();
        gro.TYPE = s("P");
        gro.GROUP = code;
        return fm.fetch("GROUP_KEY").ok();
    }

    // The lookup window and this method talk through the shared GROUP record: the type and
    // starting code are put there first, and the chosen code is read from it afterwards. If
    // nothing is selected the result is nullopt, which differs from a chosen blank code.
    std::optional<QString> pickGroup(const QString &start)
    {
        GROUP_Record &gro = GROUP_RECORD(kmsys::records(context()));
        gro.TYPE = s("P");
        gro.GROUP = start;
        if (!stocklookups::select(context(), [](ui::WindowContext &c) { Valid_Group(c, s("P")); }))
            return std::nullopt;
        return rt::clip(GROUP_RECORD(kmsys::records(context())).GROUP.str());
    }

    // Both functions capture this, so the lookup must not be used after the prompt is gone.
    CodeLookup groupLookup()
    {
        CodeLookup l;
        // Blank codes are looked up by acceptAll.
        l.exists = [this](const QString &code) { return groupExists(code); };
        l.pick = [this](const QString &start) { return pickGroup(start); };
        return l;
    }

    QHBoxLayout *row(const QString &label) { return stocklookups::promptRow(*this, label); }

    // "No" is ticked at opening, so products with a zero balance are listed unless the user asks
    // otherwise. Keeping the "Yes" button alone is enough, since the button group lets just one of
    // the two be checked.
    void addBalancesChoice()
    {
        QHBoxLayout *r = row(s("Print only stock with balances:"));
        m_withBalance = new QRadioButton(s("Yes"), window());
        m_withBalance->setObjectName(s("G_TYPE_1"));
        auto *no = new QRadioButton(s("No"), window());
        no->setObjectName(s("G_TYPE_0"));
        auto *group = new QButtonGroup(window());
        group->addButton(m_withBalance);
        group->addButton(no);
        no->setChecked(true);
        r->addWidget(m_withBalance);
        r->addWidget(no);
        r->addStretch();
    }

    // The box goes in just ahead of the layout's last item: with four items it is inserted at 3.
    // An empty layout gives 0 instead of -1. Because each new box takes that same place, boxes
    // appear in the order they are added.
    QHBoxLayout *boxRow(const QString &title)
    {
        auto *box = new QGroupBox(title, window());
        auto *inner = new QHBoxLayout(box);
        layout()->insertWidget(std::max(0, layout()->count() - 1), box);
        return inner;
    }

    void addTypes()
    {
        QHBoxLayout *r = boxRow(s("Product Type:"));
        // Shown Normal, Text, Service, Other; kept Normal, Service, Text, Other.
        const std::pair<int, const char *> shown[]
            = { { 0, "Normal" }, { 2, "Text" }, { 1, "Service" }, { 3, "Other" } };
        // The pair's number is the stored index, and both the object name and the array slot
        // follow it: "Text" becomes G_OPT_3 and m_types[2]. These slots must agree with the
        // letters N, S, T, O in stockTypeIncluded.
        for (const auto &[index, text] : shown) {
            auto *box = new QCheckBox(s(text), window());
            box->setObjectName(s("G_OPT_") + QString::number(index + 1));
            box->setChecked(true);
            r->addWidget(box);
            m_types[std::size_t(index)] = box;
        }
    }

    // The order of the texts is the order of the statuses option, and it must match the letters N,
    // Y, C in productShown and the words in the report's heading.
    void addStatuses()
    {
        QHBoxLayout *r = boxRow(s("Product status:"));
        const char *texts[] = { "Active", "Inactive", "Withhold" };
        for (std::size_t i = 0; i < 3; ++i) {
            auto *box = new QCheckBox(s(texts[i]), window());
            box->setObjectName(s("STATUS_") + QString::number(i + 1));
            box->setChecked(true);
            r->addWidget(box);
            m_statuses[i] = box;
        }
    }

    void addPriceStatus()
    {
        QHBoxLayout *r = boxRow(QString());
        auto *group = new QButtonGroup(window());
        // The letters are what PriceAnalysisReport::validateRecord switches on. "A" has no case
        // there and so filters nothing by status.
        const std::pair<const char *, const char *> choices[] = { { "All Products", "A" }, { "Active Product", "P" },
            { "InActive Product", "I" }, { "Withhold Product", "C" } };
        for (const auto &[text, value] : choices) {
            auto *b = new QRadioButton(s(text), window());
            b->setObjectName(s("G_TYPE_") + s(value));
            b->setProperty("value", s(value));
            group->addButton(b);
            r->addWidget(b);
            m_priceStatus.push_back(b);
        }
        // Starting with one button checked means the group has a choice from the outset, so
        // takeAnswers finds a letter to store.
        m_priceStatus.front()->setChecked(true);
    }

    // The button order fixes the meaning of the cost option, so it has to stay in step with the
    // heading texts in openReport and the choice of cost in PriceAnalysisReport::takeRecord.
    void addCosts()
    {
        QHBoxLayout *r = boxRow(s("Cost:"));
        auto *group = new QButtonGroup(window());
        const char *texts[] = { "Last Purchase", "Average Cost", "Manufacturing Fix Cost" };
        for (std::size_t i = 0; i < 3; ++i) {
            auto *b = new QRadioButton(s(texts[i]), window());
            b->setObjectName(s("G_OPT_5_") + QString::number(i + 1));
            group->addButton(b);
            r->addWidget(b);
            m_costs[i] = b;
        }
        m_costs[0]->setChecked(true);
    }

    StockPromptKind m_kind;
    StockReportOptions &m_options;
    // Null for the price prompt.
    QLineEdit *m_asAt = nullptr;
    // Null unless the kind is Balance or Group.
    QRadioButton *m_withBalance = nullptr;
    std::array<QCheckBox *, 4> m_types {};
    std::array<QCheckBox *, 3> m_statuses {};
    std::vector<QRadioButton *> m_priceStatus;
    std::array<QRadioButton *, 3> m_costs {};
};

// A result of 0 counts as confirmed, and the prompt functions pass this answer on to their
// callers.
bool runStockPrompt(ui::WindowContext &context, const QString &procedure, const QString &caption, StockPromptKind kind,
    StockReportOptions &options)
{
    StockPrompt prompt(context, procedure, caption, kind, options);
    prompt.run();
    return prompt.result() == 0;
}

// ---------------------------------------------------------------------------------------------
// The reports

class StockBalanceReport : public StockListing
{
public:
    // The working date is taken once, at construction, so the test in repairing() gives the same
    // answer for the whole run even if the system date changes meanwhile. Control names given here
    // are looked up again in openReport, so a name has to be changed in both places.
    explicit StockBalanceReport(const StockReportOptions &options)
        : StockListing(s("R_StockBalance"), s("INVENTORY BALANCE"), options, 60)
        , m_workingDate(GV_CSYSTEM.KM.SYSDT)
    {
        report::Band &head = header(1700);
        head.text(0, 760, 1100, 200, s("Product:"));
        head.field(s("G_PROD"), 1100, 760, 4000, 200);
        head.text(0, 960, 1100, 200, s("Location:"));
        head.field(s("G_AREA"), 1100, 960, 4000, 200);
        head.field(s("HDR_PRODSTATUS"), 0, 1160, 5000, 200);
        head.text(5600, 760, 1200, 200, s("Balance as at:"));
        head.field(s("G_DATE1"), 6800, 760, 1000, 200).withName(s("G_DATE1"));
        headings(head, 1400,
            { { kCode, s("Product Code") }, { kDesc, s("Description") }, { kBal, s("Balance") }, { kUnit, s("Unit") } },
            { 2 });
        report::Band &detail = m_layout.detail(kDetail, 200);
        balanceDetail(detail);
        detail.field(s("UNIT"), kUnit + 30, 0, kBodyWidth - kUnit - 60, 200);
        balanceTotal(m_layout.pageFooter(300), s("Total"), s("TOTAL_BAL"));
        smallFont(m_layout);
    }

    report::Error prepare(report::RunContext &) override { return openProductRange(); }

    void openReport(report::ReportWriter &w) override
    {
        // Pictures depend on system settings, so they are put on the controls at opening, before
        // the base class opens the report. The heading values are set after it.
        m_layout.control(s("G_DATE1"))->picture = GV_CSYSTEM.datePicture();
        m_layout.control(s("BAL"))->picture = quantityPicture();
        m_layout.control(s("TOTAL_BAL"))->picture = quantityPicture();
        StockListing::openReport(w);
        w.set(s("G_PROD"), QString(m_options.prod1 + s(" to ") + m_options.prod2));
        w.set(s("G_AREA"), locationText());
        w.set(s("G_DATE1"), report::Value::date(m_options.asAt));
        QString status = s("Product status:");
        const char *words[] = { " Active,", " Inactive,", " Withhold," };
        // Each ticked status adds its word, so Active and Withhold give "Product status: Active,
        // Withhold,".
        for (std::size_t i = 0; i < 3; ++i)
            if (m_options.statuses[i])
                status += s(words[i]);
        w.set(s("HDR_PRODSTATUS"), status);
    }

    // Whether the type and status options take a product of this type and status.
    bool productShown(const QString &type, const QString &stored) const
    {
        if (!stockTypeIncluded(m_options, type))
            return false;
        const QString status = rt::clip(stored);
        const char *letters[] = { "N", "Y", "C" };
        // A product is refused only when its status equals a letter whose box is unticked. A blank
        // status, or one outside the three letters, matches none of them and passes.
        for (std::size_t i = 0; i < 3; ++i)
            if (status == s(letters[i]) && !m_options.statuses[i])
                return false;
        return true;
    }

    // The options are tested first, so no stock is read for a product they exclude. The
    // zero-balance test comes last, so a product left out for its balance has still had its
    // running quantity brought in line.
    bool validateRecord() override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        if (!productShown(pro.TYPE.str(), pro.SYSTEM2.str()))
            return false;
        const QString code = pro.PROD_CODE.str();
        const QString high = stockLocationHigh(m_options);
        const QString low = stockLocationLow(m_options);
        // The stored figure is the running quantity of every location and date: only a run that
        // counts every location as at the working date brings it back in line, by the balance
        // window's own rule; any narrower run would store a partial figure.
        if (repairing()) {
            // On a context of its own, so the write leaves the view's position and buffer alone;
            // the balance and the running quantity come from one pass over the product's rows.
            if (!m_writer)
                m_writer = makeReportContext();
            // The largest date number that fits, so the second quantity counts movements of
            // whatever date, later ones included. That is the figure the stored running quantity
            // has to equal.
            constexpr std::int32_t ever = std::numeric_limits<std::int32_t>::max();
            // Three ways are tried in turn: sums read for several products, rows read for a slice
            // of products, and last this product's own statements. Each gives the balance as at
            // the date and the full running quantity, and the first that has an answer for the
            // product is used.
            if (const std::optional<stockslice::OnHand> sums
                = summed(code, [this](const QString &last, const std::vector<QString> &codes) {
                      return stockslice::readSumsRepairing(
                          *m_writer, m_sums, codes.front(), last, m_options.asAt, codes, repairs(), m_sumsRepaired);
                  })) {
                // The running quantities of the run were repaired as its sums were read.
                m_balance = sums->at;
                // When the bulk read did not do the repairs itself, this product is repaired here
                // from the quantity already in hand, which saves reading its movements again.
                if (!m_sumsRepaired)
                    repairRunningStockQuantity(*m_writer, code, &sums->later);
            } else if (const stockslice::ProductRows *rows = sliceRows(code)) {
                // The running quantities of the slice were repaired as it was read.
                const auto [balance, moved]
                    = stockslice::stockOnHandAt(m_slice, *rows, high, m_options.asAt, ever, low);
                m_balance = balance;
                if (!m_sliceRepaired)
                    repairRunningStockQuantity(*m_writer, code, &moved);
            } else {
                const auto [balance, moved] = stockAtTwoDates(*m_writer, high, m_options.asAt, ever, low, code);
                m_balance = balance;
                repairRunningStockQuantity(*m_writer, code, &moved);
            }
        } else {
            // A narrower run reads the balance and writes nothing.
            m_balance = stockOnHand(code, "PROD_CODE_KEY");
        }
        return !(m_options.onlyWithBalance && m_balance.isZero());
    }

    // Prints the balance that validateRecord left in m_balance, with the other values taken from
    // the product still in the view's buffer.
    void takeRecord(report::ReportWriter &w) override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        w.set(s("PROD_CODE"), pro.PROD_CODE.str());
        w.set(s("DESC"), pro.DESC.str());
        w.set(s("BAL"), m_balance);
        w.set(s("UNIT"), pro.UNIT.str());
        w.print(kDetail);
    }

    // The writer is still null if the run repaired nothing, and resetting it is harmless then.
    void kill() override
    {
        m_writer.reset();
        StockListing::kill();
    }

private:
    bool repairing() const { return m_options.allLocations && m_options.asAt == m_workingDate; }

    // Which products the run brings the running quantities of back in line: those it prints or
    // skips for their balance.
    std::function<bool(const QString &, const QString &, const QString &)> repairs() const
    {
        // Reading ahead can bring in products beyond the end of the range, and those must not be
        // written, hence the test against the last code. An empty last code means no upper end.
        // The function captures this, so it must not outlive the report.
        const QString last = m_options.prod2;
        return [this, last](const QString &product, const QString &type, const QString &status) {
            if (!last.isEmpty() && !notAfter(product, last))
                return false;
            return productShown(type, status);
        };
    }

    // The rows of the product and of those after it in code order, read a slice of products at a
    // time, their running quantities repaired as they are read; null when they cannot be read so
    // (the product's own statements then).
    const stockslice::ProductRows *sliceRows(const QString &code)
    {
        // One failed read settles it for the rest of the run: later products go straight to their
        // own statements instead of trying a slice again.
        if (m_sliceFailed)
            return nullptr;
        // A product already in the current slice costs no new read. Otherwise the slice is
        // refilled starting from this code, so rows obtained from an earlier call should not be
        // kept.
        if (const stockslice::ProductRows *rows = m_slice.find(code))
            return rows;
        m_sliceFailed = !stockslice::readRepairing(
            *m_writer, m_slice, productsAhead(code, "PROD_CODE_KEY", kSliceProducts), repairs(), m_sliceRepaired, true);
        // The product may be absent even from a slice that was read successfully. The caller takes
        // that null the same way and falls back to the product's own statements.
        return m_sliceFailed ? nullptr : m_slice.find(code);
    }

    rt::Date m_workingDate;
    rt::Decimal m_balance;
    std::unique_ptr<abc::Context> m_writer;
    // Filled in by the slice read. While it is false, validateRecord repairs each product
    // separately; m_sumsRepaired does the same for the sums.
    bool m_sliceRepaired = false;
    bool m_sumsRepaired = false;
};

// The group, its header, its footer and the reset of its total all refer to this one name.
const QString kProductGroup = QStringLiteral("productGroup");

class StockBalanceByGroupReport : public StockListing
{
public:
    explicit StockBalanceByGroupReport(const StockReportOptions &options)
        : StockListing(s("R_StockBalanceByGroup"), s("INVENTORY BALANCE BY GROUP"), options, 80)
    {
        report::Band &head = header(1500);
        head.text(0, 760, 1100, 200, s("Group:"));
        head.field(s("G_GRP"), 1100, 760, 4000, 200);
        head.text(0, 960, 1100, 200, s("Location:"));
        head.field(s("G_AREA"), 1100, 960, 4000, 200);
        head.text(5600, 760, 1200, 200, s("Balance as at:"));
        head.field(s("G_DATE1"), 6800, 760, 1000, 200).withName(s("G_DATE1"));
        // "Balance" ends where its figures do, at the unit column the other balance report has.
        headings(head, 1200,
            { { kCode, s("Product Code") }, { kDesc, s("Description") }, { kBal, s("Balance") }, { kUnit, QString() } },
            { 2 });
        // The group breaks on the GROUP value that takeRecord sets, so that value must be set for
        // each row before the detail is printed.
        m_layout.group(kProductGroup, QStringList { s("GROUP") });
        report::Band &groupHead = m_layout.groupHeader(kProductGroup, 260);
        groupHead.text(0, 30, 1400, 200, s("Product Group:")).bold();
        groupHead.field(s("GROUP"), 1400, 30, 800, 200).bold();
        groupHead.field(s("GRO_DESC"), 2250, 30, 4000, 200).bold();
        balanceDetail(m_layout.detail(kDetail, 200));
        // This total starts again with each product group, while the grand total below is given no
        // such reset.
        balanceTotal(m_layout.groupFooter(kProductGroup, 300), s("Total:"), s("GROUP_BAL")).resetOn(kProductGroup);
        balanceTotal(m_layout.pageFooter(300), s("Grand total:"), s("TOTAL_BAL"));
        smallFont(m_layout);
    }

    report::Error prepare(report::RunContext &) override
    {
        const QString first = m_options.grp1;
        const QString last = m_options.grp2;
        PRODUCT_Record &pro = PRODUCT_RECORD(db());
        // Rows are read in group order from the first group and kept while the group is not after
        // the last. The order matters: products of one group must come together, or the group's
        // heading and total would be printed more than once. The codes are captured by value, but
        // pro refers to the live buffer, so the test sees the row just read.
        if (report::Error e = openProducts(
                "GROUP_KEY", [first](PRODUCT_Record &p) { p.GROUP = first; },
                [&pro, last] { return notAfter(pro.GROUP.str(), last); }))
            return e;
        // A missing group table only leaves the descriptions blank.
        GV_CHKOPEN.openShown(Access_GROUP(db()));
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        m_layout.control(s("G_DATE1"))->picture = GV_CSYSTEM.datePicture();
        for (const char *name : { "BAL", "GROUP_BAL", "TOTAL_BAL" })
            m_layout.control(s(name))->picture = quantityPicture();
        StockListing::openReport(w);
        w.set(s("G_GRP"), QString(m_options.grp1 + s(" to ") + m_options.grp2));
        w.set(s("G_AREA"), locationText());
        w.set(s("G_DATE1"), report::Value::date(m_options.asAt));
    }

    // The key name is the one prepare reads the products by. This report tests neither type nor
    // status and stores nothing back.
    bool validateRecord() override
    {
        m_balance = stockOnHand(PRODUCT_RECORD(db()).PROD_CODE.str(), "GROUP_KEY");
        return !(m_options.onlyWithBalance && m_balance.isZero());
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        abc::FileManager &groups = Access_GROUP(db());
        GROUP_Record &gro = GROUP_RECORD(db());
        groups.clearBuffer();
        gro.TYPE = s("P");
        gro.GROUP = pro.GROUP.str();
        // The open test comes first so that no fetch is tried on a group table that failed to
        // open. A group that is not found gives a blank description, so the previous group's text
        // cannot carry over.
        const QString desc = groups.isOpen() && groups.fetch("GROUP_KEY").ok() ? gro.DESC.str() : QString();
        w.set(s("GROUP"), pro.GROUP.str());
        w.set(s("GRO_DESC"), desc);
        w.set(s("PROD_CODE"), pro.PROD_CODE.str());
        w.set(s("DESC"), pro.DESC.str());
        w.set(s("BAL"), m_balance);
        w.print(kDetail);
    }

private:
    rt::Decimal m_balance;
};

class PriceAnalysisReport : public StockListing
{
public:
    explicit PriceAnalysisReport(const StockReportOptions &options)
        : StockListing(s("R_ProductPriceAnalysis"), s("PRICE ANALYSIS"), options, 80)
    {
        report::Band &head = header(1500);
        head.text(0, 760, 1100, 200, s("Product:"));
        head.field(s("G_PROD"), 1100, 760, 4000, 200);
        // Code, description, group, level, price, cost, profit, margin, mark-up.
        const int x[] = { 0, 1200, 3100, 3700, 4050, 4900, 5750, 6550, 7150 };
        head.box(0, 960, kBodyWidth, 440);
        // The null title marks the cost column, whose two heading lines depend on the chosen cost
        // and are filled in openReport. The level column has an empty title instead.
        const char *titles[] = { "Product Code", "Description", "Group", "", "Selling Price", nullptr, "Gross Profit",
            "% Margin", "%Mark up" };
        for (int c = 0; c < 9; ++c) {
            const int end = c < 8 ? x[c + 1] : kBodyWidth;
            if (titles[c]) {
                report::Control &t = head.text(x[c] + 20, 1000, end - x[c] - 40, 200, s(titles[c])).bold();
                // From the price column on the titles stand over figures, so they are aligned
                // right like them.
                if (c >= 4)
                    t.right();
            }
        }
        head.field(s("COST_STR1"), x[5] + 20, 1000, x[6] - x[5] - 40, 200).bold().right();
        head.field(s("COST_STR2"), x[5] + 20, 1200, x[6] - x[5] - 40, 200).bold().right();
        m_layout.page().margins.left = 200;
        m_layout.page().margins.right = 200;
        // Two bands share the same figure columns, but only "level1" carries the code, description
        // and group. A product is thus named once, with its further price levels lined up beneath.
        // The field names are the same in both, so takeRecord sets the values without regard to
        // the band.
        for (const QString &band : { s("level1"), s("level") }) {
            report::Band &line = m_layout.detail(band, 200);
            if (band == u"level1") {
                line.field(s("PROD_CODE"), x[0] + 20, 0, x[1] - x[0] - 40, 200);
                line.field(s("DESC"), x[1] + 20, 0, x[2] - x[1] - 40, 200);
                line.field(s("GROUP"), x[2] + 20, 0, x[3] - x[2] - 40, 200);
            }
            line.field(s("LEVEL"), x[3] + 20, 0, x[4] - x[3] - 40, 200);
            line.field(s("PRICE"), x[4] + 20, 0, x[5] - x[4] - 40, 200, s("@n12.2")).right();
            line.field(s("COST1"), x[5] + 20, 0, x[6] - x[5] - 40, 200, s("@n12.2")).right();
            line.field(s("GP"), x[6] + 20, 0, x[7] - x[6] - 40, 200, s("@n-11.2")).right();
            line.field(s("MG"), x[7] + 20, 0, x[8] - x[7] - 40, 200, s("@n-6.1")).right();
            line.field(s("MU"), x[8] + 20, 0, kBodyWidth - x[8] - 40, 200, s("@n-6.1")).right();
        }
        smallFont(m_layout);
    }

    report::Error prepare(report::RunContext &) override { return openProductRange(); }

    void openReport(report::ReportWriter &w) override
    {
        StockListing::openReport(w);
        w.set(s("G_PROD"), QString(m_options.prod1 + s(" to ") + m_options.prod2));
        const char *first[] = { "Last Purchase", "Average Cost", "Manufacturing" };
        const char *second[] = { "Price", "", "Fix Cost" };
        // Turns the option, which counts from 1, into an index that cannot leave the arrays. Cost
        // 2 gives index 1: "Average Cost" over a blank second line.
        const int c = std::clamp(m_options.cost, 1, 3) - 1;
        w.set(s("COST_STR1"), s(first[c]));
        w.set(s("COST_STR2"), s(second[c]));
    }

    bool validateRecord() override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        const QString status = rt::clip(pro.SYSTEM2.str());
        switch (m_options.priceStatus.unicode()) {
        case u'P':
            // A blank status counts as active here, as "N" does; the other two choices need their
            // exact letter.
            if (!status.isEmpty() && status != u"N")
                return false;
            break;
        case u'I':
            if (status != u"Y")
                return false;
            break;
        case u'C':
            if (status != u"C")
                return false;
            break;
        default:
            break;
        }
        return stockTypeIncluded(m_options, pro.TYPE.str());
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        const rt::Decimal cost = m_options.cost == 2 ? pro.FRCOST_AVE.value()
            : m_options.cost == 3                    ? pro.FRPRICE.value()
                                                     : pro.COST_LAST.value();
        w.set(s("PROD_CODE"), pro.PROD_CODE.str());
        w.set(s("DESC"), pro.DESC.str());
        w.set(s("GROUP"), pro.GROUP.str());
        // Level 1 is printed even at a zero price, because its line is the one that names the
        // product. Levels 2 to 5 are left out when their price is zero: prices of 10, 0, 8, 0, 0
        // print lines #1 and #3.
        for (std::size_t n = 0; n < 5; ++n) {
            const rt::Decimal price = pro.PRICE[n].value();
            if (n > 0 && price.isZero())
                continue;
            const PriceLevelFigures f = priceLevelFigures(price, cost);
            w.set(s("LEVEL"), QString(s("#") + QString::number(n + 1)));
            w.set(s("PRICE"), price);
            w.set(s("COST1"), cost);
            w.set(s("GP"), f.profit);
            w.set(s("MG"), f.margin);
            w.set(s("MU"), f.markup);
            w.print(n == 0 ? s("level1") : s("level"));
        }
    }
};

class ProductGroupReport : public StockListing
{
public:
    // The title comes from the whole kind and the row filter from its first character: "D" gives
    // the title "GL DEPARTMENT LIST" and the rows of type "D". There is no prompt for this list,
    // so the base gets default options.
    explicit ProductGroupReport(const QString &kind)
        : StockListing(s("R_ProductGroup"), productGroupListTitle(kind), StockReportOptions {}, 60)
        , m_type(kind.left(1))
    {
        report::Band &head = header(1100);
        head.box(0, 800, kBodyWidth, 260);
        head.text(21, 830, 950, 200, s("Product Group")).bold();
        head.text(1010, 830, 5000, 200, s("Description")).bold();
        report::Band &detail = m_layout.detail(kDetail, 200);
        detail.field(s("GROUP"), 21, 0, 950, 200, s("@s5"));
        detail.field(s("DESC"), 1010, 0, 5000, 200, s("@s40"));
        smallFont(m_layout);
    }

    report::Error prepare(report::RunContext &) override
    {
        abc::FileManager &groups = Access_GROUP(db());
        if (store::Error e = GV_CHKOPEN.OPENFILE(groups))
            return report::makeError(e.text(), procedureName());
        GROUP_Record &gro = GROUP_RECORD(db());
        groups.clearBuffer();
        // The type goes into the cleared buffer before the rows are set up, as the starting point
        // in GROUP_KEY, and the test passed with it holds the list to that one type. The test
        // keeps its own copy of the type but reads the record's live buffer.
        gro.TYPE = m_type;
        const QString type = m_type;
        m_rows.reset(&groups, groups.info().keyIndex("GROUP_KEY"), 1, [&gro, type] { return gro.TYPE.str() == type; });
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // This list keeps its layout's own date picture.
        const QString picture = s("@D6");
        StockListing::openReport(w);
        // Set after the base class has opened the report, so that this picture is the one that
        // stands.
        m_layout.control(s("RPT_DATE"))->picture = picture;
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const GROUP_Record &gro = GROUP_RECORD(db());
        w.set(s("GROUP"), gro.GROUP.str());
        w.set(s("DESC"), gro.DESC.str());
        w.print(kDetail);
    }

private:
    QString m_type;
};

} // namespace

// The low and high ends are a pair: for all locations the low end is empty and the high end is
// kEveryLocation. Callers pass both on, so a change to how "all" is expressed has to be made in
// both functions.
QString stockLocationLow(const StockReportOptions &options)
{
    return options.allLocations ? QString() : options.area1;
}

QString stockLocationHigh(const StockReportOptions &options)
{
    return options.allLocations ? kEveryLocation : options.area2;
}

// The letters follow the order of the types option: a stored "S" with trailing blanks is clipped
// and answers with types[1]. A type that is blank or not among the four letters is included
// whatever is ticked.
bool stockTypeIncluded(const StockReportOptions &options, const QString &type)
{
    const QString t = rt::clip(type);
    const char *letters[] = { "N", "S", "T", "O" };
    for (std::size_t i = 0; i < 4; ++i)
        if (t == s(letters[i]))
            return options.types[i];
    return true;
}

// The product prompts' own caption, where the caller gives none.
static QString orSummary(const QString &title)
{
    return title.isEmpty() ? s("Print Product Summary") : title;
}

bool GetProduct2(ui::WindowContext &context, const QString &title, StockReportOptions &options)
{
    return runStockPrompt(context, s("GetProduct2"), orSummary(title), StockPromptKind::Balance, options);
}

// The title is used as given, without the default caption the product prompts fall back on.
bool GetProductGroup(ui::WindowContext &context, const QString &title, StockReportOptions &options)
{
    return runStockPrompt(context, s("GetProductGroup"), title, StockPromptKind::Group, options);
}

bool GetProduct3(ui::WindowContext &context, const QString &title, StockReportOptions &options)
{
    return runStockPrompt(context, s("GetProduct3"), orSummary(title), StockPromptKind::Price, options);
}

bool GetProductDate(ui::WindowContext &context, const QString &title, StockReportOptions &options)
{
    return runStockPrompt(context, s("GetProductDate"), orSummary(title), StockPromptKind::ProductDate, options);
}

std::unique_ptr<report::ReportProcedure> makeStockBalanceReport(const StockReportOptions &options)
{
    return std::make_unique<StockBalanceReport>(options);
}

std::unique_ptr<report::ReportProcedure> makeStockBalanceByGroupReport(const StockReportOptions &options)
{
    return std::make_unique<StockBalanceByGroupReport>(options);
}

std::unique_ptr<report::ReportProcedure> makePriceAnalysisReport(const StockReportOptions &options)
{
    return std::make_unique<PriceAnalysisReport>(options);
}

std::unique_ptr<report::ReportProcedure> makeProductGroupReport(const QString &kind)
{
    return std::make_unique<ProductGroupReport>(kind);
}

// Trailing blanks in the kind don't matter, and a kind other than D, G or J, an empty one
// included, gets the product title.
QString productGroupListTitle(const QString &kind)
{
    const QString k = rt::clip(kind);
    if (k == u"D")
        return s("GL DEPARTMENT LIST");
    if (k == u"G")
        return s("GL GROUP LIST");
    if (k == u"J")
        return s("GL PROJECT LIST");
    return s("PRODUCT GROUP LIST");
}

// Profit is rounded to two places first and both percentages are worked out from that rounded
// figure, so they agree with the profit printed. A price of 12.50 at a cost of 10.00 gives a
// profit of 2.50, a margin of 20.0 on the price and a mark-up of 25.0 on the cost. A price below
// cost gives negative figures.
PriceLevelFigures priceLevelFigures(const rt::Decimal &price, const rt::Decimal &cost)
{
    PriceLevelFigures f;
    f.profit = (price - cost).rounded(2);
    const rt::Decimal hundred(100);
    // The tests avoid dividing by zero: with a zero price the margin keeps its initial value, and
    // with a zero cost the mark-up does.
    if (!price.isZero())
        f.margin = (f.profit * hundred / price).rounded(1);
    if (!cost.isZero())
        f.markup = (f.profit * hundred / cost).rounded(1);
    return f;
}

// Ties together the prompt, its caption and the report factory. All three prompted commands here
// work this way, so a prompt must fill the options that its report reads.
ReportCommand stockBalanceCommand()
{
    return promptedCommand(&GetProduct2, s("Inventory Balance"), &makeStockBalanceReport);
}

ReportCommand stockBalanceByGroupCommand()
{
    return promptedCommand(&GetProductGroup, s("Print Inventory Balance By Group"), &makeStockBalanceByGroupReport);
}

ReportCommand priceAnalysisCommand()
{
    return promptedCommand(&GetProduct3, s("Price Analysis"), &makePriceAnalysisReport);
}

// No prompt is shown: the kind of group comes in as the run's first argument and goes straight to
// the report, which takes both its title and its row type from it.
ReportCommand productGroupCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &, const ReportRun &run) { return makeProductGroupReport(run.first); };
    return command;
}
