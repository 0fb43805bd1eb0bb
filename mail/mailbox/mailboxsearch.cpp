/*
 * Searches the personal mailbox for a text in sender, recipients, subject or message, in short
 * steps run from a timer so that the window can still react. MailSearch.start resets the search;
 * each step then either scans a slice of the stored bodies for the text or tests a batch of mails,
 * which are read ahead by row id. Hits are inserted in the order of folder, date, time and row id,
 * and takeAdded tells the window where, so that its list mirrors the rows index by index. The body
 * scan only narrows down which bodies are read; if it fails, each body that matters is read
 * instead.
 */
#include "mail/mailbox/mailboxsearch.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/lists/listprompt.h"
#include "mail/objects/mailstore.h"
#include "mail/mailbox/personalmailboxwindow.h"
#include "mail/mailbox/viewmail.h"
#include "objects/mail/htmlmail.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <limits>
#include <unordered_map>

using namespace kmdata;

namespace pmb
{

namespace
{

// A match is looked for in this many characters of a body at the start; the scan of the stored
// bytes has no such limit, so a body it finds can still fail the test.
constexpr qsizetype kBodyChars = 60000;

// The search text and the fields both go through this, so case does not count and "ends with" is
// not defeated by trailing blanks. Only blanks are dropped, not tabs or line ends.
QString upperClip(const QString &text)
{
    QString t = text;
    while (t.endsWith(u' '))
        t.chop(1);
    return t.toUpper();
}

// The bodies whose stored bytes hold the text, without regard to case: a text part (plain or
// HTML) of a mail.
store::Condition bodyHolding(abc::FileManager &parts, const QString &text)
{
    auto ofType = [&](const char *t) {
        store::Condition c
            = store::Condition::compare(parts.columnOf("TYPE1"), store::Condition::Cmp::Eq, QString::fromLatin1(t));
        c.nocase = true;
        return c;
    };
    using Kind = store::Condition::Kind;
    // The types are joined by Or inside the And, so an attachment part whose bytes hold the text
    // is left out.
    return store::Condition::join(Kind::And,
        { store::Condition::join(Kind::Or, { ofType("H"), ofType("T") }),
            store::Condition::match(Kind::Contains, parts.columnOf("FILE_BLOB"), text, false) });
}

// Row ids of the bodies scanned by one statement while the search starts.
constexpr std::int64_t kPartSlice = 25000;

} // namespace

MailSearch::MailSearch(abc::Context &records)
    : m_records(records)
{
}

MailSearch::~MailSearch() = default;

// Can be called again after a stopped or finished search, because everything left from the earlier
// one is cleared here. If the mail table cannot be opened, the search counts as not running and
// the first step returns false.
void MailSearch::start(
    const bool (&fields)[5], Type type, const QString &text, rt::Date from, rt::Date to, std::int32_t folder)
{
    // The index is the field number, 1 to 4 for From, To, Subject and Message; entry 0 stands for
    // no field.
    std::copy(std::begin(fields), std::end(fields), std::begin(m_fields));
    m_type = type;
    m_text = upperClip(text);
    m_from = from;
    m_to = to;
    m_folder = folder;
    m_rows.clear();
    m_places.clear();
    m_added.clear();
    m_ahead.clear();
    m_holding.clear();
    m_read = 0;
    m_mailsAfter = m_mailsHigh = m_partsAfter = m_partsHigh = 0;
    // The starting state and the fallback: each body that could decide a hit is read. It is left
    // only when the scan below can be started.
    m_bodies = Bodies::EachRead;
    abc::FileManager &fm = Access_KM_PMBOXM(m_records);
    // The highest row id marks the mails present at the start. Later ones are recognised by a
    // greater id, and their bodies are read whatever the scan found.
    m_running = (fm.isOpen() || GV_CHKOPEN.OPENFILE(fm).ok()) && fm.table()->highestRowId(m_mailsHigh).ok();
    if (!m_running)
        return;
    // Only the fields the test needs are read, a slice at a time in the table's own order.
    m_columns = { fm.columnOf("OID"), fm.columnOf("MAIL_FROM"), fm.columnOf("TO_LIST"), fm.columnOf("SUBJ"),
        fm.columnOf("TYPE1"), fm.columnOf("REC_DATE"), fm.columnOf("REC_TIME"), fm.columnOf("FOLDER_LOC") };
    // The addresses with the mails when they are searched, else for the mails that hit only.
    m_addressed = m_fields[From] || m_fields[To];
    // Without an address field in the search, the sender, the recipients and the type stay out of
    // the slices; addressHits fetches them for the few mails that need them.
    m_sliceColumns = { m_columns.oid, m_columns.subject, m_columns.date, m_columns.time, m_columns.folder };
    if (m_addressed)
        m_sliceColumns.insert(m_sliceColumns.end(), { m_columns.from, m_columns.toList, m_columns.type });
    // A body whose text (its first characters, in upper case) holds the search text has it in its
    // stored bytes too: the bodies are scanned for it in their own order first, and only those
    // that hold it are read. A text with the replacement character could match where a cut body
    // ends and is left to the reads.
    if (!m_fields[Message] || m_text.isEmpty() || m_text.contains(QChar(QChar::ReplacementCharacter)))
        return;
    abc::FileManager &parts = mailstore::partFile(m_records, mailstore::PersonalStore);
    if (GV_CHKOPEN.OPENFILE(parts).ok() && parts.table()->highestRowId(m_partsHigh).ok())
        m_bodies = Bodies::Scanning;
}

// Mails per step. Body searches take fewer because reading a body costs more than testing a field.
// The caller pauses between steps, so this number sets how long the window is held up at a time.
int MailSearch::batchSize() const
{
    if (!m_fields[Message])
        return 80;
    return m_folder == 0 ? 40 : 45;
}

// The positions hold for the finished list, so they are handed out in ascending order: with 2 and
// 5, the row inserted at 2 moves the later ones down and makes 5 right. The swap empties m_added,
// so a row is reported once.
std::vector<std::size_t> MailSearch::takeAdded()
{
    std::vector<std::size_t> added;
    added.swap(m_added);
    std::sort(added.begin(), added.end());
    return added;
}

// Returns true while there is more to do. The caller must take the added rows after a false as
// well, since the last step may have found some.
bool MailSearch::step()
{
    if (!m_running)
        return false;
    if (m_bodies == Bodies::Scanning) {
        // A slice of the bodies a step, until those stored when the search started are known.
        if (!scanBodies(std::min(m_partsAfter + kPartSlice, m_partsHigh)))
            m_bodies = Bodies::EachRead;
        else if (m_partsAfter >= m_partsHigh)
            m_bodies = Bodies::Known;
        // A scanning step tests no mail, so read() stays at 0 until the bodies are known or the
        // scan is given up. With 60000 as the highest row id the slices end at 25000, 50000 and
        // 60000, and mails are tested from the fourth step on.
        return true;
    }
    const int batch = batchSize();
    while (true) {
        if (m_ahead.empty() && !readAhead()) {
            m_running = false;
            return false;
        }
        Mail mail = std::move(m_ahead.front());
        m_ahead.pop_front();
        ++m_read;
        m_lastSubject = mail.subject;
        // The other fields were tested when the mail was read ahead, so only the message is left.
        // Its hit comes last in mail.hits, after the earlier fields.
        test(mail, true);
        // Worked out once and only for a mail with hits, as its rows all show the same address.
        const QString shown = mail.hits.empty() ? QString() : shownAddress(mail);
        for (Row &row : mail.hits) {
            row.fromTo = shown;
            add(mail, std::move(row));
        }
        // Ends the step at each multiple of the batch size. With 80, steps end at 80, 160 and so
        // on, wherever the slices read ahead begin.
        if (m_read % batch == 0)
            return true;
    }
}

// Scans the bodies after m_partsAfter up to and including upTo. The mark moves only after a
// successful read; on false the caller gives up the scan and has the bodies read.
bool MailSearch::scanBodies(std::int64_t upTo)
{
    if (upTo <= m_partsAfter)
        return true;
    abc::FileManager &parts = mailstore::partFile(m_records, mailstore::PersonalStore);
    const int soid = parts.columnOf("SOID");
    std::vector<store::SliceRow> found;
    if (!parts.table()->rowsMeeting(bodyHolding(parts, m_text), m_partsAfter, upTo, { soid }, found).ok())
        return false;
    // The owner's id is stored as a sort key without case, and readAhead looks mails up by the
    // same key. Both sides must use the same function, or a mail would be passed over.
    for (const store::SliceRow &part : found)
        m_holding.insert(store::noCaseSortKey(store::asText(part.values[std::size_t(soid)])));
    m_partsAfter = upTo;
    return true;
}

// Reads the next mails by row id, tests their cheap fields and queues them for step(). False means
// that there are no further rows or that the read failed, and it ends the search.
bool MailSearch::readAhead()
{
    constexpr int kSlice = 1024;
    std::vector<store::SliceRow> slice;
    abc::FileManager &fm = Access_KM_PMBOXM(m_records);
    if (!fm.table()->rowsAfter(m_mailsAfter, std::numeric_limits<store::RowId>::max(), kSlice, m_sliceColumns, slice).ok()
        || slice.empty())
        return false;
    // Taken from the last row read and not the last one queued, so rows that are passed over below
    // are not read again.
    m_mailsAfter = slice.back().rowid;
    // The bodies stored since the scan are scanned too, before the slice is tested.
    if (m_bodies == Bodies::Known) {
        // scanBodies continues from its mark, so this covers only the bodies added since the last
        // scan. When there are none, the highest id equals the mark and nothing is read.
        std::int64_t high = 0;
        abc::FileManager &parts = mailstore::partFile(m_records, mailstore::PersonalStore);
        if (!parts.table()->highestRowId(high).ok() || !scanBodies(high))
            m_bodies = Bodies::EachRead;
    }
    const auto number = [&](const store::SliceRow &r, int c) {
        return std::int32_t(store::asInt(r.values[std::size_t(c)]));
    };
    for (const store::SliceRow &r : slice) {
        Mail mail;
        mail.oid = fieldText(r, m_columns.oid);
        mail.subject = fieldText(r, m_columns.subject);
        mail.date = number(r, m_columns.date);
        mail.time = number(r, m_columns.time);
        mail.folder = number(r, m_columns.folder);
        mail.rowid = r.rowid;
        if (m_addressed)
            takeAddresses(r, mail);
        // The folder key's walk starts at the first folder and date.
        if (Place { mail.folder, mail.date, mail.time, 0 } < Place { 0, m_from, 0, 0 })
            continue;
        // A mail stored since the search started has its body read.
        mail.mayHold = m_bodies == Bodies::EachRead || mail.rowid > m_mailsHigh
            || (!m_holding.isEmpty() && m_holding.contains(store::noCaseSortKey(mail.oid)));
        // Done for the whole slice before the addresses are fetched, because addressHits picks its
        // mails by the hits found here.
        test(mail, false);
        m_ahead.push_back(std::move(mail));
    }
    if (!m_addressed)
        addressHits(m_ahead);
    return true;
}

// Fills in the sender, the recipients and the type, which the slice left out. One statement for
// all of them spares a read for each hit.
void MailSearch::addressHits(std::deque<Mail> &mails)
{
    // The addresses of the slice's hits, and of the mails whose body is still to be read, by one
    // statement (blank for a mail gone since).
    const auto wanted = [&](const Mail &mail) {
        // A mail that may still hit on its body has to be included now, since step() builds its
        // address column right after the body test and fetches nothing more.
        return !mail.hits.empty() || (m_fields[Message] && mail.mayHold && passes(mail));
    };
    std::vector<store::Value> oids;
    for (const Mail &mail : mails)
        if (wanted(mail))
            oids.push_back(mail.oid);
    // Nothing in this slice needs an address, so the statement is spared.
    if (oids.empty())
        return;
    abc::FileManager &fm = Access_KM_PMBOXM(m_records);
    std::vector<store::SliceRow> found;
    if (!fm.table()
             ->matchingInMeeting(fm.info().keyIndex("PK_OID"), m_columns.oid, oids, store::Condition::all(),
                 { m_columns.from, m_columns.toList, m_columns.type }, found)
             .ok())
        found.clear();
    // Holds pointers into found, which must not be changed while this map is in use. A mail
    // without an entry keeps blank addresses and still shows its hits.
    std::unordered_map<std::int64_t, const store::SliceRow *> byRow;
    for (const store::SliceRow &r : found)
        byRow.emplace(r.rowid, &r);
    for (Mail &mail : mails)
        if (const auto it = byRow.find(mail.rowid); it != byRow.end())
            takeAddresses(*it->second, mail);
}

// The match has to see the same text as a record buffer would give. Without the cut, characters
// beyond the field's width could produce a hit that the mail itself does not show.
QString MailSearch::fieldText(const store::SliceRow &row, int column) const
{
    // As the field holds it: cut to its width, without trailing blanks.
    const store::TableDef &def = Access_KM_PMBOXM(m_records).info().store;
    return rt::clip(rt::cutToWidth(store::asText(row.values[std::size_t(column)]), def.columns[column].width));
}

void MailSearch::takeAddresses(const store::SliceRow &row, Mail &mail) const
{
    mail.from = fieldText(row, m_columns.from);
    mail.toList = fieldText(row, m_columns.toList).left(8196);
    mail.type = fieldText(row, m_columns.type);
}

// Compares exactly, so both texts must have gone through upperClip before. Any type other than the
// two named ones means "contains".
bool MailSearch::matches(const QString &text, const QString &search, Type type)
{
    switch (type) {
    case StartsWith:
        return text.startsWith(search);
    case EndsWith:
        return text.size() >= search.size() && text.endsWith(search);
    default:
        return text.contains(search);
    }
}

// A start date of 0 means no date limit and folder 0 means every folder. Both ends of the range
// belong to it: a mail dated on m_to still passes.
bool MailSearch::passes(const Mail &mail) const
{
    if (m_from != 0 && (mail.date < m_from || mail.date > m_to))
        return false;
    return m_folder == 0 || mail.folder == m_folder;
}

// Keeps m_rows and m_places in step, entry for entry; a row inserted into one without the other
// would put later rows in the wrong place.
void MailSearch::add(const Mail &mail, Row row)
{
    // After the rows of the same place (the mail's earlier fields).
    const Place place { mail.folder, mail.date, mail.time, mail.rowid };
    // The upper bound puts a row behind those with an equal place. A mail hit in From and then in
    // Subject has the same place twice, so its Subject row lands right after its From row.
    const std::size_t at = std::size_t(std::upper_bound(m_places.begin(), m_places.end(), place) - m_places.begin());
    m_places.insert(m_places.begin() + std::ptrdiff_t(at), place);
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(at), std::move(row));
    // Positions noted earlier move down with their rows: with 3 already noted, a row inserted at 1
    // turns it into 4. Without this, takeAdded would point at the wrong rows.
    for (std::size_t &i : m_added)
        if (i >= at)
            ++i;
    m_added.push_back(at);
}

