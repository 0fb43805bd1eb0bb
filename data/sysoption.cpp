/*
 * Moves the company's business options between CTRLCODE records and the groups held in
 * GV_SYSOPTION. Each REFRESH method reads its record by type and code, unpacks the generic SYSTEM
 * and DESC columns into named members, or falls back to defaults, and then raises the group's
 * loaded flag. Each UPDATE method fetches the same record, overwrites the columns its group uses
 * and saves. The column and character positions are a private agreement between the two methods of
 * a pair, so they must change together. An UPDATE writes its whole group as it stands in memory,
 * so the group has to be loaded before it is edited and saved.
 */
#include "data/sysoption.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/optionrecord.h"
#include "data/optionwindow.h"

// The one instance behind the extern in the header. Until a REFRESH runs, its groups hold the
// declared zeros and blanks and its loaded flags are 0.
CSYSOPTION GV_SYSOPTION;

using kmdata::options::digitAt;
using kmdata::options::digits;
using kmdata::options::oneAt;
using kmdata::options::whole;
using Rec = kmdata::CTRLCODE_Record;
using Option = kmdata::options::OptionRecord<kmdata::CTRLCODE>;

namespace
{

// Fetches the option record "type"/"code"; a missing one leaves the buffer cleared with the key set.
bool fetch(Option &option, const char *type, const char *code)
{
    // Clearing first keeps values of an earlier record out of the buffer, which matters when one
    // Option is used for two fetches, as in REFRESHPOSVALUE.
    option.clear();
    option.rec().TYPE = type;
    option.rec().CODESTR = code;
    if (option.fetch("TYPE_KEY"))
        return true;
    // The buffer is rebuilt after a failed read so that an UPDATE can go straight on to fill its
    // columns and save under this key, with the columns it does not set left clear.
    option.clear();
    option.rec().TYPE = type;
    option.rec().CODESTR = code;
    return false;
}

// Gives a default to a number that was stored as zero or never filled in: orIfZero(0, 2) is 2,
// orIfZero(3, 2) is 3.
std::uint8_t orIfZero(long long v, std::uint8_t fallback)
{
    // The test is made on the full long long, before the value is narrowed to eight bits.
    return v == 0 ? fallback : static_cast<std::uint8_t>(v);
}

} // namespace

