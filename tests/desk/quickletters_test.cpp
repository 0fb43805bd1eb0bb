// Quick letters: the list and its preview, the form, the delete and the edit through docpad.

#include "tests/desk/deskfixture.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/system.h"
#include "desk/kblinks.h"
#include "desk/knowledgebase.h"
#include "desk/quickletters.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/process.h"
#include "platform/ui/requests.h"
#include "sys/records.h"
#include "util/tempnames.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>

#include <optional>

namespace
{

// RTF bytes that tests store as an existing body. Assertions compare them byte for byte, the
// script in the saving test searches for the words "Old text", and the preview renders them as
// "Old text".
const QByteArray kOldText = "{\\rtf1 Old text\\par}";

// Fixture that writes rows through the base fixture's ctx, drives the windows through its own
// window context, and checks results through a new abc::Context per lookup. The new context keeps
// an assertion from reading values still sitting in a buffer that the code under test has used.
// Docpad is replaced by shell scripts that leave their arguments and the file mode in m_programs.
class QuickLetters : public DeskTest
{
protected:
    // The docpad path is set outside the fixture object, so it is cleared here. Otherwise a later
    // test could be pointed at a script whose temporary folder is already gone.
    void TearDown() override
    {
        rt::setProgramPath(QStringLiteral("docpad"), QString());
        DeskTest::TearDown();
    }

    // Inserts a note and returns its OID. With std::nullopt no body row is written, which differs
    // from an empty body. The default module is the one the letter list shows; other modules serve
    // as rows it must leave out.
    QString addNote(
        const QString &name, const std::optional<QByteArray> &body, const QString &module = QStringLiteral("MCS"))
    {
        abc::FileManager &notes = kmdata::Access_HV_NOTES(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(notes).ok());
        auto &note = notes.rec<kmdata::HV_NOTES_Record>();
        notes.PRIMEFIELDS();
        note.SUBJECT1 = name;
        note.NOTE_MODULE = module;
        EXPECT_TRUE(notes.insert().ok());
        // Nothing here assigns the OID, so it is read back from the record buffer once the insert
        // is done, and kept as a string for the body write and the caller.
        const QString oid = note.OID.str();
        if (body) {
            EXPECT_TRUE(kb::writeBody(ctx, oid, *body, "R").ok());
        }
        return oid;
    }

    // Looks the body up by letter OID and memo type 1. A failed fetch of whatever kind gives
    // std::nullopt, so a test must check the result before using ->.
    std::optional<kmdata::HV_NOTE_MEMO_Record> bodyRow(const QString &oid)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &bodies = kmdata::Access_HV_NOTE_MEMO(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(bodies).ok());
        bodies.clearBuffer();
        auto &memo = bodies.rec<kmdata::HV_NOTE_MEMO_Record>();
        memo.SOID = oid;
        memo.MEMO_TYPE = 1;
        if (!bodies.fetch("PK_SOID").ok())
            return std::nullopt;
        // memo refers to a buffer belonging to the local context, so the record is returned as a
        // copy that outlives it.
        return memo;
    }

