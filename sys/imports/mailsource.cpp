/*
 * Turns a file of vCards, mail messages or a PST store into a run of OutlookItem records.
 * CREATEAPP detects the format and clears earlier state, GETNAMESPACE fills the folder list, and
 * choose, directly or through GETDEFAULTFOLDER, sets FOLDEROBJ and opens the reader that nextItem
 * draws from. The calls need that order: choose accepts a folder only from the list, and nextItem
 * ends at once while FOLDEROBJ is blank. vCards pass through the tables and helpers at the top,
 * mail messages are copied field by field in nextItem, and the PST reader fills its items itself.
 */
#include "sys/imports/mailsource.h"

#include "platform/net/mailfile.h"
#include "platform/rt/date.h"
#include "sys/imports/pstreader.h"
#include "sys/imports/vcardreader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kmsys
{

namespace
{

const QString kContactsFolder = QStringLiteral("Contacts");
const QString kMessagesFolder = QStringLiteral("Messages");

// Properties taken as they stand: the vCard property, the part of its structured value (-1 the
// whole text) and the mail program's name for it.
struct Direct {
    const char *vcard;
    int component;
    const char *outlook;
};
// Several vCard names may lead to one property, as the four anniversary names do. contactItem
// walks the card outside and this table inside, so the first filled value in the card's order is
// kept, whatever the order of these rows.
const Direct kDirect[] = { { "FN", -1, "FullName" }, { "N", 0, "LastName" }, { "N", 1, "FirstName" },
    { "N", 2, "MiddleName" }, { "N", 3, "Title" }, { "N", 4, "Suffix" }, { "NICKNAME", -1, "NickName" },
    { "ORG", 0, "CompanyName" }, { "ORG", 1, "Department" }, { "TITLE", -1, "JobTitle" },
    { "CATEGORIES", -1, "Categories" }, { "BDAY", -1, "Birthday" }, { "ANNIVERSARY", -1, "Anniversary" },
    { "X-ANNIVERSARY", -1, "Anniversary" }, { "X-MS-ANNIVERSARY", -1, "Anniversary" },
    { "X-EVOLUTION-ANNIVERSARY", -1, "Anniversary" }, { "X-MANAGER", -1, "ManagerName" },
    { "X-MS-MANAGER", -1, "ManagerName" }, { "X-EVOLUTION-MANAGER", -1, "ManagerName" },
    { "X-ASSISTANT", -1, "AssistantName" }, { "X-MS-ASSISTANT", -1, "AssistantName" },
    { "X-EVOLUTION-ASSISTANT", -1, "AssistantName" }, { "X-SPOUSE", -1, "Spouse" }, { "X-MS-SPOUSE", -1, "Spouse" },
    { "X-EVOLUTION-SPOUSE", -1, "Spouse" }, { "X-MS-OFFICELOCATION", -1, "OfficeLocation" } };

// Telephone numbers by their types, the first rule that matches winning; a name already filled
// passes the number to the rule's second name.
struct Phone {
    QStringList all; // every one of these types
    const char *outlook;
    // Null where the rule has no fallback: a further number of that kind is then dropped.
    const char *second;
};
// Narrow rules have to stand before broad ones: with WORK ahead of FAX and WORK, a work fax would
// be stored as a business telephone. A number typed CELL and WORK becomes the mobile number for
// the same reason. The last rule has an empty list, which all_of accepts for any types, so a
// number always finds a rule.
const Phone kPhones[] = { { { "FAX", "WORK" }, "BusinessFaxNumber", "OtherFaxNumber" },
    { { "FAX", "HOME" }, "HomeFaxNumber", "OtherFaxNumber" }, { { "FAX" }, "OtherFaxNumber", nullptr },
    { { "PAGER" }, "PagerNumber", nullptr }, { { "CELL" }, "MobileTelephoneNumber", "OtherTelephoneNumber" },
    { { "CAR" }, "CarTelephoneNumber", nullptr }, { { "X-ASSISTANT" }, "AssistantTelephoneNumber", nullptr },
    { { "X-EVOLUTION-ASSISTANT" }, "AssistantTelephoneNumber", nullptr },
    { { "X-CALLBACK" }, "CallbackTelephoneNumber", nullptr },
    { { "X-EVOLUTION-CALLBACK" }, "CallbackTelephoneNumber", nullptr },
    { { "X-COMPANY" }, "CompanyMainTelephoneNumber", nullptr },
    { { "X-EVOLUTION-COMPANY" }, "CompanyMainTelephoneNumber", nullptr }, { { "TLX" }, "TelexNumber", nullptr },
    { { "X-EVOLUTION-TELEX" }, "TelexNumber", nullptr }, { { "WORK" }, "BusinessTelephoneNumber", "Business2TelephoneNumber" },
    { { "HOME" }, "HomeTelephoneNumber", "Home2TelephoneNumber" }, { { "PREF" }, "PrimaryTelephoneNumber", "OtherTelephoneNumber" },
    { {}, "OtherTelephoneNumber", "PrimaryTelephoneNumber" } };

// 4.0 writes numbers and addresses as URIs.
QString withoutScheme(const QString &value)
{
    // The scheme is matched in any letter case and one at most is cut: "TEL:+123" gives "+123".
    // Text with neither scheme comes back unchanged.
    for (const char *scheme : { "tel:", "mailto:" })
        if (value.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return value.mid(int(qstrlen(scheme)));
    return value;
}

// The first filled value stays and later ones are ignored, which lets callers offer values in
// order of preference without testing first.
void setOnce(OutlookItem &item, const QString &name, const QString &value)
{
    if (value.trimmed().isEmpty())
        return;
    // operator[] adds the name when it is absent, so the blank test has to come before it to keep
    // empty entries out of the map.
    QString &slot = item.properties[name];
    if (slot.isEmpty())
        slot = value.trimmed();
}

bool isFilled(const OutlookItem &item, const char *name)
{
    const auto it = item.properties.find(QLatin1String(name));
    return it != item.properties.end() && !it->second.isEmpty();
}

void addPhone(OutlookItem &item, const VCardProperty &p)
{
    const QString number = withoutScheme(p.text()).trimmed();
    if (number.isEmpty())
        return;
    const QStringList types = p.types();
    // Of three numbers typed WORK alone, the first becomes BusinessTelephoneNumber, the second
    // Business2TelephoneNumber, and the third is dropped.
    for (const Phone &rule : kPhones) {
        if (!std::all_of(rule.all.begin(), rule.all.end(), [&](const QString &t) { return types.contains(t); }))
            continue;
        const char *name = !isFilled(item, rule.outlook) ? rule.outlook : rule.second;
        if (name && !isFilled(item, name))
            setOnce(item, QLatin1String(name), number);
        // The search ends at the first matching rule even when both of its names are filled;
        // otherwise a surplus fax number would slide down into a telephone field.
        return;
    }
}

void addAddress(OutlookItem &item, const VCardProperty &p)
{
    const QStringList types = p.types();
    const bool home = types.contains(u"HOME");
    // An address typed neither HOME nor WORK counts as the business one, but only while no
    // business street is known. One typed with both goes to the home fields.
    if (!home && !types.contains(u"WORK") && isFilled(item, "BusinessAddressStreet"))
        return;
    const QString prefix = home ? QStringLiteral("HomeAddress") : QStringLiteral("BusinessAddress");
    // The street stands for the whole address: once it is filled, a later address of the same kind
    // is dropped entirely, so its city or post code cannot be joined to the other's street.
    if (isFilled(item, (prefix + QStringLiteral("Street")).toLatin1().constData()))
        return;
    QStringList parts = p.components();
    // A card may give fewer than the seven parts read below. Four parts get three empty ones
    // added, which keeps at(6) in range, and setOnce skips the empties.
    while (parts.size() < 7)
        parts << QString();
    // The street first, then the extended line and the post-office box, each on a line of its own.
    QStringList street;
    for (const int i : { 2, 1, 0 })
        if (!parts.at(i).trimmed().isEmpty())
            street << parts.at(i).trimmed();
    setOnce(item, prefix + QStringLiteral("Street"), street.join(u'\n'));
    setOnce(item, prefix + QStringLiteral("City"), parts.at(3));
    setOnce(item, prefix + QStringLiteral("State"), parts.at(4));
    setOnce(item, prefix + QStringLiteral("PostalCode"), parts.at(5));
    setOnce(item, prefix + QStringLiteral("Country"), parts.at(6));
}

// Gives "1" for female, "2" for male, "0" for any other value, and a null string when the card has
// neither property, so that setOnce leaves Gender out. GENDER wins over X-GENDER, and only its
// first component counts: "F;text" gives "1".
QString genderOf(const VCard &card)
{
    if (const VCardProperty *g = card.first(QStringLiteral("GENDER"))) {
        const QString sex = g->components().value(0).trimmed().toUpper();
        return sex == u"F" ? QStringLiteral("1") : sex == u"M" ? QStringLiteral("2") : QStringLiteral("0");
    }
    if (const VCardProperty *g = card.first(QStringLiteral("X-GENDER"))) {
        const QString sex = g->text().trimmed().toLower();
        // X-GENDER is judged by its first letter, so that "f" and "Female" both count.
        return sex.startsWith(u'f') ? QStringLiteral("1") : sex.startsWith(u'm') ? QStringLiteral("2")
                                                                                 : QStringLiteral("0");
    }
    return QString();
}

// Fits a key into 100 characters: 67 of its start, the "~" and 32 hex digits make exactly 100. The
// digest covers the whole key, so two long keys with the same first 67 characters still differ,
// and the same key gives the same result on each import.
QString storedKey(const QString &key)
{
    if (key.size() <= 100)
        return key;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return key.left(67) + u'~' + QString::fromLatin1(digest);
}

} // namespace

// An absent name reads as a null string, and find leaves the map as it is.
QString OutlookItem::property(const QString &name) const
{
    const auto it = properties.find(name);
    return it == properties.end() ? QString() : it->second;
}

QString messageEntryId(const QString &messageId, const QByteArray &rawDigest)
{
    const QString id = messageId.trimmed();
    if (!id.isEmpty())
        return storedKey(id);
    // The raw digest counts only when the trimmed Message-ID is blank; with both missing the
    // result is blank, and the message has no key.
    return rawDigest.isEmpty() ? QString() : QStringLiteral("sha256:") + QString::fromLatin1(rawDigest);
}

OutlookItem COUTLOOKOLE::contactItem(const VCard &card)
{
    OutlookItem item;
    item.CLASS = OutlookItem::kContact;
    for (const VCardProperty &p : card.properties) {
        if ((p.name == u"KIND" || p.name == u"X-ADDRESSBOOKSERVER-KIND") && p.text().trimmed().toLower() == u"group")
            item.CLASS = OutlookItem::kDistributionList;
        for (const Direct &d : kDirect) {
            if (p.name != QLatin1String(d.vcard))
                continue;
            // value() gives an empty string for a component the card leaves out, and setOnce skips
            // it. An N with two parts therefore fills LastName and FirstName and leaves the other
            // three names absent.
            setOnce(item, QLatin1String(d.outlook), d.component < 0 ? p.text() : p.components().value(d.component));
        }
        if (p.name == u"TEL")
            addPhone(item, p);
        else if (p.name == u"ADR")
            addAddress(item, p);
    }
    // E-mail addresses in the card's order, a preferred one first.
    std::vector<const VCardProperty *> mails;
    // The pointers refer into card.properties, which stays unchanged during the call.
    for (const VCardProperty &p : card.properties)
        if (p.name == u"EMAIL" && !p.text().trimmed().isEmpty())
            mails.push_back(&p);
    // The partition is stable, so both groups keep the card's order: addresses a, b (preferred), c
    // become b, a, c. A PREF parameter counts only with the value 1; an address with PREF=2 stays
    // among the others.
    std::stable_partition(mails.begin(), mails.end(),
        [](const VCardProperty *p) { return p->hasType(QStringLiteral("PREF")) || p->param(QStringLiteral("PREF")) == u"1"; });
    // Only EMail1Address to EMail3Address are filled; a fourth address is dropped.
    for (std::size_t i = 0; i < mails.size() && i < 3; ++i)
        setOnce(item, QStringLiteral("EMail%1Address").arg(i + 1), withoutScheme(mails[i]->text()));
    for (const VCardProperty &p : card.properties) {
        if (p.name != u"URL")
            continue;
        // A URL not typed HOME takes the business page first; when that is filled, the next one is
        // offered to PersonalHomePage, where setOnce keeps whatever is already there.
        const bool home = p.hasType(QStringLiteral("HOME"));
        setOnce(item,
            home || isFilled(item, "BusinessHomePage") ? QStringLiteral("PersonalHomePage")
                                                       : QStringLiteral("BusinessHomePage"),
            p.text());
    }
    setOnce(item, QStringLiteral("Gender"), genderOf(card));
    // The name is built only after all properties have been read, because N may stand anywhere on
    // the card and a given FN has to win. Absent parts add no extra blanks.
    if (!isFilled(item, "FullName")) {
        QStringList parts;
        for (const char *name : { "Title", "FirstName", "MiddleName", "LastName", "Suffix" })
            if (isFilled(item, name))
                parts << item.property(QLatin1String(name));
        setOnce(item, QStringLiteral("FullName"), parts.join(u' '));
    }
    return item;
}

// CREATEAPP replaces this object as a whole, so no reader or count of an earlier file is carried
// into the next.
struct COUTLOOKOLE::Private {
    VCardReader cards;
    net::MailFileReader mails;
    PstReader pst;
    // Set by choose for the chosen PST folder; ITEMCOUNT and size() read it.
    std::int32_t pstCount = 0;
};

COUTLOOKOLE::COUTLOOKOLE() = default;
// Defined here, where Private is complete, because unique_ptr needs the full type to delete it.
COUTLOOKOLE::~COUTLOOKOLE() = default;

// Content is tested before the extension, so a vCard named .txt is still read as one. None means
// only that the file cannot be opened; a readable file that matches nothing, even an empty one, is
// taken for a single message.
COUTLOOKOLE::Format COUTLOOKOLE::formatOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Format::None;
    const QByteArray head = file.read(4096);
    if (head.startsWith("!BDN"))
        return Format::Pst;
    QByteArray text = head;
    // The UTF-8 byte order mark has to go first, or neither text test below would match at the
    // start.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.mid(3);
    // Blank lines before the card are allowed and letter case is ignored; 11 is the length of
    // "BEGIN:VCARD".
    const QByteArray start = text.trimmed().left(11).toUpper();
    if (start.startsWith("BEGIN:VCARD"))
        return Format::VCard;
    // The blank after "From" separates an mbox from a single message whose first header is
    // "From:". The text is not trimmed here, so the separator has to be the very first thing in
    // the file.
    if (text.startsWith("From "))
        return Format::Mbox;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"vcf" || suffix == u"vcard")
        return Format::VCard;
    if (suffix == u"pst" || suffix == u"ost")
        return Format::Pst;
    if (suffix == u"mbox" || suffix == u"mbx")
        return Format::Mbox;
    return Format::Eml;
}

