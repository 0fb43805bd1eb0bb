/*
 * Shows one sent message read-only, and purges the log entries of broadcasts within a date range,
 * removing a sending once its log is empty. The prompt passes two dates to purgeBroadcastLogs,
 * which first lists the matching sendings and then hands their ids one by one to PurgeEmailLog.
 * That runs purgeLogEntries in slices behind a progress window, and unless the user cancels,
 * deleteSendingWhenEmpty then tries to remove the message with its dependent rows. The steps share
 * the record buffers of one database context, so values needed after a later read are copied out
 * first.
 */
#include "mail/housekeeping/sentmessages.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/lists/listprompt.h"
#include "objects/bizobject.h"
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
#include "sys/records.h"
#include "sys/services/previewhtml.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

using namespace kmdata;

namespace sentmail
{

namespace
{

// The most deletions purgeLogEntries puts into one transaction. PurgeEmailLog ends its slices at
// the same figure, written there as 50, so the two have to change together if a slice is to stay
// one batch.
constexpr int kBatch = 50;

// Deletes every row of `fm` whose SOID (key DK_SOID) is `oid`.
template <class Record> store::Error removeBySoid(abc::FileManager &fm, Record &r, const QString &oid)
{
    // The key is primed and the read positioned afresh for each deletion, so the loop does not
    // depend on where the deletion left the file. It ends at the first row with another SOID or
    // when the read finds nothing. It opens no transaction: the caller's unit has to cover it, so
    // that an error part way can be rolled back.
    while (true) {
        fm.clearBuffer();
        r.SOID = oid;
        fm.setFrom(fm.info().keyIndex("DK_SOID"), 1);
        if (!fm.next().ok() || !kmcrm::sameKey(r.SOID.str(), oid))
            return {};
        if (store::Error e = fm.remove())
            return e;
    }
}

} // namespace

// Same day one year back, used for the default purge range. An unset date (0 or less) gives 0, and
// 29 February becomes the 28th: 29 Feb 2024 gives 28 Feb 2023, as the earlier year has no 29th.
rt::Date yearEarlier(rt::Date date)
{
    if (date <= 0)
        return 0;
    const int day = rt::dayOf(date), month = rt::monthOf(date), year = rt::yearOf(date) - 1;
    return rt::makeDate(year, month, month == 2 && day == 29 ? 28 : day);
}

// Deletes the log entries of one sending, batch by batch. Returns 1 when `step` asked to stop and
// 0 otherwise, which covers a finished purge as well as a file that would not open or a failed
// delete or commit; a caller that must know whether entries remain has to look in the log. `count`
// is added to, not reset, and `step` may be empty.
std::int16_t purgeLogEntries(abc::Context &db, const QString &sendingOid, std::int32_t &count,
    const std::function<bool(const QString &address)> &step)
{
    abc::FileManager &log = Access_KM_MLOG(db);
    if (GV_CHKOPEN.OPENFILE(log))
        return 0;
    KM_MLOG_Record &r = KM_MLOG_RECORD(db);
    // A batch whose unit cannot be committed removed nothing: the count takes it back and the purge
    // stops, leaving those entries for the next one.
    const auto committed = [&](store::Transaction &unit, int removed) {
        // commit() yields an error that tests true on failure, so the negation means the batch is
        // stored.
        if (!unit.commit())
            return true;
        count -= removed;
        return false;
    };
    while (true) {
        // A new unit for each batch keeps the transactions short and makes finished batches
        // permanent. Without a stop, 120 entries go as 50, 50 and 20.
        store::Transaction unit(db.session());
        int done = 0;
        bool more = true;
        for (; done < kBatch; ++done) {
            log.clearBuffer();
            r.SOID = sendingOid;
            log.setFrom(log.info().keyIndex("DK_SOID"), 1);
            // The read can land on the next sending's entry once this one has none left, hence the
            // comparison before anything is deleted.
            if (!log.next().ok() || !kmcrm::sameKey(r.SOID.str(), sendingOid)) {
                more = false;
                break;
            }
            // Copied before the delete because `step` gets the address afterwards, when the record
            // buffer need no longer hold it.
            const QString address = rt::clip(r.EMAIL_ADDR.str());
            if (log.remove()) {
                // The entry that failed is not counted; the `done` entries before it are still
                // committed.
                committed(unit, done);
                return 0;
            }
            ++count;
            if (step && !step(address)) {
                // The loop has not yet counted the entry just removed, so it is added here: a stop
                // at the third entry has `done` at 2 but three deletions to commit, or to take
                // back from `count`.
                committed(unit, done + 1);
                return 1;
            }
        }
        // A full batch leaves `more` true and goes round again. With exactly 50 entries, the
        // second round finds none, commits an empty unit and ends.
        if (!committed(unit, done) || !more)
            return 0;
    }
}

// Removes the message row with its attachment and in-flight rows, provided no log entry refers to
// it any more. True means the whole removal was committed; false means the sending stays, whether
// because entries remain, a file would not open or a step failed.
bool deleteSendingWhenEmpty(abc::Context &db, const QString &sendingOid)
{
    abc::FileManager &log = Access_KM_MLOG(db);
    abc::FileManager &messages = Access_KM_MSG(db);
    abc::FileManager &attachments = Access_KM_MSGDTL(db);
    abc::FileManager &inFlight = Access_KM_MLOGFLY(db);
    for (abc::FileManager *fm : { &log, &messages, &attachments, &inFlight })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return false;
    // Read and delete in one unit: a broadcast adding an entry meanwhile keeps its sending.
    store::Transaction unit(db.session(), { log.fileName(), messages.fileName() });
    KM_MLOG_Record &r = KM_MLOG_RECORD(db);
    log.clearBuffer();
    r.SOID = sendingOid;
    log.setFrom(log.info().keyIndex("DK_SOID"), 1);
    if (log.next().ok() && kmcrm::sameKey(r.SOID.str(), sendingOid))
        return false;
    // Dependent rows go before the message itself. An error in either loop, or a message that
    // cannot be fetched or removed below, rolls back these deletions too, so a sending is not left
    // without its attachments.
    if (removeBySoid(attachments, KM_MSGDTL_RECORD(db), sendingOid)
        || removeBySoid(inFlight, KM_MLOGFLY_RECORD(db), sendingOid)) {
        unit.rollback();
        return false;
    }
    messages.clearBuffer();
    KM_MSG_RECORD(db).OID = sendingOid;
    if (!messages.fetch("PK_OID").ok() || messages.remove()) {
        unit.rollback();
        return false;
    }
    return unit.commit().ok();
}

// Purges the sendings dated `from` to `to`, both days included. `purgeLog` does the deleting for
// one sending and returns 1 for a cancel; it is passed in so that this loop needs no window.
// `out.total` also takes in what was deleted before a cancel.
PurgeOutcome purgeBroadcastLogs(abc::Context &db, rt::Date from, rt::Date to,
    const std::function<std::int16_t(const QString &oid, std::int32_t &count)> &purgeLog,
    const std::function<void(const QString &)> &status)
{
    PurgeOutcome out;
    abc::FileManager &messages = Access_KM_MSG(db);
    if (GV_CHKOPEN.OPENFILE(messages))
        return out;
    struct Sending {
        QString oid;
        rt::Date date;
        QString name;
    };
    // The sendings are collected before any purging, because deleteSendingWhenEmpty reads and
    // deletes through the same messages file and buffer and would disturb the date-ordered read.
    std::vector<Sending> sendings;
    KM_MSG_Record &m = KM_MSG_RECORD(db);
    messages.clearBuffer();
    m.DATE_UPDATED = from;
    // Time zero goes with the starting date so that the read begins at the start of that day. The
    // loop then ends at the first row dated after `to`, which relies on DK_DATE being in date
    // order.
    m.TIME_UPDATED = 0;
    messages.setFrom(messages.info().keyIndex("DK_DATE"));
    while (messages.next().ok() && m.DATE_UPDATED <= to)
        if (kmcrm::sameKey(m.SRC_MODULE.str(), QStringLiteral("MCA")))
            sendings.push_back({ m.OID.str(), m.DATE_UPDATED, rt::clip(m.MSG_NAME.str()) });
    const QString picture = mailmerge::datePicture();
    for (const Sending &s : sendings) {
        if (status)
            status(QStringLiteral("Purging ") + rt::FORMAT(s.date, picture) + u' ' + s.name);
        std::int32_t count = 0;
        const std::int16_t cancelled = purgeLog(s.oid, count);
        out.total += count;
        if (cancelled == 1) {
            out.cancelled = true;
            break;
        }
        // Tried even when the purge ended early on an error, since that also returns 0: the
        // function looks in the log itself and keeps a sending that still has entries.
        deleteSendingWhenEmpty(db, s.oid);
    }
    return out;
}

} // namespace sentmail

