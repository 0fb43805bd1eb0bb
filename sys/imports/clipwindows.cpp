/*
 * Lets the user paste labelled text, turn it into contact field values and maintain the mapping
 * behind it. Opening the window loads the mapping and takes a copy of the clipboard; Format fills
 * m_rows from that text, and the two copying buttons work from m_rows alone. Mapping edits change
 * m_list, are saved at once and are redrawn, with GetMappingRecord2 as the dialog for a single
 * row. Formatting itself, the copy buffer and storage are left to clipimport.
 */
#include "sys/imports/clipwindows.h"

#include "data/dispatchers.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/store/error.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/clipimport.h"
#include "sys/imports/importwindows.h"
#include "sys/records.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

namespace kmsys
{

namespace
{

// Returns the widget it was given, so that creating, naming and storing it fit in one expression.
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// The dialog for one mapping row. It works on its own copies of label, number and name, which
// GetMappingRecord2 hands back only after OK.
class GetMappingRecord2Window : public ui::WindowManager
{
public:
    GetMappingRecord2Window(ui::WindowContext &context, CIMPORTFIELDMAP &map, const QString &label,
        std::int16_t toNo, const QString &toName)
        : WindowManager(context, QStringLiteral("GetMappingRecord2"))
        , m_map(map)
        , label(label)
        , toNo(toNo)
        , toName(toName)
    {
    }

    // Stays 1 unless ok() accepts the input, so closing the window in any other way counts as
    // cancelled.
    std::int16_t result = 1;
    QString label;
    std::int16_t toNo;
    QString toName;

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Change Field Mapping"));
        m_label = addEntry(addRow(QStringLiteral("Field Label:")), QStringLiteral("FROMNAME"), 30);
        m_label->setText(label);
        QHBoxLayout *row = addRow(QStringLiteral("Map To Kestrova Field:"));
        m_field = addEntry(row, QStringLiteral("TONAME"), 30);
        m_field->setText(toName);
        addButton(QStringLiteral("LookupField"), QStringLiteral("..."), [this] { pick(); }, row);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); }, buttons);
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        return rt::Level::Benign;
    }

private:
    void pick()
    {
        // A result of 0 means no field was chosen, and the row keeps the one it had.
        if (const std::int16_t n = SelectMapToField(context(), m_map)) {
            toNo = n;
            m_field->setText(rt::clip(m_map.FIELDNAME(n)));
        }
    }

    // Accepts the row only with both texts filled and a field number that matches the typed name.
    // Otherwise it returns before posting the completion, so the window stays open for a
    // correction.
    void ok()
    {
        const QString typed = m_field->text().trimmed();
        if (typed.isEmpty()) {
            m_field->setFocus();
            return;
        }
        if (m_label->text().trimmed().isEmpty()) {
            m_label->setFocus();
            return;
        }
        // A name typed by hand must name a field: a row without a number would fill nothing.
        if (toNo == 0 || !rt::equalsFixed(m_map.FIELDNAME(toNo), typed)) {
            const std::optional<TargetField> target = targetFieldNamed(m_map, typed);
            if (!target || target->number == 0) {
                rt::message(QStringLiteral("There is no contact field named ") + typed + u'.');
                m_field->setFocus();
                return;
            }
            toNo = target->number;
        }
        label = m_label->text();
        // Takes the name from the number, so the row shows the field's own spelling and not the
        // typed one.
        toName = rt::clip(m_map.FIELDNAME(toNo));
        result = 0;
        post(ui::RequestCompleted);
    }

    // Held by reference: the caller's map must outlive the dialog.
    CIMPORTFIELDMAP &m_map;
    QLineEdit *m_label = nullptr;
    QLineEdit *m_field = nullptr;
};

// The copy and paste window. Rows of m_list and items of m_mapping stand in the same order, so a
// position in the tree serves as an index into the list; whatever changes m_list must call
// showMapping afterwards.
class ImportContactClipBoardWindow : public ui::WindowManager
{
public:
    explicit ImportContactClipBoardWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ImportContactClipBoard"))
        , m_db(records(context))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Multi-Fields Copy & Paste for Contact Profile"));
        setHelpTopic(QStringLiteral("kestrova.chm::edit/MultifieldContactCopyPaste.htm"));
        // The order of these steps matters: the saved mapping holds field numbers only and needs
        // the loaded map for their names, and the delimiter text must be read before buildMapping
        // puts it in its entry.
        m_map.LOADCONTACTFIELDS();
        m_list = clipboardMapping(m_db, m_map, m_delimiterText);
        m_tabs = named(new QTabWidget(window()), QStringLiteral("Tabs"));
        layout()->addWidget(m_tabs);
        buildGeneral();
        buildMapping();
        showMapping();
        window()->resize(760, 560);
        return rt::Level::Benign;
    }

