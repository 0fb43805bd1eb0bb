/*
 * Runs a report on a worker behind a progress window, hands the run to the previewer, and builds
 * the prompts that ask for a report's ranges. runReportFrame takes the LiveRun out of the closed
 * progress window and either previews it while it is still working or waits for its result and
 * acts on the status. ReportPrompt collects range rows, checks them on OK and keeps the accepted
 * answers in a memory shared by the prompts of the process. Two row sources feed reports from a
 * table, one in key order and one by record number.
 */
#include "reports/frame/reportframe.h"

#include "reports/frame/dateentry.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/kmrpta.h"
#include "reports/frame/previewer.h"

#include <QButtonGroup>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

// Tells whether a table's path lies in the private temporary folder. The table itself need not
// exist, but its folder must, as canonicalFilePath gives an empty text for a missing path and the
// answer is then no.
bool isPrivateWorkTable(const QString &path)
{
    const QString root = QFileInfo(rt::privateTempDir()).canonicalFilePath();
    if (root.isEmpty() || path.isEmpty())
        return false;
    // A work table lives in the database of its folder: the folder, links and ".." resolved, must
    // be the private folder or one inside it.
    const QFileInfo table(path);
    const QString folder = QFileInfo(table.absolutePath()).canonicalFilePath();
    // The slash keeps a neighbour with the same beginning out: with the root /tmp/km, the folder
    // /tmp/km/a is inside but /tmp/km2 is not.
    return !table.fileName().isEmpty() && !folder.isEmpty() && (folder == root || folder.startsWith(root + u'/'));
}

// The caller owns the context. The report error handler is set before it is handed out, so it is
// in place when tables are first used.
std::unique_ptr<abc::Context> makeReportContext()
{
    auto context = std::make_unique<abc::Context>(kmdata::registry());
    context->setErrors(kmrptaErrors());
    return context;
}

// Takes the name from the company's SY3 record and falls back to COMNAME when the table does not
// open, the record is missing or its name is blank.
QString reportCompanyName()
{
    abc::Context context(kmdata::registry());
    abc::FileManager &defs = kmdata::Access_SYSDEF(context);
    if (GV_CHKOPEN.OPENFILE(defs, QStringLiteral("S")).ok()) {
        auto &def = defs.rec<kmdata::SYSDEF_Record>();
        // def refers to the record buffer, so clearing must come before the key fields are filled,
        // or it would wipe them.
        defs.clearBuffer();
        def.TYPE1 = "SY3";
        def.CODESTR = GV_CSYSTEM.KM.COMPANY.str();
        if (defs.fetch("PK_TYPE1").ok()) {
            const QString name = rt::clip(def.DESC2.str().left(60));
            if (!name.isEmpty())
                return name;
        }
    }
    return rt::clip(GV_CSYSTEM.KM.COMNAME.str());
}

// Sets up a new reading. The table is borrowed and must outlive the reading; a null table gives a
// reading without rows and without an error.
void KeyOrderRows::reset(
    abc::FileManager *table, int key, int components, std::function<bool()> within, long long count)
{
    m_table = table;
    m_key = key;
    m_components = components;
    m_within = std::move(within);
    m_count = count;
}

report::Error KeyOrderRows::open()
{
    if (!m_table)
        return {};
    // With components, the start is taken from key values already in the table's record, so the
    // caller must fill them before open(). With none, the reading follows the key without such a
    // start.
    if (m_components > 0)
        m_table->setFrom(m_key, m_components);
    else
        m_table->set(m_key);
    return {};
}

bool KeyOrderRows::next()
{
    if (!m_table || !m_table->next().ok())
        return false;
    // The test looks at the row just read into the table's buffer. The first row that fails it
    // ends the reading, so it must describe one unbroken stretch of the key. Without a test, the
    // reading goes on to the end of the table.
    return !m_within || m_within();
}

void FileOrderRows::reset(abc::FileManager *table, long long count)
{
    m_table = table;
    m_count = count;
    // Both counters start at zero, and next() adds one before it reads, so the first record number
    // tried is 1.
    m_read = 0;
    m_rowid = 0;
}

