/*
 * Plugs the work-group store into the shared mail composer, which supplies the window and calls
 * back into the overrides here. The Outbox number is looked up first, because both ways of filling
 * the mail, blank or from a stored record, file it under that number. A stored record comes from
 * the context's KM_RECMAIL buffer, so the caller has to fetch it before opening mode 9. Once a
 * mail is stored, its OID is posted to the thread held in MailboxThread.
 */
#include "crm/mailcentre/mailclientcomposer.h"

#include "data/dictionary/tables/km_recmail.h"
#include "data/system.h"
#include "mail/mailbox/composer.h"
#include "mail/objects/mailstore.h"
#include "objects/mail/mailsvr.h"
#include "objects/mail/msgrule.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"

namespace kmcrm
{

// Atomic because windows running on different threads set and read it; 0 until a mail window has
// been opened.
std::atomic<std::int32_t> MailboxThread { 0 };

namespace
{

// The e-mail centre's store: the account is needed in every mode, and every stored mail waits in
// the Outbox.
class UpdateMailClientNewHtmlWindow : public composer::MailComposer
{
public:
    UpdateMailClientNewHtmlWindow(
        ui::WindowContext &context, int mode, const QString &body, const QString &subject, const QString &recipients)
        : MailComposer(context,
            { mailstore::WorkgroupStore, QStringLiteral("UpdateMailClientNewHtml"), QStringLiteral("New Mail Message"),
                QStringLiteral("Changing a Mail Message Record"), false, false,
                QStringLiteral("Unable to add message attachment record.") },
            mode, body, subject, recipients)
    {
    }

protected:
    bool prepare() override
    {
        CMSGRULEOBJ rules(records());
        rules.INIT(GV_CSYSTEM);
        // Must precede reading OUTBOX_FNO; the number is then copied, since the rules object ends
        // with this method.
        rules.CREATEDEFAULTFOLDERS();
        m_outbox = rules.OUTBOX_FNO;
        return takeDefaultSender();
    }

    void primeNew() override
    {
        m_mail.MAIL_FROM = m_from;
        m_mail.REPLY_TO = m_replyTo;
        m_mail.FOLDER_LOC = m_outbox;
        m_mail.FLAG1 = QStringLiteral("U");
    }

    void loadChanged() override
    {
        const kmdata::KM_RECMAIL_Record &r = kmdata::KM_RECMAIL_RECORD(records());
        m_mail.OID = r.OID.str();
        m_mail.TO_LIST = r.TO_LIST.str();
        m_mail.CC_LIST = r.CC_LIST.str();
        m_mail.BCC_LIST = r.BCC_LIST.str();
        m_mail.SUBJ = r.SUBJ.str();
        m_mail.MAIL_FROM = r.MAIL_FROM.str();
        m_mail.REPLY_TO = r.REPLY_TO.str();
        m_mail.charset = r.SYSTEM1.str();
        m_mail.FOLDER_LOC = m_outbox;
        // A mail already marked "R" by being selected in the list goes back to "U", so it shows as
        // unread once stored.
        m_mail.FLAG1 = QStringLiteral("U");
        QStringList paths;
        // The parts are found by the OID copied above: kind "A" gives the attachment paths, kind
        // "H" the body. Without an "H" part m_storedHtml is left untouched.
        for (const mailstore::Part &p :
            mailstore::parts(records(), mailstore::WorkgroupStore, m_mail.OID, QStringLiteral("A")))
            paths << p.FILE_ATTACH;
        m_mail.attachments = paths;
        if (const auto body
            = mailstore::firstPart(records(), mailstore::WorkgroupStore, m_mail.OID, QStringLiteral("H")))
            m_storedHtml = rt::clip(QString::fromUtf8(body->FILE_BLOB));
    }

    void stored() override
    {
        // After the commit: the window that hears it finds the mail with its parts.
        ui::WindowContext::post(MailboxThread.load(), 1152, m_mail.OID);
    }

private:
    std::int32_t m_outbox = 0;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeUpdateMailClientNewHtml(ui::WindowContext &context, std::int16_t mode,
    const QString &body, const QString &subject, const QString &recipients)
{
    return std::make_unique<UpdateMailClientNewHtmlWindow>(context, mode, body, subject, recipients);
}

void UpdateMailClientNewHtml(ui::WindowContext &context, std::int16_t mode, const QString &body, const QString &subject,
    const QString &recipients)
{
    // The temporary owner keeps the window alive until run() returns, then destroys it.
    makeUpdateMailClientNewHtml(context, mode, body, subject, recipients)->run();
}

} // namespace kmcrm
