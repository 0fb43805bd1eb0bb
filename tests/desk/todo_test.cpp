// To-do tasks and the broadcast message viewer.

#include "tests/desk/deskfixture.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/system.h"
#include "desk/broadcastviewer.h"
#include "desk/todo.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QTableWidget>
#include <QTest>

namespace
{

// To-do tasks and the broadcast viewer are exercised through their real windows, with scripted
// handlers standing in for the user. Test rows are written straight to the tables, the window or
// loader runs, and then the window's controls or the stored records are compared. Results are
// mostly read through a new database context, so what is compared comes from the tables and not
// from a buffer the test filled. This small helper turns UTF-8 literals into QString for all of
// it.
QString u8(const char *t)
{
    return QString::fromUtf8(t);
}

class ToDo : public DeskTest
{
protected:
    // Stores an activity with module TDO, which makes it a task, and then sets its priority in a
    // second step: the record is fetched again by OID and updated. Returns the activity's OID.
    QString addTask(const QString &user, const char *priority, rt::Date date, rt::Time time, const QString &text)
    {
        Activity a;
        a.user = user;
        a.module = u8("TDO");
        a.date = date;
        a.time = time;
        a.comments = text;
        const QString oid = addActivity(a);
        abc::FileManager &acts = kmdata::Access_KM_ACT(ctx);
        // Only the OID may be set for the fetch; the fetch then brings in the stored fields, so
        // the update changes the priority alone.
        acts.clearBuffer();
        acts.rec<kmdata::KM_ACT_Record>().OID = oid;
        EXPECT_TRUE(acts.fetch("PK_OID").ok());
        acts.rec<kmdata::KM_ACT_Record>().PRIORITY = priority;
        EXPECT_TRUE(acts.update().ok());
        return oid;
    }

    // Counts the MD9 code records, the priorities the task form creates. It reads through its own
    // context and leaves the positions in ctx alone.
    int md9Codes()
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
        auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
        ctrl.clearBuffer();
        r.TYPE1 = "MD9";
        // Starts at the first record whose leading key part is MD9. The key keeps equal types
        // together, so the loop can stop at the first other type or at the end of the file.
        ctrl.setFrom(ctrl.info().keyIndex("PK_TYPE1"), 1);
        int n = 0;
        while (ctrl.next().ok() && r.TYPE1.str() == u"MD9")
            ++n;
        return n;
    }
};

// The tasks are added out of order. Sorting by priority, then date, then time gives: priority 1 on
// day d at 100, the same day at 500, day d + 1, and last the priority 2 task, although it shares
// the earliest date and time.
TEST_F(ToDo, TheUsersTasksByPriorityDateAndTime)
{
    const rt::Date d = rt::makeDate(2027, 3, 1);
    addTask(u8("ANNA"), "2", d, 100, u8("low"));
    addTask(u8("ANNA"), "1", d + 1, 100, u8("later"));
    addTask(u8("ANNA"), "1", d, 500, u8("same day, later time"));
    addTask(u8("ANNA"), "1", d, 100, u8("first"));
    // Priority 1 and ten days earlier: it would head the list if the user were not taken into
    // account.
    addTask(u8("BORIS"), "1", d - 10, 1, u8("not mine"));
    Activity plain;
    plain.date = d;
    addActivity(plain); // an activity, not a task

    abc::Context db(kmdata::registry());
    QStringList texts;
    for (const desk::TodoRow &r : desk::loadTodoTasks(db, u8("ANNA")))
        texts << r.text;
    EXPECT_EQ(texts, (QStringList { u8("first"), u8("same day, later time"), u8("later"), u8("low") }));
}

// Adds a task through the form and then changes only its subject, to show that the one-line text
// of the list is never written back over the stored comments.
TEST_F(ToDo, ANewTaskAndAChangeKeepItsLineBreaks)
{
    // Establishes that no priorities exist, so that the three found after Insert must come from
    // opening the form.
    ASSERT_EQ(md9Codes(), 0);
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    windows.on(u8("UpdateToDoTask"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), u8("Adding a To Do Record"));
        EXPECT_TRUE(w.setFieldText(u8("SUBJECT1"), u8("Call back")));
        EXPECT_TRUE(w.setFieldText(u8("COMMENTS"), u8("line one\nline two")));
        EXPECT_TRUE(w.press(u8("OK")));
    });
    auto list = makeBrowseToDoTask(context);
    ASSERT_TRUE(list->open());
    ASSERT_TRUE(list->press(u8("Insert")));
    EXPECT_EQ(md9Codes(), 3) << "the form made the priorities";

    abc::Context db(kmdata::registry());
    auto tasks = desk::loadTodoTasks(db, u8("ANNA"));
    // Stops the test here if the task is missing, as tasks[0] is used from now on.
    ASSERT_EQ(tasks.size(), 1u);
    const auto act = activity(tasks[0].oid);
    ASSERT_TRUE(act);
    // The script entered only subject and comments; the module, type, status, alarm and user
    // values checked here are filled in by the form.
    EXPECT_EQ(act->SRC_MODULE.str(), u8("TDO"));
    EXPECT_EQ(act->ACTIVITY_TYPE.str(), u8("TODO"));
    EXPECT_EQ(act->STAT.str(), u8("N"));
    EXPECT_EQ(act->ALARM.str(), u8("N"));
    EXPECT_EQ(act->SALES_PERSON.str(), u8("ANNA"));
    EXPECT_EQ(act->UPDATE_BY.str(), u8("ANNA"));
    EXPECT_EQ(tasks[0].statusText, u8("Not Started"));

    // The list shows the text on one line; a Change after that keeps the stored breaks.
    auto *rows = qobject_cast<QTableWidget *>(list->control(u8("List")));
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->item(0, 3)->text(), u8("line one line two"));
    // Replaces the script for the second opening of the same form, which now comes up in change
    // mode.
    windows.on(u8("UpdateToDoTask"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), u8("Changing a To Do Record"));
        EXPECT_TRUE(w.setFieldText(u8("SUBJECT1"), u8("Call back soon")));
        EXPECT_TRUE(w.press(u8("OK")));
    });
    // Change works on the selected row, so one has to be selected first.
    rows->selectRow(0);
    ASSERT_TRUE(list->press(u8("Change")));
    const auto changed = activity(tasks[0].oid);
    EXPECT_EQ(changed->SUBJECT1.str(), u8("Call back soon"));
    EXPECT_EQ(changed->COMMENTS.str(), u8("line one\nline two"));
}

