/*
 * Sends one stored message to one contact from a small window. The two fields, by typing or by
 * lookup, settle on a message id and a contact id, and OK works from those ids rather than from
 * the visible names. It then saves the message, adds a log entry, merges the text for the contact,
 * marks the entry as in flight, sends, and writes the outcome back. Records pass through the
 * buffers of a shared context, so ids are copied into members or locals as soon as a row has been
 * read.
 */
#include "mail/send/sendone.h"

#include "objects/mail/mailmsg.h"
#include "objects/mail/mailsvr.h"
#include "objects/mail/recipientmail.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/send/sendsmtp.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/smtp.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/maillookups.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

using namespace kmdata;

namespace
{

class SendOneWindow : public ui::WindowManager
{
public:
    SendOneWindow(ui::WindowContext &context, QString messageOid)
        : ui::WindowManager(context, QStringLiteral("SendOneMessage"))
        , m_db(kmsys::records(context))
        , m_messageOid(std::move(messageOid))
        , m_mail(m_db)
        , m_merge(m_db, m_mail)
        , m_servers(m_db)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Send Message To A Contact"));
        auto *form = new QFormLayout;
        m_message = entry(form, "MSGNAME", "CALLLOOKUPMSG", "Message:", [this] { lookupMessage(); });
        m_contact = entry(form, "CONTACTNAME", "CALLLOOKUPCONTACT", "Contact:", [this] { lookupContact(); });
        layout()->addLayout(form);
        m_status = new QLabel;
        m_status->setObjectName(QStringLiteral("MSG1"));
        layout()->addWidget(m_status);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { okPressed(); }, buttons);
        keepAtBottom(buttons);

        for (abc::FileManager *fm :
            { &Access_KM_CONTACT(m_db), &Access_KM_MLOG(m_db), &Access_KM_MLOGFLY(m_db), &Access_KM_MSG(m_db) })
            GV_CHKOPEN.openShown(*fm);
        abc::FileManager &messages = Access_KM_MSG(m_db);
        messages.clearBuffer();
        KM_MSG_RECORD(m_db).OID = m_messageOid;
        // A blank or unknown id leaves the field empty and the id cleared, so okPressed refuses to
        // go on until a message has been chosen.
        if (!m_messageOid.trimmed().isEmpty() && messages.fetch("PK_OID").ok())
            m_message->setText(KM_MSG_RECORD(m_db).MSG_NAME.str());
        else
            m_messageOid.clear();
        m_mail.INIT(GV_CSYSTEM);
        m_merge.INIT(GV_CSYSTEM);
        m_servers.INIT(GV_CSYSTEM);
        m_servers.LOADSERVERS(2);
        // The argument 1 has the user told why there is no default account. okPressed takes the
        // front of MAILSVRQ without testing for an empty queue, so it relies on this check having
        // passed.
        if (m_servers.HASDEFAULT(1) == 0)
            return rt::Level::Fatal;
        return rt::Level::Benign;
    }

