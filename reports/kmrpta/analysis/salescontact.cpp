/*
 * Runs one analysis of contacts and their accounts' sales, then shows, stores or prints the
 * figures by mode. R_Sales_Contact takes the user through two prompts and drives a
 * SalesContactAnalysis. Its run() builds a work table of sales lines, lets the contact selection
 * call validateContact() for the contacts that pass, and then adds up the sales lines of the
 * accounts gathered that way. The build must come before the selection, which looks up sales in
 * the table, and the selection before the summing, which looks up accounts in m_accounts. The
 * context is the caller's, so its work table name is put back at the end.
 */
#include "reports/kmrpta/analysis/salescontact.h"

#include "objects/filters/criteria.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/progresspanel.h"
#include "reports/kmrpta/analysis/contactanalysisview.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "reports/kmrpta/analysis/leadanalysis.h"
#include "reports/kmrpta/analysis/leadsourcereport.h"
#include "reports/kmrpta/sales/salesoptions.h"
#include "reports/kmrpta/sales/saleswork.h"
#include "reports/kmrpta/contacts/selection.h"
#include "sys/lookups/ledger.h"
#include "sys/records.h"

using namespace kmdata;

// The contact criteria whose test also finds the contact's account and counts the lead.
class SalesContactCriteria : public CCONTACTCRITERIA
{
public:
    // The analysis owns these criteria through m_criteria, so the reference stays valid for as
    // long as they exist.
    SalesContactCriteria(abc::Context &db, SalesContactAnalysis &analysis)
        : CCONTACTCRITERIA(db)
        , m_analysis(analysis)
    {
    }
    std::int16_t VALIDATERECORD() override
    {
        // The ordinary criteria test comes first: a contact it drops must not reach
        // validateContact(), which would count it as a lead.
        if (CCONTACTCRITERIA::VALIDATERECORD() != 0)
            return 1;
        return m_analysis.validateContact();
    }

private:
    SalesContactAnalysis &m_analysis;
};

namespace
{

// Applied to each line and again to each sum, so totals add up from amounts already rounded: two
// lines of 1.004 give 2.00, while rounding only their sum of 2.008 would give 2.01.
rt::Decimal money(const rt::Decimal &value)
{
    return value.rounded(2);
}

// A mode other than "2" and "3" gets the title of the sales analysis by contact.
QString modeTitle(const QString &mode)
{
    if (mode == u"2")
        return QStringLiteral("Lead Analysis");
    if (mode == u"3")
        return QStringLiteral("Lead Source Sales Analysis");
    return QStringLiteral("Sales Analysis - Contact");
}

} // namespace

// Opens nothing yet. init() has to be called before criteria() or run(), which both use m_criteria
// without a test.
SalesContactAnalysis::SalesContactAnalysis(abc::Context &db, QString key, QString mode)
    : m_db(db)
    , m_key(std::move(key))
    , m_mode(std::move(mode))
{
}

SalesContactAnalysis::~SalesContactAnalysis()
{
    // Only a run that took a work name of its own may remove the table. Without the flag, leaving
    // at a prompt would remove the table the caller's name stands for.
    if (m_workTable) {
        abc::FileManager &work = Access_WFILE03(m_db);
        work.close();
        // A work table left behind is swept at the next start.
        (void)work.removeFile();
    }
    // The criteria are null when init() was never called.
    if (m_criteria)
        m_criteria->RUN.removeTables();
}

std::int16_t SalesContactAnalysis::init()
{
    // The object stays in place even when INIT fails, so the destructor still removes what tables
    // it has.
    m_criteria = std::make_unique<SalesContactCriteria>(m_db, *this);
    return m_criteria->INIT(GV_CSYSTEM);
}

CCONTACTCRITERIA &SalesContactAnalysis::criteria()
{
    return *m_criteria;
}

