/*
 * Shows the past sendings in an upper browse and the log entries of the highlighted one in a list
 * below, where they can be changed, deleted or sent again. MessageLogWindow::refill() fetches
 * counts, row ids and in-doubt marks, and readMore() turns the ids into rows page by page. The
 * windows hand records over through the buffers of their common context: recipientForm() loads a
 * log row, and UpdateLogWindow::Init() copies it from there. A change to a log row and the removal
 * of its in-flight mark share one transaction, and so do the steps of deleting a whole sending.
 */
#include "crm/broadcast/messagelog.h"

#include "crm/broadcast/directwindows.h"
#include "objects/contacts/email.h"
#include "crm/broadcast/messagewindows.h"
#include "crm/broadcast/mailrun.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/kmpost.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/process.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/lookup.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

using namespace kmdata;

namespace kmcrm
{

// Both orders show only sendings of the MCA module: the date key needs a condition tested on the
// rows, while the DK_SRC_MODULE key can be limited by a range. The date picture is returned so
// that the caller's date column matches the locator.
QString addSendingOrders(ui::BrowseClass &b)
{
    const QString src = QStringLiteral("MCA");
    const QString picture = GV_CSYSTEM.datePicture();
    b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE"))
                       .when(ui::RowCondition::is(QStringLiteral("SRC_MODULE"), src))
                       .locate(ui::LocatorKind::Incremental, QStringLiteral("DATE_UPDATED"), picture));
    b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_SRC_MODULE"))
                       .range({ src })
                       .locate(ui::LocatorKind::Incremental, QStringLiteral("MSG_NAME")));
    // The tabs are added in the same sequence as the sort orders above.
    b.addTab(QStringLiteral("By Date"));
    b.addTab(QStringLiteral("By Message Name"));
    return picture;
}

// Removes the log rows, the in-flight marks, the detail rows and the message record as one unit.
// `progress` may be null. A cancelled run also returns no error, so a caller that offers
// cancelling has to look at the window's response as well.
store::Error deleteSending(abc::Context &db, const QString &sendOid, ui::Progress *progress)
{
    abc::FileManager &msg = Access_KM_MSG(db);
    abc::FileManager &dtl = Access_KM_MSGDTL(db);
    abc::FileManager &log = Access_KM_MLOG(db);
    abc::FileManager &fly = Access_KM_MLOGFLY(db);
    for (abc::FileManager *fm : { &msg, &dtl, &log, &fly })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
            return e;
    // The ids are collected before anything is deleted, so the removal does not walk a key it is
    // changing. Tab 0 stands for all entries, sent or not.
    std::vector<store::RowId> rows;
    if (store::Error e = sendingLogRows(db, sendOid, 0, rows); !e.ok())
        return e;
    if (progress) {
        // The extra step stands for everything after the log rows: with 2500 rows the range is
        // 2501, and the bar gets to its end only after the commit.
        progress->setRange(qint64(rows.size()) + 1);
        progress->setText(QStringLiteral("Deleting log records..."));
    }
    store::Transaction unit(db.session(), { msg.fileName() });
    store::Error e = unit.error();
    std::size_t done = 0;
    for (store::RowId id : rows) {
        if (!e.ok())
            break;
        e = log.table()->remove(id);
        // Progress and cancelling are looked at once per thousand rows: for 2500 rows, after 1000
        // and after 2000. The count comes first in the condition so that it also runs without a
        // progress object.
        if (++done % 1000 == 0 && progress) {
            progress->setValue(qint64(done));
            if (progress->isCancelled())
                return store::Error(); // the unit rolls back
        }
    }
    // Deletes the rows of one file that belong to the sending. It shares `e` with the code around
    // it, so after an earlier failure it does nothing.
    const auto removeAll = [&](abc::FileManager &fm, const char *key) {
        std::vector<store::RowId> ids;
        // The lookup takes a value for each column of the file, but only SOID is named for the
        // comparison; the others stay blank.
        store::Row values(std::size_t(fm.table()->columnCount()), store::Value(QString()));
        values[std::size_t(fm.info().fieldIndex("SOID"))] = rt::clip(sendOid);
        if (e.ok())
            e = fm.table()->matching(fm.info().keyIndex(key), { fm.info().fieldIndex("SOID") }, values, ids);
        for (store::RowId id : ids)
            if (e.ok())
                e = fm.table()->remove(id);
    };
    removeAll(fly, "DK_SOID");
    removeAll(dtl, "DK_SOID");
    if (e.ok()) {
        msg.clearBuffer();
        KM_MSG_RECORD(db).OID = sendOid;
        // A message record that cannot be fetched fails the whole unit, and the log rows, marks
        // and details stay as well.
        e = msg.fetch("PK_OID");
        if (e.ok())
            e = msg.remove();
    }
    if (e.ok())
        e = unit.commit();
    if (e.ok() && progress)
        progress->setValue(progress->total());
    return e;
}

} // namespace kmcrm

