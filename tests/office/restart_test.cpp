// The office's server restarted while a workstation has a record open for change in its form: the
// form's OK afterwards either stores the record whole or says in plain words that it was not saved,
// keeping what was typed, and the rows agree with what it said. The office has a cluster of its own
// (scripts/pgtest.sh): the run's shared one must not go down under the other tests.
#include "tests/office/lostholds.h"

#include "tests/support/owncluster.h"
#include "tests/support/testserver.h"

namespace
{

// Started before the office and its installation are made, so that both go on it.
struct ClusterOfItsOwn {
    ClusterOfItsOwn()
    {
        shared = !testsupport::testServerFile().isEmpty();
        if (shared)
            return;
        started = cluster.start();
        if (started)
            cluster.installHere();
    }
    ~ClusterOfItsOwn() { testsupport::OwnCluster::installLocally(); }

    testsupport::OwnCluster cluster;
    bool shared = false; // the run's cluster: this test restarts its own only
    bool started = false;
};

class OfficeRestart : protected ClusterOfItsOwn, public OfficeDocuments
{
protected:
    void SetUp() override
    {
        if (shared)
            GTEST_SKIP() << "restarts a cluster of its own, not the run's";
        ASSERT_TRUE(started) << "no throw-away PostgreSQL cluster";
        OfficeDocuments::SetUp();
    }

    // The contact's job title as stored, read on a connection made now.
    QString storedTitle(const QString &name)
    {
        abc::Context fresh(kmdata::registry());
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(fresh);
        if (!GV_CHKOPEN.OPENFILE(contacts).ok())
            return QStringLiteral("(not open)");
        contacts.clearBuffer();
        kmdata::KM_CONTACT_RECORD(fresh).NAME1 = name;
        if (!contacts.fetch("DK_NAME1").ok())
            return QStringLiteral("(not found)");
        return rt::clip(kmdata::KM_CONTACT_RECORD(fresh).JOB_TITLE.str());
    }
};

TEST_F(OfficeRestart, AFormsOkAfterTheServerRestartedStoresTheRecordWholeOrSaysItWasNotSaved)
{
    ASSERT_TRUE(office.server());
    useExampleDatabase();
    Station a(*this, QStringLiteral("station1"));
    Station b(*this, QStringLiteral("station2"));
    ASSERT_TRUE(a.ready()) << a.failure().toStdString();
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();
    const QStringList added = a.step("addcontact\tAnn Lee\tann@office.test");
    ASSERT_TRUE(added.value(0).startsWith(QStringLiteral("id: "))) << added.join(u'\n').toStdString();

    EXPECT_EQ(a.step("edit\tAnn Lee"), QStringList { QStringLiteral("title: Changing a Contact Record") });
    EXPECT_TRUE(a.step("set\tJOB_TITLE\tBuyer").isEmpty());
    EXPECT_TRUE(a.step("set\tLAST_NAME\tLee").isEmpty());
    // Down and up again; pg_ctl answers once the server takes connections.
    ASSERT_TRUE(cluster.run("restart"));

    QStringList ok = a.step("ok");
    if (ok != QStringList { QStringLiteral("saved") }) {
        // Not saved: plain words that say so, what was typed still on the form, nothing stored.
        ASSERT_FALSE(ok.isEmpty());
        const QString box = ok.join(u'\n');
        EXPECT_TRUE(box.startsWith(QStringLiteral("box: "))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("not saved")) || box.contains(QStringLiteral("Nothing can be saved")))
            << box.toStdString();
        for (const char *engine : { "ERROR", "SQL", "connection to server", "km_contact", ".tps" })
            EXPECT_FALSE(box.contains(QString::fromLatin1(engine))) << box.toStdString();
        EXPECT_EQ(a.step("field\tJOB_TITLE"), QStringList { QStringLiteral("field: Buyer") });
        EXPECT_EQ(a.step("field\tLAST_NAME"), QStringList { QStringLiteral("field: Lee") });
        EXPECT_EQ(storedTitle(QStringLiteral("Ann Lee")), QString());
        // Its OK again, the server back, stores it.
        ok = a.step("ok");
    }
    EXPECT_EQ(ok, QStringList { QStringLiteral("saved") });
    EXPECT_EQ(storedTitle(QStringLiteral("Ann Lee")), QStringLiteral("Buyer"));

    // The other station reads the record whole.
    EXPECT_EQ(b.step("edit\tAnn Lee"), QStringList { QStringLiteral("title: Changing a Contact Record") });
    EXPECT_EQ(b.step("field\tJOB_TITLE"), QStringList { QStringLiteral("field: Buyer") });
    EXPECT_EQ(b.step("field\tLAST_NAME"), QStringList { QStringLiteral("field: Lee") });
    EXPECT_EQ(b.step("cancel"), QStringList { QStringLiteral("closed") });
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
}

// The server restarted under a document open for change on A, of every kind: its hold is gone, B
// saves the document, and A's OK and Cancel leave B's rows.
TEST_F(OfficeRestart, ADocumentsHoldLostInARestartUndoesNoOtherWorkstationsSave)
{
    ASSERT_TRUE(office.server());
    useExampleDatabase();
    aLostHoldUndoesNothing([this] { ASSERT_TRUE(cluster.run("restart")); });
}

} // namespace
