/*
 * Lets the user describe a product file, try its first lines and run the import. The main window
 * loads the stored settings into its entries, and take() reads the entries back into m_settings,
 * from which both the test and the run work. Start checks the entries, runs importProducts in a
 * process window on a separate Context and then stores the settings; Test reads a few lines in
 * memory and shows them in a second window. The income category and stock location are checked
 * against their tables, with the record buffers of m_db passing the chosen code back from the
 * lookups.
 */
#include "sys/imports/productwindows.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/stc_loc.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/csvwindows.h"
#include "sys/imports/productimport.h"
#include "sys/lookups/importlog.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/products.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <utility>

namespace kmsys
{

namespace
{

// Label n belongs to field n + 1 as readProductLine() numbers the fields, so the order here must
// follow that function.
const char *const kFieldLabels[ProductImportSettings::kShown] = { "1. Product Code:", "2. Description:",
    "3. Detailed Description:", "4. Unit:", "5. Selling Price1:", "6. Selling Price2:", "7. Selling Price3:",
    "8. Selling Price4:", "9. Selling Price5:", "10. Product Group", "11. Vendor Code" };

// Shows the test rows in a list. It keeps a reference to the caller's rows and not a copy, so they
// must outlive the window.
class ImportProductTestWindow : public ui::WindowManager
{
public:
    ImportProductTestWindow(ui::WindowContext &context, const std::vector<ProductTestRow> &rows)
        : WindowManager(context, QStringLiteral("ImportProductTest"))
        , m_rows(rows)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Test Import Data"));
        auto *list = named(new QTreeWidget(window()), QStringLiteral("List"));
        list->setRootIsDecorated(false);
        QStringList headers { QStringLiteral("Product Code"), QStringLiteral("Description"),
            QStringLiteral("Detailed Description"), QStringLiteral("Unit") };
        for (int p = 1; p <= 5; ++p)
            headers << QStringLiteral("Selling Price%1").arg(p);
        headers << QStringLiteral("Group") << QStringLiteral("Vendor Code");
        list->setHeaderLabels(headers);
        // The cells must come in the order of the headers: four texts, five prices, then group and
        // vendor code, eleven in all.
        for (const ProductTestRow &r : m_rows) {
            QStringList cells { r.PROD_CODE, r.DESC1, r.DESC2, r.UNIT };
            for (const rt::Decimal &price : r.PRICE)
                cells << price.toString(4);
            cells << r.PRODGRP << r.VENDORCODE;
            auto *item = new QTreeWidgetItem(cells);
            // Columns 4 to 8 hold the five prices, right after the four text columns.
            for (int c = 4; c < 9; ++c)
                item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
            // The item was made without a parent; from here on the list owns it.
            list->addTopLevelItem(item);
        }
        list->header()->resizeSection(2, 200);
        layout()->addWidget(list);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        buttons->addStretch();
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        window()->resize(900, 320);
        return rt::Level::Benign;
    }

private:
    const std::vector<ProductTestRow> &m_rows;
};

// The entries are the working copy of the settings: showSettings() fills them once at the start,
// and take() must run before m_settings is used for a test or an import.
class ImportProductWindow : public ui::WindowManager
{
public:
    explicit ImportProductWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ImportProduct"))
        , m_db(records(context))
    {
    }

