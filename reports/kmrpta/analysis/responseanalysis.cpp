/*
 * Counts how the recipients of a broadcast message responded and shows the figures as they grow.
 * ResponseCounter::start reads the message and tallies its activities per contact and response
 * type; step goes through the message's log in slices and adds the tally of each logged contact,
 * and update derives percentages and descriptions. The window calls start once, from Init, then a
 * timer runs step, update and show in that order until step returns false. The counter works in
 * the shared record buffers of m_db, so their contents do not survive its calls.
 */
#include "reports/kmrpta/analysis/responseanalysis.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "objects/bizobject.h"
#include "objects/contacts/codetable.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/joinedread.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

using namespace kmdata;

namespace kmrpta
{

namespace
{

// Log entries per slice: a slice stays well under a tenth of a second.
constexpr int kSlice = 500;
// Activities per read of the message's responses.
constexpr int kActivityPage = 5000;

// A zero whole gives 0.00. Otherwise 3 of 8 is 300 / 8 = 37.50. The result may pass 100: 6
// responses to 4 sent messages make 150.00.
rt::Decimal rate(std::int32_t part, std::int32_t whole)
{
    if (whole == 0)
        return rt::Decimal::fromScaled(0, 2);
    return (rt::Decimal(part) * rt::Decimal(100) / rt::Decimal(whole)).rounded(2);
}

} // namespace

// A rate of 37.5 becomes "(37.50%)".
QString rateText(const rt::Decimal &rate)
{
    return QStringLiteral("(") + rt::FORMAT(rate, QStringLiteral("@n_6.2")).trimmed() + QStringLiteral("%)");
}

ResponseCounter::ResponseCounter(abc::Context &db)
    : m_db(db)
{
}

ResponseCounter::~ResponseCounter() = default;

bool ResponseCounter::start(const QString &messageOid)
{
    m_oid = rt::clip(messageOid);
    m_figures = {};
    m_responses.clear();
    // Stays true until everything below has succeeded, so after a failed start step reads nothing
    // and returns false.
    m_done = true;
    abc::FileManager &messages = Access_KM_MSG(m_db);
    if (m_oid.isEmpty() || GV_CHKOPEN.OPENFILE(messages))
        return false;
    messages.clearBuffer();
    KM_MSG_RECORD(m_db).OID = m_oid;
    if (!messages.fetch("PK_OID").ok())
        return false;
    m_messageName = rt::clip(KM_MSG_RECORD(m_db).MSG_NAME.str());
    // The activities are read here, but the log and the contacts are needed by step, so all three
    // files have to be open before start succeeds.
    for (abc::FileManager *fm : { &Access_KM_ACT(m_db), &Access_KM_MLOG(m_db), &Access_KM_CONTACT(m_db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return false;

    // The message's activities counted per contact and response type, read a page at a time by its
    // key: the key ignores case and the message's OID does not, so each keeps its own OID to be told
    // apart. Texts are clipped here, as a read of each record gives them.
    abc::FileManager &acts = Access_KM_ACT(m_db);
    const int soid = acts.columnOf("SOID");
    store::JoinedRead read;
    read.sources = { { acts.table(), {}, {}, false } };
    // The first test picks the message and stays for each page; a second one, added in the loop,
    // holds the row id to go on from.
    read.tests = { { { soid, store::Condition::Cmp::Eq, m_oid, true } } };
    read.order = { { soid, false, true }, { store::JoinedRead::rowId(0) } };
    read.columns = { soid, acts.columnOf("CONTACT_PERSON"), acts.columnOf("SYSTEM7"), store::JoinedRead::rowId(0) };
    read.limit = kActivityPage;
    std::vector<store::Row> rows;
    // With 12,000 activities the reads bring 5,000, 5,000 and 2,000 rows, and the short page ends
    // the loop. With exactly 10,000 a third, empty read ends it.
    do {
        // Tallies gathered up to a failed read are not used, as m_done is still true.
        if (store::joinedRead(read, rows))
            return false;
        for (const store::Row &r : rows)
            if (rt::clip(store::asText(r[0])) == m_oid)
                ++m_responses[rt::clip(store::asText(r[1]))][rt::clip(store::asText(r[2]))];
        // The next page from the last one's activity on: under one key the rows follow their row ids.
        if (!rows.empty()) {
            // Drops the bound of the page before, so there is one row-id bound and not one more
            // with each page.
            read.tests.resize(1);
            read.tests.push_back({ { store::JoinedRead::rowId(0), store::Condition::Cmp::Gt, rows.back()[3] } });
        }
    } while (int(rows.size()) == kActivityPage);

    // The log by key from the message's first entry, its own fields only.
    abc::FileManager &log = Access_KM_MLOG(m_db);
    // The column numbers are kept because step uses them to pick the fields out of each row.
    m_logSoid = log.columnOf("SOID");
    m_logContact = log.columnOf("CONTACT_PERSON");
    m_logStat = log.columnOf("STAT");
    m_log = std::make_unique<abc::SliceReader>(
        log, log.info().keyIndex("DK_SOID"), std::vector<int> { m_logSoid, m_logContact, m_logStat });
    // The reader starts from the key value in the log's record buffer, so SOID is set there before
    // from is called.
    log.clearBuffer();
    KM_MLOG_RECORD(m_db).SOID = m_oid;
    m_log->from(1);
    m_done = false;
    return true;
}

// Takes up to `entries` log entries and returns whether to call again. True does not promise more
// entries: when the message's last entry also fills a slice, only the next call finds the end.
bool ResponseCounter::step(int entries)
{
    QString contact;
    std::vector<store::SliceRow> slice;
    // A count of zero or less reads nothing and leaves m_done as it was. A failed read ends the
    // counting just as the end of the log does.
    if (!m_done && entries > 0 && (!m_log || m_log->next(entries, slice) || int(slice.size()) < entries))
        m_done = true; // a short slice reached the end of the log
    // A value that holds no string is treated as empty text.
    const auto text = [](const store::Row &row, int c) {
        const QString *t = std::get_if<QString>(&row[std::size_t(c)]);
        return t ? *t : QString();
    };
    for (const store::SliceRow &row : slice) {
        const QString soid = text(row.values, m_logSoid);
        // Entries come in key order, so the first one under another key ends the message's part of
        // the log.
        if (!kmcrm::sameKey(soid, m_oid)) {
            m_done = true;
            break;
        }
        if (rt::clip(soid) != m_oid)
            continue; // the key ignores case; the message's OID does not
        contact = rt::clip(text(row.values, m_logContact));
        // The log drives the count: activities of a contact without a log entry for this message
        // are left out. If the contact has two activities of one type and one of another, the
        // entry raises RESTOTAL by 3, the two types by 2 and 1, and RESUNIQUE by 1.
        const auto found = m_responses.constFind(contact);
        if (found != m_responses.constEnd()) {
            for (const auto &[type, count] : *found) {
                m_figures.RESTOTAL += count;
                m_figures.types[type].count += count;
            }
            ++m_figures.RESUNIQUE;
        }
        // Just the status "1" counts as sent. An empty or other status goes to LISTNOTSEND, so the
        // two always add up to LISTTOTAL.
        if (text(row.values, m_logStat) == u"1")
            ++m_figures.LISTSEND;
        else
            ++m_figures.LISTNOTSEND;
        ++m_figures.LISTTOTAL;
    }
    // The message line names the slice's last contact: one read, not one per entry.
    if (!contact.isEmpty()) {
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).OID = contact;
        // The name turns blank when the contact cannot be fetched. A slice without entries of this
        // message keeps the name from before.
        m_figures.lastContact
            = contacts.fetch("PK_OID").ok() ? rt::clip(KM_CONTACT_RECORD(m_db).NAME1.str()) : QString();
    }
    return !m_done;
}

// Works from the running totals alone, so it may follow each step and simply overwrites its
// earlier results.
void ResponseCounter::update()
{
    ResponseFigures &f = m_figures;
    // These two rates are measured against the messages sent, the rates per type below against the
    // responses counted so far.
    f.RESTOTALPCTG = rate(f.RESTOTAL, f.LISTSEND);
    f.RESUNIQUEPCTG = rate(f.RESUNIQUE, f.LISTSEND);
    CCTRLOBJ codes(m_db);
    // step raises a type's count and RESTOTAL by the same number, so the percentages of the types
    // add up to 100 apart from rounding.
    for (auto &[type, row] : f.types) {
        row.description = codes.GETDESC(QStringLiteral("MD4"), type);
        if (f.RESTOTAL != 0)
            row.percent = rate(row.count, f.RESTOTAL);
    }
}

ResponseAnalysisWindow::ResponseAnalysisWindow(ui::WindowContext &context, QString messageOid)
    : ui::WindowManager(context, QStringLiteral("Q_AnalysisResponse"))
    , m_oid(std::move(messageOid))
{
    setRemembersPlacement(true);
}

ResponseAnalysisWindow::~ResponseAnalysisWindow() = default;

rt::Level ResponseAnalysisWindow::Init()
{
    setTitle(QStringLiteral("Broadcast Response Analysis"));
    setHelpTopic(QStringLiteral("kestrova.chm::report/ResponseAnalysis.htm"));
    m_counter = std::make_unique<ResponseCounter>(kmsys::records(context()));
    // Adds a labelled figure and, when `beside` is given, a second label after it for the
    // percentage.
    const auto field = [this](const QString &label, const QString &name, const QString &beside = QString()) {
        QHBoxLayout *row = addRow(label);
        if (QLayoutItem *caption = row->itemAt(0); caption && caption->widget())
            caption->widget()->setMinimumWidth(140); // the figures line up under one another
        auto *value = new QLabel;
        value->setObjectName(name);
        value->setMinimumWidth(80);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
        if (!beside.isEmpty()) {
            auto *more = new QLabel;
            more->setObjectName(beside);
            row->addWidget(more);
        }
        row->addStretch();
    };
    field(QStringLiteral("Message Name:"), QStringLiteral("MSG_NAME"));
    field(QStringLiteral("Total in mailng list:"), QStringLiteral("LISTTOTAL"));
    field(QStringLiteral("Total sent:"), QStringLiteral("LISTSEND"));
    field(QStringLiteral("Total not send:"), QStringLiteral("LISTNOTSEND"));
    field(QStringLiteral("Total Responses:"), QStringLiteral("RESTOTAL"), QStringLiteral("RESTOTALPCTGSTR"));
    field(QStringLiteral("Unique Responses:"), QStringLiteral("RESUNIQUE"), QStringLiteral("RESUNIQUEPCTGSTR"));
    // field aligns its value to the right, which suits figures; the message name is set back to
    // the left.
    qobject_cast<QLabel *>(control(QStringLiteral("MSG_NAME")))->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_types = new QTreeWidget;
    m_types->setObjectName(QStringLiteral("TYPELIST"));
    m_types->setRootIsDecorated(false);
    m_types->setHeaderLabels({ QStringLiteral("Response Type"), QStringLiteral("Description"), QStringLiteral("Count"),
        QStringLiteral("%") });
    m_types->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout()->addWidget(m_types, 1);
    auto *message = new QLabel;
    message->setObjectName(QStringLiteral("MSG1"));
    layout()->addWidget(message);
    QHBoxLayout *buttons = addRow();
    buttons->addStretch();
    // Cancel drops the results; Close ends a finished analysis.
    addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
    addButton(
        QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
    keepAtBottom(buttons);
    window()->resize(560, 460);

    // A failed start still opens the window, with the figures at zero and Close as the button
    // left. No timer is created, so nothing is counted.
    if (!m_counter->start(m_oid)) {
        show();
        control(QStringLiteral("Cancel"))->hide();
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read message record."));
        return rt::Level::Benign;
    }
    control(QStringLiteral("Close"))->hide();
    // Also stands for the busy cursor being set. slice and Kill restore the cursor only while this
    // is true, so the one override is undone once.
    m_running = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_timer = new QTimer(window());
    // With an interval of 0 the timer fires once the waiting events are handled, so Cancel can
    // still be pressed between slices.
    m_timer->setInterval(0);
    QObject::connect(m_timer, &QTimer::timeout, window(), [this] { slice(); });
    m_timer->start();
    show();
    return rt::Level::Benign;
}

// Covers a window closed in the middle of a run. After a finished run m_running is already false,
// so the cursor is not restored twice; after a failed start m_timer is still null.
void ResponseAnalysisWindow::Kill()
{
    if (m_timer)
        m_timer->stop();
    if (m_running)
        QGuiApplication::restoreOverrideCursor();
    m_running = false;
}

void ResponseAnalysisWindow::slice()
{
    if (!m_running)
        return;
    const bool more = m_counter->step(kSlice);
    m_counter->update();
    // m_running is still true here even on the last slice, so show writes the contact's name to
    // MSG1 first and the closing text below replaces it.
    show();
    if (more)
        return;
    m_running = false;
    m_timer->stop();
    QGuiApplication::restoreOverrideCursor();
    control(QStringLiteral("Close"))->show();
    control(QStringLiteral("Cancel"))->hide();
    qobject_cast<QLabel *>(control(QStringLiteral("MSG1")))->setText(QStringLiteral("Analyze process done."));
}

// The labels are used without a null check, so Init must have created them all, with m_types and
// m_counter, before the first call.
void ResponseAnalysisWindow::show()
{
    const ResponseFigures &f = m_counter->figures();
    const auto set = [this](const char *name, const QString &text) {
        qobject_cast<QLabel *>(control(QString::fromLatin1(name)))->setText(text);
    };
    const QString count = QStringLiteral("@n_8");
    set("MSG_NAME", m_counter->messageName().left(40));
    set("LISTTOTAL", rt::FORMAT(f.LISTTOTAL, count).trimmed());
    set("LISTSEND", rt::FORMAT(f.LISTSEND, count).trimmed());
    set("LISTNOTSEND", rt::FORMAT(f.LISTNOTSEND, count).trimmed());
    set("RESTOTAL", rt::FORMAT(f.RESTOTAL, count).trimmed());
    set("RESUNIQUE", rt::FORMAT(f.RESUNIQUE, count).trimmed());
    set("RESTOTALPCTGSTR", rateText(f.RESTOTALPCTG));
    set("RESUNIQUEPCTGSTR", rateText(f.RESUNIQUEPCTG));
    // Outside a run the message line is left alone, so a failed start keeps it empty.
    if (m_running)
        set("MSG1", QString(QStringLiteral("Analyzing ") + f.lastContact).left(40));
    // The list is rebuilt on each call. The tree owns its items and clear deletes them, so the
    // bare new below needs no delete.
    m_types->clear();
    for (const auto &[type, row] : f.types)
        new QTreeWidgetItem(m_types,
            { type, row.description.left(30), rt::FORMAT(row.count, count).trimmed(),
                rt::FORMAT(row.percent, QStringLiteral("@n_6.2")).trimmed() });
}

ReportCommand responseAnalysisCommand()
{
    ReportCommand command;
    // The `first` of the run is taken as the OID of the message to analyse.
    command.open = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        return std::make_unique<ResponseAnalysisWindow>(context, run.first);
    };
    return command;
}

} // namespace kmrpta