bool COUTLOOKOLE::CREATEAPP(const QString &path)
{
    d = std::make_unique<Private>();
    m_path = path;
    m_folders.clear();
    FOLDEROBJ.clear();
    NAMESPACEOBJ.clear();
    m_error.clear();
    if (!QFileInfo(path).isFile()) {
        m_error = QStringLiteral("The file ") + path + QStringLiteral(" does not exist.");
        m_format = Format::None;
        return false;
    }
    m_format = formatOf(path);
    // Only a PST is opened at this point. The readers of the other formats are opened by choose,
    // so their faults show up there.
    switch (m_format) {
    case Format::Pst:
        if (!d->pst.open(path)) {
            m_error = d->pst.errorText();
            return false;
        }
        break;
    case Format::None:
        m_error = QStringLiteral("Unable to open ") + path;
        return false;
    default:
        break;
    }
    return true;
}

void COUTLOOKOLE::GETNAMESPACE(const QString &name)
{
    // The list is emptied before the name is tested, so a name other than "MAPI" leaves no folder
    // to choose.
    m_folders.clear();
    if (name != u"MAPI" || m_format == Format::None || !d)
        return;
    NAMESPACEOBJ = QFileInfo(m_path).fileName().left(98);
    if (m_format == Format::Pst) {
        for (const PstReader::Folder &f : d->pst.folders())
            m_folders << f.path;
        return;
    }
    m_folders << (m_format == Format::VCard ? kContactsFolder : kMessagesFolder);
}

