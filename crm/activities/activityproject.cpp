/*
 * Lists the activities of one project in rows of two lines, and adds two small windows, one to
 * edit a comment text and one for a contact link record. In the project window each tab is a sort
 * order whose conditions are rebuilt by filter() from the current project, the tab's type and its
 * statuses; a new project or new settings therefore lead through reread(). Cell texts join two
 * values with a line break, which the delegate splits again when it paints. A row is opened in the
 * activity form through goTo().
 */
#include "crm/activities/activityproject.h"

#include "objects/contacts/activity.h"
#include "crm/activities/activityform.h"
#include "crm/activities/activitytabs.h"
#include "crm/lists/listlayout.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/controlcodes.h"
#include "sys/overwrite.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

using namespace kmdata;

namespace
{

// Index of the first configurable tab, and equally of its sort order; the three before it are By
// Date, By Assigned To and Today.
constexpr int kFirstConfigurableTab = 3;
// Counted from 0 in the order buildColumns() adds them: date, weekday, time, type, status,
// assigned to, subject. Moving or inserting a column there means changing this number, or the
// delegate colours the wrong cell.
constexpr int kSubjectColumn = 6;

// Cells of two lines: the first line in the row's colour, the second in its own. In the last cell
// the first line (the subject) keeps the list's colours and the second (the contact) is blue, or
// yellow when selected, unless the row is dated on the working date.
class TwoLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw the cell without its text, which gives the background and the selection,
    // and then writes the lines itself. A text without a line break, such as the date, fills only
    // the upper half.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QStringList lines = opt.text.split(u'\n');
        // Emptied after the lines are taken; otherwise the style would draw the text as well and
        // it would appear twice.
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const bool selected = opt.state & QStyle::State_Selected;
        const QVariant rowColour = index.data(Qt::ForegroundRole);
        // The delegate does not know the date. A foreground colour on the row is the sign, and
        // SetQueueRecord() sets one just for rows of the working date.
        const bool today = rowColour.isValid();
        const QColor plain = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor rowText = today ? rowColour.value<QColor>() : plain;
        // A cell 40 pixels high leaves 36 after the margins, so each line gets 18: the first
        // starts 2 pixels below the top edge, the second 20.
        const QRect area = opt.rect.adjusted(4, 2, -4, -2);
        const int h = area.height() / 2;
        painter->save();
        painter->setFont(opt.font);
        // At most two lines are drawn; anything after a second line break is dropped.
        for (int i = 0; i < std::min<qsizetype>(2, lines.size()); ++i) {
            QColor colour = rowText;
            if (index.column() == kSubjectColumn)
                colour = i == 0 ? plain : (today ? rowText : (selected ? QColor(Qt::yellow) : QColor(Qt::blue)));
            painter->setPen(colour);
            const QRect line(area.left(), area.top() + i * h, area.width(), h);
            painter->drawText(line, int(Qt::AlignLeft | Qt::AlignVCenter),
                opt.fontMetrics.elidedText(lines.at(i), Qt::ElideRight, line.width()));
        }
        // Gives the painter back with the pen and font it came with, since the view goes on to use
        // it for other cells.
        painter->restore();
    }

    // Room for two lines and a little space: a font 16 pixels high gives 38. The width stays as
    // the base class works it out.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(option.fontMetrics.height() * 2 + 6);
        return size;
    }
};

// Supplies the row colour and the looked-up texts of the project list. Unlike the rows, which come
// from the window's records, contacts and companies are read in a context of its own, so painting
// a list does not move the buffers that goTo() and the project entry use.
class ProjectBrowse : public ui::BrowseClass
{
public:
    ProjectBrowse(ui::WindowManager &window, ui::TableRows &rows)
        : BrowseClass(window, rows, rows)
        , m_names(kmdata::registry())
        , m_act(m_names)
    {
        for (abc::FileManager *fm :
            { &Access_KM_CONTACT(m_names), &Access_KM_COMPANY(m_names), &Access_KM_CTRL(m_names) })
            GV_CHKOPEN.openShown(*fm);
        // Follows the opening of the files, because m_act is built on the same context.
        m_act.INIT(GV_CSYSTEM);
    }

