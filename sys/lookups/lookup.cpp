/*
 * Turns a LookupMember description into a working list window and gives edit forms their shared
 * start-up. Init feeds the tabs, sort orders, columns and update form to the browse, opens it,
 * then adjusts buttons and size to the request. Typed text that matches a single row is remembered
 * during Init and acted on when the window opens. Rights are checked as a button is accepted,
 * before the action starts. Column group headings are painted by an overlay that follows the
 * header's layout.
 */
#include "sys/lookups/lookup.h"

#include "data/system.h"
#include "platform/rt/errorclass.h"
#include "platform/ui/context.h"
#include "platform/ui/record.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>

namespace kmsys
{

namespace
{

// The headings over groups of columns, drawn once across their columns' top line. A grouped
// column's header reads "group\nown header"; the groups it finds stand in its "groups" property as
// "heading: first-last" (columns by their place in the list).
class ColumnGroups : public QWidget
{
public:
    // The overlay is a child of the header's viewport, so it shares its coordinates and is deleted
    // with it.
    explicit ColumnGroups(QHeaderView *header)
        : QWidget(header->viewport())
        , m_header(header)
    {
        setObjectName(QStringLiteral("ColumnGroups"));
        // Clicks and drags must reach the header underneath, or its sections could not be clicked
        // or resized along the top line.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        header->viewport()->installEventFilter(this);
        // Each change that can move or resize a section rebuilds the spans; otherwise the headings
        // would stay at the old places.
        const auto again = [this] { refresh(); };
        connect(header, &QHeaderView::sectionResized, this, again);
        connect(header, &QHeaderView::sectionMoved, this, again);
        connect(header, &QHeaderView::geometriesChanged, this, again);
        if (auto *view = qobject_cast<QAbstractScrollArea *>(header->parentWidget()))
            connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, again);
        refresh();
        show();
    }

protected:
    // Only watches for the viewport's new size and leaves the event to go on to the header.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_header->viewport() && event->type() == QEvent::Resize)
            refresh();
        return QWidget::eventFilter(watched, event);
    }

    // Draws from live header positions, so only the grouping is stored and not the pixels. A span
    // starts at its first section and is as wide as the sum of its sections: 80 and 120 give one
    // box of 200.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int line = height();
        for (const Span &span : m_spans) {
            const int x = m_header->sectionViewportPosition(span.first);
            int width = 0;
            for (int v = m_header->visualIndex(span.first); v <= m_header->visualIndex(span.last); ++v)
                width += m_header->sectionSize(m_header->logicalIndex(v));
            const QRect box(x, 0, width, line);
            painter.fillRect(box, palette().button());
            painter.setPen(palette().color(QPalette::Mid));
            painter.drawLine(box.bottomLeft(), box.bottomRight());
            painter.drawLine(box.topRight(), box.bottomRight());
            painter.setPen(palette().color(QPalette::ButtonText));
            painter.drawText(box, Qt::AlignCenter, span.heading);
        }
    }

private:
    // Both ends are logical column numbers, which stay the same when the user moves a column;
    // visual places are looked up when needed.
    struct Span {
        QString heading;
        int first = 0;
        int last = 0;
    };

    // Walks the sections from left to right as shown and joins neighbours with the same heading.
    // Headers "Phone\nHome", "Phone\nWork", "City" give one span, "Phone: 0-1". Moving City
    // between the other two splits it into two spans.
    void refresh()
    {
        m_spans.clear();
        const QAbstractItemModel *model = m_header->model();
        for (int v = 0; model && v < m_header->count(); ++v) {
            const int c = m_header->logicalIndex(v);
            const QString text = model->headerData(c, Qt::Horizontal).toString();
            const qsizetype cut = text.indexOf(u'\n');
            // Text without a line break gives -1 and text starting with one gives 0; neither has a
            // heading.
            const QString heading = cut > 0 ? text.left(cut) : QString();
            if (heading.isEmpty())
                continue;
            if (!m_spans.empty() && m_spans.back().heading == heading
                && m_header->visualIndex(m_spans.back().last) == v - 1)
                m_spans.back().last = c;
            else
                m_spans.push_back({ heading, c, c });
        }
        QStringList groups;
        for (const Span &span : m_spans)
            groups << QStringLiteral("%1: %2-%3").arg(span.heading).arg(span.first).arg(span.last);
        setProperty("groups", groups);
        // The top line of the header, where the groups' own line is.
        const QWidget *port = m_header->viewport();
        resize(port->width(), std::min(port->height(), m_header->fontMetrics().height() + 4));
        update();
    }

    QHeaderView *m_header;
    std::vector<Span> m_spans;
};

} // namespace

