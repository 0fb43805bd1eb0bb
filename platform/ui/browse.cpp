/*
 * Shows a table's records as a scrolling list in a window and reads them in batches as the user
 * moves, so the whole table need not be loaded. The caller adds sort orders, tabs and columns
 * first; open then builds the widgets and makes the first read through ResetSort and SetSort.
 * Reading goes through read, which turns the current order into a RowQuery, fetches, validates and
 * fills entries; its callers put these in the model and record where reading may go on in both
 * directions. Locators, tabs, keys and the update procedure's result all end in such a read from
 * the top, the end or a position.
 */
#include "platform/ui/browse.h"

#include "platform/rt/errorclass.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/listrows.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <deque>

namespace ui
{

namespace
{

// A list asks for room for its columns and a few rows, so its window opens showing them.
class ListView : public QTableView
{
public:
    using QTableView::QTableView;
    QSize sizeHint() const override
    {
        // Adds up the frame, the scroll bar and the columns as they stand, then keeps the result
        // between 320 and 760 pixels; a wider list scrolls sideways.
        int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
        for (int c = 0; model() && c < model()->columnCount(); ++c)
            width += columnWidth(c);
        const int height
            = 2 * frameWidth() + horizontalHeader()->sizeHint().height() + 10 * verticalHeader()->defaultSectionSize();
        return QSize(std::clamp(width, 320, 760), std::max(height, 200));
    }
};

// The width that shows a header's text whole, with the header's margins and sort mark.
int headerWidth(const QHeaderView *h, const QString &header)
{
    // Zero sets no minimum, so a column without a header keeps whatever width its caller chose.
    if (header.isEmpty())
        return 0;
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    const int mark = h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h);
    return h->fontMetrics().horizontalAdvance(header) + 2 * margin + std::max(mark, 8) + 4;
}

} // namespace

// Widens columns that are too narrow for their header and leaves wider ones as they are. A view
// without a model is left alone.
void showHeadersWhole(QTreeView *view)
{
    QHeaderView *h = view->header();
    const QAbstractItemModel *m = view->model();
    for (int c = 0; m && c < h->count(); ++c) {
        const int needed = headerWidth(h, m->headerData(c, Qt::Horizontal).toString());
        if (view->columnWidth(c) < needed)
            view->setColumnWidth(c, needed);
    }
}

// Lets a row keep its own text colour while it is selected. The base class fills the option first;
// the colour is then set for both the active and the inactive window, so it does not change when
// the focus moves elsewhere.
void RowColourDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant selected = index.data(SelectedForegroundRole);
    if (selected.isValid()) {
        const QColor colour = selected.value<QColor>();
        option->palette.setColor(QPalette::Active, QPalette::HighlightedText, colour);
        option->palette.setColor(QPalette::Inactive, QPalette::HighlightedText, colour);
    }
}

namespace detail
{
// A row in the list: the source row, whose key and id serve to read on and to find the record
// again, beside the texts and colours the model shows for it.
struct BrowseEntry {
    SourceRow row;
    QueueRecord record;
};
} // namespace detail

namespace
{

// How one column gets its text. SetQueueRecord tries the lookup first, then the value function,
// then the field formatted with the picture; field stays -1 for a column made from a function.
struct Column {
    QString header;
    int field = -1;
    QString picture;
    std::function<QString(const RowView &)> value;
    int width = 0;
    bool right = false;
    bool centred = false;
    int lookup = -1; // its text among the row's lookups (RowQuery::lookups)
};

using Entry = detail::BrowseEntry;

// Holds the rows read so far and hands their prepared texts to the view. It reads nothing itself:
// when the view wants more rows it calls more, and the list changes the rows through replace,
// append and prepend, which tell the view. A deque is used because rows arrive at both ends.
class Model : public QAbstractTableModel
{
public:
    std::deque<Entry> rows;
    QStringList headers;
    std::vector<bool> rightAligned;
    std::vector<bool> centred;
    // Both ends count as reached until a read says otherwise, so the view does not ask an unread
    // model for rows.
    bool atStart = true;
    bool atEnd = true;
    // The positions of the first and last rows read, shown or filtered out: reading on starts there,
    // so rows a filter dropped are not read again.
    std::optional<QVariantList> head;
    std::optional<QVariantList> tail;
    // Set by open and cleared by the list's destructor, because the dialog owns the model and may
    // keep it longer than the list lives.
    std::function<void()> more;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(headers.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || size_t(index.row()) >= rows.size())
            return QVariant();
        const QueueRecord &r = rows[size_t(index.row())].record;
        switch (role) {
        case Qt::DisplayRole:
            return r.texts.value(index.column());
        case Qt::ForegroundRole:
            return r.foreground.isValid() ? QVariant(r.foreground) : QVariant();
        case Qt::BackgroundRole:
            return r.background.isValid() ? QVariant(r.background) : QVariant();
        case SelectedForegroundRole:
            return r.selectedForeground.isValid() ? QVariant(r.selectedForeground) : QVariant();
        case Qt::FontRole: {
            if (!r.bold)
                return QVariant();
            // Only the weight: the rest comes from the list's own font.
            QFont font;
            font.setBold(true);
            return font;
        }
        case Qt::TextAlignmentRole:
            // Centring is tested first, so it wins when a column is marked both centred and
            // right-aligned.
            if (size_t(index.column()) < centred.size() && centred[size_t(index.column())])
                return QVariant(Qt::AlignHCenter | Qt::AlignVCenter);
            if (size_t(index.column()) < rightAligned.size() && rightAligned[size_t(index.column())])
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant();
        default:
            return QVariant();
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return headers.value(section);
        return QVariant();
    }
    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && !atEnd; }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!parent.isValid() && more)
            more();
    }
    // Swaps the whole content. A model reset makes the view drop its current row, so the callers
    // highlight a row afterwards.
    void replace(std::deque<Entry> fresh)
    {
        beginResetModel();
        rows = std::move(fresh);
        endResetModel();
    }
    void append(std::vector<Entry> &fresh)
    {
        // An empty batch must not reach beginInsertRows, whose last row would then lie before its
        // first.
        if (fresh.empty())
            return;
        beginInsertRows(QModelIndex(), int(rows.size()), int(rows.size() + fresh.size()) - 1);
        for (Entry &e : fresh)
            rows.push_back(std::move(e));
        endInsertRows();
    }
    // Takes rows nearest first, as a backward read delivers them. With D on top and C, B read, C
    // goes above D and then B above C, which gives B, C, D.
    void prepend(std::vector<Entry> &fresh)
    {
        if (fresh.empty())
            return;
        beginInsertRows(QModelIndex(), 0, int(fresh.size()) - 1);
        for (Entry &e : fresh)
            rows.push_front(std::move(e));
        endInsertRows();
    }
};

} // namespace