    // Set by the window before open(), so that the first rows loaded are compared with the right
    // date.
    rt::Date today = 0;

    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        BrowseClass::SetQueueRecord(row, record);
        if (row.text(QStringLiteral("ACTIVITY_DATE")).toLongLong() == today)
            record.foreground = QColor(255, 0, 0);
    }

    QString priority(const QString &code) { return m_act.PRIORITYTEXT(code).left(10); }

    // The contact's name, and " - " and its company's when that can be read; 84 characters.
    QString contact(const QString &oid)
    {
        // Shared by all rows, so it is cleared before each lookup. A blank key ends the lookup
        // before any read.
        abc::FileManager &contacts = Access_KM_CONTACT(m_names);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_names).OID = oid;
        if (rt::clip(oid).isEmpty() || !contacts.fetch("PK_OID").ok())
            return QString();
        QString text = rt::clip(KM_CONTACT_RECORD(m_names).NAME1.str());
        abc::FileManager &companies = Access_KM_COMPANY(m_names);
        companies.clearBuffer();
        KM_COMPANY_RECORD(m_names).OID = KM_CONTACT_RECORD(m_names).COM_OID;
        // A contact without a company, or with one that cannot be read, is shown by name alone.
        if (!KM_CONTACT_RECORD(m_names).COM_OID.isBlank() && companies.fetch("PK_OID").ok())
            text += QStringLiteral(" - ") + rt::clip(KM_COMPANY_RECORD(m_names).COMPANY_NAME.str());
        return text.left(84);
    }

private:
    // Must stay above m_act, which is constructed from it.
    abc::Context m_names;
    CCONTACTACTOBJ m_act;
};

// Keeps the shown project in m_project and the tab settings in m_tabs and m_types. The sort orders
// hold conditions made from these, so a change to any of them shows in the list only after
// reread().
class ViewActivityByProjectWindow : public ui::WindowManager
{
public:
    explicit ViewActivityByProjectWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ViewActivityByProject"))
        , m_db(kmsys::records(context))
        , m_act(m_db)
    {
        setRemembersPlacement(true);
    }

    ProjectBrowse &browse() const { return *m_browse; }

    // The order of steps matters. The files must be open before firstProject() reads the codes,
    // and the project, the settings and the date must be known before buildOrders() turns them
    // into conditions. The delegate, the row height and the captions need the view and tabs of an
    // opened browse.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Activities By Project"));
        for (abc::FileManager *fm :
            { &Access_KM_ACT(m_db), &Access_KM_COMPANY(m_db), &Access_KM_CTRL(m_db), &Access_KM_CONTACT(m_db) })
            if (GV_CHKOPEN.OPENFILE(*fm))
                return rt::Level::Fatal;
        m_project = firstProject();
        m_act.INIT(GV_CSYSTEM);
        m_tabs = loadActivityTabs(m_db);
        m_today = GV_CSYSTEM.KM.SYSDT;

        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Project:"), window()));
        m_projectEntry = new QLineEdit(m_project, window());
        m_projectEntry->setObjectName(QStringLiteral("Project"));
        m_projectEntry->setMaxLength(10);
        row->addWidget(m_projectEntry);
        addButton(
            QStringLiteral("ProjectLookup"), QStringLiteral("..."), [this] { lookUpProject(); }, row);
        row->addStretch();
        layout()->addLayout(row);
        // Typing is checked when the entry is accepted; until then m_project keeps the old project
        // and the list stays as it is.
        watch(m_projectEntry, [this] { projectAccepted(); });

        m_rows = std::make_unique<ui::TableRows>(Relate_KM_ACT(m_db));
        m_browse = std::make_unique<ProjectBrowse>(*this, *m_rows);
        m_browse->today = m_today;
        buildOrders();
        buildColumns();
        m_browse->setButtons(false, false, false);
        m_browse->setFindPrompt(QStringLiteral("Find:"));
        m_browse->open();
        if (QTableView *view = m_browse->view()) {
            // A view does not take ownership of its delegate, so the view is made its parent and
            // deletes it.
            view->setItemDelegate(new TwoLineDelegate(view));
            // Rows and header must hold two lines: a font 16 pixels high gives 40, the height the
            // delegate then halves.
            view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() * 2 + 8);
            view->horizontalHeader()->setMinimumHeight(view->fontMetrics().height() * 2 + 8);
        }
        captions();
        kmcrm::buttonBeforeClose(
            *this, QStringLiteral("Configure"), QStringLiteral("Configure"), [this] { configure(); });
        kmcrm::buttonBeforeClose(*this, QStringLiteral("GoTo"), QStringLiteral("Go To"), [this] { goTo(); });
        window()->resize(std::max(window()->width(), 980), std::max(window()->height(), 560));
        return WindowManager::Init();
    }

