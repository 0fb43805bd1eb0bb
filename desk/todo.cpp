/*
 * Reads one user's to-do tasks out of the KM_ACT table, lists them in a window and edits one at a
 * time in a form. The list window holds the loaded rows in memory and, before a change or a
 * delete, fetches the selected task by its OID into the KM_ACT buffer. The form runs on that same
 * records context, so the buffer and GLOBALREQUEST are all that passes from the list to the form.
 * When the form returns, the list is loaded again from the table instead of being patched.
 */
#include "desk/todo.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/activity.h"
#include "objects/contacts/codetable.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <algorithm>

namespace desk
{

namespace
{

const QString kTodoHelp = QStringLiteral("kestrova.chm::main_menu/todo.htm");

// The code is what STAT stores; the text is what the drop list shows for it.
struct Status {
    const char *code;
    const char *text;
};
// The order here is the order of the form's Status list. "N" must stay among the codes, because
// PrimeFields gives it to a new task.
constexpr Status kStatuses[] = { { "N", "Not Started" }, { "C", "Completed" }, { "I", "In Progress" },
    { "W", "Waiting on someone else" }, { "D", "Deferred" } };

} // namespace

// The pair is replaced before the single characters, so a Windows line break becomes one blank:
// "a\r\nb" gives "a b", where the other order would give two blanks. Two breaks in a row still
// give two blanks.
QString todoListText(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

// Walks the sales person key from the user's first row and keeps those of module "TDO", since the
// user's other activities lie under the same key. A table that cannot be opened gives an empty
// list, just as a user without tasks does.
std::vector<TodoRow> loadTodoTasks(abc::Context &db, const QString &userId)
{
    std::vector<TodoRow> rows;
    abc::FileManager &acts = kmdata::Access_KM_ACT(db);
    if (!GV_CHKOPEN.OPENFILE(acts).ok())
        return rows;
    CCONTACTACTOBJ texts(db);
    texts.INIT(GV_CSYSTEM);
    // A reference into the file manager's buffer: each next() overwrites it, so a row that is kept
    // has to be copied.
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    const QString user = rt::clip(userId);
    std::vector<kmdata::KM_ACT_Record> found;
    acts.clearBuffer();
    act.SALES_PERSON = user;
    acts.setFrom(acts.info().keyIndex("DK_SALES_PERSON"), 1);
    while (acts.next().ok()) {
        // The rows come in key order, so the first one of another user ends the read. The
        // comparison ignores case and trailing blanks.
        if (rt::clip(act.SALES_PERSON.str()).compare(user, Qt::CaseInsensitive) != 0)
            break;
        if (rt::clip(act.SRC_MODULE.str()) == u"TDO")
            found.push_back(act);
    }
    // The texts are looked up only after the scan has ended. The lookup object works on the same
    // context, and this way the scan does not depend on what it does to the buffers.
    for (const kmdata::KM_ACT_Record &r : found) {
        TodoRow row;
        row.oid = rt::clip(r.OID.str());
        row.priority = rt::clip(r.PRIORITY.str());
        row.priorityText = texts.PRIORITYTEXT(row.priority);
        row.statusText = CCONTACTACTOBJ::STATUSTEXT(r.STAT.str());
        row.description = rt::clip(r.SUBJECT1.str());
        row.text = rt::clip(r.COMMENTS.str());
        row.date = r.ACTIVITY_DATE;
        row.time = r.ACTIVITY_TIME;
        rows.push_back(std::move(row));
    }
    // Priorities compare as text, so a blank one comes first and "10" comes before "2". Tasks
    // equal in priority, date and time keep the order in which they were read.
    std::stable_sort(rows.begin(), rows.end(), [](const TodoRow &a, const TodoRow &b) {
        if (a.priority != b.priority)
            return a.priority.compare(b.priority, Qt::CaseInsensitive) < 0;
        if (a.date != b.date)
            return a.date < b.date;
        return a.time < b.time;
    });
    return rows;
}

} // namespace desk

namespace
{

// Form for one task. The task text is not a bound field like SUBJECT1: Init copies COMMENTS into
// the edit control and TakeCompleted copies it back, so a change to one needs the other.
class ToDoForm : public ui::FormWindow
{
public:
    ToDoForm(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, QStringLiteral("UpdateToDoTask"), rows)
        , m_db(kmsys::records(context))
    {
    }

