/*
 * Shows a contact analysis in a window of tabs, each holding lists or figures with count and
 * percentage. Q_AnalysisContactView is the way in: it runs the analysis on the given criteria and
 * opens the window only when the run was completed. Init builds the tabs once from the finished
 * results and changes nothing in them. The small helpers format the figures, create the lists and
 * name the widgets, and the Sales tab is later found again by such a name.
 */
#include "reports/kmrpta/analysis/contactanalysisview.h"

#include "data/sysoption.h"
#include "data/system.h"
#include "objects/filters/criteria.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"

#include <QBoxLayout>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>

namespace kmrpta
{

namespace
{

const QString kCount = QStringLiteral("@n_8");
const QString kPercent = QStringLiteral("@n_6.2");

// The blanks that pad the picture to its width are trimmed, so that the alignment of the label or
// cell alone places the figure.
QString count(std::int32_t n)
{
    return rt::FORMAT(n, kCount).trimmed();
}
QString percent(const rt::Decimal &p)
{
    return rt::FORMAT(p, kPercent).trimmed();
}

// The label has no parent yet; it gets one when the caller's layout is part of a window. The name
// is what identifies the figure from outside, such as TOTSINGLE.
QLabel *value(const QString &name, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(60);
    return label;
}

// A list of the window: a titled box around a read-only list of `columns`.
QTreeWidget *list(QBoxLayout *into, const QString &name, const QString &heading, const QStringList &columns)
{
    // The box takes ownership of the tree through its layout, and the window takes the box in the
    // same way, so nothing here is deleted by hand. An empty heading gives a box without a title.
    auto *box = new QGroupBox(heading);
    auto *layout = new QVBoxLayout(box);
    auto *tree = new QTreeWidget;
    tree->setObjectName(name);
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels(columns);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(tree);
    into->addWidget(box);
    return tree;
}

// Creating the item with the tree as its parent appends it as the last row and gives it to the
// tree, so rows appear in the order of the calls.
void row(QTreeWidget *tree, const QStringList &cells)
{
    auto *item = new QTreeWidgetItem(tree, cells);
    // Columns are recognised by their heading, compared exactly: renaming "Count" or "%" in a list
    // also ends the right alignment of that column. The first column is left out because it holds
    // the name.
    for (int c = 1; c < cells.size(); ++c)
        if (tree->headerItem()->text(c) == u"Count" || tree->headerItem()->text(c) == u"%")
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

// Hands the new tab's layout back through the pointer reference. It starts out side by side;
// callers that want their lists stacked turn its direction afterwards.
QWidget *page(QTabWidget *sheet, const QString &name, const QString &text, QBoxLayout *&layout)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    layout = new QHBoxLayout(w);
    sheet->addTab(w, text);
    return w;
}

// "Single:" with its count and percent in a grid row.
void counter(QGridLayout *grid, int at, const QString &text, const QString &name, std::int32_t n, const rt::Decimal &p)
{
    // The four grid columns are the text, the count, the percentage and its sign. Counters placed
    // in one grid need different rows `at`, or they would lie on top of each other.
    grid->addWidget(new QLabel(text), at, 0);
    grid->addWidget(value(name, count(n)), at, 1);
    // The percentage takes the name of its count with a suffix, such as TOTMALE and TOTMALEPCTG.
    grid->addWidget(value(name + QStringLiteral("PCTG"), percent(p)), at, 2);
    grid->addWidget(new QLabel(QStringLiteral("%")), at, 3);
}

} // namespace

// CCONTACTANALYSIS cannot be copied, so the view refers to the caller's object, which must outlive
// it. The caption, title and products are taken by value and moved in.
ContactAnalysisView::ContactAnalysisView(ui::WindowContext &context, const CCONTACTANALYSIS &analysis, QString caption,
    QString title, std::int16_t salesFlag, std::vector<ProductSalesEntry> products)
    : ui::WindowManager(context, QStringLiteral("Q_AnalysisContactView"))
    , m_analysis(analysis)
    , m_caption(std::move(caption))
    , m_title(std::move(title))
    , m_salesFlag(salesFlag)
    , m_products(std::move(products))
{
}

QString ContactAnalysisView::quantityPicture()
{
    // Takes the number of decimals from the system options: with 2 the picture is "@n_10.2".
    return QStringLiteral("@n_10.%1").arg(int(GV_SYSOPTION.ARGRP.QTYDECPLACE));
}

rt::Level ContactAnalysisView::Init()
{
    setHelpTopic(QStringLiteral("kestrova.chm::report/ContactAnalysis.htm"));
    window()->setFont(QFont(QStringLiteral("Verdana")));
    // Callers may leave the title empty and get the standard one.
    setTitle(m_title.isEmpty() ? QStringLiteral("Analyze Contacts") : m_title);
    const auto &ar = m_analysis.AR;

    auto *caption = new QLabel(m_caption.left(60));
    caption->setObjectName(QStringLiteral("MSG1"));
    layout()->addWidget(caption);
    QHBoxLayout *total = addRow(QStringLiteral("Total Contacts:"));
    total->addWidget(value(QStringLiteral("TOTCONTACT"), rt::FORMAT(ar.CONTACTS, QStringLiteral("@n_10")).trimmed()));
    total->addStretch();

    auto *sheet = new QTabWidget;
    sheet->setObjectName(QStringLiteral("SHEET"));
    // The stretch factor lets the tabs take the additional height when the window grows.
    layout()->addWidget(sheet, 1);
    // Shared by the lists that have one count and one percentage; row looks for precisely these
    // two headings.
    const QStringList counted { QStringLiteral("Count"), QStringLiteral("%") };

    QBoxLayout *personal = nullptr;
    page(sheet, QStringLiteral("PERSONALTAB"), QStringLiteral("Personal"), personal);
    auto *left = new QVBoxLayout;
    auto *marital = new QGridLayout;
    counter(marital, 0, QStringLiteral("Single:"), QStringLiteral("TOTSINGLE"), ar.SINGLE, ar.SINGLEPCTG);
    counter(marital, 1, QStringLiteral("Married:"), QStringLiteral("TOTMARRIED"), ar.MARRIED, ar.MARRIEDPCTG);
    counter(marital, 2, QStringLiteral("Divored:"), QStringLiteral("TOTDIVORED"), ar.DIVORED, ar.DIVOREDPCTG);
    counter(marital, 3, QStringLiteral("Widowed:"), QStringLiteral("TOTWIDOWED"), ar.WIDOWED, ar.WIDOWEDPCTG);
    left->addLayout(marital);
    QTreeWidget *jobs
        = list(left, QStringLiteral("JOBLIST"), QString(), QStringList { QStringLiteral("Job Title") } + counted);
    // The text is shortened for display only. Two long titles that begin alike can therefore look
    // the same here and still be separate rows with counts of their own.
    for (const JOBQUEUE &q : m_analysis.JOBQ)
        row(jobs, { q.TITLE.left(20), count(q.TITLECNT), percent(q.TITLEPCTG) });
    personal->addLayout(left);
    auto *right = new QVBoxLayout;
    auto *gender = new QGridLayout;
    counter(gender, 0, QStringLiteral("Female:"), QStringLiteral("TOTFEMALE"), ar.FEMALE, ar.FEMALEPCTG);
    counter(gender, 1, QStringLiteral("Male:"), QStringLiteral("TOTMALE"), ar.MALE, ar.MALEPCTG);
    right->addLayout(gender);
    QTreeWidget *ages
        = list(right, QStringLiteral("AGELIST"), QString(), QStringList { QStringLiteral("Age Group") } + counted);
    // Shows the seventeen five-year groups. They are fixed, so a group without contacts appears
    // with 0, unlike the other lists, which have rows only for values that occurred.
    for (std::size_t i = 0; i < ar.AGEGRP1.size(); ++i)
        row(ages, { ar.AGEGRP1DESC[i].left(10), count(ar.AGEGRP1[i]), percent(ar.AGEGRP1PCTG[i]) });
    personal->addLayout(right);

    QBoxLayout *contact = nullptr;
    page(sheet, QStringLiteral("CONTACTTAB"), QStringLiteral("Contact"), contact);
    QTreeWidget *areas
        = list(contact, QStringLiteral("AREALIST"), QString(), QStringList { QStringLiteral("Sales Area") } + counted);
    for (const AREAQUEUE &q : m_analysis.AREAQ)
        row(areas, { q.AREA.left(10), count(q.AREACNT), percent(q.AREAPCTG) });
    QTreeWidget *leads
        = list(contact, QStringLiteral("LEADLIST"), QString(), QStringList { QStringLiteral("Lead") } + counted);
    for (const LEADQUEUE &q : m_analysis.LEADQ)
        row(leads, { q.LEAD.left(20), count(q.LEADCNT), percent(q.LEADPCTG) });

    // Builds one list for either address. The cells must follow the headings: city, count,
    // percentage, then the state and country that tell cities of the same name apart.
    const auto cities = [&](QBoxLayout *into, const QString &name, const QString &heading,
                            const std::vector<CITYQUEUE> &queue) {
        QTreeWidget *t = list(into, name, heading,
            QStringList { QStringLiteral("City") } + counted
                + QStringList { QStringLiteral("State"), QStringLiteral("Country") });
        for (const CITYQUEUE &q : queue)
            row(t,
                { q.CITY.left(20), count(q.CITYCNT), percent(q.CITYPCTG), q.STATE.left(20), q.COUNTRYNAME.left(30) });
    };
    QBoxLayout *city = nullptr;
    page(sheet, QStringLiteral("CITYTAB"), QStringLiteral("City"), city);
    // Stacks the business list above the home list, since five columns each need the width.
    city->setDirection(QBoxLayout::TopToBottom);
    cities(city, QStringLiteral("BIZCITYLIST"), QStringLiteral("Business Address City"), m_analysis.BIZCITYQ);
    cities(city, QStringLiteral("HOMECITYLIST"), QStringLiteral("Home Address City"), m_analysis.HOMECITYQ);

    QBoxLayout *states = nullptr;
    page(sheet, QStringLiteral("STATETAB"), QStringLiteral("State / Country"), states);
    auto *countriesColumn = new QVBoxLayout;
    // Adds to countriesColumn, so the two calls below decide which list stands on top. The tab
    // itself holds this column and the one for the states next to each other.
    const auto countries = [&](const QString &name, const QString &heading, const std::vector<COUNTRYQUEUE> &queue) {
        QTreeWidget *t = list(countriesColumn, name, heading, QStringList { QStringLiteral("Country") } + counted);
        for (const COUNTRYQUEUE &q : queue)
            row(t, { q.COUNTRYNAME.left(30), count(q.COUNTRYCNT), percent(q.COUNTRYPCTG) });
    };
    countries(QStringLiteral("HOMECOUNTRYLIST"), QStringLiteral("Home Address Country"), m_analysis.HOMECOUNTRYQ);
    countries(QStringLiteral("BIZCOUNTRYLIST"), QStringLiteral("Business Address Country"), m_analysis.BIZCOUNTRYQ);
    states->addLayout(countriesColumn);
    auto *statesColumn = new QVBoxLayout;
    const auto stateList = [&](const QString &name, const QString &heading, const std::vector<STATEQUEUE> &queue) {
        QTreeWidget *t = list(statesColumn, name, heading,
            QStringList { QStringLiteral("State") } + counted + QStringList { QStringLiteral("Country") });
        for (const STATEQUEUE &q : queue)
            row(t, { q.STATE.left(20), count(q.STATECNT), percent(q.STATEPCTG), q.COUNTRYNAME.left(30) });
    };
    stateList(QStringLiteral("BIZSTATELIST"), QStringLiteral("Business Address State"), m_analysis.BIZSTATEQ);
    stateList(QStringLiteral("HOMESTATELIST"), QStringLiteral("Home Address State"), m_analysis.HOMESTATEQ);
    states->addLayout(statesColumn);

    QBoxLayout *zips = nullptr;
    page(sheet, QStringLiteral("ZIPTAB"), QStringLiteral("Post Code"), zips);
    zips->setDirection(QBoxLayout::TopToBottom);
    const auto zipList = [&](const QString &name, const QString &heading, const std::vector<POSTCODEQUEUE> &queue) {
        QTreeWidget *t = list(zips, name, heading,
            QStringList { QStringLiteral("Post Code") } + counted
                + QStringList { QStringLiteral("City"), QStringLiteral("State"), QStringLiteral("Country") });
        // The queue is already in the order of post code and country. City and state are shown
        // because the same code may occur in several rows with different places.
        for (const POSTCODEQUEUE &q : queue)
            row(t,
                { q.POSTCODE.left(20), count(q.POSTCODECNT), percent(q.POSTCODEPCTG), q.CITY.left(20), q.STATE.left(20),
                    q.COUNTRYNAME.left(30) });
    };
    zipList(QStringLiteral("BIZZIPLIST"), QStringLiteral("Business Addr. Post Code"), m_analysis.BIZZIPQ);
    zipList(QStringLiteral("HOMEZIPLIST"), QStringLiteral("Home Addr. Post Code"), m_analysis.HOMEZIPQ);

    QBoxLayout *flagPage = nullptr;
    page(sheet, QStringLiteral("FLAGTAB"), QStringLiteral("User Flags"), flagPage);
    QTreeWidget *flags = list(flagPage, QStringLiteral("FLAGLIST"), QString(),
        { QStringLiteral("Flag"), QStringLiteral("False Count"), QStringLiteral("False %"),
            QStringLiteral("True Count"), QStringLiteral("True %"), QStringLiteral("Flag No") });
    // Sorted on a copy: the analysis is read-only here and keeps its rows by flag number. The list
    // is ordered by name instead, and the stable sort leaves flags with the same name in the order
    // of their numbers.
    std::vector<USERFLAGSTATQUEUE> sorted = m_analysis.USERFLAGSTATQ;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const USERFLAGSTATQUEUE &a, const USERFLAGSTATQUEUE &b) { return a.FLAGNAME < b.FLAGNAME; });
    for (const USERFLAGSTATQUEUE &q : sorted)
        row(flags,
            { q.FLAGNAME.left(40), count(q.FLAG0CNT), percent(q.FLAG0PCTG), count(q.FLAG1CNT), percent(q.FLAG1PCTG),
                count(q.FLAGNO) });

    QBoxLayout *sales = nullptr;
    page(sheet, QStringLiteral("SALESTAB"), QStringLiteral("Sales"), sales);
    sales->setDirection(QBoxLayout::TopToBottom);
    // Fetched once, so that all quantities in the list use the same number of decimals.
    const QString quantity = quantityPicture();
    QTreeWidget *products = list(sales, QStringLiteral("PRODLIST"), QString(),
        { QStringLiteral("Product"), QStringLiteral("Product Description"), QStringLiteral("Quantity"),
            QStringLiteral("Amount") });
    // The totals add up the values themselves and not the formatted texts, so the rounding of
    // single rows does not build up in them.
    rt::Decimal totalQty = rt::Decimal::fromScaled(0, 4);
    rt::Decimal totalAmount = rt::Decimal::fromScaled(0, 2);
    for (const ProductSalesEntry &p : m_products) {
        row(products,
            { p.PROD_CODE.left(25), p.DESC1.left(40), rt::FORMAT(p.QTY, quantity).trimmed(),
                rt::FORMAT(p.AMOUNT, QStringLiteral("@n_14.2")).trimmed() });
        totalQty += p.QTY;
        totalAmount += p.AMOUNT;
    }
    // Leaves the picture on the list as a dynamic property, from which it can be read back without
    // asking the system options again.
    products->setProperty("quantityPicture", quantity);
    QHBoxLayout *totals = addRow(QStringLiteral("Total:"), sales);
    totals->addStretch();
    totals->addWidget(value(QStringLiteral("TOTPRODQTY"), rt::FORMAT(totalQty, QStringLiteral("@n_10")).trimmed()));
    totals->addWidget(
        value(QStringLiteral("TOTPRODAMT"), rt::FORMAT(totalAmount, QStringLiteral("@n-_14.2")).trimmed()));
    // The tab is built in any case and only hidden unless the flag is 1, so its list and totals
    // exist either way. It is looked up by the name given to page, so both strings must agree. The
    // plain contacts analysis passes 0 and shows no sales.
    sheet->setTabVisible(sheet->indexOf(control(QStringLiteral("SALESTAB"))), m_salesFlag == 1);

    addRow()->addStretch();
    QHBoxLayout *buttons = addRow();
    buttons->addStretch();
    // Closing posts the completed request to the window and leaves ending it to the window's own
    // loop.
    addButton(
        QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
    keepAtBottom(buttons);
    window()->resize(760, 520);
    return rt::Level::Benign;
}

std::int16_t Q_AnalysisContactView(ui::WindowContext &context, const QString &caption, const QString &title,
    CCONTACTCRITERIA &criteria, std::int16_t salesFlag, std::vector<ProductSalesEntry> products)
{
    // Lives on the stack beyond view.run(), as the view reads it by reference. SETSOURCE has to
    // come before RUN, which would otherwise have no table to read.
    CCONTACTANALYSIS analysis;
    analysis.SETSOURCE(GV_CSYSTEM, criteria);
    // After a cancelled run no window opens, although partial counts exist. A completed run that
    // found no contacts does open it, with zeros.
    if (analysis.RUN(context) != 0)
        return 1;
    ContactAnalysisView view(context, analysis, caption, title, salesFlag, std::move(products));
    view.run();
    return 0;
}

} // namespace kmrpta