private:
    // Finds the project the window starts with: the first MD8 code in key order. The set begins at
    // type MD8 with a blank code, and next() reads the first record from there.
    QString firstProject()
    {
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
        codes.clearBuffer();
        code.TYPE1 = "MD8";
        codes.setFrom(codes.info().keyIndex("PK_TYPE1"));
        // With no MD8 code in the file, next() may deliver a record of a later type, so the type
        // is checked again. The result is then empty. The cut to 10 matches the length of the
        // entry field.
        if (codes.next().ok() && rt::clip(code.TYPE1.str()) == u"MD8")
            return rt::clip(code.CODESTR.str()).left(10);
        return QString();
    }

    // Takes m_project as it is at the call, which is why each change of project must be followed
    // by refilter().
    ui::RowCondition projectCondition() const { return ui::RowCondition::is(QStringLiteral("MARKET_SRC"), m_project); }

    // The conditions every tab shares, and a configurable tab's type and statuses.
    void filter(ui::SortOrder &order, int slot) const
    {
        // The same orders are filtered again and again; without the clear, a second project would
        // be added to the first and no row could match both.
        order.conditions.clear();
        order.when(ui::RowCondition::isNot(QStringLiteral("SRC_MODULE"), QStringLiteral("TDO")));
        order.when(projectCondition());
        // Fixed tabs come with a negative slot and are done once they have the to-do and project
        // conditions.
        if (slot < 0)
            return;
        // The type comes from m_types but the statuses from m_tabs, so m_types has to be copied
        // again whenever the settings change.
        const QString type = rt::clip(m_types[std::size_t(slot)]);
        if (!type.isEmpty())
            order.when(ui::RowCondition::is(QStringLiteral("ACTIVITY_TYPE"), type));
        const QString letters = admittedStatuses(m_tabs.TABACTSTATUS[std::size_t(slot)]);
        if (letters.isEmpty()) {
            // An empty set admits nothing: two conditions no row meets.
            order.when(ui::RowCondition::is(QStringLiteral("STAT"), QStringLiteral("N")))
                .when(ui::RowCondition::isNot(QStringLiteral("STAT"), QStringLiteral("N")));
            return;
        }
        QStringList each;
        // One letter is one status: "NC" admits rows whose STAT is N or C.
        for (QChar c : letters)
            each << QString(c);
        order.when(ui::RowCondition::oneOf(QStringLiteral("STAT"), each));
    }

    // Adds the sort orders without conditions and lets refilter() put them on. All orders must
    // exist by then, since refilter() goes through every index. Tabs follow in the same sequence
    // as the orders, because both are addressed by one number.
    void buildOrders()
    {
        for (int i = 0; i < kActivityTabSlots; ++i)
            m_types[std::size_t(i)] = m_tabs.TABACTTYPE[std::size_t(i)];
        const QString date = GV_CSYSTEM.datePicture();
        ProjectBrowse &b = *m_browse;
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE"))
                           .locate(ui::LocatorKind::Incremental, QStringLiteral("ACTIVITY_DATE"), date));
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_SALES_PERSON"))
                           .locate(ui::LocatorKind::Incremental, QStringLiteral("SALES_PERSON")));
        // Held to the working date, so what is left to search by is the time. refilter() changes
        // only the conditions, so this range stays when the project changes.
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE"))
                           .range({ QString::number(m_today) })
                           .locate(ui::LocatorKind::Incremental, QStringLiteral("ACTIVITY_TIME"), QStringLiteral("@t3"))
                           .typedOnList());
        for (int i = 0; i < kActivityTabSlots; ++i)
            b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE"))
                               .locate(ui::LocatorKind::Incremental, QStringLiteral("ACTIVITY_DATE"), date));
        refilter();
        for (const char *tab : { "By Date", "By Assigned To", "Today" })
            b.addTab(QString::fromLatin1(tab));
        for (int i = 1; i <= kActivityTabSlots; ++i)
            b.addTab(QStringLiteral("Activity%1").arg(i));
    }

    void refilter()
    {
        // Turns an index into a slot: 0 to 2 give -3 to -1, the fixed tabs, and 3 gives slot 0,
        // the first configurable one.
        for (int i = 0; i < kFirstConfigurableTab + kActivityTabSlots; ++i)
            filter(m_browse->sortOrder(i), i - kFirstConfigurableTab);
    }

    void buildColumns()
    {
        const QString date = GV_CSYSTEM.datePicture();
        ProjectBrowse *b = m_browse.get();
        // Makes the text of a two-line cell or heading. The line break is what TwoLineDelegate
        // splits on, so both halves are always joined, even when one is empty; "CALL" without a
        // priority still keeps its place on the first line.
        const auto two = [](const QString &a, const QString &c) { return QString(a + u'\n' + c); };
        // Formats a field that the browse does not format itself, because the column is computed.
        // Trimming removes the padding of the picture, so the second line starts at the left edge.
        const auto text = [](const ui::RowView &row, const char *field, const QString &picture) {
            return rt::FORMAT(row.text(QString::fromLatin1(field)), picture).trimmed();
        };
        b->addColumn(QStringLiteral("Date"), QStringLiteral("ACTIVITY_DATE"), date);
        b->addColumn(QString(), [](const ui::RowView &row) {
            return GV_CTERMS
                .WEEKDAYDESC(QStringLiteral("E"), rt::Date(row.text(QStringLiteral("ACTIVITY_DATE")).toLongLong()))
                .left(3);
        });
        b->addColumn(QStringLiteral("Time"), QStringLiteral("ACTIVITY_TIME"), QStringLiteral("@t3"));
        // The lambda copies the pointer b, not the browse, so m_browse must not be replaced while
        // its columns are in use.
        b->addColumn(two(QStringLiteral("Activity type"), QStringLiteral("Priority")), [=](const ui::RowView &row) {
            return two(
                rt::clip(row.text(QStringLiteral("ACTIVITY_TYPE"))), b->priority(row.text(QStringLiteral("PRIORITY"))));
        });
        b->addColumn(two(QStringLiteral("Status"), QStringLiteral("Due Date")), [=](const ui::RowView &row) {
            return two(
                CCONTACTACTOBJ::STATUSTEXT(row.text(QStringLiteral("STAT"))).left(25), text(row, "PROJ_DUE", date));
        });
        b->addColumn(two(QStringLiteral("Assigned to"), QStringLiteral("Date Assigned")), [=](const ui::RowView &row) {
            return two(rt::clip(row.text(QStringLiteral("SALES_PERSON"))), text(row, "ASSIGN_DATE", date));
        });
        // This column has to stay at kSubjectColumn, where the delegate gives the second line a
        // colour of its own.
        b->addColumn(two(QStringLiteral("Subject"), QStringLiteral("Contact")), [=](const ui::RowView &row) {
            return two(
                rt::clip(row.text(QStringLiteral("SUBJECT1"))), b->contact(row.text(QStringLiteral("CONTACT_PERSON"))));
        });
    }

    // A configured tab shows its type code as its caption.
    void captions()
    {
        QTabBar *tabs = m_browse->tabs();
        if (!tabs)
            return;
        // A tab whose type has been emptied falls back to its number, so slot 0 reads Activity1
        // again.
        for (int i = 0; i < kActivityTabSlots; ++i) {
            const QString type = rt::clip(m_types[std::size_t(i)]);
            tabs->setTabText(
                kFirstConfigurableTab + i, type.isEmpty() ? QStringLiteral("Activity%1").arg(i + 1) : type);
        }
    }

    // The way to bring the list up to date after a change of project or settings. Conditions come
    // first: SetSort() on the current tab then reads the rows with them, while the other tabs
    // already hold theirs for when they are chosen.
    void reread()
    {
        refilter();
        m_browse->SetSort(m_browse->currentSort(), true);
    }

    // True when a code was chosen. The choice itself is not returned: callers read it from the
    // KM_CTRL buffer of m_db, and should do so before anything else uses that buffer.
    bool pick(const QString &code)
    {
        return context().selectWith([this, code] { VALID_KMCONTROLCODE(context(), code, QStringLiteral("MD8")); });
    }

    // Accepts a typed project if it is an MD8 code, and otherwise offers the list of codes. With
    // "P1" shown and "P2" typed but unknown, choosing "P3" puts P3 in the entry and rereads the
    // list; leaving the list without a choice returns to the entry and P1 stays in force. A blank
    // entry skips the check and becomes the project.
    void projectAccepted()
    {
        const QString typed = rt::clip(m_projectEntry->text());
        if (!typed.isEmpty()) {
            abc::FileManager &codes = Access_KM_CTRL(m_db);
            KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
            codes.clearBuffer();
            code.TYPE1 = "MD8";
            code.CODESTR = typed;
            // pick() runs only when the fetch has failed. Either way the KM_CTRL buffer holds the
            // accepted code afterwards, which is why the entry is filled from there and not from
            // the typed text.
            if (!codes.fetch("PK_TYPE1").ok() && !pick(typed)) {
                m_projectEntry->setFocus();
                return;
            }
            m_projectEntry->setText(rt::clip(code.CODESTR.str()).left(10));
        }
        // An unchanged project ends here and spares the list a needless reread.
        if (rt::clip(m_projectEntry->text()) == m_project)
            return;
        m_project = rt::clip(m_projectEntry->text());
        reread();
    }

    void lookUpProject()
    {
        // Starts from whatever is in the entry, accepted or not. Without a choice neither the
        // entry nor the project changes.
        if (!pick(rt::clip(m_projectEntry->text()))) {
            m_projectEntry->setFocus();
            return;
        }
        m_projectEntry->setText(rt::clip(KM_CTRL_RECORD(m_db).CODESTR.str()).left(10));
        m_project = rt::clip(m_projectEntry->text());
        reread();
    }

    void configure()
    {
        ActivityConfigure(context(), m_tabs, m_act);
        // Has to come before captions() and reread(), which both take the types from m_types.
        for (int i = 0; i < kActivityTabSlots; ++i)
            m_types[std::size_t(i)] = m_tabs.TABACTTYPE[std::size_t(i)];
        captions();
        reread();
    }

    // Opens the highlighted activity for change. After the access right is granted, only the row's
    // OID is taken from the list; the record is then fetched anew by its key, so the form gets the
    // current state and a row deleted meanwhile ends in the message.
    void goTo()
    {
        if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 7056))) {
            OverWrite2(QString(), QString(), noAccessText());
            return;
        }
        abc::FileManager &acts = Access_KM_ACT(m_db);
        // Kept in a local string because clearBuffer() below wipes the record it comes from.
        // Nothing highlighted, or a row that cannot be loaded, gives an empty OID.
        const QString oid
            = m_browse->highlighted() >= 0 && m_browse->loadHighlighted() ? KM_ACT_RECORD(m_db).OID.str() : QString();
        acts.clearBuffer();
        KM_ACT_RECORD(m_db).OID = oid;
        if (oid.isEmpty() || !acts.fetch("PK_OID").ok()) {
            rt::message(QStringLiteral("No activity record selected."));
            return;
        }
        // The form reads its request from the context, so it must be set before the call; the
        // response is reset so that no earlier answer remains.
        context().GLOBALREQUEST() = ui::ChangeRecord;
        context().GLOBALRESPONSE() = ui::NoResponse;
        UpdateActivity(context(), 0);
    }

    abc::Context &m_db;
    CCONTACTACTOBJ m_act;
    ACTTABSET m_tabs;
    // A copy of the types in m_tabs, made in buildOrders() and again in configure(); filter() and
    // captions() read this copy.
    std::array<QString, kActivityTabSlots> m_types;
    QString m_project;
    rt::Date m_today = 0;
    QLineEdit *m_projectEntry = nullptr;
    // Declared before m_browse and so destroyed after it, as the browse refers to these rows.
    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<ProjectBrowse> m_browse;
};

