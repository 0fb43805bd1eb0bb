/*
 * Runs two lookups, one over KM_COMPANY and one over COMPANY, and the entry form for KM_COMPANY.
 * The entry functions at the end build a row source, pair it with a LookupMember description and
 * run a window on both. For accounts, description and window share one flag for the wide format:
 * the check box writes it and the name column reads it. The selective lookup edits the caller's
 * queue directly, with no final copying step. In the form, PrimeFields proposes a code,
 * TakeCompleted compares it with the entry, and CompanyRows::insert then numbers or keeps it.
 */
#include "sys/lookups/companies.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/record.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/autono.h"
#include "sys/lookups/progress.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>

namespace kmsys
{

// Kind "C" looks at the creditor flag alone and "D" at the debtor flag alone. With kind "C",
// debtor "Y" and creditor "N" the account is dropped. A blank flag counts as not "Y". The kind is
// compared with its case, so a small "c" filters nothing.
bool accountKindKeeps(const QString &kind, const QString &debtor, const QString &creditor)
{
    const QString k = rt::clip(kind);
    if (k == u"C")
        return rt::clip(creditor) == u"Y";
    if (k == u"D")
        return rt::clip(debtor) == u"Y";
    return true;
}

// A blank flag gives "Unknown" and not "No", and so does a small "y" or "n", because the
// comparison heeds case.
QString accountFlagText(const QString &flag)
{
    const QString f = rt::clip(flag);
    if (f == u"Y")
        return QStringLiteral("Yes");
    if (f == u"N")
        return QStringLiteral("No");
    return QStringLiteral("Unknown");
}

QStringList accountAddressLines(const QString &address1, const QString &address2, const QString &address3,
    const QString &city, const QString &state, const QString &postcode)
{
    // The result has five entries even when some are blank, which keeps the wide rows at one
    // height. Clipping the joined city and state drops the two separating blanks when the state is
    // blank: "Oslo" with no state gives "Oslo".
    return { rt::clip(address1), rt::clip(address2), rt::clip(address3),
        rt::clip(rt::clip(city) + QStringLiteral("  ") + rt::clip(state)).left(40), rt::clip(postcode) };
}

// Worked case: text "ABCD", selection at 1 of length 2, clipboard "xyz" and width 5 give "AxyzD".
// When the result is too long, the end of the text is lost and not the pasted part: "XY" pasted at
// caret 0 of "ABCDE" with width 5 gives "XYABC".
QString pasteInto(
    const QString &text, int selectionStart, int selectionLength, int caret, const QString &clipboard, int width)
{
    const QString paste = rt::clip(clipboard.left(100));
    QString out = text;
    if (selectionLength > 0 && selectionStart >= 0 && selectionStart < out.size())
        out.replace(selectionStart, selectionLength, paste);
    else if (caret >= out.size())
        out.append(paste);
    else
        out.insert(std::max(0, caret), paste);
    return out.left(width);
}

// Codes are held to be equal without regard to case: with "AB1" in the queue, "ab1" returns false
// and the entry already there keeps its name.
bool addAccount(ACCSELECTEDQUEUE &queue, const QString &code, const QString &name)
{
    const QString c = rt::clip(code);
    // The binary search needs the queue already sorted by code, ignoring case. Inserting at the
    // position found keeps it so; a queue filled in another order by the caller could hide
    // duplicates.
    const auto at = std::lower_bound(queue.begin(), queue.end(), c,
        [](const AccountSelected &e, const QString &v) { return e.ACC_CODE.compare(v, Qt::CaseInsensitive) < 0; });
    if (at != queue.end() && at->ACC_CODE.compare(c, Qt::CaseInsensitive) == 0)
        return false;
    queue.insert(at, { c, rt::clip(name) });
    return true;
}

namespace
{

// One filter for both sort orders of the company list, so changing tabs changes the order and not
// the set of companies.
std::function<bool(const ui::RowView &)> srcIsMcr()
{
    return [](const ui::RowView &row) {
        return rt::clip(row.text(QStringLiteral("SRC_MODULE"))).compare(u"MCR", Qt::CaseInsensitive) == 0;
    };
}

QString userId()
{
    return GV_CSYSTEM.UP.USERID.str();
}

LookupColumn field(const char *header, const char *name, const char *picture)
{
    return { QString::fromLatin1(header), QString::fromLatin1(name), QString::fromLatin1(picture) };
}

} // namespace

LookupMember companyProfileMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_CompanyProfile");
    m.title = [](std::int32_t) { return QStringLiteral("Company Profiles"); };
    m.tabs = { QStringLiteral("By Company Name"), QStringLiteral("By ID") };
    // Two sort orders: the first tab shows sort order 2.
    m.orders = { ui::SortOrder::on(QStringLiteral("PK_ACC_CODE"))
                     .where(srcIsMcr())
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("ACC_CODE")),
        ui::SortOrder::on(QStringLiteral("DK_COMPANY_NAME"))
            .where(srcIsMcr())
            .locate(ui::LocatorKind::Incremental, QStringLiteral("COMPANY_NAME")) };
    m.columns = { field("Company Name", "COMPANY_NAME", "@s40"), field("ID No", "ACC_CODE", "@s15"),
        field("Sales person", "SALES_PERSON", "@s15"), field("Products", "PRODUCTS", "@s40"),
        field("Markets", "MARKETS", "@s40") };
    m.insert = m.change = m.del = true;
    // Each of the three edits carries a right number of its own, whereas areaMember allows its
    // edits without setting one.
    m.insertRight = 1101;
    m.changeRight = 1102;
    m.deleteRight = 1103;
    m.cancel = false;
    m.form = [](ui::WindowContext &c) { UpdateCompanyRecord(c); };
    return m;
}