// Tries record numbers in turn and skips those without a record, until count rows were found. With
// rows 1, 2 and 5 and a count of 3, the third call passes over 3 and 4 and returns 5, and the
// fourth returns false. One call tries at most 1000 numbers, which keeps it from searching without
// end when the count is larger than the rows present.
bool FileOrderRows::next()
{
    for (int missing = 0; m_table && m_read < m_count && missing < 1000; ++missing)
        if (m_table->get(++m_rowid).ok()) {
            ++m_read;
            return true;
        }
    return false;
}

namespace
{

// How long after its first page a run may take to end before the previewer shows it unfinished.
constexpr int kWholeWithinMs = 200;

} // namespace

ReportProgressWindow::ReportProgressWindow(
    ui::WindowContext &context, report::ReportProcedure &procedure, const QString &title)
    : ui::WindowManager(context, procedure.procedureName())
    , m_procedure(procedure)
    , m_title(title)
    , m_run(std::make_unique<report::LiveRun>(procedure, kmrptaErrors()))
{
}

ReportProgressWindow::~ReportProgressWindow()
{
    // The run is null once takeRun has moved it out. Otherwise its observers, which point at this
    // window, are taken off before the window is gone.
    if (m_run) {
        m_run->setObserver({});
        m_run->progress().setObserver({});
    }
}

int ReportProgressWindow::percent() const
{
    return m_run ? m_run->progress().percent() : 0;
}

