#pragma once

#include "platform/ui/requests.h"
#include "platform/ui/rowsource.h"

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QLineEdit;
class QTabBar;
class QTableView;
class QTreeView;

namespace ui
{

class WindowContext;
class WindowManager;
namespace detail
{
struct BrowseEntry;
}

// One row of a list as it is read: the source's field texts by name or index.
class RowView
{
public:
    RowView(const RowSource &source, const SourceRow &row)
        : m_source(source)
        , m_row(row)
    {
    }
    RowId id() const { return m_row.id; }
    QString text(int field) const { return m_source.text(m_row, field); }
    QString text(const QString &field) const { return text(m_source.indexOf(field)); }
    // The row as read, with the record it keeps (SourceRow::stored) while the list reads it.
    const SourceRow &row() const { return m_row; }

private:
    const RowSource &m_source;
    const SourceRow &m_row;
};

// What a list shows of a row: one text per column, and the row's colours (invalid: the
// list's own). SetQueueRecord fills it.
struct QueueRecord {
    QStringList texts;
    QColor foreground;
    QColor background;
    QColor selectedForeground; // the text while the row is highlighted
    bool bold = false; // the row's text in bold (an unread mail)
};

// Widens each column of a tree list that is narrower than its header text, so that no header
// is cut at the list's opening size (lists of the browse framework do this themselves).
void showHeadersWhole(QTreeView *view);

// The model role that carries a row's selected text colour.
inline constexpr int SelectedForegroundRole = Qt::UserRole + 40;

// Draws a highlighted row in its own selected text colour where it has one.
class RowColourDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

enum class LocatorKind {
    None,
    Incremental, // typed text accumulates; the list goes to the first row at or after it
    Step, // each typed character goes to the first row starting with it
    Filter, // the list keeps only the rows whose field starts with the text
    Contains, // the list keeps only the rows whose field contains the text
};

// A sort order: a key of the source, a range on its leading components, a filter written as
// code, and a locator on a field of the key.
struct SortOrder {
    QString key; // key name as the source names it
    QStringList rangeLow; // plain texts of the key's first components
    QStringList rangeHigh; // empty: the same as rangeLow (a range on one value)
    std::function<bool(const RowView &)> filter; // false drops the row
    std::vector<RowCondition> conditions; // typed conditions the source applies as it reads
    LocatorKind locator = LocatorKind::Incremental;
    QString locatorField; // empty: the key's first component after the range
    QString locatorPicture; // a date or number locator reads the typed text by it
    bool locatorEntry = true; // false: fed from typing on the list

    // Built in one expression: SortOrder::on("PK_TYPE1").range({type}).locate(LocatorKind::Step).
    static SortOrder on(const QString &key)
    {
        SortOrder o;
        o.key = key;
        return o;
    }
    SortOrder &range(const QStringList &low, const QStringList &high = {})
    {
        rangeLow = low;
        rangeHigh = high;
        return *this;
    }
    SortOrder &where(std::function<bool(const RowView &)> keep)
    {
        filter = std::move(keep);
        return *this;
    }
    // A typed condition: the source reads only the rows that meet it (unlike `where`, which tests
    // each row after it was read). An equal test alone is read through a key that leads with its
    // field and goes on with the order's key, when there is one (the first such condition given).
    SortOrder &when(RowCondition condition)
    {
        conditions.push_back(std::move(condition));
        return *this;
    }
    SortOrder &locate(LocatorKind kind, const QString &field = {}, const QString &picture = {})
    {
        locator = kind;
        locatorField = field;
        locatorPicture = picture;
        return *this;
    }
    SortOrder &typedOnList()
    {
        locatorEntry = false;
        return *this;
    }
};

// A list over a table or view (BrowseClass): sort orders chosen by tabs, locators, a model that
// reads by key position a batch at a time, colours per row, select mode, and the standard buttons
// that call the list's form. It builds its controls into its window's layout:
//   "Tabs" (when more than one tab), "List", "Find" (the locator entry, with its prompt), and the
//   buttons "Select", "Insert", "Change", "Delete".
// Windows override ResetSort, SetQueueRecord and ValidateRecord for their own rules.
class BrowseClass
{
public:
    enum RecordStatus { RecordOk, RecordFiltered, RecordOutOfRange };

    BrowseClass(WindowManager &window, RowSource &source, RecordFile &file);
    virtual ~BrowseClass();
    BrowseClass(const BrowseClass &) = delete;
    BrowseClass &operator=(const BrowseClass &) = delete;

    WindowManager &window() const { return m_window; }
    RowSource &source() const { return m_source; }
    RecordFile &file() const { return m_file; }

