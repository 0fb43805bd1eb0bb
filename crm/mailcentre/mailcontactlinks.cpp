#include "crm/mailcentre/mailcontactlinks.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "objects/mail/mailmsg.h"
#include "platform/abc/context.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>

using namespace kmdata;

namespace kmcrm
{

namespace
{
// Mails read by one statement.
constexpr int kReadSlice = 2000;
} // namespace

struct MailContactLinker::Mail {
    QString oid;
    QString address;
    QString subject;
};

struct MailContactLinker::Unit {
    std::unique_ptr<store::Transaction> tx;
    int links = 0; // added since the unit began
    // The moment of the unit, for the links' stamps and new ids: reading the clock costs a look at
    // the time zone, far more than writing a link.
    rt::Date day = 0;
    rt::Time time = 0;
};

MailContactLinker::MailContactLinker(
    abc::Context &db, rt::Date from, rt::Date to, std::array<bool, 5> addresses, OnError onError)
    : m_db(db)
    , m_from(from)
    , m_to(to)
    , m_use(addresses)
    , m_onError(std::move(onError))
    , m_user(GV_CSYSTEM.UP.USERID.str())
    , m_stamp(GV_CSYSTEM.KM.SYSDT)
{
}

void MailContactLinker::setBatchSize(int mails)
{
    m_batch = std::max(1, mails);
}

bool MailContactLinker::ask()
{
    if (!m_onError || !m_onError())
        m_stopped = true;
    return !m_stopped;
}

bool MailContactLinker::begin(Unit &unit)
{
    // The link table is named up front: its write lock is taken at the begin, not at the first
    // write after the reads that decide it.
    while (!m_stopped) {
        unit.tx = std::make_unique<store::Transaction>(
            m_db.session(), std::initializer_list<QString> { Access_KM_CTML(m_db).fileName() });
        unit.links = 0;
        unit.day = rt::today();
        unit.time = rt::clockNow();
        if (unit.tx->ok())
            return true;
        abc::setLastFileError(unit.tx->error());
        unit.tx.reset();
        // Nothing was written yet: going on tries the unit again.
        ask();
    }
    return false;
}

bool MailContactLinker::commit(Unit &unit)
{
    if (!unit.tx)
        return !m_stopped;
    const store::Error e = unit.tx->commit();
    unit.tx.reset();
    if (e.ok()) {
        m_links += unit.links;
        unit.links = 0;
        return true;
    }
    // The unit rolled back: its mails keep the links they had; going on goes to the next mails.
    unit.links = 0;
    abc::setLastFileError(e);
    return ask();
}

void MailContactLinker::run(ui::Progress &progress)
{
    abc::FileManager &mails = Access_KM_RECMAIL(m_db);
    for (abc::FileManager *fm : { &mails, &Access_KM_CTML(m_db), &Access_HV_MADDR(m_db) })
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*fm)) {
            progress.fail(QStringLiteral("Unable to open ") + fm->fileName() + QStringLiteral("|Error: ") + e.text());
            m_stopped = true;
            return;
        }
    std::int64_t total = 0;
    (void)mails.records(total); // the count only sizes the progress
    progress.setRange(total);
    KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(m_db);
    mails.clearBuffer();
    // Only the columns the links need, a slice at a time: a mail's lists and bodies stay unread.
    const std::vector<int> columns { mails.columnOf("OID"), mails.columnOf("REC_DATE"), mails.columnOf("TYPE1"),
        mails.columnOf("TO_LIST"), mails.columnOf("MAIL_FROM"), mails.columnOf("SUBJ") };
    abc::SliceReader reader(mails, mails.info().keyIndex("PK_OID"), columns);
    std::vector<store::SliceRow> slice;
    std::size_t at = 0;
    std::vector<Mail> batch;
    batch.reserve(std::size_t(m_batch));
    std::int64_t read = 0;
    bool more = true;
    while (more && !m_stopped && !progress.isCancelled()) {
        // One pass in key order with the date test in memory; mails outside the range only move
        // the bar. A batch holds the next mails in range, so memory stays the same however many.
        batch.clear();
        while (batch.size() < std::size_t(m_batch)) {
            if (at == slice.size()) {
                at = 0;
                if (const store::Error e = reader.next(kReadSlice, slice); !e.ok()) {
                    progress.fail(
                        QStringLiteral("Unable to read ") + mails.fileName() + QStringLiteral("|Error: ") + e.text());
                    m_stopped = true;
                    slice.clear();
                }
                if (slice.empty()) {
                    more = false;
                    break;
                }
            }
            const store::SliceRow &r = slice[at++];
            for (int c : columns)
                mails.setColumn(c, r.values[std::size_t(c)]);
            ++read;
            if (m.REC_DATE < m_from || m.REC_DATE > m_to) {
                progress.advance();
                continue;
            }
            const QString type = rt::clip(m.TYPE1.str());
            const QString text
                = (type == u"2" || type == u"3") ? rt::clip(m.TO_LIST.str()).left(100) : m.MAIL_FROM.str();
            batch.push_back({ rt::clip(m.OID.str()), rt::clip(CMAILMSG::GETADDRESS(QStringLiteral("1"), text)),
                rt::clip(m.SUBJ.str()).left(40) });
        }
        if (!batch.empty() && !m_stopped)
            writeBatch(batch.data(), batch.data() + batch.size(), progress);
    }
    // Mails removed since the count leave the bar short of its end.
    if (!m_stopped && !progress.isCancelled() && read < total)
        progress.setValue(total);
}

