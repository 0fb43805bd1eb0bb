// The knowledge base: the link set, the article form, the lists and the search.

#include "deskfixture.h"

#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_link2.h"
#include "desk/kbarticle.h"
#include "desk/kblinks.h"
#include "desk/kblists.h"
#include "desk/kbsearch.h"
#include "desk/knowledgebase.h"
#include "platform/rt/picture.h"
#include "platform/ui/browse.h"
#include "platform/ui/htmleditor.h"
#include "sys/records.h"
#include "sys/overwrite.h"
#include "tests/support/rawsql.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>

#include <set>

namespace
{

// Adds writers and readers for the knowledge base tables. The writers go through ctx, while
// allLinks(), article() and bodyRow() read through contexts of their own, so that a test compares
// stored rows and not what a form or a writer still holds in a buffer. Form wraps the article form
// together with the context and rows it runs on.
class Knowledgebase : public DeskTest
{
protected:
    // The tests use type MC3 for sections and MC4 for keywords. CODESTR is cut from the OID, so a
    // test has to give only the type and the description.
    QString addCode(const QString &type, const QString &desc)
    {
        abc::FileManager &codes = kmdata::Access_KM_CTRL(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(codes).ok());
        auto &ctrl = codes.rec<kmdata::KM_CTRL_Record>();
        codes.clearBuffer();
        ctrl.OID = GV_CSYSTEM.GETOID(2);
        ctrl.TYPE1 = type;
        ctrl.CODESTR = ctrl.OID.str().right(15);
        ctrl.DESC1 = desc;
        EXPECT_TRUE(codes.insert().ok());
        return ctrl.OID.str();
    }

    // Deletes the code row alone. Links that name it stay, which is how a test gets a link whose
    // record is gone. The table is not opened here, so addCode() has to run first; the return type
    // is void because the ASSERT macros need it.
    void removeCode(const QString &oid)
    {
        abc::FileManager &codes = kmdata::Access_KM_CTRL(ctx);
        codes.clearBuffer();
        codes.rec<kmdata::KM_CTRL_Record>().OID = oid;
        ASSERT_TRUE(codes.fetch("PK_OID").ok());
        ASSERT_TRUE(codes.remove().ok());
    }

    // An article (or, with another module, a quick letter) with its body; nothing for no body.
    QString addArticle(
        const QString &topic, const std::optional<QByteArray> &body, const QString &module = QStringLiteral("MCR"))
    {
        abc::FileManager &notes = kmdata::Access_HV_NOTES(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(notes).ok());
        auto &note = notes.rec<kmdata::HV_NOTES_Record>();
        // No OID is drawn here, unlike in the other writers; it is read from the record once the
        // row is inserted.
        notes.PRIMEFIELDS();
        note.SUBJECT1 = topic;
        note.NOTE_MODULE = module;
        EXPECT_TRUE(notes.insert().ok());
        const QString oid = note.OID.str();
        // With std::nullopt the article gets no body at all, whereas an empty byte array would
        // still be passed to writeBody().
        if (body) {
            EXPECT_TRUE(kb::writeBody(ctx, oid, *body).ok());
        }
        return oid;
    }

    // The marker tells old rows from new ones. A link written by a save carries 0 in SYSTEM3, so a
    // 7 found afterwards means that the row was left alone and not deleted and added again.
    void addLink(std::int16_t type, const QString &owner, const QString &linked, std::int32_t marker = 7)
    {
        abc::FileManager &links = kmdata::Access_KM_LINK2(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
        auto &link = links.rec<kmdata::KM_LINK2_Record>();
        links.clearBuffer();
        link.TYPE1 = type;
        link.OID1 = owner;
        link.OID2 = linked;
        link.SYSTEM3 = marker;
        EXPECT_TRUE(links.insert().ok());
    }

    // Every link: kind, owner, linked id and the marker a save leaves alone.
    std::multiset<std::tuple<int, QString, QString, int>> allLinks()
    {
        // The result is a multiset, so a link stored twice shows up as a difference, while the
        // order in which the key delivers the rows plays no part in a comparison.
        abc::Context db(kmdata::registry());
        abc::FileManager &links = kmdata::Access_KM_LINK2(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
        auto &link = links.rec<kmdata::KM_LINK2_Record>();
        std::multiset<std::tuple<int, QString, QString, int>> out;
        links.set(links.info().keyIndex("PK_OID1"));
        while (links.next().ok())
            out.insert({ link.TYPE1, link.OID1.str(), link.OID2.str(), link.SYSTEM3 });
        return out;
    }

    // Gives std::nullopt when the fetch by OID fails. Tests use that to show that a refused,
    // failed or deleted article left no row.
    std::optional<kmdata::HV_NOTES_Record> article(const QString &oid)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &notes = kmdata::Access_HV_NOTES(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(notes).ok());
        notes.clearBuffer();
        notes.rec<kmdata::HV_NOTES_Record>().OID = oid;
        if (!notes.fetch("PK_OID").ok())
            return std::nullopt;
        return notes.rec<kmdata::HV_NOTES_Record>();
    }

    std::optional<kmdata::HV_NOTE_MEMO_Record> bodyRow(const QString &oid)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &bodies = kmdata::Access_HV_NOTE_MEMO(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(bodies).ok());
        bodies.clearBuffer();
        auto &memo = bodies.rec<kmdata::HV_NOTE_MEMO_Record>();
        // The key takes both the article's OID and the memo type, so both are set after the buffer
        // is cleared and before the fetch; the tests look for bodies under type 1.
        memo.SOID = oid;
        memo.MEMO_TYPE = 1;
        if (!bodies.fetch("PK_SOID").ok())
            return std::nullopt;
        return memo;
    }

    // The article form opened on a context of its own, as a list would open it.
    struct Form {
        // Prepares the form but leaves open() to the test. For an existing article the row is
        // fetched into the buffer of the form's own context, not of ctx. The form object is built
        // before the request is set, so the request can take effect only from open() on.
        Form(std::int32_t request, const QString &oid = QString(), kb::PreLink preLink = kb::PreLink::None)
            : rows(kmdata::Relate_HV_NOTES(kmsys::records(context)))
            , form(context, rows, preLink)
        {
            abc::FileManager &notes = kmdata::Access_HV_NOTES(kmsys::records(context));
            if (!oid.isEmpty()) {
                notes.clearBuffer();
                notes.rec<kmdata::HV_NOTES_Record>().OID = oid;
                EXPECT_TRUE(notes.fetch("PK_OID").ok());
            }
            context.GLOBALREQUEST() = request;
        }
        // A form that is still open is cancelled first, so that it ends while its rows and context
        // exist, also when an ASSERT has left the test early.
        ~Form()
        {
            if (form.isOpen())
                form.post(ui::RequestCancelled);
        }
        // Read from the form's record and not from the database, so a test can ask for the rows of
        // an insert that was refused or failed.
        QString oid() { return rt::clip(form.file().record().text(QStringLiteral("OID"))); }
        abc::Context &db() { return kmsys::records(context); }

