#include "platform/ui/pagedtree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>

namespace ui
{

namespace
{

// Hands the text of the keys typed on a widget to `typed`, which answers whether it took them.
class TypingFilter : public QObject
{
public:
    TypingFilter(QWidget *on, std::function<bool(const QString &)> typed)
        : QObject(on)
        , m_typed(std::move(typed))
    {
        on->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text.isEmpty() || !text.front().isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        return m_typed(text);
    }

private:
    std::function<bool(const QString &)> m_typed;
};

// Keeps a label over a tree's viewport as wide as the viewport, at its top while the tree holds no
// rows and at its bottom (where the rows would go on) once it does.
class OverViewport : public QObject
{
public:
    OverViewport(QTreeWidget *tree, QLabel *label)
        : QObject(label)
        , m_tree(tree)
        , m_label(label)
    {
        tree->viewport()->installEventFilter(this);
    }
    void place()
    {
        const QRect area = m_tree->viewport()->rect().adjusted(6, 6, -6, -6);
        const int height = std::min(area.height(), m_label->heightForWidth(area.width()));
        const int top = m_tree->topLevelItemCount() == 0 ? area.top() : area.bottom() - height;
        m_label->setGeometry(area.left(), top, area.width(), height);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_label->isVisible())
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget *m_tree;
    QLabel *m_label;
};

} // namespace

struct PagedTree::Private {
    QTreeWidget *tree;
    RowSource &source;
    Fill fill;
    int page;
    RowQuery query = {};
    RowSource::Direction order = RowSource::Forward;
    std::optional<QVariantList> first = {};
    std::optional<QVariantList> last = {};
    bool atStart = true;
    bool atEnd = true;
    bool filling = false;
    QString typed = {};
    QElapsedTimer sinceTyped = {};
    QPointer<QObject> typing = {}; // the tree's key filter, which goes with this
    QPointer<QLabel> unread = {}; // why the rows could not be read, where they would be
    OverViewport *placing = nullptr;

    QTreeWidgetItem *item(const SourceRow &row)
    {
        auto *it = new QTreeWidgetItem;
        fill(*it, row);
        return it;
    }

    // After a fetch: true when it read; else says why where the rows would be (the list's own
    // words, no box: while the server is away the record layer has told it once).
    bool read()
    {
        const std::pair<int, QString> error = source.fetchError();
        if (error.first == 0)
            return true;
        if (!unread) {
            unread = new QLabel(tree->viewport());
            unread->setObjectName(QStringLiteral("ReadStatus"));
            unread->setWordWrap(true);
            unread->setAutoFillBackground(true); // readable over the rows held
            placing = new OverViewport(tree, unread);
        }
        unread->setText(unreadRowsText(error));
        unread->show();
        placing->place();
        return false;
    }
    // A read from the start again says nothing of an earlier one until it fails too.
    void readAgain()
    {
        if (unread)
            unread->hide();
    }
};

PagedTree::PagedTree(QTreeWidget *tree, RowSource &source, Fill fill, int page)
    : d(std::make_unique<Private>(Private { tree, source, std::move(fill), std::max(2, page) }))
{
    QObject::connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, tree, [this](int value) {
        // A tree without a scroll range (emptied, or its rows all in sight) was scrolled nowhere: its
        // range catches up with a new read only later, and must not read a second page then.
        const int end = d->tree->verticalScrollBar()->maximum();
        if (d->filling || end == 0)
            return;
        if (value == end)
            readMore();
        else if (value == 0)
            readAbove();
    });
}

PagedTree::~PagedTree()
{
    delete d->typing;
    delete d->unread;
}

void PagedTree::setQuery(const RowQuery &query, RowSource::Direction order)
{
    d->query = query;
    d->order = order;
    reset();
}

void PagedTree::reset()
{
    d->tree->clear();
    d->first.reset();
    d->last.reset();
    d->atStart = true;
    d->atEnd = false;
    d->readAgain();
    readMore();
    if (d->tree->topLevelItemCount() > 0)
        d->tree->setCurrentItem(d->tree->topLevelItem(0));
}

