/*
 * Imports sales orders from a separated text file, together with their customers, shipping
 * addresses and item lines. importSalesOrders first groups the records into orders, each header
 * with the items below it, and then passes the readable ones to OrderBuilder, which writes an
 * order in one unit. An order that fails is logged and counted as refused while the run goes on; a
 * failing batch ends the run. The builder works in the context's shared record buffers, so its
 * steps depend on what an earlier lookup or insert left there. The stored position settings decide
 * which column feeds which field.
 */
#include "sys/imports/orderimport.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/rt/plainnumber.h"
#include "platform/ui/process.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/importbatch.h"
#include "sys/imports/importsettings.h"
#include "sys/imports/productimport.h"
#include "sys/imports/textreader.h"
#include "sys/lookups/importlog.h"
#include "sys/lookups/places.h"
#include "sys/lookups/shipping.h"

#include <QDir>

#include <functional>
#include <optional>
#include <vector>

using namespace kmdata;

namespace kmsys
{

namespace
{

// Limits both the split of a line and the positions that count as imported, so the two stay in
// step.
constexpr int kLineColumns = 50;

// Removes only leading blanks; trailing ones and tabs stay in the value.
QString leftAligned(const QString &value)
{
    qsizetype lead = 0;
    while (lead < value.size() && value.at(lead) == u' ')
        ++lead;
    return value.mid(lead);
}

// Month/day/year with a four-digit year; 0 when it does not read as one.
rt::Date monthDayYear(const QString &text)
{
    bool ok = false;
    const rt::Date d = rt::deformatDate(text.trimmed(), QStringLiteral("@D2"), &ok);
    return ok ? d : 0;
}

// The columns of one line and the positions that pick from them.
class Line
{
public:
    // The columns are the line's own, but the positions are held by reference, so the settings
    // have to outlive the line.
    Line(const QString &record, QChar separator, const std::array<int, OrderImportSettings::kPositions> &positions)
        : m_columns(splitImportRecord(record, separator, kLineColumns))
        , m_positions(positions)
    {
    }

    // n runs from 1 to kPositions. A position of 0, or one beyond 50, marks the field as not
    // imported.
    bool has(int n) const
    {
        const int p = m_positions[std::size_t(n - 1)];
        return p > 0 && p <= kLineColumns;
    }
    // Field n (from 1), leading blanks removed; blank when it is not imported.
    QString value(int n) const
    {
        if (!has(n))
            return QString();
        const int p = m_positions[std::size_t(n - 1)];
        // A line may end before the wanted column: position 12 in a line of 9 columns gives a
        // blank. has() is still true then, since it looks at the settings and not at the line.
        return p <= m_columns.size() ? leftAligned(m_columns.at(p - 1)) : QString();
    }

private:
    QStringList m_columns;
    const std::array<int, OrderImportSettings::kPositions> &m_positions;
};

struct Item {
    QString code;
    QString desc;
    rt::Decimal qnty;
    QString unit;
    rt::Decimal price;
    rt::Decimal discount;
    // Empty when the amount column is not imported, and the line total is then calculated. An
    // imported but blank amount is a real 0 and is stored as such.
    std::optional<rt::Decimal> amount;
    rt::Date delivery = 0;
    QString carrier;
};

// Holds the records as raw text; they are split into columns only when the order is built.
struct Order {
    QString header;
    std::vector<QString> items;
    QString refusal; // why the whole order is refused (its header line cannot be read), else blank
};

// The customer's address as the header line gives it.
struct Address {
    QString lines[3];
    QString city;
    QString state;
    QString postCode;
    QString country;
};

// Keeps references to the settings and to the context's ORDER and COMPANY buffers, so the options
// and the context have to outlive it. One builder serves the whole run, because it carries the
// next account number from order to order.
class OrderBuilder
{
public:
    OrderBuilder(abc::Context &db, const OrderImportOptions &options)
        : m_db(db)
        , m_s(options.settings)
        , m_separator(m_s.separator.isEmpty() ? QChar(u',') : m_s.separator.at(0))
        , m_accountNo(options.accountNo)
        , m_ord(ORDER_RECORD(db))
        , m_com(COMPANY_RECORD(db))
    {
    }

    QChar separator() const { return m_separator; }
    qint64 accountNo() const { return m_accountNo; }
    // Where the builder's lines about an order's items go: the log of the order's batch.
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }

    // Builds the order in one unit: blank, or the error text and the file error text.
    QString build(const Order &order, QString &fileError)
    {
        // The unit is committed only when write() returns blank; after any error the method
        // returns without the commit.
        store::Transaction unit(m_db.session());
        if (!unit.ok()) {
            fileError = unit.error().text();
            return QStringLiteral("Error creating sales order header record.");
        }
        // write() counts on a copy, and the member moves on only after the commit. If an order for
        // a new customer takes number 120 and then fails, the next order starts from 120 again.
        qint64 accountNo = m_accountNo;
        const QString error = write(order, accountNo, fileError);
        if (!error.isEmpty())
            return error;
        if (const store::Error e = unit.commit()) {
            fileError = e.text();
            return QStringLiteral("Error creating sales order header record.");
        }
        m_accountNo = accountNo;
        return QString();
    }

private:
    QString write(const Order &order, qint64 &accountNo, QString &fileError)
    {
        const Line h(order.header, m_separator, m_s.header);
        abc::FileManager &orders = Access_ORDER(m_db);
        abc::FileManager &companies = Access_COMPANY(m_db);

        // The highest number is found by stepping back from a value at the top of the key: with 57
        // as the highest, the new order gets 58. With no order before it, the number is 2.
        rt::Decimal tranNo = 2;
        orders.clearBuffer();
        m_ord.TRAN_NO = rt::Decimal(99999999999LL);
        orders.setFrom(orders.info().keyIndex("TRAN_NO_KEY"));
        if (orders.previous().ok())
            tranNo = m_ord.TRAN_NO.value() + rt::Decimal(1);
        // previous() has loaded the highest order into this same buffer, so it is cleared again
        // before the new order is filled in.
        orders.clearBuffer();
        m_ord.TRAN_NO = tranNo;
        m_ord.SRC_MODULE = "ORD";
        m_ord.CUR = GV_CSYSTEM.KM.CURRENCY;
        m_ord.EX_RATE = 1;
        m_ord.POSTED = "N";
        m_ord.ISSUED_BY = GV_CSYSTEM.UP.USERID;
        m_ord.COMPLETE = "N";

        // A code that matches no account is not an error: the name is tried next, and if that
        // fails too, the new customer is created under the given code.
        bool found = false;
        m_ord.ACC_CODE = h.value(1).toUpper();
        if (!m_ord.ACC_CODE.isBlank()) {
            companies.clearBuffer();
            m_com.ACC_CODE = m_ord.ACC_CODE.str();
            found = companies.fetch("ACC_CODE_KEY").ok();
        }
        rt::Date date = monthDayYear(h.value(2));
        if (date == 0)
            date = rt::today();
        m_ord.SALES_DT = date;
        m_ord.SALES_NO = h.value(11).toUpper();
        m_ord.PERIOD = std::int16_t(rt::monthOf(date));
        m_ord.YEAR = std::int16_t(rt::yearOf(date));
        m_ord.PO_DT = date;
        // The sales order number is the one header field that has to be filled. It is tested
        // before the first insert, so such an order is refused with nothing written.
        if (m_ord.SALES_NO.isBlank())
            return QStringLiteral("No sales order no.");
        m_ord.PO_NO = m_ord.SALES_NO.str();

        Address a;
        // The cut values serve both the search for an existing customer and the record of a new
        // one, so a long address line is compared in the form in which it is stored.
        for (int i = 0; i < 3; ++i)
            a.lines[i] = rt::cutToWidth(h.value(4 + i), 40);
        a.city = rt::cutToWidth(h.value(7), 30);
        a.state = rt::cutToWidth(h.value(8), 20);
        a.postCode = rt::cutToWidth(h.value(9), 10);
        a.country = rt::cutToWidth(h.value(10), 3);
        if (rt::clip(a.country).isEmpty())
            a.country = GV_CSYSTEM.FM.DEF_COUNTRY.str();
        const QString name = h.value(3);

        // The name is tried only when the code has found nobody and the name column is imported;
        // otherwise a blank name would be looked up.
        if (!found && h.has(3))
            found = findByNameAndAddress(name, a);
        // The order is always on the account of the customer it was found for.
        if (found)
            m_ord.ACC_CODE = m_com.ACC_CODE.str();
        // An item without a product code is logged and left out here, and the order goes on with
        // the rest.
        const std::vector<Item> items = readItems(order);

        const QString account = found ? m_com.ACC_CODE.str() : QString();
        if (!found && m_ord.ACC_CODE.isBlank()) {
            // A made-up code never lands on an account that is already there.
            for (;; ++accountNo) {
                // The number is padded to eight digits, so 120 is tried as "00000120". Each code
                // already in use moves the search on by one.
                companies.clearBuffer();
                m_com.ACC_CODE = QStringLiteral("%1").arg(accountNo, 8, 10, QLatin1Char('0'));
                if (!companies.fetch("ACC_CODE_KEY").ok())
                    break;
            }
            // The loop stops on the number it found free, so the extra step below it keeps the
            // next new customer from starting on the same one.
            m_ord.ACC_CODE = QStringLiteral("%1").arg(accountNo, 8, 10, QLatin1Char('0'));
            ++accountNo;
        }
        if (const store::Error e = orders.insert()) {
            fileError = e.text();
            return QStringLiteral("Error creating sales order header record.");
        }
        std::int16_t shipTo = 0;
        // settleShipping answers in three ways: a number above 0 is the address to use, 0 means
        // that the line gives none, and below 0 the order fails. For a known customer 0 leads to
        // the first address on file; a new customer's order then stays without one.
        if (found) {
            shipTo = settleShipping(h, account, fileError);
            if (shipTo < 0)
                return QStringLiteral("Error in creating shipping address.");
            if (shipTo == 0)
                shipTo = firstShippingNumber(account);
        } else {
            // Takes the account code from m_ord, which has been settled above in either case.
            if (const store::Error e = addCustomer(name, a)) {
                fileError = e.text();
                return QStringLiteral("Error in creating customer account record. ") + name;
            }
            // States and cities are passed on only for a new customer and only when filled.
            if (!rt::clip(a.state).isEmpty())
                CREATESTATE(m_db, 0, a.state);
            if (!rt::clip(a.city).isEmpty())
                CREATECITY(m_db, 0, a.country, a.postCode, a.state, a.city);
            shipTo = settleShipping(h, m_ord.ACC_CODE.str(), fileError);
            if (shipTo < 0)
                return QStringLiteral("Error in creating shipping address.");
        }
        // The shipping number is known only after the header has been inserted, so it is added by
        // a second write to the same record.
        if (shipTo > 0) {
            m_ord.SYSTEM8 = shipTo;
            if (const store::Error e = orders.update()) {
                fileError = e.text();
                return QStringLiteral("Error creating sales order header record.");
            }
        }
        // Failures in single item lines are logged and do not refuse the order.
        writeItems(items);
        return QString();
    }