    // Builds the controls from top to bottom, then lets the base class initialise, and only then
    // fills in the task text. The tab order is set by control name, so the fields must already
    // exist at that point.
    rt::Level Init() override
    {
        errors().SetProcedureName(procedure());
        setHelpTopic(desk::kTodoHelp);
        setTitles(QStringLiteral("Adding a To Do Record"), QStringLiteral("Changing a To Do Record"));
        if (request() == ui::DeleteRecord)
            setTitle(QStringLiteral("Update the km_act File"));
        // The priorities exist before the drop list is filled.
        if (request() != ui::DeleteRecord) {
            CCTRLOBJ codes(m_db);
            codes.INIT(GV_CSYSTEM);
            codes.CREATEDEFAULTS(QStringLiteral("MD9"));
        }
        addField(QStringLiteral("Description:"), QStringLiteral("SUBJECT1"), QStringLiteral("@s40"));
        m_text = new QPlainTextEdit(window());
        m_text->setObjectName(QStringLiteral("COMMENTS"));
        m_text->setReadOnly(request() == ui::ViewRecord);
        // Tab leaves the text for the next control, as from every other field of the form.
        m_text->setTabChangesFocus(true);
        layout()->addWidget(new QLabel(QStringLiteral("To do task:"), window()));
        layout()->addWidget(m_text, 1);
        // Both lists start with an empty entry, so a task may have no priority. They run in
        // parallel: the text at an index belongs to the value at the same index.
        QStringList texts { QString() }, values { QString() };
        priorityCodes(texts, values);
        addChoice(QStringLiteral("Priority:"), QStringLiteral("PRIORITY"), texts, values);
        QStringList statusTexts, statusValues;
        for (const desk::Status &s : desk::kStatuses) {
            statusTexts << QLatin1String(s.text);
            statusValues << QLatin1String(s.code);
        }
        addChoice(QStringLiteral("Status:"), QStringLiteral("STAT"), statusTexts, statusValues);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        // Tab follows the form down: the drop lists stand between the description and the text.
        QWidget::setTabOrder(control(QStringLiteral("SUBJECT1")), control(QStringLiteral("PRIORITY")));
        QWidget::setTabOrder(control(QStringLiteral("PRIORITY")), control(QStringLiteral("STAT")));
        QWidget::setTabOrder(control(QStringLiteral("STAT")), m_text);
        const rt::Level level = FormWindow::Init();
        // The text is taken from the record buffer only when the base class has started the form
        // normally; at any other level the control stays empty.
        if (level == rt::Level::Benign)
            m_text->setPlainText(rt::clip(kmdata::KM_ACT_RECORD(m_db).COMMENTS.str()));
        return level;
    }

    // Gives a new task the values that make it a to-do of this user. SRC_MODULE and SALES_PERSON
    // are what loadTodoTasks selects by: without them the saved task would not appear in the list.
    void PrimeFields() override
    {
        auto &act = kmdata::KM_ACT_RECORD(m_db);
        const QString user = GV_CSYSTEM.UP.USERID.str();
        act.ACTIVITY_DATE = GV_CSYSTEM.KM.SYSDT;
        act.ACTIVITY_TIME = rt::clockNow();
        act.SRC_MODULE = "TDO";
        act.UPDATE_BY = user;
        act.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        act.TIME_UPDATED = rt::clockNow();
        act.STAT = "N";
        act.ALARM = "N";
        act.SALES_PERSON = user;
        act.ACTIVITY_TYPE = "TODO";
    }

    // The text must reach the record before the base class completes the request, or the edit
    // would be lost. A change also gets a new update stamp here; a new task has its stamp from
    // PrimeFields.
    rt::Level TakeCompleted() override
    {
        auto &act = kmdata::KM_ACT_RECORD(m_db);
        if (m_text)
            act.COMMENTS = m_text->toPlainText();
        if (request() == ui::ChangeRecord) {
            act.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
            act.TIME_UPDATED = rt::clockNow();
        }
        return FormWindow::TakeCompleted();
    }

private:
    // Appends the "MD9" codes to both lists in key order. If the table cannot be opened, the lists
    // stay as they were and the form offers only the blank priority.
    void priorityCodes(QStringList &texts, QStringList &values)
    {
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(m_db);
        if (!GV_CHKOPEN.OPENFILE(ctrl).ok())
            return;
        // Read on a context of its own: the form's KM_CTRL buffer is not disturbed.
        abc::Context own(kmdata::registry());
        abc::FileManager &codes = kmdata::Access_KM_CTRL(own);
        if (!GV_CHKOPEN.OPENFILE(codes).ok())
            return;
        auto &r = codes.rec<kmdata::KM_CTRL_Record>();
        codes.clearBuffer();
        r.TYPE1 = "MD9";
        codes.setFrom(codes.info().keyIndex("PK_TYPE1"), 1);
        // The codes of one type lie together in the key, so the first row of another type ends the
        // read.
        while (codes.next().ok() && rt::clip(r.TYPE1.str()) == u"MD9") {
            // DESC3 is padded to ten characters so that DESC1 lines up behind it: a four-letter
            // DESC3 gets six blanks and the separating one. A longer DESC3 is not cut.
            texts << rt::clip(r.DESC3.str()).leftJustified(10, u' ') + u' ' + rt::clip(r.DESC1.str());
            values << rt::clip(r.CODESTR.str());
        }
    }

