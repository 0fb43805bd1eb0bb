// Saved filters: Check and Count, the rules of a statement line, the field picker and the header
// form's reserved record.

#include "tests/desk/deskfixture.h"

#include "objects/filters/criteria.h"
#include "objects/filters/fieldcatalogue.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/system.h"
#include "desk/filterwindows.h"
#include "desk/savedfilters.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/store/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "sys/records.h"
#include "sys/overwrite.h"
#include "util/tempnames.h"

#include <QDir>
#include <QSet>
#include <QTableView>
#include <QTreeWidget>

namespace
{

// Saved filters are driven here from stored rows to visible results: a helper writes a filter
// header and its statement lines to the tables, then the check, the count, the list or the forms
// run on them. Results are judged by the texts of the message boxes, by return codes and by the
// rows left in the tables. The message boxes are shared by a whole test, so a read position marks
// which ones were already looked at. Forms run through scripted handlers keyed by window name,
// which must be registered before the call that opens the window. The last test compares three
// ways of evaluating a statement: row by row, as a query, and through Count.
struct Line {
    int field;
    int relation;
    QString value;
    QString left;
    QString right;
    QString logic;
};

class SavedFilters : public DeskTest
{
protected:
    // Inserts one header and its lines and returns the header's OID, the key by which every other
    // call finds the filter. Type 10 makes a contact filter, 11 a company filter. It reports
    // failures with EXPECT because a function that returns a value cannot use ASSERT.
    QString addFilter(
        const QString &name, const std::vector<Line> &lines, std::int16_t type = 10, const std::vector<int> &seqs = {})
    {
        abc::FileManager &headers = kmdata::Access_KM_FILHDR(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(headers).ok());
        auto &h = headers.rec<kmdata::KM_FILHDR_Record>();
        headers.PRIMEFIELDS();
        h.FILTER_TYPE = type;
        h.FILTER_DESC = name;
        EXPECT_TRUE(headers.insert().ok());
        // Taken from the record buffer after the insert; each line stores it in SOID, which is
        // what ties the lines to their header.
        const QString oid = h.OID.str();
        abc::FileManager &rows = kmdata::Access_KM_FILTERS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(rows).ok());
        auto &r = rows.rec<kmdata::KM_FILTERS_Record>();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // All lines go through one record buffer, so it is emptied first to keep one line's
            // values out of the next.
            rows.clearBuffer();
            r.OID = GV_CSYSTEM.GETOID(2);
            r.SOID = oid;
            // Lines without an entry in seqs are numbered from their position, starting at 1. With
            // seqs { 1, 2, 5 } the third line gets 5; with an empty seqs it gets 3.
            r.SEQ = std::int16_t(i < seqs.size() ? seqs[i] : int(i) + 1);
            // The field is a catalogue number kept as text, so 3 is stored as "3".
            r.FILTER_FIELD = QString::number(lines[i].field);
            r.RELATION_NO = std::int16_t(lines[i].relation);
            r.CONDITION_STR = lines[i].value;
            r.PAREN_LEFT = lines[i].left;
            r.PAREN_RIGHT = lines[i].right;
            r.LOGIC_SYMBOL = lines[i].logic;
            EXPECT_TRUE(rows.insert().ok());
        }
        return oid;
    }

    // Rewrites a stored contact as private to the given user. The contact file is not opened here,
    // so a contact must have been added before. A failed ASSERT leaves only this helper; the test
    // that called it goes on.
    void setPrivate(const QString &oid, const QString &enteredBy)
    {
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
        auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
        // The OID alone is set in an emptied buffer to fetch by PK_OID; the fetch then fills in
        // the whole record, so the update keeps the contact's other fields.
        contacts.clearBuffer();
        kmc.OID = oid;
        ASSERT_TRUE(contacts.fetch("PK_OID").ok());
        kmc.PRIVATE = 1;
        kmc.ENTERED_BY = enteredBy;
        ASSERT_TRUE(contacts.update().ok());
    }

    // Opens the file itself, so it can be called on a table the test has not touched yet.
    std::int64_t rowsOf(abc::FileManager &fm)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        // A failed count leaves -1, which no expected number of rows can equal, so it is not taken
        // for an empty table.
        std::int64_t n = -1;
        EXPECT_TRUE(fm.records(n).ok());
        return n;
    }

    // The texts the message boxes showed, from the first not yet read.
    QStringList shown()
    {
        QStringList out;
        for (int i = m_read; i < boxes.shown().size(); ++i)
            out << boxes.shown().at(i).text;
        // Moving the mark to the end makes each box appear in one result only. A call whose result
        // is dropped therefore discards everything shown so far.
        m_read = int(boxes.shown().size());
        return out;
    }

    // The window context handed to forms and counts; its GLOBALREQUEST tells a form whether to
    // insert or view.
    ui::WindowContext context;
    // Index of the first message box that shown() has not returned yet.
    int m_read = 0;
};