// Mails of type "2" and "3" show their recipients and others their sender, so mail.type must be
// filled before this is called.
QString MailSearch::shownAddress(const Mail &mail)
{
    const bool sent
        = rt::equalsFixed(mail.type, QStringLiteral("2")) || rt::equalsFixed(mail.type, QStringLiteral("3"));
    // The prefix tells a reply's recipients from a received mail's sender in one column.
    return (sent ? QStringLiteral("To: ") : QStringLiteral("From: "))
        + CPERSONALMAILBOX::ADDRESSNAME(sent ? mail.toList : mail.from);
}

// Runs twice for each mail: without the body while reading ahead, then for the body alone when
// step() reaches the mail. The date and folder test is repeated, so a mail outside the range gets
// no hits from either.
void MailSearch::test(Mail &m, bool body) const
{
    if (!passes(m))
        return;
    static const char *const names[] = { "", "From", "To", "Subject", "Message" };
    // Without the body this runs over fields 1 to 3, with it over field 4 alone, so no field is
    // tested twice.
    for (int f = body ? Message : From; f <= (body ? Message : Subject); ++f) {
        if (!m_fields[f])
            continue;
        bool hit = false;
        if (f == Message) {
            // Only mails that passed the date and folder tests, and whose stored body can hold the
            // text, have their body read.
            if (m.mayHold) {
                const mailstore::Body text = mailstore::body(m_records, mailstore::PersonalStore, m.oid, kBodyChars);
                const QString upper = upperClip(text.text);
                hit = matches(upper, m_text, m_type);
                // The stored body includes its markup, so a hit may lie inside a tag: a search for
                // "font" would find each <FONT>. The text must therefore also be there once the
                // tags are gone. The other two types are tested on the stored body only.
                if (hit && text.html && m_type == Contains)
                    hit = CHTMLMAIL::HTMLTOTEXT(upper, upper.size()).contains(m_text);
            }
        } else {
            const QString &raw = f == From ? m.from : f == To ? m.toList : m.subject;
            hit = matches(upperClip(raw), m_text, m_type);
        }
        // The address is left blank here and filled in by step(), as it may not have been fetched
        // yet.
        if (hit)
            m.hits.push_back({ m.date, m.time, QString::fromLatin1(names[f]), QString(), m.subject.trimmed(), m.oid });
    }
}

} // namespace pmb