// The list's settings, its reading state and its widgets. The settings are mostly taken up by
// open; the reading state is rewritten by each call of read.
struct BrowseClass::Private {
    std::vector<SortOrder> orders;
    QStringList tabCaptions;
    // The position in this vector is the column number that the setters take and the model's
    // section number.
    std::vector<Column> columns;
    std::vector<RowLookup> lookups;
    std::function<void(WindowContext &)> update;
    bool insert = true;
    bool change = true;
    bool del = true;
    QString findPrompt = QStringLiteral("Find:");
    // How many rows one fetch asks for and how many shown rows end a read; positionAt changes it
    // for a moment.
    int batch = 30;
    bool keepFormat = true;
    // Set near the end of open, when the widgets exist. The reading methods do nothing before
    // that.
    bool opened = false;
    // Used when no entry is visible to hold the typed text; SetSort empties it.
    QString typed; // a locator fed from typing on the list
    QString filterText; // the text of a filter locator
    // Rows tested after reading: how many one read may pass over before it stops and says so.
    int budget = 2000;
    qint64 searched = 0; // rows read and passed over since the list was read from its top
    bool stoppedShort = false;
    // The key of the last row the latest read tested, shown or not. It equals the read's starting
    // position when no row came, and that may be empty.
    std::optional<QVariantList> lastRead;
    QString unread; // why the last read could not read the list, in the user's words
    QLabel *readStatus = nullptr;
    QString statusText() const
    {
        // A failure to read takes precedence over the note on a search that stopped short.
        if (!unread.isEmpty())
            return unread;
        return stoppedShort ? QStringLiteral("Searched %L1 rows; more as the list scrolls").arg(searched) : QString();
    }
    void showStatus()
    {
        if (!readStatus)
            return;
        readStatus->setText(statusText());
        readStatus->setVisible(stoppedShort || !unread.isEmpty());
    }

    // The widgets belong to the window's dialog, which may go before or after the list.
    QPointer<Model> model;
    QPointer<QTableView> view;
    QTabBar *tabBar = nullptr;
    QLineEdit *find = nullptr;
    QLabel *findLabel = nullptr;

    class KeyFilter;
    std::unique_ptr<QObject> keyFilter;
    // The receiver of the list's connections: they end with the list, not with its dialog.
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
};

// Keys on the list: Insert, Delete, Ctrl+Enter and Enter press the list's buttons; other
// characters feed the locator.
class BrowseClass::Private::KeyFilter : public QObject
{
public:
    // Keeps a reference to the list, so the list must remove this filter from the view before it
    // goes; its destructor does.
    explicit KeyFilter(BrowseClass &browse)
        : m_browse(browse)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        WindowManager &w = m_browse.window();
        const bool selecting = w.request() == SelectRecord;
        switch (key->key()) {
        case Qt::Key_Insert:
            if (!selecting)
                w.press(QStringLiteral("Insert"));
            // The key is swallowed even while selecting, so the view does not see it.
            return true;
        case Qt::Key_Delete:
            if (!selecting)
                w.press(QStringLiteral("Delete"));
            return true;
        case Qt::Key_Return:
        // While selecting, Enter chooses the row. Otherwise it needs Ctrl to open the record, and
        // a plain Enter is swallowed without effect.
        case Qt::Key_Enter:
            if (selecting)
                w.press(QStringLiteral("Select"));
            else if (key->modifiers() & Qt::ControlModifier)
                w.press(QStringLiteral("Change"));
            return true;
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            // On the first row read, or with no row current, the rows above are fetched before the
            // view handles the key, so the highlight has somewhere to move.
            if (m_browse.highlighted() <= 0)
                m_browse.readAbove();
            return QObject::eventFilter(watched, event);
        case Qt::Key_End:
        case Qt::Key_Home:
            // The list's own ends, not the ends of the rows read so far.
            if (!(key->modifiers() & Qt::ControlModifier))
                break;
            if (key->key() == Qt::Key_End)
                m_browse.readFromEnd();
            else
                m_browse.resetFromStart();
            return true;
        case Qt::Key_Backspace:
            m_browse.typeOnList(QStringLiteral("\b"));
            return true;
        default:
            break;
        }
        const QString text = key->text();
        // Keys without printable text, and those pressed with Ctrl, go on to the view.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & Qt::ControlModifier)) {
            m_browse.typeOnList(text);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    BrowseClass &m_browse;
};

BrowseClass::BrowseClass(WindowManager &window, RowSource &source, RecordFile &file)
    : m_window(window)
    , m_source(source)
    , m_file(file)
    , d(std::make_unique<Private>())
{
}

// Cuts the ties from the dialog's widgets back to this object, since the dialog may outlive it.
// The view and model pointers clear themselves if the dialog went first, hence the tests.
BrowseClass::~BrowseClass()
{
    if (d->view)
        d->view->removeEventFilter(d->keyFilter.get());
    if (d->model)
        d->model->more = nullptr;
}

// The returned index is also the number of the tab that picks this order, so orders are added in
// the same sequence as tabs. An unknown key is only warned about: query then falls back to key 0.
int BrowseClass::addSortOrder(const SortOrder &order)
{
    if (!m_source.keys().contains(order.key))
        qWarning(
            "%s: no key %s; the list reads by the first key", qPrintable(m_window.procedure()), qPrintable(order.key));
    d->orders.push_back(order);
    return int(d->orders.size()) - 1;
}

