/*
 * Builds the windows in which a user picks a product, sales person, stock location or group code,
 * or gathers several codes in a queue the caller owns. The member functions describe a list (tabs,
 * sort orders, filters, columns), tableLookupOf makes a window of it, and the Valid_ procedures at
 * the end join the two and run them; the location marks are a window of their own that reads the
 * table itself. The queues stay sorted by compareCodes and free of duplicates, and the halving
 * searches rely on that, so other code that fills one must keep the order. The range functions
 * need no window: they report through a callback that can stop them.
 */
#include "sys/lookups/products.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/pro_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/error.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/records.h"
#include "sys/lookups/tablelookup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>

namespace kmsys
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Cuts trailing blanks only: "AB  " gives "AB", while " AB" keeps its leading blank. Text of
// nothing but blanks becomes empty, which the callers test for as "not entered".
QString clipped(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == u' ')
        --n;
    return text.left(n);
}

// Codes compare as the keys order them: blank-padded, without regard to case.
int compareCodes(const QString &a, const QString &b)
{
    // "ab  " and "AB" compare as 0, so a queue treats them as one code.
    return clipped(a).compare(clipped(b), Qt::CaseInsensitive);
}

// Builds a row filter that passes when the clipped field is one of `values`; the comparison is
// case-sensitive. A blank field matches an empty string in the list. With `negate` the answer is
// turned round: { "Y" } then passes blank and "N" and refuses "Y". Everything is captured by copy,
// since the filter outlives this call inside a sort order.
std::function<bool(const ui::RowView &)> fieldIs(const QString &field, QStringList values, bool negate = false)
{
    return
        [field, values, negate](const ui::RowView &row) { return values.contains(clipped(row.text(field))) != negate; };
}

} // namespace

QString groupTitle(const QString &type, bool selective)
{
    struct Title {
        char type;
        const char *single;
        const char *several;
    };
    static const Title titles[] = { { 'A', "Select a Staff Department code", "Select Staff Department code" },
        { 'B', "Select a Bank Group Code", "Select Bank Group Code" },
        { 'C', "Select a Staff Designation code", "Select Staff Designation code" },
        { 'D', "Select a Department Code", "Select G/L Department Code" },
        { 'E', "Select a Account Type", "Select Company Type Code" },
        { 'G', "Select a G/L Group Code", "Select G/L Group Code" },
        { 'H', "Select a POS Counter Code", "Select POS Counter Code" },
        { 'J', "Select a G/L Project Code", "Select G/L Project Code" },
        { 'L', "Select an Employee Leave Code", "Select Employee Leave Code" },
        { 'M', "Select an Employee Job Level Code", "Select Employee Job Level Code" },
        { 'P', "Select a Product Group Code", "Select Product Group Code" },
        { 'S', "Select a Product Sub-Group Code", "Select Product Sub-Group Code" } };
    // Only the first character counts, and its case matters: "P1" finds the 'P' titles, while "p",
    // an unlisted letter or an empty type falls through to the general ones.
    const QString letter = type.left(1);
    for (const Title &t : titles)
        if (letter == QLatin1Char(t.type))
            return s(selective ? t.several : t.single);
    return selective ? s("Select Code") : s("Select a Code");
}

QString manuType(const QString &system)
{
    // Trailing blanks are ignored but case is not; a blank or unlisted value ends as "Unknown".
    const QString t = clipped(system);
    if (t == u"M")
        return s("Raw Material");
    if (t == u"R")
        return s("Resource");
    if (t == u"A")
        return s("Assembly");
    return s("Unknown");
}

QSize pictureSize(QSize natural, QSize limit)
{
    // An empty size is returned as it came, which also keeps a zero out of the divisions below.
    if (natural.isEmpty())
        return natural;
    // Scaled from the natural size, so the proportions stay whichever side is cut.
    const qint64 w = natural.width();
    const qint64 h = natural.height();
    // A picture of 200 by 400 under a limit of 100 by 100 becomes 200 * 100 / 400 = 50 wide and
    // 100 high. The products are formed in 64 bits so that large pictures do not overflow an int,
    // and the minimum of 1 keeps a very narrow picture from ending up with no width.
    if (h > limit.height())
        return QSize(int(std::max<qint64>(1, w * limit.height() / h)), limit.height());
    if (w > limit.width())
        return QSize(limit.width(), int(std::max<qint64>(1, h * limit.width() / w)));
    return natural;
}

bool addSelected(std::vector<SelectedRow> &queue, const SelectedRow &row)
{
    // Rows mostly arrive in code order: the place is found by halving, usually at the end.
    const auto at = std::lower_bound(queue.begin(), queue.end(), row,
        [](const SelectedRow &a, const SelectedRow &b) { return compareCodes(a.code, b.code) < 0; });
    // A code already queued is refused and its entry keeps the description and mark it has. With
    // A1 and C1 queued, "B1" goes between them and "c1" returns false.
    if (at != queue.end() && compareCodes(at->code, row.code) == 0)
        return false;
    queue.insert(at, row);
    return true;
}