void MailContactLinker::writeBatch(const Mail *first, const Mail *last, ui::Progress &progress)
{
    // The contacts of every address of the batch, by one statement before the unit begins.
    Owners owners;
    if (!findOwners(first, last, owners)) {
        progress.advance(last - first);
        return;
    }
    Unit unit;
    if (!begin(unit))
        return;
    OldLinks old;
    if (!findOldLinks(first, last, old)) {
        commit(unit);
        progress.advance(last - first);
        return;
    }
    // Cancelled while the batch was read, the batch is left as it was.
    if (progress.isCancelled()) {
        commit(unit);
        return;
    }
    if (writeSet(first, last, owners, old, unit)) {
        progress.setText((last - 1)->subject);
        progress.advance(last - first);
        commit(unit);
        return;
    }
    // The set failed and wrote nothing: the batch goes mail by mail, so the link at fault is asked
    // about and the others are kept.
    for (const Mail *mail = first; mail != last; ++mail) {
        // Cancel comes between mails, so every mail of the open unit is whole (old links gone, new
        // ones added): it is committed rather than rolled back, and no finished work is lost.
        if (progress.isCancelled())
            break;
        progress.setText(mail->subject);
        progress.advance();
        if (!linkMail(*mail, owners.value(mail->address), old.value(mail->oid.toCaseFolded()), unit))
            break;
    }
    commit(unit);
}

bool MailContactLinker::writeSet(const Mail *first, const Mail *last, const Owners &owners, const OldLinks &old, Unit &unit)
{
    abc::FileManager &links = Access_KM_CTML(m_db);
    KM_CTML_Record &l = KM_CTML_RECORD(m_db);
    std::vector<store::RowId> gone;
    std::vector<store::Row> rows;
    QSet<QString> linked;
    for (const Mail *mail = first; mail != last; ++mail) {
        if (const auto it = old.constFind(mail->oid.toCaseFolded()); it != old.constEnd())
            gone.insert(gone.end(), it->begin(), it->end());
        const auto owned = owners.constFind(mail->address);
        if (owned == owners.constEnd())
            continue;
        // A contact owning the address twice gets one link (the contact key ignores case).
        linked.clear();
        for (const QString &contact : *owned) {
            if (owned->size() > 1) {
                const QString folded = contact.toCaseFolded();
                if (linked.contains(folded))
                    continue;
                linked.insert(folded);
            }
            links.clearBuffer();
            l.OID = GV_CSYSTEM.oids().next(unit.day, unit.time);
            l.CONTACT_OID = contact;
            l.EMAIL_OID = mail->oid;
            l.UPDATE_BY = m_user;
            l.DATE_UPDATED = m_stamp;
            l.TIME_UPDATED = unit.time;
            rows.emplace_back();
            links.rowOfBuffer(rows.back());
        }
    }
    // The batch's old links go and its new ones come in one part of the unit: all of it or,
    // when anything fails (a held link, a key, the disk), none.
    store::Transaction part(m_db.session());
    if (!part.ok())
        return false;
    std::vector<store::RowId> held;
    std::int64_t added = 0;
    if (links.removeSlice(gone, nullptr, &held) || !held.empty() || links.insertSlice(rows, &added) || part.commit())
        return false;
    unit.links += int(added);
    return true;
}