// An index out of range throws. The reference holds until another order is added, which may move
// the vector; a change made through it shows at the next read.
SortOrder &BrowseClass::sortOrder(int index)
{
    return d->orders.at(size_t(index));
}

// Captions are collected here and turned into tabs by open, so a caption added later has no tab.
void BrowseClass::addTab(const QString &caption)
{
    d->tabCaptions.append(caption);
}

void BrowseClass::addColumn(const QString &header, const QString &field, const QString &picture, int width)
{
    Column c;
    c.header = header;
    // A field the source does not know gets no default picture.
    c.field = m_source.indexOf(field);
    c.picture = picture.isEmpty() && c.field >= 0 ? defaultPicture(m_source.field(c.field)) : picture;
    c.width = width;
    d->columns.push_back(c);
}

void BrowseClass::addColumn(const QString &header, std::function<QString(const RowView &)> value, int width)
{
    Column c;
    c.header = header;
    c.value = std::move(value);
    c.width = width;
    d->columns.push_back(c);
}

// Ties a column to a position in the query's lookups: the first lookup added is 0, the next 1. A
// row's looked-up texts are read by the same number, so the order of this vector must not change.
void BrowseClass::lookUp(int column, const RowLookup &lookup)
{
    if (column < 0 || column >= int(d->columns.size()))
        return;
    d->columns[size_t(column)].lookup = int(d->lookups.size());
    d->lookups.push_back(lookup);
}

void BrowseClass::alignRight(int column)
{
    if (column >= 0 && column < int(d->columns.size()))
        d->columns[size_t(column)].right = true;
}

void BrowseClass::alignCentre(int column)
{
    if (column >= 0 && column < int(d->columns.size()))
        d->columns[size_t(column)].centred = true;
}

// Works before and after open. Once open, the model has its own copy of the headers, so both are
// changed and the view is told; the column's width stays as it is.
void BrowseClass::setColumnHeader(int column, const QString &header)
{
    if (column < 0 || column >= int(d->columns.size()))
        return;
    d->columns[size_t(column)].header = header;
    if (d->model && column < d->model->headers.size()) {
        d->model->headers[column] = header;
        Q_EMIT d->model->headerDataChanged(Qt::Horizontal, column, column);
    }
}

// Without a procedure, ask returns at once and the Insert, Change and Delete buttons have no
// effect.
void BrowseClass::setUpdateProcedure(std::function<void(WindowContext &)> procedure)
{
    d->update = std::move(procedure);
}

void BrowseClass::setButtons(bool insert, bool change, bool del)
{
    d->insert = insert;
    d->change = change;
    d->del = del;
}

void BrowseClass::setFindPrompt(const QString &prompt)
{
    d->findPrompt = prompt;
    if (d->findLabel)
        d->findLabel->setText(prompt);
}

void BrowseClass::setKeepsFormat(bool keep)
{
    d->keepFormat = keep;
}

void BrowseClass::setBatchSize(int rows)
{
    // Two is the least, the same floor that positionAt uses for its half batch.
    d->batch = std::max(2, rows);
}

void BrowseClass::setReadBudget(int rows)
{
    // With a budget of 0 read would stop before its first fetch, so at least one row is allowed.
    d->budget = std::max(1, rows);
}

QString BrowseClass::readStatus() const
{
    return d->statusText();
}

