// Writing the items of a field group with the progress window.
#include "tests/support/crmfixture.h"

#include "crm/lists/itemsprogress.h"
#include "objects/contacts/userfields.h"

using namespace kmdata;

namespace
{

// Adds two labelled date fields to a field group, writes them through the progress window and
// loads the group again to see that both labels arrived and that the progress callback was
// dropped.
class ItemsProgress : public testsupport::CrmTest
{
};

TEST_F(ItemsProgress, TheItemsAreWrittenAndTheCallerSeesTheResult)
{
    abc::FileManager &groups = opened(Access_HV_FLDGRP(*ctx));
    groups.PRIMEFIELDS();
    HV_FLDGRP_RECORD(*ctx).FIELD_GRP = "CompanyProfile";
    ASSERT_TRUE(groups.insert().ok());

    CFLDGRPOBJ g(*ctx);
    ASSERT_EQ(g.INIT(GV_CSYSTEM), 0);
    g.LOAD("CompanyProfile");
    g.ADDMISSINGITEMS(2, { "Date01", "Date02" }, { "Founded", "Audited" }, 4);
    ASSERT_EQ(saveItemsWithProgress(g), 0);
    EXPECT_FALSE(g.progress);
    // The labels are checked on a fresh load, after the save has returned.
    g.LOAD("CompanyProfile");
    EXPECT_EQ(g.USERDATELABEL[0].str(), QStringLiteral("Founded"));
    EXPECT_EQ(g.USERDATELABEL[1].str(), QStringLiteral("Audited"));
}

} // namespace