bool MailContactLinker::findOldLinks(const Mail *first, const Mail *last, OldLinks &old)
{
    // Read inside the unit, which holds the link table's write lock: no other writer adds one meanwhile.
    abc::FileManager &links = Access_KM_CTML(m_db);
    const int emailColumn = links.columnOf("EMAIL_OID");
    std::vector<store::Value> oids;
    for (const Mail *mail = first; mail != last; ++mail)
        oids.push_back(mail->oid);
    std::vector<store::SliceRow> found;
    if (const store::Error e = links.table()->matchingIn(
            links.info().keyIndex("DK_EMAIL_OID"), emailColumn, oids, -1, {}, { emailColumn }, found)) {
        abc::setLastFileError(e);
        ask();
        return false;
    }
    // The key compares without case or trailing blanks.
    for (const store::SliceRow &r : found)
        old[rt::clip(store::asText(r.values[std::size_t(emailColumn)])).toCaseFolded()].push_back(r.rowid);
    return true;
}

bool MailContactLinker::findOwners(const Mail *first, const Mail *last, Owners &owners)
{
    abc::FileManager &addresses = Access_HV_MADDR(m_db);
    const int typeColumn = addresses.columnOf("TYPE1");
    const int addressColumn = addresses.columnOf("E_ADDRESS");
    const int moduleColumn = addresses.columnOf("SRC_MODULE");
    const int ownerColumn = addresses.columnOf("SOID");
    std::vector<store::Value> wanted;
    QSet<QString> asked;
    for (const Mail *mail = first; mail != last; ++mail)
        if (!mail->address.isEmpty() && !asked.contains(mail->address)) {
            asked.insert(mail->address);
            wanted.push_back(mail->address);
        }
    std::vector<store::SliceRow> found;
    // Only the contacts' addresses: the companies' are never read.
    if (const store::Error e = addresses.table()->matchingIn(addresses.info().keyIndex("DK_E_ADDRESS"), addressColumn,
            wanted, moduleColumn, QStringLiteral("MCR"), { typeColumn, addressColumn, moduleColumn, ownerColumn },
            found)) {
        // Nothing of the batch was written: its mails keep the links they had.
        abc::setLastFileError(e);
        ask();
        return false;
    }
    // The address key's order: its equal values by row id.
    std::sort(found.begin(), found.end(),
        [](const store::SliceRow &a, const store::SliceRow &b) { return a.rowid < b.rowid; });
    for (const store::SliceRow &r : found) {
        auto text = [&](int column) { return rt::clip(store::asText(r.values[std::size_t(column)])); };
        // The key ignores case; the address must match as written.
        const QString type = text(typeColumn);
        const int n = type.size() >= 6 && type.at(5).isDigit() ? type.at(5).digitValue() : 0;
        const QString address = text(addressColumn);
        if (!asked.contains(address) || text(moduleColumn) != u"MCR" || n < 1 || n > 5 || !m_use[std::size_t(n - 1)])
            continue;
        owners[address] << text(ownerColumn);
    }
    return true;
}

bool MailContactLinker::linkMail(
    const Mail &mail, const QStringList &owners, const std::vector<store::RowId> &oldLinks, Unit &unit)
{
    abc::FileManager &links = Access_KM_CTML(m_db);
    KM_CTML_Record &l = KM_CTML_RECORD(m_db);

    // The old links go first, so a run always leaves the current addresses' links. The link table
    // has no write steps: its rows are removed by row id, without reading each back.
    store::Error e;
    for (store::RowId id : oldLinks)
        if (e.ok())
            e = links.table()->remove(id);
    if (!e.ok()) {
        abc::setLastFileError(e);
        return ask();
    }

    for (const QString &contact : owners) {
        links.clearBuffer();
        l.OID = GV_CSYSTEM.oids().next(unit.day, unit.time);
        l.CONTACT_OID = contact;
        l.EMAIL_OID = mail.oid;
        l.UPDATE_BY = m_user;
        l.DATE_UPDATED = m_stamp;
        l.TIME_UPDATED = unit.time;
        const store::Error added = links.insert();
        if (added.ok()) {
            ++unit.links;
            continue;
        }
        store::Error failure = added;
        if (added.code == store::DuplicateKey) {
            // One address owned twice by a contact: the link stays and is stamped again. Not found,
            // the duplicate was of another key and the link is missing: an error like any other.
            links.clearBuffer();
            l.CONTACT_OID = contact;
            l.EMAIL_OID = mail.oid;
            if (links.fetch("PK_CONTACT_OID").ok()) {
                l.UPDATE_BY = m_user;
                l.DATE_UPDATED = m_stamp;
                l.TIME_UPDATED = unit.time;
                failure = links.update();
                if (failure.ok())
                    continue;
            }
        }
        // The links made so far are committed before the question: the user may take a while to
        // answer, and the company database's write lock is not held meanwhile.
        if (!commit(unit))
            return false;
        abc::setLastFileError(failure);
        if (!ask() || !begin(unit))
            return false;
    }
    return true;
}