namespace
{

// Moves between idle and searching: start() checks the entries and starts the timer, batch() does
// one step and sets the timer again, and idle() brings the buttons back at the end or after a
// stop. The rows of m_list match m_scan.rows() by index, so nothing else may sort or insert rows.
class SearchWindow : public ui::WindowManager
{
public:
    explicit SearchWindow(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("PMB_Search"))
        , m_scan(kmsys::records(context))
        , m_box(kmsys::records(context))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Search for Personal Mailbox Email Messages"));
        m_box.INIT(GV_CSYSTEM);
        // Without the folders the window does not open. They are loaded before any control is
        // made, and pickFolder() relies on them.
        if (!m_box.INITFOLDERS())
            return rt::Level::Fatal;
        m_list = new QTreeWidget(window());
        m_list->setObjectName(QStringLiteral("LIST1"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels({ QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Matched"),
            QStringLiteral("From / To"), QStringLiteral("Subject") });
        layout()->addWidget(m_list, 1);

        auto *fields = new QHBoxLayout;
        // The numbers are the search's field numbers and index both m_field and the array handed
        // to start().
        const std::pair<int, const char *> switches[]
            = { { 1, "From" }, { 2, "To" }, { 3, "Subject" }, { 4, "Message" } };
        for (const auto &[n, text] : switches) {
            m_field[n] = new QCheckBox(QString::fromLatin1(text), window());
            m_field[n]->setObjectName(QStringLiteral("FLD_%1").arg(n));
            fields->addWidget(m_field[n]);
        }
        layout()->addLayout(fields);

        auto *dates = new QHBoxLayout;
        m_allDates = new QRadioButton(QStringLiteral("Search all date"), window());
        m_allDates->setObjectName(QStringLiteral("SELDATE0"));
        m_allDates->setChecked(true);
        m_range = new QRadioButton(QStringLiteral("Date from:"), window());
        m_range->setObjectName(QStringLiteral("SELDATE1"));
        dates->addWidget(m_allDates);
        dates->addWidget(m_range);
        m_date1 = mailmerge::dateEntry(*this, dates, QStringLiteral("DATE1"), QStringLiteral("Select a Date"));
        dates->addWidget(new QLabel(QStringLiteral("to"), window()));
        m_date2 = mailmerge::dateEntry(*this, dates, QStringLiteral("DATE2"), QStringLiteral("Select a Date"));
        layout()->addLayout(dates);
        const auto dateSwitch = [this] {
            m_date1->setEnabled(m_range->isChecked());
            m_date2->setEnabled(m_range->isChecked());
        };
        QObject::connect(m_range, &QRadioButton::toggled, window(), dateSwitch);
        // Called once by hand, because no toggle has happened yet; the date entries would
        // otherwise be enabled while all dates are searched.
        dateSwitch();

        auto *folders = new QHBoxLayout;
        m_allFolders = new QCheckBox(QStringLiteral("Search all folder"), window());
        m_allFolders->setObjectName(QStringLiteral("SELFOLDER"));
        m_allFolders->setChecked(true);
        folders->addWidget(m_allFolders);
        m_folderButton = addButton(
            QStringLiteral("BTNSELECTFOLDER"), QStringLiteral("Select folder"), [this] { pickFolder(); }, folders);
        QObject::connect(
            m_allFolders, &QCheckBox::toggled, window(), [this](bool all) { m_folderButton->setEnabled(!all); });
        m_folderButton->setEnabled(false);
        layout()->addLayout(folders);

        auto *search = new QHBoxLayout;
        search->addWidget(new QLabel(QStringLiteral("Record(s) matched:"), window()));
        m_recno = new QLabel(QStringLiteral("0"), window());
        m_recno->setObjectName(QStringLiteral("RECNO"));
        search->addWidget(m_recno);
        search->addWidget(new QLabel(QStringLiteral("Search text:"), window()));
        m_type = new QComboBox(window());
        m_type->setObjectName(QStringLiteral("QSEARCHTYPE"));
        // The index of the chosen entry is cast to MailSearch::Type, so the order here must follow
        // that enumeration.
        m_type->addItems({ QStringLiteral("Contains"), QStringLiteral("Starts with"), QStringLiteral("Ends with") });
        search->addWidget(m_type);
        m_text = new QLineEdit(window());
        m_text->setObjectName(QStringLiteral("SEARCHSTR"));
        search->addWidget(m_text);
        layout()->addLayout(search);

        m_progress = new QProgressBar(window());
        m_progress->setObjectName(QStringLiteral("TOT_MAIL"));
        layout()->addWidget(m_progress);

        auto *buttons = new QHBoxLayout;
        m_start = addButton(
            QStringLiteral("START"), QStringLiteral("Start Search"), [this] { start(); }, buttons);
        m_stop = addButton(
            QStringLiteral("STOP"), QStringLiteral("Stop Search"), [this] { stop(); }, buttons);
        m_stop->hide();
        m_view = addButton(
            QStringLiteral("VIEWEMAIL"), QStringLiteral("Email Properties"), [this] { view(); }, buttons);
        addButton(
            QStringLiteral("CLOSE"), QStringLiteral("Close"),
            [this] {
                // Stopped before the close request, so that no further batch runs while the window
                // is closing.
                m_timer.stop();
                post(ui::RequestCancelled);
            },
            buttons);
        layout()->addLayout(buttons);
        // The next step is asked for only when the last one has ended, so slow steps cannot pile
        // up.
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, window(), [this] { batch(); });
        window()->resize(760, 520);
        return rt::Level::Benign;
    }

