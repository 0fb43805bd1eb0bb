#pragma once

// One recipient's mail from a stored message: the message loaded into the mail-merge object, the
// contact's merge data filled (only the data groups the message uses), subject and body merged and
// the local pictures of an HTML body listed for embedding. Shared by every sender of merged mail
// (broadcast, single send, marketing-plan mails, resends); it shows nothing.

#include <QString>
#include <QStringList>

#include <memory>

class CMAILMSG;
class CVQXSYSTEM;
class CCONTACTOBJ;
class CHTMLMAIL;

namespace abc
{
class Context;
}

namespace kmcrm
{

struct RecipientMail {
    QString to;
    QString subject; // merged, 100 characters
    QString textBody; // blank for an HTML message
    QString htmlBody; // blank for a text message
    QStringList embedded; // picture files the HTML body refers to as "cid:"
};

class RecipientMerge
{
public:
    RecipientMerge(abc::Context &context, CMAILMSG &mail);
    ~RecipientMerge();
    RecipientMerge(const RecipientMerge &) = delete;
    RecipientMerge &operator=(const RecipientMerge &) = delete;

    // Initialises the owned contact and HTML objects. 0, or 1 when a table could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // Loads the message (KM_MSG by OID) into the mail-merge object: its merge tags, the fields the
    // sending copies, STAT := `stat`, the data groups its tags use and, with `attachments`, its
    // attachment files. False when there is no such message.
    bool loadMessage(const QString &messageOid, const QString &stat, bool attachments = true);
    // The merged mail of one contact at `address`; without `embed` an HTML body keeps its picture
    // references as they are.
    RecipientMail merge(const QString &contactOid, const QString &address, bool embed = true);
    // "Name <address>" (or without the blank, as the single-message senders write it).
    QString sender(bool blankBeforeAddress = true) const;
    // Blank when the loaded message has a usable sender address; else what the user must set, as
    // a message. Every mail of a run without one would be refused, so a run checks it first.
    QString senderProblem() const;
    // Whether the loaded message was made from received mail: its body must not pull local files
    // into a mail.
    bool fromReceivedMail() const { return m_received; }

    CCONTACTOBJ &contact() { return *m_contact; }
    // The merge data of one contact at `address`: only the data groups the scanned text uses; a
    // contact that cannot be read gives blank members.
    void fillMergeData(const QString &contactOid, const QString &address);

private:
    abc::Context &m_context;
    CMAILMSG &m_mail;
    std::unique_ptr<CCONTACTOBJ> m_contact;
    std::unique_ptr<CHTMLMAIL> m_html;
    bool m_received = false;
};

// The in-flight mark of a log entry (KM_MLOGFLY): set before its mail goes to the server.
bool markInFlight(abc::Context &context, const QString &logOid, const QString &sendOid, const QString &address);
// A log entry's outcome, in the caller's unit: with `sent` the entry turns "1"; its mark goes either
// way. Only for an outcome that is certain: a mail that may have reached the server keeps its mark
// (in doubt). An entry no longer on file is left as it is (its mark goes, as it would block every
// unit after); false when the entry could not be read or written.
bool settleEntry(abc::Context &context, const QString &logOid, bool sent);
// settleEntry() in a unit of its own.
bool settleInFlight(abc::Context &context, const QString &logOid, bool sent);

} // namespace kmcrm