// Fills ARGRP from the record, or with defaults when fetch reports none. Both cases return 0, so
// the return value does not tell a caller which one happened.
std::int16_t CSYSOPTION::REFRESHARVALUE()
{
    // Declared first and so destroyed last: the window scope outlasts the context and the option,
    // covering the whole load.
    kmdata::OptionWindowScope window(QStringLiteral("Loading AR Option value..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    auto &g = ARGRP;
    if (fetch(option, "AR1", "AR1")) {
        const Rec &r = option.rec();
        g.AGEMETHOD = r.SYSTEM1;
        g.ITEMVALUEDEFAULT = r.SYSTEM2;
        g.ALLOWPOSITIVEVALUEINCN = static_cast<std::uint8_t>(r.SYSTEM3);
        g.STMAGE1A = static_cast<std::int16_t>(r.SYSTEM5);
        g.STMAGE2A = static_cast<std::int16_t>(whole(r.SYSTEM6));
        g.STMAGE3A = static_cast<std::int16_t>(whole(r.SYSTEM7));
        g.STMAGE4A = static_cast<std::int16_t>(whole(r.SYSTEM8));
        g.FILLACODEWITHPRODGRP = static_cast<std::uint8_t>(whole(r.SYSTEM9));
        g.QTYDECPLACE = static_cast<std::uint8_t>(whole(r.SYSTEM10));
        // Zero price decimals load as 2, while the quantity decimals above are taken as stored,
        // zero included.
        g.PRICEDECPLACE = orIfZero(whole(r.SYSTEM11), 2);
        g.ACCTYPESELECTION = static_cast<std::uint8_t>(whole(r.SYSTEM12));
        g.CREATEAUDITTRAIL = static_cast<std::uint8_t>(whole(r.SYSTEM13));
        // One text column carries four settings by position: invoice, cash sale, DN, CN. With
        // "0110", positions 1 and 2 hold the ones. The order must match the digits() list in
        // UPDATEARVALUE.
        const QString calc = r.SYSTEM14;
        g.AUTOCALCINVOICEAMT = oneAt(calc, 0);
        g.AUTOCALCCASHSALEAMT = oneAt(calc, 1);
        g.AUTOCALCDNAMT = oneAt(calc, 2);
        g.AUTOCALCCNAMT = oneAt(calc, 3);
        const QString tax = r.DESC3;
        g.AUTOCALCTAX = digitAt(tax, 0);
        g.CALCTAXSHIPPING = digitAt(tax, 1);
        g.CALCTAXLABOR = digitAt(tax, 2);
        // The default text goes into the member, so the next UPDATEARVALUE stores it in a record
        // whose column was blank.
        g.STMBFDESC = r.DESC4.isBlank() ? QStringLiteral("Balance Forward") : r.DESC4.str();
        g.CASHDEBTORGLCODE = r.SYSTEM17.isBlank() ? QStringLiteral("N") : r.SYSTEM17.str();
        const QString gen = r.SYSTEM18;
        g.AUTOGENDOFORINVOICE = digitAt(gen, 0);
        g.AUTOGENDOFORCASHSALE = digitAt(gen, 1);
    } else {
        // Resets each member to its declared zero or blank, so values of an earlier load cannot
        // linger; just the defaults that differ are then set.
        g = {};
        g.AGEMETHOD = 2;
        g.STMAGE1A = 30;
        g.STMAGE2A = 60;
        g.STMAGE3A = 90;
        g.STMAGE4A = 120;
        g.PRICEDECPLACE = 2;
        g.STMBFDESC = "Balance Forward";
    }
    // Set for a missing record too: defaults count as loaded.
    ARLOADED = 1;
    return 0;
}

// Writes ARGRP into its record. The group itself and ARLOADED are left unchanged, so no refresh is
// needed afterwards for this instance to hold the saved values.
std::int16_t CSYSOPTION::UPDATEARVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Update AR Option..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    // The result can be ignored. A found record keeps the columns not assigned below, such as
    // SYSTEM4; a missing one leaves a clear buffer with its key, ready to be added.
    fetch(option, "AR1", "AR1");
    Rec &r = option.rec();
    const auto &g = ARGRP;
    r.SYSTEM1 = g.AGEMETHOD;
    r.SYSTEM2 = g.ITEMVALUEDEFAULT;
    r.SYSTEM3 = g.ALLOWPOSITIVEVALUEINCN;
    r.SYSTEM5 = g.STMAGE1A;
    r.SYSTEM6 = int(g.STMAGE2A);
    r.SYSTEM7 = int(g.STMAGE3A);
    r.SYSTEM8 = int(g.STMAGE4A);
    r.SYSTEM9 = int(g.FILLACODEWITHPRODGRP);
    r.SYSTEM10 = int(g.QTYDECPLACE);
    r.SYSTEM11 = int(g.PRICEDECPLACE);
    r.SYSTEM12 = int(g.ACCTYPESELECTION);
    r.SYSTEM13 = int(g.CREATEAUDITTRAIL);
    r.SYSTEM14 = digits({ g.AUTOCALCINVOICEAMT, g.AUTOCALCCASHSALEAMT, g.AUTOCALCDNAMT, g.AUTOCALCCNAMT });
    r.DESC3 = digits({ g.AUTOCALCTAX, g.CALCTAXSHIPPING, g.CALCTAXLABOR });
    r.DESC4 = g.STMBFDESC.str();
    r.SYSTEM17 = g.CASHDEBTORGLCODE.str();
    r.SYSTEM18 = digits({ g.AUTOGENDOFORINVOICE, g.AUTOGENDOFORCASHSALE });
    // The store's error code is the method's result, narrowed to 16 bits; callers test it for 0.
    return static_cast<std::int16_t>(option.save().code);
}

// Fills INVGRP the same way, except for CASHSALELINK, which has no column and must come through a
// reload unchanged.
std::int16_t CSYSOPTION::REFRESHINVENTORYVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Loading Inventory Option value..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    auto &g = INVGRP;
    // Copied before the load because the defaults branch resets the whole group, which would blank
    // it; it is put back after either branch.
    const rt::Text<3> cashSaleLink = g.CASHSALELINK;
    if (fetch(option, "IV1", "IV1")) {
        const Rec &r = option.rec();
        g.CHECKINVOICE = r.SYSTEM1;
        g.PRODDISCOUNT = static_cast<std::uint8_t>(r.SYSTEM2);
        g.DISCOUNTSTART = r.SYSTEM3;
        g.DISCOUNTEND = r.SYSTEM4;
        g.CHECKINVOICEGEN = static_cast<std::uint8_t>(whole(r.SYSTEM6));
        g.ITEMVALUEDEFAULT = static_cast<std::int16_t>(whole(r.SYSTEM7));
        g.DOTOPOASSIGNACCNAME = static_cast<std::uint8_t>(whole(r.SYSTEM8));
        g.CHECKPOISONCONTROL = static_cast<std::uint8_t>(whole(r.SYSTEM9));
        g.QTYDECPLACE = static_cast<std::uint8_t>(whole(r.SYSTEM10));
        g.PRICEDECPLACE = orIfZero(whole(r.SYSTEM11), 2);
        g.CREATEAUDITTRAIL = static_cast<std::uint8_t>(whole(r.SYSTEM13));
        QString flags = r.SYSTEM14;
        // A blank position counts as "0", so "1 1" becomes "101" and each character can be read as
        // a flag.
        flags.replace(u' ', u'0');
        g.CHECKMINPRICEWHENCHGACC = flags;
        g.CHECKQTYWHENSTOCKOUT = r.SYSTEM17.isBlank() ? QStringLiteral("N") : r.SYSTEM17.str();
        g.CREDITNOTELINK = r.SYSTEM18.str().left(3);
        // Ninety characters are 30 entries of three, the size of the lookup array.
        const QString history = r.DESC2.str().left(90);
        // Entry i starts at character i * 3: "SEOABC" gives "SEO" in entry 0 and "ABC" in entry 1.
        // Past the end, mid() returns an empty string, so the remaining entries are cleared of
        // older values.
        for (int i = 0; i < 30; ++i)
            g.HISTORYPRICELOOKUP[i] = history.mid(i * 3, 3);
        // With nothing stored the lookup still gets one source, the same one the defaults branch
        // sets.
        if (history.isEmpty())
            g.HISTORYPRICELOOKUP[0] = "SEO";
    } else {
        g = {};
        g.CHECKINVOICEGEN = 2;
        g.PRICEDECPLACE = 2;
        g.CHECKMINPRICEWHENCHGACC = "0000";
        g.CHECKQTYWHENSTOCKOUT = "N";
        g.HISTORYPRICELOOKUP[0] = "SEO";
    }
    g.CASHSALELINK = cashSaleLink;
    INVENTORYLOADED = 1;
    return 0;
}

