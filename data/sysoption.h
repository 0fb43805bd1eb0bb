#pragma once

#include "platform/rt/date.h"
#include "platform/rt/text.h"

#include <array>
#include <cstdint>

// The business options of the company (receivables, inventory, order processing, point of sale,
// general ledger), kept in CTRLCODE option records and loaded into GV_SYSOPTION after each login.
// Only the update operations write the records; reading never does.
class CSYSOPTION
{
public:
    // Receivables, record "AR1"/"AR1".
    struct {
        std::uint8_t AGEMETHOD = 0;
        std::int16_t ITEMVALUEDEFAULT = 0;
        std::uint8_t ALLOWPOSITIVEVALUEINCN = 0;
        std::int16_t STMAGE1A = 0;
        std::int16_t STMAGE2A = 0;
        std::int16_t STMAGE3A = 0;
        std::int16_t STMAGE4A = 0;
        std::uint8_t FILLACODEWITHPRODGRP = 0;
        std::uint8_t QTYDECPLACE = 0;
        std::uint8_t PRICEDECPLACE = 0;
        std::uint8_t ACCTYPESELECTION = 0;
        std::uint8_t CREATEAUDITTRAIL = 0;
        std::uint8_t AUTOCALCINVOICEAMT = 0;
        std::uint8_t AUTOCALCCASHSALEAMT = 0;
        std::uint8_t AUTOCALCDNAMT = 0;
        std::uint8_t AUTOCALCCNAMT = 0;
        std::uint8_t AUTOCALCTAX = 0;
        std::uint8_t CALCTAXSHIPPING = 0;
        std::uint8_t CALCTAXLABOR = 0;
        rt::Text<30> STMBFDESC;
        rt::Text<1> CASHDEBTORGLCODE;
        std::uint8_t AUTOGENDOFORINVOICE = 0;
        std::uint8_t AUTOGENDOFORCASHSALE = 0;
    } ARGRP;

    // Inventory, record "IV1"/"IV1".
    struct {
        std::uint8_t CHECKINVOICE = 0;
        std::uint8_t PRODDISCOUNT = 0;
        rt::Date DISCOUNTSTART = 0;
        rt::Date DISCOUNTEND = 0;
        std::uint8_t CHECKINVOICEGEN = 0;
        std::int16_t ITEMVALUEDEFAULT = 0;
        std::uint8_t DOTOPOASSIGNACCNAME = 0;
        std::uint8_t CHECKPOISONCONTROL = 0;
        std::uint8_t QTYDECPLACE = 0;
        std::uint8_t PRICEDECPLACE = 0;
        std::uint8_t CREATEAUDITTRAIL = 0;
        rt::Text<10> CHECKMINPRICEWHENCHGACC; // one "0"/"1" flag per character
        rt::Text<1> CHECKQTYWHENSTOCKOUT;
        rt::Text<3> CREDITNOTELINK;
        std::array<rt::Text<3>, 30> HISTORYPRICELOOKUP; // document source codes, in order
        rt::Text<3> CASHSALELINK; // neither stored nor loaded
    } INVGRP;

    // Order processing, record "OP1"/"OP1".
    struct {
        std::uint8_t SOAUTOCALCITEMAMT = 0;
        std::uint8_t SODISABLEQTYTODELIVERFIELD = 0;
        std::uint8_t POAUTOCALCITEMAMT = 0;
        std::uint8_t POPRICEENTRYDEFAULT = 0;
        std::uint8_t SOCHECKCRLIMIT = 0;
        std::uint8_t CREATEAUDITTRAIL = 0;
        std::uint8_t POUSEDEFINEDFIELD = 0;
        std::uint8_t QUOTEQTYDECPLACE = 0;
        std::uint8_t QUOTEPRICEDECPLACE = 0;
        std::uint8_t POQTYDECPLACE = 0;
        std::uint8_t POPRICEDECPLACE = 0;
        std::uint8_t SOQTYDECPLACE = 0;
        std::uint8_t SOPRICEDECPLACE = 0;
        std::uint8_t SOCHECKRESERVEQTY = 0;
        std::uint8_t QUOTEAUTOCALCITEMAMT = 0;
        std::uint8_t DEBTORBALFORMULA = 0;
    } ORDERPROGRP;

    // Point of sale, records "PO1"/"PO1" and "PO1"/"PO2".
    struct {
        std::uint8_t AUTOOPENSCAN = 0;
        rt::Text<10> DEFAULTACC;
        std::uint8_t CONNECTDRAWER = 0;
        std::uint8_t DRAWERPORT = 0;
        std::int32_t DRAWERBAUDRATE = 0;
        std::int16_t DRAWERCODE = 0;
        std::uint8_t DISPLAYDEV = 0;
        std::uint8_t DISPLAYPORT = 0;
        std::int32_t DISPLAYBAUDRATE = 0;
        rt::Text<20> WELCOMEMSG1;
        rt::Text<20> WELCOMEMSG2;
        rt::Text<20> CLOSEMSG1;
        rt::Text<20> CLOSEMSG2;
        std::uint8_t DISPLAYCLEAR = 0;
        rt::Text<10> DISPLAYCLRMSG;
        std::uint8_t PRTCUTTER = 0;
        std::uint8_t UPDRECLOCKWHENPRINTED = 0;
        std::uint8_t UPDDEPOSITTOBANK = 0;
        rt::Text<40> PRTCUTTERCODE;
        rt::Text<10> UPDDEPOSITBANKCODE;
    } POSGRP;

    // General ledger, record "GLR"/"GLR".
    struct {
        std::uint8_t RPTDESC = 0;
        std::uint8_t STKVAL = 0;
        std::uint8_t APPOSTMETHOD = 0;
        std::uint8_t CREATEAUDITTRAIL = 0;
        std::uint8_t CHECKGLCODEINDATAENTRY_AR = 0;
        std::uint8_t CHECKGLCODEINDATAENTRY_AP = 0;
        std::uint8_t CHECKGLCODEINDATAENTRY_CM = 0;
        std::uint8_t CHECKGLCODEINDATAENTRY_IV = 0;
    } GLGRP;

    std::uint8_t ARLOADED = 0;
    std::uint8_t POSLOADED = 0;
    std::uint8_t GLLOADED = 0;
    std::uint8_t INVENTORYLOADED = 0;
    std::uint8_t ORDERPROLOADED = 0;
    // Whether the point-of-sale refresh found "PO1" and "PO2".
    std::uint8_t READREC1 = 0;
    std::uint8_t READREC2 = 0;

    // Each loads its group from its record, or gives it the defaults when the record is missing
    // (writing nothing), and sets the group's loaded flag. Each returns 0.
    std::int16_t REFRESHARVALUE();
    std::int16_t REFRESHINVENTORYVALUE();
    std::int16_t REFRESHORDERPROVALUE();
    std::int16_t REFRESHPOSVALUE();
    std::int16_t REFRESHGLVALUE();
    // The general-ledger group, loaded only when it is not yet.
    std::int16_t GETGLVALUE();
    // Each writes its group into its record, adding the record when missing. Each returns 0, or the
    // file error of the write that failed (the members keep what was set).
    std::int16_t UPDATEARVALUE();
    std::int16_t UPDATEINVENTORYVALUE();
    std::int16_t UPDATEORDERPROVALUE();
    std::int16_t UPDATEPOSVALUE();
    std::int16_t UPDATEGLVALUE();
};

extern CSYSOPTION GV_SYSOPTION;
