/*
 * Shows which recipients of a broadcast answered, and how. A change of the highlighted sending
 * runs showSending, which notes its id and has fillRecipients restart the lower list; readMore
 * adds one page at a time, and the current recipient drives showResponse, which asks firstResponse
 * for the activity to display. The paging state (m_sending, m_last, m_end) is shared by these
 * steps and must be reset together when the list starts over. The window can be made on a given
 * context or started on a thread of its own.
 */
#include "crm/broadcast/broadcastresponse.h"

#include "objects/bizobject.h"
#include "crm/broadcast/messagelog.h"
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
#include "platform/store/table.h"
#include "platform/store/value.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

using namespace kmdata;

namespace kmcrm
{

// Finds the first activity, in key order, that belongs to both the sending and the contact. A
// blank sending or a table that can't be opened gives no response.
std::optional<BroadcastResponse> firstResponse(abc::Context &db, const QString &sendingOid, const QString &contact)
{
    abc::FileManager &acts = Access_KM_ACT(db);
    const QString send = rt::clip(sendingOid);
    const QString who = rt::clip(contact);
    if (GV_CHKOPEN.OPENFILE(acts) || send.isEmpty() || !acts.table())
        return std::nullopt;
    store::Table &table = *acts.table();
    const int soid = acts.columnOf("SOID");
    const int person = acts.columnOf("CONTACT_PERSON");
    const int date = acts.columnOf("ACTIVITY_DATE");
    const int type = acts.columnOf("ACTIVITY_TYPE");
    const int response = acts.columnOf("SYSTEM7");
    const int comments = acts.columnOf("COMMENTS");
    // The sending's and the contact's activities by their key, and of each only what the response
    // shows: an activity is a wide record.
    store::Cursor cursor(table, acts.info().keyIndex("DK_SOID_CONT"));
    cursor.setColumns({ date, type, response, comments });
    // Each of the two key parts is bounded on both sides by the same value, which confines the
    // cursor to this sending and this contact.
    cursor.setBounds({ { 0, false, true, send }, { 0, true, true, send }, { 1, false, true, who }, { 1, true, true, who } });
    cursor.setFirstBatch(2);
    // The seek position is a full-width row because values are placed by table column; only the
    // two key columns are filled in.
    store::Row at(std::size_t(table.columnCount()), store::Value(QString()));
    at[std::size_t(soid)] = send;
    at[std::size_t(person)] = who;
    cursor.seek(at, 2, store::Cursor::Forward);
    store::Row row;
    store::RowId id = 0;
    // The key ignores case; the contact must be the same one.
    while (cursor.next(row, id).ok())
        if (rt::clip(store::asText(row[std::size_t(person)])) == who)
            return BroadcastResponse { rt::Date(store::asInt(row[std::size_t(date)])),
                rt::clip(store::asText(row[std::size_t(type)])), rt::clip(store::asText(row[std::size_t(response)])),
                store::asText(row[std::size_t(comments)]).left(1024) };
    // Reached when the rows run out and also when a read fails; the caller sees no response in
    // both cases.
    return std::nullopt;
}

} // namespace kmcrm

namespace
{

// Recipient rows read per page of the lower list.
constexpr int kRecipientPage = 100;

// The upper list browses the sendings and the lower one pages through the recipients of the
// highlighted sending, with the response fields beneath.
class ResponseWindow : public ui::WindowManager
{
public:
    explicit ResponseWindow(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("ViewMsgBroadcastResponse"))
        , m_db(kmsys::records(context))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("View Broadcast eMail Response"));
        // The tables are opened before a widget is made, so a failure ends Init with nothing half
        // built.
        for (abc::FileManager *fm : { &Access_KM_ACT(m_db), &Access_KM_CONTACT(m_db), &Access_KM_MLOG(m_db),
                 &Access_KM_MSG(m_db) })
            if (GV_CHKOPEN.OPENFILE(*fm))
                return rt::Level::Notify;
        m_messageRows = std::make_unique<ui::TableRows>(Relate_KM_MSG(m_db));
        m_logRows = std::make_unique<ui::TableRows>(Relate_KM_MLOG(m_db));
        if (!m_messageRows->openResult().ok() || !m_logRows->openResult().ok())
            return rt::Level::Notify;
        // The sendings as the message log lists them.
        m_sendings = std::make_unique<ui::BrowseClass>(*this, *m_messageRows, *m_messageRows);
        ui::BrowseClass &b = *m_sendings;
        // Besides adding the sort orders, the call returns the picture that the date column uses.
        const QString picture = kmcrm::addSendingOrders(b);
        b.addColumn(QStringLiteral("Date"), QStringLiteral("DATE_UPDATED"), picture);
        b.addColumn(QStringLiteral("Time"), QStringLiteral("TIME_UPDATED"), QStringLiteral("@t4"));
        b.addColumn(QStringLiteral("Message Name"), QStringLiteral("MSG_NAME"), QStringLiteral("@s40"));
        b.addColumn(QStringLiteral("Text Type"), [](const ui::RowView &row) {
            const QString t = rt::clip(row.text(QStringLiteral("TEXT_TYPE")));
            return t == u"T" ? QStringLiteral("Text")
                : t == u"H"  ? QStringLiteral("Html")
                             : QStringLiteral("Not define");
        });
        b.setButtons(false, false, false);
        b.open();