namespace
{

// Adds a read-only line to the form. `label` is what the user reads, while `name` becomes the
// object name by which the widget can be found; `parent` owns the widget.
QLineEdit *shownField(
    QFormLayout *form, QWidget *parent, const QString &label, const QString &name, const QString &text)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    form->addRow(label, e);
    return e;
}

// Read-only view of one sent message on three tabs. Init reads everything once and copies it into
// the widgets, so later changes to the rows do not show in an open window.
class ViewMessageLogWindow : public ui::WindowManager
{
public:
    ViewMessageLogWindow(ui::WindowContext &context, const QString &oid)
        : ui::WindowManager(context, QStringLiteral("ViewMessageLog"))
        , m_oid(oid)
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &messages = Access_KM_MSG(db);
        KM_MSG_Record &m = KM_MSG_RECORD(db);
        // OPENFILE tests true on failure, in which case the key is not primed; the isOpen() test
        // below then skips the fetch and the user gets the "not found" message.
        if (!GV_CHKOPEN.OPENFILE(messages)) {
            messages.clearBuffer();
            m.OID = m_oid;
        }
        if (!messages.isOpen() || !messages.fetch("PK_OID").ok()) {
            rt::message(QStringLiteral("Message record not found"));
            return rt::Level::Notify;
        }
        setTitle(QStringLiteral("View Sent Message "));
        auto *tabs = new QTabWidget(window());
        layout()->addWidget(tabs);

