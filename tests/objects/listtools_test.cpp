// The mailing-list tools' runs on a company database of the test's own: splitter, merge, word
// filter and exclude filter.
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mexd.h"
#include "data/dictionary/tables/km_mexh.h"
#include "objects/lists/listtools.h"
#include "tests/support/crmfixture.h"

#include <set>

using namespace kmdata;

namespace
{

// The helpers insert rows straight through a table's FileManager and its record buffer, so a test
// can lay out lists, contacts and exclude entries without the filter, merge or split code it is
// about to check. The exception is list(), which goes through findOrCreateList. The tests then
// read the outcome back with entries() instead of trusting the counts in the RunResult alone.
class ListToolsTest : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since data() and ctx, used right below, are not set
        // up in this class.
        CrmTest::SetUp();
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
        GV3_FP_KM_MEXH = data() + QStringLiteral("km_mexh.tps");
        GV3_FP_KM_MEXD = data() + QStringLiteral("km_mexd.tps");
        // The helpers below insert and read without opening their tables, so contacts, addresses,
        // list entries and exclude entries must be open by the end of SetUp.
        for (abc::FileManager *fm : { &Access_KM_MAILLIST(*ctx), &Access_KM_MAILDTL(*ctx), &Access_KM_MEXD(*ctx),
                 &Access_KM_CONTACT(*ctx), &Access_HV_MADDR(*ctx), &Access_KM_CTRL(*ctx) })
            opened(*fm);
    }

    // A blank oid is recorded as a failure but does not end the test, so later failures in the
    // same test may be mere consequences of it.
    QString list(const QString &name)
    {
        const QString oid = listtools::findOrCreateList(*ctx, name);
        EXPECT_FALSE(oid.isEmpty());
        return oid;
    }
    // The oid is used for ID_NO as well. Leaving out the address writes no HV_MADDR row at all,
    // which is how the tests get a contact without an address.
    void contact(const QString &oid, const QString &name, const QString &address = QString())
    {
        abc::FileManager &fm = Access_KM_CONTACT(*ctx);
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(*ctx);
        // The record is a reference to the context's buffer, not a fresh object, so fields left
        // from an earlier insert or read would otherwise go into the new row.
        fm.clearBuffer();
        c.OID = oid;
        c.NAME1 = name;
        c.ID_NO = oid;
        c.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
        if (address.isEmpty())
            return;
        abc::FileManager &ma = Access_HV_MADDR(*ctx);
        HV_MADDR_Record &r = HV_MADDR_RECORD(*ctx);
        ma.clearBuffer();
        // The address row's key is derived from its owner: contact K1 gets K1E1. SOID is what ties
        // the row to the contact.
        r.OID = oid + QStringLiteral("E1");
        r.SOID = oid;
        r.TYPE1 = "EMAIL1";
        r.SRC_MODULE = "MCR";
        r.E_ADDRESS = address;
        r.DEFAULT_EMAIL = 1;
        ASSERT_TRUE(ma.insert().ok());
    }
    // Type "C" enters a contact and "G" a group, with soid holding the oid of either. The soid
    // need not exist elsewhere: the splitter test enters C00 to C09 without creating a contact.
    void entry(const QString &listOid, const QString &soid, const char *type = "C")
    {
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.MOID = listOid;
        r.SOID = soid;
        r.TYPE1 = type;
        r.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
    }
    // Gives the SOIDs of the list's entries as a set, so order is lost and a SOID present twice
    // would count once. The read goes through the shared KM_MAILDTL buffer and leaves it changed.
    std::set<QString> entries(const QString &listOid)
    {
        std::set<QString> out;
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.MOID = listOid;
        // Just the list oid is filled in before positioning, so reading begins at the list's first
        // entry. The key runs on into the next list, which is why the loop must compare MOID
        // itself and not merely wait for next() to fail.
        fm.setFrom(fm.info().keyIndex("PK_MOID"), 1);
        while (fm.next().ok() && r.MOID.str() == listOid)
            out.insert(r.SOID.str());
        return out;
    }
    // The exclude list exists purely through the SOID its rows share; no KM_MEXH header row is
    // written for it, so the filter has to work from the detail rows alone.
    void excludeEntry(const QString &excludeOid, const QString &address)
    {
        abc::FileManager &fm = Access_KM_MEXD(*ctx);
        KM_MEXD_Record &r = KM_MEXD_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = excludeOid;
        r.E_ADDRESS = address;
        ASSERT_TRUE(fm.insert().ok());
    }
};