// Edits a text that belongs to the caller. The caller's string is written at OK and nowhere else,
// so Cancel leaves it as it was.
class ViewActivityCommentsWindow : public ui::WindowManager
{
public:
    ViewActivityCommentsWindow(ui::WindowContext &context, QString &comments)
        : WindowManager(context, QStringLiteral("ViewActivityComments"))
        , m_comments(comments)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Comments"));
        m_text = new QPlainTextEdit(m_comments, window());
        m_text->setObjectName(QStringLiteral("Comments"));
        layout()->addWidget(m_text, 1);
        // The field holds 4096 characters: typing or pasting stops there rather than losing the
        // end of the text at OK.
        QObject::connect(m_text, &QPlainTextEdit::textChanged, m_text, [this] {
            if (m_text->toPlainText().size() <= kActivityCommentsWidth)
                return;
            // setPlainText() would raise textChanged again from inside its own handler; the
            // blocker holds that back until the handler ends.
            const QSignalBlocker quiet(m_text);
            // Cuts from the end: at a width of 4096, a paste that brings the text to 4100 loses
            // the last 4 characters, wherever it was made. Setting the text moves the cursor to
            // the start, hence the move to the end.
            m_text->setPlainText(m_text->toPlainText().left(kActivityCommentsWidth));
            m_text->moveCursor(QTextCursor::End);
            rt::message(QStringLiteral("The comments hold at most %1 characters.").arg(kActivityCommentsWidth));
        });
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"),
            [this] {
                // Stored before the window is told to finish; the cut repeats the limit for a text
                // that was never edited.
                m_comments = m_text->toPlainText().left(kActivityCommentsWidth);
                post(ui::RequestCompleted);
            },
            buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        window()->resize(std::max(window()->width(), 560), std::max(window()->height(), 400));
        return WindowManager::Init();
    }

