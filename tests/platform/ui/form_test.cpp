/*
 * Drives record forms without a user, over tables held in memory. A test loads a record into the
 * table's buffer, puts the request code in the context, queues a script under the form's window
 * name and runs the form. The form hands itself to the script, which types, presses buttons and
 * looks at what is shown. Afterwards the test compares the stored row, the response and the
 * messages caught along the way. The record, the request and the script must all be in place
 * before run() is called, because it returns only when the form has ended.
 */
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/memorytable.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using F = ui::FieldInfo;

// Builds the table that UserForm edits. The order of the fields is part of the tests: they add
// rows by position and read them back the same way, with NAME1 at 2, EXPIRY_DATE at 3 and LOGINS
// at 7. A field put in the middle shifts all of these.
std::unique_ptr<ui::MemoryTable> userTable()
{
    // LOGINS is the one field given a range of its own, -32768 to 32767, and the range test
    // expects exactly these bounds in its message.
    auto t = std::make_unique<ui::MemoryTable>(QStringLiteral("USER_SYS"),
        std::vector<F> { { "OID", F::Text, 32, 0, {} }, { "ID_NO", F::Text, 15, 0, {} },
            { "NAME1", F::Text, 40, 0, {} }, { "EXPIRY_DATE", F::Date, 0, 0, {} }, { "LIMIT1", F::Decimal, 9, 2, {} },
            { "TIME_LIMIT", F::Text, 1, 0, {} }, { "SYSTEM3", F::Integer, 0, 0, {} },
            { "LOGINS", F::Integer, 0, 0, {}, -32768, 32767 } });
    // The duplicate message names the table and this key as USER_SYS:PK_ID_NO, so renaming either
    // changes the text a test expects.
    t->addKey("PK_ID_NO", { "ID_NO" }, true);
    // The primer supplies the values an insert starts from. The form shows them through its
    // controls: "N" as an unticked box and "1" as Administrator. Fields left out here start blank
    // or zero.
    t->setPrimer([](ui::RecordAccess &r) {
        r.setText("OID", "NEWOID");
        r.setText("SYSTEM3", "1");
        r.setText("TIME_LIMIT", "N");
    });
    return t;
}

// The form most tests run. It says in Init which field each control edits and how, and leaves
// loading, checking and saving to FormWindow. The tests address its controls by field name.
class UserForm : public ui::FormWindow
{
public:
    UserForm(ui::WindowContext &ctx, ui::MemoryTable &t)
        : FormWindow(ctx, QStringLiteral("UpdateSystemUser"), t)
    {
    }
    rt::Level Init() override
    {
        // This name goes into the titles, as in "Adding a System User Record".
        setRecordName(QStringLiteral("System User"));
        // The last argument makes the entry required: OK stays disabled while it is empty. The
        // ampersand marks the shortcut letter, and messages name a field by its prompt without
        // ampersand and colon, so "Lo&gins:" is reported as "Logins".
        addField("User &ID:", "ID_NO", "@s15", true);
        addField("&Name:", "NAME1", "@s40");
        addField("&Expiry date:", "EXPIRY_DATE", "@d6");
        addField("&Limit:", "LIMIT1", "@n12.2");
        // The two letters are what the record stores for ticked and unticked. Scripts read and set
        // the box as "1" and "0" instead.
        addCheck("&Time limit", "TIME_LIMIT", "Y", "N");
        // The two lists run in parallel: the text at one position is shown for the stored value at
        // the same position, so "User" stores 101 and not its place in the list.
        addChoice("User &type:", "SYSTEM3", { "Administrator", "User" }, { "1", "101" });
        addField("Lo&gins:", "LOGINS", "@n-7");
        return FormWindow::Init();
    }
};