namespace
{

// Rows added to the recipient list at a time: 450 entries come as 200, 200 and 50.
constexpr int kPage = 200;

// The form for one entry of the recipient log. Init() carries out a deletion itself, after a
// question, and builds the form only for changing and viewing.
class UpdateLogWindow : public ui::WindowManager
{
    // The history: the status and the address, as last saved.
    static constexpr int kHistoryFields = 2;

public:
    explicit UpdateLogWindow(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("UpdateLogEmailAddress"))
        , m_db(kmsys::records(context))
    {
    }

    // Fatal means only that no form opens. It is also returned after a successful deletion, whose
    // result is in the response.
    rt::Level Init() override
    {
        const std::int32_t req = request();
        if (req == ui::InsertRecord)
            return rt::Level::Fatal;
        KM_MLOG_Record &row = KM_MLOG_RECORD(m_db);
        // The form keeps its own copy because save() and removeRow() clear the shared buffer
        // before they fetch the row again.
        m_row = row;
        const bool sent = rt::clip(row.STAT.str()) == u"1";
        if (req == ui::DeleteRecord) {
            const bool yes = sent
                ? rt::confirm(
                    QStringLiteral("Message has been sent to recipient, are you sure you want to delete log record?"),
                    rt::kInformationWindow, rt::Button::Yes, rt::Icon::Information)
                : rt::confirm(QStringLiteral("Are you sure you want to delete the highlighted record?"),
                    QStringLiteral("Confirm Delete"));
            // A deletion that could not be written counts as cancelled; removeRow() has already
            // shown the reason.
            if (yes)
                setResponse(removeRow() ? ui::RequestCompleted : ui::RequestCancelled);
            return rt::Level::Fatal;
        }
        // Only an entry already sent is asked about before a change; viewing passes without a
        // question.
        if (req == ui::ChangeRecord && sent
            && !rt::confirm(
                QStringLiteral(
                    "Message has been sent to recipient, are you sure you want to change email address or status?"),
                rt::kInformationWindow, rt::Button::Yes, rt::Icon::Information))
            return rt::Level::Fatal;
        setTitle(
            req == ui::ViewRecord ? QStringLiteral("View Record") : QStringLiteral("Change recipient email address"));
        build();
        return rt::Level::Benign;
    }

private:
    void build()
    {
        GV_CHKOPEN.openShown(Access_KM_CONTACT(m_db));
        GV_CHKOPEN.openShown(Access_HV_MADDR(m_db));
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).OID = m_row.CONTACT_PERSON;
        QString name;
        // This module is used for the address lookup when the contact is not found or has no
        // module of its own.
        QString module = QStringLiteral("MCR");
        if (contacts.fetch("PK_OID").ok()) {
            name = KM_CONTACT_RECORD(m_db).NAME1.str();
            if (!rt::clip(KM_CONTACT_RECORD(m_db).SRC_MODULE.str()).isEmpty())
                module = rt::clip(KM_CONTACT_RECORD(m_db).SRC_MODULE.str());
        }
        CEMAILADDRESS addresses(m_db);
        addresses.INIT(GV_CSYSTEM);
        addresses.LOAD(rt::clip(m_row.CONTACT_PERSON.str()), module);