void PagedTree::locateAsTyped()
{
    if (d->typing)
        return;
    d->typing = new TypingFilter(d->tree, [this](const QString &text) {
        // A pause longer than the keyboard interval starts a new search; a space only goes on one.
        if (!d->sinceTyped.isValid() || d->sinceTyped.elapsed() > QApplication::keyboardInputInterval())
            d->typed.clear();
        if (d->typed.isEmpty() && text.trimmed().isEmpty())
            return false;
        d->typed += text;
        d->sinceTyped.start();
        locate(d->query.rangeLow + QStringList { d->typed });
        return true;
    });
}

bool PagedTree::readMore()
{
    if (d->atEnd)
        return false;
    const std::vector<SourceRow> rows = d->source.fetch(d->query, d->last, d->order, !d->last, d->page);
    d->atEnd = int(rows.size()) < d->page;
    if (!d->read()) {
        d->atEnd = true;
        return false;
    }
    if (rows.empty())
        return false;
    d->filling = true;
    QList<QTreeWidgetItem *> items;
    for (const SourceRow &r : rows)
        items << d->item(r);
    d->tree->addTopLevelItems(items);
    if (!d->first)
        d->first = rows.front().key;
    d->last = rows.back().key;
    d->filling = false;
    return true;
}

bool PagedTree::readAbove()
{
    if (d->atStart || !d->first)
        return false;
    const RowSource::Direction up = d->order == RowSource::Forward ? RowSource::Backward : RowSource::Forward;
    const std::vector<SourceRow> rows = d->source.fetch(d->query, d->first, up, false, d->page);
    d->atStart = int(rows.size()) < d->page;
    if (!d->read()) {
        d->atStart = true;
        return false;
    }
    if (rows.empty())
        return false;
    d->filling = true;
    QList<QTreeWidgetItem *> items;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        items << d->item(*it);
    d->tree->insertTopLevelItems(0, items);
    d->first = rows.back().key;
    // The rows held stay where they were on the screen.
    d->tree->scrollToItem(d->tree->topLevelItem(int(items.size())), QAbstractItemView::PositionAtTop);
    d->filling = false;
    return true;
}

bool PagedTree::locate(const QStringList &prefix)
{
    d->tree->clear();
    d->first.reset();
    d->last.reset();
    d->atEnd = false;
    d->readAgain();
    const QVariantList at = d->source.seekKey(d->query, prefix);
    const std::vector<SourceRow> rows = d->source.fetch(d->query, at, RowSource::Forward, true, d->page);
    d->atEnd = int(rows.size()) < d->page;
    d->atStart = false;
    if (!d->read()) {
        d->atStart = d->atEnd = true;
        return false;
    }
    if (rows.empty()) {
        // Past the last row: show the last page.
        d->atEnd = true;
        const std::vector<SourceRow> tail = d->source.fetch(d->query, std::nullopt, RowSource::Backward, true, d->page);
        d->atStart = int(tail.size()) < d->page;
        if (!d->read())
            return false;
        d->filling = true;
        QList<QTreeWidgetItem *> items;
        for (auto it = tail.rbegin(); it != tail.rend(); ++it)
            items << d->item(*it);
        d->tree->addTopLevelItems(items);
        d->filling = false;
        if (!tail.empty()) {
            d->first = tail.back().key;
            d->last = tail.front().key;
            d->tree->setCurrentItem(d->tree->topLevelItem(d->tree->topLevelItemCount() - 1));
        }
        return false;
    }
    d->filling = true;
    QList<QTreeWidgetItem *> items;
    for (const SourceRow &r : rows)
        items << d->item(r);
    d->tree->addTopLevelItems(items);
    d->first = rows.front().key;
    d->last = rows.back().key;
    d->tree->setCurrentItem(d->tree->topLevelItem(0));
    d->filling = false;
    return true;
}

} // namespace ui