    rt::Level Init() override
    {
        // The path and the settings are needed further down, by the log check, the import buttons
        // and showSettings().
        m_logPath = productImportLogPath();
        m_settings = readProductImportSettings(m_db);
        CheckLogFileSize(m_logPath);
        // Both tables serve the code checks in exists(), so they are opened before the user can
        // type a code.
        for (abc::FileManager *f : { &kmdata::Access_GLEDGER(m_db), &kmdata::Access_STC_LOC(m_db) })
            GV_CHKOPEN.openShown(*f, QStringLiteral("S"));
        setTitle(QStringLiteral("Import Products"));
        setHelpTopic(QStringLiteral("kestrova.chm::Import\\ImportProduct.htm"));
        m_tabs = named(new QTabWidget(window()), QStringLiteral("Tabs"));
        layout()->addWidget(m_tabs);
        buildGeneral();
        buildPositions();
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addImportButtons(*this, buttons, [this] { start(); }, m_logPath);
        keepAtBottom(buttons);
        // Has to come after both pages are built, because it writes into their entries.
        showSettings();
        window()->resize(620, 520);
        return rt::Level::Benign;
    }

private:
    // Adds a row of label, entry and lookup button to the grid and returns the entry. `width` is
    // the greatest number of characters, not a size on screen.
    QLineEdit *entryRow(QGridLayout *grid, int row, const QString &label, const QString &name, int width,
        std::function<void()> lookup)
    {
        // The grid must already sit in the page's layout, as parentWidget() gives null for one
        // that has no parent yet. That is why buildGeneral() adds the grid to its box before the
        // first row.
        QWidget *page = grid->parentWidget();
        grid->addWidget(new QLabel(label, page), row, 0);
        auto *entry = named(new QLineEdit(page), name);
        entry->setMaxLength(width);
        grid->addWidget(entry, row, 1);
        auto *button = new QHBoxLayout;
        grid->addLayout(button, row, 2);
        addButton(QStringLiteral("Lookup_") + name, QStringLiteral("..."), std::move(lookup), button);
        return entry;
    }

    void buildGeneral()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        box->addWidget(new QLabel(QStringLiteral("CSV File Format Import."), page));
        auto *grid = new QGridLayout;
        box->addLayout(grid);
        // The lambda captures `this` and reads m_file when clicked; at this point the member has
        // not been assigned yet.
        m_file = entryRow(grid, 0, QStringLiteral("Import File Name:"), QStringLiteral("FILENAME1"), 255,
            [this] { chooseCsvFile(m_file); });
        m_file->setMinimumWidth(320);
        m_gl = entryRow(grid, 1, QStringLiteral("Income Category:"), QStringLiteral("GLCODE"), 10,
            [this] { pick(Lookup::Income, true); });
        m_loc = entryRow(grid, 2, QStringLiteral("Default stock location:"), QStringLiteral("DEF_LOC"), 10,
            [this] { pick(Lookup::Location, true); });
        // A code is checked when the user has typed one, not each time the cursor passes by.
        for (auto [entry, kind] : { std::pair { m_gl, Lookup::Income }, std::pair { m_loc, Lookup::Location } }) {
            // textEdited is not raised by setText(), so neither showSettings() nor a code taken
            // from a lookup marks the entry as edited. `kind = kind` gives the handler its own
            // copy of the loop's value.
            QObject::connect(entry, &QLineEdit::textEdited, window(), [this, kind = kind] { m_edited[int(kind)] = true; });
            QObject::connect(entry, &QLineEdit::editingFinished, window(), [this, kind = kind] {
                // The mark is cleared before validate() runs, so a second editingFinished, raised
                // while the lookup has the focus, does not start another check.
                if (std::exchange(m_edited[int(kind)], false))
                    validate(kind);
            });
        }
        m_update = named(new QCheckBox(QStringLiteral("Update record if its exists"), page), QStringLiteral("INS"));
        // Starts ticked whenever the window opens, as this choice is not part of the stored
        // settings.
        m_update->setChecked(true);
        box->addWidget(m_update);
        m_message = named(new QLabel(page), QStringLiteral("MSG1"));
        m_message->setMinimumWidth(360);
        box->addWidget(m_message);
        box->addStretch();
        m_tabs->addTab(page, QStringLiteral("&General"));
    }

