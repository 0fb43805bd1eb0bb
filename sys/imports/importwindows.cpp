/*
 * Runs the import of contacts from a text file: a tabbed window for the file, its layout and the
 * field mapping, and two small dialogs for changing one mapping. Init reads the stored layout into
 * m_layout and shows it in the controls; start takes the controls back into m_layout, checks them,
 * and hands copies to a worker with its own context. When the process window returns, the layout
 * is stored and the outcome shown. The dialogs leave their answer in public members, which
 * GetMappingRecord and SelectMapToField read after run.
 */
#include "sys/imports/importwindows.h"

#include "data/dictionary/registry.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/store/error.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/fieldmap.h"
#include "sys/imports/mappingtab.h"
#include "sys/lookups/importlog.h"
#include "sys/records.h"
#include "sys/settings/viewlog.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <utility>

namespace kmsys
{

namespace
{

// Gives the widget back, so it can be made, named and assigned in one expression.
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// Indexed by layout row, so the order must match the rows of ContactImportLayout: label r stands
// beside checked[r] and positions[r].
const char *const kRowLabels[ContactImportLayout::kRows] = { "ID:", "Contact Name:", "Email 1:", "Businees Web:",
    "Address Line1:", "Address Line2:", "Address Line3:", "Address Line4:", "Address Line5:", "Phone1",
    "Business Fax:", "Phone2:", "City", "State", "Post/Zip Code", "Company Name", "Last Name", "First Name" };

// The column entries in the order the two tabs list them: (entry, label).
std::vector<std::pair<int, QString>> columnEntries()
{
    // These labels take the entries 1 to 17 in this order; the entry number, not the caption,
    // decides which column setting a control edits.
    const char *const fixed[] = { "ID", "Contact Full Name", "Email 1", "Businees Web", "Address Line1",
        "Address Line2", "Address Line3", "Address Line4", "Address Line5", "Phone1", "Business Fax", "Phone2",
        "Contact City", "Contact State", "Post/Zip Code", "Company Name", "Last Name" };
    std::vector<std::pair<int, QString>> out;
    int n = 0;
    for (const char *label : fixed) {
        ++n;
        out.emplace_back(n, QStringLiteral("%1. %2").arg(n).arg(QLatin1String(label)));
    }
    // First Name is listed eighteenth but is entry 63. From here on the caption runs one ahead of
    // the entry: user string 01 is entry 18 with caption "19.", and user number 05 is entry 62
    // with caption "63.".
    out.emplace_back(63, QStringLiteral("18. First Name"));
    for (int i = 1; i <= 40; ++i)
        out.emplace_back(17 + i, QStringLiteral("%1. User field-string%2").arg(18 + i).arg(i, 2, 10, QLatin1Char('0')));
    for (int i = 1; i <= 5; ++i)
        out.emplace_back(57 + i, QStringLiteral("%1. User field-Number%2").arg(58 + i).arg(i, 2, 10, QLatin1Char('0')));
    return out;
}

QLineEdit *numberEntry(QWidget *parent, const QString &name)
{
    auto *e = named(new QLineEdit(parent), name);
    // The entry owns the validator. A field left blank is still possible; takeLayout reads it as
    // 0.
    e->setValidator(new QIntValidator(0, 99999, e));
    e->setMaximumWidth(70);
    return e;
}

// The OK and Cancel row of a small dialog.
void addOkCancel(ui::WindowManager &w, const std::function<void()> &ok)
{
    // The Cancel handler refers to `w` itself, so the buttons must not outlive the window. It
    // posts the cancel and leaves the dialog's result at its starting value.
    auto *buttons = new QHBoxLayout;
    w.layout()->addLayout(buttons);
    w.addButton(QStringLiteral("OK"), QStringLiteral("OK"), ok, buttons);
    w.addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [&w] { w.post(ui::RequestCancelled); }, buttons);
}

void openViewer(const QString &path)
{
    // The path is captured by copy, so the new window does not depend on the caller's string.
    ui::WindowManager::startThread([path](ui::WindowContext &c) { return makeViewLog(c, path); });
}

// Shows the catalogue as a tree of headers and fields and returns the number of the field chosen.
// It reads MAPTOQ once, in Init, so the catalogue must be loaded before the window runs.
class SelectMapToFieldWindow : public ui::WindowManager
{
public:
    SelectMapToFieldWindow(ui::WindowContext &context, CIMPORTFIELDMAP &map)
        : WindowManager(context, QStringLiteral("SelectMapToField"))
        , m_map(map)
    {
    }

