#pragma once

// An office's installation (on SQLite, or in an office database on the test server) with records
// planted in its example database, and workstations on it: each an office_worker process, the main
// program logged in, taking steps from the test and answering what its windows showed.

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/product.h"
#include "objects/contacts/email.h"
#include "objects/mail/sharedmem.h"
#include "tests/stations/stationsfixture.h"
#include "trade/bank/bankaccounts.h"
#include "trade/ledger/receipts.h"
#include "trade/objects/posting.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <utility>
#include <vector>

// The answers of the stations read as text when a check fails.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class OfficeTest : public StationsTest
{
protected:
    // A station of the office, logged in and ready (see ready()).
    class Station
    {
    public:
        // `ownRuntime`: on SQLite, a runtime folder of its own, as another user's session has.
        Station(OfficeTest &office, const QString &name, bool ownRuntime = false)
        {
            QProcessEnvironment env = office.office.station(name);
            if (ownRuntime && !office.office.server())
                env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            m_process.setProcessEnvironment(env);
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.start(program("kmoffice_worker"), {});
            const QStringList first = answer(120000);
            m_ready = first.value(0).startsWith(QStringLiteral("ready "));
            if (!m_ready)
                m_failure = QStringLiteral("the station did not start: ") + first.join(u'\n');
        }
        ~Station()
        {
            if (m_process.state() != QProcess::NotRunning) {
                m_process.kill();
                m_process.waitForFinished(10000);
            }
        }
        bool ready() const { return m_ready; }
        const QString &failure() const { return m_failure; }

        // One step (its words separated by tabs); the lines of its answer.
        QStringList step(const QString &line, int timeoutMs = 90000)
        {
            m_process.write(line.toUtf8() + '\n');
            return answer(timeoutMs);
        }
        // A step sent without waiting for its answer (see answered()).
        void send(const QString &line)
        {
            m_process.write(line.toUtf8() + '\n');
            m_process.waitForBytesWritten(10000);
        }
        // Whether the step sent has begun to answer (its work is done).
        bool answered()
        {
            m_process.waitForReadyRead(0);
            return m_process.canReadLine();
        }
        // The station's process killed (SIGKILL), as a crash or a power cut ends it.
        void kill()
        {
            m_process.kill();
            m_process.waitForFinished(60000);
        }
        int quit()
        {
            m_process.write("quit\n");
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(60000))
                return -1;
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        }

    private:
        QStringList answer(int timeoutMs)
        {
            QStringList lines;
            QDeadlineTimer deadline(timeoutMs);
            for (;;) {
                while (!m_process.canReadLine()) {
                    if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                        return lines << QStringLiteral("(no end)");
                    m_process.waitForReadyRead(100);
                }
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                if (line == u"end")
                    return lines;
                lines << line;
            }
        }
        QTemporaryDir m_runtime;
        QProcess m_process;
        bool m_ready = false;
        QString m_failure;
    };

    // An account of the example database's trade side.
    void addAccount(const char *code)
    {
        abc::FileManager &file = kmdata::Access_COMPANY(*context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &com = file.rec<kmdata::COMPANY_Record>();
        file.clearBuffer();
        com.ACC_CODE = QString::fromLatin1(code);
        com.COMPANYNAME = QStringLiteral("Account ") + QString::fromLatin1(code);
        com.OID = GV_CSYSTEM.GETOID(2);
        ASSERT_TRUE(file.insert().ok());
    }

    void addProduct(const char *code, const char *price)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(*context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        pro.DESC = QStringLiteral("Product ") + QString::fromLatin1(code);
        pro.UNIT = "Box";
        for (auto &level : pro.PRICE)
            level = *rt::Decimal::parse(QString::fromLatin1(price));
        ASSERT_TRUE(file.insert().ok());
    }

    // The chart, the receivable types and a bank account, as the trade windows make them,
    // and customer C1 and product P1 ready to be billed and locked.
    void books()
    {
        // The bank account first: the defaults are added only to a chart without its group.
        ASSERT_TRUE(kmtrade::CreateDefaultGLAccounts(*context).ok());
        ASSERT_TRUE(kmtrade::seedPostingAccounts(*context).ok());
        ASSERT_TRUE(kmtrade::addDefaultReceivableTypes(*context).ok());
        abc::FileManager &accounts = kmdata::Access_COMPANY(*context);
        auto &com = kmdata::COMPANY_RECORD(*context);
        accounts.clearBuffer();
        com.ACC_CODE = "C1";
        ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
        com.DEBTOR_COM = "Y";
        com.DEBTOR_GLED = "1010";
        ASSERT_TRUE(accounts.update().ok());
        abc::FileManager &products = kmdata::Access_PRODUCT(*context);
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(*context).PROD_CODE = "P1";
        ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        kmdata::PRODUCT_RECORD(*context).SALES_GLED = kmtrade::kSeededSalesAccount;
        ASSERT_TRUE(products.update().ok());
    }

    // A mailing list of contacts, each with one address.
    void addMailingList(const char *name, const std::vector<std::pair<const char *, const char *>> &members)
    {
        using namespace kmdata;
        abc::FileManager &lists = Access_KM_MAILLIST(*context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lists).ok());
        lists.clearBuffer();
        const QString listOid = GV_CSYSTEM.GETOID(2).str();
        KM_MAILLIST_RECORD(*context).OID = listOid;
        KM_MAILLIST_RECORD(*context).LIST_NAME = QString::fromLatin1(name);
        KM_MAILLIST_RECORD(*context).SRC_MODULE = "MCR";
        ASSERT_TRUE(lists.insert().ok());
        abc::FileManager &contacts = Access_KM_CONTACT(*context);
        abc::FileManager &addresses = Access_HV_MADDR(*context);
        abc::FileManager &entries = Access_KM_MAILDTL(*context);
        for (abc::FileManager *f : { &contacts, &addresses, &entries })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        int n = 0;
        for (const auto &[person, address] : members) {
            const QString oid = GV_CSYSTEM.GETOID(2).str();
            contacts.PRIMEFIELDS();
            KM_CONTACT_RECORD(*context).OID = oid;
            KM_CONTACT_RECORD(*context).ID_NO = QStringLiteral("L%1").arg(++n);
            KM_CONTACT_RECORD(*context).SRC_MODULE = "MCR";
            KM_CONTACT_RECORD(*context).NAME1 = QString::fromLatin1(person);
            ASSERT_TRUE(contacts.insert().ok());
            addresses.clearBuffer();
            HV_MADDR_RECORD(*context).OID = GV_CSYSTEM.GETOID(2);
            HV_MADDR_RECORD(*context).SOID = oid;
            HV_MADDR_RECORD(*context).TYPE1 = CEMAILADDRESS::slotType(1);
            HV_MADDR_RECORD(*context).SRC_MODULE = "MCR";
            HV_MADDR_RECORD(*context).E_ADDRESS = QString::fromLatin1(address);
            ASSERT_TRUE(addresses.insert().ok());
            entries.clearBuffer();
            KM_MAILDTL_RECORD(*context).OID = GV_CSYSTEM.GETOID(2);
            KM_MAILDTL_RECORD(*context).MOID = listOid;
            KM_MAILDTL_RECORD(*context).SOID = oid;
            KM_MAILDTL_RECORD(*context).TYPE1 = "C";
            KM_MAILDTL_RECORD(*context).SRC_MODULE = "MCR";
            ASSERT_TRUE(entries.insert().ok());
        }
    }

    void addMessage(const char *name, const char *from)
    {
        using namespace kmdata;
        abc::FileManager &messages = Access_KM_MSG(*context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(messages).ok());
        messages.clearBuffer();
        KM_MSG_RECORD(*context).OID = GV_CSYSTEM.GETOID(2);
        KM_MSG_RECORD(*context).MSG_NAME = QString::fromLatin1(name);
        KM_MSG_RECORD(*context).SUBJ = "News for [[NAME]]";
        KM_MSG_RECORD(*context).FROM_NAME = "Sales";
        KM_MSG_RECORD(*context).FROM_ADDR = QString::fromLatin1(from);
        KM_MSG_RECORD(*context).BODY_TEXT = "Hello";
        ASSERT_TRUE(messages.insert().ok());
    }
};
