/*
 * Reads a PST mail file by running libpst in a forked child, so a crash or hang inside the library
 * costs that child and not the program. The child walks the node tree and writes framed name and
 * value pairs to a pipe; the parent waits on the pipe with a time limit and builds folders or
 * OutlookItem values. One child lists the folders for open(), and start() forks another for a
 * folder, whose items next() then hands out one by one. open() has to come first, as start() uses
 * the path it stored. A pipe that closes without an end frame counts as damage.
 */
#include "sys/imports/pstreader.h"

#include "platform/net/mailparse.h"
#include "platform/rt/date.h"

#include <libpst/libpst.h>

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kmsys
{

namespace
{

// Frames from the child: one kind byte, a 32-bit length, then fields of a 16-bit name length, the
// name, a 32-bit value length and the value.
constexpr char kFolder = 'F', kItem = 'I', kBroken = 'B', kEnd = 'E', kFailed = 'X';
// The parent checks this before it allocates the payload, as a garbled length could otherwise ask
// for nearly 4 GB.
constexpr std::uint32_t kMaxFrame = 512u * 1024 * 1024;
// A text property longer than this is taken as damage rather than read on.
constexpr std::size_t kMaxText = 64u * 1024 * 1024;
// Steps through libpst's node tree before the walk is taken for a loop in a damaged file.
constexpr std::size_t kMaxSteps = 20'000'000;
// A folder at the last level is still reported, but the walk does not go into its children.
constexpr int kMaxDepth = 64;

// The low five bits of a node id give the node's type: 0x8022 & 0x1F is 2, a folder.
constexpr std::uint64_t kNidTypeMask = 0x1F;
constexpr std::uint64_t kNidFolder = 0x02;
constexpr std::uint64_t kNidMessage = 0x04;

// ---- the child: libpst and plain bytes only, nothing that may wait on a lock of the parent ----

class Frame
{
public:
    // Leaves four bytes after the kind for the length, which send() fills in once the size is
    // known.
    explicit Frame(char kind) { m_bytes.push_back(kind), m_bytes.append(4, '\0'); }
    void add(const char *name, const char *value, std::size_t size)
    {
        // An empty value is not sent at all; field() gives the parent an empty array for a missing
        // name, so both read the same.
        if (size == 0)
            return;
        const std::size_t nameSize = std::strlen(name);
        // "To" with the value "abc" becomes 02 00, the two letters, 03 00 00 00 and the three
        // letters: 11 bytes in all.
        put(std::uint32_t(nameSize), 2);
        m_bytes.append(name, nameSize);
        put(std::uint32_t(size), 4);
        m_bytes.append(value, size);
    }
    void add(const char *name, const std::string &value) { add(name, value.data(), value.size()); }
    bool send(int fd)
    {
        // The length leaves out the five head bytes and goes lowest byte first, as readFrame()
        // expects: 300 is sent as 2C 01 00 00.
        const std::uint32_t size = std::uint32_t(m_bytes.size() - 5);
        for (int i = 0; i < 4; ++i)
            m_bytes[1 + i] = char((size >> (8 * i)) & 0xFF);
        const char *p = m_bytes.data();
        std::size_t left = m_bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            // A signal may interrupt the write and a pipe may take only part of it, so the loop
            // goes on with what is left.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= std::size_t(n);
        }
        return true;
    }

private:
    // Lowest byte first whatever the machine; `number` in parseFields() has to read the same
    // order.
    void put(std::uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            m_bytes.push_back(char((v >> (8 * i)) & 0xFF));
    }
    std::string m_bytes;
};

// A libpst string as UTF-8, empty when libpst gave none.
std::string text(pst_item *item, pst_string &s)
{
    if (!s.str)
        return {};
    if (!s.is_utf8)
        pst_convert_utf8(item, &s);
    // The conversion works on s itself, so the pointer is checked afresh before it is read.
    if (!s.str)
        return {};
    // Copies up to the terminator, or the first kMaxText bytes if none comes before that.
    return std::string(s.str, strnlen(s.str, kMaxText));
}

// Joins the two 32-bit halves into one decimal number: high 1 and low 0 give 4294967296. No time
// gives an empty text, which Frame::add() drops.
std::string ticks(const FILETIME *t)
{
    if (!t)
        return {};
    return std::to_string((std::uint64_t(t->dwHighDateTime) << 32) | t->dwLowDateTime);
}

// The mail program's contact properties and the libpst fields they are read from, the first
// filled one winning where two fields give one property.
struct ContactField {
    pst_string pst_item_contact::*field;
    const char *outlook;
};
// Where two rows share a property name, the preferred field has to stand first. The names become
// keys of OutlookItem::properties unchanged.
const ContactField kContactFields[] = { { &pst_item_contact::fullname, "FullName" },
    { &pst_item_contact::display_name_prefix, "Title" }, { &pst_item_contact::first_name, "FirstName" },
    { &pst_item_contact::middle_name, "MiddleName" }, { &pst_item_contact::surname, "LastName" },
    { &pst_item_contact::suffix, "Suffix" }, { &pst_item_contact::nickname, "NickName" },
    { &pst_item_contact::job_title, "JobTitle" }, { &pst_item_contact::company_name, "CompanyName" },
    { &pst_item_contact::department, "Department" }, { &pst_item_contact::office_loc, "OfficeLocation" },
    { &pst_item_contact::manager_name, "ManagerName" }, { &pst_item_contact::assistant_name, "AssistantName" },
    { &pst_item_contact::spouse_name, "Spouse" },
    { &pst_item_contact::business_street, "BusinessAddressStreet" },
    { &pst_item_contact::work_address_street, "BusinessAddressStreet" },
    { &pst_item_contact::business_city, "BusinessAddressCity" },
    { &pst_item_contact::work_address_city, "BusinessAddressCity" },
    { &pst_item_contact::business_state, "BusinessAddressState" },
    { &pst_item_contact::work_address_state, "BusinessAddressState" },
    { &pst_item_contact::business_postal_code, "BusinessAddressPostalCode" },
    { &pst_item_contact::work_address_postalcode, "BusinessAddressPostalCode" },
    { &pst_item_contact::business_country, "BusinessAddressCountry" },
    { &pst_item_contact::work_address_country, "BusinessAddressCountry" },
    { &pst_item_contact::home_street, "HomeAddressStreet" }, { &pst_item_contact::home_city, "HomeAddressCity" },
    { &pst_item_contact::home_state, "HomeAddressState" },
    { &pst_item_contact::home_postal_code, "HomeAddressPostalCode" },
    { &pst_item_contact::home_country, "HomeAddressCountry" },
    { &pst_item_contact::business_phone, "BusinessTelephoneNumber" },
    { &pst_item_contact::business_phone2, "Business2TelephoneNumber" },
    { &pst_item_contact::mobile_phone, "MobileTelephoneNumber" },
    { &pst_item_contact::home_phone, "HomeTelephoneNumber" },
    { &pst_item_contact::home_phone2, "Home2TelephoneNumber" },
    { &pst_item_contact::assistant_phone, "AssistantTelephoneNumber" },
    { &pst_item_contact::car_phone, "CarTelephoneNumber" },
    { &pst_item_contact::callback_phone, "CallbackTelephoneNumber" },
    { &pst_item_contact::company_main_phone, "CompanyMainTelephoneNumber" },
    { &pst_item_contact::other_phone, "OtherTelephoneNumber" }, { &pst_item_contact::pager_phone, "PagerNumber" },
    { &pst_item_contact::primary_phone, "PrimaryTelephoneNumber" }, { &pst_item_contact::telex, "TelexNumber" },
    { &pst_item_contact::business_fax, "BusinessFaxNumber" }, { &pst_item_contact::home_fax, "HomeFaxNumber" },
    { &pst_item_contact::primary_fax, "OtherFaxNumber" }, { &pst_item_contact::address1, "EMail1Address" },
    { &pst_item_contact::address2, "EMail2Address" }, { &pst_item_contact::address3, "EMail3Address" },
    { &pst_item_contact::business_homepage, "BusinessHomePage" },
    { &pst_item_contact::personal_homepage, "PersonalHomePage" } };

// The mail's properties and the libpst fields they are read from, in the same way.
struct MailField {
    pst_string pst_item_email::*field;
    const char *outlook;
};
const MailField kMailFields[] = { { &pst_item_email::sentto_address, "To" }, { &pst_item_email::cc_address, "Cc" },
    { &pst_item_email::bcc_address, "BCc" }, { &pst_item_email::outlook_sender_name, "SenderName" },
    { &pst_item_email::outlook_sender_name2, "SenderName" },
    { &pst_item_email::sender_address, "SenderEmailAddress" },
    { &pst_item_email::sender2_address, "SenderEmailAddress" }, { &pst_item_email::htmlbody, "HtmlBody" } };

// The mail program's item class by the message class: 40 a contact, 43 a mail ...
struct ItemClass {
    const char *prefix;
    std::int32_t number;
};
// The prefixes must be in lower case, as classOf() lowers the message class before it compares.
const ItemClass kClasses[] = { { "ipm.contact", OutlookItem::kContact }, { "ipm.distlist", OutlookItem::kDistributionList },
    { "ipm.note", OutlookItem::kMail }, { "ipm.schedule", 53 }, { "ipm.appointment", 26 }, { "ipm.task", 48 },
    { "ipm.stickynote", 44 }, { "ipm.activity", 42 }, { "ipm.post", 45 }, { "report.", 46 } };

// Without a message class, an item with a mail part counts as mail. Anything not recognised gives
// 0 and is still sent.
std::int32_t classOf(const pst_item *item)
{
    if (!item->ascii_type)
        return item->email ? OutlookItem::kMail : 0;
    std::string type(item->ascii_type, strnlen(item->ascii_type, 256));
    // The cast matters: std::tolower is undefined for the negative values a plain char can hold.
    for (char &c : type)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // rfind from position 0 matches only at the start, so "IPM.Note.Custom" is found by "ipm.note"
    // and counts as mail.
    for (const ItemClass &k : kClasses)
        if (type.rfind(k.prefix, 0) == 0)
            return k.number;
    return 0;
}

std::string hex(const unsigned char *bytes, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
        out += digits[bytes[i] >> 4], out += digits[bytes[i] & 0xF];
    return out;
}

// The properties of a mapping table read from one libpst structure, the first filled field winning.
template <class Struct, class Field, std::size_t N>
std::map<std::string, std::string> firstFilled(pst_item *item, Struct &from, const Field (&fields)[N])
{
    std::map<std::string, std::string> out;
    for (const Field &field : fields) {
        // Rows with the same property name share one slot, so a later field is converted only
        // while the slot is still empty.
        std::string &slot = out[field.outlook];
        if (slot.empty())
            slot = text(item, from.*field.field);
    }
    return out;
}

// Builds the whole frame for one item. A name that begins with '@' carries a FILETIME in ticks,
// which itemOf() turns into a date.
Frame itemFrame(pst_item *item, std::uint64_t id, const unsigned char *storeId)
{
    Frame f(kItem);
    const std::int32_t cls = classOf(item);
    f.add("Class", std::to_string(cls));
    f.add("Subject", text(item, item->subject));
    f.add("Body", text(item, item->body));
    if (pst_item_contact *c = item->contact) {
        std::map<std::string, std::string> seen = firstFilled(item, *c, kContactFields);
        // The name the item is filed under stands in for a missing full name.
        if (seen["FullName"].empty())
            seen["FullName"] = text(item, item->file_as);
        for (const auto &[name, value] : seen)
            f.add(name.c_str(), value);
        f.add("Gender", std::to_string(c->gender));
        f.add("@Birthday", ticks(c->birthday));
        f.add("@Anniversary", ticks(c->wedding_anniversary));
    }
    // A contact may have a mail part too; it is passed over so that mail properties are not mixed
    // into the contact.
    if (pst_item_email *e = item->email; e && cls != OutlookItem::kContact) {
        std::map<std::string, std::string> seen = firstFilled(item, *e, kMailFields);
        // Mail with only a sender address shows that address as the name.
        if (seen["SenderName"].empty())
            seen["SenderName"] = seen["SenderEmailAddress"];
        for (const auto &[name, value] : seen)
            f.add(name.c_str(), value);
        f.add("Importance", std::to_string(e->importance));
        // Mail without an arrival date, such as a sent one, takes the date it was sent.
        f.add("@ReceivedTime", ticks(e->arrival_date ? e->arrival_date : e->sent_date));
    }
    // The mail program's entry id: no flags, the store's id and the item's node id.
    unsigned char entry[24] = {};
    // Bytes 0 to 3 stay zero. The node id fills the last four, lowest byte first: 0x200024 ends
    // the entry with 24 00 20 00.
    std::memcpy(entry + 4, storeId, 16);
    for (int i = 0; i < 4; ++i)
        entry[20 + i] = static_cast<unsigned char>((id >> (8 * i)) & 0xFF);
    f.add("EntryId", hex(entry, sizeof entry));
    return f;
}

// Owns the open file and the parsed root item, and exists only in the child. The step count is
// shared by all loops over the tree, so together they stay within kMaxSteps.
struct Pst {
    pst_file file {};
    bool opened = false;
    pst_item *root = nullptr;
    pst_desc_tree *top = nullptr;
    unsigned char storeId[16] = {};
    std::size_t steps = 0;

    ~Pst()
    {
        // open() can fail at any stage, so each part is released only if it was reached, and the
        // item goes before the file it came from.
        if (root)
            pst_freeItem(root);
        if (opened)
            pst_close(&file);
    }

    // Gives null on success, else the reason, worded to end the parent's sentence "cannot be read:
    // ".
    const char *open(const char *path)
    {
        if (pst_open(&file, path, "windows-1252") != 0)
            return "not a PST file";
        opened = true;
        if (pst_load_index(&file) != 0 || !file.d_head)
            return "its index cannot be read";
        // Comes before the first item is parsed, since parsing uses these attributes to recognise
        // named properties. The result is not checked, so a file without them still opens.
        pst_load_extended_attributes(&file);
        root = pst_parse_item(&file, file.d_head, nullptr);
        if (!root || !root->message_store)
            return "it holds no message store";
        // The store's record key is its id; libpst gives it with its length, unlike its entry ids.
        if (root->record_key.data && root->record_key.size >= sizeof storeId)
            std::memcpy(storeId, root->record_key.data, sizeof storeId);
        top = pst_getTopOfFolders(&file, root);
        return top ? nullptr : "it holds no folders";
    }

    // The count is not set back, so once the limit is passed every later call gives false too.
    bool step() { return ++steps <= kMaxSteps; }

    // Every folder below the top with its path, depth first, until `visit` returns false.
    template <typename Visit> void walk(Visit visit)
    {
        // The walk keeps its own stack instead of recursing. Each level holds the sibling to look
        // at next and the path of its parent with a closing '/', empty at the top.
        struct Level {
            pst_desc_tree *next;
            std::string prefix;
        };
        std::vector<Level> levels { { top->child, std::string() } };
        while (!levels.empty() && step()) {
            pst_desc_tree *d = levels.back().next;
            if (!d) {
                levels.pop_back();
                continue;
            }
            // Moves on to the sibling before anything is pushed, so the level resumes there when
            // the folder's children are done. It also keeps a skipped node from being looked at
            // again.
            levels.back().next = d->next;
            if ((d->d_id & kNidTypeMask) != kNidFolder)
                continue;
            pst_item *item = pst_parse_item(&file, d, nullptr);
            if (!item)
                continue;
            if (item->folder) {
                const std::string path = levels.back().prefix + text(item, item->file_as);
                // The item is freed right after the visit, so `visit` must not keep the pointer.
                // The node belongs to the file's tree and may be kept, as readItems() does.
                const bool more = visit(d, item, path);
                if (!more) {
                    pst_freeItem(item);
                    return;
                }
                if (levels.size() < std::size_t(kMaxDepth))
                    levels.push_back({ d->child, path + '/' });
            }
            pst_freeItem(item);
        }
    }

    // Counts the messages directly in the folder, without those in its subfolders; the comparison
    // adds 1 or 0.
    int messages(pst_desc_tree *folder)
    {
        int count = 0;
        for (pst_desc_tree *d = folder->child; d && step(); d = d->next)
            count += (d->d_id & kNidTypeMask) == kNidMessage;
        return count;
    }
};

// Opens the file, or sends why it cannot be read.
bool openOrSay(Pst &pst, const char *path, int fd)
{
    const char *fault = pst.open(path);
    if (!fault)
        return true;
    // The reason travels to the parent as a frame. The callers then return 0, as the failure has
    // been reported.
    Frame f(kFailed);
    f.add("Fault", fault);
    f.send(fd);
    return false;
}

// Runs in the child, and the result is its exit status. The parent goes by the frames, not by that
// status.
int listFolders(const char *path, int fd)
{
    Pst pst;
    if (!openOrSay(pst, path, fd))
        return 0;
    bool sent = true;
    pst.walk([&](pst_desc_tree *d, pst_item *item, const std::string &name) {
        Frame f(kFolder);
        f.add("Path", name);
        f.add("Id", std::to_string(d->d_id));
        f.add("Class", item->ascii_type ? std::string(item->ascii_type, strnlen(item->ascii_type, 256)) : std::string());
        f.add("Count", std::to_string(pst.messages(d)));
        // Kept outside the lambda so that a walk cut short by a failed write is not followed by an
        // end frame.
        sent = f.send(fd);
        return sent;
    });
    return sent && Frame(kEnd).send(fd) ? 0 : 1;
}

// Runs in a new child with a tree of its own, so the folder is found again by its node id, which
// is the same in each process.
int readItems(const char *path, std::uint64_t folderId, int fd)
{
    Pst pst;
    if (!openOrSay(pst, path, fd))
        return 0;
    pst_desc_tree *folder = nullptr;
    pst.walk([&](pst_desc_tree *d, pst_item *, const std::string &) {
        if (d->d_id == folderId)
            folder = d;
        return folder == nullptr;
    });
    int n = 0;
    // If the folder is not found the loop does not run, and the parent sees an empty folder.
    for (pst_desc_tree *d = folder ? folder->child : nullptr; d && pst.step(); d = d->next) {
        if ((d->d_id & kNidTypeMask) != kNidMessage)
            continue;
        // Counted before parsing, so the number in a fault is the message's place in the folder,
        // starting at 1.
        ++n;
        pst_item *item = pst_parse_item(&pst.file, d, nullptr);
        if (!item) {
            // One unreadable item does not end the reading: the parent gets a broken frame and the
            // next message follows.
            Frame f(kBroken);
            f.add("Fault", "item " + std::to_string(n) + " cannot be read");
            if (!f.send(fd))
                return 1;
            continue;
        }
        const bool sent = itemFrame(item, d->d_id, pst.storeId).send(fd);
        pst_freeItem(item);
        if (!sent)
            return 1;
    }
    return Frame(kEnd).send(fd) ? 0 : 1;
}

// ---- the parent ----

using Fields = std::vector<std::pair<QByteArray, QByteArray>>;

// Undoes Frame::add(). An empty payload, as in an end frame, is valid and gives no fields; on
// false, `out` may hold the fields read before the damage.
bool parseFields(const QByteArray &payload, Fields &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(payload.constData());
    const qsizetype size = payload.size();
    qsizetype at = 0;
    auto number = [&](int bytes, std::uint32_t &v) {
        if (size - at < bytes)
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint32_t(p[at + i]) << (8 * i);
        at += bytes;
        return true;
    };
    while (at < size) {
        std::uint32_t nameSize = 0, valueSize = 0;
        // The length is compared with the bytes left rather than added to `at`, so a huge value
        // cannot overflow the position.
        if (!number(2, nameSize) || size - at < qsizetype(nameSize))
            return false;
        QByteArray name = payload.mid(at, nameSize);
        at += nameSize;
        if (!number(4, valueSize) || size - at < qsizetype(valueSize))
            return false;
        out.emplace_back(std::move(name), payload.mid(at, valueSize));
        at += valueSize;
    }
    return true;
}

// Gives the first field of the name, or an empty array, which the callers' toInt() and
// toULongLong() turn into 0.
QByteArray field(const Fields &fields, const char *name)
{
    for (const auto &[n, v] : fields)
        if (n == name)
            return v;
    return {};
}

// A FILETIME in 100-nanosecond steps from 1601 as a local moment; invalid for none or nonsense.
QDateTime moment(const QByteArray &ticks)
{
    bool ok = false;
    const qulonglong t = ticks.toULongLong(&ok);
    if (!ok || t == 0)
        return {};
    constexpr qint64 kEpochGap = 11644473600LL; // seconds from 1601 to 1970
    // 116444736000000000 ticks are 11644473600 seconds, which less the gap gives 0: the start of
    // 1970 in UTC.
    const qint64 secs = qint64(t / 10000000ULL) - kEpochGap;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    // The largest 64-bit tick count lies near the year 60000, so damaged values can get this far
    // and are dropped here.
    if (!utc.isValid() || utc.date().year() < 1601 || utc.date().year() > 9999)
        return {};
    return utc.toLocalTime();
}

OutlookItem itemOf(const Fields &fields)
{
    OutlookItem item;
    item.CLASS = field(fields, "Class").toInt();
    static const QStringList kHeaderTexts = { QStringLiteral("Subject"), QStringLiteral("To"), QStringLiteral("Cc"),
        QStringLiteral("BCc"), QStringLiteral("SenderName"), QStringLiteral("SenderEmailAddress") };
    for (const auto &[n, v] : fields) {
        // The class already has its own member and is not repeated among the properties.
        if (n == "Class")
            continue;
        if (n.startsWith('@')) {
            const QDateTime when = moment(v);
            if (!when.isValid())
                continue;
            const QString name = QString::fromLatin1(n.mid(1));
            // The received time is stored as separate local date and time values and also as mail
            // header text. Other moments, such as a birthday, keep only the day.
            if (name == u"ReceivedTime") {
                item.receivedDate = rt::fromQDate(when.date());
                item.receivedTime = rt::fromQTime(when.time());
                item.properties[name] = when.toString(Qt::RFC2822Date);
            } else {
                item.properties[name] = when.date().toString(Qt::ISODate);
            }
            continue;
        }
        const QString name = QString::fromLatin1(n);
        const QString value = QString::fromUtf8(v);
        // Only the header texts are cleaned; bodies and contact fields are kept as they came.
        item.properties[name] = kHeaderTexts.contains(name) ? net::cleanHeaderText(value) : value;
    }
    return item;
}

} // namespace