    bool noteExists(const QString &oid)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &notes = kmdata::Access_HV_NOTES(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(notes).ok());
        notes.clearBuffer();
        notes.rec<kmdata::HV_NOTES_Record>().OID = oid;
        return notes.fetch("PK_OID").ok();
    }

    void addLog(const QString &letter)
    {
        abc::FileManager &log = kmdata::Access_KM_MLOG(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(log).ok());
        auto &row = log.rec<kmdata::KM_MLOG_Record>();
        // Clearing first keeps values from an earlier call out of the new row.
        log.clearBuffer();
        row.OID = GV_CSYSTEM.GETOID(2);
        // SOID ties the row to its letter while OID identifies the row itself, so one letter can
        // have several log rows.
        row.SOID = letter;
        EXPECT_TRUE(log.insert().ok());
    }

    // Walks the log in PK_OID order and compares SOID on each row, adding 1 for a match and 0
    // otherwise. The walk stops at the first next() that is not ok.
    int logRows(const QString &letter)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &log = kmdata::Access_KM_MLOG(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(log).ok());
        auto &row = log.rec<kmdata::KM_MLOG_Record>();
        log.set(log.info().keyIndex("PK_OID"));
        int n = 0;
        while (log.next().ok())
            n += row.SOID.str() == letter;
        return n;
    }

    // A stand-in docpad: a shell script that records its arguments, then runs `body`.
    QString standIn(const QString &body)
    {
        // The counter goes up before use, so the scripts are docpad-1, docpad-2 and so on. The
        // args and mode files keep one name and are overwritten by each run.
        const QString path = m_programs.filePath(QStringLiteral("docpad-%1").arg(++m_scripts));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The second argument loses its "rtf=" prefix, so rtf=/tmp/a.rtf becomes /tmp/a.rtf in $f,
        // which the body can then use. The mode is recorded before the body runs, so it shows the
        // file as docpad received it.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + m_programs.filePath(QStringLiteral("args")).toUtf8()
            + "\"\nf=\"${2#rtf=}\"\nstat -c %a \"$f\" > \"" + m_programs.filePath(QStringLiteral("mode")).toUtf8()
            + "\"\n" + body.toUtf8() + "\n");
        // Closing flushes the text to disk, and Linux can refuse to execute a file that is still
        // open for writing.
        script.close();
        // A newly written file is not executable by default, so the owner's execute bit has to be
        // set.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(QStringLiteral("docpad"), path);
        return path;
    }

    // Returns the arguments of the latest script run, one per line, or an empty list if there is
    // no args file. Skipping empty parts removes the piece after the final newline, but would also
    // hide an empty argument.
    QStringList lastArguments() const
    {
        QFile args(m_programs.filePath(QStringLiteral("args")));
        if (!args.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Hands over the letter the way the window code does, through the shared record buffer. Only
    // the OID is filled in and nothing is fetched, so an OID without a record can be tried too.
    void edit(const QString &oid)
    {
        abc::Context &db = kmsys::records(context);
        kmdata::Access_HV_NOTES(db).clearBuffer();
        kmdata::Access_HV_NOTES(db).rec<kmdata::HV_NOTES_Record>().OID = oid;
        EditQuickLetter(context);
    }

    // Temporary RTF files left in the private folder.
    int leftoverRtfFiles() const
    {
        int n = 0;
        // Subfolders are not searched. The folders may hold other RTF files, so callers compare
        // the count with one taken beforehand and don't expect zero.
        for (const QString &folder : { install(), VQXAPI_GETTEMPPATH() })
            n += QDir(folder).entryList({ QStringLiteral("*.rtf") }, QDir::Files).size();
        return n;
    }

    // Carries the request for a form in GLOBALREQUEST and leads to the record buffers the windows
    // work on, through kmsys::records.
    ui::WindowContext context;
    QTemporaryDir m_programs;
    int m_scripts = 0;
};

TEST_F(QuickLetters, TheListShowsOnlyLettersWithTheirPreviewAndFindsThemByNameOrDate)
{
    addNote(QStringLiteral("Zeta offer"), QByteArray("{\\rtf1 Dear {\\b customer},\\par}"));
    addNote(QStringLiteral("Alpha notice"), std::nullopt);
    addNote(QStringLiteral("An article"), QByteArray("<p>x</p>"), QStringLiteral("MCR"));
    addNote(QStringLiteral("A fax copy"), kOldText, QStringLiteral("MCG"));

    QuickLetterList list(context);
    ASSERT_TRUE(list.open());
    EXPECT_EQ(list.window()->windowTitle(), QStringLiteral("Quick Letters"));
    // Four notes exist but two belong to other modules, so both tabs must apply the filter and
    // show 2 rows.
    for (int tab : { 0, 1 }) {
        list.browse().selectTab(tab);
        ASSERT_EQ(list.browse().rowCount(), 2) << tab;
    }
    list.browse().selectTab(0);
    // Zeta was inserted first, so Alpha in row 0 shows that this tab does not follow insertion
    // order.
    EXPECT_EQ(list.browse().rowTexts(0).first(), QStringLiteral("Alpha notice"));
    list.browse().highlight(0);
    EXPECT_EQ(list.preview()->toPlainText(), QString()) << "a letter without a body previews empty";
    list.browse().highlight(1);
    // The bold group and the paragraph mark are rendered, leaving plain text without RTF codes or
    // a trailing line break.
    EXPECT_EQ(list.preview()->toPlainText(), QStringLiteral("Dear customer,"));
    EXPECT_TRUE(list.preview()->isReadOnly());
    EXPECT_EQ(list.preview()->contextMenuPolicy(), Qt::NoContextMenu);
    list.post(ui::RequestCancelled);
}

TEST_F(QuickLetters, TheFormAddsALetterAndAChangeGivesItAnEmptyBodyButKeepsAnExistingOne)
{
    ui::ScriptedWindows windows;
    // The handler has to be registered before Insert is pressed, because it fills in and confirms
    // the form while that press is still running.
    windows.on(QStringLiteral("UpdateLetter"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Quick Letter Record"));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("SUBJECT1"), QStringLiteral("Welcome")));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
    });
    {
        QuickLetterList list(context);
        ASSERT_TRUE(list.open());
        ASSERT_TRUE(list.press(QStringLiteral("Insert")));
        ASSERT_EQ(list.browse().rowCount(), 1);
        EXPECT_EQ(list.browse().rowTexts(0).first(), QStringLiteral("Welcome"));
        EXPECT_EQ(list.browse().rowTexts(0).at(1), QStringLiteral("ANNA"));
        list.post(ui::RequestCancelled);
    }
    abc::FileManager &notes = kmdata::Access_HV_NOTES(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(notes).ok());
    notes.set(notes.info().keyIndex("PK_OID"));
    // The table holds just the letter added through the form, so the first row in key order is
    // that letter.
    ASSERT_TRUE(notes.next().ok());
    const QString oid = notes.rec<kmdata::HV_NOTES_Record>().OID.str();
    EXPECT_EQ(notes.rec<kmdata::HV_NOTES_Record>().NOTE_MODULE.str(), QStringLiteral("MCS"));
    EXPECT_FALSE(bodyRow(oid)) << "a new letter has no body";

    const QString kept = addNote(QStringLiteral("Kept"), kOldText);
    // The same rename runs on a letter without a body and on one with a body, to cover both
    // outcomes of a change.
    for (const QString &letter : { oid, kept }) {
        ui::TableRows rows(kmdata::Relate_HV_NOTES(kmsys::records(context)));
        QuickLetterForm form(context, rows);
        abc::FileManager &buffer = kmdata::Access_HV_NOTES(kmsys::records(context));
        buffer.clearBuffer();
        buffer.rec<kmdata::HV_NOTES_Record>().OID = letter;
        // The record must be in the shared buffer, and the request set, before the form opens,
        // since the form takes both from the context.
        ASSERT_TRUE(buffer.fetch("PK_OID").ok());
        context.GLOBALREQUEST() = ui::ChangeRecord;
        ASSERT_TRUE(form.open());
        EXPECT_EQ(form.title(), QStringLiteral("Changing a Quick Letter Record"));
        EXPECT_TRUE(form.setFieldText(QStringLiteral("SUBJECT1"), QStringLiteral("Renamed")));
        ASSERT_TRUE(form.press(QStringLiteral("OK")));
        EXPECT_EQ(form.response(), ui::RequestCompleted);
    }
    // Asserted first because the next line dereferences the optional.
    ASSERT_TRUE(bodyRow(oid));
    EXPECT_EQ(bodyRow(oid)->TEXT_TYPE.str(), QStringLiteral("R"));

    // Viewing shows the record under its own title and changes nothing.
    {
        ui::TableRows rows(kmdata::Relate_HV_NOTES(kmsys::records(context)));
        QuickLetterForm form(context, rows);
        abc::FileManager &buffer = kmdata::Access_HV_NOTES(kmsys::records(context));
        buffer.clearBuffer();
        buffer.rec<kmdata::HV_NOTES_Record>().OID = kept;
        ASSERT_TRUE(buffer.fetch("PK_OID").ok());
        context.GLOBALREQUEST() = ui::ViewRecord;
        ASSERT_TRUE(form.open());
        EXPECT_EQ(form.title(), QStringLiteral("View Quick Letter Record(Update Disabled"));
        form.post(ui::RequestCancelled);
    }
    // Checked after the view as well, so neither the change nor the view may have put text into
    // the new body.
    EXPECT_TRUE(bodyRow(oid)->BLOB1.isEmpty());
    EXPECT_EQ(bodyRow(kept)->BLOB1, kOldText) << "renaming never changes the text";
}

// Both letters get the same kinds of dependent rows, so the second one shows whether a delete
// reaches too far.
TEST_F(QuickLetters, ADeleteTakesTheLettersLogLinksAndBodyAndNothingElse)
{
    const QString letter = addNote(QStringLiteral("Gone"), kOldText);
    const QString other = addNote(QStringLiteral("Stays"), kOldText);
    addLog(letter);
    // A second log row for the same letter makes sure the delete does not stop after the first
    // match.
    addLog(letter);
    addLog(other);
    abc::FileManager &links = kmdata::Access_KM_LINK2(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
    for (const QString &owner : { letter, other }) {
        links.clearBuffer();
        auto &link = links.rec<kmdata::KM_LINK2_Record>();
        link.TYPE1 = kblink::Contact;
        link.OID1 = owner;
        // Both links point to the same target, so a delete that matched on OID2 instead of the
        // owner would be noticed.
        link.OID2 = QStringLiteral("SOMEONE");
        ASSERT_TRUE(links.insert().ok());
    }

    // The answer must be ready beforehand, because the confirmation appears inside open().
    boxes.answer(rt::Button::Yes);
    ui::TableRows rows(kmdata::Relate_HV_NOTES(kmsys::records(context)));
    QuickLetterForm form(context, rows);
    abc::FileManager &buffer = kmdata::Access_HV_NOTES(kmsys::records(context));
    buffer.clearBuffer();
    buffer.rec<kmdata::HV_NOTES_Record>().OID = letter;
    ASSERT_TRUE(buffer.fetch("PK_OID").ok());
    context.GLOBALREQUEST() = ui::DeleteRecord;
    // The whole delete happens inside open(), which returns false as no window stays up; success
    // is seen only in the response.
    EXPECT_FALSE(form.open());
    EXPECT_EQ(form.response(), ui::RequestCompleted);

    EXPECT_FALSE(noteExists(letter));
    EXPECT_FALSE(bodyRow(letter));
    EXPECT_EQ(logRows(letter), 0);
    CKBLINKOBJ set(ctx);
    ASSERT_TRUE(set.INIT().ok());
    EXPECT_TRUE(set.storedLinks(kblink::Contact, letter).empty());
    EXPECT_TRUE(noteExists(other));
    EXPECT_TRUE(bodyRow(other));
    EXPECT_EQ(logRows(other), 1);
    EXPECT_EQ(set.storedLinks(kblink::Contact, other).size(), 1u);
}

TEST_F(QuickLetters, DocpadThatSavesAndEndsNormallyStoresTheText)
{
    const QString fresh = addNote(QStringLiteral("Fresh"), std::nullopt);
    const QString old = addNote(QStringLiteral("Old"), kOldText);
    // The script writes "Changed" if the file it received contains "Old text" and "Written"
    // otherwise, which proves that the stored body reached docpad. Backslashes are doubled once
    // for C++ and once for the shell's printf, which would otherwise turn \r into a carriage
    // return.
    standIn(QStringLiteral("grep -q 'Old text' \"$f\" && w=Changed || w=Written\n"
                           "printf '{\\\\rtf1 %s \\\\u233?\\\\par}' \"$w\" > \"$f\"\nexit 0"));
    const int before = leftoverRtfFiles();
    edit(fresh);
    const QStringList args = lastArguments();
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0], QStringLiteral("sys=kv"));
    EXPECT_TRUE(args[1].startsWith(QStringLiteral("rtf=/"))) << args[1].toStdString();
    // mid(4) drops "rtf=" and leaves the path.
    EXPECT_FALSE(QFile::exists(args[1].mid(4))) << "the temporary file goes";
    QFile mode(m_programs.filePath(QStringLiteral("mode")));
    ASSERT_TRUE(mode.open(QIODevice::ReadOnly));
    EXPECT_EQ(mode.readAll().trimmed(), QByteArray("600")) << "docpad's copy is the user's own";
    ASSERT_TRUE(bodyRow(fresh));
    EXPECT_EQ(bodyRow(fresh)->TEXT_TYPE.str(), QStringLiteral("R"));
    EXPECT_EQ(bodyRow(fresh)->BLOB1, QByteArray("{\\rtf1 Written \\u233?\\par}"));

    // From the list: "Edit Letter" on the selected letter, and the preview shows the new text.
    QuickLetterList list(context);
    ASSERT_TRUE(list.open());
    // By name, Fresh is row 0 and Old is row 1.
    list.browse().highlight(1);
    EXPECT_EQ(list.preview()->toPlainText(), QStringLiteral("Old text"));
    ASSERT_TRUE(list.press(QStringLiteral("EditLetter")));
    EXPECT_EQ(bodyRow(old)->BLOB1, QByteArray("{\\rtf1 Changed \\u233?\\par}"));
    EXPECT_EQ(list.browse().rowTexts(list.browse().highlighted()).first(), QStringLiteral("Old"));
    EXPECT_EQ(list.preview()->toPlainText(), QStringLiteral("Changed é"));
    EXPECT_TRUE(list.window()->isEnabled()) << "the list takes input again once docpad ended";
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u';').toStdString();
    EXPECT_EQ(leftoverRtfFiles(), before);
    list.post(ui::RequestCancelled);
}