// Each test gets a new fixture, so rows, messages and scripts do not carry over from one test to
// the next. Within a test they do: a second run sees what the first one wrote.
class Form : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Rows are numbered from 1 in the order they are added, so ADMIN is row 1 and JOE is row
        // 2, the record most tests load. Dates are stored as day numbers, with 0 for no date.
        table = userTable();
        table->add({ "O1", "ADMIN", "Administrator", "80000", "0", "N", "1", "0" });
        table->add({ "O2", "JOE", "Joe Bloggs", "0", "1234.5", "Y", "101", "7" });
    }

    // Runs the form for a request on the record (a change, view or delete loads it first).
    std::int32_t run(std::int32_t request, ui::ScriptedWindows::Script script, ui::RowId id = 0)
    {
        // An id of 0 means that nothing is loaded, which suits an insert. For other requests the
        // form works on whatever the table's buffer holds, so the load has to come first.
        if (id)
            EXPECT_TRUE(table->load(id).ok());
        ctx.GLOBALREQUEST() = request;
        // The script is found by the window name, which must be the one UserForm passes to its
        // base class. It is used up only when the window opens, so a delete leaves it waiting.
        windows.on("UpdateSystemUser", std::move(script));
        UserForm form(ctx, *table);
        return form.run();
    }

    ui::WindowContext ctx;
    std::unique_ptr<ui::MemoryTable> table;
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
};

TEST_F(Form, TitleFollowsTheRequest)
{
    // Cancel ends each case, so the record is unchanged for the next one. The insert gets a loaded
    // record as well, and its title must still follow the request and not the buffer.
    const struct {
        std::int32_t request;
        const char *title;
    } cases[] = {
        { ui::InsertRecord, "Adding a System User Record" },
        { ui::ChangeRecord, "Changing a System User Record" },
        { ui::ViewRecord, "View Record" },
    };
    for (const auto &c : cases) {
        run(
            c.request, [](ui::WindowManager &f) { f.press("Cancel"); }, 2);
        EXPECT_EQ(windows.titles().last(), QString::fromLatin1(c.title));
    }
}

TEST_F(Form, TheCursorStartsInTheFirstEntryEvenWhileOkWaitsForIt)
{
    // On an insert the id is empty and OK is disabled, while on a change OK can be used from the
    // start. The cursor must be in ID_NO either way.
    for (std::int32_t request : { ui::InsertRecord, ui::ChangeRecord }) {
        run(
            request,
            [](ui::WindowManager &f) {
                // The window is asked for its own focus widget, which does not depend on the
                // window being the active one on the desktop.
                QWidget *focus = f.window()->focusWidget();
                ASSERT_NE(focus, nullptr);
                EXPECT_EQ(focus->objectName(), QStringLiteral("ID_NO"));
                f.press("Cancel");
            },
            2);
    }
}

TEST_F(Form, ALongTextEntryIsWideEnoughToShowItsCharacters)
{
    run(ui::InsertRecord, [](ui::WindowManager &f) {
        auto *name = qobject_cast<QLineEdit *>(f.control(QStringLiteral("NAME1"))); // @s40
        ASSERT_NE(name, nullptr);
        // The width is measured in the entry's own font, so the check holds whatever font the
        // machine has. Forty average characters are the least it may show.
        EXPECT_GE(name->width(), 40 * name->fontMetrics().averageCharWidth());
        f.press("Cancel");
    });
}

TEST_F(Form, InsertPrimesAndWritesThroughThePictures)
{
    // Values go through the controls in both directions: the primed record is checked as shown,
    // then new values are typed in the form a user would give them.
    const std::int32_t response = run(ui::InsertRecord, [](ui::WindowManager &f) {
        EXPECT_EQ(f.fieldText("TIME_LIMIT"), QStringLiteral("0"));
        EXPECT_EQ(f.fieldText("SYSTEM3"), QStringLiteral("Administrator"));
        // The primer leaves the date alone, and a date of zero shows as an empty entry.
        EXPECT_EQ(f.fieldText("EXPIRY_DATE"), QString());
        EXPECT_FALSE(f.isEnabled("OK")); // the id is required
        f.setFieldText("ID_NO", "MARY");
        EXPECT_TRUE(f.isEnabled("OK"));
        f.setFieldText("EXPIRY_DATE", "31/12/2027");
        f.setFieldText("LIMIT1", "1,250.75");
        f.setFieldText("TIME_LIMIT", "1");
        f.setFieldText("SYSTEM3", "User");
        f.press("OK");
    });
    EXPECT_EQ(response, ui::RequestCompleted);
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCompleted);
    // After the insert the table stands on the new row, so its position finds it without knowing
    // the id.
    const QStringList row = table->row(table->position());
    // The row holds stored values and not the typed ones: the date as a day number, 1,250.75
    // without its comma, the ticked box as "Y" and "User" as 101. The name was left empty, and
    // LOGINS is written as 0.
    EXPECT_EQ(row,
        (QStringList {
            "NEWOID", "MARY", "", QString::number(rt::makeDate(2027, 12, 31)), "1250.75", "Y", "101", "0" }));
}

