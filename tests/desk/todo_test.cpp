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

namespace
{

QString s(const char *t)
{
    return QString::fromUtf8(t);
}

class ToDo : public DeskTest
{
protected:
    QString addTask(const QString &user, const char *priority, rt::Date date, rt::Time time, const QString &text)
    {
        Activity a;
        a.user = user;
        a.module = s("TDO");
        a.date = date;
        a.time = time;
        a.comments = text;
        const QString oid = addActivity(a);
        abc::FileManager &acts = kmdata::Access_KM_ACT(ctx);
        acts.clearBuffer();
        acts.rec<kmdata::KM_ACT_Record>().OID = oid;
        EXPECT_TRUE(acts.fetch("PK_OID").ok());
        acts.rec<kmdata::KM_ACT_Record>().PRIORITY = priority;
        EXPECT_TRUE(acts.update().ok());
        return oid;
    }

    int md9Codes()
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
        auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
        ctrl.clearBuffer();
        r.TYPE1 = "MD9";
        ctrl.setFrom(ctrl.info().keyIndex("PK_TYPE1"), 1);
        int n = 0;
        while (ctrl.next().ok() && r.TYPE1.str() == u"MD9")
            ++n;
        return n;
    }
};

TEST_F(ToDo, TheUsersTasksByPriorityDateAndTime)
{
    const rt::Date d = rt::makeDate(2027, 3, 1);
    addTask(s("ANNA"), "2", d, 100, s("low"));
    addTask(s("ANNA"), "1", d + 1, 100, s("later"));
    addTask(s("ANNA"), "1", d, 500, s("same day, later time"));
    addTask(s("ANNA"), "1", d, 100, s("first"));
    addTask(s("BORIS"), "1", d - 10, 1, s("not mine"));
    Activity plain;
    plain.date = d;
    addActivity(plain); // an activity, not a task

    abc::Context db(kmdata::registry());
    QStringList texts;
    for (const desk::TodoRow &r : desk::loadTodoTasks(db, s("ANNA")))
        texts << r.text;
    EXPECT_EQ(texts, (QStringList { s("first"), s("same day, later time"), s("later"), s("low") }));
}

TEST_F(ToDo, ANewTaskAndAChangeKeepItsLineBreaks)
{
    ASSERT_EQ(md9Codes(), 0);
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    windows.on(s("UpdateToDoTask"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), s("Adding a To Do Record"));
        EXPECT_TRUE(w.setFieldText(s("SUBJECT1"), s("Call back")));
        EXPECT_TRUE(w.setFieldText(s("COMMENTS"), s("line one\nline two")));
        EXPECT_TRUE(w.press(s("OK")));
    });
    auto list = makeBrowseToDoTask(context);
    ASSERT_TRUE(list->open());
    ASSERT_TRUE(list->press(s("Insert")));
    EXPECT_EQ(md9Codes(), 3) << "the form made the priorities";

    abc::Context db(kmdata::registry());
    auto tasks = desk::loadTodoTasks(db, s("ANNA"));
    ASSERT_EQ(tasks.size(), 1u);
    const auto act = activity(tasks[0].oid);
    ASSERT_TRUE(act);
    EXPECT_EQ(act->SRC_MODULE.str(), s("TDO"));
    EXPECT_EQ(act->ACTIVITY_TYPE.str(), s("TODO"));
    EXPECT_EQ(act->STAT.str(), s("N"));
    EXPECT_EQ(act->ALARM.str(), s("N"));
    EXPECT_EQ(act->SALES_PERSON.str(), s("ANNA"));
    EXPECT_EQ(act->UPDATE_BY.str(), s("ANNA"));
    EXPECT_EQ(tasks[0].statusText, s("Not Started"));

    // The list shows the text on one line; a Change after that keeps the stored breaks.
    auto *rows = qobject_cast<QTableWidget *>(list->control(s("List")));
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->item(0, 3)->text(), s("line one line two"));
    windows.on(s("UpdateToDoTask"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), s("Changing a To Do Record"));
        EXPECT_TRUE(w.setFieldText(s("SUBJECT1"), s("Call back soon")));
        EXPECT_TRUE(w.press(s("OK")));
    });
    rows->selectRow(0);
    ASSERT_TRUE(list->press(s("Change")));
    const auto changed = activity(tasks[0].oid);
    EXPECT_EQ(changed->SUBJECT1.str(), s("Call back soon"));
    EXPECT_EQ(changed->COMMENTS.str(), s("line one\nline two"));
}

class BroadcastViewer : public DeskTest
{
protected:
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

TEST_F(BroadcastViewer, ShowsTheBodyByItsTypeAndTheAttachments)
{
    struct Case {
        const char *type;
        bool text, html;
    };
    const Case cases[] = { { "T", true, false }, { "H", false, true }, { "", true, true } };
    for (const Case &c : cases) {
        const QString oid = addMessage(c.type, s("<p>Hello</p><script>alert(1)</script>"));
        abc::FileManager &parts = kmdata::Access_KM_MSGDTL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(parts).ok());
        parts.clearBuffer();
        parts.rec<kmdata::KM_MSGDTL_Record>().OID = GV_CSYSTEM.GETOID(2);
        parts.rec<kmdata::KM_MSGDTL_Record>().SOID = oid;
        parts.rec<kmdata::KM_MSGDTL_Record>().FILE_ATTACH = "/tmp/price list.pdf";
        ASSERT_TRUE(parts.insert().ok());
        ui::WindowContext context;
        ui::ScriptedWindows windows;
        windows.on(s("ViewbroadcastMessage"), [&c](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), s("View Broadcast Email Message"));
            EXPECT_EQ(w.fieldText(s("MSG_NAME")), s("Spring"));
            EXPECT_EQ(w.fieldText(s("FROM_NAME")), s("Shop"));
            EXPECT_EQ(w.isVisible(s("BodyText")), c.text) << c.type;
            EXPECT_EQ(w.isVisible(s("BodyHtml")), c.html) << c.type;
            auto *files = qobject_cast<QTableWidget *>(w.control(s("Attachments")));
            ASSERT_EQ(files->rowCount(), 1);
            EXPECT_EQ(files->item(0, 0)->text(), s("/tmp/price list.pdf"));
        });
        ViewbroadcastMessage(context, oid);
        EXPECT_EQ(windows.pending(), 0);
    }
}

TEST_F(BroadcastViewer, AMissingMessageOpensNothing)
{
    rt::ScriptedMessages boxes;
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    ViewbroadcastMessage(context, s("NOSUCH"));
    EXPECT_TRUE(windows.opened().isEmpty());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.startsWith(s("No message record found.")));
}

} // namespace