        auto *form = new QFormLayout;
        auto *statBox = new QHBoxLayout;
        m_sentRadio = new QRadioButton(QStringLiteral("Sent"));
        m_sentRadio->setObjectName(QStringLiteral("STAT_SENT"));
        m_notSentRadio = new QRadioButton(QStringLiteral("Not Send"));
        m_notSentRadio->setObjectName(QStringLiteral("STAT_NOTSENT"));
        auto *group = new QButtonGroup(window());
        group->addButton(m_sentRadio);
        group->addButton(m_notSentRadio);
        (rt::clip(m_row.STAT.str()) == u"1" ? m_sentRadio : m_notSentRadio)->setChecked(true);
        statBox->addWidget(m_sentRadio);
        statBox->addWidget(m_notSentRadio);
        form->addRow(QStringLiteral("Status:"), statBox);
        auto *recipient = new QLabel(name);
        recipient->setObjectName(QStringLiteral("KMC:NAME1"));
        form->addRow(QStringLiteral("Recipient:"), recipient);
        m_address = new QLineEdit(m_row.EMAIL_ADDR.str());
        m_address->setObjectName(QStringLiteral("KM_MLOG:EMAIL_ADDR"));
        // The same limit of 80 is applied to the contact's addresses below, so that a slot fits
        // into this field.
        m_address->setMaxLength(80);
        form->addRow(QStringLiteral("Email address:"), m_address);
        layout()->addLayout(form);