rt::Level ReportProgressWindow::Init()
{
    setTitle(m_title);
    m_bar = new QProgressBar(window());
    m_bar->setObjectName(QStringLiteral("THERMOMETER"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(260);
    m_text = new QLabel(window());
    m_text->setObjectName(QStringLiteral("USERSTRING"));
    m_percent = new QLabel(QStringLiteral("0%"), window());
    m_percent->setObjectName(QStringLiteral("PCTTEXT"));
    m_percent->setAlignment(Qt::AlignCenter);
    layout()->addWidget(m_bar);
    layout()->addWidget(m_text);
    layout()->addWidget(m_percent);
    addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { cancel(); });

    // The worker tells its progress and its pages to this window's thread; the observers are taken
    // away before the window goes.
    QDialog *dialog = window();
    // The observer is called on the worker, so it only queues the change, and the widgets are
    // touched on the window's own thread. The values are captured by copy because the call runs
    // later. With the dialog as its context, Qt drops a queued call once the dialog is destroyed.
    m_run->progress().setObserver([this, dialog](int percent, const QString &text) {
        QMetaObject::invokeMethod(
            dialog,
            [this, percent, text] {
                m_bar->setValue(percent);
                m_percent->setText(QString::number(percent) + QLatin1Char('%'));
                m_text->setText(text);
            },
            Qt::QueuedConnection);
    });
    m_run->setObserver([this, dialog] {
        QMetaObject::invokeMethod(dialog, [this] { runMoved(); }, Qt::QueuedConnection);
    });
    // Started last, when the widgets and both observers are in place, so that no early progress is
    // missed.
    m_run->start();
    return rt::Level::Benign;
}

void ReportProgressWindow::cancel()
{
    if (!m_run)
        return;
    // Asked before the run is told: No leaves it running, and the next Cancel asks again.
    if (const QString question = m_procedure.cancelQuestion();
        !question.isEmpty() && !rt::confirm(question, rt::kInformationWindow, rt::Button::No))
        return;
    // This only asks the run to stop. The window stays until runMoved sees that the run has ended,
    // and the disabled button prevents a second request meanwhile.
    m_run->cancel();
    if (QWidget *button = control(QStringLiteral("Cancel")))
        button->setEnabled(false);
}

// Decides when the window gives way to the previewer. It is called for each notice from the run
// and once more by the timer; m_handedOver makes the decision final, so calls still queued after
// it do nothing.
void ReportProgressWindow::runMoved()
{
    if (!isOpen() || m_handedOver)
        return;
    // Read once, since the worker may end at any moment and the decisions below must all rest on
    // the same answer.
    const bool ended = m_run->ended();
    // A cancelled run ends here: its first pages are no reason to show it.
    if (!ended && (m_run->pageCount() == 0 || m_run->progress().isCancelled()))
        return;
    // A run that ends within a moment of its first page is shown whole, its page count final.
    if (!ended && !m_firstPage.isValid()) {
        // The first page starts the clock. A run that ends 120 ms later is handed over by its own
        // notice as ended; one still working after the 200 ms is handed over unfinished.
        m_firstPage.start();
        QTimer::singleShot(kWholeWithinMs, window(), [this] { runMoved(); });
        return;
    }
    // Notices of further pages inside the waiting time change nothing.
    if (!ended && m_firstPage.elapsed() < kWholeWithinMs)
        return;
    m_handedOver = true;
    m_run->setObserver({});
    m_run->progress().setObserver({});
    // For an ended run wait() gives the final status, and only a completed one closes the window
    // as completed. An unfinished run counts as shown because it already has pages.
    const bool shown = ended ? m_run->wait().status == report::RunResult::Status::Completed : true;
    post(shown ? ui::RequestCompleted : ui::RequestCancelled);
}

// Passes the run to the caller. The window's other methods allow for the null pointer left behind.
std::unique_ptr<report::LiveRun> ReportProgressWindow::takeRun()
{
    return std::move(m_run);
}

void ReportProgressWindow::Kill()
{
    // A window closed before its run was handed over (Cancel, the close box) ends the run first:
    // its result is then the worker's own, a cancelled run without pages.
    if (m_run && !m_handedOver) {
        // The observers go first, so that the notices caused by cancelling are not queued to a
        // window that is closing. wait() then blocks until the worker has stopped.
        m_run->setObserver({});
        m_run->progress().setObserver({});
        m_run->cancel();
        m_run->wait();
    }
}

// Keeps the caller here until the dialog finishes. The test of isOpen() matters for a window that
// has already closed: its finished signal would not come again and the loop would not end.
void ReportProgressWindow::unscripted()
{
    QEventLoop loop;
    QObject::connect(window(), &QDialog::finished, &loop, &QEventLoop::quit);
    if (isOpen())
        loop.exec();
}

ReportFrameResult runReportFrame(report::ReportProcedure &procedure, const ReportFrameOptions &options)
{
    ReportFrameResult outcome;
    std::unique_ptr<report::LiveRun> run;
    {
        // The block destroys the progress window and its context before a preview opens. The run
        // outlives them because it was moved out.
        ui::WindowContext context;
        ReportProgressWindow progress(context, procedure, options.progressTitle);
        progress.run();
        run = progress.takeRun();
    }
    if (!run)
        return outcome;
    if (!run->ended()) {
        // The first pages are made: the previewer shows them while the run goes on, and stops it
        // when it closes first.
        outcome.printed = previewLiveRun(*run, options.previewTitle, rt::clip(GV_CSYSTEM.UP.USERID.str()),
            GV_CSYSTEM.KM.COMPANY.str(), options.zoom);
        // The preview has closed, so a run still working is stopped. The status is the worker's
        // own, so a report that was shown and closed early can come back as cancelled; printed is
        // kept apart from it.
        run->cancel();
        outcome.status = run->wait().status;
        return outcome;
    }
    report::RunResult result = run->wait();
    switch (result.status) {
    case report::RunResult::Status::Completed:
        outcome.printed = previewRunResult(result, options.previewTitle, rt::clip(GV_CSYSTEM.UP.USERID.str()),
            GV_CSYSTEM.KM.COMPANY.str(), options.zoom);
        break;
    case report::RunResult::Status::NoRecords:
        // Text and title fall back separately, so a procedure may supply just one of them.
        rt::message(result.message.text.isEmpty() ? report::kNoRecordsText : result.message.text,
            result.message.title.isEmpty() ? report::kNoRecordsTitle : result.message.title, rt::Icon::Information);
        break;
    case report::RunResult::Status::Failed:
        // A failure that carries no error ends without a message here, and the caller learns of it
        // from the status.
        if (result.message.isError())
            rt::message(result.message.text, result.message.title, rt::Icon::Exclamation);
        break;
    case report::RunResult::Status::Cancelled:
        break;
    }
    outcome.status = result.status;
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// Prompts

namespace
{

// The answers the prompts remembered in this process, by prompt and entry.
QMutex &memoryMutex()
{
    static QMutex m;
    return m;
}

// Keys are the procedure's name, a slash and the answer's name. A prompt SALES with the range CUST
// keeps its option under SALES/CUST and its ends under SALES/CUST1 and SALES/CUST2, so prompts of
// different procedures do not mix.
QHash<QString, QString> &promptMemory()
{
    static QHash<QString, QString> memory;
    return memory;
}

QString datePicture()
{
    return GV_CSYSTEM.datePicture();
}

} // namespace

ReportPrompt::ReportPrompt(ui::WindowContext &context, const QString &procedure, const QString &caption)
    : ui::WindowManager(context, procedure)
    , m_procedure(procedure)
    , m_caption(caption)
{
}

rt::Level ReportPrompt::Init()
{
    // 1 means not accepted and is replaced by 0 only at the end of ok(), so a window closed in
    // another way counts as cancelled.
    m_result = 1;
    setTitle(m_caption);
    addButton(QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); });
    addButton(QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] {
        m_result = 1;
        post(ui::RequestCancelled);
    });
    return rt::Level::Benign;
}