// Describes both account lookups. The flag behind `wide` is shared and not copied, so the name
// column sees later changes made by the window's check box.
LookupMember accountMember(const QString &kind, bool selective, std::shared_ptr<bool> wide)
{
    LookupMember m;
    m.procedure = selective ? QStringLiteral("Valid_Company_Selective") : QStringLiteral("Valid_Company");
    m.title = [selective](std::int32_t) {
        return selective ? QStringLiteral("Select Account") : QStringLiteral("Select an Account Record");
    };
    m.tabs = { QStringLiteral("By &A/C Code"), QStringLiteral("By A/C &Name"), QStringLiteral("Customer"),
        QStringLiteral("Vendor"), QStringLiteral("All"), QStringLiteral("Inactive"), QStringLiteral("Blacklisted"),
        QStringLiteral("Closed"), QStringLiteral("Rejected") };
    // A selective lookup ignores the kind: a blank one makes accountKindKeeps accept each row.
    const QString k = selective ? QString() : rt::clip(kind);
    // The tab's filter on the field and its values (none: every row), with the kind on top.
    const auto order = [k](const char *key, const char *locator, const char *field, QStringList values) {
        const QString f = QString::fromLatin1(field);
        return ui::SortOrder::on(QString::fromLatin1(key))
            .where([k, f, values](const ui::RowView &row) {
                // The kind narrows whichever tab is shown. With kind "C", the Customer tab lists
                // just those accounts whose debtor and creditor flags are both "Y".
                if (!accountKindKeeps(
                        k, row.text(QStringLiteral("DEBTOR_COM")), row.text(QStringLiteral("CREDITOR_COM"))))
                    return false;
                // An empty field name means no tab filter. The value is clipped first, so a field
                // of blanks matches the empty entry in `active`.
                return f.isEmpty() || values.contains(rt::clip(row.text(f)));
            })
            .locate(ui::LocatorKind::Incremental, QString::fromLatin1(locator));
    };
    // An account that never had a status set has a blank SYSTEM1 and still counts as active, like
    // "N".
    const QStringList active = { QStringLiteral("N"), QString() };
    // The positions in this list matter, because tabOrders below refers to them by number from 0.
    m.orders = { order("COMPANYNAME_KEY", "COMPANYNAME", "SYSTEM1", active),
        order("ACC_CODE_KEY", "ACC_CODE", "DEBTOR_COM", { QStringLiteral("Y") }),
        order("ACC_CODE_KEY", "ACC_CODE", "CREDITOR_COM", { QStringLiteral("Y") }),
        order("ACC_CODE_KEY", "ACC_CODE", "", {}),
        order("ACC_CODE_KEY", "ACC_CODE", "SYSTEM1", { QStringLiteral("Y") }),
        order("ACC_CODE_KEY", "ACC_CODE", "SYSTEM1", { QStringLiteral("B") }),
        order("ACC_CODE_KEY", "ACC_CODE", "SYSTEM1", { QStringLiteral("C") }),
        order("ACC_CODE_KEY", "ACC_CODE", "SYSTEM1", { QStringLiteral("R") }),
        order("ACC_CODE_KEY", "ACC_CODE", "SYSTEM1", active) };
    // Gives for each tab the index of its sort order. The first tab, by code, takes entry 8, the
    // active accounts by ACC_CODE; the second, by name, takes entry 0; the last, Rejected, takes
    // entry 7 with "R". A new tab or order means that tabs, orders and this list must be changed
    // together.
    m.tabOrders = { 8, 0, 1, 2, 3, 4, 5, 6, 7 };
    // The wide format shows the address under the name, composed for the list only: the record
    // handed back holds the stored address lines.
    m.columns = { field("Account Code", "ACC_CODE", "@s10"),
        { QStringLiteral("Account Name"), QString(), QStringLiteral("@s40"),
            [wide](const ui::RowView &r) -> QString {
                const QString name = rt::clip(r.text(QStringLiteral("COMPANYNAME")));
                // Read each time a row's text is made, so a change of the flag shows once the rows
                // are built again. Without a flag the column stays in the narrow format.
                if (!wide || !*wide)
                    return name;
                const QStringList lines
                    = accountAddressLines(r.text(QStringLiteral("ADDRESS1")), r.text(QStringLiteral("ADDRESS2")),
                        r.text(QStringLiteral("ADDRESS3")), r.text(QStringLiteral("CITY")),
                        r.text(QStringLiteral("STATE")), r.text(QStringLiteral("POSTCODE")));
                // The name and the five address lines make six lines, blank ones included.
                return name + u'\n' + lines.join(u'\n');
            } },
        { QStringLiteral("Debtor"), QString(), QStringLiteral("@s7"),
            [](const ui::RowView &r) { return accountFlagText(r.text(QStringLiteral("DEBTOR_COM"))); } },
        { QStringLiteral("Creditor"), QString(), QStringLiteral("@s7"),
            [](const ui::RowView &r) { return accountFlagText(r.text(QStringLiteral("CREDITOR_COM"))); } } };
    // The selective lookup gets no Cancel, in keeping with its queue being changed at once and not
    // on leaving.
    m.cancel = !selective;
    return m;
}