// Writes INVGRP into its record. CASHSALELINK is left out, and columns with no member here, such
// as SYSTEM5 and SYSTEM12, keep what the record held.
std::int16_t CSYSOPTION::UPDATEINVENTORYVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Update Inventory Option..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    fetch(option, "IV1", "IV1");
    Rec &r = option.rec();
    const auto &g = INVGRP;
    r.SYSTEM1 = g.CHECKINVOICE;
    r.SYSTEM2 = g.PRODDISCOUNT;
    r.SYSTEM3 = g.DISCOUNTSTART;
    r.SYSTEM4 = g.DISCOUNTEND;
    r.SYSTEM6 = int(g.CHECKINVOICEGEN);
    r.SYSTEM7 = int(g.ITEMVALUEDEFAULT);
    r.SYSTEM8 = int(g.DOTOPOASSIGNACCNAME);
    r.SYSTEM9 = int(g.CHECKPOISONCONTROL);
    r.SYSTEM10 = int(g.QTYDECPLACE);
    r.SYSTEM11 = int(g.PRICEDECPLACE);
    r.SYSTEM13 = int(g.CREATEAUDITTRAIL);
    r.SYSTEM14 = g.CHECKMINPRICEWHENCHGACC.str();
    r.SYSTEM17 = g.CHECKQTYWHENSTOCKOUT.str();
    r.SYSTEM18 = g.CREDITNOTELINK.str();
    // Blank entries are skipped: the ones after them move forward. Each entry keeps its three places.
    QString history;
    // The padding keeps the three-character steps of the reload aligned. "SEO", blank, "AB" is
    // stored as "SEOAB " and comes back in entries 0 and 1. If all entries are blank the column is
    // emptied, and the next refresh puts "SEO" in entry 0.
    for (const auto &entry : g.HISTORYPRICELOOKUP)
        if (!entry.isBlank())
            history += entry.padded();
    r.DESC2 = history;
    return static_cast<std::int16_t>(option.save().code);
}