        m_recipientTabs = new QTabBar(window());
        m_recipientTabs->setObjectName(QStringLiteral("RECIPIENTTABS"));
        m_recipientTabs->addTab(QStringLiteral("All"));
        m_recipientTabs->addTab(QStringLiteral("With Response"));
        layout()->addWidget(m_recipientTabs);
        m_recipients = new QTreeWidget(window());
        m_recipients->setObjectName(QStringLiteral("RECIPIENTS"));
        m_recipients->setHeaderLabels({ QStringLiteral("Recipient"), QStringLiteral("Email address") });
        m_recipients->setRootIsDecorated(false);
        m_recipients->setUniformRowHeights(true);
        // Room for a contact's name (up to 40 characters; most are far shorter) beside the address.
        m_recipients->setColumnWidth(0, m_recipients->fontMetrics().averageCharWidth() * 30);
        layout()->addWidget(m_recipients, 1);
        // Reaching the bottom of the list loads the next page. The added rows raise the maximum,
        // so the next page waits until the user has scrolled to the new end.
        QObject::connect(m_recipients->verticalScrollBar(), &QScrollBar::valueChanged, m_recipients, [this](int v) {
            if (v == m_recipients->verticalScrollBar()->maximum())
                readMore();
        });
        auto *form = new QFormLayout;
        // The order of these pairs fixes the indexes showResponse uses: 0 is the date, 1 the
        // activity type and 2 the response type.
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
        buttons->addStretch(1);
        layout()->addLayout(buttons);

        if (QItemSelectionModel *sel = b.view() ? b.view()->selectionModel() : nullptr)
            QObject::connect(sel, &QItemSelectionModel::currentChanged, m_recipients, [this] { showSending(); });
        // Calls fillRecipients directly, since showSending would return early: the sending is the
        // same, only the choice of its recipients differs.
        QObject::connect(m_recipientTabs, &QTabBar::currentChanged, window(), [this] { fillRecipients(); });
        QObject::connect(m_recipients, &QTreeWidget::currentItemChanged, window(), [this] { showResponse(); });
        // The browse was opened before the signals were connected, so the first sending has to be
        // shown by hand.
        showSending();
        window()->resize(640, 600);
        return rt::Level::Benign;
    }