private:
    // Builds one form row, an edit field with its "..." button, and ties both to the window: the
    // button runs `lookup`, leaving the field runs typed().
    QLineEdit *entry(
        QFormLayout *form, const char *name, const char *button, const char *prompt, std::function<void()> lookup)
    {
        auto *edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(40);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        addButton(QString::fromLatin1(button), QStringLiteral("..."), std::move(lookup), row);
        form->addRow(QString::fromLatin1(prompt), row);
        // editingFinished comes on Return or when the field loses focus, not at every keystroke,
        // so a half-typed name is not looked up.
        QObject::connect(edit, &QLineEdit::editingFinished, window(), [this, edit] { typed(edit); });
        return edit;
    }

    // Runs a lookup window through the context's global request and response. The request has to
    // be set before the call and the response read straight after it. True means the user picked a
    // row, which the callers then take from the table's record buffer.
    bool select(void (*lookup)(ui::WindowContext &))
    {
        context().GLOBALREQUEST() = ui::SelectRecord;
        lookup(context());
        return context().GLOBALRESPONSE() == ui::RequestCompleted;
    }
    // The typed text goes into the buffer before the lookup opens. A cancel changes neither the id
    // nor the field, which is why typed() clears the id before it calls this.
    void lookupMessage()
    {
        KM_MSG_RECORD(m_db).SRC_MODULE = "MCR";
        KM_MSG_RECORD(m_db).MSG_NAME = m_message->text();
        if (select(&Valid_MailMessage)) {
            m_messageOid = KM_MSG_RECORD(m_db).OID.str();
            m_message->setText(KM_MSG_RECORD(m_db).MSG_NAME.str());
        }
    }
    void lookupContact()
    {
        KM_CONTACT_RECORD(m_db).NAME1 = m_contact->text();
        if (select(&Valid_Contact)) {
            m_contactOid = KM_CONTACT_RECORD(m_db).OID.str();
            m_contact->setText(KM_CONTACT_RECORD(m_db).NAME1.str());
        }
    }
    // A typed name is looked up; when it is not found the lookup opens, and a cancelled lookup
    // clears the choice.
    void typed(QLineEdit *edit)
    {
        if (edit->text().trimmed().isEmpty())
            return;
        const bool message = edit == m_message;
        abc::FileManager &fm = message ? Access_KM_MSG(m_db) : Access_KM_CONTACT(m_db);
        // Cleared first so that the fetch by name does not run with values left over from an
        // earlier row; the key fields are filled in afterwards.
        fm.clearBuffer();
        if (message) {
            KM_MSG_RECORD(m_db).SRC_MODULE = "MCR";
            KM_MSG_RECORD(m_db).MSG_NAME = edit->text();
            if (fm.fetch("DK_SRC_MODULE").ok()) {
                m_messageOid = KM_MSG_RECORD(m_db).OID.str();
                return;
            }
            m_messageOid.clear();
            lookupMessage();
        } else {
            KM_CONTACT_RECORD(m_db).NAME1 = edit->text();
            if (fm.fetch("DK_NAME1").ok()) {
                m_contactOid = KM_CONTACT_RECORD(m_db).OID.str();
                return;
            }
            m_contactOid.clear();
            lookupContact();
        }
        // The id is still empty when the lookup was cancelled, so the user is taken back to the
        // field whose name matched nothing.
        if ((message ? m_messageOid : m_contactOid).isEmpty())
            edit->setFocus();
    }

    void okPressed()
    {
        // The text is tested as well as the id, because typed() returns early on an emptied field
        // and leaves the earlier contact id in place.
        if (m_contactOid.isEmpty() || m_contact->text().trimmed().isEmpty()) {
            m_contact->setFocus();
            return;
        }
        if (m_messageOid.isEmpty()) {
            m_message->setFocus();
            return;
        }
        if (!rt::confirm(QStringLiteral("Confirm to message send to ") + rt::clip(m_contact->text()))) {
            m_contact->setFocus();
            return;
        }
        m_mail.EMAILADDR.LOAD(m_contactOid, QStringLiteral("MCR"));
        const QString address = CMAILMSG::contactAddress(m_mail.EMAILADDR);
        // A blank address does not end the run. The message is still saved and logged, and the
        // branch before the send fills in a failure without calling the server.
        if (address.isEmpty())
            rt::message(QStringLiteral("Contact email address is Blank."));

        if (!m_merge.loadMessage(m_messageOid, QStringLiteral("9"))) {
            rt::message(QStringLiteral("Unable to create message log record."));
            m_message->setFocus();
            return;
        }
        // The id of the saved message ties the log entry to it. An empty id means the save failed,
        // and stopping here leaves nothing logged and nothing sent.
        const QString sendOid = m_mail.SAVEMESSAGE();
        if (sendOid.isEmpty()) {
            rt::message(QStringLiteral("Unable to create message log record."));
            m_message->setFocus();
            return;
        }
        m_mail.clearLog();
        m_mail.EMAIL_TO = address;
        // Nothing goes out without its log entry: it is what tells later whether the mail was sent.
        // The entry's failure has put up its own box.
        if (m_mail.ADDLOGENTRY(sendOid, m_contactOid) != 0) {
            m_message->setFocus();
            return;
        }
        // Copied at once, because the buffer is shared and later work on the log table may put
        // another row in it; the marking and settling below must hit this very entry.
        const QString logOid = KM_MLOG_RECORD(m_db).OID.str();
        m_status->setText(QStringLiteral("Send to ") + address);

        const kmcrm::RecipientMail merged = m_merge.merge(m_contactOid, address);
        SENDSMTPGRP g;
        g.SHOWPROGRESS = 1;
        // A password that cannot be opened does not stop anything here. It is carried in the
        // request, and SENDEMAILSMTP turns it into a failure without calling the server.
        fillSmtpAccount(g, m_servers, m_servers.MAILSVRQ.front());
        g.FROMADDR = m_merge.sender(false);
        g.TOADDR = address;
        g.SUBJECT = merged.subject;
        // Joined with the same ", " at which the send service splits its file lists.
        g.ATTACHMENT = m_mail.ATTACHFILEQ.join(QStringLiteral(", "));
        g.EMBEDLIST = merged.embedded.join(QStringLiteral(", "));
        g.REPLYTO = m_mail.REPLY_TO.str();
        g.TEXTBODY = merged.textBody;
        g.HTMLBODY = merged.htmlBody;
        g.CHARSET = m_mail.CHARSET.str();
        bool unsettled = false;
        // The entry is marked in flight before the server is called. Should the program end during
        // the transfer, the mark remains and the entry does not pass for one that was never tried.
        // If the mark cannot be written, nothing is sent.
        if (address.isEmpty()) {
            // Nothing to send to: the server is not called and the entry stays pending.
            g.RETSTATUS = 1;
            g.NETTALKERRORNUM = net::SmtpBadMail;
            g.NETTALKERRORDESC = QStringLiteral("No recipient");
        } else if (!kmcrm::markInFlight(m_db, logOid, sendOid, address)) {
            g.RETSTATUS = 1;
            g.NETTALKERRORNUM = net::SmtpFailed;
            g.NETTALKERRORDESC = QStringLiteral("Unable to update record of km_mlog");
        } else {
            SENDEMAILSMTP(g);
            // Sent (RETSTATUS 0) settles the entry as sent; failed with UNDELIVERED 1 settles it
            // as not sent. Failed with UNDELIVERED 0 settles nothing, since the server may have
            // the mail, so the mark stays and no resend is invited by a false "unsent".
            if ((g.RETSTATUS == 0 || g.UNDELIVERED != 0) && !kmcrm::settleInFlight(m_db, logOid, g.RETSTATUS == 0))
                unsettled = true;
        }
        // A log entry whose outcome could not be written keeps its mark and shows as not confirmed.
        const QString logNote = unsettled
            ? QStringLiteral("||The message log could not be updated: the entry shows \"Delivery not confirmed\".")
            : QString();
        if (g.RETSTATUS != 0)
            rt::message(QStringLiteral("Unable to send email. Go to message log to resend.||Error:")
                + QString::number(g.SERVERERRORNUM) + u' ' + rt::clip(g.SERVERERRORDESC.str()) + QStringLiteral("||")
                + QString::number(g.NETTALKERRORNUM) + u' ' + g.NETTALKERRORDESC.str() + logNote);
        else {
            // The mail went out whatever became of the server meanwhile: the user must not read it as unsent.
            rt::MessageRequest sent;
            sent.text = QStringLiteral("Message sent.") + logNote;
            sent.tellsDone = true;
            rt::message(sent);
        }
        // Also posted after a failed send: the entry is in the log by now and is resent from
        // there, while another OK in this window would save and log the message a second time.
        post(ui::RequestCompleted);
    }

    // Declared ahead of m_mail, m_merge and m_servers, which are constructed from it; m_merge also
    // needs m_mail before it. Members are initialised in declaration order, so keep this one.
    abc::Context &m_db;
    QString m_messageOid;
    QString m_contactOid;
    CMAILMSG m_mail;
    kmcrm::RecipientMerge m_merge;
    CMAILSVROBJ m_servers;
    QLineEdit *m_message = nullptr;
    QLineEdit *m_contact = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace

// Makes the window without running it; the caller owns it and has to call run().
std::unique_ptr<ui::WindowManager> makeSendOneMessage(ui::WindowContext &context, const QString &messageOid)
{
    return std::make_unique<SendOneWindow>(context, messageOid);
}

void SendOneMessage(const QString &messageOid, const QString &)
{
    ui::WindowContext *calling = ui::WindowContext::calling();
    // Serves when there is no calling context. It is declared before the window so that it is
    // destroyed after it.
    ui::WindowContext own;
    SendOneWindow window(calling ? *calling : own, messageOid);
    window.run();
}