// Builds the window from top to bottom, tabs, entry, list, status line and buttons, and then makes
// the first read. Columns, tabs and buttons are taken as they are set at this moment. The widgets
// are children of the dialog, while the connections hang on the receiver and end with the list.
void BrowseClass::open()
{
    QDialog *dialog = m_window.window();
    QBoxLayout *layout = m_window.layout();
    const bool selecting = m_window.request() == SelectRecord;
    const bool viewing = m_window.request() == ViewRecord;

    // A list shows its sort orders' tabs, even a single one, as its window names them.
    if (!d->tabCaptions.isEmpty()) {
        d->tabBar = new QTabBar(dialog);
        d->tabBar->setObjectName(QStringLiteral("Tabs"));
        d->tabBar->setExpanding(false);
        for (const QString &caption : std::as_const(d->tabCaptions))
            d->tabBar->addTab(caption);
        layout->addWidget(d->tabBar);
        // Connected after the tabs are added: adding the first tab makes it current and signals a
        // change while there is no list yet.
        QObject::connect(d->tabBar, &QTabBar::currentChanged, d->receiver.get(), [this] {
            m_window.fieldEvent(QStringLiteral("Tabs"), FieldEvent::TabChanged);
            ResetSort(false);
        });
    }

    auto *findRow = new QHBoxLayout;
    d->findLabel = new QLabel(d->findPrompt, dialog);
    d->find = new QLineEdit(dialog);
    d->find->setObjectName(QStringLiteral("Find"));
    d->findLabel->setBuddy(d->find);
    findRow->addWidget(d->findLabel);
    findRow->addWidget(d->find, 1);
    layout->addLayout(findRow);
    // textEdited reports the user's typing and not setText, so the code that fills the entry
    // itself calls locate afterwards.
    QObject::connect(d->find, &QLineEdit::textEdited, d->receiver.get(), [this](const QString &text) {
        if (m_sort < 0)
            return;
        const SortOrder &o = d->orders[size_t(m_sort)];
        // A number or date locator reads its text only when the entry is accepted.
        if (rt::pictureKind(o.locatorPicture) == rt::PictureKind::Invalid
            || rt::pictureKind(o.locatorPicture) == rt::PictureKind::String)
            locate(text);
    });
    QObject::connect(d->find, &QLineEdit::editingFinished, d->receiver.get(), [this] {
        if (m_sort >= 0 && !d->orders[size_t(m_sort)].locatorPicture.isEmpty())
            locate(d->find->text());
    });
    // Choosing from a lookup: type the start, press Enter. A number or date locator reads its text
    // first, as it would on leaving the entry.
    QObject::connect(d->find, &QLineEdit::returnPressed, d->receiver.get(), [this] {
        // Outside a lookup Enter does not choose a record here.
        if (m_window.request() != SelectRecord)
            return;
        if (m_sort >= 0 && !d->orders[size_t(m_sort)].locatorPicture.isEmpty())
            locate(d->find->text());
        select();
    });

    d->model = new Model;
    d->model->setParent(dialog);
    for (const Column &c : d->columns) {
        d->model->headers.append(c.header);
        d->model->rightAligned.push_back(c.right || rt::pictureKind(c.picture) == rt::PictureKind::Number);
        d->model->centred.push_back(c.centred);
    }
    // Reads on below the rows shown, starting after the tail. The end mark and the tail are
    // updated before append, because inserting rows notifies the view and it may then ask for
    // more.
    d->model->more = [this] {
        if (d->model->atEnd || !d->model->tail)
            return;
        std::vector<Entry> rows;
        bool end = false;
        read(d->model->tail, RowSource::Forward, false, rows, end);
        d->model->atEnd = end;
        if (d->lastRead)
            d->model->tail = d->lastRead;
        d->model->append(rows);
    };

    d->view = new ListView(dialog);
    d->view->setObjectName(QStringLiteral("List"));
    d->view->setModel(d->model);
    // A view does not take ownership of its delegate, so the delegate gets the view as its parent.
    d->view->setItemDelegate(new RowColourDelegate(d->view));
    d->view->setSelectionBehavior(QAbstractItemView::SelectRows);
    d->view->setSelectionMode(QAbstractItemView::SingleSelection);
    d->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scrolling by row makes the scroll bar's value a row number, which readAbove depends on.
    d->view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    d->view->verticalHeader()->hide();
    d->view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    d->view->verticalHeader()->setDefaultSectionSize(listRowHeight(d->view->fontMetrics()));
    d->view->setWordWrap(false);
    d->view->horizontalHeader()->setStretchLastSection(true);
    for (size_t i = 0; i < d->columns.size(); ++i) {
        // A column is as wide as its picture shows (at most 40 characters) unless the window says.
        int width = d->columns[i].width;
        // A width given by the window comes first, then one from the picture, then the header's
        // default. A picture 60 characters wide counts as 40 and one of 2 as 4.
        if (width <= 0 && !d->columns[i].picture.isEmpty()) {
            const int chars = std::clamp(rt::pictureWidth(d->columns[i].picture), 4, 40);
            const rt::PictureKind kind = rt::pictureKind(d->columns[i].picture);
            // Digits are wider than the font's average character: a date or number measured by the
            // average showed cut off.
            const int shown
                = kind == rt::PictureKind::Date || kind == rt::PictureKind::Number || kind == rt::PictureKind::Time
                ? d->view->fontMetrics().horizontalAdvance(QString(chars, u'0'))
                : chars * d->view->fontMetrics().averageCharWidth();
            width = shown + 12;
        }
        if (width <= 0)
            width = d->view->horizontalHeader()->defaultSectionSize();
        // Never narrower than its header: a window's own width or a short picture cut "Contact ID No".
        d->view->setColumnWidth(int(i), std::max(width, headerWidth(d->view->horizontalHeader(), d->columns[i].header)));
    }
    layout->addWidget(d->view, 1);
    d->readStatus = new QLabel(dialog);
    d->readStatus->setObjectName(QStringLiteral("ReadStatus"));
    d->readStatus->setWordWrap(true); // a long reason does not widen the window
    d->readStatus->setVisible(false);
    layout->addWidget(d->readStatus);
    // The filter must be made before it is installed; the list owns it and the view only points to
    // it.
    d->keyFilter = std::make_unique<Private::KeyFilter>(*this);
    d->view->installEventFilter(d->keyFilter.get());
    QObject::connect(d->view, &QAbstractItemView::doubleClicked, d->receiver.get(), [this] {
        m_window.press(m_window.request() == SelectRecord ? QStringLiteral("Select") : QStringLiteral("Change"));
    });
    QObject::connect(d->view->selectionModel(), &QItemSelectionModel::currentRowChanged, d->receiver.get(),
        [this] { m_window.fieldEvent(QStringLiteral("List"), FieldEvent::NewSelection); });
    QObject::connect(d->view->verticalScrollBar(), &QScrollBar::valueChanged, d->receiver.get(), [this](int value) {
        // Reaching the top reads earlier rows. readAbove then scrolls down by the number of rows
        // added, so the bar leaves zero and can reach it again.
        if (value == 0 && !d->model->atStart)
            readAbove();
    });

    // The list's column widths as the user left them.
    if (rt::INICLASS *settings = m_window.context().settings();
        d->keepFormat && settings && settings->isInitialised()) {
        // The text holds one width per column, such as "80,120,60". Entries past the last column,
        // and those that are not positive numbers, are ignored, so these columns keep the width
        // worked out above.
        const QStringList widths = settings->Fetch(m_window.procedure(), QStringLiteral("ListFormat"))
                                       .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int i = 0; i < widths.size() && i < int(d->columns.size()); ++i)
            if (widths.at(i).toInt() > 0)
                d->view->setColumnWidth(i, widths.at(i).toInt());
        // Widths are saved when the dialog finishes, and only if there were settings to read them
        // from here.
        QObject::connect(dialog, &QDialog::finished, d->receiver.get(), [this] { saveFormat(); });
    }

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    QAbstractButton *selectButton = m_window.addButton(
        QStringLiteral("Select"), QStringLiteral("&Select"), [this] { select(); }, buttons);
    selectButton->setVisible(selecting);
    // A list opened for viewing offers no way to change records; ask refuses such a request as
    // well.
    if (!viewing) {
        if (d->insert)
            m_window.addButton(
                QStringLiteral("Insert"), QStringLiteral("&Insert"), [this] { ask(InsertRecord); }, buttons);
        if (d->change)
            m_window.addButton(
                QStringLiteral("Change"), QStringLiteral("&Change"), [this] { ask(ChangeRecord); }, buttons);
        if (d->del)
            m_window.addButton(
                QStringLiteral("Delete"), QStringLiteral("&Delete"), [this] { ask(DeleteRecord); }, buttons);
    }
    buttons->addStretch();
    QAbstractButton *close = m_window.addButton(
        QStringLiteral("Close"), QStringLiteral("Close"),
        [this] { m_window.post(m_window.request() == SelectRecord ? RequestCancelled : RequestCompleted); }, buttons);
    QAbstractButton *cancel = m_window.addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { m_window.post(RequestCancelled); }, buttons);
    close->setVisible(!selecting);
    cancel->setVisible(selecting);
    if (!m_window.helpTopic().isEmpty())
        m_window.addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { m_window.help(); }, buttons);

    d->opened = true;
    // No order is current yet, so SetSort treats this as the first and reads from the top instead
    // of looking for a highlighted record.
    m_sort = -1;
    ResetSort(true);
}