TEST_F(Form, ChangeShowsTheRecordThroughItsPictures)
{
    run(
        ui::ChangeRecord,
        [](ui::WindowManager &f) {
            // Each control turns the stored value into its own display: 1234.5 gains a comma and a
            // second decimal place, "Y" reads as a ticked box and 101 as its text.
            EXPECT_EQ(f.fieldText("ID_NO"), QStringLiteral("JOE"));
            EXPECT_EQ(f.fieldText("LIMIT1"), QStringLiteral("1,234.50"));
            EXPECT_EQ(f.fieldText("TIME_LIMIT"), QStringLiteral("1"));
            EXPECT_EQ(f.fieldText("SYSTEM3"), QStringLiteral("User"));
            f.setFieldText("NAME1", "Joseph Bloggs");
            f.press("OK");
        },
        2);
    EXPECT_EQ(table->row(2).at(2), QStringLiteral("Joseph Bloggs"));
}

TEST_F(Form, CancelWritesNothingAndPutsTheBufferBack)
{
    const std::int32_t response = run(
        ui::ChangeRecord,
        [](ui::WindowManager &f) {
            f.setFieldText("NAME1", "Changed");
            f.press("Cancel");
        },
        2);
    EXPECT_EQ(response, ui::RequestCancelled);
    EXPECT_EQ(table->row(2).at(2), QStringLiteral("Joe Bloggs"));
    // The buffer is shared with whoever called the form, so a cancelled edit must not remain in it
    // even though the row itself was never written.
    EXPECT_EQ(table->record().text("NAME1"), QStringLiteral("Joe Bloggs"));
    // A form that no script answers is cancelled too, and an insert leaves no record.
    run(ui::InsertRecord, nullptr);
    // Still the two rows of SetUp: the primed but cancelled insert was not added.
    EXPECT_EQ(table->count(), 2);
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCancelled);
}

TEST_F(Form, DuplicateKeyKeepsTheFormOpenWithTheEnteredValues)
{
    run(ui::InsertRecord, [this](ui::WindowManager &f) {
        // The id differs from the stored JOE only in case, and the key counts them as equal.
        f.setFieldText("ID_NO", "joe");
        f.setFieldText("NAME1", "Another Joe");
        f.press("OK");
        // The failed write returns control to the same open form, so the script carries on and
        // corrects the id without typing the name again.
        EXPECT_TRUE(f.isOpen());
        EXPECT_EQ(messages.last().title, QStringLiteral("Duplicate Key Error"));
        EXPECT_EQ(messages.last().text,
            QStringLiteral("Adding this record creates a duplicate entry for the key: USER_SYS:PK_ID_NO"));
        EXPECT_EQ(f.fieldText("NAME1"), QStringLiteral("Another Joe"));
        f.setFieldText("ID_NO", "JOE2");
        f.press("OK");
        EXPECT_FALSE(f.isOpen());
    });
    EXPECT_EQ(table->count(), 3);
}

TEST_F(Form, AValueThatDoesNotReadAsItsPictureIsRefused)
{
    run(
        ui::ChangeRecord,
        [this](ui::WindowManager &f) {
            // The trailing letter makes the text unreadable as a date. This test looks at the
            // refusal OK gives, which names the field; the message given on leaving the entry is
            // tested separately.
            f.setFieldText("EXPIRY_DATE", "31/02/2027x");
            f.press("OK");
            EXPECT_TRUE(f.isOpen());
            EXPECT_EQ(messages.last().text, QStringLiteral("The value of Expiry date is not valid."));
            f.press("Cancel");
        },
        2);
    // Zero is the stored form of JOE's missing date, so nothing of the refused text was written.
    EXPECT_EQ(table->row(2).at(3), QStringLiteral("0"));
}