constexpr int kName = 3; // "Name" of the contact catalogue

// Runs the check and the count on the same filter, since the count must refuse with the very text
// the check shows. The percentages are shares of the four contacts: one match gives 25.00 and
// leaves 75.00, and the numbers are padded to seven characters, as in "(  25.00%)" and "(
// 100.00%)".
TEST_F(SavedFilters, CheckAndCountShowTheirMessages)
{
    const QString correct = QStringLiteral("The statement is correct.");
    const QString parens = QStringLiteral("Unequal number of parenthesis.");
    const QString andOr = QStringLiteral("And/Or operator error.");
    struct Case {
        const char *name;
        std::vector<Line> lines;
        QString check;
        QString count; // empty: Count shows the check's refusal and counts nothing
    };
    const std::vector<Case> cases {
        { "unequal parentheses", { { kName, 31, "a", "((", ")", "" } }, parens, {} },
        { "a last line with and", { { kName, 31, "a", "", "", "and" } }, andOr, {} },
        { "an earlier line without and/or", { { kName, 31, "a", "", "", "" }, { kName, 31, "b", "", "", "" } }, andOr,
            {} },
        { "an apostrophe is data", { { kName, 1, "O'Brien", "", "", "" } }, correct,
            "Record(s) satisfying filter criteria: 1 (  25.00%)|Record(s) NOT satisfying filter criteria: 3 (  "
            "75.00%)||Total number of contacts: 4" },
        { "parentheses in a value are data", { { kName, 33, "Smith (J", "(", ")", "" } }, correct,
            "Record(s) satisfying filter criteria: 1 (  25.00%)|Record(s) NOT satisfying filter criteria: 3 (  "
            "75.00%)||Total number of contacts: 4" },
        { "nothing matches", { { kName, 1, "Nobody", "", "", "" } }, correct,
            "Record(s) satisfying filter criteria: 0 (   0.00%)|Record(s) NOT satisfying filter criteria: 4 ( "
            "100.00%)||Total number of contacts: 4" },
    };
    // The contacts are added once, ahead of the loop, so each case counts over the same four.
    // Filters do pile up from case to case, but each is addressed by its own OID.
    addContact(QStringLiteral("O'Brien"));
    addContact(QStringLiteral("Smith (Jr)"));
    addContact(QStringLiteral("Taylor"));
    // Entered by another user and private: examined, never satisfying.
    setPrivate(addContact(QStringLiteral("O'Brien")), QStringLiteral("BOB"));
    for (const Case &c : cases) {
        const QString oid = addFilter(QString::fromLatin1(c.name), c.lines);
        CCONTFILTEROBJ catalogue(kmsys::records(context));
        ASSERT_EQ(catalogue.INIT(GV_CSYSTEM), 0);
        // Drops earlier boxes so that the next comparison sees the check's message alone.
        shown();
        desk::checkFilter(catalogue, oid);
        EXPECT_EQ(shown(), QStringList { c.check }) << c.name;
        const std::int16_t result = desk::countFilter(context, desk::FilterKind::Contact, oid);
        // 0 means the count ran, 1 that the statement was refused.
        EXPECT_EQ(result, c.count.isEmpty() ? 1 : 0) << c.name;
        EXPECT_EQ(shown(), QStringList { c.count.isEmpty() ? c.check : c.count }) << c.name;
    }
}