    // Stays 0 when the window is cancelled; callers take 0 as "nothing chosen".
    std::int16_t result = 0;

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Select Contact Field"));
        m_tree = named(new QTreeWidget(window()), QStringLiteral("MAPTOQ"));
        m_tree->setHeaderHidden(true);
        m_tree->setMinimumSize(320, 360);
        QTreeWidgetItem *branch = nullptr;
        // Relies on the order of MAPTOQ: a field goes under the last header before it. That is how
        // the user numbers, which have no header, come to stand below the user strings.
        for (const MAPTOENTRY &e : m_map.MAPTOQ) {
            auto *item = new QTreeWidgetItem(QStringList { e.FIELDNAME.str() });
            // Number and level travel with the item, so ok() needs no search by name, which could
            // find the wrong one of two fields with the same label.
            item->setData(0, Qt::UserRole, int(e.FIELDNO));
            item->setData(0, Qt::UserRole + 1, int(e.TREELEVEL));
            // A field that comes before any header becomes a top-level item, since there is no
            // branch to add it to.
            if (e.TREELEVEL == 1 || !branch) {
                m_tree->addTopLevelItem(item);
                branch = item;
            } else {
                branch->addChild(item);
            }
        }
        m_tree->expandAll();
        // With a catalogue from LOADCONTACTFIELDS the first item is a header, so pressing OK at
        // once brings the header message and not a choice.
        if (m_tree->topLevelItemCount() > 0)
            m_tree->setCurrentItem(m_tree->topLevelItem(0));
        layout()->addWidget(m_tree);
        QObject::connect(m_tree, &QTreeWidget::itemDoubleClicked, window(), [this] { ok(); });
        addOkCancel(*this, [this] { ok(); });
        return rt::Level::Benign;
    }

private:
    // Shared by the OK button and the double click. It closes the window for a field; for a header
    // it says why not and stays open.
    void ok()
    {
        QTreeWidgetItem *item = m_tree->currentItem();
        if (!item)
            return;
        if (item->data(0, Qt::UserRole + 1).toInt() == 1) {
            rt::message(QStringLiteral("Cannot select header level field."));
            m_tree->setFocus();
            return;
        }
        result = std::int16_t(item->data(0, Qt::UserRole).toInt());
        post(ui::RequestCompleted);
    }

    // Borrowed from the caller, who must keep it alive while the window runs.
    CIMPORTFIELDMAP &m_map;
    QTreeWidget *m_tree = nullptr;
};

// Edits the target of one mapping row, by typing a name or picking a field. The private members
// hold the starting values and the pick; the public ones are set when ok() accepts the entry.
class GetMappingRecordWindow : public ui::WindowManager
{
public:
    GetMappingRecordWindow(
        ui::WindowContext &context, CIMPORTFIELDMAP &map, QString fromName, QString toName, std::int16_t toNo)
        : WindowManager(context, QStringLiteral("GetMappingRecord"))
        , m_map(map)
        , m_fromName(std::move(fromName))
        , m_toName(std::move(toName))
        , m_chosen(toNo)
    {
    }

    // 1 means not accepted; ok() sets it to 0 after both output fields are filled.
    std::int16_t result = 1;
    QString toName;
    std::int16_t toNo = 0;

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Change Field Mapping"));
        auto *grid = new QGridLayout;
        layout()->addLayout(grid);
        grid->addWidget(new QLabel(QStringLiteral("Import Field:")), 0, 0);
        grid->addWidget(named(new QLabel(m_fromName), QStringLiteral("FROMNAME")), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Map To Kestrova Field:")), 1, 0);
        m_entry = named(new QLineEdit(m_toName), QStringLiteral("TONAME"));
        // The same length as a catalogue name, so any of them can be typed in full.
        m_entry->setMaxLength(30);
        m_entry->setMinimumWidth(220);
        grid->addWidget(m_entry, 1, 1);
        auto *pick = new QHBoxLayout;
        grid->addLayout(pick, 1, 2);
        addButton(
            QStringLiteral("SelectField"), QStringLiteral("..."), [this] { select(); }, pick);
        grid->addWidget(new QLabel(QStringLiteral("(leave this field blank if do not want to import it)")), 2, 1, 1, 2);
        addOkCancel(*this, [this] { ok(); });
        return rt::Level::Benign;
    }

private:
    void select()
    {
        // Runs the tree as a nested dialog. A 0 from it means cancelled, and both the text and the
        // earlier choice then stay.
        const std::int16_t n = SelectMapToField(context(), m_map);
        if (n == 0)
            return;
        // The number is remembered beside the text because the text alone may be ambiguous once
        // two fields share a label.
        m_chosen = n;
        m_entry->setText(m_map.FIELDNAME(n));
    }