    abc::Context &m_db;
    QPlainTextEdit *m_text = nullptr;
};

// List of the logged-in user's tasks. A table row and the entry of m_rows at the same index are
// the same task, which is how update() finds the OID.
class ToDoListWindow : public ui::WindowManager
{
public:
    explicit ToDoListWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseToDoTask"))
        , m_db(kmsys::records(context))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        errors().SetProcedureName(procedure());
        setTitle(QStringLiteral("To Do"));
        setHelpTopic(desk::kTodoHelp);
        if (!GV_CHKOPEN.OPENFILE(kmdata::Access_KM_ACT(m_db)).ok())
            return rt::Level::Notify;
        // Set before the buttons are made: in view mode Insert, Change and Delete are left out. A
        // double click stays connected, so update() tests the flag as well.
        m_viewOnly = request() == ui::ViewRecord;
        auto *caption = new QLabel(QStringLiteral("By Priority"), window());
        layout()->addWidget(caption);
        m_list = new QTableWidget(0, 4, window());
        m_list->setObjectName(QStringLiteral("List"));
        m_list->setHorizontalHeaderLabels({ QStringLiteral("Priority"), QStringLiteral("Status"),
            QStringLiteral("Description"), QStringLiteral("To Do Task") });
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->horizontalHeader()->setStretchLastSection(true);
        m_list->verticalHeader()->hide();
        QObject::connect(
            m_list, &QTableWidget::cellDoubleClicked, m_list, [this](int, int) { update(ui::ChangeRecord); });
        layout()->addWidget(m_list, 1);
        auto *buttons = new QHBoxLayout;
        if (!m_viewOnly) {
            addButton(
                QStringLiteral("Insert"), QStringLiteral("&Insert"), [this] { update(ui::InsertRecord); }, buttons);
            addButton(
                QStringLiteral("Change"), QStringLiteral("&Change"), [this] { update(ui::ChangeRecord); }, buttons);
            addButton(
                QStringLiteral("Delete"), QStringLiteral("&Delete"), [this] { update(ui::DeleteRecord); }, buttons);
        }
        buttons->addStretch();
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { close(); }, buttons);
        layout()->addLayout(buttons);
        refresh();
        window()->resize(720, 420);
        return WindowManager::Init();
    }

    QTableWidget *list() const { return m_list; }

private:
    // Loads the tasks again and keeps the selection at the same row number, not on the same task.
    void refresh()
    {
        m_rows = desk::loadTodoTasks(m_db, GV_CSYSTEM.UP.USERID.str());
        // Read before the row count changes, as removing rows can move the current row.
        const int current = m_list->currentRow();
        m_list->setRowCount(int(m_rows.size()));
        for (int i = 0; i < int(m_rows.size()); ++i) {
            const desk::TodoRow &r = m_rows[std::size_t(i)];
            const QStringList texts { r.priorityText, r.statusText, r.description, desk::todoListText(r.text) };
            for (int c = 0; c < texts.size(); ++c)
                m_list->setItem(i, c, new QTableWidgetItem(texts.at(c)));
        }
        // With the last of five rows selected and one task deleted, 4 is clamped to 3; with
        // nothing selected, -1 becomes 0. An empty list is skipped because the upper bound would
        // then lie below the lower one.
        if (!m_rows.empty())
            m_list->selectRow(std::clamp(current, 0, int(m_rows.size()) - 1));
    }

    // Runs the form for an insert, change or delete. Except for an insert, the task is fetched
    // first, so the form works on the stored record and not on the listed copy.
    void update(std::int32_t request)
    {
        if (m_viewOnly)
            return;
        abc::FileManager &acts = kmdata::Access_KM_ACT(m_db);
        if (request != ui::InsertRecord) {
            const int row = m_list->currentRow();
            if (row < 0 || row >= int(m_rows.size()))
                return;
            acts.clearBuffer();
            acts.rec<kmdata::KM_ACT_Record>().OID = m_rows[std::size_t(row)].oid;
            // The task may have been deleted since the list was loaded; then the list is refreshed
            // and no form opens.
            if (!acts.fetch("PK_OID").ok()) {
                refresh();
                return;
            }
        }
        context().GLOBALREQUEST() = request;
        UpdateToDoTask(context());
        refresh();
    }

    abc::Context &m_db;
    QTableWidget *m_list = nullptr;
    std::vector<desk::TodoRow> m_rows;
    bool m_viewOnly = false;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseToDoTask(ui::WindowContext &context)
{
    return std::make_unique<ToDoListWindow>(context);
}

// The table rows and the form share the caller's records context, so the form sees the task that
// the caller fetched into the KM_ACT buffer.
void UpdateToDoTask(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_KM_ACT(kmsys::records(context)));
    ToDoForm form(context, rows);
    form.run();
}