// Returns 0 to keep the contact and 1 to drop it. Mode "1" keeps only contacts whose account has
// sales; modes "2" and "3" keep each contact and count it as a lead, with or without sales.
std::int16_t SalesContactAnalysis::validateContact()
{
    const KM_CONTACT_Record &c = KM_CONTACT_RECORD(m_db);
    const QString account = rt::clip(GETCOMPANYACC_CODE(m_db, 1, c.ID_NO.str()));
    const QString source = rt::clip(c.SYSTEM10.str());
    // One positioned read: the account's first work record, if it has any.
    bool sales = false;
    // A contact without an account skips the read and counts as having no sales.
    if (!account.isEmpty()) {
        abc::FileManager &work = Access_WFILE03(m_db);
        work.clearBuffer();
        WFILE03_RECORD(m_db).ACC_CODE = account;
        // The walk starts at the primed account or, when that has no line, at the next one in key
        // order. The account read must therefore be compared: looking for "A10" where only "A20"
        // has sales reads "A20", which does not match.
        work.setFrom(work.info().keyIndex("ACC_CODE_IX"));
        sales = work.next().ok() && rt::equalsFixed(WFILE03_RECORD(m_db).ACC_CODE.str(), account);
    }
    if (m_mode == u"1") {
        if (!sales)
            return 1;
        // emplace leaves an existing entry alone, so further contacts of the same account change
        // nothing here.
        m_accounts.emplace(account, source);
        return 0;
    }
    if (m_mode != u"2" && m_mode != u"3")
        return 0;
    // The first contact met keeps the account's sales, so that a rerun gives the same figures.
    if (sales)
        m_accounts.emplace(account, source);
    const rt::Date entered = c.DATE_ENTERED;
    // A blank source is a source like the others and gets an entry under the empty string.
    auto [it, added] = m_sources.try_emplace(source);
    LeadSourceEntry &e = it->second;
    // A new source starts with both dates at its first contact's date, so a source with one lead
    // has equal first and last dates.
    if (added) {
        e.SRC = source;
        e.FIRSTLEAD = e.LASTLEAD = entered;
    }
    // Each entry in m_sources has at least one lead because of this line; storeResults() divides
    // by the count and relies on it.
    ++e.TOTLEAD;
    // This counts contacts, not accounts: two contacts of one account with sales make CLOSED 2.
    if (sales)
        ++e.CLOSED;
    if (e.FIRSTLEAD == 0 || e.FIRSTLEAD > entered)
        e.FIRSTLEAD = entered;
    if (e.LASTLEAD == 0 || e.LASTLEAD < entered)
        e.LASTLEAD = entered;
    return 0;
}

std::int16_t SalesContactAnalysis::run(
    report::RunContext &run, const SalesOptions &options, const RPTOPTIONGRP &record, const Select &select)
{
    m_db.useFreshWorkName(WFILE03::info());
    // Set before the build starts, so the destructor also removes a table that was only partly
    // built.
    m_workTable = true;
    CSALESWORKFILE builder(m_db, run);
    if (builder.INIT() != 0)
        return 1;
    applySalesOptions(builder, options, record, 3);
    // A build that stopped has said why; its partial figures would look complete.
    if (builder.BUILDWORKFILE() != 0)
        return 1;
    builder.ENDBUILD();
    abc::FileManager &work = Access_WFILE03(m_db);
    // The table must be open before the selection runs, because validateContact() reads it for
    // each contact with an account.
    if (!GV_CHKOPEN.OPENFILE(work).ok())
        return 1;
    CCONTACTCRITERIA &k = *m_criteria;
    k.SETKEY = 1;
    k.BUILDWKMTMP2 = 0;
    if (select(k) != 0)
        return 1;
    // The look-ups made during the selection moved this table's position, so the pass over the
    // lines is set to the start of the account order again.
    work.set(work.info().keyIndex("ACC_CODE_IX"));
    const WFILE03_Record &w = WFILE03_RECORD(m_db);
    while (work.next().ok()) {
        // A cancelled pass would leave part of the sales out of figures that look complete.
        if (run.isCancelled())
            return 1;
        const QString account = rt::clip(w.ACC_CODE.str());
        run.progress().setText(account);
        // Both sides are clipped, so padding cannot keep equal codes apart. Lines of accounts that
        // no selected contact brought in are left out.
        const auto found = m_accounts.find(account);
        if (found == m_accounts.end())
            continue;
        const QString code = rt::clip(w.PROD_CODE.str());
        auto [p, added] = m_products.try_emplace(code);
        if (added) {
            p->second.PROD_CODE = code;
            p->second.DESC1 = w.DESC.str();
        }
        p->second.QTY = p->second.QTY + w.QNTY.value();
        p->second.AMOUNT = money(p->second.AMOUNT + money(w.AMOUNT.value()));
        // Product totals are kept in each mode, source totals only in the two lead modes.
        if (m_mode != u"2" && m_mode != u"3")
            continue;
        // All sales of an account go to the source of its first selected contact. A second contact
        // with another source adds a lead there but no sales value, so no amount is counted twice.
        const auto s = m_sources.find(found->second);
        if (s == m_sources.end())
            continue;
        s->second.SALEAMT = money(s->second.SALEAMT + money(w.AMOUNT.value()));
        // A line of module "ACN" still adds its amount above but does not count as a sale; a line
        // with a zero amount does not count either.
        if (!w.AMOUNT.value().isZero() && !(w.SRC_MODULE.str() == u"ACN"))
            ++s->second.NOOFSALES;
    }
    // Catches a cancel that came after the test on the last line.
    return run.isCancelled() ? 1 : 0;
}