// Fills ORDERPROGRP. Quotation, purchase and sales orders each have their own quantity and price
// decimals, and each price figure falls back to 2 when zero.
std::int16_t CSYSOPTION::REFRESHORDERPROVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Loading Order Processing Option value..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    auto &g = ORDERPROGRP;
    if (fetch(option, "OP1", "OP1")) {
        const Rec &r = option.rec();
        g.SOAUTOCALCITEMAMT = r.SYSTEM1;
        g.SODISABLEQTYTODELIVERFIELD = static_cast<std::uint8_t>(r.SYSTEM2);
        g.POAUTOCALCITEMAMT = static_cast<std::uint8_t>(r.SYSTEM3);
        g.POPRICEENTRYDEFAULT = static_cast<std::uint8_t>(r.SYSTEM4);
        g.SOCHECKCRLIMIT = static_cast<std::uint8_t>(r.SYSTEM5);
        g.CREATEAUDITTRAIL = static_cast<std::uint8_t>(whole(r.SYSTEM6));
        g.POUSEDEFINEDFIELD = static_cast<std::uint8_t>(whole(r.SYSTEM7));
        g.QUOTEQTYDECPLACE = static_cast<std::uint8_t>(whole(r.SYSTEM8));
        g.QUOTEPRICEDECPLACE = orIfZero(whole(r.SYSTEM9), 2);
        g.POQTYDECPLACE = static_cast<std::uint8_t>(whole(r.SYSTEM10));
        g.POPRICEDECPLACE = orIfZero(whole(r.SYSTEM11), 2);
        g.SOQTYDECPLACE = static_cast<std::uint8_t>(whole(r.SYSTEM12));
        g.SOPRICEDECPLACE = orIfZero(whole(r.SYSTEM13), 2);
        g.SOCHECKRESERVEQTY = digitAt(r.SYSTEM17, 0);
        // SYSTEM18 holds two settings: character 0 is the quotation flag and character 1 the
        // balance formula, in the order UPDATEORDERPROVALUE packs them.
        g.QUOTEAUTOCALCITEMAMT = oneAt(r.SYSTEM18, 0);
        g.DEBTORBALFORMULA = digitAt(r.SYSTEM18, 1);
    } else {
        g = {};
        g.POUSEDEFINEDFIELD = 1;
        g.QUOTEPRICEDECPLACE = 2;
        g.POPRICEDECPLACE = 2;
        g.SOPRICEDECPLACE = 2;
    }
    ORDERPROLOADED = 1;
    return 0;
}

// Writes ORDERPROGRP into its record, with the same column for each member as the refresh reads.
std::int16_t CSYSOPTION::UPDATEORDERPROVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Update Order Processing Option..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    fetch(option, "OP1", "OP1");
    Rec &r = option.rec();
    const auto &g = ORDERPROGRP;
    r.SYSTEM1 = g.SOAUTOCALCITEMAMT;
    r.SYSTEM2 = g.SODISABLEQTYTODELIVERFIELD;
    r.SYSTEM3 = g.POAUTOCALCITEMAMT;
    r.SYSTEM4 = g.POPRICEENTRYDEFAULT;
    r.SYSTEM5 = g.SOCHECKCRLIMIT;
    r.SYSTEM6 = int(g.CREATEAUDITTRAIL);
    r.SYSTEM7 = int(g.POUSEDEFINEDFIELD);
    r.SYSTEM8 = int(g.QUOTEQTYDECPLACE);
    r.SYSTEM9 = int(g.QUOTEPRICEDECPLACE);
    r.SYSTEM10 = int(g.POQTYDECPLACE);
    r.SYSTEM11 = int(g.POPRICEDECPLACE);
    r.SYSTEM12 = int(g.SOQTYDECPLACE);
    r.SYSTEM13 = int(g.SOPRICEDECPLACE);
    r.SYSTEM17 = digits({ g.SOCHECKRESERVEQTY });
    r.SYSTEM18 = digits({ g.QUOTEAUTOCALCITEMAMT, g.DEBTORBALFORMULA });
    return static_cast<std::int16_t>(option.save().code);
}