namespace
{

// The read-only account view of the trade library, on this thread; nothing while it is not loaded.
void viewAccount()
{
    // No account is passed in the call, which is why the View button loads the highlighted record
    // first.
    if (const LibraryDispatcher trade = libraryDispatcher(QStringLiteral("kmtrade")))
        trade(QString(), QString(), 403);
}

// Serves both account lookups. A null queue makes it the plain lookup; otherwise range entries and
// the chosen list are added, and the queue, held by pointer, must outlive the window.
class AccountWindow : public LookupWindow
{
public:
    AccountWindow(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file,
        std::shared_ptr<void> keep, std::shared_ptr<bool> wide, QString kind, ACCSELECTEDQUEUE *queue)
        : LookupWindow(context, std::move(member), source, file, std::move(keep))
        , m_wide(std::move(wide))
        , m_kind(rt::clip(kind))
        , m_queue(queue)
    {
    }

    rt::Level Init() override
    {
        // On a level other than Benign the extra controls are left out and the level is passed on.
        // m_start is then still null, which TakeFieldEvent allows for.
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        // The label is created for other kinds too, with an empty text, so the object name
        // "KindLabel" can be found in either case.
        auto *label = new QLabel(m_kind == u"C" ? QStringLiteral("*List vendor only*")
                : m_kind == u"D"                ? QStringLiteral("*List customer only*")
                                                : QString(),
            window());
        label->setObjectName(QStringLiteral("KindLabel"));
        layout()->insertWidget(0, label);
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("View"), QStringLiteral("&View"),
            [this] {
                // View does nothing when the highlighted row cannot be loaded.
                if (browse().loadHighlighted())
                    viewAccount();
            },
            row);
        auto *address = new QCheckBox(QStringLiteral("Show Address"), window());
        address->setObjectName(QStringLiteral("ShowAddress"));
        row->addWidget(address);
        QObject::connect(address, &QCheckBox::toggled, window(), [this](bool on) {
            *m_wide = on;
            // The flag is set before this call because the column function reads it while the rows
            // are rebuilt.
            browse().resetFromFile();
            // Rows of the wide format are as high as their six lines, also those read later.
            browse().view()->verticalHeader()->setSectionResizeMode(
                on ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
            // Interactive mode keeps the heights the rows have at that moment, so they are fitted
            // once more to the single line.
            if (!on)
                browse().view()->resizeRowsToContents();
        });
        row->addStretch();
        layout()->addLayout(row);
        // The plain lookup has no queue, and addRange uses it without a test of its own.
        if (m_queue)
            addRange();
        return level;
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        // The range entries follow the highlighted account.
        if (m_start && control == u"List" && event == ui::FieldEvent::NewSelection) {
            // Column 0 is the account code. With no row highlighted, both entries are emptied.
            const int row = browse().highlighted();
            const QString code = row >= 0 ? browse().rowTexts(row).value(0) : QString();
            m_start->setText(code);
            m_end->setText(code);
        }
        return LookupWindow::TakeFieldEvent(control, event);
    }

private:
    void addRange()
    {
        const RangeChooser c = addRangeChooser(
            { QStringLiteral("A/C Code"), QStringLiteral("Account Name") }, [this] { add(); },
            [this](int at) {
                // The position in the chosen list is also the index in the queue, since showQueue
                // fills the list in queue order. The check keeps erase from running on -1 or on a
                // position past the end.
                if (at >= 0 && at < int(m_queue->size()))
                    m_queue->erase(m_queue->begin() + at);
                showQueue();
            },
            [this] {
                m_queue->clear();
                showQueue();
            });
        m_start = c.start;
        m_end = c.end;
        m_chosen = c.chosen;
        // Selection events that came while m_start was null filled no entries, so the present
        // highlight is copied here.
        const int row = browse().highlighted();
        if (row >= 0) {
            m_start->setText(browse().rowTexts(row).value(0));
            m_end->setText(browse().rowTexts(row).value(0));
        }
        showQueue();
    }