    // Stops the timer however the window ends, not just through its Close button.
    void Kill() override
    {
        m_timer.stop();
        ui::WindowManager::Kill();
    }

private:
    void pickFolder()
    {
        QString name;
        // Only a result of 0 changes the caption. The caption takes the first 14 characters of the
        // name.
        if (PMB_SelectFolder(context(), m_box, m_folder, name) == 0)
            m_folderButton->setText(QStringLiteral("Folder:") + name.left(14));
    }

    // Each check that fails shows its message, puts the focus where the entry is needed and
    // returns before the earlier result is cleared.
    void start()
    {
        const auto info = [](const QString &text, QWidget *focus) {
            rt::message(text, QStringLiteral("Information Window"));
            focus->setFocus();
        };
        if (m_text->text().trimmed().isEmpty())
            return info(QStringLiteral("Search text is blank."), m_text);
        bool fields[5] = {};
        bool any = false;
        for (int n = 1; n <= 4; ++n)
            any |= (fields[n] = m_field[n]->isChecked());
        if (!any)
            return info(QStringLiteral("No search field selected."), m_field[1]);
        // Both stay 0 when all dates are searched, which the search reads as no limit. With a
        // range chosen, a date that converts to 0 counts as blank, so 0 cannot slip through as a
        // limit.
        rt::Date from = 0, to = 0;
        if (m_range->isChecked()) {
            const QString picture = mailmerge::datePicture();
            from = rt::DEFORMAT(m_date1->text(), picture).toInt();
            to = rt::DEFORMAT(m_date2->text(), picture).toInt();
            if (from == 0)
                return info(QStringLiteral("Date is blank"), m_date1);
            if (to == 0)
                return info(QStringLiteral("Date is blank"), m_date2);
            if (to < from)
                return info(QStringLiteral("Ending date is smaller then starting date"), m_date1);
        }
        // Emptied together with the rows that m_scan.start() clears, since new rows are inserted
        // at indexes counted from an empty list.
        m_list->clear();
        m_scan.start(fields, pmb::MailSearch::Type(m_type->currentIndex()), m_text->text(), from, to,
            m_allFolders->isChecked() ? 0 : m_folder);
        std::int64_t total = 0;
        (void)Access_KM_PMBOXM(kmsys::records(context())).records(total); // only sizes the progress
        // The bar works with int, so a larger count is capped before the conversion.
        m_progress->setRange(0, int(std::min<std::int64_t>(total, INT_MAX)));
        m_progress->setValue(0);
        m_start->hide();
        m_stop->show();
        m_view->setEnabled(false);
        showFrameStatus(QStringLiteral("Search start...."));
        // A delay of 0 runs the first step from the event loop, after the changed buttons and the
        // status have been set.
        m_timer.start(0);
    }

