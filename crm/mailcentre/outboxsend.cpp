#include "crm/mailcentre/outboxsend.h"

#include "crm/objects/htmlmail.h"
#include "crm/mailcentre/mailclientcomposer.h"
#include "crm/objects/mailsvr.h"
#include "crm/objects/msgrule.h"
#include "crm/objects/sharedmem.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "mail/mailerrors.h"
#include "mail/messagetext.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/net/smtp.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "sys/records.h"
#include "sys/services/dialup.h"

#include <QLocale>

#include <memory>

using namespace kmdata;

namespace kmcrm
{

const QString kOutboxBusyText = QStringLiteral(
    "Another receiving email process is in progress.|Wait until that process is completed then try again.");

namespace
{

struct OutboxMail {
    QString oid;
    QString subject;
    net::OutgoingMail mail;
};

// The mail's body (the HTML part when it has one, else the text part) and its attached files.
void readBody(abc::Context &db, const QString &oid, net::OutgoingMail &m, QStringList &attachments)
{
    QString body;
    const bool isHtml = GETEMAILMESSAGETEXT(db, oid, body) == 1;
    abc::FileManager &parts = Access_KM_RECMATH(db);
    KM_RECMATH_Record &p = KM_RECMATH_RECORD(db);
    parts.clearBuffer();
    p.SOID = oid;
    parts.setFrom(parts.info().keyIndex("DK_SOID"), 1);
    while (parts.next().ok() && rt::clip(p.SOID.str()) == oid) {
        if (rt::clip(p.TYPE1.str()).toUpper() == u"A" && !rt::clip(p.FILE_ATTACH.str()).isEmpty())
            attachments << rt::clip(p.FILE_ATTACH.str());
    }
    if (!isHtml) {
        m.textBody = body;
        return;
    }
    const QString &html = body;
    // Only local files whose content is a picture go with the mail, under "cid:" names.
    CHTMLMAIL pictures(db);
    pictures.EMAILBODY = html;
    pictures.EMAILBODY_UPPER = html.toUpper();
    pictures.EMAILBODYLEN = html.size();
    pictures.PARSETAGS(QStringLiteral("<img"), QStringLiteral("IMG"), QStringLiteral(">"));
    pictures.PARSEATTRIBUTES(QStringLiteral("IMG"), QStringLiteral("SRC"));
    pictures.MAKECIDREFS();
    for (const CHTMLMAIL::EmbeddedFile &f : pictures.CIDFILES)
        m.embedded << f.PATH;
    m.htmlBody = m.embedded.isEmpty() ? html : pictures.EMAILBODY;
}

} // namespace

OutboxOutcome sendOutbox(abc::Context &db, CVQXSYSTEM &system, ui::Progress *progress)
{
    OutboxOutcome out;
    CMSGRULEOBJ rules(db);
    rules.INIT(system);
    rules.CREATEDEFAULTFOLDERS();
    CMAILSVROBJ servers(db);
    servers.INIT(system);
    servers.LOADSERVERS(2);
    if (rules.OUTBOX_FNO == 0 || servers.HASDEFAULT(0) == 0)
        return out;
    const CMAILSVROBJ::Entry &account = servers.MAILSVRQ.front();
    net::SmtpAccount smtp;
    smtp.server = rt::clip(account.REC.SMTP_SERVER.str());
    smtp.port = quint16(account.REC.SMTP_PORT & 0xFFFF);
    smtp.tls = net::tlsModeFor(smtp.port, account.REC.SMTP_SSL);
    if (account.REC.SMTP_AUTH == 1) {
        smtp.user = rt::clip(account.REC.SMTP_USER.str());
        servers.password(account, CMAILSVROBJ::Secret::Smtp, smtp.password);
    }
    const net::SmtpSettings settings = net::SmtpSettings::fromRegistry();
    net::initMailLibraries();

    abc::FileManager &folders = Access_KM_MFOLDER(db);
    abc::FileManager &mails = Access_KM_RECMAIL(db);
    for (abc::FileManager *fm : { &folders, &mails, &Access_KM_RECMATH(db) })
        if (GV_CHKOPEN.OPENFILE(*fm)) {
            out.failure = QStringLiteral("Unable to open the mail store.");
            return out;
        }
    // Every user of the database shares the Outbox: its folder record is the run's lock.
    folders.clearBuffer();
    KM_MFOLDER_RECORD(db).FOLDER_NO = rules.OUTBOX_FNO;
    if (!folders.fetch("PK_FOLDER_NO").ok() || !folders.hold().ok()) {
        out.busy = true;
        return out;
    }

    KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(db);
    QStringList waiting;
    mails.clearBuffer();
    r.FOLDER_LOC = rules.OUTBOX_FNO;
    mails.setFrom(mails.info().keyIndex("DK_FOLDER_LOC"), 1);
    while (mails.next().ok() && r.FOLDER_LOC == rules.OUTBOX_FNO)
        waiting << r.OID.str();
    if (progress)
        progress->setRange(waiting.size());

    for (const QString &oid : waiting) {
        if (progress && progress->isCancelled())
            break;
        if (progress)
            progress->advance();
        // Read again: another run or a user may have moved it since the list was made.
        mails.clearBuffer();
        r.OID = oid;
        if (!mails.fetch("PK_OID").ok() || r.FOLDER_LOC != rules.OUTBOX_FNO || rt::clip(r.TO_LIST.str()).isEmpty())
            continue;
        ++out.taken;
        const QString subject = rt::clip(r.SUBJ.str());
        if (progress)
            progress->setText(QStringLiteral("Sending ") + subject);
        net::OutgoingMail m;
        m.from = rt::clip(r.MAIL_FROM.str());
        m.to = rt::clip(r.TO_LIST.str());
        m.cc = rt::clip(r.CC_LIST.str());
        m.bcc = rt::clip(r.BCC_LIST.str());
        m.subject = subject;
        m.organization = rt::clip(account.REC.ORGANIZATION.str());
        m.charset = rt::clip(r.SYSTEM1.str()).isEmpty() ? GV_CKMOPTION.KMGRP.MIMETEXTCHARSET.str()
                                                        : rt::clip(r.SYSTEM1.str());
        QStringList attachments;
        readBody(db, oid, m, attachments);
        m.attachments = attachments;

        const net::SmtpResult result = net::sendMail(smtp, net::buildMail(m), settings);
        if (!result.sent()) {
            ++out.notSent;
            if (progress)
                progress->addError();
            out.report += QStringLiteral("\r\n") + QString::number(out.notSent) + QStringLiteral(") ") + subject
                + QStringLiteral(" - ") + result.serverText.trimmed() + QStringLiteral("; ") + result.errorText;
            continue;
        }
        ++out.sent;
        if (progress)
            progress->addSent();
        {
            store::Transaction unit(db.session(), { mails.fileName() });
            mails.clearBuffer();
            r.OID = oid;
            bool written = unit.ok() && mails.fetch("PK_OID").ok();
            if (written) {
                const rt::Date today = rt::today();
                const rt::Time now = rt::clockNow();
                r.TYPE1 = "3";
                r.FOLDER_LOC = rules.SENTITEMS_FNO;
                r.REC_DATE = today;
                r.SEND_DATE = today;
                r.REC_TIME = now;
                r.SEND_TIME = now;
                r.REC_DATE_STR = QLocale::c().toString(rt::toQDate(today), QStringLiteral("MMMM d, yyyy"));
                written = mails.update().ok() && unit.commit().ok();
            }
            if (!written) {
                out.failure = QStringLiteral("Unable to update record of km_recmail");
                break;
            }
        }
        ui::WindowContext::post(kmcrm::MailboxThread.load(), 1153, oid);
    }
    folders.clearBuffer();
    KM_MFOLDER_RECORD(db).FOLDER_NO = rules.OUTBOX_FNO;
    if (folders.fetch("PK_FOLDER_NO").ok())
        folders.release();
    return out;
}

} // namespace kmcrm

