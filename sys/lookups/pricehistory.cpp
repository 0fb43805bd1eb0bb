/*
 * Collects the lines on which a product appears in one account's documents, lets the user pick one
 * for its price and discount, and separately totals a purchase order. A source number from 1 to 4
 * chooses a pair of header and line tables, and each pair is wrapped in the same set of callbacks,
 * so a single reader serves all four. The callbacks work on the record buffers of the database
 * context: the reader moves the files, and a callback sees whichever record was read last. The
 * window reads when it opens and again on Refresh, then hands the chosen line back through
 * SF_PRICEHISTORY.
 */
#include "sys/lookups/pricehistory.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/a_puitem.h"
#include "data/dictionary/tables/a_purord.h"
#include "data/dictionary/tables/a_squoitem.h"
#include "data/dictionary/tables/a_squote.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>

namespace kmsys
{

namespace
{

// How one source's documents and lines are read.
struct HistorySource {
    // The file pointers are borrowed and the callbacks hold references to the context's record
    // buffers, so a HistorySource must not outlive the context it was made from.
    abc::FileManager *headers = nullptr;
    const char *headerKey = nullptr;
    std::function<void(const QString &)> startAtAccount; // puts the account into the cleared header buffer
    std::function<QString()> headerAccount;
    // Left empty by the sources that take every document, so it must be tested before it is
    // called.
    std::function<bool()> headerCounts; // false skips the document
    std::function<QString()> docNo;
    abc::FileManager *lines = nullptr;
    const char *lineKey = nullptr;
    std::function<void()> startAtFirstLine; // puts the header's first line into the cleared buffer
    // Asked after each line read. The key keeps a document's lines together, so the first false
    // means the document has no more.
    std::function<bool()> lineOfHeader;
    std::function<QString()> lineProduct;
    // Combines the current header and line buffers, so both must still hold the matching records
    // when it is called.
    std::function<PriceHistoryLine()> fill;
};

// Used for quotations and invoices, where a blank currency means the base currency. Purchase
// orders and stock documents show the currency as stored, blank or not.
QString baseOr(const QString &currency)
{
    return rt::clip(currency).isEmpty() ? GV_CSYSTEM.KM.CURRENCY.str() : currency;
}

// The line's values in the history's own places, halves away from zero.
template <class Line> void takeAmounts(PriceHistoryLine &h, const Line &line)
{
    // Despite its name, `disc` is the price before discount: the window shows it under "Before
    // Disc. Price", and `price` under "Discounted Price". Amounts keep 4 places and the rate 2, so
    // 12.34565 becomes 12.3457.
    h.disc = line.DISC.value().rounded(4);
    h.discRate = line.DISC_RT.value().rounded(2);
    h.price = line.PRICE.value().rounded(4);
    h.qty = line.QNTY.value().rounded(4);
}

// Blank option entries are skipped, so a document without a source module never counts, and with
// every entry blank no stock document does.
bool stockSourceCounts(const QString &src)
{
    for (const auto &code : GV_SYSOPTION.INVGRP.HISTORYPRICELOOKUP)
        if (!rt::clip(code.str()).isEmpty() && code.str() == rt::clip(src))
            return true;
    return false;
}

// Only wires up the callbacks and opens nothing; openSource must succeed before the files are
// read. A source outside 1 to 4 gives no value.
std::optional<HistorySource> historySource(abc::Context &db, int source)
{
    HistorySource s;
    switch (source) {
    case 4: {
        auto &hdr = kmdata::A_SQUOTE_RECORD(db);
        auto &line = kmdata::A_SQUOITEM_RECORD(db);
        s.headers = &kmdata::Access_A_SQUOTE(db);
        s.headerKey = "DK_ACC_CODE";
        s.startAtAccount = [&hdr](const QString &account) { hdr.ACC_CODE = account; };
        s.headerAccount = [&hdr] { return hdr.ACC_CODE.str(); };
        s.docNo = [&hdr] { return hdr.QUOTE_NO.str(); };
        s.lines = &kmdata::Access_A_SQUOITEM(db);
        s.lineKey = "PK_SOID";
        s.startAtFirstLine = [&hdr, &line] {
            line.SOID = hdr.OID.str();
            line.NUM = 0;
        };
        s.lineOfHeader = [&hdr, &line] { return line.SOID.str() == hdr.OID.str(); };
        s.lineProduct = [&line] { return line.PROD_CODE.str(); };
        s.fill = [&hdr, &line] {
            PriceHistoryLine h;
            takeAmounts(h, line);
            h.date = hdr.QUOTE_DATE;
            // Unit and document number are cut to 5 and 10 characters here; the purchase order and
            // stock sources pass theirs whole.
            h.unit = line.UNIT.str().left(5);
            h.currency = baseOr(hdr.CUR.str());
            h.docNo = hdr.QUOTE_NO.str().left(10);
            h.description = line.DESC1.str();
            h.source = hdr.SRC_MODULE.str();
            return h;
        };
        return s;
    }
    case 3: {
        auto &hdr = kmdata::A_PURORD_RECORD(db);
        auto &line = kmdata::A_PUITEM_RECORD(db);
        s.headers = &kmdata::Access_A_PURORD(db);
        s.headerKey = "ACC_PO_KEY";
        s.startAtAccount = [&hdr](const QString &account) { hdr.ACC_CODE = account; };
        s.headerAccount = [&hdr] { return hdr.ACC_CODE.str(); };
        s.docNo = [&hdr] { return hdr.PO_NO.str(); };
        s.lines = &kmdata::Access_A_PUITEM(db);
        s.lineKey = "TRAN_NO_KEY";
        s.startAtFirstLine = [&hdr, &line] {
            line.TRAN_NO = hdr.TRAN_NO.value();
            line.NUM = 0;
        };
        s.lineOfHeader = [&hdr, &line] { return line.TRAN_NO == hdr.TRAN_NO; };
        s.lineProduct = [&line] { return line.PROD_CODE.str(); };
        s.fill = [&hdr, &line] {
            PriceHistoryLine h;
            takeAmounts(h, line);
            h.date = hdr.PO_DT;
            h.unit = line.UNIT.str();
            h.currency = hdr.CUR.str();
            // Only purchase order and stock lines carry a remark; for the other two sources the
            // column stays blank.
            h.remark = line.REMARK.str();
            h.docNo = hdr.PO_NO.str();
            h.description = line.DESC.str();
            h.source = hdr.SRC_MODULE.str();
            return h;
        };
        return s;
    }
    case 2: {
        auto &hdr = kmdata::A_LETRANS_RECORD(db);
        auto &line = kmdata::A_LETXSUB_RECORD(db);
        s.headers = &kmdata::Access_A_LETRANS(db);
        s.headerKey = "ACC_INV_KEY";
        s.startAtAccount = [&hdr](const QString &account) { hdr.ACC_CODE = account; };
        s.headerAccount = [&hdr] { return hdr.ACC_CODE.str(); };
        s.docNo = [&hdr] { return hdr.DOC_NO.str(); };
        s.lines = &kmdata::Access_A_LETXSUB(db);
        s.lineKey = "TRAN_NO_KEY";
        // Line 1 is the document's total: the items start at 10.
        s.startAtFirstLine = [&hdr, &line] {
            line.TRAN_NO = hdr.TRAN_NO;
            line.ITEMNO = 10;
        };
        s.lineOfHeader = [&hdr, &line] { return line.TRAN_NO == hdr.TRAN_NO; };
        s.lineProduct = [&line] { return line.PROD_CODE.str(); };
        s.fill = [&hdr, &line] {
            PriceHistoryLine h;
            takeAmounts(h, line);
            h.date = hdr.DOC_DATE;
            h.unit = line.UNIT.str().left(5);
            h.currency = baseOr(hdr.CUR.str());
            h.docNo = hdr.DOC_NO.str();
            h.description = line.DESC.str();
            h.source = hdr.SRC_MODULE.str();
            return h;
        };
        return s;
    }
    case 1: {
        auto &hdr = kmdata::A_STCHDR_RECORD(db);
        auto &line = kmdata::A_STCITEM_RECORD(db);
        s.headers = &kmdata::Access_A_STCHDR(db);
        s.headerKey = "ACC_INV_KEY";
        s.startAtAccount = [&hdr](const QString &account) { hdr.ACC_CODE = account; };
        s.headerAccount = [&hdr] { return hdr.ACC_CODE.str(); };
        // Stock documents are the only source filtered by header, as their table holds movements
        // from several modules and the options say which count as price history.
        s.headerCounts = [&hdr] { return stockSourceCounts(hdr.SRC_MODULE.str()); };
        s.docNo = [&hdr] { return hdr.DOC_NO.str(); };
        s.lines = &kmdata::Access_A_STCITEM(db);
        s.lineKey = "TRAN_NO_KEY";
        s.startAtFirstLine = [&hdr, &line] {
            line.TRAN_NO = hdr.TRAN_NO.value();
            line.NUM = 0;
        };
        s.lineOfHeader = [&hdr, &line] { return line.TRAN_NO == hdr.TRAN_NO; };
        s.lineProduct = [&line] { return line.PROD_CODE.str(); };
        s.fill = [&hdr, &line] {
            PriceHistoryLine h;
            takeAmounts(h, line);
            h.date = hdr.DATE;
            h.unit = line.UNIT.str();
            h.currency = hdr.CUR.str();
            h.remark = line.REMARK.str();
            h.docNo = hdr.DOC_NO.str();
            h.description = line.DESC.str();
            h.source = hdr.SRC_MODULE.str();
            return h;
        };
        return s;
    }
    default:
        return std::nullopt;
    }
}

// The A_ tables a source reads, opened through the common opener.
bool openSource(abc::Context &db, int source)
{
    std::vector<abc::FileManager *> files;
    switch (source) {
    case 1:
        files = { &kmdata::Access_A_STCHDR(db), &kmdata::Access_A_STCITEM(db) };
        break;
    case 2:
        files = { &kmdata::Access_A_LETRANS(db), &kmdata::Access_A_LETXSUB(db) };
        break;
    case 3:
        files = { &kmdata::Access_A_PURORD(db), &kmdata::Access_A_PUITEM(db) };
        break;
    case 4:
        files = { &kmdata::Access_A_SQUOTE(db), &kmdata::Access_A_SQUOITEM(db) };
        break;
    default:
        // Nothing to open counts as success. The reader has already turned an unknown source away
        // through historySource.
        return true;
    }
    // Stops at the first file that fails. A header file opened before that is left open.
    for (abc::FileManager *file : files)
        if (!GV_CHKOPEN.OPENFILE(*file).ok())
            return false;
    return true;
}

} // namespace

// Walks the account's documents backwards along the header key and scans each one's lines for the
// product. The date sort comes only after the limit has been applied, so a limit of 30 keeps the
// first 30 lines met in key order, which need not be the 30 latest by date. An unknown source or a
// failed open gives an empty list.
std::vector<PriceHistoryLine> readPriceHistory(abc::Context &db, const QString &productCode, const QString &accountCode,
    int source, int limit, const std::function<bool(const QString &docNo)> &progress)
{
    std::vector<PriceHistoryLine> out;
    std::optional<HistorySource> s = historySource(db, source);
    if (!s || !openSource(db, source))
        return out;
    // Both codes are clipped once here. The account is then compared without regard to case, the
    // product with it.
    const QString account = rt::clip(accountCode);
    const QString product = rt::clip(productCode);
    abc::FileManager &headers = *s->headers;
    abc::FileManager &lines = *s->lines;
    // From the last document of the account down, whatever its number sorts as.
    headers.clearBuffer();
    // Only the account is set, and the 1 below limits the position to that first key part, so the
    // first previous() gives the account's last document.
    s->startAtAccount(account);
    headers.setFrom(headers.info().keyIndex(s->headerKey), 1);
    bool full = false;
    // `full` is tested before the read, so no further header is fetched once the limit is reached.
    // A header of another account ends the walk.
    while (
        !full && headers.previous().ok() && rt::clip(s->headerAccount()).compare(account, Qt::CaseInsensitive) == 0) {
        // Called for every document, including those the next test skips, so a caller can stop
        // during a long run of them. Stopping keeps the lines found so far, which are still sorted
        // and returned.
        if (progress && !progress(s->docNo()))
            break;
        if (s->headerCounts && !s->headerCounts())
            continue;
        // Cleared for each document, so key values left from the previous document's last line
        // cannot shift the starting point.
        lines.clearBuffer();
        s->startAtFirstLine();
        lines.setFrom(lines.info().keyIndex(s->lineKey));
        while (lines.next().ok() && s->lineOfHeader()) {
            if (rt::clip(s->lineProduct()) != product)
                continue;
            out.push_back(s->fill());
            // Counted after the line is added: a limit of 0 or less still gives one line.
            if (int(out.size()) >= limit) {
                full = true;
                break;
            }
        }
    }
    // Newest first. The sort is stable, so lines of one date keep the order they were read in:
    // later documents first, and within a document by line number.
    std::stable_sort(
        out.begin(), out.end(), [](const PriceHistoryLine &a, const PriceHistoryLine &b) { return a.date > b.date; });
    return out;
}

} // namespace kmsys