        // The order of these members matters: rows is built on the context and form on both. They
        // are destroyed in reverse, so the form goes before the things it refers to.
        ui::WindowContext context;
        ui::TableRows rows;
        KnowledgebaseForm form;
    };
};

TEST_F(Knowledgebase, ASaveMakesTheOwnersLinksOfItsKindEqualToTheList)
{
    const QString owner = QStringLiteral("ARTICLE-A");
    const QString other = QStringLiteral("ARTICLE-B");
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_KM_LINK2(ctx)).ok());
    struct Case {
        const char *what;
        QStringList stored; // the owner's links before
        QStringList list; // the entries saved
        QStringList after; // the owner's links after
        QStringList untouched; // links kept as they were (not added again)
    };
    // Columns are the links stored before, the list saved, the links expected after, and those of
    // them that must keep their marker. In the removal case S1, S2 and S3 are stored and S3, S1
    // saved: S2 goes, and S1 and S3 remain with marker 7.
    const Case cases[] = {
        { "an unchanged list writes nothing", { "S1", "S2" }, { "S2", "S1" }, { "S1", "S2" }, { "S1", "S2" } },
        { "two entries of one id store one link", {}, { "S1", "S1", "S2" }, { "S1", "S2" }, {} },
        { "an entry removed deletes its link only", { "S1", "S2", "S3" }, { "S3", "S1" }, { "S1", "S3" },
            { "S1", "S3" } },
        { "an empty list deletes every link of its kind", { "S1", "S2" }, {}, {}, {} },
        { "a new entry beside kept ones", { "S1" }, { "S2", "S1" }, { "S1", "S2" }, { "S1" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so the table is emptied first; links of the case before
        // would otherwise be compared too.
        sql("DELETE FROM km_link2;");
        for (const QString &id : c.stored)
            addLink(kblink::Section, owner, id);
        // Another owner's links of the same kind and records, and the owner's links of another kind.
        addLink(kblink::Section, other, QStringLiteral("S1"));
        addLink(kblink::Section, other, QStringLiteral("S9"));
        addLink(kblink::Keyword, owner, QStringLiteral("S2"));

        CKBLINKOBJ links(ctx);
        ASSERT_TRUE(links.INIT().ok());
        // The list is filled by hand and not by LOADSECTIONS(), so it can hold one id twice and
        // ids for which no code exists. The save has to work from the ids alone.
        for (const QString &id : c.list)
            links.SECTIONQ.push_back({ QStringLiteral("name ") + id, id });
        ASSERT_TRUE(links.SAVESECTIONS(owner).ok());

        // The whole table is compared, so a save that touched the other owner or the keyword link
        // fails as well. With S1 stored and S2, S1 saved, S1 is expected with marker 7 and the new
        // S2 with 0.
        std::multiset<std::tuple<int, QString, QString, int>> expected;
        for (const QString &id : c.after)
            expected.insert({ kblink::Section, owner, id, c.untouched.contains(id) ? 7 : 0 });
        expected.insert({ kblink::Section, other, QStringLiteral("S1"), 7 });
        expected.insert({ kblink::Section, other, QStringLiteral("S9"), 7 });
        expected.insert({ kblink::Keyword, owner, QStringLiteral("S2"), 7 });
        EXPECT_EQ(allLinks(), expected);
    }
}

TEST_F(Knowledgebase, ListsLoadInNameOrderAndALinkWhoseRecordIsGoneStaysUntilItsListIsSaved)
{
    const QString owner = QStringLiteral("ARTICLE-A");
    const QString printers = addCode(QStringLiteral("MC3"), QStringLiteral("Printers"));
    // By name this would be the first entry of the list, so a loader that kept it would shift the
    // indexes checked below.
    const QString gone = addCode(QStringLiteral("MC3"), QStringLiteral("Archive"));
    // Starts with a small letter on purpose: it has to come before "Printers", which a plain
    // comparison of character codes would put first. The name shown ends after "description",
    // which is exactly 30 characters.
    const QString network
        = addCode(QStringLiteral("MC3"), QStringLiteral("network and a long description past thirty"));
    const QString blank = addContact(QString());
    const QString otto = addContact(QStringLiteral("Otto Berg"));
    for (const QString &id : { printers, gone, network })
        addLink(kblink::Section, owner, id);
    addLink(kblink::Contact, owner, otto);
    addLink(kblink::Contact, owner, blank);
    removeCode(gone);

    CKBLINKOBJ links(ctx);
    ASSERT_TRUE(links.INIT().ok());
    ASSERT_TRUE(links.LOADSECTIONS(owner).ok());
    ASSERT_TRUE(links.LOADCONTACTS(owner).ok());
    ASSERT_EQ(links.SECTIONQ.size(), 2u);
    EXPECT_EQ(links.SECTIONQ[0].name, QStringLiteral("network and a long description")) << "cut to 30";
    EXPECT_EQ(links.SECTIONQ[1].oid, printers);
    ASSERT_EQ(links.CONTACTLINKQ.size(), 2u);
    EXPECT_EQ(links.CONTACTLINKQ[0].oid, blank) << "a blank name sorts first";

    // Loading skipped the entry without a code but deleted nothing, so three links are still
    // stored against two in the list. The save then makes the stored links equal to the list, and
    // the third one goes.
    EXPECT_EQ(links.storedLinks(kblink::Section, owner).size(), 3u);
    ASSERT_TRUE(links.SAVESECTIONS(owner).ok());
    const std::vector<QString> kept = links.storedLinks(kblink::Section, owner);
    EXPECT_EQ(std::set<QString>(kept.begin(), kept.end()), (std::set<QString> { printers, network }));
}

TEST_F(Knowledgebase, ANewArticleIsSavedWithTheStartingDocumentByteForByte)
{
    Form f(ui::InsertRecord);
    ASSERT_TRUE(f.form.open());
    EXPECT_EQ(f.form.title(), QStringLiteral("Adding a Knowledgebase Record"));
    ASSERT_TRUE(f.form.setFieldText(QStringLiteral("SUBJECT1"), QStringLiteral("Network setup")));
    ASSERT_TRUE(f.form.press(QStringLiteral("OK")));
    EXPECT_EQ(f.form.response(), ui::RequestCompleted);

    const auto note = article(f.oid());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->NOTE_MODULE.str(), QStringLiteral("MCR"));
    EXPECT_EQ(note->SUBJECT1.str(), QStringLiteral("Network setup"));
    EXPECT_EQ(note->CREATED_BY.str(), QStringLiteral("ANNA"));
    EXPECT_EQ(note->DATE_LAST_UPDATED, GV_CSYSTEM.KM.SYSDT);
    const auto memo = bodyRow(f.oid());
    ASSERT_TRUE(memo);
    // The length is written out beside the comparison with newArticleDocument(), so a change to
    // that document itself is noticed too and not just a difference between it and the stored
    // bytes.
    EXPECT_EQ(memo->BLOB1.size(), 116);
    EXPECT_EQ(memo->BLOB1, kb::newArticleDocument().toUtf8());
    EXPECT_EQ(memo->TEXT_TYPE.str(), QStringLiteral("H"));
    // The form was opened without a pre-link and no list was filled, so the save has no link to
    // write.
    EXPECT_TRUE(allLinks().empty());
}