    // Rebuilds the whole list after each change, which keeps list positions and queue indexes
    // equal. The tree widget owns its items, so clear also deletes them.
    void showQueue()
    {
        m_chosen->clear();
        for (const AccountSelected &e : *m_queue)
            m_chosen->addTopLevelItem(new QTreeWidgetItem(QStringList { e.ACC_CODE, e.COMPANYNAME }));
    }

    // Works in one of three ways: both entries blank adds the highlighted account, one blank adds
    // the single code given, and two codes add the range between them, ends included.
    void add()
    {
        // Read on a context of its own: the list's buffer keeps the highlighted account.
        abc::Context own(kmdata::registry());
        abc::FileManager &file = kmdata::Access_COMPANY(own);
        auto &com = kmdata::COMPANY_RECORD(own);
        QString start = rt::clip(m_start->text());
        QString end = rt::clip(m_end->text());
        // The outcome is kept for later, so a wrong order of the two codes is reported before the
        // range branch looks at it.
        const store::Error opened = GV_CHKOPEN.OPENFILE(file);
        if (start.isEmpty() && end.isEmpty()) {
            store::Error e = opened;
            if (e.ok() && browse().loadHighlighted()) {
                // The key is copied from the list's buffer, which loadHighlighted has just filled,
                // into the separate buffer, and the record is read again there.
                file.clearBuffer();
                com.ACC_CODE = kmdata::COMPANY_RECORD(records(context())).ACC_CODE.str();
                e = file.fetch("ACC_CODE_KEY");
            } else if (e.ok()) {
                // The file opened but no row could be loaded. Making an error of it lets the one
                // test below cover opening, loading and fetching.
                e = store::Error::of(33);
            }
            if (!e.ok()) {
                rt::message(QStringLiteral("Unable to get account record.|") + e.text(), rt::kInformationWindow);
                return;
            }
            // The return value is not used: adding an account that is already in the queue changes
            // nothing and gives no message.
            addAccount(*m_queue, com.ACC_CODE.str(), com.COMPANYNAME.str());
            showQueue();
            return;
        }
        // A single code becomes both ends: "A100" with a blank end reads from "A100" to "A100".
        if (start.isEmpty())
            start = end;
        if (end.isEmpty())
            end = start;
        if (start > end) {
            rt::message(QStringLiteral("Starting value bigger than ending value."), rt::kInformationWindow);
            if (QWidget *b = control(QStringLiteral("Add")))
                b->setFocus();
            return;
        }
        if (!opened.ok())
            return;
        // Clearing comes first, then the start code, then setFrom, which takes its starting point
        // from the record's key field.
        file.clearBuffer();
        com.ACC_CODE = start;
        file.setFrom(file.info().keyIndex("ACC_CODE_KEY"));
        AddingProgress progress(window());
        while (file.next().ok()) {
            const QString code = rt::clip(com.ACC_CODE.str());
            // Records arrive in key order, so the first code beyond the end finishes the loop.
            // From "100" to "200", the account "200" is still added and "201" stops the reading.
            // The filter of the tab on show plays no part here.
            if (code > end)
                break;
            addAccount(*m_queue, code, com.COMPANYNAME.str());
            // The step comes after the adding, so stopping keeps the current account and those
            // before it in the queue.
            if (!progress.step(code))
                break;
        }
        showQueue();
    }