namespace
{

struct HistoryPlaces {
    QString title;
    int price = 2;
    int qty = 2;
};

// Each source takes its decimal places from its own module's options. An unknown source still gets
// a title and pictures, although its list will be empty.
HistoryPlaces historyPlaces(int source)
{
    switch (source) {
    case 1:
        return { QStringLiteral("Product Price History - Delivery Orders"), GV_SYSOPTION.INVGRP.PRICEDECPLACE,
            GV_SYSOPTION.INVGRP.QTYDECPLACE };
    case 2:
        return { QStringLiteral("Product Price History - Invoice/CN/DN/Cash Sale"), GV_SYSOPTION.ARGRP.PRICEDECPLACE,
            GV_SYSOPTION.ARGRP.QTYDECPLACE };
    case 3:
        return { QStringLiteral("Product Price History - Purchase Orders"), GV_SYSOPTION.ORDERPROGRP.POPRICEDECPLACE,
            GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE };
    case 4:
        return { QStringLiteral("Product Price History - Quotations"), GV_SYSOPTION.ORDERPROGRP.QUOTEPRICEDECPLACE,
            GV_SYSOPTION.ORDERPROGRP.QUOTEQTYDECPLACE };
    default:
        return { QStringLiteral("Product Price History"), 2, 0 };
    }
}

// Row n of the tree shows m_lines[n], and select() relies on that, so the tree must not be sorted
// or filtered on its own. The result is read through picked() and pickedLine() after run()
// returns.
class PriceHistoryWindow : public ui::WindowManager
{
public:
    PriceHistoryWindow(ui::WindowContext &context, const QString &product, const QString &account, int source)
        : WindowManager(context, QStringLiteral("SF_PriceHistory"))
        , m_product(product)
        , m_account(account)
        , m_source(source)
    {
    }

