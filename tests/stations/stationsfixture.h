#pragma once

// An installation made by the first start, on SQLite or in an office's database on the test server,
// with the two-station runner of the office.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxbal.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_acc.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/stations/office.h"
#include "tests/support/installationtest.h"
#include "trade/kmtrade.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/products.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

// What a form says of a record another station changed since it read it, named as the user knows it.
inline const QString kChangedText = QStringLiteral("The %1 was changed by another user since it was read.|Your "
                                                   "changes were not saved: the form now shows it as it is stored.");

class StationsTest : public testsupport::InstallationTest
{
protected:
    StationsTest()
        : InstallationTest({ .user = "", .firstStart = true })
    {
    }

    void SetUp() override
    {
        InstallationTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(office.failure().isEmpty()) << office.failure().toStdString();
        office.joinHere();
        KMSYS_INIT(nullptr, nullptr);
        kmsys::firstStart();
        context = std::make_unique<abc::Context>(kmdata::registry());
    }

    void TearDown() override { context.reset(); }

    // The data files of the example database, as the workers point theirs.
    void useExampleDatabase()
    {
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.UP.OID = "X";
        SETALLFILENAME();
    }

    // A test program beside this one.
    static QString program(const char *name)
    {
        return QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name);
    }
    static QString worker() { return program("kmstations_worker"); }

    // Work done by the second station while this one waits (a form of it open).
    void otherStation(const QStringList &arguments)
    {
        QProcess other;
        other.setProcessEnvironment(office.station(QStringLiteral("station2")));
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(worker(), arguments);
        ASSERT_TRUE(other.waitForFinished(60000));
        ASSERT_EQ(other.exitCode(), 0) << arguments.join(u' ').toStdString();
    }

    testsupport::Office office;
    rt::ScriptedMessages boxes;
    std::unique_ptr<abc::Context> context;
};

// A station test on the example database with the trade module started, as the workers run.
class TradeStationsTest : public StationsTest
{
protected:
    void SetUp() override
    {
        StationsTest::SetUp();
        if (HasFatalFailure())
            return;
        useExampleDatabase();
        KMTRADE_INIT(nullptr, nullptr);
    }
};

// Customer invoices INV0000... of March 2024 ready to post, each to a debtor account D0000... of its
// own, with the ledger accounts 2020 (tax), 4000 (income) and the year's profit account.
class LedgerStationsTest : public TradeStationsTest
{
protected:
    static QString number(int i) { return QStringLiteral("INV%1").arg(i, 4, 10, QLatin1Char('0')); }
    static QString debtor(int i) { return QStringLiteral("D%1").arg(i, 4, 10, QLatin1Char('0')); }

    void SetUp() override
    {
        TradeStationsTest::SetUp();
        if (HasFatalFailure())
            return;
        abc::Context &ctx = *context;
        for (abc::FileManager *f : { &kmdata::Access_LETRANS(ctx), &kmdata::Access_LETXSUB(ctx),
                 &kmdata::Access_GLEDGER(ctx), &kmdata::Access_SYS_ACC(ctx), &kmdata::Access_LETXBAL(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        for (const char *code : { "2020", "4000", "PROFIT" })
            account(QString::fromLatin1(code), code[0] == 'P' ? "F" : code[0] == '2' ? "L" : "R");
        abc::FileManager &system = kmdata::Access_SYS_ACC(ctx);
        system.clearBuffer();
        kmdata::SYS_ACC_RECORD(ctx).SERIAL_NO = "1";
        kmdata::SYS_ACC_RECORD(ctx).FCHG_GLED = "PROFIT";
        ASSERT_TRUE(system.insert().ok());
    }

    void account(const QString &code, const char *group)
    {
        abc::FileManager &file = kmdata::Access_GLEDGER(*context);
        auto &led = kmdata::GLEDGER_RECORD(*context);
        file.PRIMEFIELDS();
        led.GLED_CODE = code;
        led.ACC_GROUP = QString::fromLatin1(group);
        ASSERT_TRUE(file.insert().ok());
    }

    // Invoice number(i) to account C1, dated 5 March 2024, with `lines` (their code set here), after
    // its debtor account.
    void addInvoice(int i, std::vector<kmdata::LETXSUB_Record> lines)
    {
        account(debtor(i), "A");
        kmtrade::LedgerDocument doc;
        doc.header.SRC_MODULE = "ARB";
        doc.header.DOC_NO = number(i);
        doc.header.ACC_CODE = "C1";
        doc.header.DOC_DATE = rt::makeDate(2024, 3, 5);
        doc.header.POSTED = "N";
        doc.header.EX_RATE = 1;
        doc.header.YEAR = 2024;
        doc.header.PERIOD = 3;
        for (kmdata::LETXSUB_Record &line : lines)
            line.SRC_MODULE = "ARB";
        doc.lines = std::move(lines);
        const kmtrade::LedgerResult r = kmtrade::addLedgerDocument(*context, doc, QString());
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
    }

    // "debit/credit" of an account's balance brought forward into 2025, "-" when there is none.
    QString balance(const QString &code)
    {
        abc::FileManager &file = kmdata::Access_LETXBAL(*context);
        auto &leb = kmdata::LETXBAL_RECORD(*context);
        file.clearBuffer();
        leb.GLED_CODE = code;
        leb.YEAR = 2025;
        leb.PERIOD = 0;
        leb.LEVEL = 1;
        if (!file.fetch("GL_DATE_KEY").ok())
            return QStringLiteral("-");
        return kmtrade::plainNumber(leb.DEBIT.value()) + u'/' + kmtrade::plainNumber(leb.CREDIT.value());
    }
};