TEST_F(Knowledgebase, AnArticleWithoutATopicIsRefusedWithNothingWritten)
{
    Form f(ui::InsertRecord);
    ASSERT_TRUE(f.form.open());
    // Two blanks and not an empty text: a topic made of blanks has to count as missing.
    ASSERT_TRUE(f.form.setFieldText(QStringLiteral("SUBJECT1"), QStringLiteral("  ")));
    ASSERT_TRUE(f.form.press(QStringLiteral("OK")));
    EXPECT_TRUE(f.form.isOpen());
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("A value for Topic is required.") });
    // The form's record has its OID although nothing was saved, so the test can ask for the
    // article and the body under the very id they would have had.
    EXPECT_FALSE(article(f.oid()));
    EXPECT_FALSE(bodyRow(f.oid()));
}

TEST_F(Knowledgebase, BodiesComeBackWholeAndUntouchedBodiesByteForByte)
{
    QByteArray big = "<html><body><p>";
    // Each round adds 16 bytes, as the accented letter takes two. From the 15 bytes of the opening
    // tags, 9375 rounds reach 150015. The closing words after that show whether the end of a long
    // body gets lost.
    while (big.size() < 150000)
        big += "line of text \xc3\xa9 ";
    big += "THE END</p></body></html>";
    // Tags in mixed case, an attribute without quotes, a CR LF and blanks at the end are all
    // things an HTML editor rewrites when it puts out its own document. They survive only if an
    // untouched body is saved from the stored bytes.
    const QByteArray odd = "<HTML><body bgcolor=red><P>caf\xc3\xa9 &nbsp;<b>x</B>\r\n</body></HTML>  ";
    struct Case {
        const char *what;
        QByteArray stored;
        bool edit;
    };
    for (const Case &c : { Case { "odd markup, untouched", odd, false }, Case { "a long body, untouched", big, false },
             Case { "a long body, edited", big, true } }) {
        SCOPED_TRACE(c.what);
        const QString oid = addArticle(QStringLiteral("Body"), c.stored);
        Form f(ui::ChangeRecord, oid);
        ASSERT_TRUE(f.form.open());
        EXPECT_EQ(f.form.title(), QStringLiteral("Changing a Knowledgebase Record"));
        if (c.edit) {
            // The text goes in through a cursor, so it changes the editor's document as typing
            // does. From then on the save takes the editor's HTML and not the bytes that were
            // read.
            QTextCursor cursor = f.form.editor()->textCursor();
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QStringLiteral(" appended"));
        }
        ASSERT_TRUE(f.form.press(QStringLiteral("OK")));
        const auto memo = bodyRow(oid);
        ASSERT_TRUE(memo);
        if (!c.edit) {
            EXPECT_EQ(memo->BLOB1, c.stored);
        } else {
            // After an edit the markup is the editor's own, so the bytes cannot be compared with
            // the stored ones. The size and the joined text at the end show that nothing was cut
            // off.
            EXPECT_GT(memo->BLOB1.size(), 150000);
            EXPECT_TRUE(memo->BLOB1.contains("THE END appended"));
        }
    }
}

TEST_F(Knowledgebase, OkOnTheSourceTabSavesTheSourceAndTheEditorTakesItOnTheWayBack)
{
    const QString oid = addArticle(QStringLiteral("Source"), QByteArray("<html><body>old</body></html>"));
    {
        Form f(ui::ChangeRecord, oid);
        ASSERT_TRUE(f.form.open());
        // Going to the source tab shows the body as it is stored. The formatting buttons act on
        // the editor and are disabled here.
        f.form.sheet()->setCurrentIndex(KnowledgebaseForm::SourceTab);
        EXPECT_EQ(f.form.source()->toPlainText(), QStringLiteral("<html><body>old</body></html>"));
        EXPECT_FALSE(f.form.isEnabled(QStringLiteral("FONTBOLD")));
        f.form.source()->setPlainText(QStringLiteral("<html><body>from the source</body></html>"));
        ASSERT_TRUE(f.form.press(QStringLiteral("OK")));
    }
    // Read after the first form has ended, so this is what its OK stored while the source tab was
    // still in front.
    EXPECT_EQ(bodyRow(oid)->BLOB1, QByteArray("<html><body>from the source</body></html>"));

    Form f(ui::ChangeRecord, oid);
    ASSERT_TRUE(f.form.open());
    f.form.sheet()->setCurrentIndex(KnowledgebaseForm::SourceTab);
    // Typed, as a user changes the source.
    f.form.source()->selectAll();
    // Inserting over the selection edits the existing document as keystrokes do, while
    // setPlainText(), used above, replaces the content and resets the undo history.
    f.form.source()->insertPlainText(QStringLiteral("<p>shown in the preview</p>"));
    f.form.sheet()->setCurrentIndex(KnowledgebaseForm::PreviewTab);
    EXPECT_EQ(f.form.preview()->toPlainText(), QStringLiteral("shown in the preview"));
    // No OK is pressed in between: changing the tab alone has to carry the typed source first to
    // the preview and then to the editor.
    f.form.sheet()->setCurrentIndex(KnowledgebaseForm::NormalTab);
    EXPECT_EQ(f.form.editor()->toPlainText(), QStringLiteral("shown in the preview"));
}