void COUTLOOKOLE::GETDEFAULTFOLDER(std::int32_t kind)
{
    // Contacts (10) are a PST's contacts folder or a vCard file's cards; the mail kinds a PST's inbox or
    // an mbox's or message's folder.
    const bool contacts = kind == 10;
    if (m_format == Format::Pst) {
        const PstReader::Folder *f = d ? d->pst.defaultFolder(kind) : nullptr;
        choose(f ? f->path : QString());
        return;
    }
    // The kind has to agree with the format: 10 finds the folder of a vCard file but chooses none
    // in an mbox, and any other kind does the reverse.
    choose(m_folders.isEmpty() || contacts != (m_format == Format::VCard) ? QString() : m_folders.front());
}

void COUTLOOKOLE::choose(const QString &folder)
{
    // A PST folder's path may be longer than the reference text holds: its cut start names it too.
    QString whole = folder;
    // Only a text of exactly 98 characters can be a cut path. It is accepted when a single folder
    // starts with it; with two candidates none is chosen, as a guess could import the wrong
    // folder.
    if (!m_folders.contains(whole) && folder.size() == 98) {
        QStringList longer;
        for (const QString &f : m_folders)
            if (f.startsWith(folder))
                longer << f;
        if (longer.size() == 1)
            whole = longer.front();
    }
    // The reference text is cut to 98 again, while `whole` keeps the full path that the PST reader
    // needs below.
    FOLDEROBJ = m_folders.contains(whole) ? whole.left(98) : QString();
    if (FOLDEROBJ.isEmpty())
        return;
    // choose returns nothing, so a reader that cannot be opened is reported through errorText().
    if (m_format == Format::Pst) {
        const PstReader::Folder *f = d->pst.folder(whole);
        d->pstCount = f ? f->itemCount : 0;
        if (!f || !d->pst.start(*f))
            m_error = d->pst.errorText();
    } else if (m_format == Format::VCard) {
        if (!d->cards.open(m_path))
            m_error = d->cards.errorText();
    } else if (!d->mails.open(m_path, m_format == Format::Mbox)) {
        m_error = QStringLiteral("Unable to open ") + m_path;
    }
}