namespace
{

// Products read per slice of a range.
constexpr int kRangeSlice = 512;

// Completes the range in place before comparing, so the caller goes on with the filled-in values:
// a blank start with end P20 becomes P20 to P20. Two blanks stay blank and do not count as
// reversed.
bool reversed(QString &start, QString &end)
{
    if (clipped(start).isEmpty())
        start = end;
    if (clipped(end).isEmpty())
        end = start;
    return compareCodes(start, end) > 0;
}

} // namespace

// Adds the products from start to end, both included, to the queue. Added is also the answer when
// the file does not open, when `progress` stops the walk or when a read ends it; what was queued
// by then stays. Reversed comes back before anything is read. With both codes blank the first
// product that has a code already lies beyond the end, and the walk stops there.
RangeResult addProductRange(abc::Context &db, const QString &startCode, const QString &endCode,
    ProductSelectedQueue &queue, const std::function<bool(const QString &)> &progress)
{
    QString start = startCode;
    QString end = endCode;
    if (reversed(start, end))
        return RangeResult::Reversed;
    abc::FileManager &file = kmdata::Access_PRODUCT(db);
    if (!file.isOpen() && !GV_CHKOPEN.OPENFILE(file).ok())
        return RangeResult::Added;
    file.clearBuffer();
    // The start reaches the walk through the record buffer, so it has to be set after the clear
    // and before walk.from.
    kmdata::PRODUCT_RECORD(db).PROD_CODE = start;
    // Only the two fields the selection keeps are read, a slice at a time, in the key's order.
    const int codeColumn = file.columnOf("PROD_CODE");
    const int descColumn = file.columnOf("DESC");
    // Values are indexed by the table's column number, not by their place in the pair of columns
    // asked for. The text is cut to the column's declared width here because it comes from the
    // slice row and not from the record buffer.
    const auto field = [&](const store::SliceRow &row, int column) {
        return rt::clip(rt::cutToWidth(store::asText(row.values[std::size_t(column)]), file.info().store.columns[column].width));
    };
    abc::SliceReader walk(file, file.info().keyIndex("PROD_CODE_KEY"), { codeColumn, descColumn });
    walk.from(1);
    std::vector<store::SliceRow> slice;
    // A failed read and an empty slice both end the walk.
    while (walk.next(kRangeSlice, slice).ok() && !slice.empty()) {
        for (const store::SliceRow &row : slice) {
            const QString code = field(row, codeColumn);
            // Tests for beyond, not for reached, so the end code itself is taken: with end P20,
            // P20 is added and P200 stops the walk, leaving the rest of the slice unused.
            if (compareCodes(code, end) > 0)
                return RangeResult::Added;
            // Asked before the code is added: the code on which `progress` returns false is not in
            // the queue.
            if (progress && !progress(code))
                return RangeResult::Added;
            // The result is ignored on purpose: a range that overlaps an earlier one leaves the
            // codes already queued as they are.
            addSelected(queue, { clipped(code), clipped(field(row, descColumn)) });
        }
    }
    return RangeResult::Added;
}

// Does for one group type what addProductRange does for products, but record by record through the
// GROUP buffer of `db`. That buffer is overwritten as it goes, so the caller passes a context
// whose GROUP record it can spare. The two results mean the same as there.
RangeResult addGroupRange(abc::Context &db, const QString &type, const QString &startCode, const QString &endCode,
    GroupSelectedQueue &queue, const std::function<bool(const QString &)> &progress)
{
    QString start = startCode;
    QString end = endCode;
    if (reversed(start, end))
        return RangeResult::Reversed;
    abc::FileManager &file = kmdata::Access_GROUP(db);
    if (!file.isOpen() && !GV_CHKOPEN.OPENFILE(file).ok())
        return RangeResult::Added;
    auto &rec = kmdata::GROUP_RECORD(db);
    const QString letter = type.left(1);
    file.clearBuffer();
    // The key is type, then code. Both parts must be in the cleared buffer before setFrom, which
    // is told to start from two of them.
    rec.TYPE = letter;
    rec.GROUP = start; // a code of five characters: a longer start is cut
    file.setFrom(file.info().keyIndex("GROUP_KEY"), 2);
    while (file.next().ok()) {
        // After the last group of this type the key runs on into the next type. The end code alone
        // would not stop the walk there, as codes start again from the lowest under each type.
        if (clipped(rec.TYPE.str()) != letter)
            break;
        const QString code = rec.GROUP.str();
        if (compareCodes(code, end) > 0)
            break;
        if (progress && !progress(code))
            break;
        addSelected(queue, { clipped(code), clipped(rec.DESC.str()) });
    }
    return RangeResult::Added;
}

