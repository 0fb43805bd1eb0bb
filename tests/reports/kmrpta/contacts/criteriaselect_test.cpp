// The criteria runs that write: mailing lists and member groups filled from a selection, and the
// contact and company marks set to exactly a selection.
#include "crm/lists/membergroups.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/kmdata.h"
#include "objects/filters/markpass.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/criteriaselect.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/rawsql.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>


using namespace kmdata;

// gtest finds a printer by argument-dependent lookup, so PrintTo has to stand in QString's own
// namespace. The macros open and close that namespace when Qt is built inside one, and expand to
// nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace
{

// A test writes its records through db(), queues the answers to the coming windows with byRange()
// or byFilter(), and only then calls start(), because the prompts are answered while start() is
// still running. What the run left behind is read back by entries() and mark() through contexts of
// their own. The procedure runs on `context`, while `listener` plays the window that asked for the
// run and collects the events sent to it.
class CriteriaRuns : public Installation
{
protected:
    // The base class goes first because install() supplies the folder the data path is built from.
    // The company number and the path are set before SETALLFILENAME() is called, and the tests
    // open their tables after that.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        // A fixed system date, so that the update date of a written entry can be compared whatever
        // day the test runs.
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 12, 15);
        GV_CSYSTEM.UP.USERID = "KORBEL";
        SETALLFILENAME();
        // Events are recorded in the order they arrive, so a test can tell one notification from
        // two and can see that none came.
        QObject::connect(&listener, &ui::WindowContext::userEvent, [this](int event, const QVariant &) {
            events << event;
        });
    }
    void TearDown() override
    {
        // These are globals that outlive the fixture. Without clearing them, the CLERK user of the
        // rights test would still be signed on in the next test.
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }

    // The record buffers reached through here belong to the context the procedures run on, so a
    // reference such as KM_CONTACT_RECORD(db()) is shared with a run and changes under it.
    abc::Context &db() { return kmsys::records(context); }

    // A statement on the company's database (a trigger that refuses writes as a full disk would).
    void sql(const QByteArray &statement)
    {
        // An empty result means that the statement went through. A trigger that was not created
        // would otherwise let a test about refused writes pass or fail for the wrong reason.
        EXPECT_EQ(testsupport::rawSql(GV_CSYSTEM.KM.DATAPATH.str(), QString::fromUtf8(statement)), "");
    }

    // Returns the new contact's OID, which is what list and group entries hold in SOID and what
    // mark() looks up. The helpers that return a value check with EXPECT, as gtest's ASSERT macros
    // can only leave a function returning void.
    QString contact(const char *id, const char *name, const char *mark = "N")
    {
        abc::FileManager &fm = Access_KM_CONTACT(db());
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        KM_CONTACT_Record &k = KM_CONTACT_RECORD(db());
        k.OID = GV_CSYSTEM.GETOID(2);
        k.ID_NO = id;
        k.NAME1 = name;
        k.SRC_MODULE = "MCR";
        k.SYSTEM1 = mark;
        EXPECT_TRUE(fm.insert().ok());
        return k.OID.str();
    }
    // The company twin of contact(), keyed by ACC_CODE instead of ID_NO. The mark sits in SYSTEM1
    // in both tables, which lets mark() read either one.
    QString company(const char *code, const char *name, const char *mark = "N")
    {
        abc::FileManager &fm = Access_KM_COMPANY(db());
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        KM_COMPANY_Record &k = KM_COMPANY_RECORD(db());
        k.OID = GV_CSYSTEM.GETOID(2);
        k.ACC_CODE = code;
        k.COMPANY_NAME = name;
        k.SYSTEM1 = mark;
        EXPECT_TRUE(fm.insert().ok());
        return k.OID.str();
    }
    QString mailList(const char *name)
    {
        abc::FileManager &fm = Access_KM_MAILLIST(db());
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        KM_MAILLIST_RECORD(db()).OID = GV_CSYSTEM.GETOID(2);
        KM_MAILLIST_RECORD(db()).LIST_NAME = name;
        KM_MAILLIST_RECORD(db()).SRC_MODULE = "MCR";
        EXPECT_TRUE(fm.insert().ok());
        return KM_MAILLIST_RECORD(db()).OID.str();
    }
    // A member group is a row of the general KM_CTRL table with type "ME1", not a table of its
    // own. Its OID is what the entries in KM_MEMBER carry in GRP_OID.
    QString memberGroup(const char *description)
    {
        abc::FileManager &fm = Access_KM_CTRL(db());
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        KM_CTRL_RECORD(db()).OID = GV_CSYSTEM.GETOID(2);
        KM_CTRL_RECORD(db()).TYPE1 = "ME1";
        KM_CTRL_RECORD(db()).CODESTR = "GOLF";
        KM_CTRL_RECORD(db()).DESC1 = description;
        EXPECT_TRUE(fm.insert().ok());
        return KM_CTRL_RECORD(db()).OID.str();
    }
    // A saved contact (10) or company (11) filter on the name.
    void nameFilter(int type, const char *description, const char *field, const char *name, const char *paren = "")
    {
        abc::FileManager &headers = Access_KM_FILHDR(db());
        abc::FileManager &lines = Access_KM_FILTERS(db());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(headers).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lines).ok());
        // The header goes in first because its generated OID, still in the record buffer after the
        // insert, becomes the SOID that ties the filter line to it.
        headers.PRIMEFIELDS();
        KM_FILHDR_RECORD(db()).FILTER_TYPE = std::int16_t(type);
        KM_FILHDR_RECORD(db()).FILTER_DESC = description;
        KM_FILHDR_RECORD(db()).OID = GV_CSYSTEM.GETOID(2);
        ASSERT_TRUE(headers.insert().ok());
        lines.PRIMEFIELDS();
        KM_FILTERS_RECORD(db()).SOID = KM_FILHDR_RECORD(db()).OID.str();
        KM_FILTERS_RECORD(db()).SEQ = 1;
        KM_FILTERS_RECORD(db()).FILTER_FIELD = field;
        KM_FILTERS_RECORD(db()).RELATION_NO = 1;
        KM_FILTERS_RECORD(db()).CONDITION_STR = name;
        // An opening bracket passed here has no closing partner in this one-line filter, which is
        // how a test gets a filter that fails when it is run.
        KM_FILTERS_RECORD(db()).PAREN_LEFT = paren;
        ASSERT_TRUE(lines.insert().ok());
    }

    enum EntryTableKind { List, Group };
    // The contacts of a list's or group's entries, in the order they were written.
    QStringList entries(EntryTableKind kind, const QString &target)
    {
        // A context of its own has its own record buffers. Reading through it shows what was
        // stored and leaves the buffers behind db() as the test or the run had them.
        abc::Context own(kmdata::registry());
        abc::FileManager &fm = kind == List ? Access_KM_MAILDTL(own) : Access_KM_MEMBER(own);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        const int owner = fm.columnOf(kind == List ? "MOID" : "GRP_OID");
        const int soid = fm.columnOf("SOID");
        // Starting from 0 means that a table without rows skips the loop and gives an empty list.
        store::RowId high = 0;
        EXPECT_TRUE(fm.table()->highestRowId(high).ok());
        QStringList out;
        // Row ids are walked from 1 upwards and a row that can't be read is passed over, so gaps
        // in the numbering do no harm. The loop includes `high` itself, which is the newest entry.
        for (store::RowId id = 1; id <= high; ++id)
            if (fm.get(id).ok() && rt::clip(store::asText(fm.column(owner))) == target)
                out << rt::clip(store::asText(fm.column(soid)));
        return out;
    }
    // Gives "(none)" when no record has this OID, so that a deleted record can't be mistaken for
    // one whose mark is blank.
    QString mark(bool companies, const QString &oid)
    {
        abc::Context own(kmdata::registry());
        abc::FileManager &fm = companies ? Access_KM_COMPANY(own) : Access_KM_CONTACT(own);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.clearBuffer();
        fm.setColumn(fm.columnOf("OID"), oid);
        if (!fm.fetch("PK_OID").ok())
            return QStringLiteral("(none)");
        return rt::clip(store::asText(fm.column(fm.columnOf("SYSTEM1"))));
    }

    // Queues answers and opens nothing itself: first the choice of method, then the prompt named
    // by `prompt`. With `nameFrom` empty the lower name bound stays blank, and the tests then
    // expect the records in ID order.
    void byRange(const QString &prompt = QStringLiteral("GetContact"), const QString &nameFrom = QString())
    {
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
        // The name is captured by value because the handler runs later, inside start(), when the
        // arguments of byRange() are gone.
        windows.on(prompt, [nameFrom](ui::WindowManager &w) {
            if (!nameFrom.isEmpty()) {
                EXPECT_TRUE(w.setFieldText(QStringLiteral("VNAME1"), nameFrom));
            }
            w.press(QStringLiteral("OK"));
        });
    }
    // Unlike the range, there is no default prompt here, and the filter is picked by typing its
    // saved description. That description must match one written by nameFilter().
    void byFilter(const QString &prompt, const QString &description)
    {
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Filter")); });
        windows.on(prompt, [description](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText(QStringLiteral("VFILTERDESC"), description));
            w.press(QStringLiteral("OK"));
        });
    }

    // Starts a procedure as the dispatcher would, on this test's context.
    std::unique_ptr<ui::WindowManager> start(std::int16_t code, const QString &first = {}, const QString &second = {})
    {
        ReportRun run;
        run.first = first;
        run.second = second;
        // A null result means that the run ended early, by a cancel, a missing target or a failed
        // write. Otherwise the closing window comes back still unopened and belongs to the caller.
        std::unique_ptr<ui::WindowManager> w = kmrpta::criteriaCommand(code).open(context, run);
        // Handles what is waiting in the Qt event loop, so that the effects of the run are there
        // before the test looks at `events`.
        QCoreApplication::processEvents();
        return w;
    }
    QString target(const QString &name) const
    {
        // The thread number is that of `listener`, not of `context`. It is the return address by
        // which the run's event reaches the window that asked.
        return kmcrm::memberCriteriaText(name, listener.threadNo());
    }
    static QString message(ui::WindowManager &w)
    {
        // start() hands the window back unopened, so it is opened here to fill its controls and
        // closed again once the text is read. The window object stays alive, and callers go on to
        // read its title.
        EXPECT_TRUE(w.open());
        const QString text = w.fieldText(QStringLiteral("Message"));
        w.close();
        return text;
    }

    ui::WindowContext context;
    ui::WindowContext listener;
    ui::ScriptedWindows windows;
    QList<int> events;
};

