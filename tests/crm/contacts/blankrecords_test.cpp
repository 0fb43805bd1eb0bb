// A record is known by its name or code: the forms refuse to save one without it.

#include "tests/crm/formsfixture.h"

#include "crm/codes/codetablewindows.h"
#include "crm/companies/companyform.h"
#include "crm/contacts/contactform.h"
#include "crm/kmcrm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "sys/records.h"
#include "sys/autono.h"

#include <functional>

namespace
{

using namespace kmdata;

// Works by difference: a refused save must leave the row count of its table where it stood before
// the form opened.
class BlankRecords : public CrmForms
{
protected:
    // The count starts at -1, so a failed read, which does not stop the test, cannot pass for an
    // empty table.
    std::int64_t rows(abc::FileManager &file)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        std::int64_t n = -1;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }
};

TEST_F(BlankRecords, AFormWithoutTheNameOrCodeOfItsRecordSaysWhichAndSavesNothing)
{
    const struct {
        const char *procedure;
        std::function<void()> run;
        abc::FileManager &table;
        const char *field; // the entry that names the record
        const char *message;
    } cases[] = {
        { "UpdateContacts", [this] { UpdateContacts(window); }, Access_KM_CONTACT(ctx), "LAST_NAME",
            "A value for Full Name is required." },
        { "UpdateCompanyProfile", [this] { UpdateCompanyProfile(window); }, Access_KM_COMPANY(ctx), "COMPANY_NAME",
            "A value for Company is required." },
        { "UpdateControlCode", [this] { kmcrm::UpdateControlCode(window, QStringLiteral("MD1")); }, Access_KM_CTRL(ctx),
            "CODESTR", "A value for Category Code is required." },
        { "UpdateControlDesc", [this] { kmcrm::UpdateControlDesc(window, QStringLiteral("MC3")); }, Access_KM_CTRL(ctx),
            "DESC1", "A value for Section is required." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.procedure);
        // Counted per case, because the last two cases share KM_CTRL and the check must not depend
        // on what that table already holds.
        const std::int64_t before = rows(c.table);
        boxes.clear();
        // Stays false if the form does not open at all, so a handler that did not run fails the
        // check below.
        bool refused = false;
        windows.on(c.procedure, [&](ui::WindowManager &w) {
            // Blanks count as nothing.
            EXPECT_TRUE(w.setFieldText(c.field, QStringLiteral("   ")));
            EXPECT_TRUE(w.press("OK"));
            // Read between the two presses: an open form after OK means the save was refused, and
            // Cancel would close it.
            refused = w.isOpen();
            EXPECT_TRUE(w.press("Cancel"));
        });
        window.GLOBALREQUEST() = ui::InsertRecord;
        c.run();
        EXPECT_TRUE(refused);
        // The whole list is compared, so a second message beside the expected one fails too.
        EXPECT_EQ(boxes.texts(), QStringList { QString::fromLatin1(c.message) });
        EXPECT_EQ(rows(c.table), before);
    }

    // A contact named by its last name alone is a contact.
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("LAST_NAME", "Adams"));
        EXPECT_TRUE(w.press("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateContacts(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // One row in total also shows that the refused contact above left nothing behind.
    EXPECT_EQ(rows(Access_KM_CONTACT(ctx)), 1);
}

} // namespace