    // The same flag that the name column of the member captured; a separate copy would leave the
    // list unchanged when the box is ticked.
    std::shared_ptr<bool> m_wide;
    QString m_kind;
    // Belongs to the caller; null in the plain lookup.
    ACCSELECTEDQUEUE *m_queue;
    // Null until addRange has run, and tested for that before the highlight is copied into the
    // entries.
    QLineEdit *m_start = nullptr;
    QLineEdit *m_end = nullptr;
    QTreeWidget *m_chosen = nullptr;
};

// The company rows of the form: a new company kept on its proposed code is numbered again as it is
// written, in one unit with the insert, so that two workstations never share a code.
class CompanyRows : public ui::TableRows
{
public:
    explicit CompanyRows(abc::Context &db)
        : TableRows(kmdata::Relate_KM_COMPANY(db))
        , m_db(db)
    {
    }

    ui::FileResult insert() override
    {
        // A code typed by the user is written as it stands.
        if (!numberAtInsert)
            return TableRows::insert();
        ui::FileResult inserted;
        // The callback can hand back a code only, so the full result of the insert is kept in
        // `inserted`, captured by reference.
        const int e = addWithAutoNumber(m_db, 1, [this, &inserted] {
            inserted = TableRows::insert();
            return inserted.code;
        });
        // An error reported although the insert's own result is good came from the surrounding
        // unit. It replaces that result, so the record is not taken for saved. An insert that
        // failed itself keeps its own details.
        if (e != 0 && inserted.ok())
            inserted = ui::FileResult { e, QStringLiteral("Error %1").arg(e), {} };
        return inserted;
    }

    // Set by the form's TakeCompleted just before the record is completed; false means a plain
    // insert.
    bool numberAtInsert = false;

private:
    abc::Context &m_db;
};

// Keeps the rows under their own type besides passing them to the base class, because it has to
// set numberAtInsert on them.
class UpdateCompanyRecordWindow : public LookupForm
{
public:
    UpdateCompanyRecordWindow(ui::WindowContext &context, CompanyRows &rows)
        : LookupForm(context, QStringLiteral("UpdateCompanyRecord"), rows)
        , m_rows(rows)
    {
    }

    rt::Level Init() override
    {
        setTitles(QStringLiteral("Company Record Will Be Added"), QStringLiteral("Company Record Will Be Changed"));
        menuOn(addField(QStringLiteral("ID:"), QStringLiteral("ACC_CODE"), QStringLiteral("@s10")), 15);
        menuOn(addField(QStringLiteral("Company Name:"), QStringLiteral("COMPANY_NAME"), QStringLiteral("@s40")), 40);
        return LookupForm::Init();
    }

    // The code is proposed at opening and nothing is written until OK.
    void PrimeFields() override
    {
        abc::Context &db = records(context());
        auto &kmb = kmdata::KM_COMPANY_RECORD(db);
        kmb.SRC_MODULE = "MCR";
        // If no number can be proposed, the form opens with a blank code, which TakeCompleted
        // treats as a wish for automatic numbering.
        m_proposal = numberContactCompany(db, 1) ? rt::clip(kmb.ACC_CODE.str()) : QString();
        kmb.ACC_CODE = m_proposal;
        // Set again because the numbering call works on this same buffer, as the code read from it
        // shows.
        kmb.SRC_MODULE = "MCR";
        kmb.UPDATE_BY = userId();
        kmb.ENTERED_BY = userId();
    }