// A form that shows its buffer again whenever a field is accepted (as many do): an impossible date
// is said at once and stays typed, rather than falling back to the blank the buffer holds.
TEST_F(Form, AnImpossibleDateIsSaidWhenLeftAndStaysTyped)
{
    // Shows the buffer again after each accepted field. A refused date is not in the buffer, so
    // without special care the redisplay would replace the typed text with a blank.
    class Reshowing : public UserForm
    {
    public:
        using UserForm::UserForm;
        rt::Level TakeAccepted(const QString &control) override
        {
            // The order matters: the entries are read into the record first, and only then shown
            // again from it. The other way round, the old record would overwrite what was just
            // typed.
            updateBuffer();
            updateEntries();
            return UserForm::TakeAccepted(control);
        }
    };
    // The first two have the shape of a date but name no day in the calendar. The last two must
    // pass in silence: a real date, and an empty entry, which means no date.
    const struct {
        const char *typed;
        bool said;
    } cases[] = {
        { "31/02/2026", true },
        { "99/99/99", true },
        { "28/02/2026", false },
        { "", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Messages collect over the whole test, and the checks below count those of one case only.
        messages.clear();
        ctx.GLOBALREQUEST() = ui::ChangeRecord;
        EXPECT_TRUE(table->load(2).ok());
        windows.on("UpdateSystemUser", [&](ui::WindowManager &f) {
            f.setFieldText("EXPIRY_DATE", QString::fromLatin1(c.typed));
            EXPECT_EQ(f.fieldText("EXPIRY_DATE"), QString::fromLatin1(c.typed));
            if (c.said)
                EXPECT_EQ(messages.texts(),
                    QStringList { QStringLiteral("\"%1\" is not a valid date.").arg(QString::fromLatin1(c.typed)) });
            else
                EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'|').toStdString();
            f.press("Cancel");
        });
        // The steps of run() are repeated in this loop because that helper makes a plain UserForm.
        Reshowing form(ctx, *table);
        form.run();
    }
}

TEST_F(Form, ANumberBeyondItsFieldsTypeIsRefusedWithTheRangeMessage)
{
    run(
        ui::ChangeRecord,
        [this](ui::WindowManager &f) {
            // The first two values lie one step outside each end of the range, and the third is
            // far beyond it. All go through the same open form, so a refusal must leave it ready
            // for the next attempt.
            for (const char *beyond : { "32768", "-32769", "9999999" }) {
                f.setFieldText("LOGINS", beyond);
                f.press("OK");
                EXPECT_TRUE(f.isOpen()) << beyond;
                EXPECT_EQ(
                    messages.last().text, QStringLiteral("The value of Logins must be in range -32768 .. 32767."));
            }
            // The upper end itself is allowed.
            f.setFieldText("LOGINS", "32767");
            f.press("OK");
            EXPECT_FALSE(f.isOpen());
        },
        2);
    EXPECT_EQ(table->row(2).at(7), QStringLiteral("32767"));
}

TEST_F(Form, TableChecksRunBeforeTheWrite)
{
    // A result other than 0 refuses the record. An empty name gives 5, so the first OK leaves the
    // form open; with "Joe" the check gives 0 and the write goes ahead.
    table->setChecks([](ui::RecordAccess &r, bool) { return r.text("NAME1").isEmpty() ? 5 : 0; });
    run(
        ui::ChangeRecord,
        [](ui::WindowManager &f) {
            f.setFieldText("NAME1", "");
            f.press("OK");
            EXPECT_TRUE(f.isOpen());
            f.setFieldText("NAME1", "Joe");
            f.press("OK");
            EXPECT_FALSE(f.isOpen());
        },
        2);
    EXPECT_EQ(table->row(2).at(2), QStringLiteral("Joe"));
}

TEST_F(Form, DeleteAsksOnceAndNeverOpensTheWindow)
{
    // An answer is queued before each run and taken by the question of that run. No leaves both
    // rows and reports a cancel; Yes removes JOE and reports completion, so two messages are
    // counted in all.
    messages.answer(rt::Button::No);
    EXPECT_EQ(run(ui::DeleteRecord, nullptr, 2), ui::RequestCancelled);
    EXPECT_EQ(table->count(), 2);
    messages.answer(rt::Button::Yes);
    EXPECT_EQ(run(ui::DeleteRecord, nullptr, 2), ui::RequestCompleted);
    EXPECT_EQ(table->count(), 1);
    EXPECT_TRUE(windows.opened().isEmpty());
    EXPECT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.last().text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    EXPECT_EQ(windows.pending(), 2); // both scripts unused: the form never opened
}