void SendStmpEmailOutbox(const QString &mode)
{
    const bool automatic = rt::clip(mode) == u"1";
    ui::WindowContext *calling = ui::WindowContext::calling();
    ui::WindowContext own;
    ui::WindowContext &context = calling ? *calling : own;
    const auto finish = [automatic] {
        if (automatic)
            ui::WindowContext::post(GV_BCAST_MAIL_THREAD, 1156);
    };
    // By hand with a dial-up connection set: the user may dial first, which ends this run.
    if (!automatic && GV_CKMOPTION.KMGRP.INTERNET_CONNECT == 1) {
        showFrameStatus(QStringLiteral("Checking dialup connection..."));
        QString answer;
        DUNSETTING(2, answer);
        showFrameStatus(QString());
        if (answer == u"*"
            && rt::confirm(QStringLiteral("No internet connection.|Would you like to dial up to internet now."))) {
            QString entry = rt::clip(GV_CKMOPTION.KMGRP.DUN_ENTRYNAME.str());
            DUNSETTING(1, entry);
            return;
        }
    }
    {
        CMSGRULEOBJ rules(kmsys::records(context));
        rules.INIT(GV_CSYSTEM);
        rules.CREATEDEFAULTFOLDERS();
        if (rules.OUTBOX_FNO == 0) {
            if (!automatic)
                rt::message(QStringLiteral("No outbox folder."));
            return finish();
        }
        CMAILSVROBJ servers(kmsys::records(context));
        servers.INIT(GV_CSYSTEM);
        servers.LOADSERVERS(2);
        if (servers.HASDEFAULT(1) == 0)
            return finish();
    }
    kmcrm::MailRunFlag flag(rt::EmailMapFlag::OutboxSend, !automatic, kmcrm::kOutboxBusyText);
    const kmcrm::MailRunFlag::Opened opened = flag.open();
    if (opened == kmcrm::MailRunFlag::Opened::Refused || opened == kmcrm::MailRunFlag::Opened::End)
        return finish();
    // The automatic run takes the flag too, and ends when another run holds it.
    if (opened == kmcrm::MailRunFlag::Opened::Ready && (!flag.begin() || !flag.holds())) {
        flag.end();
        return finish();
    }
    auto outcome = std::make_shared<kmcrm::OutboxOutcome>();
    ui::ProcessWindow window(context, QStringLiteral("SendStmpEmailOutbox"), QStringLiteral("Sending email..."));
    window.showCounters();
    window.setWork([=](ui::Progress &progress) {
        abc::Context db(kmdata::registry());
        *outcome = kmcrm::sendOutbox(db, GV_CSYSTEM, &progress);
        if (!outcome->failure.isEmpty())
            progress.fail(outcome->failure);
        else if (outcome->taken == 0 && !outcome->busy && !automatic)
            progress.noRecords();
    });
    window.run();
    flag.end();
    if (outcome->busy && !automatic)
        rt::message(kmcrm::kOutboxBusyText);
    if (!automatic && !outcome->report.isEmpty())
        ViewMailErrorQ3(QStringLiteral("2"), outcome->report);
    finish();
}