        auto *box = new QGroupBox(QStringLiteral("Contact email address in contact profile:"));
        auto *inner = new QFormLayout(box);
        auto *setRow = new QHBoxLayout;
        addButton(
            QStringLiteral("SETTOADDRESS"), QStringLiteral("Set"), [this] { setToAddress(); }, setRow);
        m_number = new QSpinBox;
        m_number->setObjectName(QStringLiteral("ADDRESSNO"));
        m_number->setRange(-99, 99);
        m_number->setValue(2);
        setRow->addWidget(new QLabel(QStringLiteral("Set to address:")));
        setRow->addWidget(m_number);
        inner->addRow(setRow);
        for (int n = 1; n <= 5; ++n) {
            // Slots count from 0 and labels from 1: "Email 1" is m_slots[0]. The texts are copied
            // because the address object ends with this method.
            m_slots[n - 1] = rt::cutToWidth(rt::clip(addresses.EMAIL[std::size_t(n - 1)].str()), 80);
            auto *l = new QLabel(m_slots[n - 1]);
            l->setObjectName(QStringLiteral("E_ADDR_%1").arg(n));
            inner->addRow(QStringLiteral("Email %1:").arg(n), l);
        }
        layout()->addWidget(box);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { okPressed(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        // The history handlers below test these same states, so the history key cannot alter a
        // record that is only viewed.
        if (request() == ui::ViewRecord) {
            m_address->setReadOnly(true);
            m_sentRadio->setEnabled(false);
            m_notSentRadio->setEnabled(false);
        }
        // The history key repeats the status and the address this form last saved.
        ui::onHistoryKey(m_address, [this] {
            // The list has the layout okPressed() stores: status first, then address. With nothing
            // saved yet the size differs and the key does nothing.
            const QStringList saved = context().history(procedure());
            if (saved.size() == kHistoryFields && !m_address->isReadOnly())
                m_address->setText(saved.at(1));
        });
        for (QRadioButton *radio : { m_sentRadio, m_notSentRadio })
            ui::onHistoryKey(radio, [this] {
                const QStringList saved = context().history(procedure());
                if (saved.size() == kHistoryFields && m_sentRadio->isEnabled())
                    (saved.at(0) == u"1" ? m_sentRadio : m_notSentRadio)->setChecked(true);
            });
    }

    void setToAddress()
    {
        const int n = m_number->value();
        // The box accepts -99 to 99 but there are five slots, so other numbers leave the address
        // alone. The preset 2 takes m_slots[1].
        if (n >= 1 && n <= 5)
            m_address->setText(m_slots[n - 1]);
    }

    // Viewing closes without writing. A change closes the form only once it is saved; after a
    // failed save the form stays open with what was typed.
    void okPressed()
    {
        if (request() == ui::ViewRecord) {
            post(ui::RequestCompleted);
            return;
        }
        const QString address = rt::clip(m_address->text());
        // A blank address can be saved, but only after a question; on No the focus returns to the
        // field.
        if (address.isEmpty()
            && !rt::confirm(QStringLiteral("Email address is blank. Do you want to save it?"), rt::kInformationWindow,
                rt::Button::Yes, rt::Icon::Information)) {
            m_address->setFocus();
            return;
        }
        if (save(address)) {
            // The history is set only after a successful save, so it never repeats values that
            // were not written.
            context().setHistory(
                procedure(), { m_sentRadio->isChecked() ? QStringLiteral("1") : QStringLiteral("2"), address });
            post(ui::RequestCompleted);
        }
    }

    // The user's decision settles the row: whatever a dead run left marked in flight goes with it.
    bool save(const QString &address)
    {
        abc::FileManager &log = Access_KM_MLOG(m_db);
        KM_MLOG_Record &row = KM_MLOG_RECORD(m_db);
        store::Transaction unit(m_db.session());
        store::Error e = unit.error();
        if (e.ok()) {
            // The row is fetched again inside the transaction, so that fields this form does not
            // edit keep what the database holds now and not what it held when the form opened.
            log.clearBuffer();
            row.OID = m_row.OID;
            e = log.fetch("PK_OID");
        }
        if (e.ok()) {
            row.EMAIL_ADDR = address;
            row.STAT = m_sentRadio->isChecked() ? "1" : "2";
            // A blank address is noted as 2 and any other clears the note; the recipient list
            // builds its remark from this field.
            row.SYSTEM2 = address.isEmpty() ? 2 : 0;
            e = log.update();
        }
        // The mark goes in the same unit as the new status: if either step fails, the entry keeps
        // both its old status and its mark.
        if (e.ok())
            e = removeMark();
        if (e.ok())
            e = unit.commit();
        if (!e.ok()) {
            rt::message(QStringLiteral("Unable to update record of km_mlog|") + e.text(), rt::kInformationWindow,
                rt::Icon::Exclamation);
            return false;
        }
        return true;
    }

    // Works inside the caller's transaction and does not commit. The mark has the same OID as its
    // log entry. Most entries need not have one, so a fetch that finds nothing counts as success.
    store::Error removeMark()
    {
        abc::FileManager &fly = Access_KM_MLOGFLY(m_db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(fly); !e.ok())
            return e;
        fly.clearBuffer();
        KM_MLOGFLY_RECORD(m_db).OID = m_row.OID;
        return fly.fetch("PK_OID").ok() ? fly.remove() : store::Error();
    }

    // Deletes the log row and its mark as one unit, since a mark left alone would still be listed
    // as in doubt for the sending. The row is fetched by the copied OID, whatever the shared
    // buffer holds by then.
    bool removeRow()
    {
        abc::FileManager &log = Access_KM_MLOG(m_db);
        store::Transaction unit(m_db.session());
        store::Error e = unit.error();
        if (e.ok()) {
            log.clearBuffer();
            KM_MLOG_RECORD(m_db).OID = m_row.OID;
            e = log.fetch("PK_OID");
        }
        if (e.ok())
            e = log.remove();
        if (e.ok())
            e = removeMark();
        if (e.ok())
            e = unit.commit();
        if (!e.ok())
            rt::message(QStringLiteral("Unable to delete record of km_mlog|") + e.text(), rt::kInformationWindow,
                rt::Icon::Exclamation);
        return e.ok();
    }

    abc::Context &m_db;
    // The row as it was when the form opened; its OID finds the row again for saving and deleting.
    KM_MLOG_Record m_row;
    QString m_slots[5];
    QRadioButton *m_sentRadio = nullptr;
    QRadioButton *m_notSentRadio = nullptr;
    QLineEdit *m_address = nullptr;
    QSpinBox *m_number = nullptr;
};

// The window over all sendings. The upper browse runs on the message file; the lower list is
// filled by hand from row ids, so that a sending with a great many recipients need not be read in
// full.
class MessageLogWindow : public ui::WindowManager
{
public:
    explicit MessageLogWindow(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("BrowseMessageLog"))
        , m_db(kmsys::records(context))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Broadcast Email Logs"));
        // refill() and readMore() use these files without opening them, so one that cannot be
        // opened keeps the window from opening.
        for (abc::FileManager *fm : { &Access_KM_CONTACT(m_db), &Access_KM_MLOG(m_db), &Access_KM_MLOGFLY(m_db),
                 &Access_KM_MSG(m_db), &Access_KM_MSGDTL(m_db) })
            if (!GV_CHKOPEN.OPENFILE(*fm).ok())
                return rt::Level::Fatal;
        m_rows = std::make_unique<ui::TableRows>(Relate_KM_MSG(m_db));
        if (!m_rows->openResult().ok())
            return rt::Level::Fatal;
        m_sendings = std::make_unique<ui::BrowseClass>(*this, *m_rows, *m_rows);
        ui::BrowseClass &b = *m_sendings;
        const QString picture = kmcrm::addSendingOrders(b);
        b.addColumn(QStringLiteral("Date"), QStringLiteral("DATE_UPDATED"), picture);
        b.addColumn(QStringLiteral("Time"), QStringLiteral("TIME_UPDATED"), QStringLiteral("@t03"));
        b.addColumn(QStringLiteral("Message name"), QStringLiteral("MSG_NAME"), QStringLiteral("@s40"));
        b.addColumn(QStringLiteral("Text type"), [](const ui::RowView &row) {
            const QString t = rt::clip(row.text(QStringLiteral("TEXT_TYPE")));
            return t == u"T" ? QStringLiteral("Text")
                : t == u"H"  ? QStringLiteral("Html")
                             : QStringLiteral("Not define");
        });
        b.setUpdateProcedure([this](ui::WindowContext &c) { sendingForm(c); });
        b.setButtons(false, true, true);
        b.setFindPrompt(QStringLiteral("Find:"));
        b.open();
        auto *upper = new QHBoxLayout;
        addButton(
            QStringLiteral("View"), QStringLiteral("&View"), [this] { m_sendings->ask(ui::ViewRecord); }, upper);
        upper->addStretch();
        layout()->addLayout(upper);

