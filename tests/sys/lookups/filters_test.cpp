/*
 * Checks the contact and company filter lookups, which share the table KM_FILHDR and differ in the
 * FILTER_TYPE they list, and the small window that asks how records are to be selected. The
 * fixture stores filters of both types for several users before each test. Handlers then act on
 * each window while the lookup call is running, and the answer is read afterwards from
 * GLOBALRESPONSE, the record buffer or the return value.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/km_filhdr.h"
#include "sys/records.h"
#include "sys/lookups/filters.h"

namespace
{

QStringList rows(kmsys::LookupWindow &w)
{
    QStringList out;
    for (int r = 0; r < w.browse().rowCount(); ++r)
        out.append(w.browse().rowTexts(r).join(u'/'));
    return out;
}

class FilterLookups : public LookupInstallation
{
protected:
    // Type 10 is listed by the contact lookup and type 11 by the company lookup. The rows go in
    // unsorted and mixed, so the order expected below can't come from the order of insertion.
    void SetUp() override
    {
        LookupInstallation::SetUp();
        addFilter(10, "Newsletter readers", "ANNA");
        addFilter(11, "Key accounts", "ANNA");
        addFilter(10, "Lapsed customers", "BORIS");
        addFilter(10, "Newsletter readers", "CLERK");
        addFilter(11, "Suppliers", "BORIS");
    }

    void addFilter(std::int16_t type, const char *desc, const char *user)
    {
        abc::FileManager &file = kmdata::Access_KM_FILHDR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::KM_FILHDR_RECORD(ctx);
        // Comes before the assignments, so that priming can't overwrite them.
        file.PRIMEFIELDS();
        // A new OID for each record keeps the two "Newsletter readers" filters apart.
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.FILTER_TYPE = type;
        rec.FILTER_DESC = desc;
        rec.USER_ID = user;
        ASSERT_TRUE(file.insert().ok());
    }
};

TEST_F(FilterLookups, EachLookupListsEveryUsersFiltersOfItsOwnType)
{
    windows.on("Valid_ContactFilter", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select A Contact Filter"));
        EXPECT_EQ(rows(lookup(w)),
            (QStringList { "Lapsed customers/BORIS", "Newsletter readers/ANNA", "Newsletter readers/CLERK" }));
        EXPECT_TRUE(w.setFieldText("Find", "N"));
        EXPECT_EQ(lookup(w).browse().highlighted(), 1);
        // "N" stops at row 1, which is ANNA's filter. Moving on to row 2 shows that Select takes
        // the highlighted row and not the one the locator found: the buffer must then hold CLERK.
        lookup(w).browse().highlight(2);
        EXPECT_TRUE(w.press("Select"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_ContactFilter(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(kmdata::KM_FILHDR_RECORD(kmsys::records(window)).USER_ID.str(), QStringLiteral("CLERK"));

    windows.on("Valid_CompanyFilter", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select A Company Filter"));
        EXPECT_EQ(rows(lookup(w)), (QStringList { "Key accounts/ANNA", "Suppliers/BORIS" }));
        EXPECT_FALSE(w.isVisible("Cancel"));
        EXPECT_FALSE(w.isVisible("Insert"));
        EXPECT_TRUE(w.press("Close"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_CompanyFilter(window);
    // This lookup has no Cancel button, so Close in select mode has to answer RequestCancelled.
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);

    // Outside select mode Select stays.
    windows.on("Valid_CompanyFilter", [](ui::WindowManager &w) { EXPECT_TRUE(w.isVisible("Select")); });
    Valid_CompanyFilter(window);
}

TEST_F(FilterLookups, TheSelectionMethodIsRangeFilterOrNone)
{
    struct Case {
        const char *button;
        std::int16_t result;
    };
    // The empty name stands for closing the window without pressing a button, which must return 0.
    const Case cases[] = { { "Range", 1 }, { "Filter", 2 }, { "", 0 } };
    for (const Case &c : cases) {
        windows.on("GetSelectType", [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Choose Record Selection Method"));
            EXPECT_EQ(w.fieldText("Range"), QStringLiteral("Range based selection"));
            // The two trailing spaces belong to the caption and are compared too.
            EXPECT_EQ(w.fieldText("Filter"), QStringLiteral("Filter based selection  "));
            if (*c.button)
                EXPECT_TRUE(w.press(QString::fromLatin1(c.button)));
            else
                w.close();
        });
        window.GLOBALREQUEST() = ui::SelectRecord;
        EXPECT_EQ(GetSelectType(window, 0), c.result) << c.button;
    }
}

} // namespace