TEST(CriteriaTarget, TheArgumentSplitsAtTheFirstMarker)
{
    const QString full(30, u'L');
    // Only the first marker counts. "A##**B##**5" gives the name "A" and leaves "B##**5", which is
    // not a number, so the thread becomes 0. An argument without a marker is all name with thread
    // 0, and "##**3" has an empty name but keeps thread 3. Trailing blanks of the name are
    // dropped.
    const struct {
        QString argument;
        QString name;
        int thread;
    } cases[] = {
        { kmcrm::memberCriteriaText(QStringLiteral("Golfers   "), 7), QStringLiteral("Golfers"), 7 },
        // A name that fills the argument keeps the marker and the thread behind it.
        { kmcrm::memberCriteriaText(full, 12), full, 12 },
        { QStringLiteral("A##**B##**5"), QStringLiteral("A"), 0 },
        { QStringLiteral("No marker"), QStringLiteral("No marker"), 0 },
        { QStringLiteral("##**3"), QString(), 3 },
    };
    for (const auto &c : cases) {
        const kmrpta::CriteriaTarget t = kmrpta::splitCriteriaTarget(c.argument);
        EXPECT_EQ(t.name, c.name) << c.argument.toStdString();
        EXPECT_EQ(t.thread, c.thread) << c.argument.toStdString();
    }
}