// Covers the two empty ends: a filter without lines, and a count over a table without records.
TEST_F(SavedFilters, CountOnNoRecordsAndTheEmptyStatementAndTheWorkTablesGo)
{
    const QString empty = addFilter(QStringLiteral("empty"), {});
    CCONTFILTEROBJ catalogue(kmsys::records(context));
    ASSERT_EQ(catalogue.INIT(GV_CSYSTEM), 0);
    const std::int16_t checked = desk::checkFilter(catalogue, empty);
    const QStringList check = shown();
    ASSERT_EQ(check.size(), 1);
    // Which message an empty statement gets is left open; what is pinned is that the return code
    // is 0 exactly when the text says the statement is correct.
    EXPECT_EQ(checked == 0, check.first() == QStringLiteral("The statement is correct."));

    // No company has been added, so both shares are taken of a total of 0 and must come out as
    // 0.00 instead of failing on the division.
    const QString company = addFilter(QStringLiteral("companies"), { { 3, 21, "", "", "", "" } }, 11);
    // Taken after the filter is stored and right before the count, so a difference afterwards
    // comes from the run itself. Files and directories are both listed, as either could be left
    // behind.
    const QStringList before = QDir(VQXAPI_GETTEMPPATH()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(desk::countFilter(context, desk::FilterKind::Company, company), 0);
    EXPECT_EQ(shown(),
        QStringList { QStringLiteral("Record(s) satisfying filter criteria: 0 (   0.00%)|Record(s) NOT satisfying "
                                     "filter criteria: 0 (   0.00%)||Total number of records: 0") });
    EXPECT_EQ(QDir(VQXAPI_GETTEMPPATH()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before)
        << "the run's work tables are removed";
}

// The right is tested before the selection: the first press has neither the right nor a selected
// filter, and shows the access message. Once 10213 is allowed, the same press gets as far as the
// missing filter.
TEST_F(SavedFilters, CountIsRefusedWithoutTheRightOrAFilter)
{
    allow(10200);
    ui::WindowContext own;
    auto list = makeBrowseFilters(own, QStringLiteral("10"));
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), QStringLiteral("Contact Filters"));
    list->press(QStringLiteral("Count"));
    EXPECT_EQ(shown(), QStringList { noAccessText() });
    // Granted while the list is open; the next press must already see it, so the right is looked
    // up at the press and not at opening.
    allow(10213);
    list->press(QStringLiteral("Count"));
    EXPECT_EQ(shown(), QStringList { QStringLiteral("No filter selected.") });
    list->post(ui::RequestCancelled);
}

// Calls the rules behind the line form directly, without opening a window.
TEST_F(SavedFilters, TheLineRules)
{
    const QString gaps = addFilter(QStringLiteral("gaps"),
        { { kName, 31, "a", "", "", "and" }, { kName, 31, "b", "", "", "and" }, { kName, 31, "c", "", "", "" } }, 10,
        { 1, 2, 5 });
    // The next number follows the highest one in use, not the number of lines: with 1, 2 and 5 it
    // is 6, where counting lines would give 4.
    EXPECT_EQ(desk::nextFilterSeq(ctx, gaps), 6);
    // A new OID has no lines yet, so numbering starts at 1.
    EXPECT_EQ(desk::nextFilterSeq(ctx, GV_CSYSTEM.GETOID(2).str()), 1);

    using kmcrm::kFilterDate;
    using kmcrm::kFilterFlag;
    using kmcrm::kFilterNumber;
    using kmcrm::kFilterText;
    // An empty refusal means the line is accepted; stored is the value handed back. A refused line
    // hands its value back as typed, "12a" for instance, so nothing the user entered is lost.
    struct Case {
        const char *name;
        const char *field;
        const char *relation;
        std::int16_t type;
        std::int16_t code;
        const char *value;
        const char *refusal;
        const char *stored;
    };
    // The value is dropped where the relation needs none: "Is true" and "Is blank" come back with
    // an empty value though one was typed. A blank date is accepted, unlike a number that does not
    // parse.
    const Case cases[] = {
        { "blank field", "", "Equals", kFilterText, 1, "x", "Field name is blank.", "x" },
        { "blank relation", "Name", "", kFilterText, 0, "x", "Relation is blank.", "x" },
        { "non-numeric number", "Revenue", "Equals", kFilterNumber, 1, "12a",
            "Non numeric value. Enter numeric value in condition field.", "12a" },
        { "a flag drops its value", "Flag", "Is true", kFilterFlag, 50, "yes", "", "" },
        { "a blank test drops its value", "Name", "Is blank", kFilterText, 20, "x", "", "" },
        { "a blank date passes", "Birthday", "Equals", kFilterDate, 1, "", "", "" },
        { "a literal apostrophe stays", "Name", "Contains", kFilterText, 31, "O'Brien", "", "O'Brien" },
    };
    for (const Case &c : cases) {
        const desk::LineCheck r = desk::checkFilterLine(QString::fromLatin1(c.field), QString::fromLatin1(c.relation),
            c.type, c.code, QString::fromLatin1(c.value));
        EXPECT_EQ(r.refusal, QString::fromLatin1(c.refusal)) << c.name;
        EXPECT_EQ(r.value, QString::fromLatin1(c.stored)) << c.name;
    }
    // A date field picked after "Contains": it is not offered for dates, so "Equals" takes its place.
    EXPECT_EQ(desk::keptRelation(kFilterDate, 31), 1);
    // Relation 12 is offered for dates, so it survives the change of field.
    EXPECT_EQ(desk::keptRelation(kFilterDate, 12), 12);
    QStringList flags;
    // Compared as a list, so the order in which the relations are offered counts too.
    for (const auto &r : desk::offeredRelations(kFilterFlag))
        flags << QString::fromLatin1(r.NAME);
    EXPECT_EQ(flags, (QStringList { QStringLiteral("Is true"), QStringLiteral("Is false") }));
    // Dates are kept as day numbers.
    EXPECT_EQ(desk::storedFilterValue(kFilterDate, QStringLiteral("3/10/27"), QStringLiteral("@d1")),
        QString::number(rt::makeDate(2027, 3, 10)));
    // Text that is no date yields no value at all, which the caller can tell apart from a stored
    // day number.
    EXPECT_FALSE(desk::storedFilterValue(kFilterDate, QStringLiteral("soon"), QStringLiteral("@d1")));
}

