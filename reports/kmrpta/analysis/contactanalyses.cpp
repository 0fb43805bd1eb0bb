/*
 * Offers the contacts analysis as a command: the user picks contacts by criteria or by a filter,
 * and the view then counts them. One criteria object carries the choice from the prompt through
 * the selection to the view. The AnalysisSelection must outlive the view, because its destructor
 * removes the work tables the analysis reads. A non-zero result from the selection ends the
 * command before any view opens.
 */
#include "reports/kmrpta/analysis/contactanalyses.h"

#include "data/system.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/kmrpta/analysis/contactanalysisview.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "reports/kmrpta/contacts/selection.h"
#include "sys/lookups/filters.h"
#include "sys/records.h"

namespace kmrpta
{

AnalysisSelection::AnalysisSelection(ui::WindowContext &context)
    : m_context(context)
    , m_criteria(std::make_unique<CCONTACTCRITERIA>(kmsys::records(context)))
{
    // A constructor has no result, so a failed INIT is remembered here and select answers 1 before
    // it shows a prompt.
    m_ready = m_criteria->INIT(GV_CSYSTEM) == 0;
}

AnalysisSelection::~AnalysisSelection()
{
    m_criteria->RUN.removeTables();
}

std::int16_t AnalysisSelection::select(const QString &title, std::int16_t mode)
{
    if (!m_ready)
        return 1;
    const std::int16_t method = GetSelectType(m_context);
    if (method != 1 && method != 2)
        return 1;
    CCONTACTCRITERIA &k = *m_criteria;
    kmcrm::UserFieldCriteria users;
    if (method == 2) {
        if (GetContactFilter(m_context, QString(), title, mode, k, kPromptPrime, users) != 0)
            return 1;
        k.SETCRITERIA(users);
        return applyFilter(m_context, k, rt::clip(k.FILTEROID.str())) == 0 ? 0 : 1;
    }
    // The prompt fills its fields from its defaults only, never from the criteria object: an unprimed
    // prompt would hand back blank gender and marital ticks, which exclude every contact.
    if (GetContact(m_context, mode, k, QString(), title, kPromptPrime, users) != 0)
        return 1;
    k.SETCRITERIA(users);
    k.SETKEY = rt::clip(k.NAME1.str()).isEmpty() ? 1 : 2;
    // CCONTACTANALYSIS::START tests for exactly this value before it opens the user-field rows and
    // counts flags.
    k.BUILDWKMTMP2 = 1;
    return selectContacts(m_context, k) == 0 ? 0 : 1;
}

std::int16_t SelectContactsForAnalysis(const QString &title, std::int16_t mode, AnalysisSelection &selection)
{
    return selection.select(title, mode);
}

namespace
{

void Q_AnalysisContact(ui::WindowContext &context)
{
    AnalysisSelection selection(context);
    if (SelectContactsForAnalysis(QStringLiteral("Contacts Analysis"), 0, selection) != 0)
        return;
    Q_AnalysisContactView(context, QString(), QStringLiteral("Analyze Contacts"), selection.criteria(), 0);
}

} // namespace

ReportCommand contactAnalysisCommand(std::int16_t code)
{
    ReportCommand command;
    if (code == 201)
        command.open = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
            Q_AnalysisContact(context);
            // The view has already run and closed inside the call above, so there is no window
            // left to hand over.
            return nullptr;
        };
    return command;
}

} // namespace kmrpta