// Fills POSGRP from two records, each with its own defaults, so either can be missing without
// affecting the members that come from the other.
std::int16_t CSYSOPTION::REFRESHPOSVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Loading POS value..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    auto &g = POSGRP;
    // READREC1 both chooses the branch and stays set afterwards, so callers can tell stored values
    // from defaults.
    READREC1 = fetch(option, "PO1", "PO1") ? 1 : 0;
    if (READREC1) {
        const Rec &r = option.rec();
        g.AUTOOPENSCAN = r.SYSTEM1;
        g.DEFAULTACC = r.SYSTEM15.str();
        g.CONNECTDRAWER = static_cast<std::uint8_t>(r.SYSTEM2);
        g.DRAWERPORT = static_cast<std::uint8_t>(r.SYSTEM3);
        // A zero baud rate would be no usable speed, so it loads as 300 here and as 9600 for the
        // display below, the same rates the defaults use.
        g.DRAWERBAUDRATE = r.SYSTEM4 == 0 ? 300 : r.SYSTEM4;
        g.DRAWERCODE = static_cast<std::int16_t>(r.SYSTEM5);
        g.DISPLAYDEV = static_cast<std::uint8_t>(whole(r.SYSTEM9));
        g.DISPLAYPORT = static_cast<std::uint8_t>(whole(r.SYSTEM10));
        const long long baud = whole(r.SYSTEM11);
        g.DISPLAYBAUDRATE = baud == 0 ? 9600 : static_cast<std::int32_t>(baud);
        g.WELCOMEMSG1 = r.DESCRIPTION.str();
        g.WELCOMEMSG2 = r.DESC2.str();
        g.CLOSEMSG1 = r.DESC3.str();
        g.CLOSEMSG2 = r.DESC4.str();
        g.DISPLAYCLEAR = static_cast<std::uint8_t>(whole(r.SYSTEM12));
        g.DISPLAYCLRMSG = r.SYSTEM14.str();
    } else {
        // Members are set one by one here instead of resetting the group, because this branch
        // covers just the half that belongs to the first record.
        g.AUTOOPENSCAN = 1;
        g.DEFAULTACC = "CASH";
        g.CONNECTDRAWER = 0;
        g.DRAWERPORT = 1;
        g.DRAWERBAUDRATE = 300;
        g.DRAWERCODE = 13;
        g.DISPLAYDEV = 0;
        g.DISPLAYPORT = 1;
        g.DISPLAYBAUDRATE = 9600;
        g.WELCOMEMSG1 = "  ** WELCOME **";
        g.WELCOMEMSG2.clear();
        g.CLOSEMSG1 = "COUNTER CLOSED";
        g.CLOSEMSG2 = "NEXT COUNTER PLEASE";
        g.DISPLAYCLEAR = 0;
        g.DISPLAYCLRMSG.clear();
    }
    // Reuses the same Option, so everything needed from the first record must already have been
    // copied into the group.
    READREC2 = fetch(option, "PO1", "PO2") ? 1 : 0;
    if (READREC2) {
        const Rec &r = option.rec();
        g.PRTCUTTER = r.SYSTEM1;
        g.UPDRECLOCKWHENPRINTED = static_cast<std::uint8_t>(r.SYSTEM2);
        g.UPDDEPOSITTOBANK = static_cast<std::uint8_t>(r.SYSTEM3);
        g.PRTCUTTERCODE = r.DESC4.str();
        g.UPDDEPOSITBANKCODE = r.SYSTEM14.str();
    } else {
        g.PRTCUTTER = 0;
        g.UPDRECLOCKWHENPRINTED = 0;
        g.UPDDEPOSITTOBANK = 0;
        g.PRTCUTTERCODE.clear();
        g.UPDDEPOSITBANKCODE.clear();
    }
    POSLOADED = 1;
    return 0;
}