// The handler tries a heading first and a real field second within one opening of the picker, so a
// refusal that closed the window would be noticed.
TEST_F(SavedFilters, ThePickerRefusesAGroupHeading)
{
    CCONTFILTEROBJ catalogue(kmsys::records(context));
    ASSERT_EQ(catalogue.INIT(GV_CSYSTEM), 0);
    // Fills the catalogue's field list before the picker is called with it.
    catalogue.BUILDFIELDQ();
    ui::ScriptedWindows windows;
    windows.on(QStringLiteral("SelectContactField"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select Contact Field"));
        auto *tree = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("FieldTree")));
        ASSERT_TRUE(tree);
        // Top-level items are group headings; the fields are their children.
        tree->setCurrentItem(tree->topLevelItem(0));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen()) << "a heading keeps the picker open";
        // The second child under the first heading is the Name field. The picker returns its
        // catalogue number, 3, not its place in the tree.
        tree->setCurrentItem(tree->topLevelItem(0)->child(1));
        w.press(QStringLiteral("OK"));
    });
    EXPECT_EQ(SelectContactField(context, catalogue, QString()), kName);
    EXPECT_EQ(shown(), QStringList { QStringLiteral("Cannot select header level field.") });
}

// The header row is inserted as soon as the form opens, so that lines added before OK have an OID
// to point to. Cancel must then take back the header and the lines already stored under it.
TEST_F(SavedFilters, ANewFilterIsReservedAtOpeningAndCancelLeavesNothing)
{
    abc::FileManager &headers = kmdata::Access_KM_FILHDR(ctx);
    abc::FileManager &lines = kmdata::Access_KM_FILTERS(ctx);
    // The cancelled pass comes first: if it left a row behind, the second pass would find two
    // headers at opening instead of one.
    for (const bool keep : { false, true }) {
        ui::ScriptedWindows windows;
        // The three handlers nest at run time: Insert on the header form opens the line form, and
        // its PickField button opens the field picker. Each is registered before the outermost
        // form is called.
        windows.on(QStringLiteral("UpdateFilterItemCompany"), [](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Adding a Filter Statement Line"));
            // Pressed with nothing filled in, to show that the refusal leaves the form open and
            // usable for the rest of the script.
            w.press(QStringLiteral("OK"));
            EXPECT_TRUE(w.isOpen()) << "a line without a field is refused";
            w.press(QStringLiteral("PickField"));
            EXPECT_EQ(w.fieldText(QStringLiteral("FieldName")), QStringLiteral("CompanyName"));
            w.setFieldText(QStringLiteral("Value"), QStringLiteral("O'Neil (UK)"));
            w.press(QStringLiteral("OK"));
        });
        windows.on(QStringLiteral("SelectCompanyField"), [](ui::WindowManager &w) {
            auto *tree = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("FieldTree")));
            // Fields sit below the headings, so the search has to be recursive; without that flag
            // only top-level items would be compared.
            const auto found = tree->findItems(QStringLiteral("CompanyName"), Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_FALSE(found.isEmpty());
            tree->setCurrentItem(found.first());
            w.press(QStringLiteral("OK"));
        });
        windows.on(QStringLiteral("UpdateFiltersCompany"), [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Adding a Company Filter Statement"));
            EXPECT_EQ(rowsOf(headers), 1) << "reserved at opening";
            w.setFieldText(QStringLiteral("FILTER_DESC"), QStringLiteral("Irish"));
            EXPECT_TRUE(w.press(QStringLiteral("Insert")));
            EXPECT_EQ(rowsOf(lines), 1);
            // By now the header and one line are both stored, so Cancel has two tables to clean
            // up.
            w.press(keep ? QStringLiteral("OK") : QStringLiteral("Cancel"));
        });
        // Set anew in each pass, immediately before the form is called, because the form takes its
        // mode from here.
        context.GLOBALREQUEST() = ui::InsertRecord;
        UpdateFiltersCompany(context, 11);
        EXPECT_EQ(rowsOf(headers), keep ? 1 : 0) << keep;
        EXPECT_EQ(rowsOf(lines), keep ? 1 : 0) << keep;
    }
    // Only the filter kept in the second pass is left, so the first record in key order is the one
    // to examine.
    headers.set(headers.info().keyIndex("PK_OID"));
    ASSERT_TRUE(headers.next().ok());
    const auto &h = headers.rec<kmdata::KM_FILHDR_Record>();
    EXPECT_EQ(h.FILTER_TYPE, 11);
    EXPECT_EQ(h.FILTER_DESC.str(), QStringLiteral("Irish"));
    EXPECT_EQ(h.USER_ID.str(), QStringLiteral("ANNA"));
    lines.set(lines.info().keyIndex("PK_OID"));
    ASSERT_TRUE(lines.next().ok());
    const auto &l = lines.rec<kmdata::KM_FILTERS_Record>();
    EXPECT_EQ(l.SEQ, 1);
    EXPECT_EQ(l.SOID.str(), h.OID.str());
    EXPECT_EQ(l.FILTER_FIELD.str(), QStringLiteral("3"));
    // The script never chooses a relation: 1, "Equals", is filled in by the form.
    EXPECT_EQ(l.RELATION_NO, 1);
    // The apostrophe and the parentheses are stored as typed, neither doubled nor stripped.
    EXPECT_EQ(l.CONDITION_STR.str(), QStringLiteral("O'Neil (UK)"));
}

} // namespace

