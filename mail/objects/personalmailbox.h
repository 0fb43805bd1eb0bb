#pragma once

// The user's personal mailbox (KM_PMBOXM, KM_PMBOXF, KM_PMBOXD, files of the user's own): its six
// system folders, the user's attachment folder, the attachment size limit and the list entries of
// the mailbox window.

#include "platform/abc/rowsource.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace abc
{
class Context;
}
class CVQXSYSTEM;
namespace kmdata
{
struct KM_PMBOXM_Record;
}

class CPERSONALMAILBOX
{
public:
    struct Entry {
        std::int32_t REC_DATE = 0;
        std::int32_t STYLEREC_DATE = 0;
        std::int32_t REC_TIME = 0;
        std::int32_t STYLEREC_TIME = 0;
        rt::Text<100> FROM;
        std::int32_t STYLEFROM = 0;
        rt::Text<255> SUBJ;
        std::int32_t STYLESUBJ = 0;
        rt::Text<50> ACCOUNT;
        std::int32_t STYLEACCOUNT = 0;
        rt::Text<20> MSG_BYTES_STR;
        std::int32_t STYLEMSG_BYTES_STR = 0;
        std::int32_t MSG_BYTES = 0;
        std::int32_t PRIORITY = 0;
        rt::Text<1> FLAG1;
        rt::Text<1> TYPE1;
        rt::Text<32> OID;
        std::int16_t ATTACH = 0;
        std::uint8_t MARK = 0;
        rt::Text<100> SORT_FIELD;
        rt::Text<100> FROM_ORIGINAL;
    };

    explicit CPERSONALMAILBOX(abc::Context &context);

    std::int32_t INBOX_FNO = 0;
    std::int32_t INBOX_CONTACT_FNO = 0;
    std::int32_t OUTBOX_FNO = 0;
    std::int32_t SENTITEMS_FNO = 0;
    std::int32_t DELETEDITEMS_FNO = 0;
    std::int32_t DRAFTS_FNO = 0;
    rt::Text<32> INBOX_LVL;
    rt::Text<32> INBOX_CONTACT_LVL;
    rt::Text<32> OUTBOX_LVL;
    rt::Text<32> SENTITEMS_LVL;
    rt::Text<32> DELETEDITEMS_LVL;
    rt::Text<32> DRAFTS_LVL;
    rt::Dec<13, 0> MAXFILESIZE;
    QString USERATTACHMENTPATH;
    CVQXSYSTEM *SYSOBJ = nullptr;
    std::vector<Entry> MAILBOXQ;
    std::vector<Entry> CONTACTMBQ;
    std::vector<Entry> GROUPMBQ;

    // Keeps the system object and makes the user's attachment folder.
    void INIT(CVQXSYSTEM &system);
    // The attachment folder plus the user id. A user id that is no plain folder name, or a folder
    // that cannot be made, gives the temporary folder with a message.
    void CREATEUSERFOLDER();
    // Finds or creates the six system folders (numbered on from the highest in the file), in one
    // write transaction so two programs of the user never add one twice. False when they could not
    // be written: every folder number is then 0, and the user is told (`tell`) in foldersNotMade()'s words.
    bool INITFOLDERS(bool tell = true);
    static QString foldersNotMade();
    std::int32_t FINDFOLDER(const QString &name, std::int32_t type);
    std::int32_t LastMailboxFolderNo();
    // The mails of a folder in date and time order.
    void LOADFOLDER(std::int32_t folder);
    // The folder view read by key a page at a time, never the whole folder: what reads `folder` of
    // `mails` (KM_PMBOXM's rows) in the order of folder-view column `column` (1 to 6), ascending
    // or descending, as pmb::sortList sorts a whole folder (but From by the sender as stored); and
    // the entry of a row it read.
    struct FolderRead {
        ui::RowQuery query;
        ui::RowSource::Direction direction = ui::RowSource::Forward;
    };
    FolderRead folderRead(const ui::RowSource &mails, std::int32_t folder, int column, bool descending) const;
    Entry entryOf(const ui::RowSource &mails, const ui::SourceRow &row, std::int32_t folder) const;
    // The entry of a mail of `folder`.
    Entry entryOf(const kmdata::KM_PMBOXM_Record &mail, std::int32_t folder) const;
    // The mails from a contact's e-mail addresses (EMAIL1 to EMAIL5), each once, none from Deleted
    // Items, in date and time order.
    void LOADCONTACTMAIL(const QString &contactOid);
    // The same for every member of a member group, one entry per mail and member.
    void LOADGROUPMAIL(const QString &groupOid);
    // Sort keys of a list (0 MAILBOXQ, 1 CONTACTMBQ, 2 GROUPMBQ): column 1 sender, 2 subject (each
    // with date and time), 3 account alone; other columns leave them.
    void SETSORTFIELD(std::int16_t queue, std::int16_t column);
    // The display form of an address text.
    static QString ADDRESSNAME(const QString &text);
    // "n KB": the whole kilobytes, at least 1.
    static QString sizeText(std::int32_t bytes);

private:
    void FILLENTRY(std::int32_t folder);
    void addContactMails(const QString &contactOid, std::vector<Entry> &list, bool once);
    abc::Context &m_context;
};