TEST_F(QuickLetters, DocpadThatFailsCrashesOrSavesNoRtfLeavesTheTextAndSaysSo)
{
    struct Case {
        QString script;
        QString message;
    };
    // The cases are a partial file with exit code 1, a partial file with the shell killing itself
    // by signal, a normal exit with text that is not RTF, and a failure that leaves the file
    // untouched.
    const Case cases[] = {
        { QStringLiteral("printf '{\\\\rtf1 half' > \"$f\"\nexit 1"), QStringLiteral("ended with code 1") },
        { QStringLiteral("printf '{\\\\rtf1 half' > \"$f\"\nkill -SEGV $$"), QStringLiteral("ended abnormally") },
        { QStringLiteral("printf 'plain words' > \"$f\"\nexit 0"), QStringLiteral("not in Rich Text Format") },
        { QStringLiteral("exit 2"), QStringLiteral("ended with code 2") },
    };
    const QString letter = addNote(QStringLiteral("Old"), kOldText);
    const int before = leftoverRtfFiles();
    for (const Case &c : cases) {
        // Clearing the boxes per case lets the count of 1 below refer to this run alone.
        boxes.clear();
        standIn(c.script);
        edit(letter);
        EXPECT_EQ(bodyRow(letter)->BLOB1, kOldText) << c.script.toStdString();
        ASSERT_EQ(boxes.count(), 1) << c.script.toStdString();
        EXPECT_TRUE(boxes.last().text.contains(c.message)) << boxes.last().text.toStdString();
        EXPECT_TRUE(boxes.last().text.endsWith(QStringLiteral("The letter's text is unchanged.")));
    }
    EXPECT_EQ(leftoverRtfFiles(), before);

    // No docpad at all.
    boxes.clear();
    rt::setProgramPath(QStringLiteral("docpad"), m_programs.filePath(QStringLiteral("missing")));
    edit(letter);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(
        boxes.last().text.startsWith(QStringLiteral("Kestrova internal word processor is not install correctly.|")));
    EXPECT_EQ(boxes.last().title, rt::kInformationWindow);
    EXPECT_EQ(bodyRow(letter)->BLOB1, kOldText);
    // The temporary file must also go when docpad could not be started.
    EXPECT_EQ(leftoverRtfFiles(), before);

    // A letter that is gone.
    boxes.clear();
    // The docpad path still points to the missing program, yet the only message is about the
    // record, so the letter is looked up before docpad is reported as missing.
    edit(QStringLiteral("NOSUCHLETTER"));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("No quick letter record.|")));
}

TEST_F(QuickLetters, TheDispatcherOpensTheListWithoutAnyRight)
{
    // Command 60 asks for no right, so the dispatcher must open the list without showing a message
    // box.
    EXPECT_EQ(kmdeskCommandRight(60), 0);
    KMDESK(QString(), QString(), 60);
    const QList<QWidget *> windows = windowsOf(QStringLiteral("BrowseLetter"));
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first()->windowTitle(), QStringLiteral("Quick Letters"));
    EXPECT_TRUE(boxes.texts().isEmpty());
    for (QWidget *w : windows)
        w->close();
    // Delivers events still pending from the close before the fixture is torn down.
    QCoreApplication::processEvents();
}

} // namespace
