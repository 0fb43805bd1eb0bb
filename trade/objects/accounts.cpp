/*
 * Answers questions about accounts and writes the rows that hang off them: CRM links, shipping
 * addresses and salesman assignments. The database functions open their table and then work
 * through that table's record buffer: clear it, set the key fields, fetch or walk, and read the
 * result from the same record reference. Any later read on the same table replaces what the buffer
 * held, so values needed afterwards are copied out first. duplicateAccount and reassignSalesArea
 * run their writes in a transaction of their own; writeAccountLink and addAccountAddresses open
 * none and leave that to their caller.
 */
#include "trade/objects/accounts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "trade/objects/codes.h"

#include <limits>

namespace kmtrade
{

QString VIEWCOMPANY_ACC_CODE;

namespace
{

// Whether the first row of a key (account code, document number) from the code carries it.
template <class Record> bool namesAccount(abc::FileManager &file, const QString &code)
{
    if (!GV_CHKOPEN.OPENFILE(file).ok())
        return false;
    auto &rec = file.rec<Record>();
    file.clearBuffer();
    rec.ACC_CODE = code;
    // The document number is still cleared, so the walk starts at the account's lowest document.
    // When the account has none, next() can land on a following account, which is why the code is
    // compared again.
    file.setFrom(file.info().keyIndex("ACC_INV_KEY"), 1);
    return file.next().ok() && sameCode(rec.ACC_CODE.str(), code);
}

} // namespace

QStringList accountTabCaptions()
{
    // The captions stand in the same order as the cases of accountOnTab. The ampersands give the
    // first two tabs different shortcut letters, A and Y.
    return { QStringLiteral("By &Account Code"), QStringLiteral("B&y Acc. Name"), QStringLiteral("Customer"),
        QStringLiteral("Vendor"), QStringLiteral("No Link"), QStringLiteral("Contact Link"),
        QStringLiteral("Company Link"), QStringLiteral("All"), QStringLiteral("Inactive"),
        QStringLiteral("Blacklisted"), QStringLiteral("Closed"), QStringLiteral("Rejected") };
}

// The tabs overlap, because each group tests a different field. An account with status B, debtor Y
// and link type 2 shows on Customer, Company Link, All and Blacklisted, but not on the two status
// N tabs. An empty link type matches none of the three link tabs.
bool accountOnTab(
    AccountTab tab, const QString &status, const QString &debtor, const QString &creditor, const QString &linkType)
{
    const QString st = rt::clip(status);
    const QString link = rt::clip(linkType);
    switch (tab) {
    case AccountTab::ByCode:
    case AccountTab::ByName:
        return st == u"N";
    case AccountTab::Customer:
        return rt::clip(debtor) == u"Y";
    case AccountTab::Vendor:
        return rt::clip(creditor) == u"Y";
    case AccountTab::NoLink:
        return link == u"0";
    case AccountTab::ContactLink:
        return link == u"1";
    case AccountTab::CompanyLink:
        return link == u"2";
    case AccountTab::All:
        return true;
    case AccountTab::Inactive:
        return st == u"Y";
    case AccountTab::Blacklisted:
        return st == u"B";
    case AccountTab::Closed:
        return st == u"C";
    case AccountTab::Rejected:
        return st == u"R";
    }
    return false;
}

QString accountYesNo(const QString &flag)
{
    return rt::clip(flag) == u"Y" ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString accountLinkTo(const QString &linkType)
{
    const QString link = rt::clip(linkType);
    if (link == u"1")
        return QStringLiteral("Contact");
    if (link == u"2")
        return QStringLiteral("Company");
    return QStringLiteral("No Link");
}

QString accountLinkId(const QString &linkType, const QString &id)
{
    const QString link = rt::clip(linkType);
    // An id stored beside any other link type is not returned, so an unlinked account shows an
    // empty id.
    return link == u"1" || link == u"2" ? rt::clip(id) : QString();
}

AccountUse accountInUse(abc::Context &db, const QString &code)
{
    if (rt::clip(code).isEmpty())
        return AccountUse::None;
    // Stock documents are looked at first, so an account used in both tables is reported as
    // StockDocument and LETRANS is not read.
    if (namesAccount<kmdata::STC_HDR_Record>(kmdata::Access_STC_HDR(db), code))
        return AccountUse::StockDocument;
    if (namesAccount<kmdata::LETRANS_Record>(kmdata::Access_LETRANS(db), code))
        return AccountUse::LedgerTransaction;
    return AccountUse::None;
}

// Keeps one link row per account and one per CRM record (id and type together). Say A holds
// contact 5 and B holds company 7. Linking A to company 7 deletes B's row and rewrites A's; if A
// had no row, B's row would be handed to A instead. Returns 0 on success, otherwise the store's
// error code.
int writeAccountLink(abc::Context &db, const QString &code, const QString &linkType, const QString &id)
{
    abc::FileManager &links = kmdata::Access_KM_LKCOM(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(links))
        return e.code;
    auto &lk = links.rec<kmdata::KM_LKCOM_Record>();
    const QString type = rt::clip(linkType);
    // A type of 1 or 2 with a blank id counts as no link, so it removes the account's row just as
    // type 0 does.
    const bool linked = (type == u"1" || type == u"2") && !rt::clip(id).isEmpty();

    links.clearBuffer();
    lk.ACC_CODE = code;
    const bool own = links.fetch("PK_ACC_CODE").ok();
    // The position is taken before the buffer is reused for the search by id. It means something
    // only when own is true, and each later use checks that first.
    const store::RowId ownRow = links.position();
    if (!linked) {
        if (own)
            if (store::Error e = links.remove())
                return e.code;
        return 0;
    }
    const std::int16_t number = std::int16_t(type.toInt());
    links.clearBuffer();
    lk.ID = id;
    lk.TYPE1 = number;
    // The row found may be the account's own, when the link is unchanged. It must not be treated
    // as another account's row and deleted, so that case falls through to the plain update below.
    if (links.fetch("PK_ID").ok() && !(own && links.position() == ownRow)) {
        if (own) {
            // This account's own row takes the link; the other account's row goes.
            if (store::Error e = links.remove())
                return e.code;
        } else {
            // The CRM record's row moves to this account.
            lk.ACC_CODE = code;
            return links.update().code;
        }
    }
    if (own) {
        // The search by id has replaced the buffer, so the account's row is read back by position.
        // Without this the update would not start from that row's own field values.
        if (store::Error e = links.get(ownRow))
            return e.code;
        lk.ID = id;
        lk.TYPE1 = number;
        return links.update().code;
    }
    links.clearBuffer();
    lk.OID = GV_CSYSTEM.GETOID(2);
    lk.ACC_CODE = code;
    lk.ID = id;
    lk.TYPE1 = number;
    return links.insert().code;
}

AccountLink accountLink(abc::Context &db, const QString &code)
{
    AccountLink out;
    abc::FileManager &links = kmdata::Access_KM_LKCOM(db);
    if (!GV_CHKOPEN.OPENFILE(links).ok())
        return out;
    auto &lk = links.rec<kmdata::KM_LKCOM_Record>();
    links.clearBuffer();
    lk.ACC_CODE = code;
    if (links.fetch("PK_ACC_CODE").ok()) {
        out.type = lk.TYPE1;
        out.id = lk.ID.str();
    }
    return out;
}

// The reverse of accountLink. Both id and type form the search, since a contact and a company may
// carry the same id. The result is empty when no account is linked.
QString linkedAccount(abc::Context &db, const QString &id, int type)
{
    abc::FileManager &links = kmdata::Access_KM_LKCOM(db);
    if (!GV_CHKOPEN.OPENFILE(links).ok())
        return QString();
    auto &lk = links.rec<kmdata::KM_LKCOM_Record>();
    links.clearBuffer();
    lk.ID = id;
    lk.TYPE1 = std::int16_t(type);
    return links.fetch("PK_ID").ok() ? lk.ACC_CODE.str() : QString();
}

QString shipLine4(const QString &city, const QString &state)
{
    // The city is cut or padded to exactly 20 characters so that the state starts at position 20,
    // where splitShipLines looks for it. "Penang" and "PG" give Penang, 14 spaces, then PG.
    return city.left(20).leftJustified(20) + state.left(20);
}

QString shipLine5(const QString &country, const QString &postCode)
{
    return country.left(3).leftJustified(3) + postCode.left(10);
}

ShipPlace splitShipLines(const QString &line4, const QString &line5)
{
    // Undoes shipLine4 and shipLine5 by position, so the widths here and there must change
    // together. "MY 50000" splits into country "MY" and post code "50000"; a line too short to
    // reach the second field gives an empty one.
    return ShipPlace { rt::clip(line4.left(20)), rt::clip(line4.mid(20, 20)), rt::clip(line5.left(3)),
        rt::clip(line5.mid(3, 10)) };
}

std::vector<kmdata::COM_DO_Record> accountAddresses(abc::Context &db, const QString &code, int fromNumber)
{
    std::vector<kmdata::COM_DO_Record> out;
    abc::FileManager &addresses = kmdata::Access_COM_DO(db);
    if (!GV_CHKOPEN.OPENFILE(addresses).ok() || rt::clip(code).isEmpty())
        return out;
    auto &cdo = addresses.rec<kmdata::COM_DO_Record>();
    addresses.clearBuffer();
    cdo.ACC_CODE = code;
    // The field is 16 bits wide. A start below its minimum is raised to it, because narrowing
    // would otherwise wrap: -40000 would become 25536 and skip the lower numbers.
    cdo.NUM = std::int16_t(std::max(fromNumber, int(std::numeric_limits<std::int16_t>::min())));
    addresses.setFrom(addresses.info().keyIndex("ACC_CODE_KEY"));
    // cdo refers to the buffer that next() refills, so push_back stores a copy of each row. The
    // walk ends at the first row of another account.
    while (addresses.next().ok() && sameCode(cdo.ACC_CODE.str(), code))
        out.push_back(cdo);
    return out;
}

QString addressText(abc::Context &db, const kmdata::COM_DO_Record &address, bool withAttention)
{
    QStringList lines { address.SHIP_ADDR1.str(), address.SHIP_ADDR2.str(), address.SHIP_ADDR3.str(),
        address.SHIP_ADDR4.str() };
    if (!withAttention) {
        lines.append(address.SHIP_ADDR5.str());
        return lines.join(QLatin1Char('\n'));
    }
    const ShipPlace place = splitShipLines(address.SHIP_ADDR4.str(), address.SHIP_ADDR5.str());
    // The post code stands alone when the country is blank, unknown or its table cannot be opened.
    // Otherwise the name follows it: "MY 50000" becomes "50000 Malaysia" if that is the name on
    // file.
    QString fifth = place.postCode;
    abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
    if (!place.country.isEmpty() && GV_CHKOPEN.OPENFILE(countries).ok()) {
        auto &hvc = countries.rec<kmdata::HV_COUNTRY_Record>();
        countries.clearBuffer();
        hvc.COUNTRY_CODE = place.country;
        if (countries.fetch("PK_COUNTRY_CODE").ok())
            fifth = place.postCode + QLatin1Char(' ') + hvc.COUNTRY_NAME.str();
    }
    lines.append(fifth);
    lines.append(address.SHIP_ATTN.str());
    return lines.join(QLatin1Char('\n'));
}

int addAccountAddresses(abc::Context &db, const QString &code, const std::vector<kmdata::COM_DO_Record> &addresses)
{
    if (addresses.empty())
        return 0;
    abc::FileManager &file = kmdata::Access_COM_DO(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(file))
        return e.code;
    auto &cdo = file.rec<kmdata::COM_DO_Record>();
    for (const kmdata::COM_DO_Record &address : addresses) {
        // The whole record is copied and only the account code replaced, so the address numbers
        // stay those of the source.
        cdo = address;
        cdo.ACC_CODE = code;
        if (store::Error e = file.insert())
            return e.code;
    }
    return 0;
}

AccountDuplicateResult duplicateAccount(abc::Context &db, const QString &source, const QString &newCode)
{
    AccountDuplicateResult result;
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(accounts)) {
        result.error = e.text();
        return result;
    }
    auto &com = accounts.rec<kmdata::COMPANY_Record>();
    accounts.clearBuffer();
    com.ACC_CODE = source;
    if (rt::clip(source).isEmpty() || !accounts.fetch("ACC_CODE_KEY").ok()) {
        result.outcome = AccountDuplicateResult::NoSource;
        return result;
    }
    // The source's addresses are read in full before any copy joins the same key.
    const std::vector<kmdata::COM_DO_Record> addresses = accountAddresses(db, source, -1);
    store::Transaction unit(db.session(), { accounts.fileName() });
    if (!unit.ok()) {
        result.error = unit.error().text();
        return result;
    }
    // The first read was made before the transaction began, so the source is read again inside it.
    // This also fills the buffer with the full row, which becomes the copy once the fields below
    // are changed.
    accounts.clearBuffer();
    com.ACC_CODE = source;
    if (!accounts.fetch("ACC_CODE_KEY").ok()) {
        result.outcome = AccountDuplicateResult::NoSource;
        return result;
    }
    com.ACC_CODE = newCode;
    com.OID = GV_CSYSTEM.GETOID(2);
    // One CRM record leads to one account: the copy starts unlinked.
    com.SYSTEM9 = "0";
    com.SYSTEM8.clear();
    // The error code and key go back as well as the text, so the caller can tell which key refused
    // the new account.
    if (store::Error e = accounts.insert()) {
        result.code = e.code;
        result.key = e.key;
        result.error = e.text();
        return result;
    }
    if (const int e = addAccountAddresses(db, newCode, addresses)) {
        result.error = store::errorText(e);
        return result;
    }
    if (store::Error e = unit.commit()) {
        result.error = e.text();
        return result;
    }
    result.outcome = AccountDuplicateResult::Done;
    result.addresses = int(addresses.size());
    return result;
}

// Moves the accounts of one area from one salesman to another in two walks, named accounts first
// and then blank-named ones. An empty progress function is allowed. It is called for each account
// read, matching or not, and runs while the transaction is open.
ReassignResult reassignSalesArea(abc::Context &db, const QString &area, const QString &from, const QString &to,
    const std::function<void(const QString &)> &progress)
{
    ReassignResult result;
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    if ((result.error = GV_CHKOPEN.OPENFILE(accounts)))
        return result;
    store::Transaction unit(db.session(), { accounts.fileName() });
    if (!unit.ok()) {
        result.error = unit.error();
        return result;
    }
    auto &com = accounts.rec<kmdata::COMPANY_Record>();
    accounts.clearBuffer();
    accounts.set(accounts.info().keyIndex("COMPANYNAME_KEY"));
    int updated = 0;
    while (accounts.next().ok()) {
        if (progress)
            progress(QStringLiteral("Process ") + com.COMPANYNAME.str());
        if (rt::clip(com.AREA.str()) != rt::clip(area) || rt::clip(com.SALESMAN.str()) != rt::clip(from))
            continue;
        com.SALESMAN = to;
        if (store::Error e = accounts.update()) {
            result.error = e;
            return result;
        }
        ++updated;
    }
    // Accounts with a blank name are not in the name key: they are read by code.
    accounts.clearBuffer();
    accounts.set(accounts.info().keyIndex("ACC_CODE_KEY"));
    while (accounts.next().ok()) {
        // Named accounts were handled in the first walk. Skipping them keeps progress from
        // reporting them twice, and keeps the count right even when from and to are the same
        // salesman.
        if (!rt::clip(com.COMPANYNAME.str()).isEmpty())
            continue;
        if (progress)
            progress(QStringLiteral("Process "));
        if (rt::clip(com.AREA.str()) != rt::clip(area) || rt::clip(com.SALESMAN.str()) != rt::clip(from))
            continue;
        com.SALESMAN = to;
        if (store::Error e = accounts.update()) {
            result.error = e;
            return result;
        }
        ++updated;
    }
    // The count is handed over only after the commit succeeds, so a failed run does not report
    // accounts as updated.
    if ((result.error = unit.commit()))
        return result;
    result.updated = updated;
    return result;
}

QString reassignDoneText(int updated)
{
    return QStringLiteral("Reassignment done.|Record updated = ") + QString::number(updated);
}

} // namespace kmtrade