TEST_F(Knowledgebase, AFailedLinkWriteLeavesNoArticleAndKeepsTheFormOpen)
{
    const QString section = addCode(QStringLiteral("MC3"), QStringLiteral("Printers"));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_KM_LINK2(ctx)).ok());
    // Makes each insert of a link fail while writes to the article and body tables still work. If
    // neither row is found afterwards, the save has kept the three together. The trigger needs an
    // existing table, so km_link2 is opened before.
    sql("CREATE TRIGGER fail_link BEFORE INSERT ON km_link2 BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    {
        Form f(ui::InsertRecord, QString(), kb::PreLink::Section);
        // The group row the view leaves in the buffer.
        abc::FileManager &codes = kmdata::Access_KM_CTRL(f.db());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(codes).ok());
        codes.clearBuffer();
        codes.rec<kmdata::KM_CTRL_Record>().OID = section;
        ASSERT_TRUE(codes.fetch("PK_OID").ok());
        ASSERT_TRUE(f.form.open());
        ASSERT_EQ(f.form.queue(KnowledgebaseForm::LinkKind::Section).size(), 1u);
        f.form.setFieldText(QStringLiteral("SUBJECT1"), QStringLiteral("Lost"));
        ASSERT_TRUE(f.form.press(QStringLiteral("OK")));
        EXPECT_TRUE(f.form.isOpen());
        ASSERT_GE(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to create knowledgebase record.|")));
        // A message alone would not be enough: the failed save must leave neither the article nor
        // its body behind.
        EXPECT_FALSE(article(f.oid()));
        EXPECT_FALSE(bodyRow(f.oid()));

        // The same form saves once the fault is gone.
        sql("DROP TRIGGER fail_link;");
        // Nothing is typed or chosen again. The topic and the section entry have to outlast the
        // failed save, and the one link found afterwards comes from that entry.
        ASSERT_TRUE(f.form.press(QStringLiteral("OK")));
        EXPECT_FALSE(f.form.isOpen());
        EXPECT_TRUE(article(f.oid()));
        EXPECT_EQ(allLinks().size(), 1u);
    }
}

TEST_F(Knowledgebase, ADeleteRemovesRowBodyAndLinksAndADeclinedOneNothing)
{
    const QString oid = addArticle(QStringLiteral("Old"), QByteArray("<p>x</p>"));
    // One link for each kind that an article can own, from Section to Last. The next two must
    // survive the delete: one has another owner, the other is of a kind outside that range.
    for (std::int16_t type = kblink::Section; type <= kblink::Last; ++type)
        addLink(type, oid, QStringLiteral("LINKED"));
    addLink(kblink::Section, QStringLiteral("OTHER"), QStringLiteral("LINKED"));
    addLink(155, oid, QStringLiteral("LINKED"));

    // The answer is set before open(), because the question about deleting is asked there and no
    // window stays for a test to act on. open() therefore returns false for both answers, and the
    // response tells them apart.
    boxes.answer(rt::Button::No);
    {
        Form f(ui::DeleteRecord, oid);
        EXPECT_FALSE(f.form.open());
        EXPECT_NE(f.form.response(), ui::RequestCompleted);
    }
    EXPECT_TRUE(article(oid));
    // Seven are the article's five kinds, the other owner's link and the one of kind 155. After
    // the confirmed delete the last two remain.
    EXPECT_EQ(allLinks().size(), 7u);

    boxes.answer(rt::Button::Yes);
    Form f(ui::DeleteRecord, oid);
    EXPECT_FALSE(f.form.open());
    EXPECT_EQ(f.form.response(), ui::RequestCompleted);
    EXPECT_FALSE(article(oid));
    EXPECT_FALSE(bodyRow(oid));
    const auto left = allLinks();
    EXPECT_EQ(left.size(), 2u) << "another owner's link and a kind beyond the article's";
}