namespace
{

class BuildLinksWindow : public ui::WindowManager
{
public:
    explicit BuildLinksWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BuildEmailContact"))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Build Contacts Email link"));
        const QString picture = GV_CSYSTEM.datePicture();
        m_picture = picture;
        QHBoxLayout *dates = addRow(QStringLiteral("Email Date:"));
        addEntry(dates, QStringLiteral("FromDate"), 12)->setText(rt::FORMAT(GV_CSYSTEM.KM.SYSDT, picture));
        dates->addWidget(new QLabel(QStringLiteral("to"), window()));
        addEntry(dates, QStringLiteral("ToDate"), 12)->setText(rt::FORMAT(GV_CSYSTEM.KM.SYSDT, picture));
        auto *group = new QGroupBox(QStringLiteral("EMail address to link:"), window());
        auto *groupLayout = new QHBoxLayout(group);
        for (int n = 1; n <= 5; ++n) {
            auto *box = new QCheckBox(QStringLiteral("Email %1").arg(n), group);
            box->setObjectName(QStringLiteral("Email%1").arg(n));
            box->setChecked(true);
            groupLayout->addWidget(box);
            m_boxes[std::size_t(n - 1)] = box;
        }
        layout()->addWidget(group);
        auto *row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"),
            [this] {
                // While the build runs, Cancel (and closing the window) stops it; the window closes
                // when the worker has ended.
                if (m_run)
                    m_run->progress().cancel();
                else
                    post(ui::RequestCancelled);
            },
            row);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { build(); }, row);
        keepAtBottom(row);
        return rt::Level::Benign;
    }

protected:
    bool canClose() override
    {
        if (m_run)
            m_run->progress().cancel();
        return !m_run;
    }

private:
    void build()
    {
        if (m_run)
            return;
        bool okFrom = false;
        bool okTo = false;
        const rt::Date from = rt::deformatDate(fieldText(QStringLiteral("FromDate")), m_picture, &okFrom);
        const rt::Date to = rt::deformatDate(fieldText(QStringLiteral("ToDate")), m_picture, &okTo);
        if (!okFrom || !okTo) {
            rt::message(QStringLiteral("Invalid date."));
            return;
        }
        std::array<bool, 5> use {};
        for (std::size_t n = 0; n < use.size(); ++n)
            use[n] = m_boxes[n]->isChecked();
        for (const char *name : { "FromDate", "ToDate", "OK" })
            if (QWidget *w = control(QString::fromLatin1(name)))
                w->setEnabled(false);
        for (QCheckBox *box : m_boxes)
            box->setEnabled(false);

        m_run = std::make_unique<ui::ProcessWindow>(context(), QStringLiteral("BuildEmailContactRun"), title());
        m_run->setWork([from, to, use](ui::Progress &progress) {
            // The worker's own buffers and connection; the links are written a batch at a time.
            abc::Context own(kmdata::registry());
            MailContactLinker linker(own, from, to, use, [] {
                GV_CTERMS.ERRMSG(2, QStringLiteral("Error in creating email contcat link record."));
                return rt::confirm(QStringLiteral("Continue process?"));
            });
            linker.run(progress);
        });
        // Modal to nothing: the mail windows stay usable while the build runs.
        m_run->window()->setWindowModality(Qt::WindowModal);
        m_run->run();
        m_run.reset();
        post(ui::RequestCompleted);
    }

    std::unique_ptr<ui::ProcessWindow> m_run;
    QString m_picture;
    std::array<QCheckBox *, 5> m_boxes {};
};

} // namespace

void BuildEmailContact()
{
    ui::WindowManager::startThread([](ui::WindowContext &context) -> std::unique_ptr<ui::WindowManager> {
        return std::make_unique<BuildLinksWindow>(context);
    });
}

} // namespace kmcrm
