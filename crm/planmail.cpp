/*
 * Sends the e-mails planned for the current user over a range of dates and marks each action once
 * its mail has gone out. SendStmpEmailPlan checks the mail account in the calling window, then
 * runs sendPlanMails inside a process window with a database context of its own, and the outcome
 * comes back through a shared object. sendPlanMails first collects the due actions, then takes
 * them one by one through step lookup, message merge, sending and status update. A mail that
 * cannot be sent is recorded and the run goes on, while an action that cannot be read back or
 * updated ends it.
 */
#include "crm/planmail.h"

#include "crm/bizobject.h"
#include "crm/mailmsg.h"
#include "crm/mailsvr.h"
#include "crm/recipientmail.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/sendsmtp.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "sys/admin/records.h"

#include <QHash>

using namespace kmdata;

namespace kmcrm
{

// Actions passed over by the filter raise neither count, so sent and notSent together can be less
// than the number of due actions. After a cancel or a failure the outcome still holds what was
// reached until then.
PlanMailOutcome sendPlanMails(
    abc::Context &context, CVQXSYSTEM &system, rt::Date first, rt::Date last, ui::Progress *progress)
{
    PlanMailOutcome out;
    CMAILMSG mail(context);
    CollectedErrors failures;
    mail.setReporter(&failures);
    RecipientMerge merge(context, mail);
    CMAILSVROBJ servers(context);
    mail.INIT(system);
    merge.INIT(system);
    servers.INIT(system);
    servers.LOADSERVERS(2);
    // Returns an empty outcome with no failure text. This is the only check before front() below,
    // which needs at least one entry in the queue.
    if (servers.HASDEFAULT(0) == 0)
        return out;
    const CMAILSVROBJ::Entry &account = servers.MAILSVRQ.front();
    QString password;
    if (account.REC.SMTP_AUTH == 1)
        servers.password(account, CMAILSVROBJ::Secret::Smtp, password);

    abc::FileManager &actions = Access_KM_MKTA(context);
    abc::FileManager &steps = Access_KM_MKTS(context);
    abc::FileManager &messages = Access_KM_MSG(context);
    for (abc::FileManager *fm : { &actions, &steps, &messages })
        GV_CHKOPEN.OPENFILE(*fm);
    // These are references to the managers' record buffers, so next(), fetch() and clearBuffer()
    // change what they show. Values needed later have to be copied out first.
    KM_MKTA_Record &a = KM_MKTA_RECORD(context);
    KM_MKTS_Record &s = KM_MKTS_RECORD(context);
    const QString user = rt::clip(system.UP.USERID.str());

    // The actions of the period in date order; each step is read once by its key.
    struct Step {
        // Stays false when the fetch fails. Such a step is cached as well, so a missing step is
        // not looked up again for the next action.
        bool found = false;
        QString action;
        QString messageOid;
        int type = 0;
    };
    QHash<QString, Step> stepOf;
    // The rows are copied before the first mail because the sending loop clears and refills the
    // same KM_MKTA buffer.
    std::vector<KM_MKTA_Record> due;
    actions.clearBuffer();
    a.ACTION_DATE = first;
    actions.setFrom(actions.info().keyIndex("DK_DATE"), 1);
    // Both ends of the period are included. The date key lets the loop stop at the first later
    // row: with last = 80002, a row dated 80002 is taken and one dated 80003 ends the reading.
    while (actions.next().ok() && a.ACTION_DATE <= last)
        due.push_back(a);
    if (progress)
        progress->setRange(qint64(due.size()));

    for (const KM_MKTA_Record &action : due) {
        if (progress) {
            progress->advance();
            if (progress->isCancelled())
                break;
        }
        // The null character keeps the two parts apart: without it, plan "A1" with step "2" and
        // plan "A" with step "12" would share the key "A12".
        const QString key = action.PLAN_OID.str() + QChar(0) + action.STEP1.str();
        auto it = stepOf.find(key);
        if (it == stepOf.end()) {
            Step step;
            steps.clearBuffer();
            s.SOID = action.PLAN_OID;
            s.STEP1 = action.STEP1;
            if (steps.fetch("PK_STEP").ok())
                step = { true, s.ACTION1.str(), rt::clip(s.MSG_OID.str()), s.TYPE1 };
            it = stepOf.insert(key, step);
        }
        // Refers into the hash, so it must not be used after another insert.
        const Step &step = *it;
        if (progress)
            progress->setText(action.OID.str() + u' ' + step.action);
        // The test for "Y" keeps a second run over the same dates from mailing a contact again for
        // an action already marked.
        if (rt::clip(action.STAT.str()) == u"Y" || rt::clip(action.CONTACT_OID.str()).isEmpty() || !step.found
            || step.type != 1 || step.messageOid.isEmpty() || rt::clip(action.ACTION_BY.str()) != user)
            continue;
        // The message is loaded again for every action; a deleted one skips the action.
        if (!merge.loadMessage(step.messageOid, QString()))
            continue;
        mail.EMAILADDR.LOAD(action.CONTACT_OID, QStringLiteral("MCR"));
        const QString address = CMAILMSG::contactAddress(mail.EMAILADDR);
        if (progress)
            progress->setText(QStringLiteral("Sending ") + address);
        const RecipientMail merged = merge.merge(action.CONTACT_OID, address);

        SENDSMTPGRP g;
        g.SMTP_SERVER = account.REC.SMTP_SERVER;
        g.SMTP_PORT = account.REC.SMTP_PORT;
        g.SMTP_SSL = account.REC.SMTP_SSL;
        g.ORGANIZATION = account.REC.ORGANIZATION;
        if (account.REC.SMTP_AUTH == 1) {
            g.SMTP_USER = account.REC.SMTP_USER;
            g.SMTP_PASSWORD = password;
        }
        g.FROMADDR = merge.sender(false);
        g.TOADDR = address;
        g.SUBJECT = merged.subject;
        g.ATTACHMENT = mail.ATTACHFILEQ.join(QStringLiteral(", "));
        g.EMBEDLIST = merged.embedded.join(QStringLiteral(", "));
        g.TEXTBODY = merged.textBody;
        g.HTMLBODY = merged.htmlBody;
        g.CHARSET = mail.CHARSET.str();
        SENDEMAILSMTP(g);

        // update() writes the manager's buffer, not the copy in due, so the row is fetched by its
        // key before STAT is set.
        actions.clearBuffer();
        a.OID = action.OID;
        if (!actions.fetch("PK_OID").ok()) {
            out.failure = QStringLiteral("Unable to read record of km_mkta");
            break;
        }
        // STAT stays as it was here, so the action can be picked up again by a later run.
        if (g.RETSTATUS != 0) {
            ++out.notSent;
            SendErrorEntry e;
            e.TO_ADDRESS = address;
            e.ERR_CODE = g.SERVERERRORNUM;
            e.SERVER_ERROR_DESC = g.SERVERERRORDESC.str();
            e.SYSTEM_ERROR_DESC = g.NETTALKERRORDESC.str();
            out.errors.append(e);
            continue;
        }
        ++out.sent;
        a.STAT = "Y";
        if (const store::Error e = actions.update(); !e.ok()) {
            out.failure = QStringLiteral("Unable to update record of km_mkta");
            break;
        }
    }
    return out;
}

} // namespace kmcrm

