// The contact form and list, and the agent, of a workstation whose server restarts or goes away
// while it runs: the installation lives on a cluster of the test's own (scripts/pgtest.sh), which it
// restarts, halts and resumes.

#include "tests/crm/formsfixture.h"

#include "crm/contacts/contactform.h"
#include "crm/contacts/contactlist.h"
#include "crm/kmcrm.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "shell/agentlogin.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/records.h"
#include "tests/support/owncluster.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <chrono>
#include <thread>

namespace
{

using namespace kmdata;

class ContactRestart : public CrmForms
{
protected:
    testsupport::OwnCluster server;

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "no throw-away PostgreSQL cluster";
        server.installHere();
        CrmForms::SetUp();
    }

    void TearDown() override
    {
        CrmForms::TearDown();
        testsupport::OwnCluster::installLocally();
    }

    bool cluster(const char *command) { return server.run(command); }

    void addContacts(int n)
    {
        abc::FileManager &file = Access_KM_CONTACT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmc = KM_CONTACT_RECORD(ctx);
        for (int i = 1; i <= n; ++i) {
            file.PRIMEFIELDS();
            kmc.SRC_MODULE = "MCR";
            kmc.ID_NO = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
            kmc.NAME1 = QStringLiteral("Contact %1").arg(i, 3, 10, QLatin1Char('0'));
            kmc.LAST_NAME = kmc.NAME1.str();
            kmc.STAT = "A";
            kmc.ENTERED_BY = "CLERK";
            ASSERT_TRUE(file.insert().ok());
        }
    }

    // The names the contact list's "All" tab shows, every page fetched, and what its status line
    // says when it shows.
    QStringList listed(QString *status = nullptr)
    {
        std::unique_ptr<ui::WindowManager> w = makeBrowseContacts(window);
        if (!w->open())
            return { QStringLiteral("(not opened)") };
        QStringList out;
        if (auto *view = qobject_cast<QTableView *>(w->control("List"))) {
            QAbstractItemModel *m = view->model();
            while (m->canFetchMore({}))
                m->fetchMore({});
            for (int r = 0; r < m->rowCount(); ++r)
                out.append(m->data(m->index(r, 1)).toString().trimmed());
        }
        if (status) {
            const auto *line = qobject_cast<QLabel *>(w->control("ReadStatus"));
            *status = line && line->isVisibleTo(w->window()) ? line->text() : QString();
        }
        w->close();
        return out;
    }

    // The user presses a key (to open the next list, say): a step of his own.
    static void userPressesAKey()
    {
        QWidget somewhere;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QCoreApplication::sendEvent(&somewhere, &press);
    }

    // Adds a contact through the form, keeping the proposed id; whether the form closed saved.
    bool addThroughForm(const QString &name, QString *whatStayed = nullptr)
    {
        bool closed = false;
        windows.on("UpdateContacts", [&](ui::WindowManager &w) {
            w.setFieldText("NAME1", name);
            EXPECT_TRUE(w.press("OK"));
            closed = !w.isOpen();
            if (!closed) {
                if (whatStayed)
                    *whatStayed = w.fieldText("NAME1");
                messages.answer(rt::Button::Yes); // "cancel your changes?"
                EXPECT_TRUE(w.press("Cancel"));
            }
        });
        window.GLOBALREQUEST() = ui::InsertRecord;
        UpdateContacts(window);
        return closed;
    }
};

TEST_F(ContactRestart, AfterTheServerRestartsTheNextAddSavesAndTheListShowsEveryContact)
{
    addContacts(40);
    EXPECT_EQ(listed().size(), 40);
    ASSERT_TRUE(cluster("restart"));
    messages.clear();
    EXPECT_TRUE(addThroughForm(QStringLiteral("After the restart")));
    const QStringList names = listed();
    EXPECT_EQ(names.size(), 41);
    EXPECT_TRUE(names.contains(QStringLiteral("After the restart")));
    EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'\n').toStdString();
}