    // The first customer of that name whose address lines, post code and state are the line's.
    bool findByNameAndAddress(const QString &name, const Address &a)
    {
        abc::FileManager &companies = Access_COMPANY(m_db);
        companies.clearBuffer();
        m_com.COMPANYNAME = name;
        const int key = companies.info().keyIndex("COMPANYNAME_KEY");
        companies.setFrom(key, 1);
        // The name is read back from the field, so both sides of the comparison have passed
        // through the same column. The walk follows the name key and ends at the first other name,
        // ignoring letter case.
        const QString wanted = m_com.COMPANYNAME.str();
        while (companies.next().ok()) {
            if (QString::compare(m_com.COMPANYNAME.str(), wanted, Qt::CaseInsensitive) != 0)
                break;
            if (m_com.ADDRESS1 == a.lines[0] && m_com.ADDRESS2 == a.lines[1] && m_com.ADDRESS3 == a.lines[2]
                && m_com.POSTCODE == a.postCode && m_com.STATE == a.state)
                return true;
        }
        return false;
    }

    std::vector<Item> readItems(const Order &order)
    {
        std::vector<Item> items;
        for (const QString &record : order.items) {
            // Blank lines are skipped without a log line, unlike items that lack a product code.
            if (rt::clip(record).isEmpty())
                continue;
            const Line l(record, m_separator, m_s.items);
            Item item;
            item.code = rt::cutToWidth(l.value(1).toUpper(), 25);
            if (rt::clip(item.code).isEmpty()) {
                m_log(QStringLiteral("Error. Blank product code.") + record);
                continue;
            }
            item.desc = rt::cutToWidth(l.value(2), 40);
            // A filled detail replaces the description; a blank one leaves it standing.
            if (const QString detail = l.value(3); !rt::clip(detail).isEmpty())
                item.desc = rt::cutToWidth(detail, 40);
            // Blank text is 0 without a message. Text that is not a number is logged and also
            // counts as 0, so a price of "abc" gives a line priced 0 and not a refused order.
            // Quantities keep four decimals, the other values two.
            const auto number = [&](int n, int places, const char *error) {
                const QString text = l.value(n).trimmed();
                if (text.isEmpty())
                    return rt::Decimal();
                if (const std::optional<rt::Decimal> v = rt::Decimal::parse(text))
                    return v->rounded(places);
                m_log(QString::fromLatin1(error) + record);
                return rt::Decimal();
            };
            item.qnty = number(4, 4, "Error. Qty not number.");
            item.unit = rt::cutToWidth(l.value(5), 10);
            item.price = number(6, 2, "Error. Price not number.");
            item.discount = number(7, 2, "Error. Discount not number.");
            if (l.has(8))
                item.amount = number(8, 2, "Error. Amount is not number.");
            item.delivery = monthDayYear(l.value(9));
            item.carrier = rt::cutToWidth(l.value(10).toUpper(), 10);
            items.push_back(item);
        }
        return items;
    }