// Builds one row: the label, the optional All and Selected buttons, and the two entries. The
// object names come from the range's name, CUST giving CUST_ALL, CUST_SEL, CUST1 and CUST2, and
// the entry names are also the keys of the answers.
ReportPrompt::Range &ReportPrompt::makeRange(const QString &name, const QString &label, bool isDate, bool hasOption)
{
    auto range = std::make_unique<Range>();
    range->name = name;
    range->isDate = isDate;
    range->hasOption = hasOption;
    QWidget *parent = window();
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    if (hasOption) {
        range->all = new QRadioButton(QStringLiteral("All"), parent);
        range->all->setObjectName(name + QStringLiteral("_ALL"));
        range->selected = new QRadioButton(QStringLiteral("Selected:"), parent);
        range->selected->setObjectName(name + QStringLiteral("_SEL"));
        auto *group = new QButtonGroup(parent);
        group->addButton(range->all);
        group->addButton(range->selected);
        row->addWidget(range->all);
        row->addWidget(range->selected);
    }
    range->from = new QLineEdit(parent);
    range->from->setObjectName(name + QStringLiteral("1"));
    range->to = new QLineEdit(parent);
    range->to->setObjectName(name + QStringLiteral("2"));
    row->addWidget(range->from, 1);
    range->row = row;
    m_ranges.push_back(std::move(range));
    // The range is held by a unique_ptr, so this address stays valid when the vector grows. The
    // lambdas and the returned reference depend on that.
    Range *r = m_ranges.back().get();
    // A date's calendar or a code's lookup beside each entry.
    const auto side = [this, r, row, isDate](QLineEdit *entry) -> QWidget * {
        // Only a date pair without All and Selected gets a calendar here. Code ranges get their
        // lookup buttons later, in addRange.
        if (isDate && !r->hasOption)
            return makeDateEntry(*this, entry, row);
        return nullptr;
    };
    r->fromButton = side(r->from);
    row->addWidget(new QLabel(QStringLiteral("to"), parent));
    row->addWidget(r->to, 1);
    r->toButton = side(r->to);
    // Ranges go above the OK and Cancel row.
    layout()->insertLayout(std::max(0, layout()->count() - 1), row);
    if (hasOption) {
        const auto apply = [this, r] {
            setRangeOption(r->name, r->all->isChecked() ? QStringLiteral("A") : QStringLiteral("S"));
        };
        // clicked is sent for the user's clicks and not for setChecked, so setRangeOption can set
        // these buttons without calling itself again.
        QObject::connect(r->all, &QRadioButton::clicked, parent, apply);
        QObject::connect(r->selected, &QRadioButton::clicked, parent, apply);
        setRangeOption(name, QStringLiteral("A"));
    }
    return *r;
}

ReportPrompt::Range &ReportPrompt::addRange(const QString &name, const QString &label, bool isDate)
{
    Range &r = makeRange(name, label, isDate, true);
    // Recalled last, so that a remembered answer replaces the "All" set while the row was built.
    recall(r);
    return r;
}