int BrowseClass::currentTab() const
{
    return d->tabBar ? d->tabBar->currentIndex() : 0;
}

// Changes the tab alone; the tab bar's signal then runs ResetSort. Choosing the tab that is
// already current signals nothing and so does not read again.
void BrowseClass::selectTab(int tab)
{
    if (d->tabBar)
        d->tabBar->setCurrentIndex(tab);
}

// Uses the order with the tab's number, or order 0 when there is none: with three tabs and two
// orders, the third tab shows order 0.
int BrowseClass::ResetSort(bool force)
{
    const int tab = currentTab();
    return SetSort(tab >= 0 && tab < int(d->orders.size()) ? tab : 0, force);
}

// Makes an order current and reads the list again, keeping the highlighted record where it can. An
// unknown order, or the current one without force, changes nothing; the result is the order in use
// afterwards.
int BrowseClass::SetSort(int order, bool force)
{
    if (order < 0 || order >= int(d->orders.size()))
        return m_sort;
    if (order == m_sort && !force)
        return m_sort;
    const bool first = m_sort < 0;
    m_sort = order;
    const SortOrder &o = d->orders[size_t(order)];
    // Text typed for the old order must go before the next read, since query would otherwise apply
    // it to the new order's field.
    d->typed.clear();
    d->filterText.clear();
    if (d->find) {
        d->find->clear();
        // The entry shows only for a locator that uses one; a Step locator works from single keys
        // on the list.
        const bool entry = o.locator != LocatorKind::None && o.locator != LocatorKind::Step && o.locatorEntry;
        d->find->setVisible(entry);
        d->findLabel->setVisible(entry);
    }
    if (first)
        resetFromStart();
    else
        resetFromFile();
    return m_sort;
}

// Turns a source row into the texts of its columns. Colours and weight are left as they are in the
// record.
void BrowseClass::SetQueueRecord(const RowView &row, QueueRecord &record)
{
    // refreshRow passes a record that is already filled, so without this the new texts would
    // follow the old ones and not show.
    record.texts.clear();
    const QStringList &lookedUp = row.row().lookedUp;
    for (const Column &c : d->columns) {
        // A lookup the row has no text for falls through to the column's function or field.
        if (c.lookup >= 0 && c.lookup < lookedUp.size())
            record.texts.append(rt::clip(lookedUp.at(c.lookup)));
        else if (c.value)
            record.texts.append(c.value(row));
        else
            record.texts.append(rt::FORMAT(row.text(c.field), c.picture).trimmed());
    }
}

// Applies the current order's own filter, if it has one. read also understands RecordOutOfRange,
// which ends the reading instead of passing over the row; this body does not return it.
BrowseClass::RecordStatus BrowseClass::ValidateRecord(const RowView &row)
{
    if (m_sort >= 0 && d->orders[size_t(m_sort)].filter && !d->orders[size_t(m_sort)].filter(row))
        return RecordFiltered;
    return RecordOk;
}

// Describes the current order to the source: key, range, conditions, lookups and the text to
// match. It is built anew for each use, so changes to the order or the filter text need no further
// notice.
RowQuery BrowseClass::query() const
{
    RowQuery q;
    if (m_sort < 0)
        return q;
    const SortOrder &o = d->orders[size_t(m_sort)];
    // A key the source does not know gives -1, which becomes 0, the first key.
    q.key = std::max(0, int(m_source.keys().indexOf(o.key)));
    q.rangeLow = o.rangeLow;
    // With no upper bound the lower one serves for both: a low of 7 alone limits the list to 7.
    q.rangeHigh = o.rangeHigh.isEmpty() ? o.rangeLow : o.rangeHigh;
    q.conditions = o.conditions;
    q.lookups = d->lookups;
    // A row's texts are converted as the list asks for them from the record read, which the row
    // keeps while the list reads it; the key's and the locator's fields, which the list goes on
    // testing after, at once.
    q.stored = true;
    q.fields = m_source.keyFields(q.key);
    if (!o.locatorField.isEmpty())
        q.fields.push_back(m_source.indexOf(o.locatorField));
    // Fields the source could not find are dropped, so they are not asked of it.
    std::erase(q.fields, -1);
    if ((o.locator == LocatorKind::Filter || o.locator == LocatorKind::Contains) && !d->filterText.isEmpty()) {
        q.match.field = locatorField();
        q.match.text = d->filterText;
        q.match.mode = o.locator == LocatorKind::Contains ? TextMatch::Contains : TextMatch::StartsWith;
    }
    return q;
}

int BrowseClass::locatorField() const
{
    const SortOrder &o = d->orders[size_t(m_sort)];
    if (!o.locatorField.isEmpty())
        return m_source.indexOf(o.locatorField);
    const std::vector<int> parts = m_source.keyFields(query().key);
    // The range takes the first components of the key, so the next one is free to search. With key
    // fields 3 and 5 and one range value the result is field 5; if the range covers the whole key
    // it is the last component.
    const size_t free = size_t(o.rangeLow.size());
    return free < parts.size() ? parts[free] : (parts.empty() ? -1 : parts.back());
}

