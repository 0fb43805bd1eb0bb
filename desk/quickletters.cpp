// Quick letters: the list with its preview, the form and the edit-letter action.

#include "desk/quickletters.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/kblinks.h"
#include "desk/kblists.h"
#include "desk/knowledgebase.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/office/rtf.h"
#include "platform/rt/date.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/records.h"
#include "util/rtftransfer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>

namespace
{

// The sort order by date sets no range on the module, so there this test alone keeps other
// modules' notes out of the list.
bool isLetter(const ui::RowView &row)
{
    return rt::clip(row.text(QStringLiteral("NOTE_MODULE"))) == letters::kModule;
}

// The driver's text is added in brackets only when there is one, so a message does not end in an
// empty pair.
QString errorWords(const store::Error &e)
{
    return e.driverText.isEmpty() ? e.text() : e.text() + QStringLiteral(" (") + e.driverText + u')';
}

// Only tells the user; the caller still has to stop or pass the error on.
void cannotUpdate(const store::Error &e)
{
    rt::message(QStringLiteral("Unable to update letter record.|") + e.text() + u'|' + e.driverText);
}

// Reads the letter by its OID into the HV_NOTES buffer.
store::Error readLetter(abc::Context &db, const QString &oid)
{
    abc::FileManager &notes = kmdata::Access_HV_NOTES(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(notes))
        return e;
    // This wipes the context's shared HV_NOTES buffer, so a caller that takes the OID from that
    // buffer must copy it first, as EditQuickLetter does.
    notes.clearBuffer();
    notes.rec<kmdata::HV_NOTES_Record>().OID = oid;
    return notes.fetch("PK_OID");
}

// How docpad's run ended.
struct EditorRun {
    // While this is false only errorText has a meaning; crashed and exitCode are filled in only
    // after a real start.
    bool started = false;
    bool crashed = false;
    int exitCode = 0;
    QString errorText;
};

// Runs docpad and waits for it with the events running: the windows repaint, but the caller's
// window takes no input until docpad ends. There is no time-out: the user may write for hours.
EditorRun runEditor(const QString &program, const QString &file, QWidget *window)
{
    EditorRun run;
    QProcess process;
    process.setProgram(program);
    process.setArguments({ QStringLiteral("sys=kv"), QStringLiteral("rtf=") + file });
    // Nothing here reads docpad's output, so it goes straight to this program's own output
    // channels instead of piling up in the QProcess.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start does not emit finished, so this signal must end the loop. A
    // crash is reported here too, but finished follows it, so the loop goes on waiting for that.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    // The earlier state is kept so that a window already disabled by someone else is not enabled
    // when docpad ends.
    const bool wasEnabled = window && window->isEnabled();
    if (window)
        window->setEnabled(false);
    process.start();
    // A start can fail at once, before the loop runs. The quit() sent by the handler above would
    // then have no effect and exec() would wait for ever, so the loop is skipped in that case.
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (window)
        window->setEnabled(wasEnabled);
    if (process.error() == QProcess::FailedToStart) {
        run.errorText = process.errorString();
        return run;
    }
    // The loop saw the end; the state says so even where waitForFinished would not.
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
    run.started = true;
    // The exit code is meaningful only after a normal exit, so callers should test crashed before
    // exitCode.
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    return run;
}

} // namespace

namespace letters
{

void showRtf(QTextEdit &view, const QByteArray &rtf)
{
    // The view's own document, cleared with its pictures before each letter.
    QTextDocument *document = view.document();
    // Empty text does not reach the reader. After a failed read the document is cleared too, so no
    // half-read letter stays on view.
    if (rtf.isEmpty() || !office::readRtf(rtf, *document))
        document->clear();
}

} // namespace letters

// The list.

QuickLetterList::QuickLetterList(ui::WindowContext &context)
    : WindowManager(context, QStringLiteral("BrowseLetter"))
    , m_rows(kmdata::Relate_HV_NOTES(kmsys::records(context)))
    , m_browse(*this, m_rows, m_rows)
{
}