ReportPrompt::Range &ReportPrompt::addRange(const QString &name, const QString &label, CodeLookup lookup)
{
    Range &r = makeRange(name, label, false, true);
    r.lookup = std::move(lookup);
    for (QLineEdit *entry : { r.from, r.to }) {
        // The lookup button sits right of its entry.
        QAbstractButton *button = addButton(
            entry->objectName() + QStringLiteral("_LOOKUP"), QStringLiteral("..."),
            [this, &r, entry] { pickCode(r, entry); }, r.row);
        r.row->insertWidget(r.row->indexOf(entry) + 1, button);
        (entry == r.from ? r.fromButton : r.toButton) = button;
        // Leaving a disabled entry is not checked, as its range then stands at "All".
        QObject::connect(entry, &QLineEdit::editingFinished, window(), [this, &r, entry] {
            if (entry->isEnabled())
                acceptCode(r, entry);
        });
    }
    // Repeated because makeRange set the option before the lookup buttons existed; without this
    // they would stay enabled beside disabled entries.
    setRangeOption(name, QStringLiteral("A"));
    recall(r);
    return r;
}

ReportPrompt::Range &ReportPrompt::addDatePair(const QString &name, const QString &label)
{
    Range &r = makeRange(name, label, true, false);
    // The current period of the system object.
    r.from->setText(rt::FORMAT(GV_CSYSTEM.KM.CUR_START_DATE, datePicture()).trimmed());
    r.to->setText(rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, datePicture()).trimmed());
    recall(r);
    return r;
}

bool ReportPrompt::Range::active() const
{
    // A range without options always counts. Its option buttons are null, so hasOption has to be
    // tested first.
    return !hasOption || selected->isChecked();
}

const ReportPrompt::Range *ReportPrompt::range(const QString &name) const
{
    for (const auto &r : m_ranges)
        if (r->name == name)
            return r.get();
    return nullptr;
}