// Tab goes down the form as it shows: Description, Priority, Status, then the task's text, which
// Tab leaves for the buttons instead of typing a tab into it; Enter there is a new line.
TEST_F(ToDo, TabWalksTheFieldsInTheirOrderAndLeavesTheText)
{
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    QStringList reached;
    QString typed;
    // Each round notes the focused control and sends Tab to it, so five rounds give the first five
    // stops. The loop ends early if nothing has the focus.
    windows.on(u8("UpdateToDoTask"), [&](ui::WindowManager &w) {
        QWidget *at = w.window()->focusWidget();
        for (int i = 0; i < 5 && at; ++i) {
            reached << at->objectName();
            QTest::keyClick(at, Qt::Key_Tab);
            at = w.window()->focusWidget();
        }
        // Read after Tab has passed through the text; an empty value shows that no tab character
        // was typed into it.
        typed = w.fieldText(u8("COMMENTS"));
        // Enter in the text is a new line there; the form stays open.
        QWidget *text = w.control(u8("COMMENTS"));
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(w.fieldText(u8("COMMENTS")), u8("\n"));
    });
    auto list = makeBrowseToDoTask(context);
    ASSERT_TRUE(list->open());
    ASSERT_TRUE(list->press(u8("Insert")));
    EXPECT_EQ(reached, (QStringList { u8("SUBJECT1"), u8("PRIORITY"), u8("STAT"), u8("COMMENTS"), u8("Help") }));
    EXPECT_EQ(typed, QString());
}

class BroadcastViewer : public DeskTest
{
protected:
    // Stores a message with fixed name, subject and sender; only the text type and the body vary.
    // Returns its OID, which attachments refer to.
    QString addMessage(const char *type, const QString &body)
    {
        abc::FileManager &msgs = kmdata::Access_KM_MSG(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(msgs).ok());
        msgs.clearBuffer();
        auto &m = msgs.rec<kmdata::KM_MSG_Record>();
        m.OID = GV_CSYSTEM.GETOID(2);
        m.MSG_NAME = "Spring";
        m.SUBJ = "Offers";
        m.FROM_NAME = "Shop";
        m.TEXT_TYPE = type;
        m.BODY_TEXT = body;
        EXPECT_TRUE(msgs.insert().ok());
        return m.OID.str();
    }
};

// Type T shows the plain text control, H the HTML control, and a blank type both. The body is the
// same each time, so the type alone decides.
TEST_F(BroadcastViewer, ShowsTheBodyByItsTypeAndTheAttachments)
{
    struct Case {
        const char *type;
        bool text, html;
    };
    const Case cases[] = { { "T", true, false }, { "H", false, true }, { "", true, true } };
    for (const Case &c : cases) {
        const QString oid = addMessage(c.type, u8("<p>Hello</p><script>alert(1)</script>"));
        abc::FileManager &parts = kmdata::Access_KM_MSGDTL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(parts).ok());
        parts.clearBuffer();
        parts.rec<kmdata::KM_MSGDTL_Record>().OID = GV_CSYSTEM.GETOID(2);
        // SOID ties the attachment to its message.
        parts.rec<kmdata::KM_MSGDTL_Record>().SOID = oid;
        parts.rec<kmdata::KM_MSGDTL_Record>().FILE_ATTACH = "/tmp/price list.pdf";
        ASSERT_TRUE(parts.insert().ok());
        ui::WindowContext context;
        ui::ScriptedWindows windows;
        windows.on(u8("ViewbroadcastMessage"), [&c](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), u8("View Broadcast Email Message"));
            EXPECT_EQ(w.fieldText(u8("MSG_NAME")), u8("Spring"));
            EXPECT_EQ(w.fieldText(u8("FROM_NAME")), u8("Shop"));
            EXPECT_EQ(w.isVisible(u8("BodyText")), c.text) << c.type;
            EXPECT_EQ(w.isVisible(u8("BodyHtml")), c.html) << c.type;
            auto *files = qobject_cast<QTableWidget *>(w.control(u8("Attachments")));
            // Attachments of earlier cases are still in the table, so a single row also shows that
            // only the message's own are listed.
            ASSERT_EQ(files->rowCount(), 1);
            EXPECT_EQ(files->item(0, 0)->text(), u8("/tmp/price list.pdf"));
        });
        ViewbroadcastMessage(context, oid);
        // No script left over means the viewer did open and its checks ran.
        EXPECT_EQ(windows.pending(), 0);
    }
}

TEST_F(BroadcastViewer, AMissingMessageOpensNothing)
{
    // Hides the fixture's member of the same name, so the count below covers only boxes shown from
    // here on.
    rt::ScriptedMessages boxes;
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    // No message has this OID: the viewer must show one box and return without opening its window.
    ViewbroadcastMessage(context, u8("NOSUCH"));
    EXPECT_TRUE(windows.opened().isEmpty());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.startsWith(u8("No message record found.")));
}

} // namespace
