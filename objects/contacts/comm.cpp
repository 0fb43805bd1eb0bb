/*
 * Moves one row of telephone, fax and web settings between the HV_COMM buffer, which is reached
 * through the context, and the object's own record group. Loading goes from table to buffer to
 * group; saving finds the row again by the group's owner, type and source module and has the group
 * copied over the buffer for the write. Those three fields must therefore be set before a save. A
 * row read as one of a form's parts is saved through its part number instead.
 */
#include "objects/contacts/comm.h"

#include "data/kmoption.h"
#include "platform/abc/filemanager.h"

using namespace kmdata;

CCOMMOBJ::CCOMMOBJ(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CCOMMOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    return openTable(Access_HV_COMM(context())) ? 0 : 1;
}

bool CCOMMOBJ::FETCH(const QString &ownerId, const QString &type, const QString &sourceModule)
{
    HV_COMM_Record &hvm = HV_COMM_RECORD(context());
    hvm.SOID = ownerId;
    hvm.TYPE1 = type;
    hvm.SRC_MODULE = sourceModule;
    HVCOMMLOADED = Access_HV_COMM(context()).fetch("PK_SOID").ok() ? 1 : 0;
    return HVCOMMLOADED == 1;
}

void CCOMMOBJ::LOAD()
{
    static_cast<HV_COMM_Record &>(*this) = HV_COMM_RECORD(context());
}

void CCOMMOBJ::STORE()
{
    HV_COMM_Record &hvm = HV_COMM_RECORD(context());
    // The assignment below replaces the whole row, so the copy is taken first. Without it an
    // update would lose the stored FTP_SITE and put the group's OID in place of the row's.
    const HV_COMM_Record kept = hvm;
    hvm = *this;
    hvm.OID = kept.OID;
    hvm.FTP_SITE = kept.FTP_SITE;
}

void CCOMMOBJ::SETDEFAULTS(std::uint8_t apply)
{
    if (apply != 1)
        return;
    HV_COMM_Record &hvm = HV_COMM_RECORD(context());
    const auto &caption = GV_CKMOPTION.KMGRP2.PHONE_DESC;
    rt::Text<20> *slots[] = { &hvm.PHONE_DESC1, &hvm.PHONE_DESC2, &hvm.PHONE_DESC3, &hvm.PHONE_DESC4, &hvm.PHONE_DESC5,
        &hvm.PHONE_DESC6, &hvm.PHONE_DESC7, &hvm.PHONE_DESC8 };
    for (int i = 0; i < 8; ++i)
        *slots[i] = caption[i];
    hvm.DEFAULT_PHONE = 1;
    hvm.DEFAULT_FAX = 1;
    hvm.DEFAULT_WEB = 1;
}

std::int16_t CCOMMOBJ::SAVE()
{
    // m_part is -1 until loadOrDefault reads the row as a part; 0 counts as a part number, hence
    // the test for >= 0.
    if (m_part >= 0)
        return writePart(m_part, failureText());
    return save(FETCH(SOID, TYPE1, SRC_MODULE));
}

std::int16_t CCOMMOBJ::SAVENEW()
{
    HVCOMMLOADED = 0;
    return save(false);
}

std::int16_t CCOMMOBJ::save(bool found)
{
    return saveRow(
        Access_HV_COMM(context()), found, true, [this] { STORE(); }, HV_COMM_RECORD(context()).OID, failureText());
}

QString CCOMMOBJ::failureText() const
{
    return QStringLiteral("Error in updating hv_comm record|Type: ") + TYPE1.str() + u' ' + SRC_MODULE.str()
        + QStringLiteral("|OID: ") + SOID.str();
}

void CCOMMOBJ::loadOrDefault(const QString &ownerId, const QString &type, const QString &sourceModule)
{
    if (parts()) {
        HV_COMM_Record &hvm = HV_COMM_RECORD(context());
        hvm.SOID = ownerId;
        hvm.TYPE1 = type;
        hvm.SRC_MODULE = sourceModule;
        m_part = readPart(
            Access_HV_COMM(context()), "PK_SOID", true,
            [this] {
                STORE();
                return true;
            },
            hvm.OID,
            [this](bool found) {
                HVCOMMLOADED = found ? 1 : 0;
                if (!found) {
                    // SETDEFAULTS fills just the captions and the preferred numbers, so the rest
                    // of the row has to be blanked first.
                    Access_HV_COMM(context()).clearBuffer();
                    SETDEFAULTS(1);
                }
                LOAD();
            });
        return;
    }
    if (!FETCH(ownerId, type, sourceModule)) {
        Access_HV_COMM(context()).clearBuffer();
        SETDEFAULTS(1);
    }
    LOAD();
}
