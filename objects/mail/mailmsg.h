#pragma once

// The mail-merge object of a sending: one message, the merge data of the current recipient, the
// copy of the message that records the sending, its attachments and the recipient log (KM_MLOG).
//
// Merging is one pass over the text: each tag is replaced where it stands and a merged value is
// never scanned again, so a contact's data cannot bring in further tags. In an HTML body the
// values are escaped; in the subject they lose their line breaks.

#include "objects/bizobject.h"
#include "objects/contacts/email.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"

#include <QHash>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CVQXSYSTEM;

namespace kmcrm
{

// What a recipient-log build shows while it runs. The default shows nothing and is never
// cancelled (runs without a window).
class MailLogProgress
{
public:
    virtual ~MailLogProgress() = default;
    virtual void open(const QString &title) { (void)title; }
    virtual void setText(const QString &text) { (void)text; }
    // Lets the window repaint and answer between slices; true when Cancel was pressed since the
    // last call.
    virtual bool cancelPressed() { return false; }
    virtual void close() { }
};

} // namespace kmcrm

class CMAILMSG : public kmcrm::BizObject
{
public:
    static constexpr int kUserStrings = 50;
    static constexpr int kUserStringTags = 40;
    // How long one slice of the log build may hold the database before its window gets a turn.
    int sliceMs = 60;

    explicit CMAILMSG(abc::Context &context);
    ~CMAILMSG() override;

    // The message of the sending.
    rt::Text<32> MESSAGEOID;
    rt::Text<32> MAILLISTOID;
    rt::Text<40> MSG_NAME;
    rt::Text<32> SENDOID;
    rt::Text<64000> HTMLBODY;
    rt::Text<100> EMAIL_TO;
    rt::Text<100> REPLY_TO;
    rt::Text<40> FROM_NAME;
    rt::Text<100> FROM_ADDR;
    rt::Text<1> TEXT_TYPE;
    rt::Text<128> SUBJ;
    rt::Text<1> STAT;
    rt::Text<20> CHARSET;

    // The merge data of the current recipient.
    rt::Text<40> COMPANY_NAME;
    rt::Text<10> CONTACT_ID;
    rt::Text<60> EMAIL1;
    rt::Text<25> FAX1;
    rt::Text<20> JOB_TITLE;
    rt::Text<40> NAME1;
    rt::Text<40> LAST_NAME;
    rt::Text<20> NICK_NAME;
    rt::Text<25> PHONE1;
    rt::Text<15> TITLE;
    std::array<rt::Text<40>, 5> ADDRESS;
    rt::Text<10> ZIPCODE;
    rt::Text<20> CITY;
    rt::Text<20> STATE;
    rt::Text<40> COUNTRY_NAME;
    std::array<rt::Text<100>, kUserStrings> USERSTRING;
    // GRPEXIST[n - 1]: data group n is used by the message.
    std::array<std::uint8_t, 6> GRPEXIST {};
    std::uint8_t NOMERGETAG = 1;

    struct TagEntry {
        QString TAGNAME;
        std::int16_t GRP = 0;
    };
    // The merge tags in TAGNAME order.
    std::vector<TagEntry> MMTQ;
    // The attachment files of the message.
    QStringList ATTACHFILEQ;

    // One recipient of the log.
    struct LogEntry {
        QString EMAIL;
        QString ACTOID;
        QString CONTOID;
        QString STAT;
        std::uint8_t SYSTEM2 = 0;
    };
    // The recipients a sender still has to send (its own to fill), or the contacts a list reaches.
    std::vector<LogEntry> RCPTQ;