// Brings the queue in line with the listed rows: marked ones are added or rewritten, unmarked ones
// are taken out, and queued codes that are not listed stay. With A and C queued, A listed unmarked
// and B listed marked, the queue ends as B and C. The result tells whether a listed row was
// marked, not whether the queue changed; on false, unmarked rows have been taken out all the same.
bool applyLocationMarks(const std::vector<SelectedRow> &listed, StkLocationQueue &queue)
{
    bool any = false;
    for (const SelectedRow &row : listed) {
        // Searched anew for each row, because an insert or erase in the vector makes earlier
        // iterators invalid.
        const auto at = std::lower_bound(queue.begin(), queue.end(), row,
            [](const SelectedRow &a, const SelectedRow &b) { return compareCodes(a.code, b.code) < 0; });
        const bool there = at != queue.end() && compareCodes(at->code, row.code) == 0;
        if (row.mark) {
            any = true;
            // An entry already queued is replaced too, so it takes the listed description and mark
            // 1.
            const SelectedRow marked { row.code, row.desc, 1 };
            if (there)
                *at = marked;
            else
                queue.insert(at, marked);
        } else if (there) {
            queue.erase(at);
        }
    }
    return any;
}

namespace
{

// Gives the sort orders of both product lists. Their positions matter, because the members'
// tabOrders point at them by index: description 0, group 1, inactive 2, then the filter order if
// asked for, and the code order last.
std::vector<ui::SortOrder> productOrders(bool filterTab)
{
    // Anything but "Y" in SYSTEM2 counts as active, a blank included.
    const auto active = fieldIs(s("SYSTEM2"), { s("Y") }, true);
    const auto inactive = fieldIs(s("SYSTEM2"), { s("Y") });
    std::vector<ui::SortOrder> orders = {
        ui::SortOrder::on(s("DESC_KEY")).where(active).locate(ui::LocatorKind::Incremental, s("DESC"), s("@s40")),
        ui::SortOrder::on(s("GROUP_KEY")).where(active).locate(ui::LocatorKind::Incremental, s("GROUP"), s("@s5")),
        ui::SortOrder::on(s("PROD_CODE_KEY"))
            .where(inactive)
            .locate(ui::LocatorKind::Incremental, s("PROD_CODE"), s("@s15"))
    };
    // Has no row filter, so it searches active and inactive products alike. Its place before the
    // code order moves that one from index 3 to 4, and the tabOrders of the two members differ for
    // that reason.
    if (filterTab)
        orders.push_back(ui::SortOrder::on(s("DESC_KEY")).locate(ui::LocatorKind::Contains, s("DESC"), s("@s40")));
    orders.push_back(ui::SortOrder::on(s("PROD_CODE_KEY"))
                         .where(active)
                         .locate(ui::LocatorKind::Incremental, s("PROD_CODE"), s("@s15")));
    return orders;
}

} // namespace

// Describes the single-pick product list. ProductLookup relies on two things here: the Filter tab
// is at index 4, where setPrompt changes the label, and the product code is the first column, from
// which showPicture reads it.
LookupMember productMember()
{
    LookupMember m;
    m.procedure = s("Valid_Product");
    m.title = [](std::int32_t) { return s("Select a Product Record"); };
    m.tabs
        = { s("By &Product Code"), s("By &Description"), s("By Product &Group"), s("InActive Product"), s("Filter") };
    // Tab n (2 to 5) shows sort order n-1, the first tab sort order 5.
    m.orders = productOrders(true);
    m.tabOrders = { 4, 0, 1, 2, 3 };
    m.columns = { { s("Product code"), s("PROD_CODE"), s("@s15") }, { s("Description"), s("DESC"), s("@s40") },
        { s("Group"), s("GROUP"), s("@s5") } };
    return m;
}

LookupMember productSelectiveMember()
{
    LookupMember m;
    m.procedure = s("Valid_Product_Selective");
    m.title = [](std::int32_t) { return s("Select Products"); };
    m.tabs = { s("By &Product Code"), s("By &Description"), s("By Product &Group"), s("InActive Product") };
    m.orders = productOrders(false);
    // Without the filter order the code order sits at index 3, and the first tab shows it.
    m.tabOrders = { 3, 0, 1, 2 };
    // The last column names no field: its text is worked out for each row from SYSTEM by manuType.
    // The code must stay the first column, since SelectiveLookup reads the highlighted code from
    // there.
    m.columns = { { s("Product code"), s("PROD_CODE"), s("@s15") }, { s("Description"), s("DESC"), s("@s40") },
        { s("Group"), s("GROUP"), s("@s5") },
        { s("Manufacturing Type"), QString(), s("@s15"),
            [](const ui::RowView &row) { return manuType(row.text(QStringLiteral("SYSTEM"))); } } };
    m.cancel = false;
    return m;
}