std::int32_t COUTLOOKOLE::ITEMCOUNT()
{
    if (FOLDEROBJ.isEmpty())
        return 0;
    switch (m_format) {
    case Format::VCard:
        // The static counters work from the path and leave the open reader alone, so counting does
        // not disturb a run in progress. They are called again on each ITEMCOUNT.
        return std::int32_t(VCardReader::countCards(m_path));
    case Format::Mbox:
        return std::int32_t(net::MailFileReader::countMessages(m_path));
    case Format::Eml:
        return 1;
    case Format::Pst:
        return d->pstCount;
    default:
        return 0;
    }
}

COUTLOOKOLE::Next COUTLOOKOLE::nextItem(OutlookItem &item, QString &problem)
{
    if (FOLDEROBJ.isEmpty() || !d)
        return Next::End;
    // Emptied before reading, so that no property of the previous item remains in this one.
    item = OutlookItem();
    if (m_format == Format::Pst) {
        switch (d->pst.next(item, problem)) {
        case PstReader::Result::Item:
            return Next::Item;
        case PstReader::Result::Broken:
            return Next::Broken;
        case PstReader::Result::End:
            return Next::End;
        }
    }
    if (m_format == Format::VCard) {
        VCard card;
        switch (d->cards.next(card, problem)) {
        case VCardReader::Result::Card:
            item = contactItem(card);
            return Next::Item;
        case VCardReader::Result::Broken:
            return Next::Broken;
        case VCardReader::Result::End:
            return Next::End;
        }
    }
    net::FileMessage m;
    switch (d->mails.next(m, problem)) {
    case net::MailFileReader::Result::End:
        return Next::End;
    case net::MailFileReader::Result::Broken:
        return Next::Broken;
    case net::MailFileReader::Result::Message:
        break;
    }
    item.CLASS = OutlookItem::kMail;
    auto &p = item.properties;
    p[QStringLiteral("Subject")] = m.mail.subject;
    p[QStringLiteral("To")] = m.mail.to;
    p[QStringLiteral("Cc")] = m.mail.cc;
    p[QStringLiteral("BCc")] = m.bcc;
    p[QStringLiteral("SenderName")] = m.senderName;
    p[QStringLiteral("SenderEmailAddress")] = m.mail.from;
    p[QStringLiteral("Importance")] = QString::number(m.importance);
    p[QStringLiteral("EntryId")] = messageEntryId(m.mail.messageId, m.digest);
    p[QStringLiteral("ReceivedTime")] = m.mail.date;
    p[QStringLiteral("Body")] = m.mail.text;
    p[QStringLiteral("HtmlBody")] = m.mail.html;
    // Without a valid date both numbers stay 0, while the ReceivedTime property still carries the
    // text of the mail's date.
    if (m.date.isValid()) {
        item.receivedDate = rt::fromQDate(m.date.date());
        item.receivedTime = rt::fromQTime(m.date.time());
    }
    return Next::Item;
}

// For a PST this counts items, measured against pstCount in size(); for the other formats both
// figures come from the same reader. A position therefore has meaning only beside the size of the
// same source.
qint64 COUTLOOKOLE::position() const
{
    if (!d)
        return 0;
    if (m_format == Format::Pst)
        return d->pst.itemsRead();
    return m_format == Format::VCard ? d->cards.position() : d->mails.position();
}

qint64 COUTLOOKOLE::size() const
{
    if (!d)
        return 0;
    if (m_format == Format::Pst)
        return d->pstCount;
    return m_format == Format::VCard ? d->cards.size() : d->mails.size();
}

} // namespace kmsys