    // Creates the account under the code already set in the order's buffer, so write() has to
    // settle ACC_CODE before calling this.
    store::Error addCustomer(const QString &name, const Address &a)
    {
        abc::FileManager &companies = Access_COMPANY(m_db);
        companies.PRIMEFIELDS();
        m_com.DEBTOR_GLED = "1010";
        m_com.CREDITOR_GLED = "2010";
        m_com.DEBTOR_COM = "Y";
        m_com.CREDITOR_COM = "N";
        m_com.SYSTEM1 = "N";
        m_com.SYSTEM9 = "0";
        m_com.ACC_CODE = m_ord.ACC_CODE.str();
        m_com.COMPANYNAME = name;
        // The short name is simply the first 20 characters of the full one.
        m_com.SHORTNAME = name.left(20);
        m_com.ADDRESS1 = a.lines[0];
        m_com.ADDRESS2 = a.lines[1];
        m_com.ADDRESS3 = a.lines[2];
        m_com.ADDRESS4 = QString();
        m_com.CITY = a.city;
        m_com.STATE = a.state;
        m_com.POSTCODE = a.postCode;
        m_com.COUNTRY = a.country;
        return companies.insert();
    }

    std::int16_t firstShippingNumber(const QString &account)
    {
        abc::FileManager &addresses = Access_COM_DO(m_db);
        auto &cdo = COM_DO_RECORD(m_db);
        addresses.clearBuffer();
        cdo.ACC_CODE = account;
        addresses.setFrom(addresses.info().keyIndex("ACC_CODE_KEY"), 1);
        // next() may run on into another account's addresses, so the account is compared before
        // the number is used; 0 means that this one has no address.
        if (addresses.next().ok() && QString::compare(cdo.ACC_CODE.str(), account, Qt::CaseInsensitive) == 0)
            return cdo.NUM;
        return 0;
    }