    bool picked() const { return m_picked; }
    // Holds a default line until select() has run, so check picked() first.
    const PriceHistoryLine &pickedLine() const { return m_line; }

    rt::Level Init() override
    {
        const HistoryPlaces places = historyPlaces(m_source);
        setTitle(places.title);
        m_list = new QTreeWidget(window());
        m_list->setObjectName(QStringLiteral("PRICELIST"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels({ QStringLiteral("Before Disc. Price"), QStringLiteral("Disc. %"),
            QStringLiteral("Discounted Price"), QStringLiteral("Quantity"), QStringLiteral("Date"),
            QStringLiteral("Unit"), QStringLiteral("Cur."), QStringLiteral("Remark"), QStringLiteral("Document No"),
            QStringLiteral("Description"), QStringLiteral("Source") });
        layout()->addWidget(m_list);
        QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, m_list,
            [this] { accept(QStringLiteral("Select"), [this] { select(); }); });
        // Made without a parent and filled first; the addLayout call further down hands it to the
        // window's layout.
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Show first:"), window()));
        m_show = new QLineEdit(QStringLiteral("30"), window());
        m_show->setObjectName(QStringLiteral("REC_SHOW"));
        m_show->setMaximumWidth(m_show->fontMetrics().averageCharWidth() * 6 + 12);
        m_show->setAlignment(Qt::AlignRight);
        row->addWidget(m_show);
        row->addWidget(new QLabel(QStringLiteral("records"), window()));
        addButton(
            QStringLiteral("Select"), QStringLiteral("Select"), [this] { select(); }, row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"),
            [this] {
                // Cancel can be pressed while read() is letting events through. The flag makes the
                // progress callback return false, so the reading stops at the next document
                // instead of running to its end.
                m_stop = true;
                post(ui::RequestCancelled);
            },
            row);
        addButton(
            QStringLiteral("Refresh"), QStringLiteral("Refresh"), [this] { read(); }, row);
        m_message = new QLabel(window());
        m_message->setObjectName(QStringLiteral("MSG1"));
        row->addWidget(m_message, 1);
        layout()->addLayout(row);
        // The places complete the picture: 2 gives "@n-14.2".
        m_pricePicture = QStringLiteral("@n-14.%1").arg(places.price);
        m_qtyPicture = QStringLiteral("@n-12.%1").arg(places.qty);
        window()->resize(900, 420);
        // Must come after the widgets and both pictures are set up, as read() uses the list, the
        // count box, the message label and the pictures.
        read();
        return rt::Level::Benign;
    }

    int lineCount() const { return int(m_lines.size()); }
    QStringList lineTexts(int line) const
    {
        QStringList out;
        // A row that does not exist gives an empty list. Texts are trimmed because the pictures
        // can pad numbers with blanks.
        if (const QTreeWidgetItem *item = m_list->topLevelItem(line))
            for (int c = 0; c < item->columnCount(); ++c)
                out.append(item->text(c).trimmed());
        return out;
    }
    void highlight(int line) { m_list->setCurrentItem(m_list->topLevelItem(line)); }

private:
    void read()
    {
        // Paired with the restore at the end of read(). A return added in between would leave the
        // wait cursor on for the whole application.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_list->clear();
        m_lines.clear();
        // Text that yields no number becomes 0, which the reader answers with one line at most.
        const auto limit = rt::deformatNumber(m_show->text(), QStringLiteral("@n_3"));
        QElapsedTimer slice;
        slice.start();
        // Until this assignment both the tree and m_lines are empty, so a Select pressed while
        // events are let through finds no row and does nothing.
        m_lines = kmsys::readPriceHistory(kmsys::records(context()), m_product, m_account, m_source,
            limit ? int(limit->toLongLong()) : 0, [this, &slice](const QString &docNo) {
                m_message->setText(QStringLiteral("Reading ") + docNo);
                // Other windows run between documents, a slice at a time.
                if (slice.elapsed() > 50) {
                    QApplication::processEvents();
                    slice.restart();
                }
                return !m_stop;
            });
        m_message->clear();
        for (const PriceHistoryLine &h : m_lines) {
            auto *item = new QTreeWidgetItem(m_list);
            item->setText(0, rt::FORMAT(h.disc, m_pricePicture));
            item->setText(1, rt::FORMAT(h.discRate, QStringLiteral("@n_5.2")));
            item->setText(2, rt::FORMAT(h.price, m_pricePicture));
            item->setText(3, rt::FORMAT(h.qty, m_qtyPicture));
            item->setText(4, rt::FORMAT(QString::number(h.date), QStringLiteral("@d6")));
            item->setText(5, h.unit);
            item->setText(6, h.currency);
            item->setText(7, h.remark);
            item->setText(8, h.docNo);
            item->setText(9, h.description);
            item->setText(10, h.source);
            for (int c : { 0, 1, 2, 3 })
                item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
            item->setTextAlignment(4, Qt::AlignCenter);
        }
        // The first row is made current, so Select pressed straight away takes the line with the
        // latest date in the list.
        if (!m_lines.empty())
            m_list->setCurrentItem(m_list->topLevelItem(0));
        QApplication::restoreOverrideCursor();
    }

    // An empty list has nothing to hand back: Select does nothing then.
    void select()
    {
        // Gives -1 when no row is current, which the range test below turns away.
        const int at = m_list->indexOfTopLevelItem(m_list->currentItem());
        if (at < 0 || at >= int(m_lines.size()))
            return;
        // Copied, so the result does not depend on m_lines afterwards.
        m_line = m_lines[size_t(at)];
        m_picked = true;
        post(ui::RequestCompleted);
    }

    QString m_product;
    QString m_account;
    int m_source;
    QTreeWidget *m_list = nullptr;
    QLineEdit *m_show = nullptr;
    QLabel *m_message = nullptr;
    QString m_pricePicture;
    QString m_qtyPicture;
    std::vector<PriceHistoryLine> m_lines;
    PriceHistoryLine m_line;
    bool m_picked = false;
    // Set by Cancel and never cleared, as the window is closing by then.
    bool m_stop = false;
};

} // namespace

std::int16_t SF_PRICEHISTORY(ui::WindowContext &context, const QString &productCode, const QString &accountCode,
    std::int16_t source, double &price, double &discountRate, double &third, double &fourth)
{
    (void)third;
    (void)fourth;
    PriceHistoryWindow window(context, productCode, accountCode, source);
    window.run();
    if (!window.picked())
        return 1;
    price = window.pickedLine().disc.toDouble();
    discountRate = window.pickedLine().discRate.toDouble();
    return 0;
}

// Adds up the extended amounts of one purchase order. It moves the context's A_PUITEM buffer and
// position, so a caller partway through its own scan of that table loses its place.
rt::Decimal SF_CALCPOAMT_DEC(
    abc::Context &db, std::int16_t openFile, std::int32_t tranNo, std::int16_t mode, const rt::Decimal &rate)
{
    abc::FileManager &items = kmdata::Access_A_PUITEM(db);
    // With openFile other than 1 the caller must have opened the table already. A failed open
    // gives 0.00, the same as an order without lines.
    if (openFile == 1 && !GV_CHKOPEN.OPENFILE(items).ok())
        return rt::Decimal(0).rounded(2);
    auto &line = kmdata::A_PUITEM_RECORD(db);
    // The total is kept to 2 places after each line.
    const rt::Decimal factor = rate == rt::Decimal(0) ? rt::Decimal(1) : rate;
    rt::Decimal total = rt::Decimal(0).rounded(2);
    items.clearBuffer();
    line.TRAN_NO = rt::Decimal(tranNo);
    line.NUM = 0;
    items.setFrom(items.info().keyIndex("TRAN_NO_KEY"));
    // The key groups lines by TRAN_NO, so the first line of another order ends the sum.
    while (items.next().ok() && line.TRAN_NO.value().toLongLong() == tranNo) {
        // A nonzero mode takes the amounts as stored and ignores the rate; mode 0 multiplies by
        // it, with a rate of 0 standing for 1. Rounding at each step shows in the total: two lines
        // of 2.51 at 0.4 are 1.004 each and give 1.00, then 2.00, where rounding once at the end
        // would give 2.01.
        const rt::Decimal amount = mode != 0 ? line.EXTENDED.value() : line.EXTENDED.value() * factor;
        total = (total + amount).rounded(2);
    }
    return total;
}

// The rate is fixed to 8 decimal places before any multiplication, so a double such as 7.8 enters
// as 7.80000000 without its binary tail. Only the finished total is turned back into a double.
double SF_CALCPOAMT(abc::Context &db, std::int16_t openFile, std::int32_t tranNo, std::int16_t mode, double rate)
{
    // Decimal throughout: the rate as the caller gave it.
    return SF_CALCPOAMT_DEC(db, openFile, tranNo, mode, rate == 0.0 ? rt::Decimal(0) : rt::Decimal::fromDouble(rate, 8))
        .toDouble();
}