// Maps a tab to a sort order, and an explicit tabOrders list goes before the built-in rules. The
// result is a valid index whenever there are orders, and 0 when there are none.
int lookupSortForTab(const LookupMember &member, int tab)
{
    const int orders = int(member.orders.size());
    if (!member.tabOrders.empty()) {
        // A tab outside the list falls back to order 0, and an entry beyond the last order is
        // brought down to the last.
        const int at = tab >= 0 && tab < int(member.tabOrders.size()) ? member.tabOrders[size_t(tab)] : 0;
        return std::clamp(at, 0, std::max(0, orders - 1));
    }
    // Two orders are taken crosswise: the first tab uses order 1 and the second order 0. Members
    // with two orders must list the second tab's order first, as ledgerMember does.
    if (orders == 2)
        return tab == 1 ? 0 : 1;
    // Also keeps the clamp below from getting an upper bound of -1 when there are no orders.
    if (orders <= 1)
        return 0;
    return std::clamp(tab, 0, orders - 1);
}

int LookupBrowse::ResetSort(bool force)
{
    return SetSort(lookupSortForTab(m_member, currentTab()), force);
}

// The returned pointer owns what was read ahead, which lives as long as someone holds it; null
// means nothing was read ahead.
std::shared_ptr<void> LookupBrowse::ReadingRows(const std::vector<ui::SourceRow> &rows)
{
    return m_member.readAhead ? m_member.readAhead(source(), rows) : nullptr;
}

void LookupBrowse::SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record)
{
    // The base fills the record first, so the member's colour is the one that remains.
    BrowseClass::SetQueueRecord(row, record);
    if (m_member.foreground)
        record.foreground = m_member.foreground(row);
}

// A right of 0 means none is needed. Otherwise a refusal has already been shown to the user when
// this returns false, so callers need no message of their own.
bool lookupAccess(std::int32_t right)
{
    if (right == 0 || accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), right)))
        return true;
    OverWrite2(QString(), QString(), noAccessText());
    return false;
}

// The browse is given the stored m_member, as the parameter has been moved from. `keep` is held so
// that whatever backs the source can live as long as the window.
LookupWindow::LookupWindow(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file,
    std::shared_ptr<void> keep)
    : WindowManager(context, member.procedure)
    , m_member(std::move(member))
    , m_keep(std::move(keep))
    , m_browse(std::make_unique<LookupBrowse>(*this, source, file, m_member))
{
}

LookupWindow::~LookupWindow() = default;