    void buildPositions()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        auto *grid = new QGridLayout;
        box->addLayout(grid);
        grid->addWidget(new QLabel(QStringLiteral("Product record field"), page), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Import file column"), page), 0, 1);
        // The entries are named POS_1 to POS_11. ready() passes the same prefix and count to
        // positionBeyondLine(), so the names must keep this form.
        for (int n = 0; n < ProductImportSettings::kShown; ++n)
            m_positions[std::size_t(n)] = addPositionEntry(
                grid, n + 1, QString::fromLatin1(kFieldLabels[n]), QStringLiteral("POS_%1").arg(n + 1));
        grid->setColumnStretch(2, 1);
        box->addWidget(new QLabel(QStringLiteral("(Import file column = 0 means the field will be not imported)"), page));
        auto *row = new QHBoxLayout;
        box->addLayout(row);
        row->addWidget(new QLabel(QStringLiteral("Field separator:"), page));
        m_separator = named(new QLineEdit(page), QStringLiteral("FIELD_SEPARATOR"));
        m_separator->setMaxLength(1);
        m_separator->setMaximumWidth(40);
        row->addWidget(m_separator);
        row->addStretch();
        addButton(
            QStringLiteral("Test"), QStringLiteral("Test"), [this] { test(); }, row);
        box->addStretch();
        m_tabs->addTab(page, QStringLiteral("&Fields Positions"));
    }

    void showSettings()
    {
        m_file->setText(m_settings.fileName);
        m_gl->setText(m_settings.glCode);
        m_loc->setText(m_settings.defLoc);
        m_separator->setText(m_settings.separator);
        for (int n = 0; n < ProductImportSettings::kShown; ++n)
            m_positions[std::size_t(n)]->setText(QString::number(m_settings.positions[std::size_t(n)]));
    }

    // Text that is no number gives position 0, so that field is not imported. The separator is
    // taken as typed, without clipping, and an empty one is read as a comma by the import.
    // Positions above kShown are left alone.
    void take()
    {
        m_settings.fileName = rt::clip(m_file->text());
        m_settings.glCode = rt::clip(m_gl->text());
        m_settings.defLoc = rt::clip(m_loc->text());
        m_settings.separator = m_separator->text().left(1);
        for (int n = 0; n < ProductImportSettings::kShown; ++n)
            m_settings.positions[std::size_t(n)] = m_positions[std::size_t(n)]->text().toInt();
    }

    // The values also index m_edited, which has two places.
    enum class Lookup { Income, Location };

    QLineEdit *entryOf(Lookup kind) const { return kind == Lookup::Income ? m_gl : m_loc; }

    // Looks the code up by key in the ledger or the location table. This overwrites that table's
    // record buffer in m_db, the same one pick() reads after a choice.
    bool exists(Lookup kind, const QString &code)
    {
        abc::FileManager &f = kind == Lookup::Income ? kmdata::Access_GLEDGER(m_db) : kmdata::Access_STC_LOC(m_db);
        f.clearBuffer();
        if (kind == Lookup::Income) {
            kmdata::GLEDGER_RECORD(m_db).GLED_CODE = code;
            return f.fetch("GLED_CODE_KEY").ok();
        }
        kmdata::STC_LOC_RECORD(m_db).LOCATION = code;
        return f.fetch("LOCATION_KEY").ok();
    }

    // A blank entry passes; a code that is not found opens its lookup.
    void validate(Lookup kind)
    {
        const QString code = rt::clip(entryOf(kind)->text());
        if (code.isEmpty() || exists(kind, code))
            return;
        pick(kind, false);
    }

    // Opens the lookup for a code and copies the chosen one from the record buffer into the entry.
    // If nothing is chosen, the text stays; the focus returns to the entry when a failed check
    // opened the lookup, but not when the button did.
    void pick(Lookup kind, bool fromButton)
    {
        ui::WindowContext &c = context();
        const bool chosen = c.selectWith([&] {
            if (kind == Lookup::Income)
                Valid_GL_Income(c);
            else
                Valid_Location(c);
        });
        QLineEdit *entry = entryOf(kind);
        if (chosen)
            entry->setText(kind == Lookup::Income ? kmdata::GLEDGER_RECORD(m_db).GLED_CODE.str()
                                                  : kmdata::STC_LOC_RECORD(m_db).LOCATION.str());
        else if (!fromButton)
            entry->setFocus();
    }