// The tables are opened before anything is built, and a failure returns Notify with no controls
// made. The preview is created after the browse is open and is filled by the call at the end.
rt::Level QuickLetterList::Init()
{
    errors().SetProcedureName(procedure());
    if (!m_rows.openResult().ok())
        return rt::Level::Notify;
    // The letter texts live in this table; the preview and the edit action both read it through
    // the same context.
    if (GV_CHKOPEN.OPENFILE(kmdata::Access_HV_NOTE_MEMO(kmsys::records(context()))))
        return rt::Level::Notify;
    setTitle(QStringLiteral("Quick Letters"));
    setHelpTopic(letters::kHelpTopic);
    // One picture serves the date locator and both date columns, so a date is typed in the form in
    // which it is shown.
    const QString datePicture = GV_CSYSTEM.FM.DT.str();
    // Tabs and sort orders are added in the same order, name first and date second. The find
    // prompt below relies on index 1 being the date tab, so a new tab must not be put before it.
    m_browse.addTab(QStringLiteral("&By Letter Name"));
    m_browse.addTab(QStringLiteral("B&y Date Created"));
    // The range limits the key to kModule, so other modules' rows need not be walked through; the
    // filter repeats the test on each row.
    m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NOTE_MODULE"))
                              .range({ letters::kModule })
                              .where(isLetter)
                              .locate(ui::LocatorKind::Incremental, QStringLiteral("SUBJECT1")));
    m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE_CREATED"))
                              .where(isLetter)
                              .locate(ui::LocatorKind::Incremental, QStringLiteral("DATE_CREATED"), datePicture));
    m_browse.setFindPrompt(QStringLiteral("Find letter name:"));
    m_browse.addColumn(QStringLiteral("Letter Name"), QStringLiteral("SUBJECT1"), QStringLiteral("@s80"));
    m_browse.addColumn(QStringLiteral("Created by"), QStringLiteral("CREATED_BY"), QStringLiteral("@s15"));
    m_browse.addColumn(QStringLiteral("Date created"), QStringLiteral("DATE_CREATED"), datePicture);
    m_browse.addColumn(QStringLiteral("Time created"), QStringLiteral("TIME_CREATED"), QStringLiteral("@t3"));
    m_browse.addColumn(QStringLiteral("Last updated by"), QStringLiteral("LAST_UPDATED_BY"), QStringLiteral("@s15"));
    m_browse.addColumn(QStringLiteral("Date last updated"), QStringLiteral("DATE_LAST_UPDATED"), datePicture);
    m_browse.addColumn(QStringLiteral("Time last updated"), QStringLiteral("TIME_LAST_UPDATED"), QStringLiteral("@t3"));
    // A view request switches off all three of the browse's own update buttons together.
    const bool viewing = request() == ui::ViewRecord;
    m_browse.setButtons(!viewing, !viewing, !viewing);
    m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateLetter(c); });
    m_browse.open();
    // The window is the receiver, so the connection ends with it and the lambda is not called on a
    // closed list.
    QObject::connect(m_browse.tabs(), &QTabBar::currentChanged, window(), [this] {
        m_browse.setFindPrompt(
            m_browse.currentTab() == 1 ? QStringLiteral("Find date created:") : QStringLiteral("Find letter name:"));
    });

    m_preview = new QTextEdit;
    m_preview->setObjectName(QStringLiteral("RTFPREVIEW"));
    m_preview->setReadOnly(true);
    m_preview->setContextMenuPolicy(Qt::NoContextMenu);
    // The layout hands the view to the window as its parent, and the window then deletes it;
    // m_preview is a plain pointer that owns nothing.
    layout()->addWidget(m_preview, 1);
    auto *buttons = new QHBoxLayout;
    addButton(
        QStringLiteral("EditLetter"), QStringLiteral("Edit &Letter"), [this] { editLetter(); }, buttons);
    buttons->addStretch();
    layout()->addLayout(buttons);
    kb::showAtDesignedSize(*this, QSize(820, 640));
    // Selections made while the browse was opening found no preview to fill, so the first letter
    // is shown here.
    showPreview();
    return rt::Level::Benign;
}

rt::Level QuickLetterList::TakeFieldEvent(const QString &control, ui::FieldEvent event)
{
    if (control == u"List" && event == ui::FieldEvent::NewSelection)
        showPreview();
    return rt::Level::Benign;
}

void QuickLetterList::showPreview()
{
    // The browse is opened before the view exists, and a selection event may arrive in between.
    if (!m_preview)
        return;
    // With no row highlighted, or when the row can no longer be loaded, the view is emptied;
    // otherwise it would go on showing the previous letter's text.
    if (m_browse.highlighted() < 0 || !m_rows.load(m_browse.highlightedId()).ok()) {
        letters::showRtf(*m_preview, {});
        return;
    }
    const QString oid = rt::clip(m_rows.record().text(QStringLiteral("OID")));
    const std::optional<QByteArray> body = kb::readBody(kmsys::records(context()), oid);
    // A letter without a body row and one with an empty body look the same here: an empty view.
    letters::showRtf(*m_preview, body.value_or(QByteArray()));
}