        m_tabs = new QTabBar(window());
        m_tabs->setObjectName(QStringLiteral("RecipientTabs"));
        // The sequence matters: the tab's index is passed to sendingLogRows() as the choice of
        // entries, with 0 for all.
        for (const char *t : { "All", "Sent To", "Not Send" })
            m_tabs->addTab(QString::fromLatin1(t));
        layout()->addWidget(m_tabs);
        m_recipients = new QTreeWidget(window());
        m_recipients->setObjectName(QStringLiteral("Recipients"));
        m_recipients->setHeaderLabels(
            { QStringLiteral("Recipient"), QStringLiteral("Email address"), QStringLiteral("Remark") });
        m_recipients->setRootIsDecorated(false);
        m_recipients->setUniformRowHeights(true);
        layout()->addWidget(m_recipients, 1);
        // Reaching the end of the scroll bar reads the next page. The added rows move the end
        // further down, so the following page waits for the user to scroll again.
        QObject::connect(m_recipients->verticalScrollBar(), &QScrollBar::valueChanged, m_recipients, [this](int v) {
            if (v == m_recipients->verticalScrollBar()->maximum())
                readMore();
        });
        auto *counters = new QHBoxLayout;
        const auto counter = [&](const char *name) {
            auto *l = new QLabel(window());
            l->setObjectName(QString::fromLatin1(name));
            counters->addWidget(l);
            return l;
        };
        m_total = counter("TOTAL");
        m_sent = counter("SENT");
        m_notSent = counter("NOTSEND");
        counters->addStretch();
        layout()->addLayout(counters);
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("ChangeRecipient"), QStringLiteral("Change Address/&Status"),
            [this] { recipientForm(ui::ChangeRecord); }, row);
        addButton(
            QStringLiteral("DeleteRecipient"), QStringLiteral("Dele&te Recipient"),
            [this] { recipientForm(ui::DeleteRecord); }, row);
        addButton(
            QStringLiteral("Resend"), QStringLiteral("&Resend"), [this] { resend(); }, row);
        row->addStretch();
        layout()->addLayout(row);

        // Connected before the first refill, with the recipient list as context object, so that
        // the handlers end when the list does.
        QObject::connect(m_tabs, &QTabBar::currentChanged, m_recipients, [this] { refill(); });
        if (QItemSelectionModel *sel = b.view() ? b.view()->selectionModel() : nullptr)
            QObject::connect(sel, &QItemSelectionModel::currentChanged, m_recipients, [this] { refill(); });
        // The signals report only later changes, so the sending highlighted at the start is filled
        // in here.
        refill();
        return rt::Level::Benign;
    }