// One body serves both targets: code 100 fills a mailing list and answers with event 1185, code
// 104 fills a member group and answers with 1184.
TEST_F(CriteriaRuns, UseCriteriaFillsAListOrGroupOnceAndTellsTheStartingWindowEachTime)
{
    const QString brown = contact("001", "Brown");
    const QString adams = contact("002", "Adams");
    for (const bool list : { true, false }) {
        const QString oid = list ? mailList("Customers") : memberGroup("Golfers");
        const std::int16_t code = list ? 100 : 104;
        const int event = list ? 1185 : 1184;
        events.clear();
        byRange();
        std::unique_ptr<ui::WindowManager> done = start(code, oid, target(list ? "Customers" : "Golfers"));
        ASSERT_TRUE(done) << code;
        EXPECT_EQ(done->procedure(), list ? QStringLiteral("CreateMailListUseCriteria") : QStringLiteral("CreateMemberUseCriteria"));
        EXPECT_EQ(message(*done), QStringLiteral("Process done."));
        EXPECT_EQ(done->title(), list ? QStringLiteral("Create Mail List ") : QStringLiteral("Create Group Member"));
        // The first run's window is let go before its entries are read and the second run begins.
        done.reset();
        // A blank name bound reads by ID.
        EXPECT_EQ(entries(list ? List : Group, oid), (QStringList { brown, adams })) << code;
        EXPECT_EQ(events, QList<int> { event });
        EXPECT_EQ(boxes.count(), 0);
        // The second run adds nothing and still tells.
        byRange();
        // The target is found by its OID, so the different name in the argument changes neither
        // the entries nor the event. The closing window is dropped unopened here, which shows that
        // the event doesn't wait for the user to see it.
        start(code, oid, target(QStringLiteral("x")));
        EXPECT_EQ(entries(list ? List : Group, oid).size(), 2);
        EXPECT_EQ(events, (QList<int> { event, event }));
        EXPECT_EQ(boxes.count(), 0);
    }
    // The mailing-list entry's fields.
    abc::FileManager &fm = Access_KM_MAILDTL(db());
    // Positions the file on its OID key so that next() reads the first entry in that order. Which
    // of the two comes first doesn't matter, since the checks below hold for both.
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    const KM_MAILDTL_Record &e = KM_MAILDTL_RECORD(db());
    EXPECT_EQ(e.SRC_MODULE.str(), QStringLiteral("MCR"));
    EXPECT_EQ(e.TYPE1.str(), QStringLiteral("C"));
    EXPECT_EQ(rt::clip(e.UPDATE_BY.str()), QStringLiteral("KORBEL"));
    EXPECT_EQ(e.DATE_UPDATED, GV_CSYSTEM.KM.SYSDT);
    // GETOID gives a full 32-character OID, so a shorter one would mean that the entry was written
    // without a proper key.
    EXPECT_EQ(rt::clip(e.OID.str()).size(), 32);
}