TEST_F(Form, ViewIsReadOnly)
{
    run(
        ui::ViewRecord,
        [](ui::WindowManager &f) {
            // The refusal is seen in the result of setFieldText, which is false when the entry
            // does not take the text.
            EXPECT_FALSE(f.setFieldText("NAME1", "x"));
            EXPECT_FALSE(f.isEnabled("TIME_LIMIT"));
            // OK still works in a view, but only to close the window.
            EXPECT_TRUE(f.press("OK"));
            EXPECT_FALSE(f.isOpen());
        },
        2);
    EXPECT_EQ(table->row(2).at(2), QStringLiteral("Joe Bloggs"));
}

TEST_F(Form, HistoryKeyCopiesTheFieldOfTheLastSavedRecord)
{
    // Saving JOE unchanged is enough to make his record the last one saved. The second run uses a
    // new UserForm, so the remembered values must outlive the form that saved them.
    run(
        ui::ChangeRecord, [](ui::WindowManager &f) { f.press("OK"); }, 2);
    run(ui::InsertRecord, [](ui::WindowManager &f) {
        auto *name = qobject_cast<QLineEdit *>(f.control("NAME1"));
        name->setFocus();
        // The key acts on the field with the focus and on no other: the name is filled in while
        // the id stays empty.
        QTest::keyClick(name, Qt::Key_Apostrophe, Qt::ControlModifier);
        EXPECT_EQ(f.fieldText("NAME1"), QStringLiteral("Joe Bloggs"));
        EXPECT_EQ(f.fieldText("ID_NO"), QString());
        f.press("Cancel");
    });
}

TEST_F(Form, NamesItselfToTheErrorObjectWhileOpen)
{
    rt::ERRORCLASS errors;
    ctx.setErrors(&errors);
    // Stands for the caller's name, which has to be back in place once the form has closed.
    errors.SetProcedureName("BrowseSystemUser");
    QString during;
    run(
        ui::ChangeRecord,
        [&](ui::WindowManager &f) {
            during = errors.GetProcedureName();
            f.press("Cancel");
        },
        2);
    EXPECT_EQ(during, QStringLiteral("UpdateSystemUser"));
    EXPECT_EQ(errors.GetProcedureName(), QStringLiteral("BrowseSystemUser"));
    // The error object is local to this test and is destroyed before the fixture's context, so the
    // context must let go of it here.
    ctx.setErrors(nullptr);
}

// A form with more fields than a small screen holds opens no taller than 700 pixels: its fields
// scroll and OK and Cancel stay in sight and at work.
class TallForm : public ui::FormWindow
{
public:
    TallForm(ui::WindowContext &ctx, ui::MemoryTable &t)
        : FormWindow(ctx, QStringLiteral("UpdateSystemUser"), t)
    {
    }
    rt::Level Init() override
    {
        setRecordName(QStringLiteral("System User"));
        addField("User &ID:", "ID_NO", "@s15", true);
        addField("&Name:", "NAME1", "@s40");
        // The fillers are bare widgets put straight into the layout, with no table field behind
        // them. They only add height, far more than 700 pixels can show at once.
        for (int i = 0; i < 40; ++i) {
            auto *filler = new QLineEdit(window());
            filler->setObjectName(QStringLiteral("FILLER%1").arg(i));
            layout()->addWidget(filler);
        }
        return FormWindow::Init();
    }
};

TEST_F(Form, ATallFormOpensWithinSevenHundredPixelsWithOkAndCancelInSight)
{
    // The record, request and script are set up by hand, since run() would open a UserForm
    // instead.
    EXPECT_TRUE(table->load(2).ok());
    ctx.GLOBALREQUEST() = ui::ChangeRecord;
    windows.on("UpdateSystemUser", [](ui::WindowManager &f) {
        QDialog *w = f.window();
        EXPECT_LE(w->height(), 700);
        for (const char *button : { "OK", "Cancel" }) {
            QWidget *b = f.control(QString::fromLatin1(button));
            ASSERT_NE(b, nullptr) << button;
            // The button's corner is converted to window coordinates before the comparison,
            // because its own position is relative to its direct parent. A button pushed below the
            // window's edge fails here.
            EXPECT_TRUE(w->rect().contains(QRect(b->mapTo(w, QPoint(0, 0)), b->size()))) << button;
        }
        // Being visible is not enough: an entry must still accept text and OK must still save from
        // within this layout.
        EXPECT_TRUE(f.setFieldText("NAME1", "Joe Tall"));
        EXPECT_TRUE(f.press("OK"));
    });
    TallForm form(ctx, *table);
    EXPECT_EQ(form.run(), ui::RequestCompleted);
}