    // Checks the user's right before a guarded button acts. Without the right the base class is
    // never called, so the press has no effect beyond moving the focus. Viewing is not in the
    // table and needs no right here.
    rt::Level TakeAccepted(const QString &control) override
    {
        static const std::pair<const char *, std::int32_t> guarded[] = { { "Change", 2030 }, { "Delete", 2031 },
            { "ChangeRecipient", 2033 }, { "DeleteRecipient", 2034 }, { "Resend", 2032 } };
        for (const auto &[name, right] : guarded)
            if (control == QLatin1String(name) && !kmsys::lookupAccess(right)) {
                // The parameter hides the member function of the same name, hence the explicit
                // this.
                if (QWidget *w = this->control(control))
                    w->setFocus();
                return rt::Level::Notify;
            }
        return WindowManager::TakeAccepted(control);
    }

    ui::BrowseClass &sendings() { return *m_sendings; }

    // The lower list again: the counters by count queries, the first page of the tab's rows.
    void refill()
    {
        // The rows, their ids and the read position belong together and are reset together; an old
        // position would skip the first entries of the new sending.
        m_recipients->clear();
        m_ids.clear();
        m_read = 0;
        m_sendOid = highlightedSending();
        kmcrm::SendingCounts counts;
        // With no sending highlighted the counters show their initial values and the list stays
        // empty.
        if (!m_sendOid.isEmpty()) {
            // Reads of what is shown: one that fails shows none.
            (void)kmcrm::countSendingLog(m_db, m_sendOid, counts);
            (void)kmcrm::sendingLogRows(m_db, m_sendOid, m_tabs->currentIndex(), m_ids);
            const QStringList doubt = kmcrm::sendingInDoubt(m_db, m_sendOid);
            // Kept as a set because readMore() looks up each row it adds.
            m_inDoubt = QSet<QString>(doubt.begin(), doubt.end());
        }
        m_total->setText(QStringLiteral("Total=%1").arg(counts.total));
        m_sent->setText(QStringLiteral("Sent=%1").arg(counts.sent));
        m_notSent->setText(QStringLiteral("Not Send=%1").arg(counts.notSent));
        readMore();
    }

    // Continues from m_read, so it can be called at any time; once all ids are used it adds
    // nothing.
    void readMore()
    {
        abc::FileManager &log = Access_KM_MLOG(m_db);
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        KM_MLOG_Record &r = KM_MLOG_RECORD(m_db);
        const std::size_t end = std::min(m_ids.size(), m_read + kPage);
        for (; m_read < end; ++m_read) {
            // An entry deleted since the ids were collected is passed over. The position still
            // advances, so a page can show fewer than 200 rows.
            if (!log.get(m_ids[m_read]).ok())
                continue;
            contacts.clearBuffer();
            KM_CONTACT_RECORD(m_db).OID = r.CONTACT_PERSON;
            // An entry whose contact no longer exists is still listed, with a blank name.
            const QString name = contacts.fetch("PK_OID").ok() ? KM_CONTACT_RECORD(m_db).NAME1.str() : QString();
            auto *item = new QTreeWidgetItem(m_recipients,
                { name, r.EMAIL_ADDR.str(), kmcrm::logRemark(r.SYSTEM2, m_inDoubt.contains(rt::clip(r.OID.str()))) });
            // The row id travels with the item, so that recipientForm() can load the record behind
            // it.
            item->setData(0, Qt::UserRole, QVariant::fromValue<qint64>(m_ids[m_read]));
        }
        // Only a list without a current row gets one, so reading a further page leaves the user's
        // choice alone.
        if (m_recipients->topLevelItemCount() > 0 && !m_recipients->currentItem())
            m_recipients->setCurrentItem(m_recipients->topLevelItem(0));
    }

private:
    // Loading the highlighted row also fills the KM_MSG buffer, and resend() relies on that. An
    // empty result means that nothing is highlighted or the row could not be loaded.
    QString highlightedSending()
    {
        if (m_sendings->highlighted() < 0 || !m_sendings->loadHighlighted())
            return QString();
        return rt::clip(KM_MSG_RECORD(m_db).OID.str());
    }

