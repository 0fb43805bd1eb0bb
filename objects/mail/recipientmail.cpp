/*
 * Turns a stored message and one contact at a time into a finished mail, and keeps the log rows
 * that tell whether that mail went out. INIT comes first, then loadMessage once per message, then
 * merge for each recipient. The message, its tag groups and the contact's data all pass through
 * the one mail-merge object, so a merge uses whichever message was loaded last. The free functions
 * at the end mark a log entry before its mail is sent and settle it afterwards. Record buffers
 * belong to the context, so a fetch here replaces what the caller had in them.
 */
#include "objects/mail/recipientmail.h"

#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "objects/contacts/contact.h"
#include "objects/mail/htmlmail.h"
#include "objects/mail/mailmsg.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

using namespace kmdata;

namespace kmcrm
{

RecipientMerge::RecipientMerge(abc::Context &context, CMAILMSG &mail)
    : m_context(context)
    , m_mail(mail)
    , m_contact(std::make_unique<CCONTACTOBJ>(context))
    , m_html(std::make_unique<CHTMLMAIL>(context))
{
}

RecipientMerge::~RecipientMerge() = default;

std::int16_t RecipientMerge::INIT(CVQXSYSTEM &system)
{
    // Set before INIT, so that the reporter is already in place when the contact object starts up.
    m_contact->setReporter(&m_mail.reporter());
    return m_contact->INIT(system);
}

bool RecipientMerge::loadMessage(const QString &messageOid, const QString &stat, bool attachments)
{
    abc::FileManager &fm = Access_KM_MSG(m_context);
    KM_MSG_Record &m = KM_MSG_RECORD(m_context);
    fm.clearBuffer();
    m.OID = messageOid;
    // Tested before anything is copied, so after false the mail-merge object still holds the
    // message loaded earlier. A blank id never reaches the fetch.
    if (messageOid.trimmed().isEmpty() || !fm.fetch("PK_OID").ok())
        return false;
    m_mail.BUILDTAGQ();
    m_mail.MESSAGEOID = m.OID;
    m_mail.MSG_NAME = m.MSG_NAME;
    m_mail.REPLY_TO = m.REPLY_TO;
    m_mail.FROM_ADDR = m.FROM_ADDR;
    m_mail.FROM_NAME = m.FROM_NAME;
    m_mail.TEXT_TYPE = m.TEXT_TYPE;
    m_mail.SUBJ = m.SUBJ.str().left(128);
    m_mail.HTMLBODY = m.BODY_TEXT.str().left(60000);
    m_mail.STAT = stat;
    m_mail.CHARSET = m.SYSTEM1;
    m_received = rt::clip(m.SRC_MODULE.str()) == u"MCF";
    // Has to follow the copying of subject and body, as the groups found here decide what
    // fillMergeData reads for each contact.
    m_mail.SCANTAGS(0);
    if (attachments)
        m_mail.LOADATTACHMENTS(m_mail.MESSAGEOID);
    else
        m_mail.ATTACHFILEQ.clear();
    return true;
}

void RecipientMerge::fillMergeData(const QString &contactOid, const QString &address)
{
    CCONTACTOBJ &c = *m_contact;
    // The contact object is reused for every recipient, so a failed read must blank it, or this
    // mail would carry the previous contact's name. The else branches below do the same for the
    // other data.
    if (c.FETCH(contactOid))
        c.COPYRECORD();
    else
        static_cast<KM_CONTACT_Record &>(c) = KM_CONTACT_Record {};
    // Groups count from 1 and the array from 0: uses(5) looks at GRPEXIST[4].
    const auto uses = [this](int group) { return m_mail.GRPEXIST[group - 1] != 0; };
    if (uses(5))
        c.BIZADDR.loadOrClear(contactOid, QStringLiteral("BUSINESS"), QStringLiteral("MCR"));
    else
        c.BIZADDR.clear();
    if (uses(4) && c.COMMDEV.FETCH(contactOid, QStringLiteral("COMM"), QStringLiteral("MCR")))
        c.COMMDEV.LOAD();
    else
        static_cast<HV_COMM_Record &>(c.COMMDEV) = HV_COMM_Record {};
    QString companyName;
    // The name stays blank when the message does not use it, the contact has no company, or the
    // company row is gone.
    if (uses(1) && !rt::clip(c.COM_OID.str()).isEmpty()) {
        abc::FileManager &companies = Access_KM_COMPANY(m_context);
        KM_COMPANY_Record &company = KM_COMPANY_RECORD(m_context);
        companies.clearBuffer();
        company.OID = c.COM_OID;
        if (companies.fetch("PK_OID").ok())
            companyName = company.COMPANY_NAME.str();
    }
    if (uses(6))
        c.USERFLDOBJ.loadOrClear(contactOid, QStringLiteral("MCR"), QStringLiteral("Contact"));
    else
        c.USERFLDOBJ.clear();

    CMAILMSG &d = m_mail;
    d.COMPANY_NAME = companyName;
    d.CONTACT_ID = c.ID_NO;
    d.NAME1 = c.NAME1;
    d.LAST_NAME = c.LAST_NAME;
    d.NICK_NAME = c.NICK_NAME;
    d.JOB_TITLE = c.JOB_TITLE;
    d.TITLE = c.TITLE;
    // The address the mail goes to, which need not be one stored with the contact.
    d.EMAIL1 = address;
    d.FAX1 = c.COMMDEV.FAX1;
    d.PHONE1 = c.COMMDEV.PHONE1;
    d.ADDRESS[0] = c.BIZADDR.ADDRESS1;
    d.ADDRESS[1] = c.BIZADDR.ADDRESS2;
    d.ADDRESS[2] = c.BIZADDR.ADDRESS3;
    d.ADDRESS[3] = c.BIZADDR.ADDRESS4;
    d.ADDRESS[4] = c.BIZADDR.ADDRESS5;
    d.ZIPCODE = c.BIZADDR.ZIPCODE;
    d.CITY = c.BIZADDR.CITY;
    d.STATE = c.BIZADDR.STATE;
    d.COUNTRY_NAME = c.BIZADDR.COUNTRY_NAME;
    for (int n = 0; n < CMAILMSG::kUserStrings; ++n)
        d.USERSTRING[n] = uses(6) ? c.USERFLDOBJ.USERSTR[n].str() : QString();
}

RecipientMail RecipientMerge::merge(const QString &contactOid, const QString &address, bool embed)
{
    fillMergeData(contactOid, address);
    RecipientMail out;
    out.to = address;
    // Cut after merging, because tags can grow the text: a 90-character subject that gains 20 from
    // its tags comes to 110 and is cut to 100.
    out.subject = rt::cutToWidth(m_mail.MERGE(1), 100);
    const QString body = m_mail.MERGE(2).left(60000);
    // Every type other than "H" counts as plain text, a blank one included.
    if (rt::clip(m_mail.TEXT_TYPE.str()) != u"H") {
        out.textBody = body;
        return out;
    }
    out.htmlBody = body;
    // A body that came in with received mail names files of the sender's choosing: it goes out as
    // it is, without pulling local files in.
    if (m_received || !embed)
        return out;
    out.htmlBody = m_html->EMBEDPICTURES(body, out.embedded);
    return out;
}

QString RecipientMerge::sender(bool blankBeforeAddress) const
{
    // A blank name leaves just the bracketed address, still with the leading blank when that is
    // asked for.
    return rt::clip(m_mail.FROM_NAME.str()) + (blankBeforeAddress ? QStringLiteral(" <") : QStringLiteral("<"))
        + rt::clip(m_mail.FROM_ADDR.str()) + u'>';
}

QString RecipientMerge::senderProblem() const
{
    const QString address = rt::clip(m_mail.FROM_ADDR.str());
    const QString name = rt::clip(m_mail.MSG_NAME.str());
    if (address.isEmpty())
        return QStringLiteral("The message %1 has no sender address.|Enter it in \"From (address):\" of the message, "
                              "then broadcast again.")
            .arg(name);
    // An empty result means the address was refused. Both texts go into one arg() call, so a "%2"
    // inside the address is not replaced by the message name.
    if (net::checkedAddress(address).isEmpty())
        return QStringLiteral("The sender address %1 of the message %2 is not valid.|Correct \"From (address):\" of "
                              "the message, then broadcast again.")
            .arg(address, name);
    return QString();
}

// The mark takes the log entry's OID as its own, which is how settleEntry finds it again.
bool markInFlight(abc::Context &context, const QString &logOid, const QString &sendOid, const QString &address)
{
    abc::FileManager &fly = Access_KM_MLOGFLY(context);
    KM_MLOGFLY_Record &flag = KM_MLOGFLY_RECORD(context);
    fly.clearBuffer();
    flag.OID = logOid;
    flag.SOID = sendOid;
    flag.EMAIL_ADDR = address;
    return fly.insert().ok();
}

bool settleEntry(abc::Context &context, const QString &logOid, bool sent)
{
    if (sent) {
        abc::FileManager &log = Access_KM_MLOG(context);
        KM_MLOG_Record &row = KM_MLOG_RECORD(context);
        log.clearBuffer();
        row.OID = logOid;
        const store::Error e = log.fetch("PK_OID");
        // A missing entry is let through so that its mark can still go; any other read error stops
        // here and leaves the mark in place.
        if (!e.ok() && e.code != store::RecordNotFound)
            return false;
        // An entry that already reads "1" is not written again.
        if (e.ok() && rt::clip(row.STAT.str()) != u"1") {
            row.STAT = "1";
            if (!log.update().ok())
                return false;
        }
    }
    abc::FileManager &fly = Access_KM_MLOGFLY(context);
    fly.clearBuffer();
    KM_MLOGFLY_RECORD(context).OID = logOid;
    // No mark found counts as success, so settling the same entry twice does no harm.
    return !fly.fetch("PK_OID").ok() || fly.remove().ok();
}

bool settleInFlight(abc::Context &context, const QString &logOid, bool sent)
{
    store::Transaction unit(context.session());
    // Evaluated left to right: the commit is reached only when the transaction began and
    // settleEntry succeeded, so the entry and its mark change together.
    return unit.ok() && settleEntry(context, logOid, sent) && unit.commit().ok();
}

} // namespace kmcrm