        auto *general = new QWidget(tabs);
        auto *form = new QFormLayout(general);
        shownField(
            form, general, QStringLiteral("Message name:"), QStringLiteral("MSG_NAME"), rt::clip(m.MSG_NAME.str()));
        shownField(form, general, QStringLiteral("Email Subject:"), QStringLiteral("SUBJ"), rt::clip(m.SUBJ.str()));
        m_body = m.BODY_TEXT.str();
        auto *body = new QPlainTextEdit(m_body, general);
        body->setObjectName(QStringLiteral("BODY_TEXT"));
        body->setReadOnly(true);
        form->addRow(body);
        auto *type = new QHBoxLayout;
        // Any type other than H is shown as Text. The buttons are disabled because they report the
        // stored type and offer no choice.
        const bool html = kmcrm::sameKey(m.TEXT_TYPE.str(), QStringLiteral("H"));
        for (auto [name, text, on] :
            { std::tuple { "TEXT_TYPE_T", "Text", !html }, std::tuple { "TEXT_TYPE_H", "Html", html } }) {
            auto *b = new QRadioButton(QString::fromLatin1(text), general);
            b->setObjectName(QString::fromLatin1(name));
            b->setChecked(on);
            b->setEnabled(false);
            type->addWidget(b);
        }
        // The button runs after Init has returned, so it uses the copy in m_body and not the
        // record buffer. The preview gets at most the first 64000 characters: of a body of 70000,
        // the last 6000 appear on the tab but not in the preview.
        addButton(
            QStringLiteral("PREVIEWHTML"), QStringLiteral("Preview Html"),
            [this] { PREVIEWHTML(0, m_body.left(64000)); }, type);
        form->addRow(QStringLiteral("Text Type:"), type);
        tabs->addTab(general, QStringLiteral("General"));

        auto *header = new QWidget(tabs);
        auto *hform = new QFormLayout(header);
        shownField(
            hform, header, QStringLiteral("From (name):"), QStringLiteral("FROM_NAME"), rt::clip(m.FROM_NAME.str()));
        shownField(
            hform, header, QStringLiteral("From (address):"), QStringLiteral("FROM_ADDR"), rt::clip(m.FROM_ADDR.str()));
        shownField(hform, header, QStringLiteral("Reply to:"), QStringLiteral("REPLY_TO"), rt::clip(m.REPLY_TO.str()));
        shownField(hform, header, QStringLiteral("Date updated:"), QStringLiteral("DATE_UPDATED"),
            rt::FORMAT(m.DATE_UPDATED, mailmerge::datePicture()));
        shownField(hform, header, QStringLiteral("Time updated:"), QStringLiteral("TIME_UPDATED"),
            rt::FORMAT(m.TIME_UPDATED, QStringLiteral("@t4")));
        tabs->addTab(header, QStringLiteral("&Email Header"));

        auto *files = new QTreeWidget(tabs);
        files->setObjectName(QStringLiteral("ATTACHMENTS"));
        files->setHeaderLabels({ QStringLiteral("File Name") });
        abc::FileManager &attachments = Access_KM_MSGDTL(db);
        if (!GV_CHKOPEN.OPENFILE(attachments)) {
            KM_MSGDTL_Record &a = KM_MSGDTL_RECORD(db);
            attachments.clearBuffer();
            a.SOID = m_oid;
            attachments.setFrom(attachments.info().keyIndex("DK_SOID"), 1);
            while (attachments.next().ok() && kmcrm::sameKey(a.SOID.str(), m_oid))
                files->addTopLevelItem(new QTreeWidgetItem(QStringList { rt::clip(a.FILE_ATTACH.str()) }));
        }
        tabs->addTab(files, QStringLiteral("&Attachments"));
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCancelled); });
        window()->resize(560, 460);
        return rt::Level::Benign;
    }

private:
    QString m_oid;
    QString m_body;
};