    void ok()
    {
        // Three outcomes: the text still names the remembered field, it names another field or is
        // blank, or it names nothing usable. If user string 3 and user number 1 are both labelled
        // "Score", a search by name finds 1003, while a picked 1301 is kept by the first test.
        const QString typed = m_entry->text();
        // The field picked through "..." keeps its number even where a user field shares its name.
        if (!typed.trimmed().isEmpty() && m_chosen != 0
            && rt::equalsFixed(m_map.FIELDNAME(m_chosen), typed.trimmed())) {
            toName = m_map.FIELDNAME(m_chosen);
            toNo = m_chosen;
        } else if (const std::optional<TargetField> target = targetFieldNamed(m_map, typed)) {
            // A blank entry also ends here, with an empty name and number 0, which unmaps the row.
            toName = target->name;
            toNo = target->number;
        } else {
            // targetFieldNamed refuses headers and unknown names alike, so the catalogue is asked
            // again just to choose the message.
            const MAPTOENTRY *header = m_map.entryNamed(typed.trimmed());
            rt::message(header ? QStringLiteral("Cannot select header level field.")
                               : QStringLiteral("There is no contact field named ") + typed.trimmed() + u'.');
            m_entry->setFocus();
            return;
        }
        result = 0;
        post(ui::RequestCompleted);
    }

    CIMPORTFIELDMAP &m_map;
    QString m_fromName;
    QString m_toName;
    // Starts as the row's present target, so pressing OK without a change keeps that exact field.
    std::int16_t m_chosen;
    QLineEdit *m_entry = nullptr;
};

// The controls are a view of m_layout: showLayout fills them and takeLayout reads them back, and
// the two have to cover the same fields. The mapping list is held by m_mapping and is read when
// the import starts.
class ImportContactWindow : public ui::WindowManager
{
public:
    explicit ImportContactWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ImportContact"))
        , m_db(records(context))
        , m_mapping(*this, m_db, m_map, QStringLiteral("MU3"))
    {
    }

    rt::Level Init() override
    {
        // Worked out first because the size check, the log button and the import all use this
        // path.
        m_logPath = contactImportLogPath();
        CheckLogFileSize(m_logPath);
        // A starting value, set before the stored layout is read so that the reading can replace
        // it.
        m_layout.fileName = QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("contact.dat"));
        readImportLayout(m_db, m_layout);
        setTitle(QStringLiteral("Import Contacts (text file)"));

        m_tabs = named(new QTabWidget(window()), QStringLiteral("Tabs"));
        layout()->addWidget(m_tabs);
        // The pages appear in the order they are built. All of them must exist before showLayout,
        // which writes to controls on several pages.
        buildGeneral();
        buildFixed();
        buildColumns();
        buildMapping();
        showLayout();
        // Comes after showLayout, as it reads the checked radio button. Checking a button from
        // code does not send idClicked, so the handler in buildGeneral would not do this at the
        // start.
        enableTabs();
        window()->resize(900, 560);
        return rt::Level::Benign;
    }

