/*
 * Runs a knowledge base search inside a window without blocking it. Init builds the controls,
 * start checks the input and creates the search object, and slice reads articles for a short time
 * and queues itself again until the search ends. finish then copies the hits into the table and
 * gives back the cursor and the button. The search object doubles as the running flag: it exists
 * from start until finish takes it or Kill drops it. Table row i and entry i of the hit vector
 * describe the same hit, and goTo relies on that to open the article behind the selected row.
 */
#include "desk/kbsearch.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/kblists.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

namespace
{

// How long one slice of the search reads before the window's events run again.
constexpr int kSliceMs = 40;

} // namespace

KnowledgebaseSearch::KnowledgebaseSearch(ui::WindowContext &context)
    : WindowManager(context, QStringLiteral("Q_Knowledgebase"))
{
}

KnowledgebaseSearch::~KnowledgebaseSearch() = default;

// Both tables are opened before any control is made, so a failed open returns Notify with the
// control pointers still null.
rt::Level KnowledgebaseSearch::Init()
{
    abc::Context &db = kmsys::records(context());
    for (abc::FileManager *fm : { &kmdata::Access_HV_NOTE_MEMO(db), &kmdata::Access_HV_NOTES(db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return rt::Level::Notify;
    setTitle(QStringLiteral("Search knowledgebase"));

    m_list = new QTableWidget(0, 3);
    m_list->setObjectName(QStringLiteral("LIST1"));
    m_list->setHorizontalHeaderLabels(
        { QStringLiteral("Topic"), QStringLiteral("Date created"), QStringLiteral("Matched") });
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    // goTo works from the current row alone, so one whole row is selected at a time. The cells are
    // copies of the hits, and editing them would change nothing in the tables.
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setColumnWidth(0, m_list->fontMetrics().averageCharWidth() * 50);
    layout()->addWidget(m_list, 1);

    auto *fields = new QHBoxLayout;
    m_topic = new QCheckBox(QStringLiteral("Topic"));
    m_topic->setObjectName(QStringLiteral("FLD_1"));
    m_text = new QCheckBox(QStringLiteral("Topic text"));
    m_text->setObjectName(QStringLiteral("FLD_2"));
    fields->addWidget(m_topic);
    fields->addWidget(m_text);
    fields->addStretch();
    fields->addWidget(new QLabel(QStringLiteral("Records found:")));
    m_count = new QLabel(QStringLiteral("0"));
    m_count->setObjectName(QStringLiteral("RECNO"));
    fields->addWidget(m_count);
    layout()->addLayout(fields);

    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Search String:")));
    m_mode = new QComboBox;
    m_mode->setObjectName(QStringLiteral("QSEARCHTYPE"));
    // The match mode travels as the item's data and start() reads it back from there, so the
    // captions and their order can change without changing the search.
    m_mode->addItem(QStringLiteral("Contains"), static_cast<int>(kb::Match::Contains));
    m_mode->addItem(QStringLiteral("Starts with"), static_cast<int>(kb::Match::StartsWith));
    m_mode->addItem(QStringLiteral("Ends with"), static_cast<int>(kb::Match::EndsWith));
    search->addWidget(m_mode);
    m_string = new QLineEdit;
    m_string->setObjectName(QStringLiteral("SEARCHSTR"));
    m_string->setMaxLength(50);
    // Enter in the search string starts the search, as in the quick searches.
    QObject::connect(m_string, &QLineEdit::returnPressed, window(), [this] { start(); });
    search->addWidget(m_string, 1);
    layout()->addLayout(search);

    auto *buttons = new QHBoxLayout;
    addButton(
        QStringLiteral("StartSearch"), QStringLiteral("Start Search"), [this] { start(); }, buttons);
    addButton(
        QStringLiteral("GoTo"), QStringLiteral("Go to"), [this] { goTo(); }, buttons);
    buttons->addStretch();
    addButton(
        QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
    layout()->addLayout(buttons);
    kb::showAtDesignedSize(*this, QSize(720, 520));
    return rt::Level::Benign;
}

// Dropping the search makes a slice that still runs from the timer return at once. Override
// cursors form an application-wide stack in Qt, so the one pushed by start() must be popped
// exactly once, here or in finish(); m_cursorSet records whether that is still due.
void KnowledgebaseSearch::Kill()
{
    m_search.reset();
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
    WindowManager::Kill();
}

QStringList KnowledgebaseSearch::resultRow(int row) const
{
    QStringList out;
    // A cell without an item gives an empty string, so the result has one entry for each column.
    for (int c = 0; c < m_list->columnCount(); ++c)
        out << (m_list->item(row, c) ? m_list->item(row, c)->text() : QString());
    return out;
}

int KnowledgebaseSearch::resultCount() const
{
    return m_list->rowCount();
}

void KnowledgebaseSearch::selectResult(int row)
{
    m_list->setCurrentCell(row, 0);
}

void KnowledgebaseSearch::start()
{
    // Disabling the button is not enough to prevent a second start, because Enter in the search
    // string also comes here.
    if (m_search)
        return;
    if (rt::clip(m_string->text()).isEmpty()) {
        rt::message(QStringLiteral("Search string is blank."), rt::kInformationWindow, rt::Icon::Exclamation);
        m_string->setFocus();
        return;
    }
    if (!m_topic->isChecked() && !m_text->isChecked()) {
        rt::message(QStringLiteral("No search field selected."), rt::kInformationWindow, rt::Icon::Exclamation);
        m_topic->setFocus();
        return;
    }
    // The hits and the rows are emptied together, so no row of the last search can point at an
    // entry that is gone.
    m_hits.clear();
    m_list->setRowCount(0);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_cursorSet = true;
    m_search = std::make_unique<kb::Search>(m_string->text(), static_cast<kb::Match>(m_mode->currentData().toInt()),
        m_topic->isChecked(), m_text->isChecked());
    if (QWidget *button = control(QStringLiteral("StartSearch")))
        button->setEnabled(false);
    // A zero timer fires once control is back in the event loop, so the first slice does not hold
    // up this click. The timer is tied to window(), and Qt drops the call if that object is
    // destroyed first.
    QTimer::singleShot(0, window(), [this] { slice(); });
}

void KnowledgebaseSearch::slice()
{
    if (!m_search)
        return;
    // step() answers true while another call is needed. The status line waits for the first
    // article, since there is no last topic before that.
    const bool more = m_search->step(kSliceMs);
    if (m_search->articles() > 0)
        showFrameStatus(QString::number(m_search->articles()) + QStringLiteral("  ") + m_search->lastTopic());
    if (more)
        QTimer::singleShot(0, window(), [this] { slice(); });
    else
        finish();
}

void KnowledgebaseSearch::finish()
{
    // Taking the search out of the member ends the running state first, while the local keeps the
    // hits and the error readable until the end of the function.
    const std::unique_ptr<kb::Search> done = std::move(m_search);
    m_hits = done->hits();
    const QString picture = GV_CSYSTEM.FM.DT.str();
    // The rows must exist before the cells are set, as QTableWidget does not place an item in a
    // row it does not have.
    m_list->setRowCount(static_cast<int>(m_hits.size()));
    for (int i = 0; i < static_cast<int>(m_hits.size()); ++i) {
        const kb::SearchHit &hit = m_hits[i];
        m_list->setItem(i, 0, new QTableWidgetItem(rt::clip(hit.topic)));
        m_list->setItem(i, 1, new QTableWidgetItem(rt::FORMAT(QString::number(hit.created), picture).trimmed()));
        m_list->setItem(i, 2, new QTableWidgetItem(hit.field));
    }
    if (!m_hits.empty())
        m_list->setCurrentCell(0, 0);
    // This counts matches, not articles: one found by its topic and also by its text has two rows.
    // Four articles, one of them matching both ways, show 5.
    m_count->setText(QString::number(m_hits.size()));
    showFrameStatus(QStringLiteral("Search Completed."));
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
    if (QWidget *button = control(QStringLiteral("StartSearch")))
        button->setEnabled(true);
    // An error does not discard the hits found before it; they stay listed, and the message about
    // the result follows this one.
    if (done->error())
        rt::message(QStringLiteral("Unable to read the knowledge base.|") + done->error().text(),
            rt::kInformationWindow, rt::Icon::Exclamation);
    if (!m_hits.empty())
        rt::message(QStringLiteral("Records found: ") + QString::number(m_hits.size()), rt::kInformationWindow,
            rt::Icon::Information);
    else
        rt::message(QStringLiteral("NO record found."), rt::kInformationWindow, rt::Icon::Exclamation);
}

void KnowledgebaseSearch::goTo()
{
    if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 7136))) {
        OverWrite2(QString(), QString(), noAccessText());
        if (QWidget *button = control(QStringLiteral("GoTo")))
            button->setFocus();
        return;
    }
    // With nothing selected the current row is -1, which the range test below turns into the "No
    // knowledgebase record." message.
    const int row = m_list->currentRow();
    abc::FileManager &notes = kmdata::Access_HV_NOTES(kmsys::records(context()));
    bool found = false;
    if (row >= 0 && row < static_cast<int>(m_hits.size())) {
        // The hit holds only an id and display values, so the record is fetched afresh. This also
        // notices an article deleted since the search, and it leaves the record in the buffer of
        // the context handed to UpdateKnowledgebase.
        notes.clearBuffer();
        notes.rec<kmdata::HV_NOTES_Record>().OID = m_hits[row].oid;
        found = notes.fetch("PK_OID").ok();
    }
    if (!found) {
        rt::message(QStringLiteral("No knowledgebase record."), rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    ui::WindowContext &c = context();
    // The request must be set before the form is called and is reset afterwards, so that a later
    // call on this context does not inherit ChangeRecord.
    c.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateKnowledgebase(c);
    c.GLOBALREQUEST() = ui::NoRequest;
}

std::unique_ptr<ui::WindowManager> makeQ_Knowledgebase(ui::WindowContext &context)
{
    return std::make_unique<KnowledgebaseSearch>(context);
}