namespace
{

// Three filters are stored: two for contacts, one of which is deleted, and one for companies that
// must stay out of the list but in the table.
TEST_F(SavedFilters, TheListShowsOneTypeAndDeletesAFilterWithItsLines)
{
    const QString gone = addFilter(QStringLiteral("Old"), { { kName, 31, "a", "", "", "" } });
    addFilter(QStringLiteral("Kept"), { { kName, 31, "b", "", "", "" } });
    addFilter(QStringLiteral("Companies"), {}, 11);
    allow(10212);
    ui::WindowContext own;
    auto window = makeBrowseFilters(own, QStringLiteral("10"));
    ASSERT_TRUE(window->open());
    auto *view = window->window()->findChild<QTableView *>();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->model()->rowCount(), 2) << "contact filters only";
    // "Old" was stored first yet "Kept" is on top, so the list is ordered by description. That
    // makes row 1 the filter to delete.
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("Kept"));
    EXPECT_EQ(view->model()->index(1, 1).data().toString(), QStringLiteral("ANNA"));
    view->setCurrentIndex(view->model()->index(1, 0));
    // The answer is queued before the press, because the confirmation box is asked while the press
    // is still running.
    boxes.answer(rt::Button::Yes);
    window->press(QStringLiteral("Delete"));
    EXPECT_EQ(view->model()->rowCount(), 1);
    // "Kept" and "Companies" remain.
    EXPECT_EQ(rowsOf(kmdata::Access_KM_FILHDR(ctx)), 2);
    // The company filter has no lines, so the one row left must belong to "Kept"; the SOID is
    // compared below to make sure the right line went.
    EXPECT_EQ(rowsOf(kmdata::Access_KM_FILTERS(ctx)), 1) << "the filter's lines go with it";
    abc::FileManager &lines = kmdata::Access_KM_FILTERS(ctx);
    lines.set(lines.info().keyIndex("PK_OID"));
    ASSERT_TRUE(lines.next().ok());
    EXPECT_NE(lines.rec<kmdata::KM_FILTERS_Record>().SOID.str(), gone);
    window->post(ui::RequestCancelled);
}

