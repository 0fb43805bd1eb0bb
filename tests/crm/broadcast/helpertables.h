/*
 * Fills the global file names of the tables a broadcast uses, so that a program works on one given
 * installation and company. Tables of the company get the data prefix; the country and field
 * tables get the install prefix. Only names are set here and nothing is opened, so the call
 * belongs before the first table is opened.
 */
#pragma once

// The tables a broadcast reads and writes, named in a test's installation (INSTALL) and company
// (DATA): for the runs' helper programs and the broadcast bench.

#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/kmdata.h"

#include <QString>

#include <initializer_list>
#include <utility>

// Both folders are put directly in front of the file name, so they must end with a separator: data
// "co/" gives "co/km_contact.tps".
inline void nameSendingTables(const QString &install, const QString &data)
{
    using namespace kmdata;
    // The pairs hold pointers, so the assignment in the loop changes the globals themselves.
    // Another company table needs one more pair.
    for (auto [var, file] : std::initializer_list<std::pair<rt::Text<256> *, const char *>> {
             { &GV3_FP_KM_CONTACT, "km_contact" }, { &GV3_FP_KM_COMPANY, "km_company" },
             { &GV3_FP_HV_ADDRESS, "hv_address" }, { &GV3_FP_HV_COMM, "hv_comm" }, { &GV3_FP_HV_MADDR, "hv_maddr" },
             { &GV3_FP_KM_USERFLD, "km_userfld" }, { &GV3_FP_KM_CTRL, "km_ctrl" }, { &GV3_FP_KM_LINK2, "km_link2" },
             { &GV3_FP_KM_LINK, "km_link" }, { &GV3_FP_KM_MEMBER, "km_member" }, { &GV3_FP_KM_MSG, "km_msg" },
             { &GV3_FP_KM_MSGDTL, "km_msgdtl" }, { &GV3_FP_KM_MLOG, "km_mlog" }, { &GV3_FP_KM_MLOGFLY, "km_mlogfly" },
             { &GV3_FP_KM_MAILLIST, "km_maillist" }, { &GV3_FP_KM_MAILDTL, "km_maildtl" } })
        *var = data + QString::fromLatin1(file) + QStringLiteral(".tps");
    GV3_FP_HV_COUNTRY = install + QStringLiteral("hv_country.tps");
    GV3_FP_HV_FLDGRP = install + QStringLiteral("hv_fldgrp.tps");
    GV3_FP_HV_FLDITM = install + QStringLiteral("hv_flditm.tps");
}