    // The number of the account's shipping address equal to the line's, added when there is none;
    // 0 when the line has no shipping address, -1 when it cannot be added.
    std::int16_t settleShipping(const Line &h, const QString &account, QString &fileError)
    {
        QString lines[5];
        for (int i = 0; i < 3; ++i)
            lines[i] = rt::cutToWidth(h.value(12 + i), 40);
        const QString city = rt::cutToWidth(h.value(15), 20);
        const QString state = rt::cutToWidth(h.value(16), 20);
        const QString postCode = rt::cutToWidth(h.value(17), 10);
        QString country = rt::cutToWidth(h.value(18), 3);
        if (rt::clip(country).isEmpty())
            country = GV_CSYSTEM.FM.DEF_COUNTRY.str();
        // City and state share one line: the city is padded to 20 characters, so the state starts
        // at the 21st. The country is padded to 3 in the same way before the post code.
        lines[3] = city.leftJustified(20, u' ') + state;
        lines[4] = country.leftJustified(3, u' ') + postCode;
        // The country is left out of this test because it has a default: with it, a line without
        // any shipping address would seem to have one.
        if (rt::clip(lines[0] + lines[1] + lines[2] + city + state + postCode).isEmpty())
            return 0;

        abc::FileManager &addresses = Access_COM_DO(m_db);
        auto &cdo = COM_DO_RECORD(m_db);
        addresses.clearBuffer();
        cdo.ACC_CODE = account;
        addresses.setFrom(addresses.info().keyIndex("ACC_CODE_KEY"), 1);
        // The walk stays within the account and ends at the first record of another one.
        while (addresses.next().ok() && QString::compare(cdo.ACC_CODE.str(), account, Qt::CaseInsensitive) == 0)
            if (cdo.SHIP_ADDR1 == lines[0] && cdo.SHIP_ADDR2 == lines[1] && cdo.SHIP_ADDR3 == lines[2]
                && cdo.SHIP_ADDR4 == lines[3])
                return cdo.NUM;

        std::int16_t number = 0;
        // The function passed in builds the record from a cleared buffer under the number it is
        // given. It also notes that number, which is how the result gets out once the insert has
        // succeeded.
        const store::Error e = addShippingAddress(m_db, account, [&](std::int16_t next) {
            addresses.clearBuffer();
            cdo.ACC_CODE = account;
            cdo.NUM = next;
            cdo.SHIP_ADDR1 = lines[0];
            cdo.SHIP_ADDR2 = lines[1];
            cdo.SHIP_ADDR3 = lines[2];
            cdo.SHIP_ADDR4 = lines[3];
            cdo.SHIP_ADDR5 = lines[4];
            cdo.SHIP_PHONE = h.value(19);
            cdo.SHIP_ATTN = h.value(20);
            number = next;
            return addresses.insert();
        });
        if (e) {
            fileError = e.text();
            return -1;
        }
        return number;
    }

    // Writes the items under the transaction number still held in m_ord, so the order's buffer
    // must not be moved before this.
    void writeItems(const std::vector<Item> &items)
    {
        abc::FileManager &lines = Access_ORDITEM(m_db);
        abc::FileManager &subs = Access_ORI_SUB(m_db);
        abc::FileManager &products = Access_PRODUCT(m_db);
        auto &ori = ORDITEM_RECORD(m_db);
        auto &ois = ORI_SUB_RECORD(m_db);
        auto &pro = PRODUCT_RECORD(m_db);
        const rt::Decimal hundred(100);
        std::int16_t k = 0;
        for (const Item &item : items) {
            ++k;
            lines.clearBuffer();
            ori.TRAN_NO = m_ord.TRAN_NO.value();
            ori.NUM = k;
            ori.SYSTEM6 = k;
            ori.PROD_CODE = item.code;
            ori.DESC = item.desc;
            // The price before discount and the discount itself are kept beside the net price that
            // PRICE receives below.
            ori.SYSTEM5 = item.price;
            ori.SYSTEM4 = rt::plainNumber(item.discount);
            ori.SYSTEM3 = "0";
            ori.SYSTEM2 = "0";
            // The second and third discounts are 0: the first alone takes its share of the price.
            ori.PRICE = (item.price * (rt::Decimal(1) - item.discount / hundred)).rounded(2);
            ori.UNIT = item.unit;
            ori.QNTY = item.qnty;
            // An imported amount is stored as given. Otherwise the total comes from the rounded
            // net price: 3 pieces at 80.00 less 25 percent are 3 times 60.00, which is 180.00.
            ori.EXTENDED = item.amount ? *item.amount : (ori.QNTY.value() * ori.PRICE.value()).rounded(2);
            products.clearBuffer();
            pro.PROD_CODE = item.code;
            // The product is needed only for its default location. A code that is not on file
            // still gives an order line, with the location left as clearBuffer set it.
            if (products.fetch("PROD_CODE_KEY").ok())
                ori.LOCATION = pro.DEF_LOC.str();
            if (const store::Error e = lines.insert()) {
                m_log(QStringLiteral("Error in add sales item.") + m_ord.SALES_NO.str() + u' ' + e.text());
                continue;
            }
            // A line without a description gets no second record. Where there is one, it shares
            // TRAN_NO and NUM with its line.
            if (rt::clip(item.desc).isEmpty())
                continue;
            subs.clearBuffer();
            ois.TRAN_NO = m_ord.TRAN_NO.value();
            ois.NUM = k;
            ois.DESC2 = item.desc;
            ois.SYSTEM4 = item.delivery;
            ois.SYSTEM9 = item.carrier;
            // The line stands without its description, as the order stands without a line it
            // cannot add: the log says so.
            if (const store::Error e = subs.insert())
                m_log(QStringLiteral("Error in add sales item description.") + m_ord.SALES_NO.str() + u' ' + e.text());
        }
    }