TEST_F(Knowledgebase, LinkListsAddThroughTheLookupsAndSayWhenThereIsNothingToRemove)
{
    const QString otto = addContact(QStringLiteral("Otto Berg"));
    sql("UPDATE km_contact SET SRC_MODULE = 'MCR';"); // the lookup's own module
    const QString oid = addArticle(QStringLiteral("People"), QByteArray("<p>x</p>"));
    Form f(ui::ChangeRecord, oid);
    ASSERT_TRUE(f.form.open());
    f.form.sheet()->setCurrentIndex(KnowledgebaseForm::PeopleTab);
    // The list is still empty, so the button can only give its message; had it opened a window, no
    // script would be there to answer.
    ASSERT_TRUE(f.form.press(QStringLiteral("REMOVECONTACTLIST")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("No contact to remove."));

    ui::ScriptedWindows windows;
    // Each script answers one opening of the lookup, and the button is pressed twice, so two are
    // registered. Both choose the row the lookup stands on, which is the same contact.
    for (int i = 0; i < 2; ++i)
        windows.on(QStringLiteral("Valid_Contact"), [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Select")); });
    ASSERT_TRUE(f.form.press(QStringLiteral("ADDCONTACTLIST")));
    ASSERT_TRUE(f.form.press(QStringLiteral("ADDCONTACTLIST")));
    EXPECT_EQ(windows.opened(), (QStringList { QStringLiteral("Valid_Contact"), QStringLiteral("Valid_Contact") }));
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("No contact to remove.") });
    ASSERT_EQ(f.form.queue(KnowledgebaseForm::LinkKind::Contact).size(), 2u) << "a contact added twice shows twice";
    ASSERT_TRUE(f.form.press(QStringLiteral("OK")));
    CKBLINKOBJ links(ctx);
    ASSERT_TRUE(links.INIT().ok());
    // The list showed two entries, but one link is stored for one id, as the save drops the
    // repetition.
    EXPECT_EQ(links.storedLinks(kblink::Contact, oid), std::vector<QString> { otto });
}

TEST_F(Knowledgebase, TheToolbarFollowsTheCursorAndSendsItsCommands)
{
    Form f(ui::InsertRecord);
    ASSERT_TRUE(f.form.open());
    ui::HtmlEditor *editor = f.form.editor();
    editor->setDocumentHtml(QStringLiteral("<p>plain <b>bold</b></p><p align=\"center\">mid</p>"));
    QTextCursor cursor = editor->textCursor();
    // Positions count characters over both paragraphs, with one more for the paragraph end. "plain
    // " takes 0 to 5 and "bold" 6 to 9, so 8 lies inside the bold word and 2 in the plain one.
    // "mid" starts at 11, which puts 12 inside the centred paragraph.
    cursor.setPosition(8);
    editor->setTextCursor(cursor);
    auto checked = [&](const char *name) {
        return qobject_cast<QAbstractButton *>(f.form.control(QString::fromLatin1(name)))->isChecked();
    };
    EXPECT_TRUE(checked("FONTBOLD"));
    cursor.setPosition(2);
    editor->setTextCursor(cursor);
    EXPECT_FALSE(checked("FONTBOLD"));
    EXPECT_EQ(f.form.alignment(), 1);
    // Nothing is selected, so the command acts on the format at the cursor, and the button has to
    // show the new state although the cursor has not moved.
    ASSERT_TRUE(f.form.press(QStringLiteral("FONTITALIC")));
    EXPECT_TRUE(checked("FONTITALIC"));
    cursor.setPosition(12);
    editor->setTextCursor(cursor);
    // 2 is the centred paragraph and 1, above, the one without an alignment of its own;
    // FONTJUSTIFY2 is the button that goes with 2.
    EXPECT_EQ(f.form.alignment(), 2);
    EXPECT_TRUE(checked("FONTJUSTIFY2"));
    ASSERT_TRUE(f.form.press(QStringLiteral("ORDERLIST1")));
    // The two list buttons exclude each other: turning the paragraph into one kind of list must
    // leave the other unchecked.
    EXPECT_TRUE(checked("ORDERLIST1"));
    EXPECT_FALSE(checked("ORDERLIST2"));
    EXPECT_FALSE(editor->documentHtml().startsWith(QStringLiteral("<p>plain"))) << "an edit saves the editor's HTML";
}

TEST(HtmlSizes, TheSizeListMapsToHtmlSizesAndBack)
{
    const std::pair<int, int> sizes[] = { { 8, 1 }, { 10, 2 }, { 12, 3 }, { 14, 4 }, { 18, 5 }, { 24, 6 }, { 36, 7 } };
    for (const auto &[points, html] : sizes) {
        EXPECT_EQ(ui::htmlSizeOfPointSize(points), html);
        EXPECT_EQ(ui::pointSizeOfHtmlSize(html), points);
    }
    // 11 is not in the list. It lies between 10, which maps to 2, and 12, which maps to 3, and
    // takes the size of the larger.
    EXPECT_EQ(ui::htmlSizeOfPointSize(11), 3);
    EXPECT_EQ(ui::pointSizeOfHtmlSize(0), 0) << "an unknown HTML size leaves the list's size";
    const QStringList faces = ui::installedTypefaces();
    for (const QString &face : faces)
        EXPECT_GE(face.size(), 3);
    // A set drops repeated names, so equal sizes mean that no typeface is listed twice. The check
    // also holds where no typeface is installed.
    EXPECT_EQ(faces.size(), QSet<QString>(faces.begin(), faces.end()).size());
}

using KnowledgebaseViews = Knowledgebase;

TEST_F(KnowledgebaseViews, ANewArticleFromTheSectionViewIsLinkedToItAndListedThere)
{
    allow(1441);
    allow(1442);
    const QString section = addCode(QStringLiteral("MC3"), QStringLiteral("Printers"));
    // Archive sorts before Printers and has no article, so the view opens on an empty group. The
    // code of type MC4 must not appear among the sections, and the keyword link below names the
    // section under another kind and must not be listed or counted.
    addCode(QStringLiteral("MC3"), QStringLiteral("Archive"));
    addCode(QStringLiteral("MC4"), QStringLiteral("a keyword"));
    const QString first = addArticle(QStringLiteral("Zebra setup"), QByteArray("<p>zebra body</p>"));
    addLink(kblink::Section, first, section, 0);
    addLink(kblink::Keyword, QStringLiteral("GONE"), section, 0);

    ui::WindowContext context;
    // Entry 1 of views() is the view by section; the tests below take entry 2 for keywords and
    // entry 3 for contacts.
    KnowledgebaseGroupView view(context, kb::views()[1]);
    ASSERT_TRUE(view.open());
    EXPECT_EQ(view.title(), QStringLiteral("Knowledgebase by Section"));
    ASSERT_EQ(view.groups().rowCount(), 2) << "sections only";
    EXPECT_TRUE(view.topics().isEmpty()) << "Archive comes first and has no articles";
    EXPECT_EQ(view.previewText(), QString());
    // Rows count from 0, so this leaves Archive for Printers, and the topics and the preview have
    // to follow.
    view.groups().highlight(1);
    EXPECT_EQ(view.topics(), QStringList { QStringLiteral("Zebra setup") });
    EXPECT_EQ(view.previewText(), QStringLiteral("zebra body"));

    ui::ScriptedWindows windows;
    // The script has to be registered before Insert is pressed, as it runs when the form opens and
    // fills it in while press() is still under way.
    windows.on(QStringLiteral("UpdateKnowledgebase"), [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText(QStringLiteral("SUBJECT1"), QStringLiteral("Alpha printers")));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
    });
    ASSERT_TRUE(view.press(QStringLiteral("Insert")));
    EXPECT_EQ(view.topics(), (QStringList { QStringLiteral("Alpha printers"), QStringLiteral("Zebra setup") }));
    EXPECT_EQ(view.selectedTopic(), 0);
    int sectionLinks = 0;
    // Two are expected: the link of "Zebra setup" and the one the new article got by itself from
    // the group it was added in. The link of owner GONE is of the keyword kind and drops out.
    for (const auto &[type, owner, linked, marker] : allLinks())
        sectionLinks += type == kblink::Section && linked == section ? 1 : 0;
    EXPECT_EQ(sectionLinks, 2);

    // A change keeps the position even though the topic now sorts elsewhere.
    view.selectTopic(0);
    windows.on(QStringLiteral("UpdateKnowledgebase"), [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText(QStringLiteral("SUBJECT1"), QStringLiteral("Zz last")));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
    });
    ASSERT_TRUE(view.press(QStringLiteral("Change")));
    // "Alpha printers" stood at 0 and, as "Zz last", moves to 1. The selection stays at 0 and so
    // is now on "Zebra setup".
    EXPECT_EQ(view.topics(), (QStringList { QStringLiteral("Zebra setup"), QStringLiteral("Zz last") }));
    EXPECT_EQ(view.selectedTopic(), 0);
    view.post(ui::RequestCancelled);
}

