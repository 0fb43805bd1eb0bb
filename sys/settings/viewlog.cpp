/*
 * Shows a text file in a list and lets the user search and print it. The file is read once, while
 * the window is being set up; search and print then work on the list's rows, so later changes to
 * the file do not appear. WrappedLines gives each row the height its wrapped text needs, and
 * SearchWindow returns the text to look for. ViewLog starts the window through startThread, while
 * makeViewLog builds it on a context the caller already has.
 */
#include "sys/settings/viewlog.h"

#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

#include <algorithm>

namespace
{

// Most characters one row takes; a line of 600 becomes rows of 255, 255 and 90.
constexpr int kLineWidth = 255;

// Lines as wide as the list shows them, wrapped below one another: a refusal's reason reads whole
// without scrolling sideways.
class WrappedLines : public QStyledItemDelegate
{
public:
    // The list is also the delegate's parent and deletes it, so the reference held here stays
    // valid for the delegate's life.
    explicit WrappedLines(QListView &list)
        : QStyledItemDelegate(&list)
        , m_list(list)
    {
    }
    // The width is set to the viewport's before the base class measures, so the height returned is
    // that of the wrapped text. The result is then capped at the same width, so a long unbroken
    // word cannot make the row wider than the view.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem wrapped(option);
        wrapped.rect.setWidth(m_list.viewport()->width());
        wrapped.features |= QStyleOptionViewItem::WrapText;
        return QStyledItemDelegate::sizeHint(wrapped, index).boundedTo(
            QSize(m_list.viewport()->width(), QWIDGETSIZE_MAX));
    }

private:
    QListView &m_list;
};

// The search dialog: the text to find.
class SearchWindow : public ui::WindowManager
{
public:
    explicit SearchWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("TextSearch"))
    {
    }
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Search"));
        m_text = new QLineEdit(window());
        m_text->setObjectName(QStringLiteral("FINDTEXT"));
        layout()->addWidget(m_text);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("Find"), QStringLiteral("&Find"),
            [this] {
                // Copied before completion is posted, so found() can be read after run returns; on
                // Cancel it stays empty.
                m_found = m_text->text();
                post(ui::RequestCompleted);
            },
            buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        return rt::Level::Benign;
    }
    const QString &found() const { return m_found; }

private:
    QLineEdit *m_text = nullptr;
    QString m_found;
};

class ViewLogWindow : public ui::WindowManager
{
public:
    ViewLogWindow(ui::WindowContext &context, QString file)
        : WindowManager(context, QStringLiteral("ViewLog"))
        , m_file(std::move(file))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("View File"));
        window()->setSizeGripEnabled(true);
        setRemembersPlacement(true);
        m_list = new QListWidget(window());
        m_list->setObjectName(QStringLiteral("LIST"));
        m_list->setFont(QFont(QStringLiteral("Courier New")));
        m_list->setWordWrap(true);
        // Wrapped rows differ in height, so the list must not assume one size for all.
        m_list->setUniformItemSizes(false);
        // Lays the rows out again when the window is resized, since a new width changes where
        // lines wrap.
        m_list->setResizeMode(QListView::Adjust);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setItemDelegate(new WrappedLines(*m_list));
        layout()->addWidget(m_list);
        auto *name = new QLabel(QStringLiteral("Log File Name: ") + m_file, window());
        name->setObjectName(QStringLiteral("FILENAME"));
        layout()->addWidget(name);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("Print"), QStringLiteral("&Print..."), [this] { print(); }, buttons);
        addButton(
            QStringLiteral("Search"), QStringLiteral("&Search..."), [this] { search(); }, buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        load();
        // Wide enough for a line's date, time and a hundred characters of its text, within a
        // 1024-pixel screen.
        const int wide = m_list->fontMetrics().horizontalAdvance(QString(120, u'0'));
        // If a zero is 8 pixels wide, 120 of them take 960; adding 60 gives 1020, which is cut to
        // 980.
        window()->resize(std::min(wide + 60, 980), std::max(window()->sizeHint().height(), 420));
        return rt::Level::Benign;
    }

private:
    void load()
    {
        QFile f(m_file);
        // A file that cannot be opened leaves the list empty, with its name still shown below.
        if (!f.open(QIODevice::ReadOnly))
            return;
        while (!f.atEnd()) {
            QString line = QString::fromUtf8(f.readLine());
            // Removes both LF and CRLF line ends, which would otherwise be part of the row's text.
            while (line.endsWith(u'\n') || line.endsWith(u'\r'))
                line.chop(1);
            // A longer line goes on in the next rows, as a reader of fixed-length lines shows it.
            do {
                // Runs at least once per line, so an empty line keeps a row of its own.
                m_list->addItem(line.left(kLineWidth));
                line = line.mid(kLineWidth);
            } while (!line.isEmpty());
        }
    }

    void search()
    {
        SearchWindow dialog(context());
        if (dialog.run() != ui::RequestCompleted || dialog.found().isEmpty())
            return;
        const int start = std::max(0, m_list->currentRow());
        for (int i = 0; i < m_list->count(); ++i) {
            // Begins below the current row and wraps round, reaching the current row last: with 10
            // rows and row 7 current, the order is 8, 9, 0 up to 7. With no current row the search
            // starts at row 1 and ends at row 0. An empty list never enters the loop, so there is
            // no remainder by zero.
            const int row = (start + 1 + i) % m_list->count();
            if (m_list->item(row)->text().contains(dialog.found(), Qt::CaseInsensitive)) {
                m_list->setCurrentRow(row);
                return;
            }
        }
    }

    void print()
    {
        QPrinter printer;
        QPrintDialog dialog(&printer, window());
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Built from the rows, so a line split for the list prints as several lines too.
        QStringList lines;
        for (int i = 0; i < m_list->count(); ++i)
            lines << m_list->item(i)->text();
        QTextDocument doc;
        doc.setDefaultFont(QFont(QStringLiteral("Courier New"), 9));
        doc.setPlainText(lines.join(u'\n'));
        doc.print(&printer);
    }

    QString m_file;
    QListWidget *m_list = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewLog(ui::WindowContext &context, const QString &logFile)
{
    return std::make_unique<ViewLogWindow>(context, logFile);
}

int ViewLog(const QString &logFile, QMdiArea *area)
{
    // The path is captured by value, so the factory does not depend on the caller's string still
    // existing when it runs.
    return ui::WindowManager::startThread(
        [logFile](ui::WindowContext &context) { return makeViewLog(context, logFile); }, area);
}