LookupMember salesmanMember()
{
    LookupMember m;
    m.procedure = s("Valid_Salesman");
    m.title = [](std::int32_t) { return s("Select a Sales Person "); };
    m.tabs = { s("By I&D"), s("By D&epartment"), s("By &Name"), s("Resigned/Terminated"), s("Retired") };
    // Both filters must pass: SYSTEM1 blank or "S" on all tabs, and SYSTEM2 as the tab asks, blank
    // or "A" for the first three, "T" and "R" for the last two.
    const auto kind = fieldIs(s("SYSTEM1"), { QString(), s("S") });
    // The inner filters are captured by copy, because the returned lambda lives on in the sort
    // orders after this function has returned.
    const auto statusIn = [kind](QStringList statuses) {
        const auto status = fieldIs(s("SYSTEM2"), std::move(statuses));
        return [kind, status](const ui::RowView &row) { return kind(row) && status(row); };
    };
    const auto current = statusIn({ QString(), s("A") });
    m.orders = {
        ui::SortOrder::on(s("DEPT_KEY")).where(current).locate(ui::LocatorKind::Incremental, s("DEPARTMENT"), s("@s5")),
        ui::SortOrder::on(s("NAME_KEY")).where(current).locate(ui::LocatorKind::Incremental, s("NAME"), s("@s40")),
        ui::SortOrder::on(s("NAME_KEY"))
            .where(statusIn({ s("T") }))
            .locate(ui::LocatorKind::Incremental, s("NAME"), s("@s40")),
        ui::SortOrder::on(s("NAME_KEY"))
            .where(statusIn({ s("R") }))
            .locate(ui::LocatorKind::Incremental, s("NAME"), s("@s40")),
        ui::SortOrder::on(s("ID_NO_KEY")).where(current).locate(ui::LocatorKind::Incremental, s("ID_NO"), s("@s15"))
    };
    m.tabOrders = { 4, 0, 1, 2, 3 };
    m.columns = { { s("ID"), s("ID_NO"), s("@s15") }, { s("Name"), s("NAME"), s("@s40") } };
    m.cancel = false;
    return m;
}

LookupMember locationMember()
{
    LookupMember m;
    m.procedure = s("Valid_Location");
    m.title = [](std::int32_t) { return s("Select a Stock Location "); };
    m.tabs = { s("By &Location") };
    // Has no row filter, so the list shows all locations in key order.
    m.orders = { ui::SortOrder::on(s("LOCATION_KEY")).locate(ui::LocatorKind::Step, s("LOCATION")).typedOnList() };
    m.columns = { { s("Location"), s("LOCATION"), s("@s10") }, { s("Description"), s("DESC"), s("@s30") } };
    m.cancel = false;
    return m;
}

// Describes the list of one group type, of which only the first letter is used. `selective`
// changes the procedure name and the title; orders and columns are the same for the single pick
// and the selection. The code must stay the first column, as SelectiveLookup reads it from there.
LookupMember groupMember(const QString &type, bool selective)
{
    const QString letter = type.left(1);
    LookupMember m;
    m.procedure = selective ? s("Valid_Group_Selective") : s("Valid_Group");
    m.title = [letter, selective](std::int32_t) { return groupTitle(letter, selective); };
    m.tabs = { s("By Code") };
    // One tab over two sort orders: it shows the codes of the type; the second order is never shown.
    m.orders = {
        ui::SortOrder::on(s("GRP_KEY")).where(fieldIs(s("TYPE"), { letter })).locate(ui::LocatorKind::Step),
        ui::SortOrder::on(s("GROUP_KEY")).range({ letter }).locate(ui::LocatorKind::Incremental, s("GROUP"), s("@s5"))
    };
    m.columns = { { s("Code"), s("GROUP"), s("@s5") }, { s("Description"), s("DESC"), s("@s40") } };
    m.cancel = false;
    return m;
}

namespace
{

// The product list with the picture of the highlighted product beside it.
class ProductLookup : public LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level Init() override
    {
        // The base class must build the list, tabs and find entry first, since all that follows
        // hangs on them. When it reports anything but Benign, nothing is added and the picture
        // labels stay null.
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        m_picture = new QLabel(window());
        m_picture->setObjectName(QStringLiteral("Picture"));
        m_noPicture = new QLabel(QStringLiteral("No Picture"), window());
        m_noPicture->setObjectName(QStringLiteral("NoPicture"));
        auto *pictureColumn = new QVBoxLayout;
        pictureColumn->addWidget(m_picture);
        pictureColumn->addWidget(m_noPicture);
        pictureColumn->addStretch();
        // The picture stands beside the list.
        QTableView *list = browse().view();
        // The list is taken out of the window's layout and put back at the same index inside a row
        // shared with the picture. If it is not directly in that layout, the picture goes in just
        // before the layout's last item.
        const int at = list ? layout()->indexOf(list) : -1;
        if (at >= 0) {
            layout()->removeWidget(list);
            auto *row = new QHBoxLayout;
            row->addWidget(list, 1);
            row->addLayout(pictureColumn);
            layout()->insertLayout(at, row, 1);
        } else {
            layout()->insertLayout(layout()->count() - 1, pictureColumn);
        }
        // The limits are 100 by 127 dialog units: a quarter of the average character wide, an
        // eighth of the line high.
        const QFontMetrics fm = window()->fontMetrics();
        // An average width of 6 and a line height of 16 give 150 by 254 pixels. Multiplying before
        // dividing keeps the fraction: a width of 7 gives 175, where 7 / 4 first would give 100.
        m_limit = QSize(100 * fm.averageCharWidth() / 4, 127 * fm.height() / 8);
        m_noPicture->setMinimumWidth(m_limit.width());
        m_noPicture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        if (QTableView *view = browse().view()) {
            QObject::connect(
                view->selectionModel(), &QItemSelectionModel::currentRowChanged, m_picture, [this] { showPicture(); });
            // On a model reset the selection model drops its current row without emitting
            // currentRowChanged, so the reset is watched as well; otherwise the former product's
            // picture would stay.
            QObject::connect(view->model(), &QAbstractItemModel::modelReset, m_picture, [this] { showPicture(); });
        }
        if (QTabBar *tabs = browse().tabs())
            QObject::connect(tabs, &QTabBar::currentChanged, m_picture, [this](int tab) { setPrompt(tab); });
        // The signals connected above tell of later changes only, so the prompt and picture are
        // set once by hand for the state the window opens in.
        setPrompt(browse().currentTab());
        showPicture();
        return level;
    }