    // Relies on the ascending order of takeAdded(): each row goes in at its final index, with the
    // ones before it already in place.
    void addRows()
    {
        const QString picture = mailmerge::datePicture();
        const auto &rows = m_scan.rows();
        for (const std::size_t at : m_scan.takeAdded()) {
            const pmb::MailSearch::Row &r = rows[at];
            auto *item = new QTreeWidgetItem({ rt::FORMAT(r.date, picture), rt::FORMAT(r.time, QStringLiteral("@t3")),
                r.field, r.fromTo, r.subject });
            // The mail's id travels with the item, so view() finds the right mail even after later
            // hits have moved the row.
            item->setData(0, Qt::UserRole, r.oid);
            m_list->insertTopLevelItem(int(at), item);
        }
    }

    void batch()
    {
        const bool more = m_scan.step();
        addRows();
        // Mails stored during the search are read as well, so the count can pass the total taken
        // at the start; it is held at the bar's maximum.
        m_progress->setValue(int(std::min<std::int64_t>(m_scan.read(), m_progress->maximum())));
        showFrameStatus(QStringLiteral("Process:") + QString::number(m_scan.read()) + QStringLiteral("  ")
            + m_scan.lastSubject().left(40));
        if (more) {
            // The pause leaves the event loop time for input, so that a click on Stop Search is
            // handled between two steps.
            m_timer.start(150);
            return;
        }
        // The buttons are restored before the closing message appears, so the window behind it
        // already shows that the search has ended.
        idle();
        showFrameStatus(QStringLiteral("Search Completed."));
        const std::size_t n = m_scan.rows().size();
        rt::message(n == 0 ? QStringLiteral("NO record matching the search criteria.")
                           : QStringLiteral("Records found: ") + QString::number(n),
            QStringLiteral("Information Window"));
    }