private:
    // Lays out the first page: the source text above, its formatted result below as a table and as
    // plain text.
    void buildGeneral()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        auto *top = new QHBoxLayout;
        box->addLayout(top);
        top->addWidget(new QLabel(QStringLiteral("Clipboard content:"), page));
        top->addStretch();
        addButton(QStringLiteral("Clear"), QStringLiteral("Clear"), [this] { m_clipboard->clear(); }, top);
        m_clipboard = named(new QPlainTextEdit(page), QStringLiteral("CLIPBOARD_CONTENT"));
        // The clipboard is data only: it is shown and read as plain text.
        m_clipboard->setPlainText(QApplication::clipboard()->text().left(2000));
        box->addWidget(m_clipboard, 1);
        auto *inner = named(new QTabWidget(page), QStringLiteral("FormattedTabs"));
        m_formatted = named(new QTreeWidget(inner), QStringLiteral("FORMATTED"));
        m_formatted->setHeaderLabels({ QStringLiteral("Field Name"), QStringLiteral("Value") });
        m_formatted->setRootIsDecorated(false);
        m_formatted->setColumnWidth(0, 220);
        inner->addTab(m_formatted, QStringLiteral("Formatte&d"));
        m_text = named(new QPlainTextEdit(inner), QStringLiteral("FORMATTEDTEXT"));
        m_text->setReadOnly(true);
        inner->addTab(m_text, QStringLiteral("Te&xt"));
        box->addWidget(inner, 1);
        auto *buttons = new QHBoxLayout;
        box->addLayout(buttons);
        addButton(QStringLiteral("Format"), QStringLiteral("F&ormat"), [this] { format(); }, buttons);
        addButton(QStringLiteral("MultiCopy"), QStringLiteral("M&ulti Fields Copy"), [this] { copy(); }, buttons);
        addButton(QStringLiteral("Create"), QStringLiteral("C&reate"), [this] { create(); }, buttons)
            ->setToolTip(QStringLiteral("Create Contact Profile"));
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        m_tabs->addTab(page, QStringLiteral("&General"));
    }

    void buildMapping()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        m_mapping = named(new QTreeWidget(page), QStringLiteral("MAPPING"));
        m_mapping->setHeaderLabels({ QStringLiteral("Field Label"), QStringLiteral("Map To Kestrova Contact Field") });
        m_mapping->setRootIsDecorated(false);
        m_mapping->setColumnWidth(0, 240);
        box->addWidget(m_mapping, 1);
        QObject::connect(m_mapping, &QTreeWidget::itemDoubleClicked, window(), [this] { change(); });
        auto *row = new QHBoxLayout;
        box->addLayout(row);
        row->addWidget(new QLabel(QStringLiteral("Field delimiter:"), page));
        m_delimiter = named(new QLineEdit(m_delimiterText, page), QStringLiteral("FIELDDELIMITER"));
        // One character at most. An emptied entry is possible, and format() checks for it.
        m_delimiter->setMaxLength(1);
        m_delimiter->setMaximumWidth(40);
        row->addWidget(m_delimiter);
        row->addStretch();
        // editingFinished also comes when the entry merely loses focus, so the comparison avoids a
        // write when nothing was changed.
        QObject::connect(m_delimiter, &QLineEdit::editingFinished, window(), [this] {
            if (m_delimiter->text() != m_delimiterText) {
                m_delimiterText = m_delimiter->text();
                save();
            }
        });
        auto *buttons = new QHBoxLayout;
        box->addLayout(buttons);
        addButton(QStringLiteral("Insert"), QStringLiteral("Insert"), [this] { insert(); }, buttons);
        addButton(QStringLiteral("Change"), QStringLiteral("Change"), [this] { change(); }, buttons);
        addButton(QStringLiteral("Delete"), QStringLiteral("Delete"), [this] { remove(); }, buttons);
        m_tabs->addTab(page, QStringLiteral("Field &Mapping"));
    }

    // Rebuilds the tree from m_list and highlights `current`. A position outside the list, such as
    // -1, highlights nothing.
    void showMapping(int current = 0)
    {
        m_mapping->clear();
        for (const MappingRow &row : m_list)
            m_mapping->addTopLevelItem(new QTreeWidgetItem({ row.QFROMNAME.str(), row.QTONAME.str() }));
        if (current >= 0 && current < m_mapping->topLevelItemCount())
            m_mapping->setCurrentItem(m_mapping->topLevelItem(current));
    }

    // Writes the whole list with the delimiter now in the entry. Defaults on show are written too,
    // so after the first successful save clipboardMapping reads the record and no longer the
    // default mapping.
    void save()
    {
        m_delimiterText = m_delimiter->text();
        if (const int e = saveClipboardMapping(m_db, m_list, m_delimiterText))
            rt::message(QStringLiteral("Error in saving setting.|") + store::Error { e }.text());
    }

    void insert()
    {
        // The same limit as the 30 pairs of the copy buffer.
        if (m_list.size() >= 30) {
            rt::message(QStringLiteral("Cannot insert more than ") + QString::number(30) + QStringLiteral(" mapping."));
            return;
        }
        QString label, name;
        std::int16_t no = 0;
        if (GetMappingRecord2(context(), 1, m_map, label, no, name) == 0) {
            MappingRow row;
            row.QFROMNAME = label;
            row.QTONAME = name;
            row.QTONO = no;
            insertSortedRow(m_list, row);
        }
        save();
        // Keeps the highlighted position, not the row: a new row sorted in above moves the others
        // down under it. With nothing highlighted the position is -1.
        showMapping(m_mapping->currentIndex().row());
    }

    void change()
    {
        // -1 without a highlighted row. A double click arrives here too.
        const int at = m_mapping->currentItem() ? m_mapping->indexOfTopLevelItem(m_mapping->currentItem()) : -1;
        if (at < 0 || at >= int(m_list.size()))
            return;
        MappingRow &row = m_list[std::size_t(at)];
        QString label = row.QFROMNAME.str(), name = row.QTONAME.str();
        std::int16_t no = row.QTONO;
        // Copies are passed in, and the row takes them over only on 0, so a cancelled dialog
        // leaves it as it was. The row is changed in place and keeps its position.
        if (GetMappingRecord2(context(), 2, m_map, label, no, name) == 0) {
            row.QFROMNAME = label;
            row.QTONAME = name;
            row.QTONO = no;
        }
        save();
        showMapping(at);
    }

    void remove()
    {
        const int at = m_mapping->currentItem() ? m_mapping->indexOfTopLevelItem(m_mapping->currentItem()) : -1;
        if (at < 0 || at >= int(m_list.size())) {
            rt::message(QStringLiteral("No highlighted record."));
            return;
        }
        m_list.erase(m_list.begin() + at);
        save();
        // Highlights the row that moved up, or the new last one: deleting position 4 of five rows
        // gives min(4, 3) = 3. When the list becomes empty this is -1 and nothing is highlighted.
        showMapping(std::min(at, int(m_list.size()) - 1));
    }

    // Replaces m_rows with the result for the present text, delimiter and mapping. Later edits to
    // any of these reach the copy only after another Format.
    void format()
    {
        if (rt::clip(m_delimiter->text()).isEmpty()) {
            rt::message(QStringLiteral("No field delimiter."));
            // Tab 1 is the mapping page, added second in Init, where the delimiter is entered.
            m_tabs->setCurrentIndex(1);
            m_delimiter->setFocus();
            return;
        }
        m_rows = formatClipboardText(m_clipboard->toPlainText(), m_delimiter->text(), m_list);
        m_formatted->clear();
        QString text;
        for (const FormattedRow &row : m_rows) {
            m_formatted->addTopLevelItem(new QTreeWidgetItem({ row.field, row.value }));
            // Each value is preceded by a line break, so the text begins with an empty line.
            text += u'\n' + row.value;
        }
        m_text->setPlainText(text);
    }

    // False when there are no formatted rows; the buffer then keeps its earlier content. create()
    // uses this answer to stop.
    bool copy()
    {
        if (m_rows.empty()) {
            rt::message(QStringLiteral("No formattted data."));
            return false;
        }
        fillMultiCopyBuffer(m_rows);
        return true;
    }

    void create()
    {
        // The buffer is filled before the other library is called. That library is reached through
        // the registry of dispatchers, and when it has none registered the user is told that the
        // command is not available.
        if (!copy())
            return;
        if (const LibraryDispatcher kmcrm = libraryDispatcher(QStringLiteral("kmcrm")))
            kmcrm(QString(), QString(), 49);
        else
            commandNotAvailable();
    }

    abc::Context &m_db;
    // Loaded in Init and lent by reference to each mapping dialog.
    CIMPORTFIELDMAP m_map;
    std::vector<MappingRow> m_list;
    // The result of the last Format; empty until then.
    std::vector<FormattedRow> m_rows;
    QString m_delimiterText;
    QTabWidget *m_tabs = nullptr;
    QPlainTextEdit *m_clipboard = nullptr;
    QTreeWidget *m_formatted = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QTreeWidget *m_mapping = nullptr;
    QLineEdit *m_delimiter = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeImportContactClipBoard(ui::WindowContext &context)
{
    return std::make_unique<ImportContactClipBoardWindow>(context);
}

// Runs the dialog and returns 0 after OK, otherwise 1. Request 2 opens it on the values passed in;
// any other request opens it blank with field number 0. The caller's variables are written only on
// 0, so they can be passed without a copy being kept.
std::int16_t GetMappingRecord2(ui::WindowContext &context, std::int16_t request, CIMPORTFIELDMAP &map, QString &label,
    std::int16_t &toNo, QString &toName)
{
    GetMappingRecord2Window window(context, map, request == 2 ? label : QString(), request == 2 ? toNo : std::int16_t(0),
        request == 2 ? toName : QString());
    window.run();
    if (window.result == 0) {
        label = window.label;
        toNo = window.toNo;
        toName = window.toName;
    }
    return window.result;
}

} // namespace kmsys
