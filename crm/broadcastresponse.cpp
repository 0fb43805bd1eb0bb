/*
 * Reads the broadcast messages, the recipients logged for one of them and the responses found
 * among its activities, and shows them as three linked levels of a window. Two free functions do
 * the database work: one indexes a sending's activities by contact, the other lists its log
 * entries and uses that index to pick those with a response. In the window, filling a list selects
 * its first row, and that selection fills the level below. An empty list sends no such signal, so
 * its fill method calls the next level itself.
 */
#include "crm/broadcastresponse.h"

#include "crm/bizobject.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "sys/admin/records.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTreeWidget>

using namespace kmdata;

namespace kmcrm
{

QHash<QString, BroadcastResponse> sendingResponses(abc::Context &db, const QString &sendingOid)
{
    // An empty map is the answer for a blank sending OID and for a file that can't be opened, so a
    // caller can't tell these from a sending without responses.
    QHash<QString, BroadcastResponse> out;
    abc::FileManager &acts = Access_KM_ACT(db);
    if (GV_CHKOPEN.OPENFILE(acts) || rt::clip(sendingOid).isEmpty())
        return out;
    KM_ACT_Record &a = KM_ACT_RECORD(db);
    // The cleared buffer with SOID filled in is the start position on DK_SOID. The loop ends at
    // the first activity of another sending instead of running on to the end of the file.
    acts.clearBuffer();
    a.SOID = sendingOid;
    acts.setFrom(acts.info().keyIndex("DK_SOID"), 1);
    while (acts.next().ok() && sameKey(a.SOID.str(), sendingOid)) {
        const QString contact = rt::clip(a.CONTACT_PERSON.str());
        // An activity without a contact can't be matched to a recipient. The `contains` test makes
        // the first activity in key order win: QHash::insert would replace an existing entry, so
        // without the test a contact's second activity would overwrite its first.
        if (contact.isEmpty() || out.contains(contact))
            continue;
        out.insert(contact,
            { a.ACTIVITY_DATE, rt::clip(a.ACTIVITY_TYPE.str()), rt::clip(a.SYSTEM7.str()),
                a.COMMENTS.str().left(1024) });
    }
    return out;
}

// Collects the log rows of the sending first and looks up the contact names in a second loop.
// `responses` has to be the map of the same sending, because it is searched by contact alone. The
// log isn't reduced to distinct contacts: one that was logged twice gives two rows.
std::vector<SendingRecipient> sendingRecipients(
    abc::Context &db, const QString &sendingOid, const QHash<QString, BroadcastResponse> &responses, bool responsesOnly)
{
    std::vector<SendingRecipient> out;
    abc::FileManager &log = Access_KM_MLOG(db);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    if (GV_CHKOPEN.OPENFILE(log) || GV_CHKOPEN.OPENFILE(contacts))
        return out;
    KM_MLOG_Record &r = KM_MLOG_RECORD(db);
    KM_CONTACT_Record &c = KM_CONTACT_RECORD(db);
    std::vector<SendingRecipient> rows;
    log.clearBuffer();
    r.SOID = sendingOid;
    log.setFrom(log.info().keyIndex("DK_SOID"), 1);
    while (log.next().ok() && sameKey(r.SOID.str(), sendingOid)) {
        const QString contact = rt::clip(r.CONTACT_PERSON.str());
        // sendingResponses leaves out blank contacts, so with `responsesOnly` a log entry without
        // a contact drops out here. Otherwise it stays and shows just its address.
        if (responsesOnly && !responses.contains(contact))
            continue;
        rows.push_back({ contact, QString(), rt::clip(r.EMAIL_ADDR.str()) });
    }
    for (SendingRecipient &row : rows) {
        contacts.clearBuffer();
        c.OID = row.contact;
        if (!row.contact.isEmpty() && contacts.fetch("PK_OID").ok())
            row.name = rt::clip(c.NAME1.str());
    }
    return rows;
}

} // namespace kmcrm