TEST_F(ContactRestart, WhileTheServerIsAwayTheFormSaysSoOnceKeepsWhatWasTypedAndWritesNothing)
{
    addContacts(5);
    EXPECT_EQ(listed().size(), 5);
    ASSERT_TRUE(cluster("halt"));
    messages.clear();
    // The list says it cannot read rather than showing nothing: the first in the one box, every
    // one where its rows would be.
    for (int i = 0; i < 2; ++i) {
        QString status;
        const QStringList during = listed(&status);
        EXPECT_TRUE(during.isEmpty()) << during.join(u',').toStdString();
        EXPECT_TRUE(status.contains(QStringLiteral("could not be read"))) << i << ": " << status.toStdString();
        EXPECT_TRUE(status.contains(QStringLiteral("database server cannot be reached"))) << status.toStdString();
    }
    ASSERT_EQ(messages.count(), 1) << messages.texts().join(u'\n').toStdString();
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("cannot be reached"))) << messages.last().text.toStdString();
    // The form's save meets the same cause: no box more, and what was typed stays.
    QString stayed;
    EXPECT_FALSE(addThroughForm(QStringLiteral("Typed meanwhile"), &stayed));
    EXPECT_EQ(stayed, QStringLiteral("Typed meanwhile"));
    for (const QString &t : messages.texts())
        EXPECT_FALSE(t.contains(QStringLiteral(".tps")) || t.contains(QStringLiteral("File Create")))
            << t.toStdString();
    EXPECT_EQ(messages.texts().filter(QStringLiteral("server")).size(), 1) << messages.texts().join(u'\n').toStdString();

    // The user's next step, however soon after the last try that found the server gone, tries
    // it again: a list opened at once reads, and says nothing of the outage.
    userPressesAKey();
    EXPECT_TRUE(listed().isEmpty()); // a try that fails: the back-off starts again here
    ASSERT_TRUE(cluster("resume"));
    userPressesAKey();
    QString status;
    EXPECT_EQ(listed(&status).size(), 5);
    EXPECT_TRUE(status.isEmpty()) << status.toStdString();
    userPressesAKey();
    EXPECT_TRUE(addThroughForm(QStringLiteral("Saved once back")));
    EXPECT_EQ(listed().size(), 6);
}