    // Path of the picture on show, empty while "No Picture" stands there.
    QString pictureFile() const { return m_file; }

private:
    // Finds the prompt by its buddy, the find entry, and not by name. Index 4 is the Filter tab of
    // productMember, where the typed text is sought anywhere in the description.
    void setPrompt(int tab)
    {
        if (QLineEdit *find = browse().findEntry())
            for (QLabel *label : window()->findChildren<QLabel *>())
                if (label->buddy() == find)
                    label->setText(tab == 4 ? QStringLiteral("Filter by description:") : QStringLiteral("Find:"));
    }

    // Goes from the highlighted row to its code, from there to the product's PRO_SUB record and to
    // the file named in PCX_NAME. A miss at any step leaves the name or the picture empty, and
    // both end in "No Picture".
    void showPicture()
    {
        const int row = browse().highlighted();
        QString name;
        if (row >= 0) {
            abc::Context &db = records(context());
            abc::FileManager &sub = kmdata::Access_PRO_SUB(db);
            if (sub.isOpen() || GV_CHKOPEN.OPENFILE(sub).ok()) {
                auto &rec = kmdata::PRO_SUB_RECORD(db);
                sub.clearBuffer();
                // The two key parts go into a cleared buffer, so nothing of the record read for
                // the previous row takes part in the fetch.
                rec.SRC_MODULE = "PR1";
                rec.PROD_CODE = browse().rowTexts(row).value(0);
                if (sub.fetch("SRC_MODULE_KEY").ok())
                    name = clipped(rec.PCX_NAME.str());
            }
        }
        // Only a regular file that reads as an image is shown.
        QPixmap picture;
        if (!name.isEmpty() && QFileInfo(name).isFile()) {
            QImageReader reader(name);
            const QImage image = reader.read();
            if (!image.isNull())
                picture = QPixmap::fromImage(image);
        }
        m_file = picture.isNull() ? QString() : name;
        if (picture.isNull()) {
            m_picture->clear();
            m_picture->hide();
            m_noPicture->show();
            return;
        }
        const QSize size = pictureSize(picture.size(), m_limit);
        // pictureSize has already fixed the proportions. Scaling to exactly that size makes the
        // pixmap match the fixed size of the label, with no second rounding.
        m_picture->setPixmap(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_picture->setFixedSize(size);
        m_picture->show();
        m_noPicture->hide();
    }

    QLabel *m_picture = nullptr;
    QLabel *m_noPicture = nullptr;
    QSize m_limit;
    QString m_file;
};

// The table list beside the caller's selection, with a range editor that adds codes from the table.
class SelectiveLookup : public LookupWindow
{
public:
    // Keeps a reference to the caller's queue, which must outlive the window. Add, Remove and
    // Clear All change it at once, so there is nothing left to apply on closing. `products`
    // chooses between the PRODUCT and GROUP tables throughout; `groupType` matters for groups
    // alone.
    SelectiveLookup(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file,
        std::shared_ptr<void> keep, std::vector<SelectedRow> &queue, QString groupType, bool products)
        : LookupWindow(context, std::move(member), source, file, std::move(keep))
        , m_queue(queue)
        , m_type(std::move(groupType))
        , m_products(products)
    {
    }

    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        // Codes are chosen with Add here, so the list's own Select button is put out of sight.
        if (QWidget *select = control(QStringLiteral("Select")))
            select->setVisible(false);
        auto *range = new QHBoxLayout;
        m_start = new QLineEdit(window());
        m_start->setObjectName(m_products ? QStringLiteral("STARTPROD") : QStringLiteral("STARTACC"));
        m_end = new QLineEdit(window());
        m_end->setObjectName(m_products ? QStringLiteral("ENDPROD") : QStringLiteral("ENDACC"));
        m_start->setMaxLength(m_products ? 25 : 10);
        m_end->setMaxLength(m_products ? 25 : 10);
        range->addWidget(m_start);
        range->addWidget(new QLabel(QStringLiteral("to"), window()));
        range->addWidget(m_end);
        m_addText = m_products ? QStringLiteral("Add") : QStringLiteral("&Add");
        // The names given to these buttons are the ones busy() looks up to relabel or disable
        // them; a renamed button would stay live while a range runs.
        addButton(
            QStringLiteral("Add"), m_addText, [this] { add(); }, range);
        addButton(
            QStringLiteral("Remove"), m_products ? QStringLiteral("Remove") : QStringLiteral("&Remove"),
            [this] { remove(); }, range);
        addButton(
            QStringLiteral("ClearAll"), QStringLiteral("Clear All"),
            [this] {
                m_queue.clear();
                showSelected();
            },
            range);
        m_selected = new QTableWidget(0, 2, window());
        m_selected->setObjectName(QStringLiteral("Selected"));
        m_selected->setHorizontalHeaderLabels(
            { m_products ? QStringLiteral("Product code") : QStringLiteral("Code"), QStringLiteral("Description") });
        m_selected->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_selected->setSelectionMode(QAbstractItemView::SingleSelection);
        m_selected->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_selected->horizontalHeader()->setStretchLastSection(true);
        // Counted before the inserts, so the range row, the caption and the table go in this order
        // just ahead of the layout's last item.
        const int at = layout()->count() - 1;
        layout()->insertLayout(at, range);
        layout()->insertWidget(at + 1, new QLabel(QStringLiteral("Selected:"), window()));
        layout()->insertWidget(at + 2, m_selected, 1);
        window()->resize(window()->size().expandedTo(QSize(640, 620)));
        if (QTableView *view = browse().view())
            QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, m_start,
                [this] { takeHighlighted(); });
        takeHighlighted();
        showSelected();
        return level;
    }

