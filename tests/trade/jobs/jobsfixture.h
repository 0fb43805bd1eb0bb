/*
 * Gives the job tests a logged-in installation with a fixed system date, plus helpers to put jobs
 * in the table, read them back and let events run. The table helpers share the one record buffer
 * of ctx, so each call replaces what the last one left there. waitFor and settle run the Qt event
 * loop on the test's own thread, which is how posted job events get delivered.
 */
#pragma once

// An installation logged in as an ordinary user, with the trade library started, for the agent's
// jobs: jobs are written straight into the job table.

#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/km_msch.h"
#include "platform/rt/date.h"
#include "trade/kmtrade.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

class JobsInstallation : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // The system date equals the start date that daily() gives its jobs, so they are in force
        // on the installation's own day.
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 6, 15);
        GV_CSYSTEM.FM.DT = "@d6";
    }

    // A job as the form leaves it: enabled, daily once at 08:00 from 15 June 2026 without end.
    static kmdata::KM_MSCH_Record daily(const char *oid, const char *name, const char *type = "A")
    {
        kmdata::KM_MSCH_Record j {};
        j.OID = QString::fromLatin1(oid);
        j.DESC1 = QString::fromLatin1(name);
        j.SCH_TYPE = QString::fromLatin1(type);
        j.SEQ = 1;
        j.OCCURS = "D";
        j.NDAYS = 1;
        j.STAT = 1;
        j.DAY_FREQ_TYPE = 0;
        j.DAY_FREQ_TIME = rt::makeTime(8, 0);
        j.DURATION_START = rt::makeDate(2026, 6, 15);
        j.DURATION_TYPE = 1;
        j.OID1 = "LIST1";
        j.OID2 = QStringLiteral("MSG-") + QString::fromLatin1(oid);
        return j;
    }

    void add(const kmdata::KM_MSCH_Record &job)
    {
        abc::FileManager &file = kmdata::Access_KM_MSCH(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        kmdata::KM_MSCH_RECORD(ctx) = job;
        ASSERT_TRUE(file.insert().ok());
    }

    // Returns a copy, but also leaves the record in the buffer of ctx, which change() builds on. A
    // missing job is reported as a test failure.
    kmdata::KM_MSCH_Record stored(const QString &oid)
    {
        abc::FileManager &file = kmdata::Access_KM_MSCH(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        kmdata::KM_MSCH_RECORD(ctx).OID = oid;
        EXPECT_TRUE(file.fetch("PK_OID").ok()) << qPrintable(oid);
        return kmdata::KM_MSCH_RECORD(ctx);
    }

    void change(const QString &oid, const std::function<void(kmdata::KM_MSCH_Record &)> &edit)
    {
        abc::FileManager &file = kmdata::Access_KM_MSCH(ctx);
        stored(oid);
        edit(kmdata::KM_MSCH_RECORD(ctx));
        ASSERT_TRUE(file.update().ok());
    }

    // The condition is tested once more after the time runs out, so a change made by the last
    // round of events still counts.
    static bool waitFor(const std::function<bool()> &done, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return done();
    }

    // Runs for the full time whatever happens, for checks that something does not occur or occurs
    // once.
    static void settle(int ms = 100)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};