// Writes POSGRP into its two records in turn, stopping at the first save that fails.
std::int16_t CSYSOPTION::UPDATEPOSVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Update POS Option..."));
    abc::Context context(kmdata::registry());
    const auto &g = POSGRP;
    {
        // Each record gets its own Option in its own block, so the first is gone before the second
        // is made on the same context.
        Option option(context);
        fetch(option, "PO1", "PO1");
        Rec &r = option.rec();
        r.SYSTEM1 = g.AUTOOPENSCAN;
        r.SYSTEM15 = g.DEFAULTACC.str();
        r.SYSTEM2 = g.CONNECTDRAWER;
        r.SYSTEM3 = g.DRAWERPORT;
        r.SYSTEM4 = g.DRAWERBAUDRATE;
        r.SYSTEM5 = g.DRAWERCODE;
        r.SYSTEM9 = int(g.DISPLAYDEV);
        r.SYSTEM10 = int(g.DISPLAYPORT);
        r.SYSTEM11 = int(g.DISPLAYBAUDRATE);
        r.DESCRIPTION = g.WELCOMEMSG1.str();
        r.DESC2 = g.WELCOMEMSG2.str();
        r.DESC3 = g.CLOSEMSG1.str();
        r.DESC4 = g.CLOSEMSG2.str();
        r.SYSTEM12 = int(g.DISPLAYCLEAR);
        r.SYSTEM14 = g.DISPLAYCLRMSG.str();
        // An error converts to true. Returning here means the second record is not attempted; if
        // the second save fails instead, the first has already been made.
        if (const store::Error e = option.save())
            return static_cast<std::int16_t>(e.code);
    }
    {
        Option option(context);
        fetch(option, "PO1", "PO2");
        Rec &r = option.rec();
        r.SYSTEM1 = g.PRTCUTTER;
        r.SYSTEM2 = g.UPDRECLOCKWHENPRINTED;
        r.SYSTEM3 = g.UPDDEPOSITTOBANK;
        r.DESC4 = g.PRTCUTTERCODE.str();
        r.SYSTEM14 = g.UPDDEPOSITBANKCODE.str();
        if (const store::Error e = option.save())
            return static_cast<std::int16_t>(e.code);
    }
    return 0;
}

// Fills GLGRP, the one group that also has a load-on-demand method, GETGLVALUE.
std::int16_t CSYSOPTION::REFRESHGLVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Loading GL Option value..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    auto &g = GLGRP;
    if (fetch(option, "GLR", "GLR")) {
        const Rec &r = option.rec();
        g.RPTDESC = r.SYSTEM1;
        g.STKVAL = static_cast<std::uint8_t>(r.SYSTEM2);
        g.APPOSTMETHOD = static_cast<std::uint8_t>(r.SYSTEM3);
        g.CREATEAUDITTRAIL = static_cast<std::uint8_t>(whole(r.SYSTEM13));
        // DESC3 holds one flag per ledger in the order AR, AP, CM, IV, the same order
        // UPDATEGLVALUE packs them.
        const QString check = r.DESC3;
        g.CHECKGLCODEINDATAENTRY_AR = oneAt(check, 0);
        g.CHECKGLCODEINDATAENTRY_AP = oneAt(check, 1);
        g.CHECKGLCODEINDATAENTRY_CM = oneAt(check, 2);
        g.CHECKGLCODEINDATAENTRY_IV = oneAt(check, 3);
    } else {
        g = {};
        g.RPTDESC = 2;
        g.APPOSTMETHOD = 1;
    }
    GLLOADED = 1;
    return 0;
}

// The first call loads and later calls cost nothing, because REFRESHGLVALUE sets GLLOADED even
// when it used defaults. A record changed elsewhere is therefore not noticed until REFRESHGLVALUE
// is called directly.
std::int16_t CSYSOPTION::GETGLVALUE()
{
    if (GLLOADED == 0)
        REFRESHGLVALUE();
    return 0;
}

// Writes GLGRP into its record. It does not set GLLOADED, so a GETGLVALUE after an update on a
// group not yet loaded still reads the record.
std::int16_t CSYSOPTION::UPDATEGLVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Update GL Option..."));
    abc::Context context(kmdata::registry());
    Option option(context);
    fetch(option, "GLR", "GLR");
    Rec &r = option.rec();
    const auto &g = GLGRP;
    r.SYSTEM1 = g.RPTDESC;
    r.SYSTEM2 = g.STKVAL;
    r.SYSTEM3 = g.APPOSTMETHOD;
    r.SYSTEM13 = int(g.CREATEAUDITTRAIL);
    r.DESC3 = digits({ g.CHECKGLCODEINDATAENTRY_AR, g.CHECKGLCODEINDATAENTRY_AP, g.CHECKGLCODEINDATAENTRY_CM,
        g.CHECKGLCODEINDATAENTRY_IV });
    return static_cast<std::int16_t>(option.save().code);
}