    abc::Context &m_db;
    // Until setLog is called, lines go straight to the import log. The function holds `this`, so
    // the builder has to stay where it was made.
    std::function<void(const QString &)> m_log = [this](const QString &text) { WriteImportLog(m_db, text); };
    const OrderImportSettings &m_s;
    QChar m_separator;
    qint64 m_accountNo;
    // These are the context's own buffers and not copies: any lookup on the two tables through the
    // same context changes what is read here.
    ORDER_Record &m_ord;
    COMPANY_Record &m_com;
};

} // namespace

QString salesOrderImportLogPath()
{
    return QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("salesorder.log"));
}

// The quotes are part of the mark: a line that starts with a bare H, or with a blank before the
// quote, is taken for an item. The mark is not cut from the record.
bool isOrderHeaderLine(const QString &line)
{
    return line.startsWith(QStringLiteral("\"H\""));
}

OrderImportSettings readOrderImportSettings(abc::Context &db)
{
    OrderImportSettings s;
    if (fetchImportSettings(db, QStringLiteral("IM6"))) {
        const CTRLCODE_Record &ctr = CTRLCODE_RECORD(db);
        s.fileName = ctr.DESC2.str();
        s.separator = ctr.SYSTEM17.str().isEmpty() ? QString() : ctr.SYSTEM17.padded();
        readPositionPairs(ctr.DESC3.padded(), s.items);
        // The header positions occupy the first 40 characters of the memo; what follows is other
        // text and is not read here.
        readPositionPairs(ctr.MEMO1.padded().left(40), s.header);
    }
    // The defaults are set after the read, so they serve both a missing setting and a stored one
    // with blank fields.
    if (s.fileName.trimmed().isEmpty())
        s.fileName = documentsFile(QStringLiteral("SalesOrder.csv"));
    if (s.separator.isEmpty())
        s.separator = QStringLiteral(",");
    return s;
}

int storeOrderImportSettings(abc::Context &db, const OrderImportSettings &s)
{
    return storeImportSettings(db, QStringLiteral("IM6"), [&s](CTRLCODE_Record &ctr) {
        ctr.DESC2 = s.fileName;
        // One character is stored, which matches the single separator the builder uses.
        ctr.SYSTEM17 = s.separator.left(1);
        ctr.DESC3 = positionPairs(s.items);
        // The memo's text beyond the header positions stays.
        ctr.MEMO1 = positionPairs(s.header) + ctr.MEMO1.padded().mid(40);
    });
}