// The order matters: the description is applied before the browse opens, while typed text, focus
// and buttons need the opened list.
rt::Level LookupWindow::Init()
{
    // A lookup keeps nothing of its window between calls, even when a command started it.
    setRemembersPlacement(false);
    // A refused window stops here, before startUp runs or the list opens.
    if (m_refused)
        return rt::Level::Notify;
    const bool selecting = request() == ui::SelectRecord;
    if (m_member.startUp)
        m_member.startUp(context());
    setTitle(m_member.title ? m_member.title(request()) : QString());
    setHelpTopic(m_member.helpTopic);
    ui::BrowseClass &b = *m_browse;
    b.setKeepsFormat(false);
    for (const QString &caption : std::as_const(m_member.tabs))
        b.addTab(caption);
    for (const ui::SortOrder &order : m_member.orders)
        b.addSortOrder(order);
    int column = 0;
    for (const LookupColumn &col : m_member.columns) {
        LookupColumn c = col;
        // The line break is what ColumnGroups later splits on to find the heading.
        if (!c.group.isEmpty())
            c.header = c.group + u'\n' + c.header;
        if (c.value) {
            // A computed column is as wide as its picture says ("@s40": forty characters, at most).
            const int chars = std::min(40, QStringView(c.picture).mid(2).toInt());
            b.addColumn(c.header, c.value,
                chars > 0 ? std::max(chars * window()->fontMetrics().averageCharWidth() + 12,
                    window()->fontMetrics().horizontalAdvance(c.header) + 16)
                          : 0);
        } else {
            b.addColumn(c.header, c.field, c.picture);
        }
        if (c.centred)
            b.alignCentre(column);
        ++column;
    }
    b.setFindPrompt(m_member.findPrompt);
    b.setButtons(m_member.insert, m_member.change, m_member.del);
    if (m_member.form) {
        // The lambda reads m_member through the window, so the form called is the one stored
        // there.
        b.setUpdateProcedure([this](ui::WindowContext &ctx) {
            // Opened for view, the list's form step calls nothing.
            if (request() == ui::ViewRecord) {
                // Answering cancelled tells the list that nothing was changed.
                ctx.GLOBALRESPONSE() = ui::RequestCancelled;
                return;
            }
            m_member.form(ctx);
        });
    }
    b.open();
    // The overlay is added only when some column has a group. Its parent owns it, so the pointer
    // is not kept.
    if (b.view()
        && std::any_of(m_member.columns.begin(), m_member.columns.end(),
            [](const LookupColumn &c) { return !c.group.isEmpty(); }))
        new ColumnGroups(b.view()->horizontalHeader());
    const QString typed = context().takeTyped();
    // Typed text positions the list only for a select request. Exactly one match sets the flag
    // that TakeWindowEvent uses; none or several leave the list for the user to pick from.
    if (selecting && !typed.isEmpty())
        m_singleMatch = b.primeLocator(typed) == 1;
    // Without a locator entry the list takes the typing (a step locator typed on the list).
    if (QLineEdit *find = b.findEntry(); (!find || find->isHidden()) && b.view())
        b.view()->setFocus();
    // Runs after the list is open; the okCancel step below may still hide Select again.
    if (QWidget *select = control(QStringLiteral("Select")))
        select->setVisible(selecting || m_member.selectAlways);
    if (!m_member.cancel) {
        if (QWidget *cancel = control(QStringLiteral("Cancel")))
            cancel->setVisible(false);
        if (QWidget *close = control(QStringLiteral("Close")))
            close->setVisible(true);
    }
    if (m_member.okCancel && !selecting) {
        // Close answers completed, as OK does here; Cancel closes the list as well.
        if (auto *close = qobject_cast<QAbstractButton *>(control(QStringLiteral("Close")))) {
            // The button also changes its object name, so it is found as "OK" from here on.
            close->setObjectName(QStringLiteral("OK"));
            close->setText(QStringLiteral("&OK"));
            close->setVisible(true);
        }
        if (QWidget *cancel = control(QStringLiteral("Cancel")))
            cancel->setVisible(true);
        if (QWidget *select = control(QStringLiteral("Select")))
            select->setVisible(false);
    }
    window()->setSizeGripEnabled(!m_member.fixedSize);
    // The designed size: wide enough for the columns, a dozen rows high.
    const QSize designed = window()->sizeHint().expandedTo(QSize(560, 380)).boundedTo(QSize(820, 560));
    window()->resize(designed);
    if (m_member.fixedSize) {
        window()->setFixedSize(designed);
        window()->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    }
    // Inside an MDI area the outer frame must be sized too, or the content would lose room to the
    // borders. With a frame of 4 and a title of 24, 560 by 380 needs 568 by 412.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window()->parentWidget())) {
        const int frame = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
        const QSize framed = designed + QSize(2 * frame, title + 2 * frame);
        sub->resize(framed);
        if (m_member.fixedSize) {
            sub->setFixedSize(framed);
            sub->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        }
    }
    return rt::Level::Benign;
}