TEST_F(CriteriaRuns, ANameBoundReadsInNameOrder)
{
    const QString carter = contact("001", "Carter");
    const QString brown = contact("002", "Brown");
    contact("003", "Adams");
    const QString group = memberGroup("Golfers");
    // The IDs run against the names on purpose. From "B" on, name order gives Brown (002) and then
    // Carter (001), where ID order would give them the other way round. Adams lies below the bound
    // and drops out.
    byRange(QStringLiteral("GetContact"), QStringLiteral("B"));
    ASSERT_TRUE(start(104, group, target(QStringLiteral("Golfers"))));
    EXPECT_EQ(entries(Group, group), (QStringList { brown, carter }));
}

TEST_F(CriteriaRuns, NoSelectionWritesNothingAndTellsNobody)
{
    contact("001", "Adams");
    // The condition opens a bracket that is not closed, so this filter can be found by name in the
    // prompt but fails when the selection is made.
    nameFilter(10, "Broken", "3", "x", "(");
    const QString list = mailList("Customers");
    const QString group = memberGroup("Golfers");
    const struct {
        const char *path;
        std::function<void()> script;
    } paths[] = {
        { "method window closed",
            [this] {
                // Closing the window is posted as a request, because this path leaves without
                // pressing one of its buttons.
                windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.post(ui::RequestCancelled); });
            } },
        { "prompt cancelled",
            [this] {
                windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
                windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
            } },
        { "selection aborted",
            [this] {
                // The method and the range are answered normally, and the cancel comes only in the
                // progress window SelectContacts. The Yes is queued for the question that follows
                // the cancel.
                byRange();
                windows.on(QStringLiteral("SelectContacts"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
                boxes.answer(rt::Button::Yes);
            } },
        { "filter failing", [this] { byFilter(QStringLiteral("GetContactFilter"), QStringLiteral("Broken")); } },
    };
    for (const auto &p : paths)
        for (const std::int16_t code : { 100, 104 }) {
            // The script runs again for each code because an answer is used up by the window it
            // was queued for.
            p.script();
            EXPECT_FALSE(start(code, code == 100 ? list : group, target(QStringLiteral("x")))) << p.path << code;
            // No answer left over proves that the run got as far as the window meant to stop it.
            // Without this check, a run that ended too early would pass as well.
            EXPECT_EQ(windows.pending(), 0) << p.path << code;
        }
    EXPECT_TRUE(entries(List, list).isEmpty());
    EXPECT_TRUE(entries(Group, group).isEmpty());
    EXPECT_TRUE(events.isEmpty());
    // Marks are left as they were too.
    const QString marked = contact("002", "Brown", "Y");
    // Marking clears old marks before it sets new ones, so a cancel has to take effect before the
    // clearing pass. Otherwise Brown would lose the "Y".
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.post(ui::RequestCancelled); });
    EXPECT_FALSE(start(101));
    EXPECT_EQ(mark(false, marked), QStringLiteral("Y"));
}

