/*
 * Mails the pending e-mail actions of the marketing plans that fall between two dates and marks
 * each one "Y" once its mail has gone. SendStmpEmailPlan checks the account, then runs
 * sendPlanMails inside a process window; the two share one PlanMailOutcome. sendPlanMails pages
 * through the actions joined to their plan steps, filters them and hands those left to sendAction,
 * which merges, sends and marks. A mail that fails is listed and the pass goes on, while a failed
 * read or write of km_mkta ends it.
 */
#include "crm/broadcast/planmail.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/send/sendsmtp.h"
#include "objects/bizobject.h"
#include "objects/mail/mailmsg.h"
#include "objects/mail/mailsvr.h"
#include "objects/mail/msgrule.h"
#include "objects/mail/recipientmail.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "sys/records.h"

using namespace kmdata;

namespace kmcrm
{

PlanMailOutcome sendPlanMails(
    abc::Context &context, CVQXSYSTEM &system, rt::Date first, rt::Date last, ui::Progress *progress)
{
    PlanMailOutcome out;
    {
        // The user's default mail folders exist before any plan mail goes.
        CMSGRULEOBJ rules(context);
        rules.INIT(system);
        rules.CREATEDEFAULTFOLDERS();
    }
    CMAILMSG mail(context);
    CollectedErrors failures;
    mail.setReporter(&failures);
    RecipientMerge merge(context, mail);
    mail.INIT(system);
    merge.INIT(system);
    // The account half of every request, read once for the pass.
    SENDSMTPGRP request;
    // Without a default account the pass returns zero counts and an empty failure text, which
    // looks the same as a period with nothing to send.
    if (!defaultSmtpAccount(context, system, 0, request))
        return out;

    abc::FileManager &actions = Access_KM_MKTA(context);
    abc::FileManager &steps = Access_KM_MKTS(context);
    abc::FileManager &messages = Access_KM_MSG(context);
    for (abc::FileManager *fm : { &actions, &steps, &messages })
        GV_CHKOPEN.openShown(*fm);
    // This is the buffer that fetch and update of `actions` work on. The paging loop reads rows
    // into copies of its own, so marking one action does not disturb the page being walked.
    KM_MKTA_Record &a = KM_MKTA_RECORD(context);
    const QString user = rt::clip(system.UP.USERID.str());

    // Sends one chosen action; false when a write fails, which ends the pass.
    const auto sendAction = [&](const KM_MKTA_Record &action, const QString &messageOid) {
        // The message is loaded again for every action; a deleted one skips the action.
        if (!merge.loadMessage(messageOid, QString()))
            return true;
        mail.EMAILADDR.LOAD(action.CONTACT_OID, QStringLiteral("MCR"));
        const QString address = CMAILMSG::contactAddress(mail.EMAILADDR);
        if (progress)
            progress->setText(QStringLiteral("Sending ") + address);
        const RecipientMail merged = merge.merge(action.CONTACT_OID, address);

        // Each mail starts from a fresh copy of the account half, so addresses, bodies and the
        // return status of one mail cannot reach the next.
        SENDSMTPGRP g = request;
        g.FROMADDR = merge.sender(false);
        g.TOADDR = address;
        g.SUBJECT = merged.subject;
        g.ATTACHMENT = mail.ATTACHFILEQ.join(QStringLiteral(", "));
        g.EMBEDLIST = merged.embedded.join(QStringLiteral(", "));
        g.TEXTBODY = merged.textBody;
        g.HTMLBODY = merged.htmlBody;
        g.CHARSET = mail.CHARSET.str();
        SENDEMAILSMTP(g);

        // A refused mail leaves STAT as it was, so a later pass over the same dates takes the
        // action up again.
        if (g.RETSTATUS != 0) {
            ++out.notSent;
            if (progress)
                progress->addError();
            SendErrorEntry e;
            e.TO_ADDRESS = address;
            e.ERR_CODE = g.SERVERERRORNUM;
            e.SERVER_ERROR_DESC = g.SERVERERRORDESC.str();
            e.SYSTEM_ERROR_DESC = g.NETTALKERRORDESC.str();
            out.errors.append(e);
            return true;
        }
        ++out.sent;
        if (progress)
            progress->addSent();
        // The row is read again by OID so that the update writes it as it now stands with only
        // STAT changed. The mail has already gone here: without the mark, the action would still
        // count as pending in the next pass.
        actions.clearBuffer();
        a.OID = action.OID;
        if (!actions.fetch("PK_OID").ok()) {
            out.failure = QStringLiteral("Unable to read record of km_mkta");
            return false;
        }
        a.STAT = "Y";
        if (const store::Error e = actions.update(); !e.ok()) {
            out.failure = QStringLiteral("Unable to update record of km_mkta");
            return false;
        }
        return true;
    };

    // The actions of the period in date order, each with its plan step: one joined read, a page at
    // a time from the position after the last action read (sending between pages writes the actions).
    store::Table::Partner partner;
    // A step belongs to an action when its SOID is the action's PLAN_OID and both carry the same
    // STEP1.
    partner.other = steps.table();
    partner.on = { { actions.info().fieldIndex("PLAN_OID"), steps.info().fieldIndex("SOID") },
        { actions.info().fieldIndex("STEP1"), steps.info().fieldIndex("STEP1") } };
    const int byDate = actions.info().keyIndex("DK_DATE");
    // The range counts both end days: first 80000 and last 80006 give 7 steps, and an action dated
    // 80002 puts the bar at 3.
    if (progress && last >= first)
        progress->setRange(qint64(last) - first + 1); // by action date
    std::vector<store::Table::Paired> page;
    store::Table::Paired after;
    bool started = false;
    bool ended = false;
    while (!ended) {
        // Reading on from the last row, not from a count of rows, keeps the place while STAT
        // changes between pages. With 450 actions the reads bring 200, 200, 50 and then none,
        // which ends the loop.
        if (const store::Error e = actions.table()->pairedRange(partner, byDate, store::Value(std::int64_t(first)),
                store::Value(std::int64_t(last)), started ? &after : nullptr, 200, page);
            !e.ok()) {
            out.failure = QStringLiteral("Unable to read record of km_mkta");
            break;
        }
        if (page.empty())
            break;
        started = true;
        after = page.back();
        for (const store::Table::Paired &p : page) {
            KM_MKTA_Record action;
            actions.info().fromRow(p.row, &action);
            KM_MKTS_Record step;
            if (p.found)
                steps.info().fromRow(p.partner, &step);
            if (progress) {
                progress->setValue(qint64(action.ACTION_DATE) - first + 1);
                // Cancelling takes effect between actions, so a mail under way is still finished
                // and marked. `ended` is needed because the break leaves only the inner loop.
                if (progress->isCancelled()) {
                    ended = true;
                    break;
                }
                progress->setText(action.OID.str() + u' ' + (p.found ? step.ACTION1.str() : QString()));
            }
            const QString messageOid = p.found ? rt::clip(step.MSG_OID.str()) : QString();
            // `step` holds row data only when a partner was found, so `!p.found` has to come
            // before the test of TYPE1. The user comparison is case-sensitive.
            if (rt::clip(action.STAT.str()) == u"Y" || rt::clip(action.CONTACT_OID.str()).isEmpty() || !p.found
                || step.TYPE1 != 1 || messageOid.isEmpty() || rt::clip(action.ACTION_BY.str()) != user)
                continue;
            if (!sendAction(action, messageOid)) {
                ended = true;
                break;
            }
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
    // The dates arrive as day numbers in text form; text that is not a whole number becomes 0.
    const rt::Date first = firstDate.trimmed().toInt();
    const rt::Date last = lastDate.trimmed().toInt();
    auto outcome = std::make_shared<kmcrm::PlanMailOutcome>();
    ui::ProcessWindow window(context, QStringLiteral("SendStmpEmailPlan"), QStringLiteral("Sending email..."));
    window.showCounters();
    // The lambda copies the shared pointer, so the results it writes are the ones read after run()
    // returns. The work opens a database context of its own instead of using the window's.
    window.setWork([=](ui::Progress &progress) {
        abc::Context db(kmdata::registry());
        *outcome = kmcrm::sendPlanMails(db, GV_CSYSTEM, first, last, &progress);
        if (!outcome->failure.isEmpty())
            progress.fail(outcome->failure);
    });
    window.run();
    // The list may hold entries even when the pass ended on a failure, so it is shown in both
    // cases.
    if (!outcome->errors.isEmpty())
        ViewMailErrorQ2(outcome->errors);
}

void InitNettalk()
{
    // The transport has no kit to warm up: starting its libraries is all there is to do.
    net::initMailLibraries();
}