// Adds the entry row and the chosen list below the browse. The widgets belong to the window; the
// returned struct only points to them, and filling the list is left to the callbacks.
LookupWindow::RangeChooser LookupWindow::addRangeChooser(const QStringList &headers, const std::function<void()> &add,
    const std::function<void(int)> &remove, const std::function<void()> &clear)
{
    // Picking is done with Add here, so Select is hidden.
    if (QWidget *select = control(QStringLiteral("Select")))
        select->setVisible(false);
    RangeChooser c;
    auto *range = new QHBoxLayout;
    c.start = new QLineEdit(window());
    c.start->setObjectName(QStringLiteral("Start"));
    c.start->setMaxLength(10);
    c.end = new QLineEdit(window());
    c.end->setObjectName(QStringLiteral("End"));
    c.end->setMaxLength(10);
    range->addWidget(c.start);
    range->addWidget(new QLabel(QStringLiteral("to"), window()));
    range->addWidget(c.end);
    addButton(QStringLiteral("Add"), QStringLiteral("&Add"), add, range);
    QTreeWidget *chosen = new QTreeWidget(window());
    // `remove` gets the row's index, or -1 when no row is current, so the callback must accept -1.
    addButton(
        QStringLiteral("Remove"), QStringLiteral("&Remove"),
        [chosen, remove] { remove(chosen->indexOfTopLevelItem(chosen->currentItem())); }, range);
    addButton(QStringLiteral("Clear All"), QStringLiteral("C&lear All"), clear, range);
    layout()->addLayout(range);
    layout()->addWidget(new QLabel(QStringLiteral("Selected:"), window()));
    chosen->setObjectName(QStringLiteral("Selected"));
    chosen->setRootIsDecorated(false);
    chosen->setHeaderLabels(headers);
    chosen->setMaximumHeight(150);
    layout()->addWidget(chosen);
    // Makes room for the added rows without shrinking a window that is already taller than 640.
    window()->resize(window()->width(), std::max(window()->height(), 640));
    c.chosen = chosen;
    return c;
}

// Finds the right belonging to the pressed button; other buttons, and actions whose right is 0,
// pass at once. Notify stops the action.
rt::Level LookupWindow::TakeAccepted(const QString &control)
{
    std::int32_t right = 0;
    if (control == u"Insert")
        right = m_member.insertRight;
    else if (control == u"Change")
        right = m_member.changeRight;
    else if (control == u"Delete")
        right = m_member.deleteRight;
    if (right == 0)
        return rt::Level::Benign;
    // The refusal leaves the highlight and the focus where they were.
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (lookupAccess(right))
        return rt::Level::Benign;
    if (focus)
        focus->setFocus();
    return rt::Level::Notify;
}

rt::Level LookupWindow::TakeWindowEvent(ui::WindowEvent event, const QVariant &value)
{
    // Through the Select button, so a window's own select rules run; a lookup without it shows.
    if (event == ui::WindowEvent::OpenWindow && std::exchange(m_singleMatch, false) && press(QStringLiteral("Select")))
        return rt::Level::Notify;
    return WindowManager::TakeWindowEvent(event, value);
}

// The source and file are used by reference and need to outlive only this call, as the window is
// gone when it returns.
std::int32_t runLookup(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file)
{
    LookupWindow window(context, std::move(member), source, file);
    return window.run();
}

rt::Level LookupForm::Init()
{
    // These checks come before the base Init, so a form that fails them is not set up at all.
    if (MemberChecks() != rt::Level::Benign)
        return rt::Level::Notify;
    const rt::Level level = FormWindow::Init();
    // The title is set only after a successful base Init, and an empty titleText leaves the
    // existing title alone.
    if (level == rt::Level::Benign) {
        const QString text = titleText();
        if (!text.isEmpty())
            setTitle(titleFor(request(), text));
    }
    return level;
}

// `text` supplies whatever follows the "a", including its blank: " Transaction Category Record"
// gives "Adding a Transaction Category Record", and a text starting with "n " gives "an". Other
// requests get the text unchanged.
QString LookupForm::titleFor(std::int32_t request, const QString &text)
{
    if (request == ui::InsertRecord)
        return QStringLiteral("Adding a") + text;
    if (request == ui::ChangeRecord)
        return QStringLiteral("Changing a") + text;
    return text;
}

} // namespace kmsys