namespace
{

// A code no "MF2" record has: the time and sequence of a new object id. Its first characters
// alone (date, time) repeat for ids made within one hundredth of a second, and the code is unique
// within the type.
QString freeCode(abc::FileManager &ctrl)
{
    // r is the buffer of the table passed in, so each try overwrites the record the caller had
    // there.
    KM_CTRL_Record &r = ctrl.rec<KM_CTRL_Record>();
    for (;;) {
        const QString code = GV_CSYSTEM.GETOID(2).str().mid(6, 15);
        ctrl.clearBuffer();
        r.TYPE1 = "MF2";
        r.CODESTR = code;
        // The code is taken when no record is fetched for it; otherwise a new object id is asked
        // for and tried.
        if (!ctrl.fetch("PK_TYPE1").ok())
            return code;
    }
}

} // namespace

// The order is stamp, remove the old lines, insert the new ones, commit. A failure at a step
// before the commit rolls back the stamp and the removals with it.
bool SalesContactAnalysis::storeResults(std::int32_t runDate, std::int32_t runTime)
{
    abc::FileManager &ctrl = Access_KM_CTRL(m_db);
    if (!GV_CHKOPEN.OPENFILE(ctrl).ok())
        return false;
    KM_CTRL_Record &r = KM_CTRL_RECORD(m_db);
    store::Transaction unit(m_db.session());
    if (!unit.ok())
        return false;
    // A set another user removed meanwhile gets no lines.
    if (!kmrpta::stampLeadSetRun(m_db, m_key, runDate, runTime)) {
        unit.rollback();
        return false;
    }
    // Row ids are collected before anything is removed: the walk tests the record in the buffer,
    // and reading and removing records in the same loop would disturb both buffer and position.
    std::vector<store::RowId> old;
    ctrl.clearBuffer();
    r.TYPE1 = "MF2";
    r.DESC1 = m_key;
    ctrl.setFrom(ctrl.info().keyIndex("DK_TYPEDESC"));
    // The index keeps the set's lines together, so the walk ends at the first record of another
    // type or set.
    while (ctrl.next().ok() && r.TYPE1.str() == u"MF2" && rt::equalsFixed(r.DESC1.str(), m_key))
        old.push_back(ctrl.position());
    for (const store::RowId id : old)
        if (!ctrl.get(id).ok() || !ctrl.remove().ok()) {
            unit.rollback();
            return false;
        }
    for (const auto &[source, e] : m_sources) {
        // freeCode() works in this same buffer, so it has to be called before the new line is
        // filled in.
        const QString code = freeCode(ctrl);
        ctrl.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2).str();
        r.TYPE1 = "MF2";
        r.CODESTR = code;
        r.DESC1 = m_key;
        r.DESC3 = e.SRC;
        r.SYSTEM3 = e.TOTLEAD;
        r.SYSTEM4 = e.CLOSED;
        const rt::Decimal leads(e.TOTLEAD);
        // The share of closed leads in percent: 3 closed of 8 leads give 0.375 and are stored as
        // 37.50.
        r.SYSTEM6 = (rt::Decimal(e.CLOSED) / leads * rt::Decimal(100)).rounded(2);
        r.SYSTEM11 = e.SALEAMT;
        r.SYSTEM12 = e.SALEAMT;
        // The average sales value per lead is stored twice, with four and with two decimals: 1000
        // over 3 leads gives 333.3333 here and 333.33 below.
        r.SYSTEM13 = (e.SALEAMT / leads).rounded(4);
        r.SYSTEM8 = (e.SALEAMT / leads).rounded(2);
        r.SYSTEM14 = QString::number(e.FIRSTLEAD);
        r.SYSTEM15 = QString::number(e.LASTLEAD);
        // Both end dates count, so a source whose leads all came on one day has a span of 1.
        const std::int32_t span = e.LASTLEAD - e.FIRSTLEAD + 1;
        r.SYSTEM16 = QString::number(span);
        // Whole days per closed lead, with the fraction dropped: a span of 10 with 3 closed gives
        // 3. No closed lead stores 0 and avoids the division.
        r.SYSTEM5 = e.CLOSED == 0 ? 0 : span / e.CLOSED;
        if (!ctrl.insert().ok()) {
            unit.rollback();
            return false;
        }
    }
    return unit.commit().ok();
}

std::vector<LeadSourceRow> SalesContactAnalysis::leadSourceRows() const
{
    // The totals are summed as decimals: floating point would lose cents on large sums.
    rt::Decimal sales;
    rt::Decimal count;
    // Needs a pass of its own, since each row built below carries the totals over all sources.
    for (const auto &[source, e] : m_sources) {
        sales = sales + e.SALEAMT;
        count = count + rt::Decimal(e.NOOFSALES);
    }
    std::vector<LeadSourceRow> rows;
    for (const auto &[source, e] : m_sources) {
        LeadSourceRow row;
        row.ACC_NAME = e.SRC;
        row.REV_DATE = e.TOTLEAD;
        row.INV_DATE = e.CLOSED;
        row.CREDIT = rt::Decimal(e.NOOFSALES);
        row.AMT = e.SALEAMT;
        row.DEBIT = sales.rounded(4);
        row.AMT_PAID = count.rounded(4);
        rows.push_back(std::move(row));
    }
    return rows;
}