    // The rows found so far stay in the list and can be viewed. The search cannot be resumed:
    // Start Search begins again from the first mail.
    void stop()
    {
        m_timer.stop();
        idle();
        showFrameStatus(QStringLiteral("Process stop by user."));
    }

    void idle()
    {
        m_start->show();
        m_stop->hide();
        m_view->setEnabled(true);
        // The count is brought up to date here and not during the search, so until then it shows
        // the number from the search before.
        m_recno->setText(QString::number(m_list->topLevelItemCount()));
    }

    void view()
    {
        QTreeWidgetItem *item = m_list->currentItem();
        if (!item) {
            rt::message(QStringLiteral("No item selected."), QStringLiteral("Information Window"));
            return;
        }
        ViewEMailReceive(1, item->data(0, Qt::UserRole).toString());
    }

    pmb::MailSearch m_scan;
    CPERSONALMAILBOX m_box;
    QTimer m_timer;
    QTreeWidget *m_list = nullptr;
    // Indexed by field number, so entry 0 stays null and loops over it start at 1.
    QCheckBox *m_field[5] = {};
    QRadioButton *m_allDates = nullptr;
    QRadioButton *m_range = nullptr;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QCheckBox *m_allFolders = nullptr;
    QAbstractButton *m_folderButton = nullptr;
    QLabel *m_recno = nullptr;
    QComboBox *m_type = nullptr;
    QLineEdit *m_text = nullptr;
    QProgressBar *m_progress = nullptr;
    QAbstractButton *m_start = nullptr;
    QAbstractButton *m_stop = nullptr;
    QAbstractButton *m_view = nullptr;
    std::int32_t m_folder = 0;
};

} // namespace

std::unique_ptr<ui::WindowManager> makePMB_Search(ui::WindowContext &context)
{
    return std::make_unique<SearchWindow>(context);
}

void PMB_Search()
{
    // Hands over the factory instead of a window, so the window is made by startThread and not by
    // the caller.
    ui::WindowManager::startThread(&makePMB_Search);
}
