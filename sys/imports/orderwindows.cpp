/*
 * Lets the user pick a delimited sales-order file, say which column holds each field, and run the
 * import. Init() loads the stored settings, builds three tab pages and fills their entries;
 * start() reads the entries back into m_settings, checks them and hands a copy to the import
 * process. Settings are indexed by element number, not by the order on screen, so the page
 * builders, showSettings() and take() must agree on index element - 1. A start stopped by a check
 * stores nothing; the settings are written back after the run.
 */
#include "sys/imports/orderwindows.h"

#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/csvwindows.h"
#include "sys/imports/orderimport.h"
#include "sys/lookups/importlog.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace kmsys
{

namespace
{

// The header entries in window order: (element, label).
const std::pair<int, const char *> kHeaderEntries[] = { { 1, "1. Account code" }, { 2, "2. Order date" },
    { 11, "3. Sales Order No" }, { 3, "4. Customer Name" }, { 4, "5. Street address 1" }, { 5, "6. Street address 2" },
    { 6, "7. Street address 3" }, { 7, "8. City" }, { 8, "9. State" }, { 9, "10. Post Code" },
    { 10, "11. Country Code" }, { 12, "12. Street address 1" }, { 13, "13. Street address 2" },
    { 14, "14. Street address 3" }, { 15, "15. City" }, { 16, "16. State" }, { 17, "17. Post code" },
    { 18, "18. Country code" }, { 19, "19. Telephone" }, { 20, "20. Ship-To contact name" } };

// Entry n is the label of item field n + 1, so the order here is the order of
// OrderImportSettings::items and not just a matter of display. Swapping two labels would make
// users enter columns for the wrong fields.
const char *const kItemLabels[OrderImportSettings::kItemsShown] = { "1. Product Code", "2. Description",
    "3. Detailed Description", "4. Quantity", "5. Unit", "6. Selling Price", "7. Discount", "8. Amount",
    "9. Requested delivery date", "10. Carrier code" };

class ImportSalesOrderWindow : public ui::WindowManager
{
public:
    explicit ImportSalesOrderWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ImportSalesOrder"))
        , m_db(records(context))
    {
    }

    // The order matters: the log path and the settings must be there before the buttons and the
    // entries use them, and the three page builders must run before showSettings(), which writes
    // through the widget pointers they set.
    rt::Level Init() override
    {
        m_logPath = salesOrderImportLogPath();
        m_settings = readOrderImportSettings(m_db);
        CheckLogFileSize(m_logPath);
        setTitle(QStringLiteral("Import Sales Orders"));
        setHelpTopic(QStringLiteral("kestrova.chm::Import\\ImportSalesOrders.htm"));
        m_tabs = named(new QTabWidget(window()), QStringLiteral("Tabs"));
        layout()->addWidget(m_tabs);
        // The pages get tab indexes 0, 1 and 2 in the order of these calls. start() turns to a
        // page by those numbers, so a new order here needs the same change there.
        buildGeneral();
        buildHeader();
        buildItems();
        // Below the pages, where a small screen keeps them in sight while the pages scroll.
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addImportButtons(*this, buttons, [this] { start(); }, m_logPath);
        keepAtBottom(buttons);
        showSettings();
        window()->resize(640, 620);
        return rt::Level::Benign;
    }

private:
    void buildGeneral()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        box->addWidget(new QLabel(QStringLiteral("Comma separated value (CSV) file format import."), page));
        auto *fileRow = new QHBoxLayout;
        box->addLayout(fileRow);
        fileRow->addWidget(new QLabel(QStringLiteral("Import file name:"), page));
        m_file = named(new QLineEdit(page), QStringLiteral("FILENAME1"));
        m_file->setMaxLength(255);
        m_file->setMinimumWidth(320);
        fileRow->addWidget(m_file, 1);
        addButton(
            QStringLiteral("LookupFile"), QStringLiteral("..."), [this] { chooseCsvFile(m_file); }, fileRow);
        auto *accRow = new QHBoxLayout;
        box->addLayout(accRow);
        accRow->addWidget(new QLabel(
            QStringLiteral("If no customer account code in import line, use account code starting from"), page));
        m_accNo = named(new QLineEdit(QStringLiteral("0"), page), QStringLiteral("ACC_NO"));
        // The validator limits what is typed to 0 through 99999999. It does not hold back
        // setText(), so the number start() writes back after a run is not checked by it.
        m_accNo->setValidator(new QIntValidator(0, 99999999, m_accNo));
        m_accNo->setMaximumWidth(100);
        accRow->addWidget(m_accNo);
        accRow->addStretch();
        auto *sepRow = new QHBoxLayout;
        box->addLayout(sepRow);
        sepRow->addWidget(new QLabel(QStringLiteral("Field separator:"), page));
        m_separator = named(new QLineEdit(page), QStringLiteral("FIELD_SEPARATOR"));
        m_separator->setMaxLength(1);
        m_separator->setMaximumWidth(40);
        sepRow->addWidget(m_separator);
        sepRow->addStretch();
        m_message = named(new QLabel(page), QStringLiteral("MSG1"));
        m_message->setMinimumWidth(360);
        box->addWidget(m_message);
        box->addStretch();
        m_tabs->addTab(page, QStringLiteral("&General"));
    }

    void buildHeader()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        auto *grid = new QGridLayout;
        box->addLayout(grid);
        grid->addWidget(new QLabel(QStringLiteral("Header record field"), page), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Field position"), page), 0, 1);
        // Entries 12 to 18 sit in the shipping group, in a grid of their own.
        int row = 1;
        QGridLayout *shipping = nullptr;
        for (const auto &[element, label] : kHeaderEntries) {
            const bool inGroup = element >= 12 && element <= 18;
            // The group is made at its first entry and takes one row of the outer grid. Entries
            // before it fill rows 1 to 11, the group is row 12, and elements 19 and 20 follow in
            // rows 13 and 14. Inside the group element 12 is row 0 and element 18 is row 6.
            if (inGroup && !shipping) {
                auto *group = new QGroupBox(QStringLiteral("Shipping Address:"), page);
                shipping = new QGridLayout(group);
                shipping->setColumnStretch(2, 1);
                grid->addWidget(group, row++, 0, 1, 3);
            }
            // The slot follows the element, not the place on screen: "3. Sales Order No" is
            // element 11, so it is shown in row 3 but kept in m_header[10] and named HDR_POS_11.
            // start() finds the entries again by that name prefix.
            m_header[std::size_t(element - 1)] = addPositionEntry(inGroup ? shipping : grid,
                inGroup ? element - 12 : row++, QString::fromLatin1(label), QStringLiteral("HDR_POS_%1").arg(element));
        }
        grid->setColumnStretch(2, 1);
        box->addStretch();
        m_tabs->addTab(page, QStringLiteral("Fields Positions - Header &Record"));
    }

    void buildItems()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        auto *grid = new QGridLayout;
        box->addLayout(grid);
        grid->addWidget(new QLabel(QStringLiteral("Item record field"), page), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Field position"), page), 0, 1);
        for (int n = 0; n < OrderImportSettings::kItemsShown; ++n)
            m_items[std::size_t(n)]
                = addPositionEntry(grid, n + 1, QString::fromLatin1(kItemLabels[n]), QStringLiteral("POS_%1").arg(n + 1));
        grid->setColumnStretch(2, 1);
        box->addWidget(new QLabel(QStringLiteral("(Import file column = 0 means the field will be not imported)"), page));
        box->addStretch();
        m_tabs->addTab(page, QStringLiteral("&Fields Positions - Item Record"));
    }

    void showSettings()
    {
        m_file->setText(m_settings.fileName);
        m_separator->setText(m_settings.separator);
        for (std::size_t n = 0; n < m_header.size(); ++n)
            m_header[n]->setText(QString::number(m_settings.header[n]));
        // The bound is the ten entries shown, while settings.items has twenty positions. Positions
        // 11 to 20 are neither shown here nor changed by take(), so they are stored again as they
        // were read.
        for (std::size_t n = 0; n < m_items.size(); ++n)
            m_items[n]->setText(QString::number(m_settings.items[n]));
    }

    // Copies the entries into m_settings, the reverse of showSettings(). toInt() gives 0 for an
    // empty or unreadable number, which is the value for a field that is not imported, so a
    // cleared position simply switches its field off.
    void take()
    {
        m_settings.fileName = rt::clip(m_file->text());
        m_settings.separator = m_separator->text().left(1);
        for (std::size_t n = 0; n < m_header.size(); ++n)
            m_settings.header[n] = m_header[n]->text().toInt();
        for (std::size_t n = 0; n < m_items.size(); ++n)
            m_settings.items[n] = m_items[n]->text().toInt();
    }

    void start()
    {
        // The entries are taken first because the checks below read the file name from m_settings.
        take();
        if (m_settings.fileName.isEmpty()) {
            m_tabs->setCurrentIndex(0);
            m_file->setFocus();
            return;
        }
        // Each tuple holds the name prefix of the entries, how many there are and the tab they sit
        // on. The header page is checked before the item page, and the first entry found stops the
        // start; its page is turned up before the focus is set so that the user sees it.
        for (const auto &[prefix, entries, tab] : { std::tuple { "HDR_POS_", OrderImportSettings::kPositions, 1 },
                 std::tuple { "POS_", OrderImportSettings::kItemsShown, 2 } })
            if (QWidget *beyond = positionBeyondLine(*this, QString::fromLatin1(prefix), entries)) {
                m_tabs->setCurrentIndex(tab);
                beyond->setFocus();
                return;
            }
        // isFile() is false for a folder as well as for a missing path, so both end here.
        if (!QFileInfo(m_settings.fileName).isFile()) {
            rt::message(QStringLiteral("Import file does not exists.|") + m_settings.fileName);
            m_tabs->setCurrentIndex(0);
            m_file->setFocus();
            return;
        }
        m_message->setText(QStringLiteral("Import started..."));
        OrderImportOptions options;
        options.settings = m_settings;
        options.accountNo = m_accNo->text().toLongLong();
        options.logPath = m_logPath;
        // The work writes its outcome through this shared pointer, and the lambda's copy keeps the
        // object alive as long as the work can run. The lines after the call read it at once, so
        // they rely on runImportProcess() coming back after the work is over.
        auto result = std::make_shared<OrderImportResult>();
        // If the work is never run, the result still holds the number typed, and the entry is not
        // set back to 0 below.
        result->accountNo = options.accountNo;
        // The import works on the context handed to the lambda, not on m_db, and on a copy of the
        // options.
        runImportProcess(context(), QStringLiteral("ImportSalesOrderProcess"), QStringLiteral("Import Sales Orders"),
            [options, result](abc::Context &own, ui::Progress &progress) { *result = importSalesOrders(own, options, &progress); });
        // A second run from the same window goes on from this number. It is not part of the stored
        // settings, so a newly opened window begins at 0 again.
        m_accNo->setText(QString::number(result->accountNo));
        m_message->setText(importDoneText(result->total, result->refused));
        // This is reached after a cancelled or failed run too, so the columns need not be entered
        // again for the next try.
        storeOrderImportSettings(m_db, m_settings);
    }

    abc::Context &m_db;
    OrderImportSettings m_settings;
    QString m_logPath;
    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_file = nullptr;
    QLineEdit *m_accNo = nullptr;
    QLineEdit *m_separator = nullptr;
    QLabel *m_message = nullptr;
    // Header element n is at n - 1, as in OrderImportSettings::header. The pointers are null until
    // buildHeader() has run; the widgets belong to their Qt parents.
    std::array<QLineEdit *, OrderImportSettings::kPositions> m_header {};
    std::array<QLineEdit *, OrderImportSettings::kItemsShown> m_items {};
};

} // namespace

std::unique_ptr<ui::WindowManager> makeImportSalesOrder(ui::WindowContext &context)
{
    // Init() has not run on the window returned here, so it has no pages or entries yet.
    auto window = std::make_unique<ImportSalesOrderWindow>(context);
    window->setRemembersPlacement(true);
    return window;
}

} // namespace kmsys
