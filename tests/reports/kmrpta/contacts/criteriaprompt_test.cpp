// What the contact and company criteria prompts decide without their window.
#include "objects/filters/fieldcatalogue.h"
#include "reports/kmrpta/contacts/criteriaprompt.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"

#include <algorithm>

namespace
{

using kmrpta::PromptKind;

// Each test gets its own pair of catalogues, and a ChosenFields is built over one of them, so the
// field numbers and group contents checked below are those of that catalogue. The two suites at
// the end need no catalogue and use plain TEST.
class CriteriaPrompt : public Installation
{
protected:
    // The order matters: the base SetUp runs before install() is used, the company and data path
    // are set before SETALLFILENAME, and each INIT must return 0 before BUILDFIELDQ. A failed
    // ASSERT here leaves SetUp early, and GoogleTest then skips the test body.
    void SetUp() override
    {
        Installation::SetUp();
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
        ASSERT_EQ(contacts.INIT(GV_CSYSTEM), 0);
        contacts.BUILDFIELDQ();
        ASSERT_EQ(companies.INIT(GV_CSYSTEM), 0);
        companies.BUILDFIELDQ();
    }
    // Keeps the list's order, so a joined string checks sequence as well as content.
    static QStringList names(const kmrpta::ChosenFields &chosen)
    {
        QStringList out;
        for (const auto &e : chosen.entries())
            out << e.name;
        return out;
    }
    static std::size_t indexOf(const kmcrm::FieldCatalogue &catalogue, const char *name)
    {
        const auto &q = catalogue.FILFIELDQ;
        const auto it = std::find_if(q.begin(), q.end(),
            [&](const kmcrm::FieldEntry &f) { return rt::clip(f.FIELDNAME.str()) == QLatin1String(name); });
        // A name that isn't found gives q.size(), one past the last valid index, so a caller has
        // to compare the result with the size before indexing with it.
        return std::size_t(it - q.begin());
    }
    // Both members are constructed with the fixture, before SetUp has set the company or path,
    // which is why their INIT calls wait until then.
    CCONTFILTEROBJ contacts { ctx };
    CCOMPFILTEROBJ companies { ctx };
};

TEST_F(CriteriaPrompt, EachModeListsItsDefaultsWhenTheRecordBringsNoFields)
{
    kmcrm::ReportSettings fresh;
    kmrpta::ChosenFields chosen(contacts);
    chosen.load(fresh, PromptKind::Contact, kmrpta::promptMode(PromptKind::Contact, 4).defaults);
    EXPECT_EQ(names(chosen).join(u','),
        QStringLiteral(
            "Name,CompanyName,BusinessAddress1,BusinessAddress2,BusinessAddress3,BusinessCity,StatePostCode"));
    // load replaces what the list held: after the seven names above, mode 3 leaves 17 entries, not
    // 24.
    chosen.load(fresh, PromptKind::Contact, kmrpta::promptMode(PromptKind::Contact, 3).defaults);
    EXPECT_EQ(chosen.entries().size(), 17u);
    EXPECT_EQ(chosen.entries().front().name, QStringLiteral("ID"));
    chosen.load(fresh, PromptKind::Contact, kmrpta::promptMode(PromptKind::Contact, 12).defaults);
    const QStringList merge = names(chosen);
    for (const char *field : { "ID", "BusinessAddress1", "Phone1", "Fax1", "Email1" })
        EXPECT_TRUE(merge.contains(QLatin1String(field))) << field;
    EXPECT_FALSE(merge.contains(QStringLiteral("Phone2")));

    kmrpta::ChosenFields firms(companies);
    firms.load(fresh, PromptKind::Company, kmrpta::promptMode(PromptKind::Company, 4).defaults);
    EXPECT_EQ(names(firms).join(u','),
        QStringLiteral(
            "ID,CompanyName,BusinessAddress1,BusinessAddress2,BusinessAddress3,BusinessPostCode,StatePostCode"));

    // A record whose first number is 0 lists the defaults even with later entries set.
    kmcrm::ReportSettings gap;
    // Only the first number decides. Slot 0 is still 0 here, so the Name in slot 3 is ignored and
    // 17 defaults come back instead of one entry.
    gap.R_FIELDNO[3] = 3;
    gap.R_FIELDNAME[3] = "Name";
    chosen.load(gap, PromptKind::Contact, kmrpta::PromptMode::Defaults::General);
    EXPECT_EQ(chosen.entries().size(), 17u);
}

TEST_F(CriteriaPrompt, ModesShowTheirTabs)
{
    const kmrpta::PromptMode seven = kmrpta::promptMode(PromptKind::Contact, 7);
    EXPECT_FALSE(seven.profile);
    EXPECT_TRUE(seven.fieldList && seven.mailingLabel && seven.product);
    EXPECT_FALSE(seven.order || seven.phone);
    EXPECT_EQ(seven.fieldTab, QStringLiteral("Select Printed Fields"));
    const kmrpta::PromptMode two = kmrpta::promptMode(PromptKind::Contact, 2);
    EXPECT_TRUE(two.phone && two.order && two.product);
    EXPECT_FALSE(two.fax);
    // A mode number means something only together with its kind: mode 2 has the order tab for
    // contacts but not for companies.
    EXPECT_FALSE(kmrpta::promptMode(PromptKind::Company, 2).order);
    EXPECT_EQ(kmrpta::promptMode(PromptKind::Contact, 9).heading, QStringLiteral("Member Group : "));
    EXPECT_EQ(kmrpta::promptMode(PromptKind::Company, 1).heading, QStringLiteral("Mail List : "));
    const kmrpta::PromptMode other = kmrpta::promptMode(PromptKind::Company, 12);
    EXPECT_TRUE(other.profile);
    EXPECT_FALSE(other.fieldList || other.product || other.phone);
}

TEST_F(CriteriaPrompt, ARecordsFieldsComeBackInOrderWithTheirNumbersWhateverTheirLength)
{
    kmcrm::ReportSettings record;
    // At 29 characters this is longer than the 25 that store keeps of a name.
    const QString longLabel = QStringLiteral("A user field label of thirty.");
    record.R_FIELDNO[0] = 13;
    record.R_FIELDNAME[0] = "Category";
    record.R_FIELDNO[1] = 1001;
    record.R_FIELDNAME[1] = longLabel;
    // A zero after a filled first slot neither ends the reading nor brings in the defaults. The
    // entries close up, so Name moves from slot 3 to index 2.
    record.R_FIELDNO[2] = 0; // skipped
    record.R_FIELDNO[3] = 3;
    record.R_FIELDNAME[3] = "Name";
    kmrpta::ChosenFields chosen(contacts);
    chosen.load(record, PromptKind::Contact, kmrpta::PromptMode::Defaults::General);
    ASSERT_EQ(chosen.entries().size(), 3u);
    EXPECT_EQ(chosen.entries()[2].name, QStringLiteral("Name"));
    kmcrm::ReportSettings out;
    // Filling the target with 9 first makes the zeros expected in slots 3 and 99 prove that store
    // clears the unused numbers up to the last slot.
    out.R_FIELDNO.fill(9);
    chosen.store(out);
    EXPECT_EQ(out.R_FIELDNO[0], 13);
    // Found again by its number, so the catalogue's whole name, not the record's cut one, is
    // stored (cut to 25) on the next OK.
    ASSERT_TRUE(contacts.entry(1001));
    EXPECT_EQ(out.R_FIELDNAME[1].str(), rt::clip(contacts.entry(1001)->FIELDNAME.str()).left(25));
    EXPECT_EQ(out.R_FIELDNO[1], 1001);
    EXPECT_EQ(out.R_FIELDNO[2], 3);
    EXPECT_EQ(out.R_FIELDNO[3], 0);
    EXPECT_EQ(out.R_FIELDNO[99], 0);
}

TEST_F(CriteriaPrompt, AddMoveRemoveAndAViewSet)
{
    kmrpta::ChosenFields chosen(contacts);
    chosen.load(kmcrm::ReportSettings(), PromptKind::Contact, kmrpta::PromptMode::Defaults::None);
    EXPECT_TRUE(chosen.entries().empty());
    // add takes a position in FILFIELDQ, not a field number such as 3 or 201.
    const std::size_t general = indexOf(contacts, "General");
    ASSERT_LT(general, contacts.FILFIELDQ.size());
    ASSERT_EQ(contacts.FILFIELDQ[general].TREELEVEL, 1);
    // add returns how many fields it really added. The General group brings 17; a second try
    // brings 0, and so does Name, which came with the group. Phone1 is new, making 18.
    EXPECT_EQ(chosen.add(general), 17);
    EXPECT_EQ(chosen.add(general), 0);
    EXPECT_EQ(chosen.add(indexOf(contacts, "Name")), 0);
    EXPECT_EQ(chosen.add(indexOf(contacts, "Phone1")), 1);
    EXPECT_EQ(chosen.entries().size(), 18u);

    // The moves return the entry's resulting index, so a caller can keep it selected. With 18
    // entries, 17 can't go down and 0 can't go up, and both stay put; moving 17 up gives 16.
    EXPECT_EQ(chosen.moveDown(17), 17u);
    EXPECT_EQ(chosen.moveUp(0), 0u);
    EXPECT_EQ(chosen.moveUp(17), 16u);
    EXPECT_EQ(chosen.entries()[16].name, QStringLiteral("Phone1"));
    chosen.remove(0);
    EXPECT_EQ(chosen.entries().front().name, QStringLiteral("Name"));
    EXPECT_EQ(chosen.entries().size(), 17u);

    // Slots of 10: 3 (Name), a number the catalogue lacks, a blank slot, 201 (Phone1).
    const QString memo = QStringLiteral("3         9999                201       ");
    // The view set replaces the 17 entries still listed, and the unknown number and the blank slot
    // are passed over without ending the reading.
    chosen.fromViewSet(memo);
    EXPECT_EQ(names(chosen).join(u','), QStringLiteral("Name,Phone1"));
}

TEST(CriteriaPromptOrder, TheChoicesBecomeExpressionsAndOnlyTheyReachAReport)
{
    EXPECT_EQ(kmrpta::orderExpression(PromptKind::Contact, QStringLiteral("BusinessCity"), QStringLiteral("Type")),
        QStringLiteral("wkmtmp1:city,wkmtmp1:grp"));
    // The kind picks the prefix, wkmtmp1 for contacts and wkmtmp4 for companies. The contact
    // choice Type and the company choice Group both end in grp.
    EXPECT_EQ(kmrpta::orderExpression(PromptKind::Company, QStringLiteral("BusinessCity"), QStringLiteral("Group")),
        QStringLiteral("wkmtmp4:city,wkmtmp4:grp"));
    EXPECT_EQ(kmrpta::sortPairs(PromptKind::Contact).size(), 19u);
    EXPECT_EQ(kmrpta::sortPairs(PromptKind::Company).size(), 12u);
    EXPECT_EQ(kmrpta::sortPairs(PromptKind::Contact).front().name, QStringLiteral("AssignTo"));

    const auto order = kmrpta::reportOrder(PromptKind::Contact, QStringLiteral("wkmtmp1:city,wkmtmp1:grp"));
    // The result has to be ok before it is dereferenced, hence ASSERT and not EXPECT.
    ASSERT_TRUE(order.ok());
    ASSERT_EQ(order->size(), 2u);
    EXPECT_EQ(order->at(1).field.toLower(), QStringLiteral("wkmtmp1:grp"));
    // Refused in turn: a known field with extra text behind it, a company field under the contact
    // kind, and display names in place of expressions.
    for (const char *text : { "wkmtmp1:city; drop table km_contact", "wkmtmp4:city", "Name,ID" })
        EXPECT_FALSE(kmrpta::reportOrder(PromptKind::Contact, QLatin1String(text)).ok()) << text;
}

TEST(CriteriaPromptFillings, RangesAndDatePairs)
{
    EXPECT_EQ(kmrpta::highestId(), QString(10, QChar(0xFF)));
    EXPECT_EQ(kmrpta::highestName().left(17), QString(17, QChar(0xFF)));
    // Together with the line above, this shows that nothing but clippable padding follows the 17
    // high characters.
    EXPECT_EQ(rt::clip(kmrpta::highestName()).size(), 17);
    EXPECT_EQ(kmrpta::openEndDate(), rt::makeDate(2200, 1, 1));
    // Zero stands for an empty date. Both empty or both filled is no gap; otherwise the result
    // names the empty side, so (5, 0) gives To.
    EXPECT_EQ(kmrpta::pairGap(0, 0), kmrpta::PairGap::None);
    EXPECT_EQ(kmrpta::pairGap(5, 9), kmrpta::PairGap::None);
    EXPECT_EQ(kmrpta::pairGap(5, 0), kmrpta::PairGap::To);
    EXPECT_EQ(kmrpta::pairGap(0, 9), kmrpta::PairGap::From);
}

} // namespace