// Collects rows in the reading direction until a batch of shown rows is reached, the range or
// table ends, the budget runs out or a fetch fails. The start position is itself read only when
// inclusive is set. Rows are appended to out, so a backward read gives them nearest first;
// lastRead tells where to continue. More than a batch may come back: 20 shown of a first 30 lead
// to another full fetch, for up to 50.
void BrowseClass::read(
    const std::optional<QVariantList> &from, int direction, bool inclusive, std::vector<Entry> &out, bool &reachedEnd)
{
    const RowQuery q = query();
    const auto dir = RowSource::Direction(direction);
    std::optional<QVariantList> pos = from;
    reachedEnd = false;
    // Set to the start at once, so that a read that finds no row leaves the caller the position it
    // began from.
    d->lastRead = from;
    d->stoppedShort = false;
    d->unread.clear();
    const size_t want = size_t(d->batch);
    int passed = 0;
    const auto done = [this] { d->showStatus(); };
    // Held to the end of the method, so that the batches of one read belong together.
    const std::shared_ptr<void> snapshot = HoldReads();
    while (out.size() < want) {
        // A filter that keeps few rows: stop after the budget and let the list read on as it scrolls.
        if (passed >= d->budget) {
            d->stoppedShort = true;
            done();
            return;
        }
        std::vector<SourceRow> batch = m_source.fetch(q, pos, dir, inclusive, d->batch);
        if (const auto [code, text] = m_source.fetchError(); code != 0) {
            // A list that cannot read says so where its rows would be rather than ending where it
            // stopped, as if the table ended there; the box only when nobody was told yet.
            if (!m_source.fetchErrorTold())
                m_window.errors().ThrowFile(rt::Msg::FetchFailed, m_file.label(), rt::FileError::of(code, text));
            // Rows gathered before the failure stay in out, and the end counts as reached so that
            // scrolling does not repeat the failing read at once.
            d->unread = unreadRowsText({ code, text });
            reachedEnd = true;
            done();
            return;
        }
        // The batch is validated before any row is filled, so that a list reading records beside its
        // rows reads them for the rows it shows only.
        std::vector<SourceRow> shown;
        bool outOfRange = false;
        {
            // Lives for this inner block only, so it is released before the rows are filled.
            const std::shared_ptr<void> checking = batch.empty() ? nullptr : ValidatingRows(batch);
            for (SourceRow &row : batch) {
                const RecordStatus status = ValidateRecord(RowView(m_source, row));
                // Copied before the row is moved away below, and for filtered rows too, so reading
                // on does not test them again.
                d->lastRead = row.key;
                if (status == RecordOutOfRange) {
                    outOfRange = true;
                    break;
                }
                if (status == RecordOk) {
                    shown.push_back(std::move(row));
                } else {
                    // passed counts for this read alone and is held against the budget; searched
                    // runs on over later reads and is the number the user sees.
                    ++passed;
                    ++d->searched;
                }
            }
        }
        {
            const std::shared_ptr<void> ahead = shown.empty() ? nullptr : ReadingRows(shown);
            for (SourceRow &row : shown) {
                Entry e;
                e.row = std::move(row);
                SetQueueRecord(RowView(m_source, e.row), e.record);
                // The texts are made by now, so the record read is let go; the key, id and
                // converted fields stay with the entry.
                e.row.stored.reset();
                out.push_back(std::move(e));
            }
        }
        // A batch that is not full means nothing follows: 12 rows of 30 end the list. If exactly
        // 30 were left, the next fetch brings none and ends it.
        if (outOfRange || int(batch.size()) < d->batch) {
            reachedEnd = true;
            done();
            return;
        }
        pos = d->lastRead; // the batch's last key, taken before its rows moved on
        // The position is now a row already read, so it must be left out or it would appear twice.
        inclusive = false;
    }
    done();
}

// Reads the list anew from its first row and highlights that row.
void BrowseClass::resetFromStart()
{
    if (!d->opened)
        return;
    std::vector<Entry> rows;
    bool end = false;
    d->searched = 0;
    read(std::nullopt, RowSource::Forward, true, rows, end);
    d->model->atStart = true;
    d->model->atEnd = end;
    // Nothing lies above the first row, and atStart keeps readAbove from needing a head.
    d->model->head.reset();
    d->model->tail = d->lastRead;
    d->model->replace(std::deque<Entry>(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())));
    highlight(0);
}

// Shows the last rows of the list by reading backward from its end, without going through the rows
// between.
void BrowseClass::readFromEnd()
{
    if (!d->opened)
        return;
    // The rows already read run to the end, so moving the highlight is enough.
    if (d->model->atEnd) {
        highlight(rowCount() - 1);
        return;
    }
    std::vector<Entry> rows;
    bool start = false;
    d->searched = 0;
    // Taken before read overwrites lastRead; it stands in for the tail if the filter lets no row
    // through.
    const std::optional<QVariantList> end = d->lastRead;
    read(std::nullopt, RowSource::Backward, true, rows, start);
    // Read last first: the nearest the end comes last on the screen.
    std::deque<Entry> shown;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        shown.push_back(std::move(*it));
    d->model->atStart = start;
    d->model->atEnd = true;
    d->model->head = d->lastRead;
    d->model->tail = shown.empty() ? end : std::optional(shown.back().row.key);
    d->model->replace(std::move(shown));
    highlight(rowCount() - 1);
}

// Rebuilds the list around a position, with half a batch above it and a batch from it on, and
// highlights the first row at or after it. The position need not belong to a record that exists,
// which ask uses after a deletion.
void BrowseClass::positionAt(const QVariantList &position)
{
    // The rows above and from the position in one snapshot: one read lock, one view of the table.
    const std::shared_ptr<void> snapshot = HoldReads();
    std::vector<Entry> before;
    std::vector<Entry> after;
    bool startReached = false;
    bool endReached = false;
    const int keep = d->batch;
    // read takes its size from batch, so it is halved for the rows above and put back before the
    // rows below: 30 gives 15 and 30.
    d->batch = std::max(2, keep / 2);
    d->searched = 0;
    // Exclusive here and inclusive in the second read, so a row at the position itself appears
    // once.
    read(position, RowSource::Backward, false, before, startReached);
    // Must be saved now, because the second read overwrites lastRead.
    const std::optional<QVariantList> head = d->lastRead;
    d->batch = keep;
    read(position, RowSource::Forward, true, after, endReached);
    d->model->head = head;
    d->model->tail = d->lastRead;
    std::deque<Entry> rows;
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        rows.push_back(std::move(*it));
    // With 15 rows above, row 15 is the first from the position on. If nothing follows, the last
    // row above is taken, and with no rows at all the result is -1, which clears the highlight.
    const int at = after.empty() ? int(rows.size()) - 1 : int(rows.size());
    for (Entry &e : after)
        rows.push_back(std::move(e));
    d->model->atStart = startReached;
    d->model->atEnd = endReached;
    d->model->replace(std::move(rows));
    highlight(at);
}

