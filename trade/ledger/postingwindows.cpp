/*
 * Shows the window that locks or unlocks a range of ledger documents, picked by number or by date,
 * and carries out the run while the window stays responsive. Both modes use one window class;
 * locking adds boxes for the document types to include. OK turns the entries into a range and a
 * list of codes, then steps a PostingRun in a loop that lets window events in between slices of
 * work. The pointer to that run is set just while the loop lasts, and OK, Cancel and closing use
 * it to tell a busy window from an idle one.
 */
#include "trade/ledger/postingwindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxbal.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_acc.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/lookups/lookup.h"
#include "sys/records.h"
#include "trade/objects/codes.h"
#include "trade/objects/posting.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <optional>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// How long the run works before the window gets a turn to repaint and take a Cancel.
constexpr int kSliceMs = 40;
constexpr int kMessageWidth = 40;

// The wording for one document code; firstChoice captions the radio button of the number range.
struct WindowTexts {
    const char *code;
    const char *lockTitle;
    const char *unlockTitle;
    const char *firstChoice;
};

constexpr WindowTexts kTexts[] = {
    { "ARB", "Lock Customer Invoice Record", "Unlock Customer Invoice", "Invoice No:" },
    { "ACS", "Lock Customer Cash Sales Record", "Unlock Cash Sales", "Cash Sales No:" },
    { "ADN", "Lock Customer Debit Note Record", "Unlock Customer Debit Note", "Debit Note No:" },
    { "ACN", "Lock Customer Credit Note Record", "Unlock Customer Credit Note", "Credit Note No:" },
    { "ARR", "Lock Customer Receipt Record", "Unlock Customer Receipt", "Receipt No:" },
    { "BNK", "Lock Bank Book Entries Record", "Unlock Bank Book Entries", "Document No:" },
};

// Returns null for a code outside the table; Init() then shows an empty title and the general
// "Document No:" caption.
const WindowTexts *textsOf(const QString &code)
{
    for (const WindowTexts &t : kTexts)
        if (sameCode(code, s(t.code)))
            return &t;
    return nullptr;
}

// One window for both modes. The widgets are built in Init(), so the pointers below stay null
// until then, and the type boxes exist only when locking.
class PostingWindow : public ui::WindowManager
{
public:
    PostingWindow(ui::WindowContext &context, PostingMode mode, const QString &code)
        : WindowManager(context, mode == PostingMode::Lock ? s("ARPost") : s("ArUnPost"))
        , m_mode(mode)
        , m_code(rt::clip(code))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // The first file that fails to open ends Init() with Notify, before any control is built.
        for (abc::FileManager *file : { &kmdata::Access_GLEDGER(db), &kmdata::Access_LETRANS(db),
                 &kmdata::Access_LETXSUB(db), &kmdata::Access_LETXBAL(db), &kmdata::Access_SYS_ACC(db),
                 &kmdata::Access_A_LETRANS(db), &kmdata::Access_A_LETXSUB(db) })
            if (GV_CHKOPEN.OPENFILE(*file))
                return rt::Level::Notify;
        // A new chart has no accounts: without them nothing could ever be locked.
        if (store::Error e = seedPostingAccounts(db))
            rt::message(s("Unable to add the default G/L accounts.|File error: ") + e.text() + s("|File: ") + e.file,
                rt::kInformationWindow, rt::Icon::Exclamation);
        const WindowTexts *texts = textsOf(m_code);
        const bool locking = m_mode == PostingMode::Lock;
        setTitle(texts ? s(locking ? texts->lockTitle : texts->unlockTitle) : QString());
        // The list's current document fills both number bounds, so pressing OK straight away takes
        // that one document. With a blank buffer both stay empty and range() refuses them.
        const QString current = rt::clip(kmdata::LETRANS_RECORD(db).DOC_NO.str());

        auto *by = new QGroupBox(locking ? s("Lock By:") : s("Unlock By:"), window());
        auto *grid = new QGridLayout(by);
        m_byNumber = radio(s("ByNumber"), texts ? s(texts->firstChoice) : s("Document No:"));
        m_byDate = radio(s("ByDate"), locking ? s("Transaction Date:") : s("Date"));
        auto *choice = new QButtonGroup(window());
        choice->addButton(m_byNumber);
        choice->addButton(m_byDate);
        grid->addWidget(m_byNumber, 0, 0);
        grid->addLayout(rangeRow(s("FirstNo"), s("LastNo"), m_firstNo, m_lastNo, m_numberTo), 0, 1);
        grid->addWidget(m_byDate, 1, 0);
        grid->addLayout(rangeRow(s("FirstDate"), s("LastDate"), m_firstDate, m_lastDate, m_dateTo), 1, 1);
        for (QLineEdit *entry : { m_firstNo, m_lastNo })
            entry->setMaxLength(10);
        // The picture is fetched by a callback each time it is needed, not fixed when the window
        // is built.
        for (QLineEdit *entry : { m_firstDate, m_lastDate })
            checkAsDate(entry, [] { return GV_CSYSTEM.datePicture(); });
        m_firstNo->setText(current);
        m_lastNo->setText(current);
        layout()->addWidget(by);