    // Keeps the system object, opens the tables and the address object. 0, or 1 when a table
    // could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    void BUILDTAGQ();
    void ADDTAG(std::int16_t group, const QString &tag);
    // Mode 0: the subject and the body; 1: `text`; any other mode marks every group.
    void SCANTAGS(std::uint8_t mode, const QString &text = QString());
    // Every occurrence of `find` in `text` replaced, in one pass.
    static QString REPLACEALL(const QString &find, const QString &text, const QString &replacement);
    // Source 1 the subject, 2 the body, 3 `text`; any other source merges an empty text.
    QString MERGE(std::uint8_t source, const QString &text = QString()) const;
    static QString GETADDRESS(const QString &kind, const QString &text);
    // Reads a text file of at most `size` characters into `destination`. False, with the message
    // shown, when it could not be read (the destination is then unchanged); a longer file loads
    // its first `size` characters and says so.
    static bool LOADFILETEXT(const QString &fileLabel, const QString &fileName, int size, QString &destination);
    // Lists the message's attachments; stored files are copied into the sending's own folder
    // under their names without the message id.
    void LOADATTACHMENTS(const QString &messageOid);
    // The copy of the message for this sending with its attachment rows, in one transaction; the
    // new id, or blank when nothing could be written.
    QString SAVEMESSAGE();

    // The recipient log.
    std::uint8_t ADDLOGENTRY(const QString &sendOid, const QString &contactOid);
    std::uint8_t ADDRECOVERYENTRY(const QString &sendOid, const QString &contactOid);
    // Mode 1 adds what an earlier build or sending missed; any other mode builds a new log. 1 when
    // the user aborted (the rows added so far stay), else 0.
    std::uint8_t BUILDMAILLOG(
        std::uint8_t mode, const QString &listOid, const QString &sendOid, kmcrm::MailLogProgress *progress = nullptr);
    std::int16_t LOADLOG(const QString &sendOid, kmcrm::MailLogProgress *progress = nullptr);
    // Fills RCPTQ with every contact the list reaches, once each, in ascending CONTOID order (STAT
    // "2"), in its own progress window. 1 when the user aborted (RCPTQ then holds what was gathered
    // and is not to be used), else 0.
    std::int16_t BUILDRECIPIENTS(const QString &listOid, kmcrm::MailLogProgress *progress = nullptr);

    // The log entries of the sending, in EMAIL order.
    const std::vector<LogEntry> &LOGQ() const;
    void clearLog();
    // The contact's address by its default slot: the first when the default is out of range.
    static QString contactAddress(const CEMAILADDRESS &addresses);
    // The folder the attachments of this sending were copied into (empty before the first copy).
    QString attachmentFolder() const { return m_attachDir; }

    CEMAILADDRESS EMAILADDR;

    // The merge tags in replacement order with their groups.
    struct TagDef {
        const char *tag;
        std::int16_t group;
    };
    static const std::vector<TagDef> &tagTable();

private:
    QString mergeValue(int tagIndex) const;
    QString mailboxAddress(const QString &contactOid);
    // ADDLOGENTRY and ADDRECOVERYENTRY with the contact's mailbox address already read (or read
    // here when `known` is null).
    std::uint8_t addLogEntry(const QString &sendOid, const QString &contactOid, const QString *known);
    std::uint8_t addRecoveryEntry(const QString &sendOid, const QString &contactOid, const QString *known);
    void addToLog(const LogEntry &entry);
    // Takes the log's entries from `at` on back out of it (rows that could not be added).
    void dropLogFrom(std::size_t at);
    // Takes a new contact's place in the log for the row about to be appended; false when the log
    // has the contact already.
    bool claimContact(const QString &contactOid);
    // Appends a row whose contact is claimed.
    void appendToLog(const LogEntry &entry);
    bool logHasContact(const QString &contactOid) const { return m_byContact.contains(contactOid); }
    bool logHasAddress(const QString &address) const { return m_byAddress.contains(address); }
    void reporterChanged() override { EMAILADDR.setReporter(&reporter()); }

    std::vector<LogEntry> m_log;
    mutable std::vector<LogEntry> m_sorted;
    mutable bool m_sortedValid = true;
    QHash<QString, int> m_byContact;
    QHash<QString, int> m_byAddress;
    QString m_attachDir;
    rt::TempPaths m_temp;
};