// Reads again and stays on the highlighted record, by its id. If there is none or it is no longer
// in the list, reading starts at the top.
void BrowseClass::resetFromFile()
{
    if (!d->opened)
        return;
    const RowId id = highlightedId();
    if (id == 0 || !locateRecord(id))
        resetFromStart();
}

// Brings a record into view and highlights it. False means it is not in the list; when the source
// gave a key but the row did not appear, the list has already moved there, so callers read it
// again.
bool BrowseClass::locateRecord(RowId id)
{
    if (!d->opened || m_sort < 0)
        return false;
    const std::shared_ptr<void> snapshot = HoldReads();
    const std::optional<QVariantList> pos = m_source.keyOf(query(), id);
    if (!pos)
        return false;
    positionAt(*pos);
    // Compares ids because a filter may have dropped the record, and then the highlight stands on
    // a neighbour.
    for (int i = 0; i < rowCount(); ++i)
        if (rowId(i) == id) {
            highlight(i);
            return true;
        }
    return false;
}

// Applies locator text to the list. Filter and Contains narrow it and read from the top;
// Incremental and Step keep the rows and move to the place in key order where the text belongs.
void BrowseClass::locate(const QString &text)
{
    if (!d->opened || m_sort < 0)
        return;
    const SortOrder &o = d->orders[size_t(m_sort)];
    switch (o.locator) {
    case LocatorKind::None:
        return;
    case LocatorKind::Filter:
    case LocatorKind::Contains:
        // query picks this text up as its match, so it must be set before the read. Empty text
        // removes the match and shows the full range again.
        d->filterText = text;
        resetFromStart();
        return;
    case LocatorKind::Incremental:
    case LocatorKind::Step:
        break;
    }
    if (text.isEmpty()) {
        resetFromStart();
        return;
    }
    QString value = text;
    const rt::PictureKind kind = rt::pictureKind(o.locatorPicture);
    // The user types a number or date as it is displayed; DEFORMAT turns it into the form used for
    // the key.
    if (kind != rt::PictureKind::Invalid && kind != rt::PictureKind::String)
        value = rt::DEFORMAT(text, o.locatorPicture);
    const RowQuery q = query();
    const std::vector<int> parts = m_source.keyFields(q.key);
    const int field = locatorField();
    // Gathers the key values from the first component to the locator's: with a range of 7 on the
    // first and "Sm" typed for the second, the prefix is 7, "Sm".
    QStringList prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == field) {
            prefix.append(value);
            break;
        }
        if (int(i) >= q.rangeLow.size())
            return; // the locator's field is not the next free component of the key
        prefix.append(q.rangeLow.at(int(i)));
    }
    positionAt(m_source.seekKey(q, prefix));
}

// Locates a text given by the program and tells whether it fits no row, one row, or several: 0, 1
// or 2, where 2 means two or more. Only rows read so far are looked at.
int BrowseClass::primeLocator(const QString &text)
{
    if (!d->opened || m_sort < 0 || text.isEmpty())
        return 0;
    const SortOrder &o = d->orders[size_t(m_sort)];
    if (o.locator == LocatorKind::None)
        return 0;
    if (o.locatorEntry && d->find && !d->find->isHidden())
        d->find->setText(text);
    locate(text);
    const int field = locatorField();
    const bool filtered = o.locator == LocatorKind::Filter || o.locator == LocatorKind::Contains;
    int matches = 0;
    // A filtered list begins with its matches, while the other locators leave them from the
    // highlighted row on. Two matches already settle the answer, so counting stops there.
    for (int row = filtered ? 0 : std::max(0, highlighted()); row < rowCount() && matches < 2; ++row) {
        // This works after the record read was let go, because query has the locator's and the
        // key's fields converted at once.
        const QString value = RowView(m_source, d->model->rows[size_t(row)].row).text(field).trimmed();
        const bool match = o.locator == LocatorKind::Contains ? value.contains(text, Qt::CaseInsensitive)
                                                                : value.startsWith(text, Qt::CaseInsensitive);
        if (!match)
            break; // in key order the rows that begin with the text stand together
        ++matches;
    }
    return matches;
}

// Reads a batch above the rows shown. False means no row was added, which can also happen when the
// filter dropped those it tested; atStart alone says whether the beginning was reached.
bool BrowseClass::readAbove()
{
    if (!d->opened || d->model->atStart)
        return false;
    // The head lies beyond rows a filter dropped; the first shown row serves when no head was
    // kept.
    const std::optional<QVariantList> from
        = d->model->head ? d->model->head : (d->model->rows.empty() ? std::nullopt : std::optional(d->model->rows.front().row.key));
    if (!from)
        return false;
    std::vector<Entry> rows;
    bool start = false;
    read(from, RowSource::Backward, false, rows, start);
    d->model->atStart = start;
    if (d->lastRead)
        d->model->head = d->lastRead;
    // Taken before the rows go in, since they push the highlighted row down: row 0 becomes row 30
    // when 30 are added.
    const int current = highlighted();
    const int added = int(rows.size());
    d->model->prepend(rows); // nearest first: each goes on top of the one before
    if (current >= 0)
        highlight(current + added);
    // Puts the row that was first back at the top, so the list does not jump and the new rows wait
    // above it.
    d->view->verticalScrollBar()->setValue(added);
    return added > 0;
}