        if (locking) {
            auto *types = new QGroupBox(s("Transaction type:"), window());
            auto *column = new QVBoxLayout(types);
            for (const PostingType &type : postingTypes()) {
                auto *box = new QCheckBox(s(type.box), types);
                // The object name carries the document code: codes() reads it back from the ticked
                // boxes, so it must stay a bare code. The list's own type starts ticked.
                box->setObjectName(s(type.code));
                box->setChecked(sameCode(m_code, s(type.code)));
                column->addWidget(box);
                m_boxes.push_back(box);
            }
            layout()->addWidget(types);
        }
        for (QLabel **line : { &m_message1, &m_message2 }) {
            *line = new QLabel(window());
            (*line)->setObjectName(line == &m_message1 ? s("Message1") : s("Message2"));
            (*line)->setMinimumWidth(kMessageWidth * window()->fontMetrics().averageCharWidth());
            layout()->addWidget(*line);
        }
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { ok(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { cancel(); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        // Set before the handlers are connected, so this does not trigger choose(); the call below
        // does the first enabling once.
        m_byNumber->setChecked(true);
        for (QRadioButton *r : { m_byNumber, m_byDate })
            QObject::connect(r, &QRadioButton::toggled, window(), [this](bool on) {
                // One click toggles both buttons of the exclusive group; acting on the one
                // switched on runs choose() once per change.
                if (on)
                    choose();
            });
        choose();
        return rt::Level::Benign;
    }

protected:
    bool canClose() override
    {
        // Closing during a run ends it after the document in hand; the run then closes the window.
        if (m_run) {
            m_run->stop();
            return false;
        }
        return true;
    }

private:
    QRadioButton *radio(const QString &name, const QString &caption)
    {
        auto *r = new QRadioButton(caption, window());
        r->setObjectName(name);
        return r;
    }

    // Builds "from - to" entries and hands the three widgets back through the reference
    // parameters, for choose() to enable and disable.
    QHBoxLayout *rangeRow(const QString &first, const QString &last, QLineEdit *&from, QLineEdit *&to, QLabel *&between)
    {
        auto *row = new QHBoxLayout;
        // The kind of row is told by the control name: "FirstDate" gives both bounds a calendar
        // button, any other name gives plain entries.
        const bool dates = first == u"FirstDate";
        from = boundEntry(row, first, dates);
        between = new QLabel(s("to"), window());
        row->addWidget(between);
        to = boundEntry(row, last, dates);
        return row;
    }

    // A bound's entry; a date's with its calendar button beside it.
    QLineEdit *boundEntry(QHBoxLayout *row, const QString &name, bool date)
    {
        QLineEdit *entry = addEntry(row, name, 12);
        if (date) {
            // choose() finds this button by its name, the entry's name plus "Calendar", so the two
            // must change together.
            QAbstractButton *calendar = addButton(
                name + s("Calendar"), s("..."),
                [entry] {
                    // The calendar opens on the date already typed. A result of kNoDate leaves the
                    // entry as it was.
                    const rt::Date chosen = VQXAPI_CALENDAR(rt::deformatDate(entry->text(), GV_CSYSTEM.datePicture()));
                    if (chosen != rt::kNoDate)
                        entry->setText(rt::FORMAT(chosen, GV_CSYSTEM.datePicture()).trimmed());
                },
                row);
            calendar->setToolTip(s("Select a Date"));
            calendar->setFixedWidth(calendar->sizeHint().height() + 8);
        }
        return entry;
    }

    // The choice enables its own bounds and clears the other's.
    void choose()
    {
        const bool byDate = m_byDate->isChecked();
        // Disabling covers the "to" label as well, so the whole row greys out; the null tests skip
        // a control that does not exist.
        for (QWidget *w : { static_cast<QWidget *>(m_firstNo), static_cast<QWidget *>(m_lastNo),
                 static_cast<QWidget *>(m_numberTo) })
            if (w)
                w->setEnabled(!byDate);
        for (QWidget *w : { static_cast<QWidget *>(m_firstDate), static_cast<QWidget *>(m_lastDate),
                 static_cast<QWidget *>(m_dateTo), control(s("FirstDateCalendar")), control(s("LastDateCalendar")) })
            if (w)
                w->setEnabled(byDate);
        // Clearing is not undone: after switching to dates and back, the number Init() filled in
        // is gone and must be typed again.
        if (byDate) {
            m_firstNo->clear();
            m_lastNo->clear();
        } else {
            m_firstDate->clear();
            m_lastDate->clear();
        }
    }

    // During a run this only asks it to stop; the loop in ok() then ends and closes the window as
    // completed. Without a run the window is cancelled directly.
    void cancel()
    {
        if (m_run)
            m_run->stop();
        else
            post(ui::RequestCancelled);
    }

    // The range, or nothing when a bound is missing or out of order (the cursor then on it).
    std::optional<PostingRange> range()
    {
        PostingRange range;
        range.byDate = m_byDate->isChecked();
        if (!range.byDate) {
            range.firstNo = rt::clip(m_firstNo->text());
            range.lastNo = rt::clip(m_lastNo->text());
            // The bounds are tested in order, so the cursor lands on the first empty one.
            for (QLineEdit *bound : { m_firstNo, m_lastNo })
                if (rt::clip(bound->text()).isEmpty()) {
                    bound->setFocus();
                    return std::nullopt;
                }
            // Equal bounds pass: the same number in both entries takes a single document.
            if (compareCodes(range.lastNo, range.firstNo) < 0)
                return outOfOrder(m_firstNo);
            return range;
        }
        range.firstDate = rt::deformatDate(m_firstDate->text(), GV_CSYSTEM.datePicture());
        range.lastDate = rt::deformatDate(m_lastDate->text(), GV_CSYSTEM.datePicture());
        // Equal dates pass too, which takes the documents of one day.
        if (range.lastDate < range.firstDate)
            return outOfOrder(m_firstDate);
        return range;
    }

    // Reports the error and returns the empty range, so that range() can refuse in a single return
    // statement.
    std::optional<PostingRange> outOfOrder(QLineEdit *bound)
    {
        rt::message(s("Starting value must be smaller than ending value."));
        bound->setFocus();
        return std::nullopt;
    }

    // Unlocking covers just the code the window was opened for; locking covers whichever types are
    // ticked.
    QStringList codes() const
    {
        if (m_mode == PostingMode::Unlock)
            return { m_code };
        QStringList out;
        for (QCheckBox *box : m_boxes)
            if (box->isChecked())
                out << box->objectName();
        return out;
    }

    void ok()
    {
        // processEvents() below can deliver clicks and keys while a run is active; this keeps a
        // second run from starting inside the first.
        if (m_run)
            return;
        const std::optional<PostingRange> bounds = range();
        if (!bounds)
            return;
        // When locking, the loop below asks for the right of each ticked type, the window's own
        // included, and one refusal ends the attempt before anything is locked.
        const QStringList ticked = codes();
        // The caller checked its own type's right: every further type ticked here needs its own.
        if (m_mode == PostingMode::Lock)
            for (const QString &code : ticked)
                if (!kmsys::lookupAccess(postingType(code)->lockRight))
                    return;
        PostingRun run(kmsys::records(context()), m_mode, ticked, *bounds);
        // From here until it is cleared, cancel() and canClose() act on the run instead of closing
        // the window. It points to a local variable, so it must be cleared before this method
        // returns.
        m_run = &run;
        control(s("OK"))->setEnabled(false);
        QElapsedTimer slice;
        slice.start();
        // step() does one piece of work and returns false once the run is over or has been
        // stopped. A stop request gets in through processEvents(), so it takes effect between
        // steps and not inside one.
        while (run.step()) {
            m_message1->setText(run.progressText());
            m_message2->setText(run.documentText());
            // With steps of 5 ms the window gets its turn after the eighth, at 40 ms; with steps
            // of 100 ms it gets one after each.
            if (slice.elapsed() >= kSliceMs) {
                QCoreApplication::processEvents();
                slice.restart();
            }
        }
        // Cleared before finish() and the closing request: while it is set, canClose() answers
        // false and the window would stay open. OK is not enabled again because the window is
        // about to close.
        m_run = nullptr;
        run.finish();
        post(ui::RequestCompleted);
    }

    PostingMode m_mode;
    QString m_code;
    QRadioButton *m_byNumber = nullptr;
    QRadioButton *m_byDate = nullptr;
    QLineEdit *m_firstNo = nullptr;
    QLineEdit *m_lastNo = nullptr;
    QLineEdit *m_firstDate = nullptr;
    QLineEdit *m_lastDate = nullptr;
    QLabel *m_numberTo = nullptr;
    QLabel *m_dateTo = nullptr;
    QLabel *m_message1 = nullptr;
    QLabel *m_message2 = nullptr;
    // In the order of postingTypes(); empty when unlocking. The boxes belong to their group box.
    std::vector<QCheckBox *> m_boxes;
    // Not owned: the run is a local of ok(), and null means that no run is active.
    PostingRun *m_run = nullptr;
};

} // namespace

void ARPost(ui::WindowContext &context, const QString &code)
{
    PostingWindow window(context, PostingMode::Lock, code);
    window.run();
}

void ArUnPost(ui::WindowContext &context, const QString &code)
{
    PostingWindow window(context, PostingMode::Unlock, code);
    window.run();
}

} // namespace kmtrade
