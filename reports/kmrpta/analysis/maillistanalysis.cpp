/*
 * Lets the user name a mailing list, writes its recipients to the contact work files and opens the
 * contact analysis on them. The window resolves the name to a list OID, then analyse hands the
 * list's contacts to a RecipientRun, which runSelection carries out. Window and run share one
 * CCONTACTCRITERIA: Init has to initialise it before a run, and its work tables last until the
 * window is destroyed.
 */
#include "reports/kmrpta/analysis/maillistanalysis.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/filters/criteria.h"
#include "objects/lists/listtools.h"
#include "platform/abc/context.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/kmrpta/analysis/contactanalysisview.h"
#include "reports/kmrpta/contacts/selection.h"
#include "sys/lookups/maillookups.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace kmdata;

namespace kmrpta
{

namespace
{

// Recipients written per slice.
constexpr int kRecipientSlice = 40;

} // namespace

// Only a reference to the criteria is kept, so that object must outlive the run.
RecipientRun::RecipientRun(CCONTACTCRITERIA &criteria, QStringList contacts)
    : m_k(criteria)
    , m_contacts(std::move(contacts))
{
}

// Returns true while contacts remain. False stands for finished as well as failed; finish tells
// the two apart.
bool RecipientRun::step(kmcrm::RunMonitor &monitor)
{
    abc::Context &db = m_k.context();
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    // The first call opens the files and begins the run. m_started is set before anything can
    // fail, m_begun only once RUN.begin has succeeded, and finish relies on that difference.
    if (!m_started) {
        m_started = true;
        if (GV_CHKOPEN.OPENFILE(contacts) || GV_CHKOPEN.OPENFILE(Access_KM_COMPANY(db))) {
            m_failed = true;
            return false;
        }
        if (store::Error e = m_k.RUN.begin()) {
            m_k.reporter().report(QStringLiteral("Unable to create the work files."), e);
            m_failed = true;
            return false;
        }
        m_begun = true;
        monitor.setRange(m_contacts.size());
    }
    KM_CONTACT_Record &c = KM_CONTACT_RECORD(db);
    QString line;
    // A hundred contacts take three calls, of 40, 40 and 20. m_next moves on for a missing contact
    // too, so the progress still reaches its full range.
    for (int n = 0; n < kRecipientSlice && m_next < m_contacts.size(); ++n) {
        contacts.clearBuffer();
        c.OID = m_contacts.at(m_next++);
        if (!contacts.fetch("PK_OID").ok())
            continue; // a deleted contact is left out
        line = QStringLiteral("Process: ") + rt::clip(c.NAME1.str());
        if (kmcrm::takeContact(m_k, false) < 0) {
            m_k.reporter().report(QStringLiteral("Unable to add record to the work file."), abc::lastFileError());
            m_failed = true;
            return false;
        }
        ++m_written;
    }
    if (!line.isEmpty())
        monitor.setText(line);
    monitor.setValue(m_next);
    return m_next < m_contacts.size();
}

std::int16_t RecipientRun::finish()
{
    if (!m_begun)
        return 1;
    // Also reached after a failed step, so a run that was begun is ended either way; the failure
    // is still returned as 1 below.
    if (store::Error e = m_k.RUN.end()) {
        m_k.reporter().report(QStringLiteral("Unable to keep the work files."), e);
        return 1;
    }
    return m_failed ? 1 : 0;
}

MailListAnalysisWindow::MailListAnalysisWindow(ui::WindowContext &context)
    : ui::WindowManager(context, QStringLiteral("Q_AnalysisEmailList"))
    , m_criteria(std::make_unique<CCONTACTCRITERIA>(kmsys::records(context)))
{
    setRemembersPlacement(true);
}

// Removing the tables here covers a cancelled run as well as a completed one.
MailListAnalysisWindow::~MailListAnalysisWindow()
{
    m_criteria->RUN.removeTables();
}

rt::Level MailListAnalysisWindow::Init()
{
    setTitle(QStringLiteral(" Mailing List Analysis"));
    setHelpTopic(QStringLiteral("kestrova.chm::report/MailingListAnalysis.htm"));
    if (m_criteria->INIT(GV_CSYSTEM) != 0)
        return rt::Level::Fatal;
    QHBoxLayout *row = addRow(QStringLiteral("Mail List:"));
    m_name = addEntry(row, QStringLiteral("LISTNAME"), 30);
    watch(m_name, [this] { lookUp(false); });
    addButton(
        QStringLiteral("LOOKUP"), QStringLiteral("..."), [this] { lookUp(true); }, row);
    auto *message = new QLabel;
    message->setObjectName(QStringLiteral("MSG1"));
    layout()->addWidget(message);
    QHBoxLayout *buttons = addRow();
    buttons->addStretch();
    addButton(
        QStringLiteral("OK"), QStringLiteral("&OK"), [this] { analyse(); }, buttons);
    addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
    keepAtBottom(buttons);
    return rt::Level::Benign;
}

bool MailListAnalysisWindow::lookUp(bool always)
{
    abc::Context &db = kmsys::records(context());
    const QString typed = m_name->text().trimmed();
    if (!always) {
        // A blank name opens no lookup; analyse turns it down with a message.
        if (typed.isEmpty())
            return true;
        const QString found = listtools::findList(db, typed);
        if (!found.isEmpty()) {
            m_oid = found;
            return true;
        }
    }
    KM_MAILLIST_Record &list = KM_MAILLIST_RECORD(db);
    // The module and the typed name go into the cleared list buffer ahead of the lookup. The pick
    // is read from the same buffer afterwards.
    Access_KM_MAILLIST(db).clearBuffer();
    list.SRC_MODULE = "MCR";
    list.LIST_NAME = typed;
    if (!context().selectWith([this] { Valid_MailList(context()); })) {
        // Forgetting the OID keeps a cancelled lookup from leaving an earlier list selected.
        m_oid.clear();
        return false;
    }
    m_oid = rt::clip(list.OID.str());
    m_name->setText(rt::clip(list.LIST_NAME.str()));
    return true;
}

void MailListAnalysisWindow::analyse()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        rt::message(QStringLiteral("Mail list is blank"));
        return;
    }
    // A name typed over the remembered list is looked up again.
    if (m_oid.isEmpty() || listtools::findList(kmsys::records(context()), name) != m_oid)
        if (!lookUp(false) || m_oid.isEmpty())
            return;
    const QStringList recipients = listtools::listRecipients(kmsys::records(context()), m_oid);
    // Set ahead of the run, whose steps write through this same criteria object.
    m_criteria->BUILDWKMTMP2 = 1;
    RecipientRun run(*m_criteria, recipients);
    // Any result but 0 closes the window as cancelled, and no partial selection is shown.
    if (runSelection(context(), run, QStringLiteral("Q_AnalysisEmailList.Process")) != 0) {
        post(ui::RequestCancelled);
        return;
    }
    // The name is read from the entry again because lookUp may have replaced what was typed. The
    // view is given the criteria object, so it comes before the request that closes this window.
    Q_AnalysisContactView(context(), QStringLiteral("Mail List: ") + m_name->text().trimmed(),
        QStringLiteral("Mailing List Analysis"), *m_criteria, 0);
    post(ui::RequestCompleted);
}

ReportCommand mailListAnalysisCommand()
{
    ReportCommand command;
    command.open = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        return std::make_unique<MailListAnalysisWindow>(context);
    };
    return command;
}

} // namespace kmrpta