// Moves the given rows to the top in the given order, and rows not named stay below them. Rows
// made as A, B, C with the order C, A are shown as C, A, B.
void ReportPrompt::showRangesInOrder(std::initializer_list<Range *> order)
{
    int at = 0;
    QWidget *previous = nullptr;
    for (Range *r : order) {
        // removeItem takes the row out without deleting it, and the row must have no parent before
        // it can be inserted again.
        layout()->removeItem(r->row);
        r->row->setParent(nullptr);
        layout()->insertLayout(at++, r->row);
        // The focus follows the rows as shown, not the order they were made in.
        for (QWidget *w : { static_cast<QWidget *>(r->all), static_cast<QWidget *>(r->selected),
                 static_cast<QWidget *>(r->from), r->fromButton, static_cast<QWidget *>(r->to), r->toButton }) {
            // Option and side buttons are null where the range has none, and the focus chain
            // passes over them.
            if (!w)
                continue;
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

// An unknown name and a range without options both answer "A".
QString ReportPrompt::rangeOption(const QString &name) const
{
    const Range *r = range(name);
    return r && r->hasOption && r->selected->isChecked() ? QStringLiteral("S") : QStringLiteral("A");
}

void ReportPrompt::setRangeOption(const QString &name, const QString &option)
{
    const Range *r = range(name);
    if (!r || !r->hasOption)
        return;
    // Only "S" selects; other texts count as "A".
    const bool selected = option == QLatin1String("S");
    r->selected->setChecked(selected);
    r->all->setChecked(!selected);
    for (QWidget *w : { static_cast<QWidget *>(r->from), static_cast<QWidget *>(r->to), r->fromButton, r->toButton })
        if (w)
            w->setEnabled(selected);
    // Going to "All" empties the entries, so answers() gives blank ends and typed values do not
    // come back when "Selected" is chosen again.
    if (!selected) {
        r->from->clear();
        r->to->clear();
    }
}

// Puts back what ok() stored for this procedure. The option comes before the texts because setting
// "A" clears both entries, and texts filled in earlier would be lost.
void ReportPrompt::recall(Range &r)
{
    if (!m_remember)
        return;
    QMutexLocker lock(&memoryMutex());
    const QHash<QString, QString> &memory = promptMemory();
    const QString key = m_procedure + u'/';
    if (r.hasOption && memory.contains(key + r.name)) {
        lock.unlock();
        setRangeOption(r.name, memory.value(key + r.name));
        lock.relock();
    }
    for (QLineEdit *entry : { r.from, r.to })
        if (memory.contains(key + entry->objectName()))
            entry->setText(memory.value(key + entry->objectName()));
}

// Accepts a blank entry, a range without a check, and a known code. For an unknown code it offers
// the list, opened at what was typed, and takes the pick without a second check. Without a pick
// the focus returns to the entry and the answer is false.
bool ReportPrompt::acceptCode(Range &r, QLineEdit *entry)
{
    const QString code = entry->text().trimmed();
    if (code.isEmpty() || !r.lookup.exists || r.lookup.exists(code))
        return true;
    if (r.lookup.pick)
        if (const std::optional<QString> picked = r.lookup.pick(code)) {
            entry->setText(*picked);
            return true;
        }
    entry->setFocus();
    return false;
}

void ReportPrompt::pickCode(Range &r, QLineEdit *entry)
{
    if (!r.lookup.pick)
        return;
    if (const std::optional<QString> picked = r.lookup.pick(entry->text().trimmed()))
        entry->setText(*picked);
}

// Stops at the first refused entry, so the focus stays there and the user deals with one list at a
// time. Ranges set to "All" are not checked.
bool ReportPrompt::acceptCodes()
{
    for (const auto &r : m_ranges)
        if (r->lookup.exists && r->active())
            for (QLineEdit *entry : { r->from, r->to })
                if (!acceptCode(*r, entry))
                    return false;
    return true;
}

// Gives the entries by object name. CUST set to "Selected" from C10 gives CUST = S, CUST1 = C10
// and a blank CUST2. A date entry appears twice, as its text and as a day number, and a range
// without options has no entry under its own name.
PromptAnswers ReportPrompt::answers() const
{
    PromptAnswers a;
    for (const auto &r : m_ranges) {
        if (r->hasOption)
            a.texts.insert(r->name, rangeOption(r->name));
        for (QLineEdit *entry : { r->from, r->to }) {
            a.texts.insert(entry->objectName(), entry->text().trimmed());
            if (r->isDate)
                a.dates.insert(entry->objectName(), rt::deformatDate(entry->text().trimmed(), datePicture()));
        }
    }
    return a;
}

namespace
{

// Blank ends never stop a range; dates compare as days, other values as text.
bool startAfterEnd(const ReportPrompt::Range &r)
{
    const QString from = r.from->text().trimmed();
    const QString to = r.to->text().trimmed();
    if (from.isEmpty() || to.isEmpty())
        return false;
    // With a month-first picture, 12/31/2023 to 01/15/2024 would be reversed as text but is in
    // order as days. Other values compare character by character: 02 to 10 passes, while 2 to 10
    // counts as reversed.
    if (r.isDate)
        return rt::deformatDate(from, datePicture()) > rt::deformatDate(to, datePicture());
    return from > to;
}

} // namespace

bool ReportPrompt::checkRanges()
{
    for (const auto &r : m_ranges) {
        // Ranges set to "All" are passed over. The first reversed one gets the focus with its
        // start selected, ready to be typed over.
        if (r->active() && startAfterEnd(*r)) {
            rt::message(QStringLiteral("Ending value lower than starting value."));
            r->from->setFocus();
            r->from->selectAll();
            return false;
        }
    }
    return true;
}

void ReportPrompt::ok()
{
    // The codes come first because a pick may change an entry, and the ranges are then compared
    // with the final values. A refusal at one of the steps leaves the window open and nothing
    // remembered.
    if (!acceptCodes() || !checkRanges() || !acceptAll())
        return;
    takeAnswers();
    if (m_remember) {
        // Read before the lock is taken, so the mutex is held only for the copying.
        const PromptAnswers a = answers();
        QMutexLocker lock(&memoryMutex());
        for (auto it = a.texts.begin(); it != a.texts.end(); ++it)
            promptMemory().insert(m_procedure + u'/' + it.key(), it.value());
    }
    // Set before the window is told to close, so that whoever reads the result afterwards finds 0.
    m_result = 0;
    post(ui::RequestCompleted);
}