private:
    void buildGeneral()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        auto *fileRow = new QHBoxLayout;
        box->addLayout(fileRow);
        fileRow->addWidget(new QLabel(QStringLiteral("Import File Name:"), page));
        m_file = named(new QLineEdit(page), QStringLiteral("FILENAME1"));
        m_file->setMaxLength(255);
        fileRow->addWidget(m_file, 1);
        // A name is checked when the user has typed one, not each time the cursor passes by.
        QObject::connect(m_file, &QLineEdit::textEdited, window(), [this] { m_fileEdited = true; });
        // The flag is cleared before the check, so a focus change caused by the message box does
        // not bring the same message again.
        QObject::connect(m_file, &QLineEdit::editingFinished, window(), [this] {
            if (std::exchange(m_fileEdited, false))
                fileLeft();
        });
        addButton(
            QStringLiteral("LookupFile"), QStringLiteral("..."), [this] { chooseFile(); }, fileRow);
        box->addWidget(new QLabel(QStringLiteral("File Type:"), page));
        // The ids 0 and 1 are the layout's types "0" and "1"; showLayout, takeLayout and
        // enableTabs all depend on that.
        m_types = new QButtonGroup(page);
        const std::pair<const char *, int> types[]
            = { { "Fixed Length File", 0 }, { "Field Separated File (example: comma separated file)", 1 } };
        for (const auto &[text, value] : types) {
            auto *radio
                = named(new QRadioButton(QString::fromLatin1(text), page), QStringLiteral("TYPE1_%1").arg(value));
            m_types->addButton(radio, value);
            box->addWidget(radio);
        }
        QObject::connect(m_types, &QButtonGroup::idClicked, window(), [this](int id) {
            m_layout.type = QString::number(id);
            enableTabs();
        });
        auto *viewRow = new QHBoxLayout;
        box->addLayout(viewRow);
        addButton(
            QStringLiteral("ViewImportFile"), QStringLiteral("View Import File"), [this] { viewFile(); }, viewRow);
        viewRow->addStretch();
        m_update = named(new QCheckBox(QStringLiteral("if name exists, update record"), page), QStringLiteral("UPD"));
        box->addWidget(m_update);
        m_message = named(new QLabel(page), QStringLiteral("MSG1"));
        m_message->setMinimumWidth(360);
        box->addWidget(m_message);
        box->addStretch();
        auto *buttons = new QHBoxLayout;
        box->addLayout(buttons);
        addButton(
            QStringLiteral("StartImport"), QStringLiteral("&Start Import"), [this] { start(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("ViewLog"), QStringLiteral("&View Log"), [this] { openViewer(m_logPath); }, buttons);
        m_tabs->addTab(page, QStringLiteral("&General"));
    }

    void buildFixed()
    {
        auto *page = new QWidget(m_tabs);
        auto *grid = new QGridLayout(page);
        grid->addWidget(new QLabel(QStringLiteral("Start"), page), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("End"), page), 0, 3);
        for (int r = 0; r < ContactImportLayout::kRows; ++r) {
            const int n = r + 1;
            m_checks[std::size_t(r)] = named(new QCheckBox(page), QStringLiteral("CHK_%1").arg(n));
            grid->addWidget(m_checks[std::size_t(r)], n, 0);
            grid->addWidget(new QLabel(QString::fromLatin1(kRowLabels[r]), page), n, 1);
            for (int k = 0; k < 2; ++k) {
                m_positions[std::size_t(r)][std::size_t(k)]
                    = numberEntry(page, QStringLiteral("POS_%1_%2").arg(n).arg(k + 1));
                grid->addWidget(m_positions[std::size_t(r)][std::size_t(k)], n, 2 + k);
            }
        }
        grid->setColumnStretch(4, 1);
        // The index is kept so that enableTabs does not depend on where the page stands.
        m_fixedTab = m_tabs->addTab(page, QStringLiteral("&Fixed Length Fields Positions"));
    }

    // Spreads the 63 entries over two scrolling pages: list places 0 to 35 on the first, together
    // with the separator, and 36 to 62 on the second.
    void buildColumns()
    {
        const auto entries = columnEntries();
        for (int tab = 0; tab < 2; ++tab) {
            auto *scroll = new QScrollArea(m_tabs);
            // Made without a parent, because setWidget below gives it to the scroll area.
            auto *page = new QWidget;
            auto *grid = new QGridLayout(page);
            int row = 0;
            if (tab == 0) {
                grid->addWidget(new QLabel(QStringLiteral("Field separator:"), page), row, 0);
                m_separator = named(new QLineEdit(page), QStringLiteral("FIELD_SEPARATOR"));
                m_separator->setMaxLength(1);
                m_separator->setMaximumWidth(40);
                grid->addWidget(m_separator, row++, 1);
            }
            grid->addWidget(new QLabel(QStringLiteral("Contact record field"), page), row, 0);
            grid->addWidget(new QLabel(QStringLiteral("Import file column"), page), row++, 1);
            // The bounds count places in the list, not entry numbers: place 36 carries caption
            // "37." and entry 36, as First Name was put in at place 17.
            const std::size_t from = tab == 0 ? 0 : 36;
            const std::size_t to = tab == 0 ? 36 : entries.size();
            for (std::size_t i = from; i < to; ++i) {
                const auto &[entry, label] = entries[i];
                grid->addWidget(new QLabel(label, page), row, 0);
                auto *e = numberEntry(page, QStringLiteral("FIELD_COL_%1").arg(entry));
                // Takes the place of the wider range set by numberEntry; a column is limited to
                // 999.
                e->setValidator(new QIntValidator(0, 999, e));
                // Filed under the entry number, so First Name goes to index 62 although it is
                // shown eighteenth.
                m_columns[std::size_t(entry - 1)] = e;
                grid->addWidget(e, row++, 1);
            }
            grid->setColumnStretch(2, 1);
            scroll->setWidget(page);
            scroll->setWidgetResizable(true);
            m_columnTabs[tab] = m_tabs->addTab(scroll,
                tab == 0 ? QStringLiteral("Field Separated Columns (1)")
                         : QStringLiteral("Field Separated Columns (2)"));
        }
    }

    void buildMapping()
    {
        // The map has to be filled before the tab is built from it.
        loadTextFileMapping(m_map, m_db);
        m_mapping.build(m_tabs, QStringLiteral("Import Field"));
    }

    void showLayout()
    {
        m_file->setText(m_layout.fileName);
        // Any stored type other than "1" is shown as fixed length, so one button is always
        // checked.
        if (QAbstractButton *b = m_types->button(m_layout.type == u"1" ? 1 : 0))
            b->setChecked(true);
        m_separator->setText(m_layout.separator);
        for (std::size_t r = 0; r < m_checks.size(); ++r) {
            m_checks[r]->setChecked(m_layout.checked[r]);
            for (std::size_t k = 0; k < 2; ++k)
                m_positions[r][k]->setText(QString::number(m_layout.positions[r][k]));
        }
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i])
                m_columns[i]->setText(QString::number(m_layout.columns[i]));
    }

    void takeLayout()
    {
        // Runs at the start of an import; edits made before that live in the controls, apart from
        // the type, which its click handler stores at once.
        m_layout.fileName = rt::clip(m_file->text());
        m_layout.type = m_types->checkedId() == 1 ? QStringLiteral("1") : QStringLiteral("0");
        m_layout.separator = m_separator->text().left(1);
        for (std::size_t r = 0; r < m_checks.size(); ++r) {
            m_layout.checked[r] = m_checks[r]->isChecked();
            // Text that is blank or no number becomes 0.
            for (std::size_t k = 0; k < 2; ++k)
                m_layout.positions[r][k] = m_positions[r][k]->text().toInt();
        }
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            m_layout.columns[i] = m_columns[i] ? m_columns[i]->text().toInt() : 0;
    }

    // Leaves the pages of the chosen file type usable and disables the others. The general and
    // mapping pages serve both types and are not touched.
    void enableTabs()
    {
        const bool separated = m_types->checkedId() == 1;
        m_tabs->setTabEnabled(m_fixedTab, !separated);
        for (int t : m_columnTabs)
            m_tabs->setTabEnabled(t, separated);
    }

    void fileLeft()
    {
        const QString name = rt::clip(m_file->text());
        // An empty name passes without a message here; start() stops on it later.
        if (!name.isEmpty() && !QFileInfo(name).isFile()) {
            rt::message(QStringLiteral("Import file not exists."));
            m_file->setFocus();
        }
    }

    void chooseFile()
    {
        const QString filter = QStringLiteral("Data Files (*.dat)|*.dat|Text Files (*.TXT)|*.txt|"
                                              "Comma Seprated Value Files (*.CSV)| *.csv|All Files(*.*)|*.*");
        // Cancelling leaves the entry alone. Setting the text from code does not send textEdited,
        // so a chosen name does not set off the check for typed ones.
        if (const std::optional<QString> chosen
            = rt::chooseOpenFile(QStringLiteral("Import File Name"), GV_CSYSTEM.systemFolder(), filter))
            m_file->setText(*chosen);
    }

    void viewFile()
    {
        const QString name = rt::clip(m_file->text());
        // Unlike fileLeft, an empty name is refused too, since there would be nothing to show.
        if (name.isEmpty() || !QFileInfo(name).isFile()) {
            rt::message(QStringLiteral("Import file not exists."));
            m_file->setFocus();
            return;
        }
        openViewer(name);
    }

    // Checks the input, runs the import to its end and reports on it. The checks that return leave
    // the window open with the focus on the field concerned, and nothing has been stored or
    // started by then.
    void start()
    {
        // Must come first, because the checks below and the copy for the worker read m_layout and
        // not the controls.
        takeLayout();
        if (m_layout.fileName.isEmpty()) {
            m_tabs->setCurrentIndex(0);
            m_file->setFocus();
            return;
        }
        for (const auto &pos : m_layout.positions)
            if (pos[1] < pos[0]) {
                m_positions[0][0]->setFocus();
                break;
            }
        // Matters for separated files alone. A single space is trimmed away and so counts as
        // blank.
        if (m_layout.type == u"1" && m_layout.separator.trimmed().isEmpty()) {
            rt::message(QStringLiteral("Field separator is blank."));
            m_separator->setFocus();
            return;
        }
        // A missing file is said, never created empty in the user's folder.
        if (!QFileInfo(m_layout.fileName).isFile()) {
            rt::message(QStringLiteral("Import file not exists."));
            m_file->setFocus();
            return;
        }
        m_message->setText(QStringLiteral("Import started..."));
        // Everything the import needs is gathered into one value on this thread, so the worker
        // never reads the controls or the mapping tab.
        ContactImportOptions options;
        options.layout = m_layout;
        options.updateExisting = m_update->isChecked();
        options.mapping = m_mapping.list();
        options.logPath = m_logPath;
        // Shared between the work function and this method, so it stays alive whichever lets go
        // last.
        auto result = std::make_shared<ContactImportResult>();
        ui::ProcessWindow run(context(), QStringLiteral("ImportContactProcess"), QStringLiteral("Import Contacts"));
        run.setCancelQuestion(QStringLiteral("Abort process?"));
        run.showCounters();
        // Captures copies and not the window itself; the options in the worker cannot change under
        // it.
        run.setWork([options, result](ui::Progress &progress) {
            // The worker's own buffers and connection.
            abc::Context own(kmdata::registry());
            *result = importContacts(own, options, &progress);
        });
        run.run();
        // Done whatever the result, so the settings are there next time even after a failed or
        // aborted run. It uses the window's own context, not the worker's.
        storeImportLayout(m_db, m_layout);
        // A run that could not start has said why in its box; the line repeats its first words.
        m_message->setText(
            result->failure.isEmpty() ? importDoneText(*result) : result->failure.section(u'|', 0, 0));
    }

    // The members down to m_mapping are declared in the order they are needed: m_mapping is
    // constructed with m_db and m_map, so both must stand before it.
    abc::Context &m_db;
    ContactImportLayout m_layout;
    QString m_logPath;
    CIMPORTFIELDMAP m_map;
    MappingTab m_mapping;
    QTabWidget *m_tabs = nullptr;
    // Replaced by the index addTab returns; so are the two in m_columnTabs.
    int m_fixedTab = 1;
    std::array<int, 2> m_columnTabs { 2, 3 };
    QLineEdit *m_file = nullptr;
    // Set by typing and cleared by the check when the cursor leaves the entry.
    bool m_fileEdited = false;
    QButtonGroup *m_types = nullptr;
    QCheckBox *m_update = nullptr;
    QLabel *m_message = nullptr;
    std::array<QCheckBox *, ContactImportLayout::kRows> m_checks {};
    std::array<std::array<QLineEdit *, 2>, ContactImportLayout::kRows> m_positions {};
    QLineEdit *m_separator = nullptr;
    // Index is the entry number less one; null where no control was made, so every user of it
    // tests first.
    std::array<QLineEdit *, ContactImportLayout::kEntries> m_columns {};
};

} // namespace

// Hands the caller a window that is built but not yet run; its pages are made later, in Init.
std::unique_ptr<ui::WindowManager> makeImportContact(ui::WindowContext &context)
{
    auto window = std::make_unique<ImportContactWindow>(context);
    window->setRemembersPlacement(true);
    return window;
}

// Shows the dialog until it is closed and returns 0 when accepted, 1 when not. `toName` and `toNo`
// give the starting values and are changed only on 0, so a cancelled dialog leaves the caller's
// row as it was.
std::int16_t GetMappingRecord(
    ui::WindowContext &context, CIMPORTFIELDMAP &map, const QString &fromName, QString &toName, std::int16_t &toNo)
{
    GetMappingRecordWindow window(context, map, fromName, toName, toNo);
    window.run();
    if (window.result == 0) {
        toName = window.toName;
        toNo = window.toNo;
    }
    return window.result;
}

// Returns the chosen field's number, or 0 when the window was left without a choice.
std::int16_t SelectMapToField(ui::WindowContext &context, CIMPORTFIELDMAP &map)
{
    SelectMapToFieldWindow window(context, map);
    window.run();
    return window.result;
}

} // namespace kmsys
