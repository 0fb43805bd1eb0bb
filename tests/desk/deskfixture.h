/*
 * Puts the globals that the desk code reads into a logged-in state before a test and clears a part
 * of them afterwards. The add helpers write through table managers of the shared ctx and return
 * the new row's OID, which a test uses as its key from then on. activity() reads a row back
 * through a context of its own, so it shows what was stored and not what a helper left in a
 * buffer. SetUp() calls no allow(), so a test grants the rights it needs itself.
 */
#pragma once

// An installation with database 00000001, an ordinary user logged in, and helpers that write
// activities and contacts.

#include "tests/sys/sysfixture.h"

#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "desk/kmdesk.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/setallfilename.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

class DeskTest : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMDESK_INIT(nullptr, nullptr);
        // This OID goes into the globals below and is also what allow() grants to, so the
        // logged-in user and the user with the rights are the same.
        userOid = addUser(QStringLiteral("ANNA"), QStringLiteral("pw"));
        GV_CSYSTEM.UP.USERID = "ANNA";
        GV_CSYSTEM.UP.OID = userOid;
        GV_CSYSTEM.UP.USER_TYPE = 101;
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        // A fixed working date, so tests can compare stored dates with SYSDT whatever day they run
        // on.
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2027, 3, 10);
        GV_CSYSTEM.FM.DT = "@d6";
        // Runs last: it takes no argument, so the company and the data path have to be in the
        // globals by now.
        SETALLFILENAME();
    }

    void TearDown() override
    {
        // The number outlives the test; left set, it would make command 304 in a later test
        // believe that its thread is already running.
        GV_ACTIVITYCHECKTHREAD = 0;
        setActivityForm({});
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }

    void allow(int right) { grant(userOid, right, QStringLiteral("Yes"), QStringLiteral("right")); }

    QString addContact(const QString &name, const QString &company = QString())
    {
        QString companyOid;
        if (!company.isEmpty()) {
            abc::FileManager &companies = kmdata::Access_KM_COMPANY(ctx);
            EXPECT_TRUE(GV_CHKOPEN.OPENFILE(companies).ok());
            auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
            companies.clearBuffer();
            kmb.OID = GV_CSYSTEM.GETOID(2);
            kmb.COMPANY_NAME = company;
            // The first ten characters serve as the code: "Example Trading" gives "Example Tr".
            // Names that agree that far share a code.
            kmb.ACC_CODE = company.left(10);
            EXPECT_TRUE(companies.insert().ok());
            companyOid = kmb.OID.str();
        }
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
        auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
        contacts.clearBuffer();
        kmc.OID = GV_CSYSTEM.GETOID(2);
        kmc.NAME1 = name;
        kmc.COM_OID = companyOid;
        // Ids of their own: two OIDs drawn together may end alike.
        kmc.ID_NO = QStringLiteral("C%1").arg(++m_contactIds);
        EXPECT_TRUE(contacts.insert().ok());
        return kmc.OID.str();
    }

    struct Activity {
        rt::Date date = 0;
        rt::Time time = 0;
        QString user = QStringLiteral("ANNA");
        QString module = QStringLiteral("MCR");
        QString contact;
        QString comments;
        QString alarm = QStringLiteral("N");
        rt::Date reminderDate = 0;
        rt::Time reminderTime = 0;
        QString stat = QStringLiteral("N");
    };

    QString addActivity(const Activity &a)
    {
        abc::FileManager &acts = kmdata::Access_KM_ACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(acts).ok());
        auto &act = acts.rec<kmdata::KM_ACT_Record>();
        acts.clearBuffer();
        act.OID = GV_CSYSTEM.GETOID(2);
        act.ACTIVITY_DATE = a.date;
        act.ACTIVITY_TIME = a.time;
        act.SALES_PERSON = a.user;
        act.SRC_MODULE = a.module;
        act.CONTACT_PERSON = a.contact;
        act.COMMENTS = a.comments;
        act.ALARM = a.alarm;
        act.REMINDER_DATE = a.reminderDate;
        act.REMINDER_TIME = a.reminderTime;
        act.STAT = a.stat;
        // The subject is the start of the comments, at most 80 characters, so a test sets one text
        // for both.
        act.SUBJECT1 = a.comments.left(80);
        EXPECT_TRUE(acts.insert().ok());
        return act.OID.str();
    }

    std::optional<kmdata::KM_ACT_Record> activity(const QString &oid)
    {
        // The record is returned by value because this context and its buffers end with the call.
        abc::Context db(kmdata::registry());
        abc::FileManager &acts = kmdata::Access_KM_ACT(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(acts).ok());
        acts.clearBuffer();
        acts.rec<kmdata::KM_ACT_Record>().OID = oid;
        if (!acts.fetch("PK_OID").ok())
            return std::nullopt;
        return acts.rec<kmdata::KM_ACT_Record>();
    }

    // The window of a procedure that is open as a top-level window, if any.
    static QList<QWidget *> windowsOf(const QString &procedure)
    {
        // topLevelWidgets() also lists hidden widgets, so a window that was closed but not yet
        // deleted is still found.
        QList<QWidget *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == procedure)
                found << w;
        return found;
    }

    QString userOid;
    int m_contactIds = 0;
};