PstReader::~PstReader()
{
    stop();
}

// Ends any running child and leaves the reader idle, so next() gives End. With both handles set
// back to -1, a repeated call does nothing more.
void PstReader::stop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // The test is essential: kill() with -1 would signal every process this user may signal.
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        int status = 0;
        // Waiting collects the killed child so that it does not stay behind as a zombie; a signal
        // during the wait only repeats it.
        while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_child = -1;
    m_done = true;
}

// Forks and runs `job` on the pipe's write end. Only the parent returns from here, and it sets
// `fd` and `child` only on success.
template <typename Job> static bool startChild(Job job, int &fd, pid_t &child)
{
    int fds[2];
    // O_CLOEXEC keeps the pipe out of other programs started meanwhile, which would hold it open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // With the default SIGPIPE, a write after the parent has closed its end terminates the child.
    // _exit() skips the exit handlers and buffered output copied from the parent.
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGPIPE, SIG_DFL);
        ::_exit(job(fds[1]));
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now; left open, it would keep the pipe from
    // reporting its end when the child dies.
    fd = fds[0];
    child = pid;
    return true;
}

// Reads one whole frame. False means a closed pipe, silence, an error or an oversized length; the
// place in the stream is then lost, so the callers stop the child.
bool PstReader::readFrame(char &kind, QByteArray &payload)
{
    auto readExact = [this](char *to, std::size_t size) {
        while (size > 0) {
            // The limit applies to each wait, not to the whole frame, so a large item may take
            // longer as long as bytes keep coming.
            pollfd p { m_fd, POLLIN, 0 };
            const int ready = ::poll(&p, 1, kSilenceMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t n = ::read(m_fd, to, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            to += n;
            size -= std::size_t(n);
        }
        return true;
    };
    // Unsigned, so that a length byte of 0x80 or more is not sign-extended when the four are
    // joined.
    unsigned char head[5];
    if (m_fd < 0 || !readExact(reinterpret_cast<char *>(head), sizeof head))
        return false;
    const std::uint32_t size = std::uint32_t(head[1]) | std::uint32_t(head[2]) << 8 | std::uint32_t(head[3]) << 16
        | std::uint32_t(head[4]) << 24;
    if (size > kMaxFrame)
        return false;
    kind = char(head[0]);
    payload.resize(qsizetype(size));
    return readExact(payload.data(), size);
}

// Replaces the folder list with that of the file. It runs to the end of the child's list before it
// returns, and any earlier reading is stopped.
bool PstReader::open(const QString &path)
{
    stop();
    m_path = path;
    m_folders.clear();
    m_error.clear();
    const QByteArray name = QFile::encodeName(path);
    if (!startChild([&name](int fd) { return listFolders(name.constData(), fd); }, m_fd, m_child)) {
        m_error = QStringLiteral("Unable to open ") + path;
        return false;
    }
    char kind = 0;
    QByteArray payload;
    // Stands when the child dies, falls silent or sends something unreadable; a kFailed frame puts
    // its own reason here.
    QString fault = QStringLiteral("it is damaged");
    bool ended = false;
    while (!ended && readFrame(kind, payload)) {
        Fields fields;
        if (!parseFields(payload, fields))
            break;
        if (kind == kFolder) {
            Folder f;
            f.path = QString::fromUtf8(field(fields, "Path"));
            f.id = field(fields, "Id").toULongLong();
            f.containerClass = QString::fromUtf8(field(fields, "Class"));
            f.itemCount = std::max(0, field(fields, "Count").toInt());
            // Two folders of one name in one place are told apart by a number.
            const QString base = f.path;
            // Tries numbers until the path is free: a second "Inbox" becomes "Inbox (2)", a third
            // "Inbox (3)".
            for (int n = 2; folder(f.path); ++n)
                f.path = base + QStringLiteral(" (%1)").arg(n);
            m_folders.push_back(f);
        } else if (kind == kFailed) {
            fault = QString::fromUtf8(field(fields, "Fault"));
            break;
        } else {
            ended = kind == kEnd;
            break;
        }
    }
    stop();
    if (!ended) {
        // Folders received before the failure are dropped, so a failed open() does not leave a
        // partial list.
        m_folders.clear();
        m_error = QStringLiteral("The PST file ") + path + QStringLiteral(" cannot be read: ") + fault + u'.';
        return false;
    }
    return true;
}

// The pointer leads into m_folders and is valid only until the next open(). The path is compared
// with case.
const PstReader::Folder *PstReader::folder(const QString &path) const
{
    for (const Folder &f : m_folders)
        if (f.path == path)
            return &f;
    return nullptr;
}

const PstReader::Folder *PstReader::defaultFolder(std::int32_t kind) const
{
    // Outlook's own folder of the kind by its usual name, else the first folder of the kind's class.
    const QString cls = kind == 10 ? QStringLiteral("IPF.Contact") : kind == 6 ? QStringLiteral("IPF.Note") : QString();
    const QString name = kind == 10 ? QStringLiteral("Contacts") : QStringLiteral("Inbox");
    if (cls.isEmpty())
        return nullptr;
    const Folder *first = nullptr;
    for (const Folder &f : m_folders) {
        // The class is matched by its start, so "IPF.Note" with a suffix counts too. A folder
        // without a class is accepted as a mail folder only.
        if (!f.containerClass.startsWith(cls, Qt::CaseInsensitive) && !(kind == 6 && f.containerClass.isEmpty()))
            continue;
        // Only the last part of the path is compared, so an "Inbox" below another folder is found
        // as well.
        if (f.path.section(u'/', -1) == name)
            return &f;
        if (!first)
            first = &f;
    }
    return first;
}

// Starts reading a folder listed by open(). There is one child at a time, so a reading still under
// way is given up.
bool PstReader::start(const Folder &folder)
{
    stop();
    m_read = 0;
    const QByteArray name = QFile::encodeName(m_path);
    const std::uint64_t id = folder.id;
    if (!startChild([&name, id](int fd) { return readItems(name.constData(), id, fd); }, m_fd, m_child)) {
        m_error = QStringLiteral("Unable to open ") + m_path;
        return false;
    }
    // Comes after the stop() above, which sets it to true; left so, next() would give End at once.
    m_done = false;
    return true;
}

// Gives one item per call. After Broken the caller may go on: a single bad item is followed by the
// rest, while a broken stream stops the child and the next call gives End.
PstReader::Result PstReader::next(OutlookItem &item, QString &problem)
{
    if (m_done)
        return Result::End;
    char kind = 0;
    QByteArray payload;
    Fields fields;
    if (!readFrame(kind, payload) || !parseFields(payload, fields) || kind == kFailed) {
        const QByteArray fault = field(fields, "Fault");
        // m_read is the number of the last message received, so a stream that breaks after twelve
        // reads "after item 12".
        problem = QStringLiteral("The PST file is damaged after item %1").arg(m_read)
            + (fault.isEmpty() ? QString() : QStringLiteral(": ") + QString::fromUtf8(fault)) + u'.';
        stop();
        return Result::Broken;
    }
    switch (kind) {
    case kItem:
        ++m_read;
        item = itemOf(fields);
        return Result::Item;
    case kBroken:
        // Broken items count too, which keeps this number in step with the child's own count.
        ++m_read;
        problem = QStringLiteral("The PST file is damaged: ") + QString::fromUtf8(field(fields, "Fault")) + u'.';
        return Result::Broken;
    default:
        // The end frame leads here, as would any other kind; the child is collected at once
        // instead of waiting for the destructor.
        stop();
        return Result::End;
    }
}

} // namespace kmsys
