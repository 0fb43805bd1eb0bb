/*
 * Decides which file each table of the program uses and which tables are closed when the database
 * changes. The label lists drive both jobs: SETALLFILENAME writes a path into each listed table's
 * name variable, and CLOSEALLFILES closes the listed tables in one context. Labels are looked up
 * in the table registry, and one it does not know is passed over silently. A table that stays open
 * keeps its old file, so a new name takes effect only after a close.
 */
#include "sys/setallfilename.h"

#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/text.h"

#include <array>

namespace
{

// Shared by every database of the installation.
constexpr std::array kInstallTables
    = { "CURRENCY", "LABELS", "HV_COUNTRY", "HV_FLDGRP", "HV_FLDITM", "SYS_ANO1", "SYS_FUNCTION", "SYSCONF", "SYSCTRL",
          "SYSDEF", "SYSFORM", "SYSSTDFL", "SYSSTDFM", "USERLOG", "USER_ACCESS", "USER_RPT", "USER_RPTITEM" };

// Kept in the data folder of the chosen database.
constexpr std::array kDataTables = { "ACCTRL", "ARPDCHQ", "COM_DO", "COMPANY", "CTRLCODE", "DB_AREA", "GLEDGER",
    "GROUP", "LETRANS", "LEBNKBAL", "LETXBAL", "LETXSUB", "ORDER", "ORDITEM", "ORI_SUB", "PERSON", "PLCTRL", "PLHOL",
    "PRODUCT", "PRO_SUB", "PUITEM", "PURORD", "PUR_SUB", "SALECTRL", "HV_ADDRESS", "HV_COMM", "HV_MADDR", "HV_NOTES",
    "HV_NOTE_MEMO", "KM_ACT", "KM_COMPANY", "KM_CONTACT", "KM_CTML", "KM_CTRL", "KM_DOCS", "KM_FILHDR", "KM_FILTERS",
    "KM_HIST", "KM_IFAV", "KM_LINK", "KM_LINK2", "KM_LKCOM", "KM_MAILDTL", "KM_MAILLIST", "KM_MEMBER", "KM_MEXCL",
    "KM_MEXD", "KM_MEXH", "KM_MFOLDER", "KM_MKTA", "KM_MKTP", "KM_MKTS", "KM_MLOG", "KM_MLOGFLY", "KM_MRUL", "KM_MRULD",
    "KM_MSCH", "KM_MSG", "KM_MSGDTL", "KM_OPPORTUNITY", "KM_OPPORTUNITY_PRODUCT", "KM_PMBLNK", "KM_PMBOXD", "KM_PMBOXF",
    "KM_PMBOXM", "KM_RECMAIL", "KM_RECMATH", "KM_RECMSRC", "KM_USERFLD", "KM_WSVR", "SQUOTE", "SQUOITEM", "STC_BAL",
    "STC_HDR", "STC_LOC", "STC_PRC", "STCMPRC", "STCISUB", "STCITEM", "STDOLNK", "SYS_ACC", "SYS_ANO", "KM_DOCRES",
    "TRXRECUR", "TRXRECURITEM", "WLETRANS", "WLETXSUB" };

// The installation tables a logout leaves open: nobody's database changes them.
constexpr std::array kKeptOpen = { "CURRENCY", "LABELS", "HV_COUNTRY", "SYS_ANO1", "SYS_FUNCTION", "SYSCONF", "SYSCTRL",
    "SYSDEF", "SYSFORM", "SYSSTDFL", "SYSSTDFM", "USER_ACCESS", "USER_RPT", "USER_RPTITEM" };

// These labels are only closed here; SETALLFILENAME assigns them no file name.
constexpr std::array kClosedAliases = { "A_ACCTRL", "A_COM_DO", "A_GLED", "A_LETRANS", "A_LETRANS2", "A_LETXSUB",
    "A_LETXSUB2", "A_ORDER", "A_ORDITEM", "A_PUITEM", "A_PURORD", "A_SQUOTE", "A_SQUOITEM", "A_STCITEM", "A_STCHDR",
    "A_STDOLNK", "A_KM_ACT", "A_KM_CTRL", "A_KM_CONTACT", "A_KM_COMPANY", "A_KMMBOXD1", "A_KMMBOXD2", "A_KMMBOXD3",
    "A_KMMBOXD4", "A_KM_MFOLDER0", "A_KM_MFOLDER1", "A_KM_MFOLDER2", "A_KM_MFOLDER3", "A_KM_OPPR_PROD" };

// The personal mailboxes have one file per user: the stem followed by the user's OID.
QString fileNameOf(const abc::TableInfo &info)
{
    // A registry entry that already ends in .tps is used unchanged. Otherwise a stem BOX and an
    // OID whose text is 12 give BOX12.tps, so the user's OID must be set before the names are.
    const QString file = QString::fromUtf8(info.file);
    if (file.endsWith(QStringLiteral(".tps"), Qt::CaseInsensitive))
        return file;
    return file + GV_CSYSTEM.UP.OID.str() + QStringLiteral(".tps");
}

// Selector 0 goes with the installation tables and 1 with those of the chosen database;
// SETFILENAMEA receives both folders either way. A table without a name variable has a fixed name
// and is left alone.
void name(const char *label, std::int16_t selector)
{
    const abc::TableInfo *info = kmdata::registry().find(QString::fromLatin1(label));
    if (!info || !info->nameVar)
        return;
    *info->nameVar
        = GV_CSYSTEM.SETFILENAMEA(GV_CSYSTEM.KM.INSTALL_DIR, GV_CSYSTEM.KM.DATAPATH, fileNameOf(*info), selector);
}

bool keptOpen(const QString &label)
{
    // The comparison is exact, including case, so a label must be spelled here as it is in
    // kInstallTables.
    for (const char *kept : kKeptOpen)
        if (label == QLatin1String(kept))
            return true;
    return false;
}

void closeIn(abc::Context &context, const char *label)
{
    const abc::TableInfo *info = kmdata::registry().find(QString::fromLatin1(label));
    if (info)
        context.access(*info).close();
}

} // namespace

void SETALLFILENAME()
{
    for (const char *label : kInstallTables)
        name(label, 0);
    for (const char *label : kDataTables)
        name(label, 1);
}

void CLOSEALLFILES(abc::Context &context)
{
    // As the lists stand, this closes HV_FLDGRP, HV_FLDITM and USERLOG. A table added to
    // kInstallTables is closed as well unless it is also added to kKeptOpen.
    for (const char *label : kInstallTables)
        if (!keptOpen(QString::fromLatin1(label)))
            closeIn(context, label);
    for (const char *label : kDataTables)
        closeIn(context, label);
    for (const char *label : kClosedAliases)
        closeIn(context, label);
}