// Asks for the date range and runs the purge from its OK button, staying open meanwhile to show
// the sending being worked on.
class PurgePrompt : public ui::WindowManager
{
public:
    explicit PurgePrompt(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("PurgeEmailLogGet"))
    {
        setHelpTopic(QStringLiteral("kestrova.chm::File\\PurgeBroadcastLog.htm"));
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Purge Broadcast Email Log"));
        const QString picture = mailmerge::datePicture();
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Broadcast Date:"), window()));
        m_from = mailmerge::dateEntry(*this, row, QStringLiteral("STARTDATE"), QStringLiteral("Starting date"));
        // Both ends of the current period are moved back a year, so a period of 1 Jan to 31 Dec
        // 2024 proposes the same days of 2023. The user can overwrite either date.
        m_from->setText(rt::FORMAT(sentmail::yearEarlier(GV_CSYSTEM.KM.CUR_START_DATE), picture));
        row->addWidget(new QLabel(QStringLiteral("to"), window()));
        m_to = mailmerge::dateEntry(*this, row, QStringLiteral("ENDDATE"), QStringLiteral("Ending date"));
        m_to->setText(rt::FORMAT(sentmail::yearEarlier(GV_CSYSTEM.KM.CUR_END_DATE), picture));
        layout()->addLayout(row);
        m_msg = new QLabel(window());
        m_msg->setObjectName(QStringLiteral("MESSAGE"));
        layout()->addWidget(m_msg);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    void ok()
    {
        const QString picture = mailmerge::datePicture();
        // Read back with the same picture Init used to write the dates; a different one could
        // misread the proposed values. Equal dates pass the check and purge a single day.
        const rt::Date from = rt::DEFORMAT(m_from->text(), picture).toInt();
        const rt::Date to = rt::DEFORMAT(m_to->text(), picture).toInt();
        if (to < from) {
            rt::message(QStringLiteral("Ending value lower than starting value."));
            m_from->setFocus();
            return;
        }
        const sentmail::PurgeOutcome outcome = sentmail::purgeBroadcastLogs(
            kmsys::records(context()), from, to,
            [this](const QString &oid, std::int32_t &count) { return PurgeEmailLog(context(), oid, count); },
            [this](const QString &text) { m_msg->setText(text.left(50)); });
        rt::message(QStringLiteral("Total log records deleted: ") + QString::number(outcome.total));
        post(ui::RequestCompleted);
    }

    // Null until Init creates them; ok() can rely on them because its button is added later in
    // Init.
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLabel *m_msg = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewMessageLog(ui::WindowContext &context, const QString &messageOid)
{
    return std::make_unique<ViewMessageLogWindow>(context, messageOid);
}

void ViewMessageLog(const QString &messageOid)
{
    // The id is captured by value, since the new thread may build its window after this call has
    // returned and the caller's string is gone.
    ui::WindowManager::startThread([messageOid](ui::WindowContext &c) { return makeViewMessageLog(c, messageOid); });
}

std::unique_ptr<ui::WindowManager> makePurgeEmailLogGet(ui::WindowContext &context)
{
    return std::make_unique<PurgePrompt>(context);
}

void PurgeEmailLogGet()
{
    ui::WindowManager::startThread(&makePurgeEmailLogGet);
}

// Purges one sending's log behind a progress window that can be cancelled. Returns 1 when a cancel
// left the purge unfinished, otherwise 0; `count` grows by the entries deleted.
std::int16_t PurgeEmailLog(ui::WindowContext &context, const QString &messageOid, std::int32_t &count)
{
    std::int16_t result = 0;
    bool done = false;
    ui::ProcessWindow process(context, QStringLiteral("PurgeEmailLog"), QStringLiteral("Processing Records"));
    abc::Context &db = kmsys::records(context);
    process.setSlices([&](ui::Progress &progress) {
        if (done)
            return false;
        int inSlice = 0;
        // One batch a slice: the window answers Cancel between batches.
        const std::int16_t stopped = sentmail::purgeLogEntries(db, messageOid, count, [&](const QString &address) {
            progress.setText(address);
            progress.setValue(count);
            // The 50th entry stops the slice just as a batch fills, so purgeLogEntries commits it
            // and returns 1. With 120 entries the slices delete 50, 50 and 20, and the third
            // returns 0 because the log ran out.
            return ++inSlice < 50 && !progress.isCancelled();
        });
        // A return of 1 means either a full slice or a cancel, so the progress object is asked
        // which. After a full slice neither flag is set and the lambda returns true to be called
        // again.
        if (stopped == 0)
            done = true;
        else if (progress.isCancelled())
            result = 1;
        return !done && result == 0;
    });
    process.run();
    // Covers a cancel made between slices, when the window may close without another call to the
    // slice function. A cancel that comes after the last entry was purged does not count, because
    // `done` is already set.
    if (!done && process.progress().isCancelled())
        result = 1;
    return result;
}