// Feeds characters typed on the list to the locator, through the visible entry if there is one and
// otherwise through a text kept here. A backspace takes off the last character; when none is left,
// locate returns to the top or lifts the filter.
void BrowseClass::typeOnList(const QString &characters)
{
    if (!d->opened || characters.isEmpty())
        return;
    if (m_sort < 0)
        return;
    const SortOrder &o = d->orders[size_t(m_sort)];
    if (o.locator == LocatorKind::Step) {
        // A Step locator keeps no text: each character starts a new search, so there is nothing
        // for a backspace to remove.
        if (characters != QLatin1String("\b"))
            locate(characters.right(1));
        return;
    }
    if (o.locatorEntry && d->find && d->find->isVisibleTo(m_window.window())) {
        // Typing on the list goes to the entry.
        QString text = d->find->text();
        if (characters == QLatin1String("\b"))
            text.chop(1);
        else
            text += characters;
        // setText does not count as typing, so locate has to be called here.
        d->find->setText(text);
        locate(text);
        return;
    }
    if (characters == QLatin1String("\b"))
        d->typed.chop(1);
    else
        d->typed += characters;
    locate(d->typed);
}

// Counts the rows read so far, not the records in the table; it is 0 before open.
int BrowseClass::rowCount() const
{
    return d->model ? int(d->model->rows.size()) : 0;
}

QStringList BrowseClass::rowTexts(int row) const
{
    return queueRecord(row).texts;
}

QueueRecord BrowseClass::queueRecord(int row) const
{
    if (row < 0 || row >= rowCount())
        return QueueRecord();
    return d->model->rows[size_t(row)].record;
}

// Gives 0 for a row that does not exist, which the callers take to mean no record.
RowId BrowseClass::rowId(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    return d->model->rows[size_t(row)].row.id;
}

int BrowseClass::highlighted() const
{
    if (!d->view)
        return -1;
    const QModelIndex i = d->view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Makes a row current and scrolls to it. A row outside the list, such as -1 or the last row of an
// empty list, clears the current row.
void BrowseClass::highlight(int row)
{
    if (!d->view)
        return;
    if (row < 0 || row >= rowCount()) {
        d->view->setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex index = d->model->index(row, 0);
    d->view->setCurrentIndex(index);
    d->view->scrollTo(index);
}

RowId BrowseClass::highlightedId() const
{
    return rowId(highlighted());
}

// Loads the full record behind the highlighted row into the file, as the list itself keeps only
// the row's texts and converted fields. False if no row is highlighted or the load fails.
bool BrowseClass::loadHighlighted()
{
    const RowId id = highlightedId();
    if (id == 0)
        return false;
    const FileResult r = m_file.load(id);
    return r.ok();
}

// Reads one row again and updates it in place, without moving it or applying ValidateRecord. False
// if the source no longer gives that record for the current query; the old row then stays.
bool BrowseClass::refreshRow(int row)
{
    if (!d->opened || row < 0 || row >= rowCount())
        return false;
    const RowQuery q = query();
    const RowId id = rowId(row);
    const std::optional<QVariantList> position = m_source.keyOf(q, id);
    if (!position)
        return false;
    const std::vector<SourceRow> read = m_source.fetch(q, position, RowSource::Forward, true, 1);
    // The fetch returns the first row at or after the key, so the id is checked to avoid showing a
    // neighbour in this row.
    if (read.empty() || read.front().id != id)
        return false;
    Entry &e = d->model->rows[size_t(row)];
    e.row = read.front();
    SetQueueRecord(RowView(m_source, e.row), e.record);
    e.row.stored.reset();
    Q_EMIT d->model->dataChanged(d->model->index(row, 0), d->model->index(row, d->model->columnCount() - 1));
    return true;
}

void BrowseClass::select()
{
    // If the record cannot be loaded the window stays open, so the caller does not get a completed
    // request without a record.
    if (!loadHighlighted())
        return;
    m_window.post(RequestCompleted);
}

// Runs the update procedure for the highlighted record, or for a new one, and then brings the list
// up to date. The request goes out and the response comes back through the context's global
// values.
void BrowseClass::ask(Request request)
{
    if (m_window.request() == ViewRecord || !d->update)
        return;
    std::optional<QVariantList> deletedAt;
    if (request != InsertRecord) {
        if (!loadHighlighted())
            return;
        // The key must be taken before the procedure runs, since a deleted record can no longer be
        // looked up.
        if (request == DeleteRecord)
            deletedAt = m_source.keyOf(query(), highlightedId());
    }
    WindowContext &ctx = m_window.context();
    ctx.GLOBALREQUEST() = request;
    d->update(ctx);
    const std::int32_t response = ctx.GLOBALRESPONSE();
    // Reset so that a later procedure does not find this request still standing.
    ctx.GLOBALREQUEST() = NoRequest;
    // After a deletion the list stays where the record was, on the next row or else the one above.
    // After an insert or change it goes to the saved record; if that is not in the list, or the
    // request was not completed, it returns to the highlighted one.
    if (response == RequestCompleted && request == DeleteRecord && deletedAt)
        positionAt(*deletedAt);
    else if (response != RequestCompleted || request == DeleteRecord || !locateRecord(m_file.position()))
        resetFromFile();
    if (d->view)
        d->view->setFocus();
}

// Null before open, and again once the dialog has destroyed its widgets.
QTableView *BrowseClass::view() const
{
    return d->view;
}

QAbstractItemModel *BrowseClass::model() const
{
    return d->model;
}

QLineEdit *BrowseClass::findEntry() const
{
    return d->find;
}

// Null before open and for a list without tab captions.
QTabBar *BrowseClass::tabs() const
{
    return d->tabBar;
}

// Writes the widths in column order, as in "80,120,60", under the procedure's name, where open
// reads them back; the order must therefore match the columns. The view is tested because the
// dialog may have taken it along.
void BrowseClass::saveFormat() const
{
    rt::INICLASS *settings = m_window.context().settings();
    if (!d->keepFormat || !settings || !settings->isInitialised() || !d->view)
        return;
    QStringList widths;
    for (int i = 0; i < int(d->columns.size()); ++i)
        widths.append(QString::number(d->view->columnWidth(i)));
    // A failed write is told to the user and otherwise ignored: it costs the widths, not the
    // list's work.
    if (const rt::FileError e
        = settings->Update(m_window.procedure(), QStringLiteral("ListFormat"), widths.join(QLatin1Char(',')));
        !e.ok())
        rt::tellFileError(QStringLiteral("The list's column widths could not be kept."), e);
}

} // namespace ui