    // The checks before a run: file name and location given, positions the reader can take.
    bool ready()
    {
        // Reads the entries first, since the checks on file name and location look at m_settings.
        // A blank income category is accepted.
        take();
        if (m_settings.fileName.isEmpty()) {
            m_tabs->setCurrentIndex(0);
            m_file->setFocus();
            return false;
        }
        if (m_settings.defLoc.isEmpty()) {
            m_tabs->setCurrentIndex(0);
            m_loc->setFocus();
            return false;
        }
        // The position entries are on the second tab, so that tab is brought forward before the
        // focus is set.
        if (QWidget *beyond = positionBeyondLine(*this, QStringLiteral("POS_"), ProductImportSettings::kShown)) {
            m_tabs->setCurrentIndex(1);
            beyond->setFocus();
            return false;
        }
        return true;
    }

    void start()
    {
        if (!ready())
            return;
        // isFile() also turns away a folder, which a mere test for existence would accept.
        if (!QFileInfo(m_settings.fileName).isFile()) {
            rt::message(QStringLiteral("Import file does not exists.|") + m_settings.fileName);
            m_tabs->setCurrentIndex(0);
            m_file->setFocus();
            return;
        }
        m_message->setText(QStringLiteral("Import started..."));
        // The options are captured by value, so the worker uses the settings as they were at the
        // start. The result is shared, because the worker fills it and this method reads the
        // counts afterwards.
        ProductImportOptions options;
        options.settings = m_settings;
        options.updateExisting = m_update->isChecked();
        options.logPath = m_logPath;
        auto result = std::make_shared<ProductImportResult>();
        runImportProcess(context(), QStringLiteral("ImportProductProcess"), QStringLiteral("Import Products"),
            [options, result](abc::Context &own, ui::Progress &progress) { *result = importProducts(own, options, &progress); });
        m_message->setText(importDoneText(result->total, result->refused));
        // Stored after the run whatever its outcome, so a cancelled import also keeps the entries
        // for next time.
        storeProductImportSettings(m_db, m_settings);
    }

    void test()
    {
        // Calls take() without ready(), so a test needs no stock location. A position above 50
        // does not stop it either: fieldValue() gives nothing for it, and the cell shows the empty
        // record's value.
        take();
        QByteArray text;
        if (!QFileInfo(m_settings.fileName).isFile() || !readImportFile(m_settings.fileName, text)) {
            rt::message(QStringLiteral("Import file does not exists."));
            m_tabs->setCurrentIndex(0);
            m_file->setFocus();
            return;
        }
        // Without a count the default of 7 lines applies. The local vector lives until the test
        // window has closed, as that window refers to it.
        const std::vector<ProductTestRow> rows = testProductLines(text, m_settings);
        ImportProductTest(context(), rows);
    }

    abc::Context &m_db;
    ProductImportSettings m_settings;
    QString m_logPath;
    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_file = nullptr;
    QLineEdit *m_gl = nullptr;
    QLineEdit *m_loc = nullptr;
    bool m_edited[2] = { false, false };
    QCheckBox *m_update = nullptr;
    QLabel *m_message = nullptr;
    QLineEdit *m_separator = nullptr;
    std::array<QLineEdit *, ProductImportSettings::kShown> m_positions {};
};

} // namespace

std::unique_ptr<ui::WindowManager> makeImportProduct(ui::WindowContext &context)
{
    auto window = std::make_unique<ImportProductWindow>(context);
    window->setRemembersPlacement(true);
    return window;
}

// The window lives on the stack for the length of run(), which keeps its reference to `rows`
// within the caller's lifetime.
void ImportProductTest(ui::WindowContext &context, const std::vector<ProductTestRow> &rows)
{
    ImportProductTestWindow window(context, rows);
    window.run();
}

} // namespace kmsys
