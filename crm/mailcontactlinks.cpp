/*
 * Rebuilds the links between stored mails and contacts for a date range picked in a small window.
 * The window checks the dates, collects which of the five address slots count, and hands a shared
 * linker to a progress window that calls its step function slice by slice. The first step reads
 * the mails in range into memory, and each step links one of them in its own transaction. A file
 * that will not open, or a refusal to continue after an error, sets the stop flag that ends the
 * run; mails committed before that keep their new links.
 */
#include "crm/mailcontactlinks.h"

#include "crm/mailmsg.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/admin/records.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

using namespace kmdata;

namespace kmcrm
{

MailContactLinker::MailContactLinker(
    abc::Context &db, rt::Date from, rt::Date to, std::array<bool, 5> addresses, OnError onError)
    : m_db(db)
    , m_from(from)
    , m_to(to)
    , m_use(addresses)
    , m_onError(std::move(onError))
{
}

void MailContactLinker::load(ui::Progress &progress)
{
    // Set before the files are opened, so a failed open is not tried again on the next step; the
    // stop flag then ends the run.
    m_loaded = true;
    abc::FileManager &mails = Access_KM_RECMAIL(m_db);
    for (abc::FileManager *fm : { &mails, &Access_KM_CTML(m_db), &Access_HV_MADDR(m_db) })
        if (GV_CHKOPEN.OPENFILE(*fm)) {
            m_stopped = true;
            return;
        }
    std::int64_t total = 0;
    // The range covers every mail in the store, not just those in the dates. With 500 mails and 40
    // in range, this pass advances the bar 460 times and the later steps 40 times, so it ends
    // full.
    mails.records(total);
    progress.setRange(total);
    KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(m_db);
    mails.clearBuffer();
    mails.set(mails.info().keyIndex("PK_OID"));
    // The date test runs in memory over one pass; mails outside the range only move the bar.
    while (mails.next().ok()) {
        // Both ends are inclusive. A from date later than the to date excludes every mail, and the
        // run ends without touching a link.
        if (m.REC_DATE < m_from || m.REC_DATE > m_to) {
            progress.advance();
            continue;
        }
        const QString type = rt::clip(m.TYPE1.str());
        // Types 2 and 3 are matched by recipient, other types by sender. The recipient list is cut
        // to 100 characters before the address is taken from it, so text beyond that plays no
        // part.
        const QString text = (type == u"2" || type == u"3") ? rt::clip(m.TO_LIST.str()).left(100) : m.MAIL_FROM.str();
        m_mails.push_back({ rt::clip(m.OID.str()), rt::clip(CMAILMSG::GETADDRESS(QStringLiteral("1"), text)),
            rt::clip(m.SUBJ.str()).left(40), m.REC_DATE });
    }
}

bool MailContactLinker::step(ui::Progress &progress)
{
    if (!m_loaded)
        load(progress);
    // Cancelling is looked at between mails only, so it never interrupts the transaction of a mail
    // already begun.
    if (m_stopped || progress.isCancelled() || m_next >= m_mails.size())
        return false;
    const Mail &mail = m_mails[m_next++];
    progress.setText(mail.subject);
    progress.advance();
    if (!link(mail))
        m_stopped = true;
    // The last mail already returns false, which saves an empty extra slice.
    return !m_stopped && m_next < m_mails.size();
}

bool MailContactLinker::link(const Mail &mail)
{
    abc::FileManager &links = Access_KM_CTML(m_db);
    abc::FileManager &addresses = Access_HV_MADDR(m_db);
    KM_CTML_Record &l = KM_CTML_RECORD(m_db);
    HV_MADDR_Record &a = HV_MADDR_RECORD(m_db);

    store::Transaction unit(m_db.session(), { links.fileName() });
    // When the callback answers true, this mail is skipped and the run moves on to the next;
    // without a callback the run stops. The other early error returns below follow the same rule.
    if (!unit.ok())
        return m_onError ? m_onError() : false;
    // The old links go first, so a run always leaves the current addresses' links.
    links.clearBuffer();
    l.EMAIL_OID = mail.oid;
    links.setFrom(links.info().keyIndex("DK_EMAIL_OID"), 1);
    // The contacts are collected before anything is deleted, because the fetch and remove below
    // use the same file and record buffer as this scan and would disturb its position.
    QStringList linked;
    while (links.next().ok() && rt::clip(l.EMAIL_OID.str()) == mail.oid)
        linked << rt::clip(l.CONTACT_OID.str());
    for (const QString &contact : linked) {
        links.clearBuffer();
        l.CONTACT_OID = contact;
        l.EMAIL_OID = mail.oid;
        if (links.fetch("PK_CONTACT_OID").ok() && !links.remove().ok())
            return m_onError ? m_onError() : false;
    }
    // A mail without a usable address still commits the removal, so it ends with no links at all.
    if (mail.address.isEmpty())
        return unit.commit().ok() || (m_onError && m_onError());

    QStringList owners;
    addresses.clearBuffer();
    a.E_ADDRESS = mail.address;
    a.SRC_MODULE = "MCR";
    addresses.setFrom(addresses.info().keyIndex("DK_E_ADDRESS"), 1);
    while (addresses.next().ok() && rt::clip(a.E_ADDRESS.str()) == mail.address) {
        const QString type = a.TYPE1.str();
        // The sixth character of the type gives the address slot. A 3 there makes n 3 and tests
        // m_use[2], the third check box; a shorter type or a non-digit gives 0, and the row is
        // passed over.
        const int n = type.size() >= 6 && type.at(5).isDigit() ? type.at(5).digitValue() : 0;
        if (rt::clip(a.SRC_MODULE.str()) != u"MCR" || n < 1 || n > 5 || !m_use[std::size_t(n - 1)])
            continue;
        owners << rt::clip(a.SOID.str());
    }
    bool goOn = true;
    for (const QString &contact : owners) {
        links.clearBuffer();
        l.OID = GV_CSYSTEM.GETOID(2);
        l.CONTACT_OID = contact;
        l.EMAIL_OID = mail.oid;
        l.UPDATE_BY = GV_CSYSTEM.UP.USERID;
        l.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        l.TIME_UPDATED = rt::clockNow();
        const store::Error e = links.insert();
        if (e.ok()) {
            // Counts new rows only; a link that is merely stamped again below is not added.
            ++m_links;
            continue;
        }
        if (e.code == store::DuplicateKey) {
            // One address owned twice by a contact: the link stays and is stamped again.
            links.clearBuffer();
            l.CONTACT_OID = contact;
            l.EMAIL_OID = mail.oid;
            if (links.fetch("PK_CONTACT_OID").ok()) {
                l.UPDATE_BY = GV_CSYSTEM.UP.USERID;
                l.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
                l.TIME_UPDATED = rt::clockNow();
                links.update();
            }
            continue;
        }
        // Any error other than a duplicate asks whether to go on. Yes continues with the next
        // contact of this mail, while no, or no callback, leaves the loop but still reaches the
        // commit.
        if (!m_onError || !m_onError()) {
            goOn = false;
            break;
        }
    }
    // The links made so far stay, even when the user stops.
    if (!unit.commit().ok())
        return m_onError ? m_onError() : false;
    return goOn;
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
        QString picture = rt::clip(GV_CSYSTEM.FM.DT.str());
        if (picture.isEmpty())
            picture = QStringLiteral("@d6");
        // Kept so that build() reads the dates with the same picture they were shown in.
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
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, row);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { build(); }, row);
        keepAtBottom(row);
        return rt::Level::Benign;
    }

private:
    void build()
    {
        bool okFrom = false;
        bool okTo = false;
        const rt::Date from = rt::deformatDate(fieldText(QStringLiteral("FromDate")), m_picture, &okFrom);
        const rt::Date to = rt::deformatDate(fieldText(QStringLiteral("ToDate")), m_picture, &okTo);
        // Returning without posting a request leaves the window open for the dates to be
        // corrected.
        if (!okFrom || !okTo) {
            rt::message(QStringLiteral("Invalid date."));
            return;
        }
        std::array<bool, 5> use {};
        for (std::size_t n = 0; n < use.size(); ++n)
            use[n] = m_boxes[n]->isChecked();
        abc::Context &db = kmsys::records(context());
        // Shared ownership lets the slice function be copied while every copy works on the same
        // linker and its position in the mail list.
        auto linker = std::make_shared<MailContactLinker>(db, from, to, use, [] {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Error in creating email contcat link record."));
            return rt::confirm(QStringLiteral("Continue process?"));
        });
        ui::ProcessWindow process(context(), QStringLiteral("BuildEmailContactRun"), title());
        process.setSlices([linker](ui::Progress &progress) { return linker->step(progress); });
        process.run();
        post(ui::RequestCompleted);
    }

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