    // Set-up, in Init.
    int addSortOrder(const SortOrder &order);
    SortOrder &sortOrder(int index);
    // One tab per caption; by default tab n shows sort order n.
    void addTab(const QString &caption);
    void addColumn(const QString &header, const QString &field, const QString &picture = QString(), int width = 0);
    void addColumn(const QString &header, std::function<QString(const RowView &)> value, int width = 0);
    // The column shows `lookup`'s text, read from the other table in the statement that reads the
    // rows; where the source cannot read it there, the column's own value stands.
    void lookUp(int column, const RowLookup &lookup);
    // Numbers stand right-aligned by themselves; this aligns another column (a date) so too.
    void alignRight(int column);
    // Centres a column's values (a number that names a kind).
    void alignCentre(int column);
    // A new heading for a column, also once the list is open (a list whose columns the user picks).
    void setColumnHeader(int column, const QString &header);
    // The form procedure the buttons call on the window's context, with GLOBALREQUEST set.
    void setUpdateProcedure(std::function<void(WindowContext &)> procedure);
    // Which buttons exist; view-only lists have none of Insert, Change, Delete.
    void setButtons(bool insert, bool change, bool del);
    void setFindPrompt(const QString &prompt);
    // Rows read per batch (the list reads more as it scrolls).
    void setBatchSize(int rows);
    // How many rows a filter tested after reading may pass over in one read before the list stops
    // and says how far it has searched (the "ReadStatus" line); scrolling reads on from there.
    void setReadBudget(int rows);
    // The "ReadStatus" line: empty unless the last read stopped before filling the list.
    QString readStatus() const;
    // Builds the controls and reads the first rows; call at the end of Init.
    void open();

    // Hooks.
    // Chooses the sort order from the tab (the default: tab n is sort order n) through SetSort;
    // returns the order.
    virtual int ResetSort(bool force);
    // Fills what the list shows of a row (the default: the columns' texts, no colours).
    virtual void SetQueueRecord(const RowView &row, QueueRecord &record);
    // Whether a row belongs in the list (the default: the sort order's filter).
    virtual RecordStatus ValidateRecord(const RowView &row);
    // The rows of one read, before ValidateRecord is asked about each (the default: nothing); a list
    // whose filter looks at other tables can read what it needs for all of them at once. What it
    // answers is released once they are validated.
    virtual std::shared_ptr<void> ValidatingRows(const std::vector<SourceRow> &rows)
    {
        Q_UNUSED(rows);
        return nullptr;
    }
    // Read snapshots held while a screen is read (the default: the source's own); a list whose rows
    // look up other tables through a context of its own adds that context's.
    virtual std::shared_ptr<void> HoldReads() { return m_source.holdSnapshot(); }
    // The rows of one read that passed ValidateRecord, before each is filled (the default: nothing); a
    // list that shows records of other tables beside each row can read them here for all at once. What
    // it answers is released once those rows are filled, so nothing read ahead outlives its screen.
    virtual std::shared_ptr<void> ReadingRows(const std::vector<SourceRow> &rows)
    {
        Q_UNUSED(rows);
        return nullptr;
    }

    // Makes a sort order current and reads the list in it (when it changed or `force`), keeping
    // the highlighted record; returns the current order.
    int SetSort(int order, bool force);

    // Reading and position.
    int currentSort() const { return m_sort; }
    // What the list reads in the current sort order (with the filter locator's text).
    RowQuery query() const;
    int currentTab() const;
    void selectTab(int tab);
    // Reads the list again, keeping the highlighted record when it is still there.
    void resetFromFile();
    // Reads the list again from the top.
    void resetFromStart();
    // Reads the list's last rows by the key, backwards from its end, and highlights the last
    // (Ctrl+End), however many rows lie between; the rows above are read as the list scrolls up.
    void readFromEnd();
    // Puts the highlight on a record (reading the list around it).
    bool locateRecord(RowId id);
    // Feeds a locator: the entry's text or characters typed on the list.
    void locate(const QString &text);
    // Feeds the current sort order's locator with text typed elsewhere (an entry the user left),
    // showing it in the "Find" entry when that drives the locator. Returns how many rows begin with
    // it in the locator's field: 0, 1, or 2 for more than one.
    int primeLocator(const QString &text);
    // Characters typed on the list ("\b" takes the last one back).
    void typeOnList(const QString &characters);
    // Reads the rows above the first one held (the list scrolled to its top); false at the start.
    bool readAbove();

    // What the list holds now (the rows read so far, top to bottom).
    int rowCount() const;
    QStringList rowTexts(int row) const;
    QueueRecord queueRecord(int row) const;
    RowId rowId(int row) const;
    int highlighted() const;
    void highlight(int row);
    RowId highlightedId() const;
    // Reads the highlighted row into the record buffer.
    bool loadHighlighted();
    // Reads one row held again (after the window changed its record) and redraws it; false when the
    // record is gone from the query.
    bool refreshRow(int row);

    // The standard actions of the buttons.
    void select();
    void ask(Request request);

    QTableView *view() const;
    QAbstractItemModel *model() const;
    QLineEdit *findEntry() const;
    QTabBar *tabs() const;

    // The list's column widths kept in the window's settings ("ListFormat" under the procedure).
    void saveFormat() const;
    // Whether the list keeps its column widths between calls (on by default; the lookups keep none).
    // Set before open().
    void setKeepsFormat(bool keep);

private:
    struct Private;
    using Entry = detail::BrowseEntry;
    int locatorField() const;
    void read(const std::optional<QVariantList> &from, int direction, bool inclusive, std::vector<Entry> &out,
        bool &reachedEnd);
    void positionAt(const QVariantList &position);

    WindowManager &m_window;
    RowSource &m_source;
    RecordFile &m_file;
    int m_sort = -1;
    std::unique_ptr<Private> d;
};

} // namespace ui