void R_Sales_Contact(ui::WindowContext &context, const QString &key, const QString &mode)
{
    const QString title = modeTitle(mode);
    // The lead analysis stamps the moment Analyze was pressed, with the lines of a finished run only.
    const std::int32_t runDate = GV_CSYSTEM.KM.SYSDT ? std::int32_t(GV_CSYSTEM.KM.SYSDT) : rt::today();
    // Taken before the prompts open, so the time spent in them and in the run does not move the
    // stamp.
    const std::int32_t runTime = rt::clockNow();
    abc::Context &db = kmsys::records(context);
    // The run's work table has a name of its own; the caller's context keeps its own name.
    const QString callerWork = db.fileNameOf(WFILE03::info());
    {
        // The inner block ends the analysis before the caller's work name is put back; its
        // destructor removes the table under the name the context has at that moment.
        SalesContactAnalysis analysis(db, key, mode);
        if (analysis.init() != 0)
            return;
        kmcrm::UserFieldCriteria users;
        if (kmrpta::GetContact(context, 6, analysis.criteria(), QString(), title + QStringLiteral(" - Contact Criteria"),
                kmrpta::kPromptPrime, users)
            != 0)
            return;
        analysis.criteria().SETCRITERIA(users);
        RPTOPTIONGRP record;
        record.RPT_TITLE = QStringLiteral("SALES ANALYSIS - CONTACT");
        const std::optional<SalesOptions> options
            = GetSales(context, QStringLiteral("S"), title + QStringLiteral(" - Sales Criteria"), 0x07FF, record);
        if (!options)
            return;
        // The build and the pass over the sales show their progress with Cancel; the contact
        // selection between them has its own window.
        const QString processing = QStringLiteral("Processing...");
        ui::ProgressDialog window(nullptr, QStringLiteral("ProgressWindow"), { 1, true, false }, QStringLiteral("Cancel"));
        window.open(processing);
        report::Progress progress;
        // The observer also carries Cancel into the run: a press is passed on as
        // progress.cancel(), which run() sees through isCancelled().
        progress.setObserver([&window, &progress](int percent, const QString &text) {
            window.panel().setLine(0, text);
            window.panel().setProgress(percent, 100);
            if (window.cancelPressed())
                progress.cancel();
        });
        report::RunContext run(progress);
        // run() calls this between the build and the summing. The progress window is closed
        // meanwhile and opened again for the pass over the sales.
        const std::int16_t done = analysis.run(run, *options, record, [&](CCONTACTCRITERIA &k) {
            window.close();
            const std::int16_t selected = kmrpta::selectContacts(context, k);
            window.open(processing);
            return selected;
        });
        window.close();
        // The observer refers to the window and to progress itself, so it is dropped once the
        // window has closed.
        progress.setObserver({});
        if (done == 0) {
            if (mode == u"2") {
                // The set keeps its earlier results; the user must not take them for this run's.
                if (!analysis.storeResults(runDate, runTime))
                    rt::message(QStringLiteral("Unable to save the results of the lead analysis."), title,
                        rt::Icon::Exclamation);
            } else if (mode == u"1") {
                std::vector<ProductSalesEntry> products;
                for (const auto &[code, entry] : analysis.products())
                    products.push_back(entry);
                kmrpta::Q_AnalysisContactView(context, QString(), QStringLiteral("Analyze Sales - Contacts"),
                    analysis.criteria(), 1, std::move(products));
            } else if (mode == u"3") {
                const auto report
                    = kmrpta::makeLeadSourceReport(analysis.leadSourceRows(), reportCompanyName());
                ReportFrameOptions frame;
                frame.previewTitle = QStringLiteral("Lead Source Sales Analysis");
                runReportFrame(*report, frame);
            }
        }
    }
    // The early returns above need no such step, because only run() changes the name.
    db.setFileName(WFILE03::info(), callerWork);
}

ReportCommand salesContactCommand(std::int16_t code)
{
    // Another code gets an empty command. The two known codes share one procedure; the mode in the
    // caller's second string tells the analyses apart.
    if (code != 203 && code != 422)
        return {};
    ReportCommand command;
    command.open = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        R_Sales_Contact(context, run.first, run.second);
        // The whole procedure has run by now, so there is no window to hand back.
        return nullptr;
    };
    return command;
}