TEST_F(CriteriaRuns, AMissingTargetSaysSoBeforeAnyPrompt)
{
    contact("001", "Adams");
    // Starts the box count from nothing, since the texts are picked out below by position.
    boxes.clear();
    EXPECT_FALSE(start(100, QStringLiteral("NOSUCHLIST"), target(QStringLiteral("x"))));
    EXPECT_FALSE(start(104, QStringLiteral("NOSUCHGROUP"), target(QStringLiteral("x"))));
    // The message, and what the platform adds about the read that failed.
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("Unable to get mail list.|")));
    EXPECT_TRUE(boxes.texts()[1].startsWith(QStringLiteral("Unable to get member group.|")));
    // No window was opened at all, so the target is read before the user is asked for a method or
    // a range.
    EXPECT_TRUE(windows.opened().isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(CriteriaRuns, AnEmptySelectionIsDoneAtOnceAndStillTells)
{
    contact("001", "Adams");
    // No contact is named Zed, so the filter works and selects nothing. That differs from a
    // cancelled or failed selection, where start() gives null and no event is sent.
    nameFilter(10, "Nobody", "3", "Zed");
    const QString list = mailList("Customers");
    byFilter(QStringLiteral("GetContactFilter"), QStringLiteral("Nobody"));
    std::unique_ptr<ui::WindowManager> done = start(100, list, target(QStringLiteral("Customers")));
    ASSERT_TRUE(done);
    EXPECT_EQ(message(*done), QStringLiteral("Process done."));
    EXPECT_TRUE(entries(List, list).isEmpty());
    EXPECT_EQ(events, QList<int> { 1185 });
}

TEST_F(CriteriaRuns, ARefusedEntryIsReportedWithItsNameAndTheOthersAreAdded)
{
    const QString adams = contact("001", "Adams");
    const QString brown = contact("002", "Brown");
    const QString carter = contact("003", "Carter");
    // The slice written together is refused as a whole: its entries go again one by one, and
    // Adams, already there, is passed over.
    for (const bool list : { true, false }) {
        const QString oid = list ? mailList("Customers") : memberGroup("Golfers");
        abc::FileManager &entryTable = list ? Access_KM_MAILDTL(db()) : Access_KM_MEMBER(db());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(entryTable).ok());
        entryTable.PRIMEFIELDS();
        entryTable.setColumn(entryTable.columnOf("OID"), GV_CSYSTEM.GETOID(2).str());
        entryTable.setColumn(entryTable.columnOf(list ? "MOID" : "GRP_OID"), oid);
        entryTable.setColumn(entryTable.columnOf("SOID"), adams);
        // Adams is entered by hand before the run. This covers both a duplicate and a refused row
        // within the same batch of entries.
        ASSERT_TRUE(entryTable.insert().ok());
        const QByteArray table = list ? "km_maildtl" : "km_member";
        // ABORT undoes the statement that tripped it and reports "disk full". Since the condition
        // names Brown's OID, Adams and Carter can still be written one at a time.
        sql("CREATE TRIGGER refuse BEFORE INSERT ON " + table + " WHEN NEW.SOID = '" + brown.toUtf8()
            + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        events.clear();
        boxes.clear();
        byRange();
        ASSERT_TRUE(start(list ? 100 : 104, oid, target(list ? "Customers" : "Golfers")));
        // Adams appears once, as the entry made by hand, and Carter follows although Brown between
        // them failed.
        EXPECT_EQ(entries(list ? List : Group, oid), (QStringList { adams, carter })) << list;
        ASSERT_EQ(boxes.count(), 1);
        const QString text = list ? QStringLiteral("Error in adding mail list item record(km_maildtl).|Brown||Error: ")
                                  : QStringLiteral("Error in adding member record(km_member).|Brown||Error: ");
        // Only the beginning is compared, as what follows "Error: " comes from the database layer.
        EXPECT_TRUE(boxes.texts()[0].startsWith(text)) << boxes.texts()[0].toStdString();
        EXPECT_EQ(events, QList<int> { list ? 1185 : 1184 });
        // Both rounds create a trigger called `refuse`, and trigger names are unique within a
        // database, so the second CREATE would fail if this one were still there.
        sql("DROP TRIGGER refuse");
    }
}

TEST_F(CriteriaRuns, MarkingByCriteriaMarksExactlyTheSelection)
{
    const QString adams = contact("001", "Adams", "Y"); // marked by hand, outside the selection
    const QString brown = contact("002", "Brown", "X"); // a third value, selected
    const QString carter = contact("003", "Carter", "X"); // a third value, not selected
    const QString dale = contact("004", "Dale");
    // In spite of its description, the filter's one line asks for Brown alone. Dale is therefore
    // not selected and keeps "N".
    nameFilter(10, "B and D", "3", "Brown");
    // Brown alone by the filter, then Brown and later names by the range.
    byFilter(QStringLiteral("GetContactFilter"), QStringLiteral("B and D"));
    std::unique_ptr<ui::WindowManager> done = start(101);
    ASSERT_TRUE(done);
    EXPECT_EQ(message(*done), QStringLiteral("Process done."));
    EXPECT_EQ(done->title(), QStringLiteral("Mark Contact Using Criteria"));
    done.reset();
    // The clearing pass turns "Y" into "N" and the marking pass then writes "Y" for the selection.
    // Adams goes from "Y" to "N" and Brown from "X" to "Y", while Carter keeps "X" because the
    // clearing touches nothing but "Y".
    EXPECT_EQ(mark(false, adams), QStringLiteral("N"));
    EXPECT_EQ(mark(false, brown), QStringLiteral("Y"));
    EXPECT_EQ(mark(false, carter), QStringLiteral("X"));
    EXPECT_EQ(mark(false, dale), QStringLiteral("N"));

    // Companies, by the range from "B" (the user-field rows asked for too).
    const QString acme = company("C1", "Acme", "Y");
    const QString bolt = company("C2", "Bolt", "X");
    // Acme sorts below "B" and is left out, so its "Y" is cleared. Bolt is selected and its "X" is
    // replaced.
    byRange(QStringLiteral("GetCompanyProfile"), QStringLiteral("B"));
    done = start(130);
    ASSERT_TRUE(done);
    EXPECT_EQ(message(*done), QStringLiteral("Process done."));
    EXPECT_EQ(done->title(), QStringLiteral("Mark Companies Using Criteria"));
    done.reset();
    EXPECT_EQ(mark(true, acme), QStringLiteral("N"));
    EXPECT_EQ(mark(true, bolt), QStringLiteral("Y"));
    EXPECT_EQ(boxes.count(), 0);
}

// A monitor that keeps the last line and the failure.
struct Monitor : kmcrm::RunMonitor {
    // The passes report their range and position through these two, and the tests make no use of
    // either.
    void setRange(std::int64_t) override { }
    void setValue(std::int64_t) override { }
    void setText(const QString &line) override { lines << line; }
    void fail(const QString &message) override { failure = message; }
    QStringList lines;
    QString failure;
};

TEST_F(CriteriaRuns, TheMarkPassesWriteOnlyTheMarkAndPassOverADeletedRecord)
{
    const QString adams = contact("001", "Adams", "Y");
    const QString brown = contact("002", "Brown");
    const QString gone = contact("003", "Gone");
    // The work rows of a selection of Brown and Gone.
    abc::FileManager &rows = Access_WKMTMP1(db());
    // The work table gets a fresh name before it is created, and it has to exist before it can be
    // opened.
    db().useFreshWorkName(WKMTMP1::info());
    ASSERT_TRUE(rows.create().ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(rows).ok());
    for (const auto &[oid, name] : { std::pair { brown, "Brown" }, std::pair { gone, "Gone" } }) {
        rows.clearBuffer();
        WKMTMP1_RECORD(db()).OID = oid;
        WKMTMP1_RECORD(db()).NAME1 = name;
        ASSERT_TRUE(rows.insert().ok());
    }
    // Gone is deleted after the selection.
    abc::FileManager &contacts = Access_KM_CONTACT(db());
    contacts.clearBuffer();
    KM_CONTACT_RECORD(db()).OID = gone;
    ASSERT_TRUE(contacts.fetch("PK_OID").ok());
    // The work row for this contact stays behind, so the marking pass will meet an OID with no
    // record.
    ASSERT_TRUE(contacts.remove().ok());

    Monitor monitor;
    // A slice of one record makes the pass return after each contact, which leaves a gap between
    // steps for the rename below.
    auto clearing = kmcrm::MarkPass::clearing(db(), kmcrm::MarkedTable::Contacts, 1);
    ASSERT_TRUE(clearing->step(monitor));
    // Brown is renamed in another window while the passes run.
    {
        abc::Context other(kmdata::registry());
        abc::FileManager &fm = Access_KM_CONTACT(other);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.clearBuffer();
        KM_CONTACT_RECORD(other).OID = brown;
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
        KM_CONTACT_RECORD(other).NAME1 = "Browne";
        ASSERT_TRUE(fm.update().ok());
    }
    // step() returns true as long as there is more to do. finish() is called after the last step
    // and gives 0 for success and 1 for failure.
    while (clearing->step(monitor)) { }
    EXPECT_EQ(clearing->finish(), 0);
    auto marking = kmcrm::MarkPass::marking(db(), kmcrm::MarkedTable::Contacts);
    while (marking->step(monitor)) { }
    EXPECT_EQ(marking->finish(), 0);
    // Two work rows were handled but only Brown was written. The line "Marking Gone" still appears
    // because the text comes from the work row, not from the contact.
    EXPECT_EQ(marking->changed(), 1);
    EXPECT_EQ(monitor.failure, QString());
    EXPECT_EQ(monitor.lines.first(), QStringLiteral("Clearing Adams"));
    EXPECT_EQ(monitor.lines.last(), QStringLiteral("Marking Gone"));
    EXPECT_EQ(mark(false, adams), QStringLiteral("N"));
    EXPECT_EQ(mark(false, brown), QStringLiteral("Y"));
    EXPECT_EQ(mark(false, gone), QStringLiteral("(none)"));
    abc::Context own(kmdata::registry());
    abc::FileManager &fm = Access_KM_CONTACT(own);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
    fm.clearBuffer();
    KM_CONTACT_RECORD(own).OID = brown;
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    // The new name must survive. A pass that wrote back a whole record read before the rename
    // would bring "Brown" back.
    EXPECT_EQ(rt::clip(KM_CONTACT_RECORD(own).NAME1.str()), QStringLiteral("Browne"));
}

TEST_F(CriteriaRuns, AFailedMarkStopsTheRunWithItsMessageAndKeepsTheSlicesWritten)
{
    // Six marked contacts, C0 to C5, with IDs in the same order as the names.
    for (int i = 0; i < 6; ++i)
        contact(qPrintable(QStringLiteral("%1").arg(i)), qPrintable(QStringLiteral("C%1").arg(i)), "Y");
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON km_contact WHEN NEW.name1 = 'C4' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    Monitor monitor;
    // Slices of two give C0 with C1, C2 with C3 and C4 with C5. The third meets the trigger, so
    // four changes are kept and C5 is not counted either.
    auto clearing = kmcrm::MarkPass::clearing(db(), kmcrm::MarkedTable::Contacts, 2);
    while (clearing->step(monitor)) { }
    EXPECT_EQ(clearing->finish(), 1);
    EXPECT_TRUE(monitor.failure.startsWith(QStringLiteral("Unable to write "))) << monitor.failure.toStdString();
    EXPECT_EQ(clearing->changed(), 4);
    // Through the window the failure is shown and the run ends without "Process done.".
    byRange();
    // C4 still carries its "Y", so the run started next comes up against the same trigger in its
    // clearing pass.
    boxes.clear();
    EXPECT_FALSE(start(101));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to write ")));
}

TEST_F(CriteriaRuns, UsersWithoutTheRightsAreRefusedAndNothingChanges)
{
    const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    GV_CSYSTEM.UP.USERID = "CLERK";
    // Name and OID both switch to the new user, who has been given no rights. The records below
    // are inserted directly, so they don't depend on them.
    GV_CSYSTEM.UP.OID = clerk;
    const QString marked = contact("001", "Adams", "Y");
    const QString list = mailList("Customers");
    for (const std::int16_t code : { 100, 101, 130 }) {
        boxes.clear();
        // This goes through the dispatcher instead of start(), because the refusal under test is
        // the one a user meets there.
        KMRPTA(list, target(QStringLiteral("Customers")), code);
        ASSERT_EQ(boxes.count(), 1) << code;
        EXPECT_EQ(boxes.last().text, noAccessText()) << code;
    }
    // The refusal comes before the first prompt, so no answers had to be queued.
    EXPECT_TRUE(windows.opened().isEmpty());
    EXPECT_EQ(mark(false, marked), QStringLiteral("Y"));
    EXPECT_TRUE(entries(List, list).isEmpty());
}

TEST_F(CriteriaRuns, TheDispatcherStartsTheListBuilderInAWindowOfItsOwn)
{
    const QString adams = contact("001", "Adams");
    const QString list = mailList("Customers");
    byRange();
    KMRPTA(list, target(QStringLiteral("Customers")), 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(entries(List, list), QStringList { adams });
    EXPECT_EQ(events, QList<int> { 1185 });
    int closed = 0;
    // The dispatcher returns no window, so the closing one is looked for among the application's
    // top-level widgets. It is closed here so that it doesn't stay open into later tests, and the
    // count shows that there was exactly one.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->windowTitle().startsWith(u"Create Mail List")) {
            d->close();
            ++closed;
        }
    EXPECT_EQ(closed, 1);
}

} // namespace