TEST_F(KnowledgebaseViews, ARefusedRightOpensNoForm)
{
    // This is the right that menu command 44 asks for. It covers none of the three buttons, so
    // each of them has to be refused.
    allow(1450);
    const QString keyword = addCode(QStringLiteral("MC4"), QStringLiteral("printing"));
    addLink(kblink::Keyword, addArticle(QStringLiteral("Topic"), QByteArray("<p>x</p>")), keyword, 0);
    // Declared outside both blocks, so that the check at the end covers the group view and the
    // plain list. No script is registered, as no form should open.
    ui::ScriptedWindows windows;
    {
        ui::WindowContext context;
        KnowledgebaseGroupView view(context, kb::views()[2]);
        ASSERT_TRUE(view.open());
        ASSERT_EQ(view.topics().size(), 1);
        EXPECT_EQ(view.previewText(), QStringLiteral("x")) << "the view opens and previews without the change right";
        for (const char *button : { "Change", "Insert", "Delete" }) {
            // Cleared for each button, so that the one box counted belongs to this button and not
            // to the one before.
            boxes.clear();
            ASSERT_TRUE(view.press(QString::fromLatin1(button)));
            ASSERT_EQ(boxes.count(), 1) << button;
            EXPECT_EQ(boxes.last().text, noAccessText());
        }
        view.post(ui::RequestCancelled);
    }
    {
        ui::WindowContext context;
        KnowledgebaseList list(context);
        ASSERT_TRUE(list.open());
        boxes.clear();
        ASSERT_TRUE(list.press(QStringLiteral("Insert")));
        EXPECT_EQ(boxes.texts(), QStringList { noAccessText() });
        list.post(ui::RequestCancelled);
    }
    EXPECT_TRUE(windows.opened().isEmpty());
}

TEST_F(KnowledgebaseViews, TheContactViewLeavesOutOtherUsersPrivateContactsAndThePlainListQuickLetters)
{
    const QString mine = addContact(QStringLiteral("Mine private"));
    const QString theirs = addContact(QStringLiteral("Theirs private"));
    addContact(QStringLiteral("Public"));
    // addContact() sets neither the private mark nor the user who entered the contact, so both are
    // written by SQL. The byte array behind constData() lives until the end of the statement,
    // which is why it is built inside the call.
    sql(QStringLiteral("UPDATE km_contact SET PRIVATE = 1, ENTERED_BY = 'OTTO' WHERE OID = '%1';")
            .arg(theirs)
            .toUtf8()
            .constData());
    sql(QStringLiteral("UPDATE km_contact SET PRIVATE = 1, ENTERED_BY = 'ANNA' WHERE OID = '%1';")
            .arg(mine)
            .toUtf8()
            .constData());
    {
        ui::WindowContext context;
        KnowledgebaseGroupView view(context, kb::views()[3]);
        ASSERT_TRUE(view.open());
        // Three contacts exist: the public one, ANNA's private one and OTTO's private one. ANNA is
        // logged in, so two groups remain.
        EXPECT_EQ(view.groups().rowCount(), 2);
        view.post(ui::RequestCancelled);
    }
    addArticle(QStringLiteral("An article"), QByteArray("<p>a</p>"));
    // Module MCS makes this note a quick letter, while addArticle() writes MCR for an article
    // unless told otherwise.
    addArticle(QStringLiteral("A letter"), QByteArray("<p>l</p>"), QStringLiteral("MCS"));
    ui::WindowContext context;
    KnowledgebaseList list(context);
    ASSERT_TRUE(list.open());
    // Both tabs are checked, since either could leave the filter out: each has to show one of the
    // two notes.
    for (int tab : { 0, 1 }) {
        list.browse().selectTab(tab);
        ASSERT_EQ(list.browse().rowCount(), 1) << tab;
        EXPECT_EQ(list.browse().rowTexts(0).first(), QStringLiteral("An article"));
    }
    EXPECT_EQ(list.viewer()->toPlainText(), QStringLiteral("a"));
    list.post(ui::RequestCancelled);
}