TEST_F(ContactRestart, AListScrolledWhileTheServerIsAwaySaysItCannotRead)
{
    addContacts(120);
    std::unique_ptr<ui::WindowManager> w = makeBrowseContacts(window);
    ASSERT_TRUE(w->open());
    auto *view = qobject_cast<QTableView *>(w->control("List"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel *m = view->model();
    const int shown = m->rowCount();
    ASSERT_LT(shown, 120);
    ASSERT_TRUE(m->canFetchMore({}));
    ASSERT_TRUE(cluster("halt"));
    messages.clear();
    m->fetchMore({});
    EXPECT_EQ(m->rowCount(), shown);
    ASSERT_EQ(messages.count(), 1) << messages.texts().join(u'\n').toStdString();
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("cannot be reached"))) << messages.last().text.toStdString();
    const auto *line = qobject_cast<QLabel *>(w->control("ReadStatus"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisibleTo(w->window()));
    EXPECT_TRUE(line->text().contains(QStringLiteral("could not be read"))) << line->text().toStdString();
    w->close();
}

// A side list read a page at a time (the contacts the form offers to relate) says where its rows
// would be that it cannot read them while the server is away, with no box of its own, and reads them
// once the server is back.
TEST_F(ContactRestart, ThePickerOfRelatedContactsSaysWhereItsRowsWouldBeThatTheServerIsAway)
{
    addContacts(3);
    abc::Context &db = kmsys::records(window);
    abc::FileManager &file = Access_KM_CONTACT(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    file.clearBuffer();
    KM_CONTACT_RECORD(db).ID_NO = "000001";
    KM_CONTACT_RECORD(db).SRC_MODULE = "MCR";
    ASSERT_TRUE(file.fetch("PK_ID_NO").ok());

    struct Picked {
        QStringList names;
        QString status; // the line where the rows would be, when it shows
    };
    const auto pick = [this](ui::WindowManager &form, Picked &picked) {
        windows.on("GetRelatedContact", [&picked](ui::WindowManager &d) {
            if (auto *tree = qobject_cast<QTreeWidget *>(d.control("Contacts")))
                for (int i = 0; i < tree->topLevelItemCount(); ++i)
                    picked.names.append(tree->topLevelItem(i)->text(0));
            const auto *line = qobject_cast<QLabel *>(d.control("ReadStatus"));
            picked.status = line && line->isVisibleTo(d.window()) ? line->text() : QString();
            EXPECT_TRUE(d.press("Cancel"));
        });
        EXPECT_TRUE(form.press("AddRelated"));
    };
    Picked up, away, back;
    int boxesWhileAway = 0;
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        if (auto *sheet = qobject_cast<QTabWidget *>(w.control("Sheet")))
            for (int i = 0; i < sheet->count(); ++i)
                if (sheet->tabText(i) == QStringLiteral("Related"))
                    sheet->setCurrentIndex(i);
        pick(w, up);
        ASSERT_TRUE(cluster("halt"));
        messages.clear();
        pick(w, away);
        boxesWhileAway = messages.count();
        ASSERT_TRUE(cluster("resume"));
        userPressesAKey();
        pick(w, back);
        EXPECT_TRUE(w.press("Cancel"));
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateContacts(window);
    EXPECT_EQ(up.names, (QStringList { "Contact 002", "Contact 003" }));
    EXPECT_TRUE(up.status.isEmpty()) << up.status.toStdString();
    EXPECT_TRUE(away.names.isEmpty()) << away.names.join(u',').toStdString();
    EXPECT_EQ(away.status, QStringLiteral("The list could not be read: the database server cannot be reached."));
    EXPECT_EQ(boxesWhileAway, 0) << messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(back.names, up.names);
    EXPECT_TRUE(back.status.isEmpty()) << back.status.toStdString();
}

// The agent logs in and runs on the same record layer: a restart between two of its logins is
// ridden over, and while the server is away its login says so once.
class AgentRestart : public testsupport::InstallationTest
{
protected:
    AgentRestart()
        : InstallationTest({ .user = "" })
    {
    }

    testsupport::OwnCluster server;
    rt::ScriptedMessages messages;

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "no throw-away PostgreSQL cluster";
        server.installHere();
        InstallationTest::SetUp();
        if (HasFatalFailure())
            return;
        KMSYS_INIT(nullptr, nullptr);
        kmsys::firstStart();
    }

    void TearDown() override { testsupport::OwnCluster::installLocally(); }

    static bool login()
    {
        return agentCommandLineLogin(ReadAgentCommandLine({ QStringLiteral("user=") + kmdata::preinstalledUserId(),
            QStringLiteral("pwd=") + kmdata::defaultPassword(), QStringLiteral("company=00000001") }));
    }
};

TEST_F(AgentRestart, TheAgentLogsInAfterARestartAndSaysOnceWhenTheServerIsAway)
{
    ASSERT_TRUE(login());
    ASSERT_TRUE(server.run("restart"));
    messages.clear();
    EXPECT_TRUE(login());
    EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'\n').toStdString();
    ASSERT_TRUE(server.run("halt"));
    EXPECT_FALSE(login());
    EXPECT_EQ(messages.texts().filter(QStringLiteral("cannot be reached")).size(), 1)
        << messages.texts().join(u'\n').toStdString();
    for (const QString &t : messages.texts())
        EXPECT_FALSE(t.contains(QStringLiteral(".tps"))) << t.toStdString();
    ASSERT_TRUE(server.run("resume"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_TRUE(login());
}

} // namespace