private:
    // Puts the highlighted code in both entries, so Add without typing takes a range of one.
    // Moving the highlight replaces whatever was typed; with no row highlighted both entries
    // become empty.
    void takeHighlighted()
    {
        const int row = browse().highlighted();
        const QString code = row >= 0 ? clipped(browse().rowTexts(row).value(0)) : QString();
        m_start->setText(code);
        m_end->setText(code);
    }

    void add()
    {
        // While a range runs, a click on the button arrives here from the processEvents call
        // inside `progress`. This inner call just leaves the flag, and the outer one ends when
        // `progress` returns it.
        if (m_adding) {
            m_stop = true;
            return;
        }
        abc::Context &db = records(context());
        const QString start = m_start->text();
        const QString end = m_end->text();
        // With nothing entered there is no range to walk, so the highlighted row is added by its
        // own record.
        if (clipped(start).isEmpty() && clipped(end).isEmpty()) {
            addHighlighted(db);
        } else {
            QElapsedTimer slice;
            slice.start();
            // The status bar and the other windows are served in slices of a tenth of a second; while
            // the range is added its Add button reads "Stop" and the window's other buttons wait.
            const auto progress = [this, &slice](const QString &code) {
                // A range done within a tenth of a second never gets past this test, so its
                // buttons do not flicker.
                if (slice.elapsed() < 100)
                    return true;
                // Must come before processEvents: m_adding is what turns a click on Add into a
                // stop instead of a second range, and what makes canClose hold the window open
                // while this call still uses it.
                if (!m_adding)
                    busy(true);
                showFrameStatus(QStringLiteral("Adding...") + code);
                QApplication::processEvents();
                // Restarted after the events are served, so the time they take does not count
                // against the next slice.
                slice.restart();
                return !m_stop;
            };
            // The range reads through buffers of its own: the list keeps reading while it runs.
            abc::Context own(kmdata::registry());
            const RangeResult result = m_products ? addProductRange(own, start, end, m_queue, progress)
                                                  : addGroupRange(own, m_type, start, end, m_queue, progress);
            // Runs for short ranges too, where it was never switched on; it also clears m_stop, so
            // a stopped range does not stop the next one.
            busy(false);
            // A reversed range was refused before any read, so the selection on show is still
            // right and need not be filled again.
            if (result == RangeResult::Reversed) {
                rt::message(QStringLiteral("Starting value bigger than ending value."), QString(), rt::Icon::None);
                if (QWidget *button = control(QStringLiteral("Add")))
                    button->setFocus();
                return;
            }
        }
        // Reached after a stopped range as well: the codes added up to then stay queued and are
        // shown.
        showSelected();
        showFrameStatus(QString());
    }

    // A long range: Add stops it, and nothing else of the window acts meanwhile.
    void busy(bool on)
    {
        m_adding = on;
        m_stop = false;
        if (auto *add = qobject_cast<QAbstractButton *>(control(QStringLiteral("Add"))))
            add->setText(on ? QStringLiteral("Stop") : m_addText);
        // Add is left out, since it is the Stop button now. Not every window has all of these, so
        // each lookup is tested for null.
        for (const char *name : { "Remove", "ClearAll", "Close", "Cancel", "Select" })
            if (QWidget *button = control(QString::fromLatin1(name)))
                button->setEnabled(!on);
        // A change of row or tab would overwrite the start and end entries through
        // takeHighlighted, so the list and its tabs are held still too.
        if (QTableView *view = browse().view())
            view->setEnabled(!on);
        if (QTabBar *tabs = browse().tabs())
            tabs->setEnabled(!on);
        if (QLineEdit *find = browse().findEntry())
            find->setEnabled(!on);
    }

    // Holds the window open during a range, because add() is still on the stack and works on its
    // members.
    bool canClose() override { return !m_adding; }

    // Fetches the whole record by the highlighted code and takes the description from it, not from
    // the list. This uses the window's own context, so the PRODUCT or GROUP buffer there is
    // overwritten. With no highlighted row the code is empty, and a failed fetch is reported
    // without touching the queue.
    void addHighlighted(abc::Context &db)
    {
        const int row = browse().highlighted();
        const QString code = row >= 0 ? browse().rowTexts(row).value(0) : QString();
        abc::FileManager &file = m_products ? kmdata::Access_PRODUCT(db) : kmdata::Access_GROUP(db);
        store::Error e;
        QString desc;
        if (m_products) {
            auto &rec = kmdata::PRODUCT_RECORD(db);
            file.clearBuffer();
            rec.PROD_CODE = code;
            e = file.fetch("PROD_CODE_KEY");
            desc = rec.DESC.str();
        } else {
            auto &rec = kmdata::GROUP_RECORD(db);
            file.clearBuffer();
            rec.TYPE = m_type;
            rec.GROUP = code;
            e = file.fetch("GROUP_KEY");
            desc = rec.DESC.str();
        }
        if (!e.ok()) {
            rt::message((m_products ? QStringLiteral("Unable to get product record.|")
                                    : QStringLiteral("Unable to get group record.|"))
                    + store::errorText(e.code),
                rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        addSelected(m_queue, { clipped(code), clipped(desc) });
    }

    void remove()
    {
        const int row = m_selected->currentRow();
        // Table row n is queue entry n, because showSelected writes them in queue order and
        // nothing sorts the table, so the row serves directly as index. It is -1 when no row is
        // current.
        if (row < 0 || row >= int(m_queue.size()))
            return;
        m_queue.erase(m_queue.begin() + row);
        showSelected();
    }

    // Rebuilds the table from the queue and must follow each change to it, as remove() relies on
    // the two agreeing. setItem hands the new item to the table, which deletes the one it
    // replaces.
    void showSelected()
    {
        m_selected->setRowCount(int(m_queue.size()));
        for (int r = 0; r < int(m_queue.size()); ++r) {
            m_selected->setItem(r, 0, new QTableWidgetItem(m_queue[size_t(r)].code));
            m_selected->setItem(r, 1, new QTableWidgetItem(m_queue[size_t(r)].desc));
        }
    }

    std::vector<SelectedRow> &m_queue;
    QString m_type;
    bool m_products;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_end = nullptr;
    QTableWidget *m_selected = nullptr;
    QString m_addText;
    bool m_adding = false;
    bool m_stop = false;
};

// Every stock location as a list of marks; Close applies them to the caller's selection.
class LocationMarks : public ui::WindowManager
{
public:
    // Keeps a reference to the caller's queue but works on m_rows; the queue is written in apply()
    // alone, so leaving the window by another way changes nothing.
    LocationMarks(ui::WindowContext &context, StkLocationQueue &queue)
        : WindowManager(context, QStringLiteral("Valid_Location_Selective"))
        , m_queue(queue)
    {
    }

    rt::Level Init() override
    {
        setRemembersPlacement(false);
        setTitle(QStringLiteral("Select a Stock Location record"));
        abc::Context &db = records(context());
        abc::FileManager &file = kmdata::Access_STC_LOC(db);
        if (!GV_CHKOPEN.OPENFILE(file).ok())
            return rt::Level::Notify;
        auto &rec = kmdata::STC_LOC_RECORD(db);
        file.set(file.info().keyIndex("LOCATION_KEY"));
        while (file.next().ok()) {
            SelectedRow row { clipped(rec.LOCATION.str()), clipped(rec.DESC.str()), 0 };
            // Being in the queue is enough for a row to start marked; the queued entry's own mark
            // is not looked at.
            row.mark = std::any_of(m_queue.begin(), m_queue.end(),
                           [&row](const SelectedRow &q) { return compareCodes(q.code, row.code) == 0; })
                ? 1
                : 0;
            m_rows.push_back(row);
        }
        // Table row n shows m_rows[n], and the marks are carried both ways by that index, so the
        // table must not be sorted on its own.
        m_list = new QTableWidget(int(m_rows.size()), 2, window());
        m_list->setObjectName(QStringLiteral("List"));
        m_list->setHorizontalHeaderLabels({ QStringLiteral("Location"), QStringLiteral("Description") });
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->setSelectionMode(QAbstractItemView::MultiSelection);
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->horizontalHeader()->setStretchLastSection(true);
        for (int r = 0; r < int(m_rows.size()); ++r) {
            m_list->setItem(r, 0, new QTableWidgetItem(m_rows[size_t(r)].code));
            m_list->setItem(r, 1, new QTableWidgetItem(m_rows[size_t(r)].desc));
        }
        layout()->addWidget(m_list);
        showMarks();
        QObject::connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, m_list, [this] {
            // One change can cover several rows, so all marks are read again from the selection.
            for (int r = 0; r < int(m_rows.size()); ++r)
                m_rows[size_t(r)].mark = m_list->selectionModel()->isRowSelected(r, QModelIndex()) ? 1 : 0;
        });
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("SelectAll"), QStringLiteral("&Select All"), [this] { markAll(1); }, buttons);
        addButton(
            QStringLiteral("ClearAll"), QStringLiteral("Cl&ear All"), [this] { markAll(0); }, buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { apply(); }, buttons);
        layout()->addLayout(buttons);
        window()->resize(QSize(460, 380));
        return rt::Level::Benign;
    }

    const std::vector<SelectedRow> &rows() const { return m_rows; }

