/*
 * Builds a report's work table and hands it back for reading in printed order. A WorkTableBuild
 * goes through clear, open, one append per row, then finish or abandon. Its m_error, once set,
 * makes the later steps return at once, while m_stopped only ends the adding, so finish still
 * commits the rows written. fillOrderedWorkTable runs that sequence around a caller's fill, and
 * orderWorkTable then builds the key and points the KeyOrderRows at the table.
 */
#include "reports/frame/worktable.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/store/error.h"
#include "platform/store/session.h"
#include "reports/frame/reportframe.h"

namespace worktable
{
using E = WorkTableEffect;
const WorkTableMessage kClearWfile02 { QStringLiteral("Unable to clear work file(wfile02).|Error ="), E::EndsRun };
const WorkTableMessage kClearWfile03 { QStringLiteral("Unable to clear work file(wfile03).|Error ="), E::EndsRun };
const WorkTableMessage kClear { QStringLiteral("Unable to clear work file.|Error ="), E::EndsRun };
const WorkTableMessage kAddWfile02 {
    QStringLiteral("Unable to add record(wfile02) for report generation.|File error ="), E::EndsRun
};
const WorkTableMessage kAddWfile02Box { QStringLiteral("Unable to add record(wfile02) for report generation."),
    E::EndsRun, CVQXTERMS::boxTitle(), true };
const WorkTableMessage kAdd { QStringLiteral("Unable to add record for report generation.|File error ="), E::EndsRun };
const WorkTableMessage kAddNamingFile { QStringLiteral("Unable to add record for report generation.|File error =|"),
    E::EndsRun, QStringLiteral("Information Window"), false, true };
// Defined ahead of the two messages that copy it, since objects in one source file are initialised
// in the order they are defined. The two differ only in effect: one stops the whole fill, the
// other leaves out the rest of an order.
const QString kAddWfile03Text = QStringLiteral("Unable to add record for report generation.(wfile03)|File error =");
const WorkTableMessage kAddWfile03 { kAddWfile03Text, E::StopsFill, QStringLiteral("Process Error") };
const WorkTableMessage kAddWfile03Order { kAddWfile03Text, E::SkipsOrder, QStringLiteral("Process Error") };
const WorkTableMessage kAddMayBeWrong {
    QStringLiteral("Unable to add record for report generation.|Report generated may not be correct.|File error ="),
    E::StopsFill
};
const WorkTableMessage kBuildIndex { QStringLiteral("Unable to build index file.|File error ="), E::EndsRun };
// With no "=" at its end this text is shown without the driver's error, and its effect lets
// finish() return no error.
const WorkTableMessage kBuildIndexMayBeWrong { QStringLiteral("Unable to build index file.|Report may be not correct."),
    E::GoesOn };
const WorkTableMessage kClearWork { QStringLiteral("Unable to clear work file.|Error ="), E::EndsRun };
} // namespace worktable

namespace
{
// The fill looks at Cancel and lets its progress text through this often.
constexpr int kSliceMs = 100;
} // namespace

WorkTableBuild::WorkTableBuild(abc::FileManager &table, report::RunContext &run)
    : m_table(table)
    , m_run(run)
{
}

// Defined here and not in the header, where store::Transaction is only declared: the unique_ptr
// needs the full type to delete it.
WorkTableBuild::~WorkTableBuild() = default;

QString WorkTableBuild::messageText(const WorkTableMessage &message, const QString &errorText)
{
    // The ending decides: "...|Error =" gets the error text straight after it, with no space put
    // between, and any other ending leaves the text as it is.
    return message.text.endsWith(u'=') || message.text.endsWith(QStringLiteral("=|")) ? message.text + errorText
                                                                                      : message.text;
}

QString WorkTableBuild::messageText(const WorkTableMessage &message, const store::Error &error, const QString &fileName)
{
    if (message.commonBox)
        return CVQXTERMS::boxText(2, message.text, error);
    const QString text = messageText(message, error.text());
    return message.namesFile ? text + QStringLiteral("|File=") + fileName : text;
}