namespace
{

// The selected rows of the two trees are the window's state, together with the response map of the
// selected sending. The handlers take no arguments and read that state afresh, so they can be
// called from a signal or directly.
class ResponseWindow : public ui::WindowManager
{
public:
    explicit ResponseWindow(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("ViewMsgBroadcastResponse"))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("View Broadcast eMail Response"));
        m_sendingTabs = new QTabBar(window());
        m_sendingTabs->setObjectName(QStringLiteral("SENDINGTABS"));
        m_sendingTabs->addTab(QStringLiteral("By Date"));
        m_sendingTabs->addTab(QStringLiteral("By Message Name"));
        layout()->addWidget(m_sendingTabs);
        m_sendings = new QTreeWidget(window());
        m_sendings->setObjectName(QStringLiteral("SENDINGS"));
        m_sendings->setHeaderLabels({ QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Message Name"),
            QStringLiteral("Text Type") });
        m_sendings->setRootIsDecorated(false);
        layout()->addWidget(m_sendings, 1);
        m_recipientTabs = new QTabBar(window());
        m_recipientTabs->setObjectName(QStringLiteral("RECIPIENTTABS"));
        m_recipientTabs->addTab(QStringLiteral("All"));
        m_recipientTabs->addTab(QStringLiteral("With Response"));
        layout()->addWidget(m_recipientTabs);
        m_recipients = new QTreeWidget(window());
        m_recipients->setObjectName(QStringLiteral("RECIPIENTS"));
        m_recipients->setHeaderLabels({ QStringLiteral("Recipient"), QStringLiteral("Email address") });
        m_recipients->setRootIsDecorated(false);
        layout()->addWidget(m_recipients, 1);
        auto *form = new QFormLayout;
        // The order of these entries is the order of m_fields, which showResponse fills by index:
        // 0 is the date, 1 the activity type, 2 the response type. A field put in between shifts
        // the others.
        for (auto [name, label] : { std::pair { "RESPONSEDATE", "Response Date:" },
                 std::pair { "ACTIVITYTYPE", "Activity type:" }, std::pair { "RESPONSETYPE", "Type:" } }) {
            auto *e = new QLineEdit(window());
            e->setObjectName(QString::fromLatin1(name));
            e->setReadOnly(true);
            form->addRow(QString::fromLatin1(label), e);
            m_fields.push_back(e);
        }
        m_comments = new QPlainTextEdit(window());
        m_comments->setObjectName(QStringLiteral("COMMENTS"));
        m_comments->setReadOnly(true);
        form->addRow(QStringLiteral("Comments:"), m_comments);
        layout()->addLayout(form);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("ANALYSIS"), QStringLiteral("Analysis"), [this] { analysis(); }, buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCancelled); }, buttons);
        layout()->addLayout(buttons);

        // The signals are connected after the last control is built. A QTabBar emits
        // currentChanged as soon as its first tab is added, and a handler run that early would use
        // trees that are still null.
        QObject::connect(m_sendingTabs, &QTabBar::currentChanged, window(), [this] { fillSendings(); });
        QObject::connect(m_sendings, &QTreeWidget::currentItemChanged, window(), [this] { fillRecipients(); });
        QObject::connect(m_recipientTabs, &QTabBar::currentChanged, window(), [this] { fillRecipients(); });
        QObject::connect(m_recipients, &QTreeWidget::currentItemChanged, window(), [this] { showResponse(); });
        fillSendings();
        window()->resize(640, 600);
        return rt::Level::Benign;
    }

