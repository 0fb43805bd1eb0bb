// The address validation windows over a contact file: the syntax check's error list, the DNS
// check against dnsmasq with its recheck, and the address checker's work file and arguments.
#include "tests/support/crmfixture.h"
#include "dnsserver.h"
#include "mail/lists/addresscheckwindow.h"
#include "platform/net/mxresolver.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

using namespace kmdata;
using testsupport::DnsServer;

namespace
{

// Drives the validation windows as a user would, over rows the tests write themselves. contact()
// stores a contact with its addresses, a test then opens a window and presses its buttons, and
// errorsAfter() keeps the event loop turning until the window reports its end text and then reads
// the error list. The third test replaces the external checker with a shell script that records
// what it was given. Options, registry values, program paths and the look-up cache live outside
// the windows, so they must be set before the button that uses them is pressed.
class AddressCheckWindows : public testsupport::CrmTest
{
protected:
    void contact(const QString &oid, const QString &name, const QStringList &addresses)
    {
        // The record is a buffer shared through the context: the fields are filled first and
        // insert() then writes what the buffer holds. Clearing it beforehand keeps values of the
        // previous row out of the new one.
        abc::FileManager &c = opened(Access_KM_CONTACT(*ctx));
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(*ctx);
        c.clearBuffer();
        kmc.OID = oid;
        kmc.ID_NO = oid;
        kmc.NAME1 = name;
        kmc.SRC_MODULE = "MCR";
        // In a helper a failed ASSERT leaves just the helper. The test is marked as failed but
        // goes on.
        ASSERT_TRUE(c.insert().ok());
        abc::FileManager &m = opened(Access_HV_MADDR(*ctx));
        HV_MADDR_Record &r = HV_MADDR_RECORD(*ctx);
        for (int n = 0; n < addresses.size(); ++n) {
            m.clearBuffer();
            // The address key is the contact's key plus a running number, so K1 with two addresses
            // gives K11 and K12. SOID carries the contact's own key and ties the rows to it.
            r.OID = oid + QString::number(n + 1);
            r.SOID = oid;
            r.TYPE1 = QStringLiteral("EMAIL%1").arg(n + 1);
            r.SRC_MODULE = "MCR";
            r.E_ADDRESS = addresses[n];
            ASSERT_TRUE(m.insert().ok());
        }
    }
    // The rows of the error list once the check has ended.
    QStringList errorsAfter(ui::WindowManager &w, const QString &end)
    {
        // Bounds the wait, so a check that never reports its end fails the test after 20 seconds
        // instead of hanging it.
        const QDeadlineTimer deadline(20000);
        while (w.fieldText("MSG1") != end && !deadline.hasExpired()) {
            // The wait runs on the thread that serves the window, so events must be handled here
            // for the window to move on.
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        // ASSERT cannot be used in a function that returns a value, so a timeout is noted here and
        // the rows present so far are still returned.
        EXPECT_EQ(w.fieldText("MSG1"), end);
        QStringList rows;
        // The cast gives null when the control is missing or of another type. The loop then does
        // not run and the caller compares with an empty list.
        auto *list = qobject_cast<QTreeWidget *>(w.control("LIST1"));
        for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = list->topLevelItem(i);
            rows << item->text(1) + u'|' + item->text(2) + u'|' + item->text(3);
        }
        return rows;
    }
};

TEST_F(AddressCheckWindows, TheSyntaxCheckListsTheBadAddressesInNameOrder)
{
    // The second address is split at its first @, which leaves "@example.com" as the domain and so
    // blames the domain.
    contact("K1", "Zoe", { "zoe@example.com", "zoe@@example.com" });
    contact("K2", "Adam", { "adam.example.com" });
    // A contact without addresses must add no row to the list.
    contact("K3", "Mia", {});
    contact("K4", "Ida", { QString::fromUtf8("stra\u00dfe@example.com"), QString::fromUtf8("ida@stra\u00dfe.com") });
    ui::WindowContext context;
    auto w = makeValidateEmailAddressProcess(context, QStringLiteral("1"));
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Verify Contact Email Address - Syntax Check"));
    EXPECT_FALSE(w->isVisible("RECHECK"));
    w->press("START");
    // Adam comes first although Zoe was stored first. Ida's two rows keep the order in which her
    // addresses were entered.
    EXPECT_EQ(errorsAfter(*w, QStringLiteral("Checking process completed.")),
        (QStringList { "Adam|adam.example.com|No @ separator",
            QString::fromUtf8("Ida|stra\u00dfe@example.com|Invalid character in user name"),
            QString::fromUtf8("Ida|ida@stra\u00dfe.com|Invalid character in domain name"),
            "Zoe|zoe@@example.com|Invalid character in domain name" }));
    // A finished check cannot be started again in the same window.
    EXPECT_FALSE(w->isEnabled("START"));
    EXPECT_EQ(w->fieldText("Cancel"), QStringLiteral("Close"));
}

TEST_F(AddressCheckWindows, TheDnsCheckNamesUnknownDomainsAndRechecksThem)
{
    DnsServer dns({ { QStringLiteral("good.test"), QStringLiteral("mx.good.test"), 10 } },
        { { QStringLiteral("mx.good.test"), QStringLiteral("127.0.0.2") } });
    if (!DnsServer::installed())
        GTEST_SKIP() << "dnsmasq is not installed (scripts/deps.sh installs it)";
    ASSERT_TRUE(dns.error().isEmpty()) << dns.error().toStdString();
    net::MxResolver::clearCache();
    // The window has no field for the port, so the test server's port goes in through the
    // registry. It must be there before the first look-up.
    rt::Registry(QStringLiteral("MxRelay")).setValue(QStringLiteral("DnsPort"), dns.port());
    // With a blank server START gives a message and checks nothing. The same window then works
    // once the options are filled in, so they are read at START and not when the window opens.
    GV_CKMOPTION.KMGRP.DNSSERVER = "";
    contact("K1", "Ann", { "ann@good.test" });
    contact("K2", "Bob", { "bob@nowhere.test" });
    ui::WindowContext context;
    auto w = makeValidateEmailAddressProcess(context, QStringLiteral("2"));
    ASSERT_TRUE(w->open());
    w->press("START");
    EXPECT_EQ(messages.last().text,
        QStringLiteral("DNS server is not set. Please set it in Options > System settings > Direct Send tab page."));
    GV_CKMOPTION.KMGRP.DNSSERVER = "127.0.0.1";
    GV_CKMOPTION.KMGRP.DNSSERVERTIMEOUT = 2000;
    w->press("START");
    EXPECT_EQ(errorsAfter(*w, QStringLiteral("Checking process completed.")),
        QStringList { "Bob|bob@nowhere.test|Invalid domain name" });
    EXPECT_TRUE(w->isVisible("RECHECK"));
    w->press("RECHECK");
    // The recheck ends with a text of its own, so the "Checking process completed." still on show
    // cannot end this wait early.
    EXPECT_EQ(errorsAfter(*w, QStringLiteral("Recheck process completed.")),
        QStringList { "Bob|bob@nowhere.test|Recheck status: Invalid domain name" });
}

TEST_F(AddressCheckWindows, TheCheckerGetsItsWorkFileAndArgumentsAsAList)
{
    // The blank address in the middle must be left out of the work file, so the count passed to
    // the checker is 2 and not 3.
    contact("K1", "Ann", { "ann@good.test", "", "ann2@good.test" });
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("record.txt"));
    const QString script = bin.filePath(QStringLiteral("addrprobe"));
    QFile s(script);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    // The script writes its arguments one a line, then the work file and then that file's
    // permission bits. It writes under another name and renames at the end, because the test takes
    // the mere existence of the record as the sign that it is complete.
    s.write(("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record + ".tmp'\ncat \"$2\" >> '" + record
        + ".tmp'\nstat -c %a \"$2\" >> '" + record + ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n")
                .toUtf8());
    s.close();
    s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An empty path makes the program count as not installed, whatever the machine has.
    rt::setProgramPath(QStringLiteral("addrprobe"), QString());
    {
        ui::WindowContext context;
        auto w = makeMailListVerify(context);
        ASSERT_TRUE(w->open());
        w->press("RUN");
        EXPECT_EQ(messages.last().text, QStringLiteral("The address checker addrprobe is not installed."));
    }
    rt::setProgramPath(QStringLiteral("addrprobe"), script);
    ui::WindowContext context;
    auto w = makeMailListVerify(context);
    ASSERT_TRUE(w->open());
    w->setFieldText("DNSSERVER", "10.0.0.9");
    w->press("RUN");
    // The window closes at RUN, while the checker goes on in a process of its own.
    EXPECT_FALSE(w->isOpen());
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(record) && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    QFile r(record);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(r.readAll()).split(u'\n');
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("1"));
    EXPECT_EQ(lines[2], QStringLiteral("10.0.0.9"));
    EXPECT_EQ(lines[3], QStringLiteral("4000"));
    EXPECT_EQ(lines[4], QStringLiteral("2"));
    EXPECT_EQ(lines[5].size(), 155); // the line and its carriage return
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("K1")));
    // The address column starts at 74. The address has 13 characters, and the fourteenth is the
    // blank that pads the column.
    EXPECT_EQ(lines[5].mid(74, 14), QStringLiteral("ann@good.test "));
    // The file holds contact names and addresses, so only its owner may read or write it.
    EXPECT_EQ(lines[7], QStringLiteral("600"));
    // The work file goes when the checker ends.
    const QString work = lines[1];
    const QDeadlineTimer gone(10000);
    // The removal follows the end of the process, which this program learns of through its event
    // loop, so events must be handled here as well.
    while (QFile::exists(work) && !gone.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_FALSE(QFile::exists(work));
}

} // namespace