private:
    // Sets the marks first and then the view: showMarks blocks the signal that would otherwise
    // carry a selection back into m_rows.
    void markAll(std::uint8_t mark)
    {
        for (SelectedRow &row : m_rows)
            row.mark = mark;
        showMarks();
    }

    void showMarks()
    {
        // Without the blocker clearSelection would call the selectionChanged handler, which would
        // set all marks to 0 before the loop below reads them.
        const QSignalBlocker quiet(m_list->selectionModel());
        m_list->clearSelection();
        for (int r = 0; r < int(m_rows.size()); ++r)
            if (m_rows[size_t(r)].mark)
                m_list->selectionModel()->select(
                    m_list->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // With its signals blocked the selection model does not tell the view what changed, so the
        // repaint is asked for here.
        m_list->viewport()->update();
    }

    // Writes the marks to the queue and closes if at least one row is marked. Otherwise the window
    // stays open, with the listed locations already taken out of the queue, and Close can be
    // pressed again after marking some.
    void apply()
    {
        if (!applyLocationMarks(m_rows, m_queue)) {
            rt::message(QStringLiteral("No location selected."), rt::kInformationWindow, rt::Icon::None);
            if (QWidget *close = control(QStringLiteral("Close")))
                close->setFocus();
            return;
        }
        post(ui::RequestCompleted);
    }

    StkLocationQueue &m_queue;
    std::vector<SelectedRow> m_rows;
    QTableWidget *m_list = nullptr;
};

} // namespace

} // namespace kmsys