private:
    // The caller's string itself, which must exist until the window has closed.
    QString &m_comments;
    QPlainTextEdit *m_text = nullptr;
};

// Shows a link record for viewing or deleting. Insert and change are turned away with a message
// before a field is built.
class UpdateActivityContactLinkWindow : public ui::FormWindow
{
public:
    UpdateActivityContactLinkWindow(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, QStringLiteral("UpdateActivityCOntactLink"), rows)
    {
    }

    rt::Level Init() override
    {
        if (request() == ui::InsertRecord || request() == ui::ChangeRecord) {
            rt::message(request() == ui::InsertRecord ? QStringLiteral("This form cannot be used to insert a record")
                                                      : QStringLiteral("This form cannot be used to update a record"),
                QStringLiteral("Invalid Request"), rt::Icon::Exclamation);
            return rt::Level::Notify;
        }
        setTitles(QStringLiteral("Form km_link2"), QStringLiteral("Form km_link2"));
        auto *sheet = new QTabWidget(window());
        auto *page = new QWidget(sheet);
        auto *form = new QFormLayout(page);
        sheet->addTab(page, QStringLiteral("&1) General"));
        layout()->addWidget(sheet);
        // Stands while the three fields are added, so that they land on the tab page, and is reset
        // before the base class goes on with its own layout.
        setFieldLayout(form);
        addField(QStringLiteral("type 1:"), QStringLiteral("TYPE1"));
        addField(QStringLiteral("oid 1:"), QStringLiteral("OID1"), QStringLiteral("@s32"));
        addField(QStringLiteral("oid 2:"), QStringLiteral("OID2"), QStringLiteral("@s32"));
        setFieldLayout(nullptr);
        return FormWindow::Init();
    }
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewActivityByProject(ui::WindowContext &context)
{
    return std::make_unique<ViewActivityByProjectWindow>(context);
}

// Clears request and response first, so that nothing left from the calling form is taken for this
// window's. run() works on the string by reference, and the edited text is there when it returns.
void ViewActivityComments(ui::WindowContext &context, QString &comments)
{
    context.GLOBALREQUEST() = ui::NoRequest;
    context.GLOBALRESPONSE() = ui::NoResponse;
    ViewActivityCommentsWindow window(context, comments);
    window.run();
}

void UpdateActivityCOntactLink(ui::WindowContext &context)
{
    // Declared before the window, which keeps working on these rows until it is destroyed. The
    // request is left untouched, as Init() decides by it.
    ui::TableRows rows(Relate_KM_LINK2(kmsys::records(context)));
    UpdateActivityContactLinkWindow window(context, rows);
    window.run();
}