void SendStmpEmailPlan(const QString &firstDate, const QString &lastDate)
{
    // The account is checked here, where its messages can be shown.
    ui::WindowContext *calling = ui::WindowContext::calling();
    ui::WindowContext own;
    ui::WindowContext &context = calling ? *calling : own;
    {
        CMAILSVROBJ servers(kmsys::records(context));
        servers.INIT(GV_CSYSTEM);
        servers.LOADSERVERS(2);
        if (servers.HASDEFAULT(1) == 0)
            return;
    }
    const rt::Date first = firstDate.trimmed().toInt();
    const rt::Date last = lastDate.trimmed().toInt();
    // The lambda copies the pointer, not the outcome, so what the work stores can be read here
    // after run().
    auto outcome = std::make_shared<kmcrm::PlanMailOutcome>();
    ui::ProcessWindow window(context, QStringLiteral("SendStmpEmailPlan"), QStringLiteral("Sending email..."));
    window.setWork([=](ui::Progress &progress) {
        abc::Context db(kmdata::registry());
        *outcome = kmcrm::sendPlanMails(db, GV_CSYSTEM, first, last, &progress);
        if (!outcome->failure.isEmpty())
            progress.fail(outcome->failure);
    });
    window.run();
    if (!outcome->errors.isEmpty())
        ViewMailErrorQ2(outcome->errors);
}

void InitNettalk()
{
    // The transport has no kit to warm up: starting its libraries is all there is to do.
    net::initMailLibraries();
}