private:
    // Loads the highlighted record into the KM_MSG buffer and takes its OID from there. It is
    // blank when no row is highlighted or the record can't be loaded, and the callers then list or
    // analyse nothing.
    QString currentSending()
    {
        if (m_sendings->highlighted() < 0 || !m_sendings->loadHighlighted())
            return QString();
        return rt::clip(KM_MSG_RECORD(m_db).OID.str());
    }

    // The highlighted sending is read when it changes; the tabs list its recipients again without
    // it, and a change of the sendings' order that keeps it leaves its recipients where they are.
    void showSending()
    {
        const ui::RowId id = m_sendings->highlightedId();
        // Zero never counts as unchanged. m_sendingId starts at 0, so without the first test an
        // opening call without a highlighted row would return before the fields were set up.
        if (id != 0 && id == m_sendingId)
            return;
        m_sendingId = id;
        m_sending = currentSending();
        fillRecipients();
    }

    void fillRecipients()
    {
        // The page and the first one's response in one snapshot: one read lock, one view of the tables.
        const std::shared_ptr<void> snapshot = m_logRows->holdSnapshot();
        m_recipients->clear();
        // Without m_last the next read starts at the first recipient, and m_end has to be false or
        // readMore would return at once.
        m_last.reset();
        m_end = false;
        readMore();
        // Setting the current item reaches showResponse through the connected signal. An empty
        // list has no item to set, so showResponse is called directly and blanks the fields.
        if (m_recipients->topLevelItemCount() > 0)
            m_recipients->setCurrentItem(m_recipients->topLevelItem(0));
        else
            showResponse();
    }

    // The next page of recipients. On "With Response" only rows with a response are read: each row's
    // response is searched by key within the same query.
    void readMore()
    {
        // A blank sending is marked as ended, so later scrolling returns here without a query.
        if (m_end || m_sending.isEmpty()) {
            m_end = true;
            return;
        }
        // Left empty on the "All" tab, which lists recipients whether they answered or not. The
        // partner uses the same key as firstResponse, sending first and then contact.
        std::optional<ui::RowPartner> withResponse;
        if (m_recipientTabs->currentIndex() == 1)
            withResponse = ui::RowPartner { &Access_KM_ACT(m_db), QStringLiteral("DK_SOID_CONT"),
                { QStringLiteral("SOID"), QStringLiteral("CONTACT_PERSON") } };
        // m_last tells the query where the previous page stopped and is replaced by the end of
        // this one. A sending with 250 recipients is thus read as 100, 100 and 50 rows.
        const kmcrm::LogPage page
            = kmcrm::sendingLogPage(m_db, *m_logRows, m_sending, QString(), m_last, kRecipientPage, withResponse);
        m_end = page.end;
        m_last = page.last;
        // Added as one batch: the view takes in the page at once instead of a row at a time.
        QList<QTreeWidgetItem *> items;
        items.reserve(qsizetype(page.rows.size()));
        for (const kmcrm::LogPageRow &r : page.rows) {
            auto *item = new QTreeWidgetItem({ r.name, r.address });
            // The contact is kept as hidden data on the row because the response is searched by
            // it, not by the name shown.
            item->setData(0, Qt::UserRole, r.contact);
            items.append(item);
        }
        // The tree takes ownership of the items, so clear() in fillRecipients also deletes them.
        m_recipients->addTopLevelItems(items);
    }

    void showResponse()
    {
        const QTreeWidgetItem *item = m_recipients->currentItem();
        // No current recipient is treated like one without a response.
        const std::optional<kmcrm::BroadcastResponse> found
            = item ? kmcrm::firstResponse(m_db, m_sending, item->data(0, Qt::UserRole).toString()) : std::nullopt;
        // The fields are emptied so that the previous recipient's response doesn't remain beside
        // this one.
        if (!found) {
            for (QLineEdit *e : m_fields)
                e->clear();
            m_comments->clear();
            return;
        }
        // A response without a date leaves the field blank instead of formatting an empty date.
        m_fields[0]->setText(found->date ? rt::FORMAT(found->date, QStringLiteral("@d6")) : QString());
        m_fields[1]->setText(found->activityType);
        m_fields[2]->setText(found->responseType);
        m_comments->setPlainText(found->comments);
    }

    // Reads the highlighted sending again instead of using m_sending, and does nothing when there
    // is none.
    void analysis()
    {
        const QString sending = currentSending();
        if (!sending.isEmpty())
            KMRPTA(QString(), sending, 200);
    }

    abc::Context &m_db;
    // Members are destroyed in reverse order, so the browse declared below goes before the rows it
    // was built on.
    std::unique_ptr<ui::TableRows> m_messageRows;
    std::unique_ptr<ui::TableRows> m_logRows;
    std::unique_ptr<ui::BrowseClass> m_sendings;
    QTabBar *m_recipientTabs = nullptr;
    QTreeWidget *m_recipients = nullptr;
    std::vector<QLineEdit *> m_fields;
    QPlainTextEdit *m_comments = nullptr;
    // The OID of the listed sending, set only by showSending; paging and the response search both
    // use it.
    QString m_sending;
    ui::RowId m_sendingId = 0; // the highlighted sending's record, whose recipients are listed
    // Where the last page stopped; empty means the list starts from the first recipient.
    std::optional<QVariantList> m_last;
    // Starts as true, so readMore does nothing until fillRecipients has prepared a list.
    bool m_end = true;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewMsgBroadcastResponse(ui::WindowContext &context)
{
    return std::make_unique<ResponseWindow>(context);
}

// Passes the factory and not a finished window, so the window is made with the context that
// startThread supplies.
void ViewMsgBroadcastResponse()
{
    ui::WindowManager::startThread(&makeViewMsgBroadcastResponse);
}
