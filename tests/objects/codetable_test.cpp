// Codes of the generic code table and the default codes.
#include "tests/support/crmfixture.h"

#include "objects/contacts/codetable.h"

using namespace kmdata;

namespace
{

class CodeTable : public testsupport::CrmTest
{
protected:
    // The codes of a type as "CODESTR=DESC1/DESC3", in key order.
    QStringList codes(const char *type)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(*ctx));
        KM_CTRL_Record &ctl = KM_CTRL_RECORD(*ctx);
        fm.clearBuffer();
        // The type goes in after clearBuffer(), which would blank it, and before setFrom(), which
        // starts reading from it.
        ctl.TYPE1 = type;
        fm.setFrom(fm.info().keyIndex("PK_TYPE1"), 1);
        QStringList out;
        // The type is checked on every row, because reading on in the key can pass from the last
        // code of this type into the next type.
        while (fm.next().ok() && ctl.TYPE1 == type) {
            // Suits only rows with a full id; a code added with an id such as "OID-1" would fail
            // here.
            EXPECT_EQ(ctl.OID.str().size(), 32);
            out << ctl.CODESTR.str() + u'=' + ctl.DESC1.str() + u'/' + ctl.DESC3.str();
        }
        return out;
    }
};

TEST_F(CodeTable, TheDefaultCodesOfEachTypeAreCreatedOnce)
{
    const struct {
        const char *type;
        QStringList rows;
    } cases[] = {
        { "MD3",
            { "APPTMT=Appointment/", "CALL IN=Call in/", "CALL OUT=Call Out/", "EMAIL_OUT=Email send out/",
                "FAX OUT=Fax Out/", "MEETING=Meeting/", "TO-DO=To Do/" } },
        { "MD9", { "1=High/High", "2=Medium/Med", "3=Low/Low" } },
        { "ME2", { "DHL=DHL/", "FEDEX=FEDEX/", "OWN COLL.=Own Collection/", "POST=POST/", "UPS=UPS/" } },
    };
    CCTRLOBJ ctl(*ctx);
    for (const auto &c : cases) {
        EXPECT_EQ(ctl.CREATEDEFAULTS(c.type), c.rows.size()) << c.type;
        // The type has its codes by now, so a second call must add none.
        EXPECT_EQ(ctl.CREATEDEFAULTS(c.type), 0) << c.type;
        EXPECT_EQ(codes(c.type), c.rows) << c.type;
    }
    // 7 + 3 + 5 rows: the repeated calls left no duplicates behind.
    EXPECT_EQ(count(Access_KM_CTRL(*ctx)), 15);
}

TEST_F(CodeTable, ATypeWithAnyCodeOrWithoutDefaultsGetsNothing)
{
    CCTRLOBJ ctl(*ctx);
    ASSERT_TRUE(ctl.ADDCODE(GV_CSYSTEM.GETOID(2), "MD3", "VISIT", "Site visit").ok());
    // One code of the user's own is enough to hold back all seven defaults of "MD3".
    EXPECT_EQ(ctl.CREATEDEFAULTS("MD3"), 0);
    EXPECT_EQ(codes("MD3"), QStringList({ "VISIT=Site visit/" }));
    EXPECT_EQ(ctl.CREATEDEFAULTS("MD1"), 0);
    EXPECT_EQ(count(Access_KM_CTRL(*ctx)), 1);
}

TEST_F(CodeTable, ADescriptionIsFoundByTypeAndCode)
{
    CCTRLOBJ ctl(*ctx);
    ASSERT_TRUE(ctl.ADDCODE("OID-1", "MC2", "WHOLESALE", "Wholesalers").ok());
    EXPECT_EQ(ctl.GETDESC("MC2", "WHOLESALE"), QStringLiteral("Wholesalers"));
    // An empty description does not tell a missing code from one without text; this flag does, and
    // each GETDESC sets it anew.
    EXPECT_EQ(ctl.KMCTRLLOADED, 1);
    EXPECT_EQ(ctl.GETDESC("MC2", "NO SUCH CODE"), QString());
    EXPECT_EQ(ctl.KMCTRLLOADED, 0);
    EXPECT_EQ(ctl.GETDESC("MC1", "WHOLESALE"), QString());
    // A code that is already there stays as it was.
    EXPECT_EQ(ctl.ADDCODE("OID-2", "MC2", "WHOLESALE", "Other").code, store::DuplicateKey);
    // The refused insert must not have replaced "Wholesalers" with "Other".
    EXPECT_EQ(ctl.GETDESC("MC2", "WHOLESALE"), QStringLiteral("Wholesalers"));
}

} // namespace