// A line whose entries show two places of fields that store four, and that shows its buffer again
// whenever a field is accepted, as the document line forms do.
class NarrowLineForm : public ui::FormWindow
{
public:
    NarrowLineForm(ui::WindowContext &ctx, ui::MemoryTable &t)
        : FormWindow(ctx, QStringLiteral("UpdateLine"), t)
    {
    }
    rt::Level Init() override
    {
        setRecordName(QStringLiteral("Line"));
        // Both tables used with this form store four places here, so the text of an entry can hold
        // less than the record. A stored 1.3333 shows as 1.33.
        addField("&Quantity:", "QNTY", "@n_12.2");
        addField("&Price:", "PRICE", "@n_12.2");
        addField("&Note:", "NOTE", "@s20");
        return FormWindow::Init();
    }
    // Each accepted field makes the form read and show all its entries again. An untouched price
    // therefore passes through its two-place text several times, and reading 1.33 back as the
    // value would lose the rest of 1.3333.
    rt::Level TakeAccepted(const QString &control) override
    {
        updateBuffer();
        updateEntries();
        return FormWindow::TakeAccepted(control);
    }
};

TEST_F(Form, APictureWithFewerPlacesNeverCutsTheStoredValue)
{
    ui::MemoryTable lines(QStringLiteral("LINES"),
        { { "QNTY", F::Decimal, 13, 4, {} }, { "PRICE", F::Decimal, 13, 4, {} }, { "NOTE", F::Text, 20, 0, {} } });
    // The one row is used for all cases, so its id stays valid throughout.
    const ui::RowId id = lines.add({ "2", "1.3333", "" });
    // What the user does to the price, if anything, before another field is accepted and OK pressed.
    const struct {
        // Each case gives the action on the price and the value the record must then hold. Typing
        // 1.33 is a real change and stores 1.3300, although the entry already showed that text;
        // 2.71828 is rounded to the field's four places, giving 2.7183.
        const char *name;
        std::function<void(ui::WindowManager &)> act;
        const char *stored;
    } cases[] = {
        { "untouched", [](ui::WindowManager &) {}, "1.3333" },
        { "typed with every place", [](ui::WindowManager &f) { f.setFieldText("PRICE", "1.3333"); }, "1.3333" },
        // The field's own scale decides what is kept of what was typed, not the picture.
        { "typed with more places than the field", [](ui::WindowManager &f) { f.setFieldText("PRICE", "2.71828"); },
            "2.7183" },
        { "typed as shown", [](ui::WindowManager &f) { f.setFieldText("PRICE", "1.33"); }, "1.3300" },
        { "given another text by code",
            [](ui::WindowManager &f) { qobject_cast<QLineEdit *>(f.control("PRICE"))->setText("2.50"); }, "2.5000" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(lines.load(id).ok());
        // The case before may have stored another price, so each one starts by writing 1.3333
        // back.
        lines.record().setText("PRICE", "1.3333");
        ASSERT_TRUE(lines.update().ok());
        ctx.GLOBALREQUEST() = ui::ChangeRecord;
        windows.on("UpdateLine", [&](ui::WindowManager &f) {
            EXPECT_EQ(f.fieldText("PRICE"), QStringLiteral("1.33"));
            c.act(f);
            // These two accepted fields make the form read and show the price again after the
            // action, which is where a cut would happen.
            f.setFieldText("QNTY", "3");
            f.setFieldText("NOTE", "checked");
            // The buffer is looked at before OK, so a value lost during editing is told apart from
            // one lost in the save.
            EXPECT_EQ(lines.record().text("PRICE"), QString::fromLatin1(c.stored));
            f.press("OK");
        });
        NarrowLineForm form(ctx, lines);
        EXPECT_EQ(form.run(), ui::RequestCompleted);
        EXPECT_EQ(lines.row(id), (QStringList { "3.0000", QString::fromLatin1(c.stored), "checked" }));
    }
}

// A number its field cannot hold is said at once, naming the field and what it holds, and stays
// typed however often the form shows its buffer again; OK says it again and writes nothing.
TEST_F(Form, ANumberItsFieldCannotHoldIsSaidOnceAndStaysTyped)
{
    ui::MemoryTable lines(QStringLiteral("LINES"),
        { { "QNTY", F::Decimal, 13, 4, {} }, { "PRICE", F::Decimal, 13, 4, {} }, { "NOTE", F::Text, 20, 0, {} } });
    const ui::RowId id = lines.add({ "2", "1.5", "" });
    // The bounds follow from the field: 13 digits with 4 after the point leave 9 before it.
    const QString refusal = QStringLiteral("The value of Price must be in range -999999999.9999 .. 999999999.9999.");
    ASSERT_TRUE(lines.load(id).ok());
    ctx.GLOBALREQUEST() = ui::ChangeRecord;
    windows.on("UpdateLine", [&](ui::WindowManager &f) {
        // Eleven digits before the point are two more than the field can hold.
        f.setFieldText("PRICE", "99999999999");
        f.setFieldText("QNTY", "3");
        f.setFieldText("NOTE", "checked");
        // Three fields have been accepted by now, and each time the form read the bad price again,
        // yet the message came once.
        EXPECT_EQ(messages.texts(), QStringList { refusal });
        EXPECT_EQ(f.fieldText("PRICE"), QStringLiteral("99999999999"));
        // The buffer keeps the last good value while the entry shows the refused one.
        EXPECT_EQ(lines.record().text("PRICE"), QStringLiteral("1.5000"));
        f.press("OK");
        EXPECT_TRUE(f.isOpen());
        EXPECT_EQ(messages.texts(), QStringList(2, refusal));
        // The cursor is brought back to the refused entry, so the user can correct it at once.
        EXPECT_EQ(f.window()->focusWidget(), f.control("PRICE"));
        EXPECT_EQ(lines.row(id).at(1), QStringLiteral("1.5000"));
        // The largest value the field holds is accepted, and the form can complete.
        f.setFieldText("PRICE", "999999999.9999");
        f.press("OK");
    });
    NarrowLineForm form(ctx, lines);
    EXPECT_EQ(form.run(), ui::RequestCompleted);
    EXPECT_EQ(lines.row(id), (QStringList { "3.0000", "999999999.9999", "checked" }));
}

// The save of one OK is one unit: a form whose second write fails stays open, says why, and does not
// end completed; the next OK that writes everything does.
TEST_F(Form, TheFormCompletesOnlyWhenEveryWriteOfItsSaveSucceeded)
{
    class TwoWrites : public UserForm
    {
    public:
        using UserForm::UserForm;
        // A default result means success, so SaveRecord does the real save unless the test has put
        // a failure here.
        ui::FileResult second;
        int saves = 0;
        // The unit's second write fails and undoes the first, which the table here cannot: it is
        // not made.
        ui::FileResult SaveRecord() override
        {
            // Counted before the outcome is known, so failed attempts are included.
            ++saves;
            return second.ok() ? UserForm::SaveRecord() : second;
        }
    };
    EXPECT_TRUE(table->load(2).ok());
    ctx.GLOBALREQUEST() = ui::ChangeRecord;
    // The form is made before its script is queued, because the script changes form.second between
    // one OK and the next.
    TwoWrites form(ctx, *table);
    form.second = ui::FileResult { 5, QStringLiteral("Access Denied") };
    windows.on("UpdateSystemUser", [&](ui::WindowManager &f) {
        f.setFieldText("NAME1", "Joseph");
        f.press("OK");
        EXPECT_TRUE(f.isOpen());
        // Until a save succeeds the response is that of a cancel, so closing the form now would
        // not report a completed request.
        EXPECT_EQ(f.response(), ui::RequestCancelled);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_TRUE(messages.last().text.contains(QStringLiteral("Access Denied"))) << messages.last().text.toStdString();
        EXPECT_EQ(f.fieldText("NAME1"), QStringLiteral("Joseph"));
        // A failure the form told the user itself is not said twice.
        form.second = ui::FileResult { 5, QString(), QString(), true };
        f.press("OK");
        EXPECT_TRUE(f.isOpen());
        EXPECT_EQ(messages.count(), 1);
        // With the failure removed, the name still in the entry is written by the third OK.
        form.second = ui::FileResult();
        f.press("OK");
        EXPECT_FALSE(f.isOpen());
    });
    EXPECT_EQ(form.run(), ui::RequestCompleted);
    // One save for each press of OK: two refused and one completed.
    EXPECT_EQ(form.saves, 3);
    EXPECT_EQ(table->row(2).at(2), QStringLiteral("Joseph"));
}

} // namespace
