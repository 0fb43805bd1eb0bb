#pragma once

// An installation logged in to a small company for the stock reports and lists: its working date,
// the inventory's two quantity places, the stock rows of stockfixture.h, and the menu commands
// driven from their prompts to the previewer.

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/stock/stockreports.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/stockfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace stock_test
{

inline const rt::Date kToday = rt::makeDate(2026, 12, 15);

// A balance run of every product and location at the working date.
inline StockReportOptions everything()
{
    StockReportOptions o;
    o.asAt = kToday;
    return o;
}

class StockReportInstallation : public Installation
{
protected:
    // The company's tables the test writes, opened.
    void setUp(std::initializer_list<abc::FileManager *> tables)
    {
        Installation::SetUp();
        if (HasFatalFailure())
            return;
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.KM.SYSDT = kToday;
        GV_CSYSTEM.FM.DT = "@d6";
        GV_SYSOPTION.INVGRP.QTYDECPLACE = 2;
        SETALLFILENAME();
        for (abc::FileManager *fm : tables)
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok()) << fm->info().label();
    }

    // An opening or adjustment row (type 0).
    void stock(
        const char *product, const char *location, const char *in, const char *out = "0", rt::Date date = kToday - 10)
    {
        rows.opening({ .product = product, .location = location, .date = date, .in = in, .out = out });
    }

    // A run's bands, its status as expected.
    report::BandLog run(
        report::ReportProcedure &procedure, report::RunResult::Status expected = report::RunResult::Status::Completed)
    {
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(procedure, progress, &log).status, expected);
        return log;
    }

    static QStringList trimmed(const QStringList &texts)
    {
        QStringList out;
        for (const QString &t : texts)
            out << t.trimmed();
        return out;
    }

    struct MenuCommand {
        std::int16_t code;
        const char *prompt; // none: the command previews at once
    };

    // A clerk with `rights` runs each command: its prompt cancelled previews nothing; filled by `fill`
    // and accepted, it previews once. No box is shown on the way.
    void expectMenuCommandsPreview(std::initializer_list<int> rights, std::initializer_list<MenuCommand> commands,
        const std::function<void(std::int16_t code, ui::WindowManager &prompt)> &fill)
    {
        const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
        GV_CSYSTEM.UP.USERID = "CLERK";
        GV_CSYSTEM.UP.OID = clerk;
        for (const int right : rights)
            grant(clerk, right, QStringLiteral("Yes"), QStringLiteral("Stock report"));
        int previews = 0;
        PreviewDialogRunner old = setPreviewDialogRunner([&previews](QDialog &) {
            ++previews;
            return 0;
        });
        ui::ScriptedWindows windows;
        for (const MenuCommand &c : commands) {
            SCOPED_TRACE(c.code);
            const int before = previews;
            if (c.prompt) {
                windows.on(c.prompt, [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
                KMRPTB(QString(), QString(), c.code);
                EXPECT_EQ(previews, before);
                windows.on(c.prompt, [&c, &fill](ui::WindowManager &w) {
                    fill(c.code, w);
                    EXPECT_TRUE(w.press("OK"));
                    EXPECT_FALSE(w.isOpen());
                });
            }
            KMRPTB(QString(), QString(), c.code);
            EXPECT_EQ(previews, before + 1);
            EXPECT_EQ(windows.pending(), 0);
        }
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
        setPreviewDialogRunner(std::move(old));
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }

    StockRecords rows { ctx };
};

} // namespace stock_test