// Opens a stored filter in view mode, where the line buttons are hidden and OK changes nothing.
TEST_F(SavedFilters, ViewingAFilterOffersNoLineButtons)
{
    const QString oid = addFilter(QStringLiteral("Seen"), { { kName, 31, "a", "", "", "" } });
    // UpdateFilters gets no OID, so the header has to be the current record of the file manager
    // that belongs to the window's context. Fetching it through ctx would fill a different buffer.
    abc::FileManager &header = kmdata::Access_KM_FILHDR(kmsys::records(context));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(header).ok());
    header.clearBuffer();
    header.rec<kmdata::KM_FILHDR_Record>().OID = oid;
    ASSERT_TRUE(header.fetch("PK_OID").ok());
    ui::ScriptedWindows windows;
    windows.on(QStringLiteral("UpdateFilters"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("View Record"));
        for (const char *button : { "Insert", "Change", "Delete" })
            EXPECT_FALSE(w.isVisible(QString::fromLatin1(button))) << button;
        w.press(QStringLiteral("OK"));
    });
    context.GLOBALREQUEST() = ui::ViewRecord;
    UpdateFilters(context, 10);
    // Without this, a form that never opened would skip the handler and its expectations would go
    // unnoticed.
    EXPECT_TRUE(windows.opened().contains(QStringLiteral("UpdateFilters")));
    EXPECT_EQ(rowsOf(kmdata::Access_KM_FILTERS(ctx)), 1);
}

} // namespace

namespace
{

// Cancel only asks. With No the count goes on to its end and shows its result, two boxes in all;
// with Yes it returns 1 and the question stays the only box.
TEST_F(SavedFilters, CancellingACountAsksFirstAndThenShowsNothing)
{
    for (int i = 0; i < 5; ++i)
        addContact(QStringLiteral("Contact %1").arg(i));
    const QString oid = addFilter(QStringLiteral("All"), { { kName, 21, "", "", "", "" } });
    for (const bool abort : { false, true }) {
        ui::ScriptedWindows windows;
        windows.on(QStringLiteral("ApplyFilter"), [&](ui::WindowManager &w) {
            // Queued before Cancel is pressed, since the question comes up during the press.
            boxes.answer(abort ? rt::Button::Yes : rt::Button::No);
            w.press(QStringLiteral("Cancel"));
            // After No the process is still running, so the handler waits for it to finish. After
            // Yes there is nothing to wait for.
            if (!abort)
                static_cast<ui::ProcessWindow &>(w).waitFinished();
        });
        // Clears what the previous pass showed, so that the question is the first text read.
        shown();
        EXPECT_EQ(desk::countFilter(context, desk::FilterKind::Contact, oid), abort ? 1 : 0);
        const QStringList texts = shown();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(), QStringLiteral("Abort process?"));
        EXPECT_EQ(texts.size(), abort ? 1 : 2) << texts.join(u'|').toStdString();
    }
}