// The number takes at least four digits and the name gives way to it. "Part " loses its trailing
// blank before 0001 is added, so the list is Part0001 and not "Part 0001".
TEST(ListNames, SplitterNamesKeepWithinThirtyCharacters)
{
    // Twenty-six letters and four digits make exactly thirty characters, so a four-digit number
    // pushes out just the digits and leaves the whole alphabet.
    const QString thirty = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    EXPECT_EQ(listtools::splitListName(QStringLiteral("Part "), 1), QStringLiteral("Part0001"));
    EXPECT_EQ(listtools::splitListName(thirty, 2), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0002"));
    EXPECT_EQ(listtools::splitListName(thirty, 9999), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ9999"));
    // Five digits cost the name one more character: 25 letters, A to Y, plus 10000 is again
    // thirty.
    EXPECT_EQ(listtools::splitListName(thirty, 10000), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY10000"));
}

// The rules are written in lower case and the texts in upper case, so a match shows that the
// rule's letter case does not matter. Contains needs just one of its words: "ab  cd" holds for
// XXCDYY through CD. The double blank must not yield an empty word, which would occur in any text;
// the rule made of blanks alone shows the same by not holding.
TEST(ListRules, WordsAndExactness)
{
    using listtools::Rule;
    const struct {
        Rule rule;
        const char *text;
        bool holds;
    } cases[] = {
        { { listtools::Contains, QStringLiteral("ab  cd") }, "XXCDYY", true },
        { { listtools::Contains, QStringLiteral("ab cd") }, "XYZ", false },
        { { listtools::Contains, QStringLiteral("   ") }, "AB", false },
        { { listtools::Contains, QStringLiteral("ab") }, "", false },
        { { listtools::DoesNotContain, QStringLiteral("ab") }, "", true },
        { { listtools::DoesNotContain, QStringLiteral("ab") }, "XABX", false },
        { { listtools::IsExactly, QStringLiteral("john smith") }, "JOHN SMITH", true },
        { { listtools::IsExactly, QStringLiteral("john") }, "JOHN SMITH", false },
    };
    // A failure prints just the text, and both the empty text and JOHN SMITH occur twice. The
    // expected value tells such a pair apart, since it differs within each.
    for (const auto &c : cases)
        EXPECT_EQ(listtools::ruleHolds(c.rule, QString::fromLatin1(c.text)), c.holds) << c.text;
    // Every word counts, not only the first hundred.
    QStringList many;
    // The words run from w0x to w149x. The closing x keeps shorter numbers from matching by
    // accident: AW140XB contains W140X but neither W14X nor W1X, so the 141st word alone can make
    // the rule hold.
    for (int i = 0; i < 150; ++i)
        many << QStringLiteral("w%1x").arg(i);
    EXPECT_TRUE(listtools::ruleHolds({ listtools::Contains, many.join(u' ') }, QStringLiteral("AW140XB")));
}

// An entry with an @ stands for that one address, while an entry without one stands for a domain
// and what lies below it.
TEST(ExcludeSet, AddressesAndDomainsInAnyCase)
{
    listtools::ExcludeSet set;
    set.add(QStringLiteral("Bob@Example.com"));
    set.add(QStringLiteral("spam.test"));
    set.add(QStringLiteral("   "));
    EXPECT_TRUE(set.excludes(QStringLiteral("bob@example.COM")));
    // Same domain as Bob's but another local part: excluding an address leaves the rest of its
    // domain alone.
    EXPECT_FALSE(set.excludes(QStringLiteral("rob@example.com")));
    // The part before the @ is 35 characters long, so the domain has to be found however far into
    // the address it starts.
    EXPECT_TRUE(set.excludes(QStringLiteral("a.very.long.user.name.beyond.twenty@SPAM.test")));
    // A domain matches at a dot: mail.spam.test ends in .spam.test and is excluded, while
    // notspam.test in the next check merely ends in the same letters and is not.
    EXPECT_TRUE(set.excludes(QStringLiteral("x@mail.spam.test")));
    EXPECT_FALSE(set.excludes(QStringLiteral("x@notspam.test")));
    EXPECT_FALSE(set.excludes(QString()));
    EXPECT_FALSE(set.excludes(QStringLiteral("x@y.z")));
}

TEST_F(ListToolsTest, SplitterMakesListsOfTheSizeAndRefusesZeroAndASecondRun)
{
    const QString input = list(QStringLiteral("Input"));
    for (int i = 0; i < 10; ++i)
        entry(input, QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')));
    // With a size of zero the run reports a reason in stop and creates nothing, which the lookup
    // of Part0001 confirms.
    EXPECT_FALSE(listtools::splitList(*ctx, input, 0, QStringLiteral("Part"), {}).stop.isEmpty());
    EXPECT_TRUE(listtools::findList(*ctx, QStringLiteral("Part0001")).isEmpty());

    const listtools::RunResult run = listtools::splitList(*ctx, input, 4, QStringLiteral("Part"), {});
    EXPECT_TRUE(run.stop.isEmpty()) << run.stop.toStdString();
    EXPECT_EQ(run.count, 10);
    // Ten entries in lists of four need three lists, filled 4, 4 and 2. The names are asserted in
    // order because the sizes below are looked up by them.
    ASSERT_EQ(run.created,
        (QStringList { QStringLiteral("Part0001"), QStringLiteral("Part0002"), QStringLiteral("Part0003") }));
    EXPECT_EQ(entries(listtools::findList(*ctx, QStringLiteral("Part0001"))).size(), 4u);
    EXPECT_EQ(entries(listtools::findList(*ctx, QStringLiteral("Part0002"))).size(), 4u);
    EXPECT_EQ(entries(listtools::findList(*ctx, QStringLiteral("Part0003"))).size(), 2u);
    // Splitting copies: the input keeps its ten entries.
    EXPECT_EQ(entries(input).size(), 10u);

    // Part0001 now exists, so the second run stops with a count of zero instead of adding to the
    // lists of the first.
    const listtools::RunResult again = listtools::splitList(*ctx, input, 4, QStringLiteral("Part"), {});
    EXPECT_EQ(again.stop, QStringLiteral("Unable to add output maillist list."));
    EXPECT_EQ(again.count, 0);
}

// List A is read and written in the same run, so its own three entries must be neither doubled nor
// reported as errors.
TEST_F(ListToolsTest, MergeIntoOneOfItsInputsWritesEachEntryOnce)
{
    const QString a = list(QStringLiteral("A"));
    const QString b = list(QStringLiteral("B"));
    for (const char *s : { "C1", "C2", "C3" })
        entry(a, QString::fromLatin1(s));
    for (const char *s : { "C3", "C4" })
        entry(b, QString::fromLatin1(s));
    // A group is merged as one entry of its own; it is not replaced by its members.
    entry(b, QStringLiteral("G1"), "G");
    const listtools::RunResult run = listtools::mergeLists(*ctx, { a, b }, a, {});
    EXPECT_TRUE(run.errors.isEmpty());
    EXPECT_EQ(run.count, 2); // C4 and G1: the rest were there
    EXPECT_EQ(entries(a), (std::set<QString> { "C1", "C2", "C3", "C4", "G1" }));
    EXPECT_EQ(entries(b).size(), 3u);
}

TEST_F(ListToolsTest, FilterByWordsRemovesOrCopiesTheMatchingEntries)
{
    const QString input = list(QStringLiteral("In"));
    contact(QStringLiteral("K1"), QStringLiteral("Abbot"), QStringLiteral("abbot@one.test"));
    contact(QStringLiteral("K2"), QStringLiteral("McDonald"), QStringLiteral("cody@two.test"));
    contact(QStringLiteral("K3"), QStringLiteral("Eve"));
    for (const char *s : { "K1", "K2", "K3" })
        entry(input, QString::fromLatin1(s));
    // The first rule looks at the address and the second at the name. A rule without words drops
    // out: it neither takes every entry nor holds the others back. Here K1 is found through AB in
    // Abbot and K2 through CD in McDonald.
    listtools::Rule rules[2]
        = { { listtools::Contains, QString() }, { listtools::Contains, QStringLiteral("ab  cd") } };
    const QString results = list(QStringLiteral("Results"));
    // With a results list the matches are copied and the input stays whole. The count is of the
    // entries looked at, three, not of the two that matched.
    listtools::RunResult run = listtools::filterList(*ctx, input, rules, results, QString(), {});
    EXPECT_EQ(run.count, 3);
    EXPECT_EQ(entries(results), (std::set<QString> { "K1", "K2" }));
    EXPECT_EQ(entries(input).size(), 3u);

    // "Is exactly" on the address; both lists get the removed entry.
    rules[0] = { listtools::IsExactly, QStringLiteral("CODY@two.test") };
    // The name rule is emptied so that the address alone decides in the second run.
    rules[1] = {};
    const QString removed = list(QStringLiteral("Removed"));
    // Without a results list the matching entries leave the input, and the removed list receives
    // them.
    run = listtools::filterList(*ctx, input, rules, QString(), removed, {});
    EXPECT_EQ(entries(input), (std::set<QString> { "K1", "K3" }));
    EXPECT_EQ(entries(removed), (std::set<QString> { "K2" }));
}

// K1 falls to the full address and K2 to the domain, through its subdomain Mail.Spam.test. K3
// shares K1's domain but stays, because just Bob's address is excluded there. The group G1 stays
// as an entry.
TEST_F(ListToolsTest, ExcludeFilterByAddressAndDomainInAnyCase)
{
    const QString input = list(QStringLiteral("In"));
    contact(QStringLiteral("K1"), QStringLiteral("One"), QStringLiteral("Bob@Example.com"));
    contact(QStringLiteral("K2"), QStringLiteral("Two"), QStringLiteral("a.rather.long.user.name@Mail.Spam.test"));
    contact(QStringLiteral("K3"), QStringLiteral("Three"), QStringLiteral("keep@example.com"));
    for (const char *s : { "K1", "K2", "K3" })
        entry(input, QString::fromLatin1(s));
    entry(input, QStringLiteral("G1"), "G");
    excludeEntry(QStringLiteral("X1"), QStringLiteral("bob@example.COM"));
    excludeEntry(QStringLiteral("X1"), QStringLiteral("SPAM.test"));

    const QString results = list(QStringLiteral("Kept"));
    listtools::RunResult run = listtools::excludeFilter(*ctx, input, QStringLiteral("X1"), results, {});
    // Entries looked at, including the two excluded ones and the group.
    EXPECT_EQ(run.count, 4);
    EXPECT_EQ(entries(results), (std::set<QString> { "K3", "G1" }));
    EXPECT_EQ(entries(input).size(), 4u);
    // Running again into the same results list finds K3 and G1 already there; this is neither an
    // error nor a second copy.
    run = listtools::excludeFilter(*ctx, input, QStringLiteral("X1"), results, {});
    EXPECT_TRUE(run.errors.isEmpty());
    EXPECT_EQ(entries(results).size(), 2u);

    // Without a results list the excluded entries are removed from the input itself.
    run = listtools::excludeFilter(*ctx, input, QStringLiteral("X1"), QString(), {});
    EXPECT_EQ(entries(input), (std::set<QString> { "K3", "G1" }));
}

TEST_F(ListToolsTest, ARunStopsWhenCancelled)
{
    const QString input = list(QStringLiteral("In"));
    for (int i = 0; i < 5; ++i)
        entry(input, QStringLiteral("C%1").arg(i));
    // The callback returns true to go on. It is given the running count, so n = 1 continues and n
    // = 2 stops; the two entries written by then stay in the output list.
    const listtools::RunResult run = listtools::mergeLists(
        *ctx, { input }, list(QStringLiteral("Out")), [](std::int64_t n, const QString &) { return n < 2; });
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(run.count, 2);
    EXPECT_EQ(entries(listtools::findList(*ctx, QStringLiteral("Out"))).size(), 2u);
}

} // namespace

namespace
{

class ListCheckTest : public ListToolsTest
{
protected:
    void member(const QString &group, const QString &contactOid)
    {
        // SetUp does not open KM_MEMBER, so this helper opens it itself.
        abc::FileManager &fm = opened(Access_KM_MEMBER(*ctx));
        KM_MEMBER_Record &m = KM_MEMBER_RECORD(*ctx);
        fm.clearBuffer();
        m.OID = group + contactOid;
        m.GRP_OID = group;
        m.SOID = contactOid;
        ASSERT_TRUE(fm.insert().ok());
    }
};

TEST_F(ListCheckTest, CheckFindsBlankAndSharedAddressesInAnyCase)
{
    const QString l = list(QStringLiteral("L"));
    contact(QStringLiteral("K1"), QStringLiteral("One"), QStringLiteral("Same@Example.com"));
    contact(QStringLiteral("K2"), QStringLiteral("Two"), QStringLiteral("same@example.COM"));
    contact(QStringLiteral("K3"), QStringLiteral("Three"), QStringLiteral("same@example.com"));
    contact(QStringLiteral("K4"), QStringLiteral("Four"));
    contact(QStringLiteral("K5"), QStringLiteral("Five"), QStringLiteral("own@example.com"));
    for (const char *s : { "K1", "K4", "K5" })
        entry(l, QString::fromLatin1(s));
    entry(l, QStringLiteral("G1"), "G");
    member(QStringLiteral("G1"), QStringLiteral("K2"));
    member(QStringLiteral("G1"), QStringLiteral("K3"));
    member(QStringLiteral("G1"), QStringLiteral("K1")); // on the list twice: counted once
    const QStringList recipients = listtools::listRecipients(*ctx, l);
    // K1, K4 and K5 are entered directly, and group G1 adds K2 and K3. Its third member, K1, is
    // already counted.
    EXPECT_EQ(recipients.size(), 5);
    const QList<listtools::CheckRow> rows = listtools::checkList(*ctx, recipients);
    QStringList names;
    for (const auto &r : rows)
        names << r.name;
    // The contact without an address comes first, then those sharing one, here in the order K1,
    // K2, K3 rather than by name. The first holder of a shared address is reported too, while
    // Five, with an address of its own, is not.
    EXPECT_EQ(names, (QStringList { "Four", "One", "Two", "Three" }));
}

TEST_F(ListCheckTest, CompareSaveDuplicateTransferAndPurge)
{
    const QString a = list(QStringLiteral("A"));
    const QString b = list(QStringLiteral("B"));
    contact(QStringLiteral("K1"), QStringLiteral("Zed"));
    contact(QStringLiteral("K2"), QStringLiteral("Amy"));
    contact(QStringLiteral("K3"), QStringLiteral("Max"));
    for (const char *s : { "K1", "K2", "K3" })
        entry(a, QString::fromLatin1(s));
    entry(a, QStringLiteral("G1"), "G");
    for (const char *s : { "K1", "K2" })
        entry(b, QString::fromLatin1(s));
    const auto common
        = listtools::commonContacts(*ctx, { listtools::listRecipients(*ctx, a), listtools::listRecipients(*ctx, b) });
    ASSERT_EQ(common.size(), 2);
    // The common contacts come sorted by name, so Amy (K2) stands before Zed (K1), against the
    // order of their oids.
    EXPECT_EQ(common[0].first, QStringLiteral("Amy"));
    const QString out = list(QStringLiteral("Out"));
    EXPECT_EQ(listtools::addContacts(*ctx, out, { "K1", "K2" }).count, 2);
    // Adding contacts the list already holds writes nothing and reports nothing, unlike
    // transferEntries further down, which names each refused row.
    const listtools::RunResult twice = listtools::addContacts(*ctx, out, { "K1", "K2" });
    EXPECT_EQ(twice.count, 0);
    EXPECT_TRUE(twice.errors.isEmpty());

    listtools::RunResult dup = listtools::duplicateList(*ctx, a, QStringLiteral("Copy of A"));
    // Three contacts and the group entry, which is copied as it is.
    EXPECT_EQ(dup.count, 4);
    EXPECT_EQ(entries(listtools::findList(*ctx, QStringLiteral("Copy of A"))), entries(a));
    dup = listtools::duplicateList(*ctx, a, QStringLiteral("Copy of A"));
    EXPECT_EQ(dup.stop, QStringLiteral("There is already a list with the name Copy of A"));

    // Copying the rows of A to B: the two B holds already are refused by name, the rest copied.
    const QStringList rows = listtools::entryOids(*ctx, a);
    // The rows are passed by the oids of A's four entries. K1 and K2 are refused because B holds
    // them, K3 and G1 are copied, and B ends with four.
    const listtools::RunResult copied = listtools::transferEntries(*ctx, rows, b, false);
    EXPECT_EQ(copied.count, 2);
    EXPECT_EQ(copied.errors.size(), 2);
    EXPECT_TRUE(copied.errors.contains(QStringLiteral("Error in adding mail list item record(km_maildtl).|Amy")));
    EXPECT_EQ(entries(b).size(), 4u);

    // The total depends on the steps above: addContacts put K1 into Out, duplicateList put it into
    // the copy, and B had it from the start.
    EXPECT_EQ(listtools::purgeContact(*ctx, QStringLiteral("K1")), 4); // A, B, Out, Copy of A
    EXPECT_EQ(listtools::purgeContact(*ctx, QStringLiteral("K1")), 0);
    EXPECT_EQ(entries(a), (std::set<QString> { "K2", "K3", "G1" }));
}

} // namespace