    // The browse calls this with the highlighted record in the KM_MSG buffer. Viewing and changing
    // go to the form for the message's text type; deleting is done here, with a progress window.
    void sendingForm(ui::WindowContext &c)
    {
        const std::int32_t req = c.GLOBALREQUEST();
        if (req != ui::DeleteRecord) {
            kmcrm::UpdateMessageByType(c, KM_MSG_RECORD(m_db).TEXT_TYPE.str(), req);
            return;
        }
        // Set first, so that each way out before a completed deletion reports that nothing was
        // deleted.
        c.GLOBALRESPONSE() = ui::RequestCancelled;
        const QString oid = rt::clip(KM_MSG_RECORD(m_db).OID.str());
        if (!rt::confirm(QStringLiteral("Are you sure you want to delete the highlighted record?"),
                QStringLiteral("Confirm Delete")))
            return;
        ui::ProcessWindow window(c, QStringLiteral("DeleteSending"), QStringLiteral("Processing Records"));
        // Shared by the work and this method, so it lasts as long as either still holds it.
        auto result = std::make_shared<store::Error>();
        window.setWork([oid, result](ui::Progress &progress) {
            // The work gets a context of its own, so its fetches and removals do not disturb the
            // record buffers this window is using.
            abc::Context own(kmdata::registry());
            *result = kmcrm::deleteSending(own, oid, &progress);
            if (!result->ok())
                progress.fail(QStringLiteral("Unable to delete record of km_msg|") + result->text());
        });
        // Both tests are needed: a cancelled deletion returns no error, and only the window's
        // response tells it from a finished one.
        if (window.run() == ui::RequestCompleted && result->ok())
            c.GLOBALRESPONSE() = ui::RequestCompleted;
        refill();
    }

    void recipientForm(std::int32_t req)
    {
        QTreeWidgetItem *item = m_recipients->currentItem();
        // This get is what hands the entry over: UpdateLogWindow::Init() takes the row from the
        // KM_MLOG buffer. If the entry is gone, no form opens.
        if (!item || !Access_KM_MLOG(m_db).get(item->data(0, Qt::UserRole).toLongLong()).ok())
            return;
        ui::WindowContext &c = context();
        c.GLOBALREQUEST() = req;
        c.GLOBALRESPONSE() = ui::NoResponse;
        UpdateLogEmailAddress(c);
        // The request is put back, so that it does not carry over to whatever uses this context
        // next.
        c.GLOBALREQUEST() = ui::NoRequest;
        // A changed status can move the entry to another tab and alters the counters, so all of it
        // is read again.
        refill();
    }

    void resend()
    {
        const QString oid = highlightedSending();
        if (oid.isEmpty())
            return;
        // Read from the buffer highlightedSending() has just filled, before KMPOST and the resend
        // window run.
        const QString list = rt::clip(KM_MSG_RECORD(m_db).SYSTEM8.str());
        const std::int16_t method = KMPOST(QString(), QString(), 8);
        // 1 resends through the SMTP server and 2 by direct sending; with any other result nothing
        // is sent.
        if (method == 1)
            ResendEmail(context(), QStringLiteral("0"), oid, list);
        else if (method == 2)
            ResendEmail_Direct(context(), QStringLiteral("0"), oid, list);
        // The resend windows return only when closed, so statuses and marks are read again here.
        refill();
    }

    abc::Context &m_db;
    // Declared before m_sendings, which refers to it, so that it is destroyed after the browse.
    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<ui::BrowseClass> m_sendings;
    QTabBar *m_tabs = nullptr;
    QTreeWidget *m_recipients = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_sent = nullptr;
    QLabel *m_notSent = nullptr;
    QString m_sendOid;
    // The row ids of all entries on the current tab; the first m_read of them have been handled by
    // readMore().
    std::vector<store::RowId> m_ids;
    std::size_t m_read = 0;
    QSet<QString> m_inDoubt;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseMessageLog(ui::WindowContext &context)
{
    return std::make_unique<MessageLogWindow>(context);
}

int BrowseMessageLog()
{
    // The factory is passed, not a finished window, because the window needs the context it is
    // started with.
    return ui::WindowManager::startThread(&makeBrowseMessageLog);
}

// The caller sets the request and loads the entry into the KM_MLOG buffer of this context's
// records first; the window's result goes back as the response.
void UpdateLogEmailAddress(ui::WindowContext &context)
{
    UpdateLogWindow window(context);
    context.GLOBALRESPONSE() = window.run();
}