void QuickLetterList::editLetter()
{
    if (m_browse.highlighted() < 0 || !m_rows.load(m_browse.highlightedId()).ok())
        return;
    const QString oid = rt::clip(m_rows.record().text(QStringLiteral("OID")));
    abc::Context &db = kmsys::records(context());
    // EditQuickLetter finds its letter through this shared buffer. Only the OID has to be set,
    // because it reads the full row again itself.
    kmdata::Access_HV_NOTES(db).clearBuffer();
    kmdata::Access_HV_NOTES(db).rec<kmdata::HV_NOTES_Record>().OID = oid;
    EditQuickLetter(context(), window());
    // Both refreshes run whatever the outcome, since EditQuickLetter reports none; after a
    // cancelled edit they just show the same text again.
    m_browse.resetFromFile();
    showPreview();
}

std::unique_ptr<ui::WindowManager> makeBrowseLetter(ui::WindowContext &context)
{
    return std::make_unique<QuickLetterList>(context);
}

// The form.

QuickLetterForm::QuickLetterForm(ui::WindowContext &context, ui::TableRows &rows)
    : FormWindow(context, QStringLiteral("UpdateLetter"), rows)
{
}

// Read from the form's own row, not from the shared HV_NOTES buffer, and clipped so that it can be
// compared with clipped keys.
QString QuickLetterForm::letterOid() const
{
    return rt::clip(file().record().text(QStringLiteral("OID")));
}

