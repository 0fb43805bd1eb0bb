#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

namespace kmsys
{

struct VCard;

// One item of a mail program's folder, its properties under the mail program's own names
// ("FullName", "BusinessAddressStreet", "Subject", "EntryId" ...).
struct OutlookItem {
    static constexpr std::int32_t kContact = 40;
    static constexpr std::int32_t kMail = 43;
    static constexpr std::int32_t kDistributionList = 69;

    std::int32_t CLASS = 0;
    std::map<QString, QString> properties;
    // A mail's received moment in local time: day and time numbers (0 when it has none).
    std::int32_t receivedDate = 0;
    std::int32_t receivedTime = 0;

    QString property(const QString &name) const;
};

// The item source of the mail-program imports, over a file the user chooses: vCard files (4.0,
// 3.0 and 2.1), mbox files, single .eml messages and Outlook PST files. The roles are those of the automation class
// it stands in for: CREATEAPP opens the file, GETNAMESPACE lists its folders, GETDEFAULTFOLDER and
// PICKFOLDER choose one, ITEMCOUNT sizes the run; the items are then read one after another, never
// the whole file at once. A PST file's folders are its own; a damaged one is refused or its reading
// ends with the fault named, never with a crash.
class COUTLOOKOLE
{
public:
    enum class Format { None, VCard, Mbox, Eml, Pst };

    COUTLOOKOLE();
    ~COUTLOOKOLE();
    COUTLOOKOLE(const COUTLOOKOLE &) = delete;
    COUTLOOKOLE &operator=(const COUTLOOKOLE &) = delete;

    // Reference texts of the chosen folder and of the opened file (at most 98 characters).
    QString FOLDEROBJ;
    QString NAMESPACEOBJ;

    // Opens the file; false with errorText() when it cannot be read.
    bool CREATEAPP(const QString &path);
    // Lists the file's folders ("MAPI" is the only namespace).
    void GETNAMESPACE(const QString &name);
    // The folder of that kind (10 contacts): a PST's contacts folder, a vCard file's cards, an mbox's messages.
    void GETDEFAULTFOLDER(std::int32_t kind);
    // Makes `folder` (one of folders()) the chosen one; blank chooses none.
    void choose(const QString &folder);
    std::int32_t ITEMCOUNT();

    enum class Next { Item, Broken, End };
    // The chosen folder's next item; a broken one names its fault in `problem`.
    Next nextItem(OutlookItem &item, QString &problem);
    qint64 position() const;
    qint64 size() const;

    QStringList folders() const { return m_folders; }
    Format format() const { return m_format; }
    const QString &errorText() const { return m_error; }
    const QString &path() const { return m_path; }

    // The format of a file by its first bytes (the name's extension where they say nothing).
    static Format formatOf(const QString &path);
    // A vCard as the mail program's contact (class 40) or distribution list (69).
    static OutlookItem contactItem(const VCard &card);

private:
    struct Private;
    std::unique_ptr<Private> d;
    Format m_format = Format::None;
    QString m_path;
    QString m_error;
    QStringList m_folders;
};

// The text under which a message is found again: its Message-ID, or a digest of the raw message
// when it has none; in the 100 characters of MESSAGE_ID, a longer one keeping its start and a
// digest of the whole.
QString messageEntryId(const QString &messageId, const QByteArray &rawDigest);

} // namespace kmsys