    rt::Level TakeCompleted() override
    {
        if (request() == ui::InsertRecord) {
            const QString code = rt::clip(fieldText(QStringLiteral("ACC_CODE")));
            // With "1001" proposed, leaving "1001" or emptying the field asks for a number at
            // insert, while typing "ABC" keeps "ABC". The flag must be set before the base class
            // completes the request.
            m_rows.numberAtInsert = code.isEmpty() || code == m_proposal;
        } else {
            // A change renews UPDATE_BY alone; ENTERED_BY keeps the user who created the record.
            kmdata::KM_COMPANY_RECORD(records(context())).UPDATE_BY = userId();
        }
        return LookupForm::TakeCompleted();
    }

private:
    // Cut, Copy, Paste and Close on the right mouse button; a paste is cut to the field's width.
    void menuOn(QWidget *widget, int width)
    {
        // A field that is not a line edit simply gets no menu.
        auto *entry = qobject_cast<QLineEdit *>(widget);
        if (!entry)
            return;
        entry->setContextMenuPolicy(Qt::CustomContextMenu);
        // The entry is also the context object of the connection, so the handler cannot run after
        // the entry is gone.
        QObject::connect(entry, &QWidget::customContextMenuRequested, entry, [entry, width](const QPoint &at) {
            const QString selected = entry->selectedText().left(100);
            QMenu menu(entry);
            QAction *cut = menu.addAction(QStringLiteral("Cut"));
            QAction *copy = menu.addAction(QStringLiteral("Copy"));
            QAction *paste = menu.addAction(QStringLiteral("Paste"));
            menu.addAction(QStringLiteral("Close"));
            // A read-only entry still allows Copy, but neither Cut nor Paste.
            const bool has = !selected.isEmpty() && !entry->isReadOnly();
            cut->setEnabled(has);
            copy->setEnabled(!selected.isEmpty());
            paste->setEnabled(!QApplication::clipboard()->text().isEmpty() && !entry->isReadOnly());
            QAction *chosen = menu.exec(entry->mapToGlobal(at));
            // Dismissing the menu returns null, which matches none of the actions, so it ends like
            // Close.
            if (chosen == copy || chosen == cut)
                QApplication::clipboard()->setText(selected);
            if (chosen == cut)
                entry->setText(entry->text().remove(entry->selectionStart(), int(entry->selectedText().size())));
            if (chosen == paste) {
                // -1 tells pasteInto that there is no selection, and it then goes by the caret.
                const int start = entry->hasSelectedText() ? entry->selectionStart() : -1;
                entry->setText(pasteInto(entry->text(), start, int(entry->selectedText().size()),
                    entry->cursorPosition(), QApplication::clipboard()->text(), width));
            }
        });
    }

    CompanyRows &m_rows;
    QString m_proposal;
};

} // namespace

} // namespace kmsys

// Returns a window that has not been run. The rows go in as row source, as record file and as the
// shared pointer that keeps them alive, since the local pointer ends with this function.
std::unique_ptr<ui::WindowManager> makeValid_CompanyProfile(ui::WindowContext &context)
{
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_KM_COMPANY(kmsys::records(context)));
    ui::TableRows &r = *rows;
    auto window = std::make_unique<kmsys::LookupWindow>(context, kmsys::companyProfileMember(), r, r, rows);
    // A failed opening still returns a window, though a refused one, so callers need no null test.
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

void Valid_CompanyProfile(ui::WindowContext &context)
{
    makeValid_CompanyProfile(context)->run();
}

namespace
{

// Both account lookups meet here, and the presence of a queue selects the variant. The format flag
// starts as narrow for each run and is handed to the description and to the window.
void runAccounts(ui::WindowContext &context, const QString &kind, ACCSELECTEDQUEUE *queue)
{
    auto wide = std::make_shared<bool>(false);
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_COMPANY(kmsys::records(context)));
    ui::TableRows &r = *rows;
    kmsys::AccountWindow window(
        context, kmsys::accountMember(kind, queue != nullptr, wide), r, r, rows, wide, kind, queue);
    if (!r.openResult().ok())
        window.refuse();
    window.run();
}

} // namespace

void Valid_Company(ui::WindowContext &context, const QString &kind)
{
    runAccounts(context, kind, nullptr);
}

void Valid_Company_Selective(ui::WindowContext &context, ACCSELECTEDQUEUE &selected)
{
    runAccounts(context, QString(), &selected);
}

void UpdateCompanyRecord(ui::WindowContext &context)
{
    // The window stores a reference to these rows, so they are declared first and destroyed last.
    kmsys::CompanyRows rows(kmsys::records(context));
    kmsys::UpdateCompanyRecordWindow window(context, rows);
    window.run();
}