private:
    abc::Context &records() { return kmsys::records(context()); }

    void fillSendings()
    {
        m_sendings->clear();
        abc::Context &db = records();
        abc::FileManager &messages = Access_KM_MSG(db);
        if (GV_CHKOPEN.OPENFILE(messages))
            return;
        KM_MSG_Record &m = KM_MSG_RECORD(db);
        // The date picture comes from the system settings, with @d6 in its place when the setting
        // is blank.
        const QString picture = [] {
            const QString p = rt::clip(GV_CSYSTEM.FM.DT.str());
            return p.isEmpty() ? QStringLiteral("@d6") : p;
        }();
        messages.clearBuffer();
        const bool byName = m_sendingTabs->currentIndex() == 1;
        // By name, the read starts at the "MCA" rows of DK_SRC_MODULE, so the first row of another
        // module ends it. By date, DK_DATE mixes the modules: the file is walked to its end and
        // foreign rows are skipped one at a time.
        if (byName) {
            m.SRC_MODULE = "MCA";
            messages.setFrom(messages.info().keyIndex("DK_SRC_MODULE"), 1);
        } else {
            messages.set(messages.info().keyIndex("DK_DATE"));
        }
        while (messages.next().ok()) {
            const bool broadcast = kmcrm::sameKey(m.SRC_MODULE.str(), QStringLiteral("MCA"));
            if (byName && !broadcast)
                break;
            if (!broadcast)
                continue;
            const QString type = rt::clip(m.TEXT_TYPE.str());
            auto *item = new QTreeWidgetItem({ rt::FORMAT(m.DATE_UPDATED, picture),
                rt::FORMAT(m.TIME_UPDATED, QStringLiteral("@t4")), rt::clip(m.MSG_NAME.str()),
                type == u"T"       ? QStringLiteral("Text")
                    : type == u"H" ? QStringLiteral("Html")
                                   : QStringLiteral("Not define") });
            // The OID travels in the user data of column 0, where currentSending picks it up. The
            // visible texts can't serve for this, since two messages may share a name and a date.
            item->setData(0, Qt::UserRole, m.OID.str());
            m_sendings->addTopLevelItem(item);
        }
        if (m_sendings->topLevelItemCount() > 0)
            m_sendings->setCurrentItem(m_sendings->topLevelItem(0));
        else
            fillRecipients();
    }

    QString currentSending() const
    {
        const QTreeWidgetItem *item = m_sendings->currentItem();
        return item ? item->data(0, Qt::UserRole).toString() : QString();
    }

    void fillRecipients()
    {
        m_recipients->clear();
        const QString sending = currentSending();
        if (sending != m_responsesOf) {
            // One read of the sending's activities serves every row and selection until it changes.
            m_responses = kmcrm::sendingResponses(records(), sending);
            m_responsesOf = sending;
        }
        if (!sending.isEmpty())
            for (const kmcrm::SendingRecipient &r :
                kmcrm::sendingRecipients(records(), sending, m_responses, m_recipientTabs->currentIndex() == 1)) {
                auto *item = new QTreeWidgetItem({ r.name, r.address });
                item->setData(0, Qt::UserRole, r.contact);
                m_recipients->addTopLevelItem(item);
            }
        if (m_recipients->topLevelItemCount() > 0)
            m_recipients->setCurrentItem(m_recipients->topLevelItem(0));
        else
            showResponse();
    }

    void showResponse()
    {
        const QTreeWidgetItem *item = m_recipients->currentItem();
        // Without a current row the lookup gives constEnd, so an empty list and a recipient
        // without a response take the same path and blank the fields.
        const auto found
            = item ? m_responses.constFind(item->data(0, Qt::UserRole).toString()) : m_responses.constEnd();
        if (found == m_responses.constEnd()) {
            for (QLineEdit *e : m_fields)
                e->clear();
            m_comments->clear();
            return;
        }
        // A date of 0 means none was recorded and shows as blank instead of being formatted.
        m_fields[0]->setText(found->date ? rt::FORMAT(found->date, QStringLiteral("@d6")) : QString());
        m_fields[1]->setText(found->activityType);
        m_fields[2]->setText(found->responseType);
        m_comments->setPlainText(found->comments);
    }

    void analysis()
    {
        const QString sending = currentSending();
        if (!sending.isEmpty())
            KMRPTA(sending, QString(), 200);
    }

    QTabBar *m_sendingTabs = nullptr;
    QTabBar *m_recipientTabs = nullptr;
    QTreeWidget *m_sendings = nullptr;
    QTreeWidget *m_recipients = nullptr;
    std::vector<QLineEdit *> m_fields;
    QPlainTextEdit *m_comments = nullptr;
    // Holds the responses of the sending named in m_responsesOf. fillRecipients sets the two
    // together; changing one alone would show responses under the wrong sending.
    QHash<QString, kmcrm::BroadcastResponse> m_responses;
    QString m_responsesOf;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewMsgBroadcastResponse(ui::WindowContext &context)
{
    return std::make_unique<ResponseWindow>(context);
}

void ViewMsgBroadcastResponse()
{
    // Passes the factory and not a finished window, because the window needs the context that
    // startThread supplies.
    ui::WindowManager::startThread(&makeViewMsgBroadcastResponse);
}