// An ending failure is not shown here but kept in m_error for the run to end with; any other is
// shown at once and the result is false.
bool WorkTableBuild::fail(const WorkTableMessage &message, const store::Error &e)
{
    const QString text = messageText(message, e, m_table.fileName());
    if (message.effect == WorkTableEffect::EndsRun) {
        m_error = report::makeError(text, message.title);
        return true;
    }
    rt::message(text, message.title, rt::Icon::Exclamation);
    return false;
}

report::Error WorkTableBuild::clear(const WorkTableMessage &failure)
{
    // The table is closed before its file is removed. A file that is not there is no failure, as
    // the aim is only to start without one.
    m_table.close();
    if (store::Error e = m_table.removeFile(); !e.ok() && e.code != store::FileNotFound)
        fail(failure, e);
    // The run's own table goes when the run ends, however it ends.
    abc::FileManager *table = &m_table;
    // Captures the table and not `this`: the build can be a local, as in fillOrderedWorkTable, and
    // gone by the time the run ends. The table itself must still exist then.
    m_run.onCleanup([table] {
        table->close();
        // A work table left behind is swept at the next start.
        (void)table->removeFile();
    });
    return m_error;
}

report::Error WorkTableBuild::open()
{
    if (m_error)
        return m_error;
    if (store::Error e = GV_CHKOPEN.OPENFILE(m_table, QStringLiteral("S")); !e.ok()) {
        m_error = report::makeError(e.text(), QStringLiteral("Information Window"));
        return m_error;
    }
    // Begun only once the table is open; every row appended until finish() or abandon() belongs to
    // this one transaction.
    m_fill = std::make_unique<store::Transaction>(m_table.context().session());
    // The first text shows at once; later ones at most once a slice.
    m_slice.invalidate();
    return {};
}

WorkTableBuild::Added WorkTableBuild::append(const WorkTableMessage &failure)
{
    if (m_error)
        return Added::EndRun;
    if (m_stopped)
        return Added::StopFill;
    const store::Error e = m_table.insert();
    if (e.ok())
        return Added::Written;
    if (fail(failure, e))
        return Added::EndRun;
    // SkipsOrder leaves m_stopped unset, so the next order's rows are written again; StopsFill
    // sets it, and later calls return before the insert.
    switch (failure.effect) {
    case WorkTableEffect::SkipsOrder:
        return Added::SkipOrder;
    case WorkTableEffect::StopsFill:
        m_stopped = true;
        return Added::StopFill;
    // EndsRun has returned above, which leaves GoesOn: the message was shown, and the caller
    // carries on as after a written row.
    default:
        return Added::Written;
    }
}

void WorkTableBuild::status(const QString &text)
{
    // A text that comes too early is dropped, not kept for later: of texts at 0, 40 and 120 ms,
    // the first and the third are shown.
    if (m_slice.isValid() && m_slice.elapsed() < kSliceMs)
        return;
    m_slice.restart();
    m_run.progress().setText(text);
}

bool WorkTableBuild::cancelled() const
{
    return m_run.isCancelled();
}

void WorkTableBuild::abandon()
{
    m_fill.reset();
}

report::Error WorkTableBuild::finish(int key, const std::vector<store::KeyPart> &parts, const WorkTableMessage &failure)
{
    if (m_error)
        return m_error;
    if (m_fill) {
        // kAdd has the effect EndsRun, so fail() is true for it and a failed commit leaves here
        // before any key is built.
        if (store::Error e = m_fill->commit(); !e.ok() && fail(worktable::kAdd, e))
            return m_error;
        m_fill.reset();
    }
    if (key < 0)
        return {};
    // Set directly and not through status(), which could drop it within the time slice.
    m_run.progress().setText(QStringLiteral("Building report index ...."));
    if (store::Error e = m_table.buildDynamicKey(key, parts); !e.ok())
        fail(failure, e);
    // Empty when the key failed with a message that lets the run go on; the error was then shown
    // but not kept.
    return m_error;
}