// The statement as one query over the contacts: the rows it gives, and Count's number, are those
// the row-by-row evaluation keeps (the reference here), whether every line is stated in SQL or some
// lines (satellites, user fields, code descriptions) are still evaluated row by row.
TEST_F(SavedFilters, TheQueryKeepsTheRowsTheRowByRowEvaluationKeeps)
{
    // The birthdays lie on this day and one day to each side of it, and the entry times at
    // 10:15:30, 10:14:59 and 10:16 lie inside and around one minute, so a comparison off by one
    // step changes the result.
    const rt::Date may80 = rt::makeDate(1980, 5, 1);
    const rt::Time quarterPast = rt::makeTime(10, 15, 30);
    struct Person {
        QString name, last, first, city, region;
        rt::Date birthday;
        rt::Time entered;
        int number;
        QString privateOf; // entered by this user and private
    };
    // Besides the dates and times, the rows vary case, accents, leading blanks and empty fields.
    // One private contact belongs to another user and one to ANNA, so the private flag is met from
    // both sides.
    const std::vector<Person> people = {
        { "O'Brien", "O'Brien", "Seán", "London", "North", may80, quarterPast, 5, {} },
        { "o'brien", "", "", "", "", 0, 0, 0, {} },
        { "Smith (Jr)", "Smith", "John", "LONDON", "south", may80 + 1, rt::makeTime(10, 14, 59), 7, {} },
        { "Große Straße", "STRASSE", "Ærø", "Leeds", "North", may80 - 1, rt::makeTime(10, 16), 3, {} },
        { "Élodie", "élan", "", "york", "", 0, rt::makeTime(23, 59), 0, {} },
        { " Leading", "Zed", "  ", "", "Nor", may80, 1, 12, {} },
        { "O'Brien Private", "O'Brien", "Sean", "London", "North", may80, quarterPast, 5, "BOB" },
        { "Own Private", "Own", "", "London", "North", may80, quarterPast, 5, "ANNA" },
    };
    // Runs parallel to people: the OID at index i belongs to person i, which is how a set of OIDs
    // is turned back into names later.
    QStringList oids;
    {
        CCONTACTOBJ c(ctx);
        ASSERT_EQ(c.INIT(GV_CSYSTEM), 0);
        for (const Person &p : people) {
            c.newContact();
            // The list grows after each save, so the ids run from C1 to C8.
            c.ID_NO = QStringLiteral("C%1").arg(oids.size() + 1);
            c.NAME1 = p.name;
            c.LAST_NAME = p.last;
            c.FIRST_NAME = p.first;
            c.BIRTHDAY = p.birthday;
            c.TIME_ENTERED = p.entered;
            c.BIZADDR.CITY = p.city;
            c.USERFLDOBJ.USERSTR[0] = p.region;
            c.USERFLDOBJ.USERNUMBER[0] = rt::Decimal(p.number);
            if (!p.privateOf.isEmpty()) {
                c.PRIVATE = 1;
                c.ENTERED_BY = p.privateOf;
            }
            ASSERT_EQ(c.SAVE(), 0);
            oids << c.OID.str();
        }
    }
    // Conditions hold dates and times as their numbers in text form, the same form
    // storedFilterValue gives for a date.
    const QString day = QString::number(may80);
    const QString minute = QString::number(rt::makeTime(10, 15));
    constexpr int kLast = 16, kFirst = 17, kId = 2, kBirthday = 403, kEntered = 603, kCity = 106, kRegion = 1001,
                  kNumber = 1301, kEnteredBy = 605;
    struct Case {
        const char *name;
        std::vector<Line> lines;
        bool exact; // every line stated in SQL
    };
    // Where "or" and "and" meet, the parentheses matter: (last name blank or first name not blank)
    // and the name condition. Cases marked false include a line on a user field or the city, which
    // the query cannot state in full.
    const std::vector<Case> cases {
        { "apostrophe, any case", { { kName, 1, "o'BRIEN", "", "", "" } }, true },
        { "contains an apostrophe", { { kName, 31, "'", "", "", "" } }, true },
        { "blank and not blank",
            { { kLast, 20, "", "(", "", "or" }, { kFirst, 21, "", "", ")", "and" }, { kName, 34, "o", "", "", "" } },
            true },
        { "a parenthesis in a value", { { kName, 33, "smith (", "", "", "" } }, true },
        { "upper case that grows and accents", { { kName, 31, "STRASSE", "", "", "or" }, { kLast, 33, "ÉL", "", "", "" } },
            true },
        { "ends with, blanks around", { { kName, 35, "ien ", "", "", "or" }, { kFirst, 36, "n", "", "", "" } }, true },
        { "ranges of text", { { kName, 12, "N", "", "", "and" }, { kName, 11, "É", "", "", "" } }, true },
        { "a leading blank counts", { { kName, 10, "A", "", "", "" } }, true },
        { "a date range and a blank date",
            { { kBirthday, 13, day, "(", "", "and" }, { kBirthday, 10, QString::number(may80 + 1), "", ")", "or" },
                { kBirthday, 20, "", "", "", "" } },
            true },
        { "a date against a fraction", { { kBirthday, 12, day + ".5", "", "", "or" }, { kBirthday, 1, day + ".5", "", "", "" } },
            true },
        { "a time to the minute",
            { { kEntered, 1, minute, "", "", "or" }, { kEntered, 10, "2", "", "", "" } }, true },
        { "times around the minute", { { kEntered, 12, minute, "", "", "and" }, { kEntered, 11, QString::number(rt::makeTime(23, 59)), "", "", "" } },
            true },
        { "ids and who entered", { { kId, 13, "C3", "", "", "and" }, { kEnteredBy, 2, "nobody", "", "", "" } }, true },
        { "a user field", { { kRegion, 31, "nor", "", "", "" } }, false },
        { "user number or satellite city beside a stated line",
            { { kNumber, 13, "5", "(", "", "or" }, { kCity, 1, "london", "", ")", "and" }, { kName, 32, "jr", "", "", "" } },
            false },
    };
    // A context of its own for reading the query's rows, so that its contact buffer is separate
    // from the one the criteria object loads into.
    abc::Context scan(kmdata::registry());
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(scan);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    // The upper bound for every query below. No contact is added after this point, so it stays
    // valid for all cases.
    store::RowId last = 0;
    ASSERT_TRUE(contacts.table()->highestRowId(last).ok());
    for (const Case &c : cases) {
        const QString oid = addFilter(QString::fromUtf8(c.name), c.lines);
        // A new context and criteria object for each case, so no lines or values of the previous
        // statement are left in it.
        abc::Context own(kmdata::registry());
        CCONTACTCRITERIA crit(own);
        ASSERT_EQ(crit.INIT(GV_CSYSTEM), 0);
        crit.CONTFILTEROBJ.BUILDFIELDQ();
        crit.CONTFILTEROBJ.FILTEROBJ->LOADLINES(oid);
        QSet<QString> reference;
        // Builds the reference. The order matters: the contact is loaded, its row and user fields
        // are written for the evaluation, and only then is the statement evaluated on them.
        for (const QString &contact : oids) {
            crit.LOAD(contact, QStringLiteral("MCR"));
            crit.WRITEROW(2);
            crit.WRITEUSERFIELDS(2);
            if (crit.CONTFILTEROBJ.EVALUATEFILTER() == kmcrm::kFilterKeep)
                reference << contact;
        }
        // Translates the lines already loaded above, so the query and the reference come from the
        // same statement.
        const auto query = crit.CONTFILTEROBJ.FILTEROBJ->TRANSLATE(crit.CONTFILTEROBJ);
        ASSERT_TRUE(query) << c.name;
        EXPECT_EQ(query->exact, c.exact) << c.name;
        std::vector<store::RowId> rows;
        ASSERT_TRUE(contacts.table()->rowsMeeting(query->where, 0, last, rows).ok()) << c.name;
        QSet<QString> given;
        for (store::RowId row : rows) {
            // The query gives row ids only; each row is read again to get the OID the reference
            // uses.
            ASSERT_TRUE(contacts.get(row).ok());
            given << contacts.rec<kmdata::KM_CONTACT_Record>().OID.str();
        }
        // Walks the OIDs in the order of people, so the text does not depend on the order inside a
        // QSet. The names are all different, so equal texts mean the same contacts, and a failure
        // shows readable names.
        const auto names = [&people, &oids](const QSet<QString> &set) {
            QStringList out;
            for (int i = 0; i < oids.size(); ++i)
                if (set.contains(oids.at(i)))
                    out << people[std::size_t(i)].name;
            return out.join(u'|').toStdString();
        };
        // An exact query must give the reference rows and no others. Otherwise it may give too
        // many, because the remaining lines are still evaluated row by row, but a row missing here
        // could never be regained.
        if (c.exact)
            EXPECT_EQ(names(given), names(reference)) << c.name;
        else
            EXPECT_TRUE(given.contains(reference)) << c.name << ": " << names(given) << " / " << names(reference);

        desk::FilterCount count(desk::FilterKind::Contact);
        ASSERT_EQ(count.start(oid), 0) << c.name;
        ui::Progress progress;
        // Each step does part of the work and returns false once there is nothing left to do.
        while (count.step(progress)) { }
        EXPECT_FALSE(count.failed()) << c.name;
        // All eight contacts count as examined, including the private one of another user and
        // those the query leaves out.
        EXPECT_EQ(count.examined(), std::int64_t(people.size())) << c.name;
        EXPECT_EQ(count.satisfying(), reference.size()) << c.name;
    }

    // An unbalanced statement is refused before anything runs.
    const QString unbalanced = addFilter(QStringLiteral("unbalanced"), { { kName, 31, "a", "((", ")", "" } });
    desk::FilterCount refused(desk::FilterKind::Contact);
    EXPECT_EQ(refused.start(unbalanced), 1);
    CSAVEDFILTER filter(ctx);
    filter.LOADLINES(unbalanced);
    CCONTFILTEROBJ catalogue(ctx);
    // No query comes back for unbalanced parentheses, so there is none that could be run by
    // mistake.
    EXPECT_FALSE(filter.TRANSLATE(catalogue));
}

} // namespace