void Valid_Product(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    kmsys::tableLookupOf<kmsys::ProductLookup>(context, kmsys::productMember(), kmdata::Relate_PRODUCT(db))->run();
}

void Valid_Salesman(ui::WindowContext &context)
{
    kmsys::tableLookupOf(context, kmsys::salesmanMember(), kmdata::Relate_PERSON(kmsys::records(context)))->run();
}

void Valid_Location(ui::WindowContext &context)
{
    kmsys::tableLookupOf(context, kmsys::locationMember(), kmdata::Relate_STC_LOC(kmsys::records(context)))->run();
}

QString Valid_Group(ui::WindowContext &context, const QString &type)
{
    abc::Context &db = kmsys::records(context);
    kmsys::tableLookupOf(context, kmsys::groupMember(type, false), kmdata::Relate_GROUP(db))->run();
    // The GROUP buffer is read only after a completed pick; otherwise the answer is empty. A
    // picked group with a blank description returns an empty string too, so a caller that must
    // tell the two apart looks at GLOBALRESPONSE.
    if (context.GLOBALRESPONSE() != ui::RequestCompleted)
        return QString();
    return kmdata::GROUP_RECORD(db).DESC.str();
}

void Valid_Product_Selective(ui::WindowContext &context, ProductSelectedQueue &queue)
{
    // The arguments after the table go on to the SelectiveLookup constructor: the queue, no group
    // type, and true for products.
    kmsys::tableLookupOf<kmsys::SelectiveLookup>(context, kmsys::productSelectiveMember(),
        kmdata::Relate_PRODUCT(kmsys::records(context)), queue, QString(), true)
        ->run();
}

void Valid_Group_Selective(ui::WindowContext &context, const QString &type, GroupSelectedQueue &queue)
{
    // The type is cut to one letter because SelectiveLookup writes it to the key field and
    // addHighlighted fetches by it.
    kmsys::tableLookupOf<kmsys::SelectiveLookup>(context, kmsys::groupMember(type, true),
        kmdata::Relate_GROUP(kmsys::records(context)), queue, type.left(1), false)
        ->run();
}

void Valid_Location_Selective(ui::WindowContext &context, StkLocationQueue &queue)
{
    kmsys::LocationMarks window(context, queue);
    window.run();
}
