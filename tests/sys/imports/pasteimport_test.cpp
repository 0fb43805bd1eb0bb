// The copy-and-paste import: pasted names and addresses into contacts and a mailing list.

#include "tests/sys/imports/importfixture.h"

#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "sys/imports/pasteimport.h"
#include "tests/sys/imports/importhelpers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace
{

class PasteImport : public ImportInstallation
{
protected:
    void SetUp() override
    {
        ImportInstallation::SetUp();
        for (abc::FileManager *f : { &kmdata::Access_KM_MAILLIST(ctx), &kmdata::Access_KM_MAILDTL(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")).ok());
    }

    kmsys::PasteImportOptions paste(const QString &names, const QString &emails,
        kmsys::PasteListOption list = kmsys::PasteListOption::NewList, const QString &listName = "Pasted")
    {
        kmsys::PasteImportOptions o;
        o.contactText = names;
        o.emailText = emails;
        o.list = list;
        o.listName = listName;
        o.logPath = m_dir.filePath(QStringLiteral("contact2.log"));
        return o;
    }

    kmsys::PasteImportResult run(const kmsys::PasteImportOptions &o, ui::Progress *progress = nullptr)
    {
        abc::Context own(kmdata::registry());
        return kmsys::importPastedContacts(own, o, progress);
    }

    QStringList log(const kmsys::PasteImportOptions &o)
    {
        kmsys::ContactImportOptions c;
        c.logPath = o.logPath;
        return logTexts(c);
    }

    // The object ids of the "MCR" lists of that name, case aside.
    QStringList listsNamed(const QString &name)
    {
        QStringList out;
        abc::FileManager &f = kmdata::Access_KM_MAILLIST(ctx);
        auto &r = kmdata::KM_MAILLIST_RECORD(ctx);
        f.set(f.info().keyIndex("PK_OID"));
        while (f.next().ok())
            if (kmcrm::sameKey(r.LIST_NAME.str(), name) && r.SRC_MODULE.str() == u"MCR")
                out << r.OID.str();
        return out;
    }

    // The contact object ids of a list's entries.
    QStringList members(const QString &listOid)
    {
        QStringList out;
        abc::FileManager &f = kmdata::Access_KM_MAILDTL(ctx);
        auto &r = kmdata::KM_MAILDTL_RECORD(ctx);
        f.set(f.info().keyIndex("PK_OID"));
        while (f.next().ok())
            if (r.MOID.str() == listOid) {
                EXPECT_EQ(r.TYPE1.str(), u"C");
                EXPECT_EQ(r.SRC_MODULE.str(), u"MCR");
                out << r.SOID.str();
            }
        return out;
    }
};

TEST_F(PasteImport, NamesAddressesDuplicatesAndTheNewList)
{
    const QString longAddress = QStringLiteral("averyveryverylongmailboxnamewithoutanatsign.example.com");
    // Ann Lee; a blank name with an at sign; a blank name without one; a name with blanks around it; the
    // same name again in other case and trailing blanks; a blank line; a name with no address line left.
    const auto o = paste(QStringLiteral("Ann Lee\n\n\n  Carol Ng  \nCAROL NG   \n\nDan"),
        QStringLiteral("ann@example.com\r\nbob.smith@example.com\n") + longAddress
            + QStringLiteral("\n carol@example.com\ncarol2@example.com\n"));
    const std::int64_t before = contacts();
    const kmsys::PasteImportResult r = run(o);
    EXPECT_TRUE(r.failure.isEmpty()) << qPrintable(r.failure);
    EXPECT_EQ(r.total, 5);
    EXPECT_EQ(contacts() - before, 5);

    const QString cut = longAddress.left(40);
    const std::pair<QString, QString> expected[] = { { "Ann Lee", "ann@example.com" },
        { "bob.smith", "bob.smith@example.com" }, { cut, longAddress }, { "Carol Ng", "carol@example.com" },
        { "Dan", "" } };
    const QStringList lists = listsNamed(QStringLiteral("Pasted"));
    ASSERT_EQ(lists.size(), 1);
    const QStringList inList = members(lists.front());
    EXPECT_EQ(inList.size(), 5);
    for (const auto &[name, address] : expected) {
        const auto c = contact(name);
        EXPECT_EQ(c.SRC_MODULE.str(), u"MCR");
        EXPECT_FALSE(c.ID_NO.isBlank()) << qPrintable(name);
        EXPECT_EQ(email(c.OID.str(), 1).value_or(QStringLiteral("none")), address) << qPrintable(name);
        EXPECT_TRUE(inList.contains(c.OID.str())) << qPrintable(name);
    }
    EXPECT_EQ(log(o),
        (QStringList { "Imported Ann Lee", "Imported bob.smith", "Imported " + cut, "Imported Carol Ng",
            "Import error. Duplicate. CAROL NG", "Imported Dan" }));

    // The same paste again: every line a duplicate, nothing counted, no second list.
    const kmsys::PasteImportResult again = run(o);
    EXPECT_EQ(again.total, 0);
    EXPECT_EQ(contacts() - before, 5);
    EXPECT_EQ(listsNamed(QStringLiteral("Pasted")).size(), 1);
    EXPECT_EQ(log(o).mid(6).filter(QStringLiteral("Duplicate")).size(), 6);
}

TEST_F(PasteImport, ListOptions)
{
    // Option 0 with the name of an existing list, in other case, adds to that list.
    ASSERT_EQ(run(paste(QStringLiteral("First"), QStringLiteral("f@example.com"))).total, 1);
    ASSERT_EQ(run(paste(QStringLiteral("Second\nThird"), QStringLiteral("s@example.com\nt@example.com\nextra@example.com"),
                  kmsys::PasteListOption::NewList, QStringLiteral("PASTED")))
                  .total,
        2);
    const QStringList lists = listsNamed(QStringLiteral("Pasted"));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(members(lists.front()).size(), 3);
    // The extra address has no name line: it is not read.
    EXPECT_EQ(contactsNamed(QStringLiteral("extra")).size(), 0u);

    // Option 1 adds to the chosen list; option 2 touches no list.
    ASSERT_EQ(run(paste(QStringLiteral("Fourth"), QString(), kmsys::PasteListOption::CurrentList)).total, 1);
    EXPECT_EQ(members(lists.front()).size(), 4);
    ASSERT_EQ(run(paste(QStringLiteral("Fifth"), QString(), kmsys::PasteListOption::NoList, QStringLiteral("Other"))).total, 1);
    EXPECT_EQ(members(lists.front()).size(), 4);
    EXPECT_TRUE(listsNamed(QStringLiteral("Other")).isEmpty());
    contact(QStringLiteral("Fifth"));

    // An empty paste makes no list.
    EXPECT_EQ(run(paste(QString(), QString(), kmsys::PasteListOption::NewList, QStringLiteral("Empty"))).total, 0);
    EXPECT_TRUE(listsNamed(QStringLiteral("Empty")).isEmpty());
}

// A contact whose list entry cannot be written is not kept without it: the log names it, and the
// same paste adds it once the list can take it.
TEST_F(PasteImport, AContactTheListCannotTakeIsLoggedAndNotKept)
{
    const auto o = paste(QStringLiteral("Ann Lee\nBob Ray"), QStringLiteral("ann@example.com\nbob@example.com"));
    const QString data = install() + QStringLiteral("00000001");
    failInserts(data, "km_maildtl");
    const std::int64_t before = contacts();
    ui::Progress progress;
    const kmsys::PasteImportResult r = run(o, &progress);
    EXPECT_EQ(r.total, 0);
    EXPECT_EQ(progress.errors(), 2);
    EXPECT_EQ(contacts(), before);
    const QStringList refused = log(o);
    ASSERT_EQ(refused.size(), 2) << refused.join(u'|').toStdString();
    EXPECT_TRUE(refused.at(0).startsWith(QStringLiteral("Import error. Ann Lee "))) << qPrintable(refused.at(0));
    EXPECT_TRUE(refused.at(1).startsWith(QStringLiteral("Import error. Bob Ray "))) << qPrintable(refused.at(1));

    EXPECT_EQ(testsupport::rawSql(data + u'/', QStringLiteral("DROP TRIGGER fail_km_maildtl")), "");
    EXPECT_EQ(run(o).total, 2);
    EXPECT_EQ(members(listsNamed(QStringLiteral("Pasted")).value(0)).size(), 2);
}

TEST_F(PasteImport, AHundredThousandLinesCancelledKeepWholeLines)
{
    QString names, emails;
    for (int i = 1; i <= 100000; ++i) {
        names += QStringLiteral("Bulk %1\n").arg(i);
        emails += QStringLiteral("bulk%1@example.com\n").arg(i);
    }
    const auto o = paste(names, emails);
    const std::int64_t before = contacts();
    ui::Progress progress;
    kmsys::PasteImportResult r;
    std::thread worker([&] { r = run(o, &progress); });
    while (progress.sent() < 30)
        QThread::msleep(5);
    progress.cancel();
    worker.join();
    EXPECT_TRUE(r.cancelled);
    // The whole paste is read, its closing line break giving one empty line more.
    EXPECT_EQ(progress.total(), 100001);
    EXPECT_LT(r.total, 100000);
    EXPECT_EQ(contacts() - before, r.total);
    const QStringList lists = listsNamed(QStringLiteral("Pasted"));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(members(lists.front()).size(), r.total);
    for (int i = 1; i <= r.total; ++i)
        EXPECT_EQ(email(contact(QStringLiteral("Bulk %1").arg(i)).OID.str(), 1).value_or(QString()),
            QStringLiteral("bulk%1@example.com").arg(i));
}

} // namespace
