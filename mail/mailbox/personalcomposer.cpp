#include "mail/mailbox/personalcomposer.h"

#include "data/dictionary/tables/km_pmboxm.h"
#include "data/system.h"
#include "mail/mailbox/attachments.h"
#include "mail/mailbox/composer.h"
#include "mail/objects/mailstore.h"
#include "mail/send/outboxsend.h"
#include "mail/objects/personalmailbox.h"
#include "objects/mail/mailsvr.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace
{

// The personal mailbox's store: the account is needed only for a new mail, a mail is kept in
// Drafts or waits in the Outbox as the box says, and a forward brings the source's attachments.
class UpdatePersonalMailBoxNewHtmlWindow : public composer::MailComposer
{
public:
    UpdatePersonalMailBoxNewHtmlWindow(ui::WindowContext &context, int mode, CPERSONALMAILBOX &mailbox, bool draft,
        const QString &sourceOid, const QString &body, const QString &subject, const QString &recipients)
        : MailComposer(context,
            { mailstore::PersonalStore, QStringLiteral("UpdatePersonalMailBoxNewHtml"),
                QStringLiteral("New Email Message"), QStringLiteral("Changing a Email Message Record"), true, draft,
                QStringLiteral("Unabl to add message attachment record.") },
            mode, body, subject, recipients)
        , m_mailbox(mailbox)
        , m_sourceOid(rt::clip(sourceOid))
    {
    }

protected:
    bool prepare() override
    {
        if (changing())
            return true;
        return takeDefaultSender();
    }

    void primeNew() override
    {
        m_mail.MAIL_FROM = m_from;
        m_mail.REPLY_TO = m_replyTo;
        m_mail.FOLDER_LOC = m_mailbox.OUTBOX_FNO;
        m_mail.FLAG1 = QStringLiteral("U");
        if (mode() == 3)
            copyForwarded();
    }

    void loadChanged() override
    {
        const kmdata::KM_PMBOXM_Record &r = kmdata::KM_PMBOXM_RECORD(records());
        m_mail.OID = r.OID.str();
        m_mail.TO_LIST = r.TO_LIST.str();
        m_mail.CC_LIST = r.CC_LIST.str();
        m_mail.BCC_LIST = r.BCC_LIST.str();
        m_mail.SUBJ = r.SUBJ.str();
        m_mail.MAIL_FROM = r.MAIL_FROM.str();
        m_mail.REPLY_TO = r.REPLY_TO.str();
        m_mail.charset = r.CHARSET.str();
        m_mail.FOLDER_LOC = r.FOLDER_LOC;
        QStringList paths;
        for (const mailstore::Part &p :
            mailstore::parts(records(), mailstore::PersonalStore, m_mail.OID, QStringLiteral("A")))
            paths << p.FILE_ATTACH;
        m_mail.attachments = paths;
        const auto body = mailstore::firstPart(records(), mailstore::PersonalStore, m_mail.OID, QStringLiteral("H"));
        m_storedHtml = body ? rt::clip(QString::fromUtf8(body->FILE_BLOB)) : composer::initialHtml(0, {}, {});
    }

    // A mail bound for the Outbox needs someone to go to; a draft may wait for its address.
    bool acceptable() override
    {
        if (draftChecked() || !rt::clip(m_mail.TO_LIST).trimmed().isEmpty())
            return true;
        rt::message(outbox::kNoRecipientText, rt::kInformationWindow, rt::Icon::Exclamation);
        if (QWidget *to = control(QStringLiteral("TO_LIST")))
            to->setFocus();
        return false;
    }

    void completeMail() override
    {
        m_mail.FLAG1 = QStringLiteral("R");
        m_mail.FOLDER_LOC = draftChecked() ? m_mailbox.DRAFTS_FNO : m_mailbox.OUTBOX_FNO;
    }

private:
    // Each attachment of the source mail becomes a file of its own in the user's attachment
    // folder; the name comes from received mail, so it is reduced to a safe base name and never
    // replaces a file there (other stored mails may refer to it).
    void copyForwarded()
    {
        QString folder = m_mailbox.USERATTACHMENTPATH;
        if (folder.isEmpty())
            return;
        if (!folder.endsWith(u'/'))
            folder += u'/';
        // The user's own folder is private; a shared temporary folder that stands in is left alone.
        if (QFileInfo(folder).ownerId() == ::getuid())
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QStringList copies;
        for (const mailstore::Part &p :
            mailstore::parts(records(), mailstore::PersonalStore, m_sourceOid, QStringLiteral("A"))) {
            const QString target = composer::forwardTargetPath(folder, p.FILE_ATTACH);
            const QString plain = safeAttachmentName(p.FILE_ATTACH);
            if (QFileInfo(target).fileName() != plain)
                rt::message(QStringLiteral("File attachment ") + plain + QStringLiteral(" exists in folder ") + folder
                    + QStringLiteral("|Alternative file name is use."));
            // A written mail's file comes from where it is kept (the server) or from its path.
            QByteArray bytes;
            if (const store::Error e = mailstore::attachmentBytes(records(), mailstore::PersonalStore, p, bytes);
                !e.ok()) {
                rt::message(QStringLiteral("File attachment creation error.|") + e.text());
                continue;
            }
            QFile out(target);
            // NewOnly: a file that appeared meanwhile is not replaced either.
            const bool made = out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
            if (!made || out.write(bytes) != bytes.size() || !out.flush()) {
                const QString why = out.errorString();
                out.close();
                if (made)
                    out.remove();
                rt::message(QStringLiteral("File attachment creation error.|") + why);
                continue;
            }
            out.close();
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            copies << target;
        }
        m_mail.attachments = copies;
    }

    CPERSONALMAILBOX &m_mailbox;
    QString m_sourceOid;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeUpdatePersonalMailBoxNewHtml(ui::WindowContext &context, std::int16_t mode,
    CPERSONALMAILBOX &mailbox, std::int16_t draft, const QString &sourceOid, const QString &body,
    const QString &subject, const QString &recipients)
{
    return std::make_unique<UpdatePersonalMailBoxNewHtmlWindow>(
        context, mode, mailbox, draft == 1, sourceOid, body, subject, recipients);
}

void UpdatePersonalMailBoxNewHtml(ui::WindowContext &context, std::int16_t mode, CPERSONALMAILBOX &mailbox,
    std::int16_t draft, const QString &sourceOid, const QString &body, const QString &subject,
    const QString &recipients)
{
    makeUpdatePersonalMailBoxNewHtml(context, mode, mailbox, draft, sourceOid, body, subject, recipients)->run();
}