TEST(SearchModes, MatchesAsTheModesSay)
{
    struct Case {
        const char *text;
        const char *search;
        kb::Match mode;
        bool match;
    };
    // Case is ignored and so are blanks at the end of either text: "Net   " ends with "net ",
    // which holds only if both are clipped first. Sharp s in upper case is SS, so "straße" becomes
    // "STRASSE" and matches although the lengths differ. A search text longer than the text itself
    // matches at neither end.
    const Case cases[] = {
        { "Network setup", "net", kb::Match::Contains, true },
        { "INTERNET", "net", kb::Match::Contains, true },
        { "Network setup", "setup", kb::Match::EndsWith, true },
        { "Setup of printers", "setup", kb::Match::EndsWith, false },
        { "Setup of printers", "setup", kb::Match::StartsWith, true },
        { "Network setup", "setup", kb::Match::StartsWith, false },
        { "Net", "Network", kb::Match::StartsWith, false },
        { "Net", "Network", kb::Match::EndsWith, false },
        { "Net   ", "net ", kb::Match::EndsWith, true },
        { "straße", "STRASSE", kb::Match::Contains, true },
        { "éclair", "ÉCL", kb::Match::StartsWith, true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(kb::textMatches(QString::fromUtf8(c.text), QString::fromUtf8(c.search), c.mode), c.match)
            << c.text << " / " << c.search;
}

TEST_F(Knowledgebase, TheSearchFindsTopicsAndBodiesButNeverQuickLetters)
{
    // "font" stands in the title here, outside the body part, and in a tag inside the body part of
    // the next article. The third article has no body, and the fourth note is a quick letter that
    // would match most of the searches.
    addArticle(QStringLiteral("Network setup"),
        QByteArray("<html><head><title>font</title></head><BODY>cabling</BODY></html>"));
    addArticle(QStringLiteral("INTERNET"), QByteArray("<html><body><font face=x>network</font></body></html>"));
    addArticle(QStringLiteral("Setup of printers"), std::nullopt);
    addArticle(QStringLiteral("Network letter"), QByteArray("<body>network font</body>"), QStringLiteral("MCS"));
    struct Case {
        const char *what;
        QString text;
        kb::Match mode;
        bool topic;
        bool body;
        QStringList found; // topic and field
    };
    // The body is searched with its tags, so "font" finds INTERNET but not "Network setup".
    // "<body>" at the start also finds the tag written in capitals. "network" comes once from the
    // text of INTERNET and once from the topic of "Network setup".
    const Case cases[] = {
        { "contains in topics", QStringLiteral("net"), kb::Match::Contains, true, false,
            { "INTERNET/Topic", "Network setup/Topic" } },
        { "a word only in a tag of the body", QStringLiteral("font"), kb::Match::Contains, false, true,
            { "INTERNET/Topic text" } },
        { "both fields give two rows", QStringLiteral("network"), kb::Match::Contains, true, true,
            { "INTERNET/Topic text", "Network setup/Topic" } },
        { "the body section starts with its tag", QStringLiteral("<body>"), kb::Match::StartsWith, false, true,
            { "INTERNET/Topic text", "Network setup/Topic text" } },
        { "ends with", QStringLiteral("setup"), kb::Match::EndsWith, true, true, { "Network setup/Topic" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kb::Search search(c.text, c.mode, c.topic, c.body);
        search.run();
        EXPECT_TRUE(search.error().ok());
        // Four notes are stored and three counted: the article without a body is among them, the
        // quick letter is not.
        EXPECT_EQ(search.articles(), 3);
        QStringList found;
        for (const kb::SearchHit &hit : search.hits())
            found << hit.topic + u'/' + hit.field;
        // Compared as a list, so the order counts as well: the hits come by topic, with INTERNET
        // before "Network setup" although it was added later.
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(Knowledgebase, TheSearchFindsBodiesByTheirTextInUpperCaseAmongManyArticles)
{
    // More articles than one read-ahead, the few to find holding the text only in another case or
    // through a case mapping that changes its length; text outside the body part never counts.
    for (int i = 0; i < 150; ++i)
        addArticle(QStringLiteral("Article %1").arg(i), QByteArray("<body>ordinary words</body>"));
    // In upper case this reads "BAHNHOFSTRASSE 5" and so holds "STRASSE". The next article has
    // that word in its title only and must not be found by it, while its "ÉCLAIR" matches the
    // search in small letters.
    addArticle(QStringLiteral("Street"), QByteArray("<body>Bahnhofstraße 5</body>"));
    addArticle(QStringLiteral("Cake"), QByteArray("<title>strasse</title><BODY>un ÉCLAIR</BODY>"));
    const struct {
        const char *text;
        QStringList found;
    } cases[] = { { "STRASSE", { "Street" } }, { "éclair", { "Cake" } } };
    for (const auto &c : cases) {
        kb::Search search(QString::fromUtf8(c.text), kb::Match::Contains, false, true);
        search.run();
        EXPECT_TRUE(search.error().ok());
        // The 150 ordinary articles and the two special ones: each is counted as searched, whether
        // it matches or not.
        EXPECT_EQ(search.articles(), 152);
        QStringList found;
        for (const kb::SearchHit &hit : search.hits())
            found << hit.topic;
        EXPECT_EQ(found, c.found) << c.text;
    }
}

TEST_F(Knowledgebase, TheSearchWindowChecksItsEntriesCountsAndGoesToAnArticleWithItsRight)
{
    const QString oid = addArticle(QStringLiteral("Network setup"), QByteArray("<body>x</body>"));
    ui::WindowContext context;
    KnowledgebaseSearch window(context);
    ASSERT_TRUE(window.open());
    EXPECT_EQ(window.title(), QStringLiteral("Search knowledgebase"));
    // Both entries are missing at this point. The blank text is reported first, and the missing
    // field only once a text has been given.
    ASSERT_TRUE(window.press(QStringLiteral("StartSearch")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Search string is blank."));
    window.setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("nothing like it"));
    ASSERT_TRUE(window.press(QStringLiteral("StartSearch")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("No search field selected."));

    // The search goes on after the button press returns, so the helper keeps events running until
    // it has finished, for at most 10 seconds. Looking at the boxes straight after the press could
    // show the message of the search before.
    const auto search = [&](const QString &text) {
        window.setFieldText(QStringLiteral("SEARCHSTR"), text);
        EXPECT_TRUE(window.press(QStringLiteral("StartSearch")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.searching(); }, 10000));
    };
    // This is the box for the topic field. It stays checked, so all searches from here on look at
    // topics.
    qobject_cast<QAbstractButton *>(window.control(QStringLiteral("FLD_1")))->setChecked(true);
    search(QStringLiteral("nothing like it"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("NO record found."));
    EXPECT_EQ(window.fieldText(QStringLiteral("RECNO")), QStringLiteral("0"));
    // Enter in the search string starts the search as the button does.
    window.setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("net"));
    // The key goes to the entry field itself, and the wait is repeated here because this search
    // does not pass through the helper.
    QTest::keyClick(window.control(QStringLiteral("SEARCHSTR")), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.searching(); }, 10000));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Records found: 1"));
    ASSERT_EQ(window.resultCount(), 1);
    // A row holds the topic, the date and the field that matched. The date is built from SYSDT
    // with the date picture of the globals, as the window shows it, and does not depend on the day
    // of the run.
    EXPECT_EQ(window.resultRow(0),
        (QStringList { QStringLiteral("Network setup"),
            rt::FORMAT(QString::number(GV_CSYSTEM.KM.SYSDT), GV_CSYSTEM.FM.DT.str()).trimmed(),
            QStringLiteral("Topic") }));

    ui::ScriptedWindows windows;
    window.selectResult(0);
    // The right is looked up when the button is pressed: the same window refuses now and opens the
    // article once 7136 is granted, without a new search.
    ASSERT_TRUE(window.press(QStringLiteral("GoTo")));
    EXPECT_EQ(boxes.last().text, noAccessText());
    EXPECT_TRUE(windows.opened().isEmpty());
    allow(7136);
    windows.on(QStringLiteral("UpdateKnowledgebase"),
        [](ui::WindowManager &w) { EXPECT_EQ(w.title(), QStringLiteral("Changing a Knowledgebase Record")); });
    ASSERT_TRUE(window.press(QStringLiteral("GoTo")));
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("UpdateKnowledgebase") });
    // The article is deleted behind the window, whose result row stays. GoTo therefore has to look
    // the article up again, and it gives a message instead of opening a form.
    sql(QStringLiteral("DELETE FROM hv_notes WHERE OID = '%1';").arg(oid).toUtf8().constData());
    ASSERT_TRUE(window.press(QStringLiteral("GoTo")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("No knowledgebase record."));
    window.post(ui::RequestCancelled);
}

TEST_F(Knowledgebase, TheMenuCommandsOpenTheirWindowsWithTheirRights)
{
    // Each menu command has a right of its own. Command 41 is run below both without its right and
    // with it.
    const std::pair<std::int16_t, std::int32_t> rows[]
        = { { 40, 1430 }, { 41, 1440 }, { 42, 1460 }, { 43, 1470 }, { 44, 1450 }, { 45, 7135 } };
    for (const auto &[code, right] : rows)
        EXPECT_EQ(kmdeskCommandRight(code), right) << code;
    KMDESK(QString(), QString(), 41);
    EXPECT_EQ(boxes.texts(), QStringList { noAccessText() });
    EXPECT_TRUE(windowsOf(QStringLiteral("BrowseKnowledgebaseBySection")).isEmpty());
    allow(1440);
    allow(7135);
    KMDESK(QString(), QString(), 41);
    KMDESK(QString(), QString(), 45);
    // These are the object names of the windows that commands 41 and 45 open; one of each shows
    // that the refused call before left none behind.
    for (const char *procedure : { "BrowseKnowledgebaseBySection", "Q_Knowledgebase" }) {
        const QList<QWidget *> windows = windowsOf(QString::fromLatin1(procedure));
        EXPECT_EQ(windows.size(), 1) << procedure;
        // The fixture's TearDown() closes no windows, so the test closes those it opened and lets
        // their events run while the user is still logged in.
        for (QWidget *w : windows)
            w->close();
    }
    QCoreApplication::processEvents();
}

TEST_F(KnowledgebaseViews, AnArticleWrittenFromTheListIsFiledFoundAndDeletedWithItsLinksAndBody)
{
    // Two steps of this test are guarded, Insert in the plain list and Delete in the contact view,
    // and a right is granted for each.
    for (int right : { 1431, 1463 })
        allow(right);
    const QString section = addCode(QStringLiteral("MC3"), QStringLiteral("Printers"));
    const QString otto = addContact(QStringLiteral("Otto Berg"));
    sql("UPDATE km_contact SET SRC_MODULE = 'MCR';");

    ui::ScriptedWindows windows;
    windows.on(QStringLiteral("UpdateKnowledgebase"), [](ui::WindowManager &w) {
        // The cast is not checked at run time. It holds because this script is registered for
        // UpdateKnowledgebase, the window of the article form.
        auto &form = static_cast<KnowledgebaseForm &>(w);
        EXPECT_TRUE(w.setFieldText(QStringLiteral("SUBJECT1"), QStringLiteral("Paper jams")));
        form.editor()->insertPlainText(QStringLiteral("Open the tray"));
        // The whole text is selected before FONTBOLD, so the bold format goes into the stored body
        // and not just onto what would be typed next. The search below then has to find a word
        // inside that markup.
        form.editor()->selectAll();
        EXPECT_TRUE(w.press(QStringLiteral("FONTBOLD")));
        // The tab with the buttons is brought to the front before they are pressed, here and for
        // the contacts below.
        form.sheet()->setCurrentIndex(KnowledgebaseForm::FilingTab);
        EXPECT_TRUE(w.press(QStringLiteral("ADDSECTIONLIST")));
        form.sheet()->setCurrentIndex(KnowledgebaseForm::PeopleTab);
        EXPECT_TRUE(w.press(QStringLiteral("ADDCONTACTLIST")));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
    });
    // These two lookups open from inside the form's script, so they have to be registered before
    // Insert is pressed, although the form comes first.
    windows.on(QStringLiteral("Valid_KmControlDesc"), [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Select")); });
    windows.on(QStringLiteral("Valid_Contact"), [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Select")); });
    {
        ui::WindowContext context;
        KnowledgebaseList list(context);
        ASSERT_TRUE(list.open());
        ASSERT_TRUE(list.press(QStringLiteral("Insert")));
        ASSERT_EQ(list.browse().rowCount(), 1);
        EXPECT_EQ(list.viewer()->toPlainText(), QStringLiteral("Open the tray"));
        list.post(ui::RequestCancelled);
    }
    // None of the three scripts is left over, so the form and both lookups did open. An unused one
    // would mean that its checks never ran.
    EXPECT_EQ(windows.pending(), 0);

    // Listed with its preview under its section and its contact.
    ui::WindowContext context;
    KnowledgebaseGroupView byContact(context, kb::views()[3]);
    ASSERT_TRUE(byContact.open());
    EXPECT_EQ(byContact.topics(), QStringList { QStringLiteral("Paper jams") });
    EXPECT_EQ(byContact.previewText(), QStringLiteral("Open the tray"));
    // Both views stay open at the same time, so the second gets a context, and with it records and
    // buffers, of its own.
    ui::WindowContext sectionContext;
    KnowledgebaseGroupView bySection(sectionContext, kb::views()[1]);
    ASSERT_TRUE(bySection.open());
    EXPECT_EQ(bySection.topics(), QStringList { QStringLiteral("Paper jams") });

    // Found by a word of its text, which is bold in the stored body.
    kb::Search search(QStringLiteral("tray"), kb::Match::Contains, false, true);
    search.run();
    ASSERT_EQ(search.hits().size(), 1u);
    // The form gave the article its OID while the script ran, so the test learns it from the
    // search hit and uses it for the checks that follow.
    const QString oid = search.hits().front().oid;
    // Qt writes bold text as a font-weight style, so this shows that the format was stored with
    // the text.
    EXPECT_TRUE(bodyRow(oid)->BLOB1.contains("font-weight")) << bodyRow(oid)->BLOB1.toStdString();
    // One link for each lookup, both with marker 0, as the save has written them. Comparing the
    // whole table also shows that no other link was added.
    EXPECT_EQ(allLinks(),
        (std::multiset<std::tuple<int, QString, QString, int>> {
            { kblink::Section, oid, section, 0 }, { kblink::Contact, oid, otto, 0 } }));

    // Deleted from the contact view with its body and links.
    boxes.answer(rt::Button::Yes);
    ASSERT_TRUE(byContact.press(QStringLiteral("Delete")));
    EXPECT_TRUE(byContact.topics().isEmpty());
    EXPECT_FALSE(article(oid));
    EXPECT_FALSE(bodyRow(oid));
    // The delete starts from the contact view but must take the section link along too, so the
    // table has to be empty and not just free of the contact link.
    EXPECT_TRUE(allLinks().empty());
    byContact.post(ui::RequestCancelled);
    bySection.post(ui::RequestCancelled);
}

} // namespace