rt::Level QuickLetterForm::Init()
{
    errors().SetProcedureName(procedure());
    setHelpTopic(letters::kHelpTopic);
    setTitles(QStringLiteral("Adding a Quick Letter Record"), QStringLiteral("Changing a Quick Letter Record"));
    abc::Context &db = kmsys::records(context());
    // SaveRecord needs the body table and removeLetter the send log, so both are opened before the
    // request is looked at.
    for (abc::FileManager *fm : { &kmdata::Access_HV_NOTE_MEMO(db), &kmdata::Access_KM_MLOG(db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return rt::Level::Notify;
    // A delete shows no form. Notify is returned whether the letter was removed, kept or failed to
    // go; the caller learns of a success from the response that removeLetter sets.
    if (request() == ui::DeleteRecord) {
        removeLetter();
        return rt::Level::Notify;
    }
    const QString datePicture = GV_CSYSTEM.FM.DT.str();
    addField(QStringLiteral("Letter name:"), QStringLiteral("SUBJECT1"), QStringLiteral("@s80"));
    auto *group = new QGroupBox;
    auto *fields = new QFormLayout(group);
    // The fields added from here on go into the group, until the layout is set back to null after
    // the loop.
    setFieldLayout(fields);
    const std::pair<const char *, QString> audit[] = { { "Created by:", QStringLiteral("CREATED_BY") },
        { "Date created:", QStringLiteral("DATE_CREATED") }, { "Time created:", QStringLiteral("TIME_CREATED") },
        { "Last updated by:", QStringLiteral("LAST_UPDATED_BY") },
        { "Date last updated:", QStringLiteral("DATE_LAST_UPDATED") },
        { "Time last updated:", QStringLiteral("TIME_LAST_UPDATED") } };
    for (const auto &[prompt, field] : audit) {
        // The picture follows from the start of the field name: DATE_CREATED gets the date
        // picture, TIME_CREATED gets @t3, and CREATED_BY, matching neither, gets @s15. A new audit
        // field must keep to this naming or be handled here.
        const QString picture = field.startsWith(u"DATE") ? datePicture
            : field.startsWith(u"TIME")                   ? QStringLiteral("@t3")
                                                          : QStringLiteral("@s15");
        // The cast gives null for a control that is not a line edit, which is then left as it is.
        // These values are set by the code below, not by the user.
        if (auto *entry = qobject_cast<QLineEdit *>(addField(QString::fromLatin1(prompt), field, picture)))
            entry->setReadOnly(true);
    }
    setFieldLayout(nullptr);
    layout()->addWidget(group);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    addButton(
        QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
    layout()->addLayout(buttons);

    // The base class runs after the fields are in place, and the record is stamped only once it
    // has succeeded.
    const rt::Level level = FormWindow::Init();
    if (level != rt::Level::Benign)
        return level;
    if (request() == ui::ViewRecord)
        setTitle(QStringLiteral("View Quick Letter Record(Update Disabled"));
    ui::RecordAccess &rec = file().record();
    const QString user = GV_CSYSTEM.UP.USERID.str();
    const QString today = QString::number(GV_CSYSTEM.KM.SYSDT);
    const QString now = QString::number(rt::clockNow());
    // The module set here is what makes the new row a letter: without it isLetter would hide the
    // row from the list.
    if (request() == ui::InsertRecord) {
        rec.setText(QStringLiteral("NOTE_MODULE"), letters::kModule);
        rec.setText(QStringLiteral("CREATED_BY"), user);
        rec.setText(QStringLiteral("DATE_CREATED"), today);
        rec.setText(QStringLiteral("TIME_CREATED"), now);
    }
    // User, date and time were read once above, so a new letter starts with equal created and
    // last-updated stamps. A view changes nothing in the record.
    if (request() != ui::ViewRecord) {
        rec.setText(QStringLiteral("LAST_UPDATED_BY"), user);
        rec.setText(QStringLiteral("DATE_LAST_UPDATED"), today);
        rec.setText(QStringLiteral("TIME_LAST_UPDATED"), now);
    }
    // The record was changed behind the controls, so they are filled from it again.
    updateEntries();
    return rt::Level::Benign;
}

rt::Level QuickLetterForm::TakeCompleted()
{
    // A view is completed without the base class, so nothing is checked or saved.
    if (request() == ui::ViewRecord) {
        post(ui::RequestCompleted);
        return rt::Level::Benign;
    }
    return FormWindow::TakeCompleted();
}

// The body row is looked for and added in the unit that writes the letter.
ui::FileResult QuickLetterForm::SaveRecord()
{
    abc::Context &db = kmsys::records(context());
    abc::FileManager &bodies = kmdata::Access_HV_NOTE_MEMO(db);
    store::Transaction unit(db.session(), { bodies.fileName() });
    store::Error e = unit.error();
    ui::FileResult r;
    if (!e) {
        // If the letter itself is not saved, the return below skips both the body and the commit.
        r = FormWindow::SaveRecord();
        if (!r.ok())
            return r;
    }
    // A changed letter without a body gets an empty one; an existing body is never touched here.
    if (!e && request() == ui::ChangeRecord) {
        const QString oid = letterOid();
        // An empty result means either no body or a failed read, and e tells them apart. Only a
        // body that is truly absent is added, so a read error cannot lead to an empty text over an
        // existing one.
        if (!kb::readBody(db, oid, &e) && !e)
            e = kb::writeBody(db, oid, QByteArray(), "R");
    }
    if (!e)
        e = unit.commit();
    if (e) {
        cannotUpdate(e);
        // A failure to begin, to add the body or to commit is passed on as a failed save, even
        // when the letter's own row was written without error.
        return ui::fileResult(e, true);
    }
    return r;
}

void QuickLetterForm::removeLetter()
{
    // Any answer but Benign leaves before a table is touched and before the response is set.
    if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
        return;
    abc::Context &db = kmsys::records(context());
    const QString oid = letterOid();
    CKBLINKOBJ links(db);
    // Each later step runs only while e is empty, so the first error skips the rest and reaches
    // the single report at the end.
    store::Error e = links.INIT();
    // Override cursors are stacked, so this one needs exactly one restore. That is why no step
    // between here and restoreOverrideCursor returns early.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    abc::FileManager &log = kmdata::Access_KM_MLOG(db);
    store::Transaction unit(db.session(), { log.fileName() });
    if (!e)
        e = unit.error();
    if (!e) {
        // The send log first: its rows are found by the letter's key, then removed by position.
        std::vector<std::int64_t> rows;
        // This refers to the table's own buffer: each next() below puts another row in it.
        auto &entry = log.rec<kmdata::KM_MLOG_Record>();
        log.clearBuffer();
        entry.SOID = oid;
        log.setFrom(log.info().keyIndex("DK_SOID"), 1);
        for (;;) {
            const store::Error n = log.next();
            // Running out of rows is the normal end of the scan; another error is kept and stops
            // the delete.
            if (n.code == store::RecordNotAvailable)
                break;
            if (n) {
                e = n;
                break;
            }
            // The key keeps one letter's rows together, so the first row of another letter ends
            // the scan. With rows A, A, A, B for letter A, three positions are collected.
            if (rt::clip(entry.SOID.str()).compare(oid, Qt::CaseInsensitive) != 0)
                break;
            rows.push_back(log.position());
        }
        // Removing is a second pass so that the scan does not walk a key that is changing under
        // it. Each row is read by its position first, because remove() acts on the current row.
        for (std::int64_t row : rows) {
            if (!e)
                e = log.get(row);
            if (!e)
                e = log.remove();
        }
    }
    if (!e)
        e = links.DELETELINKS(oid);
    if (!e) {
        const ui::FileResult r = file().remove();
        // The result is turned into a store error so that it shares the rollback and the message
        // with the other steps.
        if (!r.ok())
            e = store::Error::of(r.code, file().label(), r.text);
    }
    if (!e)
        e = unit.commit();
    QApplication::restoreOverrideCursor();
    if (e) {
        unit.rollback();
        errors().ThrowFile(rt::Msg::DeleteFailed, file().label(), rt::FileError::of(e.code, e.driverText));
        return;
    }
    // Reached only after the commit, so a completed response means that the letter is really gone.
    setResponse(ui::RequestCompleted);
}

void UpdateLetter(ui::WindowContext &context)
{
    // The form works on these rows by reference, so they are declared first and are destroyed
    // after it.
    ui::TableRows rows(kmdata::Relate_HV_NOTES(kmsys::records(context)));
    QuickLetterForm form(context, rows);
    form.run();
}

// The edit-letter action.

void EditQuickLetter(ui::WindowContext &context, QWidget *waiting)
{
    abc::Context &db = kmsys::records(context);
    // Copied out now, because readLetter clears the buffer that holds it.
    const QString oid = rt::clip(kmdata::Access_HV_NOTES(db).rec<kmdata::HV_NOTES_Record>().OID.str());
    if (store::Error e = readLetter(db, oid)) {
        rt::message(QStringLiteral("No quick letter record.|") + errorWords(e));
        return;
    }
    store::Error e;
    // No body counts as an empty text, but a failed read must stop here: the user would otherwise
    // start from a blank page and save it over the real letter.
    const QByteArray before = kb::readBody(db, oid, &e).value_or(QByteArray());
    if (e) {
        cannotUpdate(e);
        return;
    }
    // A private copy for docpad: the temporary folder is the user's own, the file 0600.
    const QString file = VQXAPI_BLOBTORTF(GV_CSYSTEM.KM.INSTALL_DIR.str(), ByteArrayBlob(before));
    if (file.isEmpty())
        return; // already told why
    // From here on each return, early or not, deletes the temporary file when this object goes out
    // of scope.
    struct RemoveFile {
        QString name;
        ~RemoveFile() { QFile::remove(name); }
    } removeFile { file };

    const QString program = rt::programPath(QStringLiteral("docpad"));
    // Checked before the start, so a faulty installation gets its own message and the waiting
    // window is not disabled for nothing.
    const rt::ProcessResult check = rt::checkProgram(program);
    if (!check.ok()) {
        rt::message(QStringLiteral("Kestrova internal word processor is not install correctly.|") + check.errorText);
        return;
    }
    const EditorRun run = runEditor(program, file, waiting);
    // The order matters: the exit code counts only for a run that started and did not crash. In
    // all three cases the file is not read back, so a half-written text cannot replace the letter.
    if (!run.started || run.crashed || run.exitCode != 0) {
        const QString why = !run.started ? QStringLiteral("The word processor could not be started: ") + run.errorText
            : run.crashed                ? QStringLiteral("The word processor ended abnormally.")
                          : QStringLiteral("The word processor ended with code %1 without saving.").arg(run.exitCode);
        rt::message(why + QStringLiteral("|The letter's text is unchanged."));
        return;
    }
    ByteArrayBlob after;
    if (VQXAPI_RTFTOBLOB(file, after, 1) != 0)
        return; // already told why; the letter keeps its text
    // An unchanged text ends here without a transaction or a write.
    if (after.bytes() == before)
        return;
    // The text is stored as type R and the preview reads it as RTF, so other content is turned
    // away before it reaches the table.
    if (!office::isRtf(after.bytes())) {
        rt::message(
            QStringLiteral("The word processor's file is not in Rich Text Format.|The letter's text is unchanged."));
        return;
    }
    // Written in one unit after reading the letter again: a letter deleted meanwhile gets no body.
    abc::FileManager &bodies = kmdata::Access_HV_NOTE_MEMO(db);
    store::Transaction unit(db.session(), { bodies.fileName() });
    e = unit.error();
    if (!e) {
        if (store::Error gone = readLetter(db, oid)) {
            unit.rollback();
            rt::message(QStringLiteral("No quick letter record.|") + errorWords(gone));
            return;
        }
        e = kb::writeBody(db, oid, after.bytes(), "R");
    }
    if (!e)
        e = unit.commit();
    if (e) {
        unit.rollback();
        cannotUpdate(e);
    }
}