// Runs the import and reports through the result: `failure` is set when the run itself breaks off,
// while refused orders are only counted. `progress` may be null, so each use of it is guarded.
OrderImportResult importSalesOrders(abc::Context &db, const OrderImportOptions &options, ui::Progress *progress)
{
    OrderImportResult result;
    result.accountNo = options.accountNo;
    const auto fail = [&](const QString &text) {
        result.failure = text;
        if (progress)
            progress->fail(text);
        return result;
    };
    QByteArray bytes;
    // The whole file is read before the tables are opened, so a missing file ends the run before
    // the database is used.
    if (!readImportFile(options.settings.fileName, bytes))
        return fail(QStringLiteral("Import file does not exists.|") + options.settings.fileName);
    // All eight tables have to open before the first record is read; the first one that does not
    // ends the run with its name in the message.
    for (abc::FileManager *f : { &Access_COMPANY(db), &Access_CTRLCODE(db), &Access_ORDER(db), &Access_PRODUCT(db),
             &Access_SYSDEF(db), &Access_ORDITEM(db), &Access_ORI_SUB(db), &Access_COM_DO(db) })
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")))
            return fail(QStringLiteral("Unable to open ") + f->fileName() + QStringLiteral("|Error: ") + e.text());
    abc::FileManager &log = openImportLog(db, options.logPath);
    OrderBuilder builder(db, options);

    // Reading pass: each header with the item lines below it.
    ImportRecordReader reader(std::move(bytes), builder.separator());
    if (progress) {
        // The range is twice the file size because there are two passes: for a file of 1000 the
        // reading covers 0 to 1000 and the orders 1000 to 2000.
        progress->setRange(reader.size() * 2);
        progress->setText(QStringLiteral("Import started..."));
    }
    // The orders are collected in full before the first is written, because a header's items are
    // complete only when the next header or the end of the file is reached.
    std::vector<Order> orders;
    QString record;
    while (reader.next(record)) {
        if (progress) {
            progress->setText(QString(QStringLiteral("Reading: ") + record).left(50));
            progress->setValue(reader.position());
        }
        if (reader.readAsCp1252())
            WriteImportLog(db, cp1252LineNote(reader.cp1252Line()));
        if (reader.droppedNul())
            WriteImportLog(db, nulLineNote(reader.nulLine()));
        // A value with a line break has no field to go to: the line description beside the
        // detail's memo holds one line.
        const QString unreadable = reader.unclosedQuote() ? unclosedQuoteReason(reader.lineNumber())
            : reader.spansLines()                        ? lineBreakReason(reader.lineNumber(), reader.lastLine())
                                                         : QString();
        if (isOrderHeaderLine(record)) {
            // The items below a header that cannot be read go with it, not to the order above.
            orders.push_back(Order { record, {}, unreadable });
        } else if (orders.empty()) {
            // Items above the first header belong to no order, and each counts as refused.
            ++result.refused;
            WriteImportLog(db, QStringLiteral("Import Error. No header. ") + record);
        } else if (!unreadable.isEmpty()) {
            // An unreadable item below a header is logged and left out, but it is not counted and
            // its order is still imported.
            WriteImportLog(db, QStringLiteral("Import Error. ") + unreadable + QStringLiteral(". ") + record);
        } else {
            orders.back().items.push_back(record);
        }
    }

    // Order pass.
    ImportBatches batches(db);
    // Replaces the builder's direct logging before the first order is built.
    builder.setLog([&batches](const QString &text) { batches.log(text); });
    const auto writeFailure = [&](const store::Error &e) {
        return fail(QStringLiteral("Unable to write the sales orders.|Error: ") + e.text());
    };
    qint64 done = 0;
    for (const Order &order : orders) {
        // Tested between orders, so a cancelled run does not stop inside one. Orders already done
        // are kept, since the closing commit below still runs.
        if (progress && progress->isCancelled()) {
            result.cancelled = true;
            break;
        }
        if (const store::Error e = batches.begin())
            return writeFailure(e);
        // Counts imported and refused orders alike. With 10 orders, 2 of them refused, and 1 item
        // line without a header, the result shows 10 orders, 8 imported and 3 refused.
        ++result.orders;
        if (progress) {
            progress->setText(QString(QStringLiteral("Importing: ") + order.header).left(50));
            // Progress is measured by text length, which leaves out separators between records and
            // dropped lines, so the bar may lag a little until the end sets it to full.
            done += order.header.size();
            for (const QString &item : order.items)
                done += item.size();
            progress->setValue(reader.size() + done);
        }
        QString fileError;
        // An order whose header could not be read skips the builder but is logged and counted like
        // one that failed in it.
        const QString error = order.refusal.isEmpty() ? builder.build(order, fileError) : order.refusal + u'.';
        if (error.isEmpty()) {
            ++result.total;
            if (progress)
                progress->addSent();
            batches.log(QStringLiteral("Imported. ") + rt::clip(order.header));
        } else {
            ++result.refused;
            if (progress)
                progress->addError();
            // The log line goes into the same batch as the order, and carries the reason, the file
            // error if there is one, and the header text.
            batches.log(QStringLiteral("Error: ") + error + u' ' + fileError + u' ' + order.header);
        }
        if (const store::Error e = batches.commit())
            return writeFailure(e);
    }
    // The closing commit runs after a full pass and after a cancelled one, and its failure fails
    // the whole run.
    if (const store::Error e = batches.commit(true))
        return writeFailure(e);
    // Hands back the next number to try, past the codes made up for new customers in this run, so
    // that a caller can continue from it.
    result.accountNo = builder.accountNo();
    if (progress) {
        progress->setValue(reader.size() * 2);
        progress->setText(importDoneText(result.total, result.refused));
    }
    log.close();
    return result;
}

} // namespace kmsys