report::Error orderWorkTable(abc::FileManager &work, const std::vector<const char *> &fields, KeyOrderRows &rows,
    const QString &procedure, const char *key, const WorkTableMessage *failure)
{
    const abc::TableInfo &info = work.info();
    std::vector<store::KeyPart> parts;
    for (const char *f : fields) {
        // "-AMOUNT" becomes the field AMOUNT sorted down. The index found is used unchecked, so
        // each name must be a field of the table.
        const bool down = *f == '-';
        parts.push_back({ info.fields[info.fieldIndex(down ? f + 1 : f)].firstColumn, down });
    }
    const int index = info.keyIndex(key);
    if (store::Error e = work.buildDynamicKey(index, parts); !e.ok())
        return failure ? report::makeError(WorkTableBuild::messageText(*failure, e, work.fileName()), failure->title)
                       : report::makeError(e.text(), procedure);
    std::int64_t count = 0;
    (void)work.records(count); // the count only sizes the progress
    rows.reset(&work, index, 0, {}, count);
    return {};
}

report::Error fillOrderedWorkTable(abc::FileManager &work, report::RunContext &run,
    const std::function<bool(WorkTableBuild &build)> &fill, const std::vector<const char *> &fields, KeyOrderRows &rows,
    const QString &procedure, const char *key)
{
    // Emptied before anything can fail, so each early return below leaves no rows of an earlier
    // fill to read.
    rows.reset(nullptr, 0);
    // A name of the run's own: a command given meanwhile cannot make this run read another's rows.
    work.context().useFreshWorkName(work.info());
    WorkTableBuild build(work, run);
    if (report::Error e = build.clear(worktable::kClearWork))
        return e;
    if (report::Error e = build.open())
        return e;
    work.clearBuffer();
    if (!fill(build)) {
        // Dropping the transaction uncommitted takes the rows back. After Cancel alone
        // build.error() is empty, so the caller gets no error to show.
        build.abandon();
        return build.error();
    }
    // A key of -1 means commit only; orderWorkTable builds the key afterwards, over the committed
    // rows.
    if (report::Error e = build.finish(-1, {}, worktable::kAdd))
        return e;
    return orderWorkTable(work, fields, rows, procedure, key);
}

report::Error fillOrderedWorkTable(abc::FileManager &work, report::RunContext &run, const std::function<bool()> &row,
    const std::vector<const char *> &fields, KeyOrderRows &rows, const QString &procedure, const char *key)
{
    // Turns the row callback into a whole fill. As it takes a WorkTableBuild, the call below picks
    // the other overload and does not come back here.
    const auto eachRow = [&](WorkTableBuild &build) {
        while (!build.cancelled()) {
            // Cleared for each row, so a field that row() leaves unset does not carry over the
            // value of the row before.
            work.clearBuffer();
            if (!row())
                return true;
            if (build.append(worktable::kAdd) != WorkTableBuild::Added::Written)
                return false;
        }
        return false;
    };
    return fillOrderedWorkTable(work, run, eachRow, fields, rows, procedure, key);
}

// Each unit has the same width, so comparing the digits compares the folded values, and a text
// that begins another sorts before it. "Ab" and "aB" both give 000061000062. The result is six
// times as long as the text, which the key's field must have room for.
QString caseInsensitiveOrderText(const QString &text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() * 6);
    char16_t last = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // As the comparison folds them: a low surrogate after a high one as the whole character,
        // every other unit on its own.
        char32_t folded = unit;
        // The high surrogate has already been written on its own: D801 DC00 gives 00d801, then
        // 010428 for the folded pair.
        if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last))
            folded = QChar::toCaseFolded(QChar::surrogateToUcs4(last, unit));
        else
            folded = QChar::toCaseFolded(char32_t(unit));
        last = unit;
        // Six digits from the highest down, enough for the largest code point, 10FFFF.
        for (int shift = 20; shift >= 0; shift -= 4)
            out += QLatin1Char(kDigits[(folded >> shift) & 0xF]);
    }
    return out;
}
