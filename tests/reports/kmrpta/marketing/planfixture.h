/*
 * Fills the plan tables with rows for a test and reads them back to check what the code under test
 * stored. SetUp must run first, since it sets the company and data path that the tables are opened
 * under. The add methods open their table, prime the record buffer, fill it and insert it. Reading
 * goes through the same buffers of the shared context, so a record reference kept from an earlier
 * call shows whichever row was handled last.
 */
#pragma once

// An installation with marketing plans, their steps, actions and contacts, for the plan reports
// and the assignment.

#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "reports/kmrpta.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"

#include <vector>

class PlanFixture : public Installation
{
protected:
    // Installation::SetUp comes first because install() is used below. SETALLFILENAME comes last,
    // when the company and data path are already in place.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        // The folder repeats the company code. No separator is added in between, so install() has
        // to end with one.
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 1, 1);
        SETALLFILENAME();
    }

    // The key is built from the name, so "Welcome" gives P-Welcome, and plans in one test need
    // different names. It is returned trimmed, ready to compare with clipped fields.
    QString addPlan(const char *name, std::int16_t deployed = 0)
    {
        abc::FileManager &plans = kmdata::Access_KM_MKTP(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(plans).ok());
        plans.PRIMEFIELDS();
        kmdata::KM_MKTP_Record &p = kmdata::KM_MKTP_RECORD(ctx);
        p.OID = QStringLiteral("P-") + QString::fromLatin1(name);
        p.PLAN_NAME = QString::fromLatin1(name);
        p.DEPLOYED = deployed;
        p.DESC1 = QStringLiteral("About ") + QString::fromLatin1(name);
        EXPECT_TRUE(plans.insert().ok());
        return p.OID.str().trimmed();
    }

    // Days come before weeks and months in the arguments. The returned reference is the shared
    // buffer: the next addStep overwrites it, and changes made through it come after the row was
    // inserted.
    kmdata::KM_MKTS_Record &addStep(const QString &plan, const char *step, const char *action, int days, int weeks,
        int months, int rule, int type, const char *user, const char *msgOid = "")
    {
        abc::FileManager &steps = kmdata::Access_KM_MKTS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(steps).ok());
        steps.PRIMEFIELDS();
        kmdata::KM_MKTS_Record &s = kmdata::KM_MKTS_RECORD(ctx);
        s.OID = plan + QStringLiteral("-S") + QString::fromLatin1(step);
        // Ties the step to its plan; the step's own key adds its number, as in P-Welcome-S1.
        s.SOID = plan;
        s.STEP1 = QString::fromLatin1(step);
        s.ACTION1 = QString::fromLatin1(action);
        s.DESC1 = QStringLiteral("Step ") + QString::fromLatin1(step);
        s.NDAYS = std::int16_t(days);
        s.NWEEKS = std::int16_t(weeks);
        s.NMONTHS = std::int16_t(months);
        s.ADD_DAY = std::int16_t(rule);
        s.TYPE1 = std::int16_t(type);
        s.STEP_BY = QString::fromLatin1(user);
        // A fixed time, which the assignment test expects to find again on its actions.
        s.TIME1 = rt::makeTime(10, 0, 0);
        s.MSG_OID = QString::fromLatin1(msgOid);
        EXPECT_TRUE(steps.insert().ok());
        return s;
    }

    // The key also serves as the ID number. The contact's dates are not set here, so a test that
    // needs one has to update the row.
    QString addContact(const char *oid, const char *name)
    {
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
        contacts.PRIMEFIELDS();
        kmdata::KM_CONTACT_Record &c = kmdata::KM_CONTACT_RECORD(ctx);
        c.OID = QString::fromLatin1(oid);
        c.NAME1 = QString::fromLatin1(name);
        c.ID_NO = QString::fromLatin1(oid);
        c.SRC_MODULE = "MCR";
        EXPECT_TRUE(contacts.insert().ok());
        return QString::fromLatin1(oid);
    }

    // Stores an action just as given, without going through an assignment, so neither the plan nor
    // the contact has to exist as a row here.
    void addAction(const char *oid, const QString &plan, const char *step, const char *contact, rt::Date date,
        const char *by, const char *stat, rt::Time time = 0)
    {
        abc::FileManager &actions = kmdata::Access_KM_MKTA(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(actions).ok());
        actions.PRIMEFIELDS();
        kmdata::KM_MKTA_Record &a = kmdata::KM_MKTA_RECORD(ctx);
        a.OID = QString::fromLatin1(oid);
        a.PLAN_OID = plan;
        a.STEP1 = QString::fromLatin1(step);
        a.CONTACT_OID = QString::fromLatin1(contact);
        a.ACTION_DATE = date;
        a.ACTION_TIME = time;
        a.ACTION_BY = QString::fromLatin1(by);
        a.STAT = QString::fromLatin1(stat);
        EXPECT_TRUE(actions.insert().ok());
    }

    std::vector<kmdata::KM_MKTA_Record> actions()
    {
        std::vector<kmdata::KM_MKTA_Record> out;
        abc::FileManager &actions = kmdata::Access_KM_MKTA(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(actions).ok());
        // Setting the key puts the reading position before the first row; next() then walks the
        // table until it no longer succeeds.
        actions.set(actions.info().keyIndex("PK_OID"));
        while (actions.next().ok())
            out.push_back(kmdata::KM_MKTA_RECORD(ctx));
        return out;
    }

    std::int16_t deployed(const QString &plan)
    {
        abc::FileManager &plans = kmdata::Access_KM_MKTP(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(plans).ok());
        // Cleared first so that nothing but the plan's key is in the buffer for the fetch. A plan
        // that is not found fails the test at this point.
        plans.clearBuffer();
        kmdata::KM_MKTP_RECORD(ctx).OID = plan;
        EXPECT_TRUE(plans.fetch("PK_OID").ok());
        return kmdata::KM_MKTP_RECORD(ctx).DEPLOYED;
    }
};
