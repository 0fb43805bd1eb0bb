/*
 * Tests the lookups and forms that maintain the KM_CTRL code table, where a short type such as
 * "MD5" decides titles, prompts, rights and whether the user sees a code at all. Most tests
 * register a handler for the lookup window and another for the form it opens, call the lookup with
 * a type, and then read the table back through stored(). The form opens while the lookup's handler
 * is still inside its button press, so both handlers must be registered before the call. The rest
 * check the text and rights functions, the code generator and the command dispatcher directly.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "sys/records.h"
#include "sys/kmsys.h"
#include "sys/lookups/controlcodes.h"
#include "sys/overwrite.h"
#include "sys/settings/settings.h"

#include "data/kmdata.h"
#include <QAbstractButton>
#include <QDir>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSet>

namespace
{

// stored() and addCode() go to the table itself and not through a window, so a test can tell what
// was saved from what a list shows.
class ControlCodes : public LookupInstallation
{
protected:
    // The codes of a type in code order, as "CODE=Description".
    QStringList stored(const QString &type)
    {
        abc::FileManager &file = kmdata::Access_KM_CTRL(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::KM_CTRL_RECORD(ctx);
        QStringList out;
        // Clearing first leaves the rest of the key blank, so reading starts at the lowest code of
        // the type.
        file.clearBuffer();
        rec.TYPE1 = type;
        file.setFrom(file.info().keyIndex("PK_TYPE1"), 1);
        // The key runs on into the next type, so the type is compared after each read; a failed
        // read ends the loop at the end of the table.
        while (file.next().ok() && rec.TYPE1 == type)
            out.append(rec.CODESTR.str() + QLatin1Char('=') + rec.DESC1.str());
        return out;
    }

    // Skips the form and its checks, so a test can set up any code it likes. The OID is returned
    // for tests that link another record to the code.
    QString addCode(const QString &type, const QString &code, const QString &desc)
    {
        abc::FileManager &file = kmdata::Access_KM_CTRL(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::KM_CTRL_RECORD(ctx);
        file.clearBuffer();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = type;
        rec.CODESTR = code;
        rec.DESC1 = desc;
        EXPECT_TRUE(file.insert().ok());
        return rec.OID.str();
    }
};

TEST_F(ControlCodes, EachTypeHasItsTitlesPromptsAndRights)
{
    // Empty braces for the rights mean that the type has no right numbers of its own.
    struct Case {
        const char *type;
        const char *lookupTitle;
        const char *formTitle;
        const char *codePrompt;
        kmsys::CodeRights rights;
    };
    // Form titles begin with a blank because the form puts its action in front: "Adding a" and "
    // Contact Lead Source" make "Adding a Contact Lead Source". MD4 has its own form title but a
    // generic lookup title, and the unknown ZZ1 falls back to generic text in both.
    const Case code[] = {
        { "MC1", "Company Category Codes", " Company Category Code", "Category Code:", {} },
        { "MC2", "Company Group Codes", " Company Group Code", "Group Code:", {} },
        { "MD1", "Contact Category Codes", " Contact Category Code", "Category Code:", {} },
        { "MD2", "Contact Type Codes", " Contact Type Code", "Type Code:", {} },
        { "MD3", "Activity Type Codes", " Activity Type Code", "Type Code:", { 1211, 1212, 1213 } },
        { "MD4", "Control Codes MD4", " Broadcast Email Response Type Code", "Type Code:", { 1221, 1222, 1223 } },
        { "MD8", "Projects", " Project Record", "Project Code:", { 1231, 1232, 1233 } },
        { "MD9", "Activity Priority", " Activity Priority Record", "Priority value:", { 1202, 1203, 1204 } },
        { "ME1", "Member Group Codes", " Control Code - ME1", "Code:", {} },
        { "ME3", "Delivery Payment Term Codes", " Delivery Payment Term Record", "Payment Term Code:", {} },
        { "ZZ1", "Control Codes ZZ1", " Control Code - ZZ1", "Code:", {} },
    };
    for (const Case &c : code) {
        EXPECT_EQ(kmsys::controlCodeTitle(c.type), QString::fromLatin1(c.lookupTitle)) << c.type;
        EXPECT_EQ(kmsys::controlCodeFormText(c.type).title, QString::fromLatin1(c.formTitle)) << c.type;
        EXPECT_EQ(kmsys::controlCodeFormText(c.type).codePrompt, QString::fromLatin1(c.codePrompt)) << c.type;
        EXPECT_EQ(kmsys::controlCodeRights(c.type), c.rights) << c.type;
    }
    // The same checks for the lookups that work by description. They have a separate set of
    // functions, and a type can differ between the two: ME1 has no rights and a generic form title
    // above, but three rights and its own title here.
    struct DescCase {
        const char *caption;
        const char *type;
        const char *lookupTitle;
        const char *formTitle;
        const char *prompt;
        const char *picture;
        kmsys::CodeRights rights;
    };
    // The N and O types are user fields, and the caption goes between the brackets. Without one,
    // the number from the type is used, so N07 gives "[07]"; "Hobby   " loses its trailing blanks.
    // N51 gets the generic lookup title but still has a user field form title. Titles are compared
    // letter by letter, so the odd capitals in "FIeld" are part of the expected text.
    const DescCase desc[] = {
        { "", "MC3", "Knowledgebase Sections", " Knowledgebase Section Record", "Section:", "@s30",
            { 1411, 1412, 1413 } },
        { "", "MC4", "Knowledgebase Keywords", " Knowledgebase Keyword Record", "Keyword:", "@s30",
            { 1421, 1422, 1423 } },
        { "", "MC5", "Document Groups", " Document Group Record", "Document Group:", "@s30", {} },
        { "", "MD5", "Contact Lead Sources", " Contact Lead Source", "Lead Source:", "@s20", {} },
        { "", "MD6", "Favorite Web Sites Category", " Favorite Web Site Category Record", "Category:", "@s30",
            { 2411, 2412, 2413 } },
        { "", "MD7", "Favorite Web Sites Group", " Favorite Web Site Group Record", "Group:", "@s30",
            { 2421, 2422, 2423 } },
        { "", "ME1", "Member Group", " Member Group Record", "Group:", "@s30", { 1151, 1152, 1153 } },
        { "", "ME4", "Opportunity Process", " Opportunity Process Record", "Description:", "@s30", {} },
        { "", "ME5", "Opportunity Stage", " Opportunity Stage Record", "Description:", "@s30", {} },
        { "", "ME6", "Contact Relationship", " Contact Relationship Record", "Relationship:", "@s30",
            { 6011, 6012, 6013 } },
        { "", "N07", "Contact Profile User FIeld [07]", " Contact User field [07] Lookup Record",
            "Description:", "@s40", {} },
        { "Hobby   ", "N07", "Contact Profile User FIeld [Hobby]", " Contact User field [07] Lookup Record",
            "Description:", "@s40", {} },
        { "Region", "O50", "Company Profile User FIeld [Region]", " Company User field [50] Lookup Record",
            "Description:", "@s40", {} },
        { "", "N51", "Control Codes N51", " Contact User field [51] Lookup Record", "Description:", "@s40", {} },
        { "", "ZZ1", "Control Codes ZZ1", " Control Code ZZ1", "Description:", "@s30", {} },
    };
    for (const DescCase &c : desc) {
        EXPECT_EQ(kmsys::controlDescTitle(c.caption, c.type), QString::fromLatin1(c.lookupTitle)) << c.type;
        // The form text depends on the type alone, which is why both N07 rows expect the same form
        // title whatever their caption.
        const kmsys::CodeFormText text = kmsys::controlDescFormText(c.type);
        EXPECT_EQ(text.title, QString::fromLatin1(c.formTitle)) << c.type;
        EXPECT_EQ(text.descPrompt, QString::fromLatin1(c.prompt)) << c.type;
        EXPECT_EQ(text.descPicture, QString::fromLatin1(c.picture)) << c.type;
        EXPECT_EQ(kmsys::controlDescRights(c.type), c.rights) << c.type;
    }
}

TEST_F(ControlCodes, TheGenericTitledCodeTypeAddsACodeUnderItsOwnFormTitle)
{
    GV_CSYSTEM.UP.USERID = "KORBEL"; // every right
    // Pressing Insert runs the whole UpdateControlCode handler before it returns, so the next line
    // already finds the new code in the list.
    windows.on("Valid_KmControlCode", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Control Codes MD4"));
        EXPECT_TRUE(w.press("Insert"));
        EXPECT_EQ(column(lookup(w), 0), QStringList { "BOUNCE" });
        w.press("Close");
    });
    windows.on("UpdateControlCode", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Broadcast Email Response Type Code"));
        EXPECT_TRUE(w.setFieldText("CODESTR", "BOUNCE"));
        EXPECT_TRUE(w.setFieldText("DESC1", "Bounced"));
        EXPECT_TRUE(w.press("OK"));
    });
    Valid_KmControlCode(window, QString(), "MD4");
    EXPECT_EQ(stored("MD4"), QStringList { "BOUNCE=Bounced" });
}

TEST_F(ControlCodes, DefaultCodesAreCreatedOnceOnOpening)
{
    // The first opening creates the seven defaults. The second has to find them and add none, so
    // the table still holds seven afterwards.
    for (int i = 0; i < 2; ++i) {
        windows.on("Valid_KmControlCode", [](ui::WindowManager &w) { EXPECT_EQ(column(lookup(w), 1).size(), 7); });
        Valid_KmControlCode(window, QString(), "MD3");
    }
    EXPECT_EQ(stored("MD3").size(), 7);
    windows.on("Valid_Carrier", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Shipment Carrier Code"));
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "DHL", "FEDEX", "OWN COLL.", "POST", "UPS" }));
        EXPECT_FALSE(w.isVisible("Cancel"));
        EXPECT_TRUE(w.press("Close"));
    });
    // With this request the carrier window is titled for selecting; without it, as in the address
    // test below, it is titled "Shipment Carriers". Close then counts as cancelling, since nothing
    // was chosen.
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_Carrier(window, QString(), "ME2");
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);
    EXPECT_EQ(stored("ME2").size(), 5);
}

// MD3 has its own right numbers and the clerk is given none of them here. Change therefore ends in
// the no-access message, while Select still works, because picking a code changes nothing.
TEST_F(ControlCodes, AUserWithoutTheChangeRightSelectsButCannotChange)
{
    windows.on("Valid_KmControlCode", [](ui::WindowManager &w) {
        // highlightRow() returns the row it found, so this checks the order of the default codes
        // as well.
        EXPECT_EQ(highlightRow(lookup(w), 0, "CALL IN"), 1); // after APPTMT
        EXPECT_TRUE(w.press("Change"));
        EXPECT_TRUE(w.press("Select"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_KmControlCode(window, QString(), "MD3");
    EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // The chosen code stays in the record buffer for the caller, with the description that the
    // defaults gave it.
    EXPECT_EQ(kmdata::KM_CTRL_RECORD(kmsys::records(window)).DESC1.str(), QStringLiteral("Call in"));
}

TEST_F(ControlCodes, APriorityTakesOneDigitAndADisplayCode)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    windows.on("Valid_KmControlCode", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Activity Priority"));
        // Column 2 holds the short display text; the three defaults already have one.
        EXPECT_EQ(column(lookup(w), 2), (QStringList { "High", "Med", "Low" }));
        EXPECT_TRUE(w.press("Insert"));
        w.press("Close");
    });
    windows.on("UpdateControlCode", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.isVisible("DESC3"));
        EXPECT_TRUE(w.setFieldText("CODESTR", "4"));
        EXPECT_TRUE(w.setFieldText("DESC1", "Whenever"));
        EXPECT_TRUE(w.setFieldText("DESC3", "Any"));
        EXPECT_TRUE(w.press("OK"));
    });
    Valid_KmControlCode(window, QString(), "MD9");
    // stored() lists in code order, so the new "4" is the fourth row, after the three defaults.
    EXPECT_EQ(stored("MD9").value(3), QStringLiteral("4=Whenever"));
}

TEST_F(ControlCodes, ALeadSourceGetsAHiddenGeneratedCodeAndNamesMayRepeat)
{
    // A handler serves one opening, so both are registered again on each pass.
    for (int i = 0; i < 2; ++i) {
        windows.on("Valid_KmControlDesc", [](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Contact Lead Sources"));
            EXPECT_TRUE(w.press("Insert"));
        });
        windows.on("UpdateControlDesc", [](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Adding a Contact Lead Source"));
            // The form has no code field at all for this type: the user enters only a name, and
            // the code is generated.
            EXPECT_EQ(w.control("CODESTR"), nullptr);
            EXPECT_TRUE(w.setFieldText("DESC1", "Trade fair"));
            EXPECT_TRUE(w.press("OK"));
        });
        Valid_KmControlDesc(window, QString(), "MD5");
    }
    const QStringList rows = stored("MD5");
    ASSERT_EQ(rows.size(), 2);
    // Each row reads "CODE=Description", so a first "=" at position 15 means a code of 15
    // characters.
    EXPECT_EQ(rows.at(0).indexOf(u'='), 15);
    // Both descriptions are "Trade fair", so the rows can differ only in their generated codes.
    EXPECT_NE(rows.at(0), rows.at(1));
}

TEST_F(ControlCodes, AStageKeepsItsOwnSequenceButNotAnothers)
{
    addCode("ME5", "1", "Prospect");
    addCode("ME5", "2", "Proposal");
    windows.on("Valid_KmControlDesc", [](ui::WindowManager &w) {
        // "Proposal" sorts before "Prospect", because "p" comes before "s" at the fifth letter, so
        // sequence 2 is listed above 1.
        EXPECT_EQ(column(lookup(w), 1), (QStringList { "2", "1" })); // by description
        EXPECT_EQ(highlightRow(lookup(w), 0, "Proposal"), 0);
        EXPECT_TRUE(w.press("Change"));
        w.press("Close");
    });
    windows.on("UpdateControlDesc", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Opportunity Stage Record"));
        EXPECT_EQ(w.fieldText("CODESTR"), QStringLiteral("2"));
        // Sequence 1 belongs to "Prospect", so OK gives the message and the form stays open for a
        // correction.
        EXPECT_TRUE(w.setFieldText("CODESTR", "1"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        // Going back to 2 must be accepted although that number is in the table: it is this
        // record's own, and the duplicate check may not count it.
        EXPECT_TRUE(w.setFieldText("CODESTR", "2"));
        EXPECT_TRUE(w.setFieldText("DESC1", "Proposal sent"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    Valid_KmControlDesc(window, QString(), "ME5");
    EXPECT_EQ(messages.texts(), QStringList { "Sequence number already exists" });
    EXPECT_EQ(stored("ME5"), (QStringList { "1=Prospect", "2=Proposal sent" }));
}

// A linked code is refused before the delete question is put, so the user is never asked to
// confirm something that cannot happen.
TEST_F(ControlCodes, AProcessOrStageStillLinkedIsNotDeletedAndNothingIsAsked)
{
    struct Case {
        const char *type;
        std::int16_t link;
        const char *text;
    };
    const Case cases[] = { { "ME4", 163, "Opportunity record exists, cannot delete process record." },
        { "ME5", 164, "Opportunity record exists, cannot delete stage record." } };
    abc::FileManager &links = kmdata::Access_KM_LINK2(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
    for (const Case &c : cases) {
        // Messages are counted per case, so those of the previous type must be gone first.
        messages.clear();
        const QString used = addCode(c.type, "1", "Used");
        addCode(c.type, "2", "Unused");
        auto &link = kmdata::KM_LINK2_RECORD(ctx);
        links.clearBuffer();
        // The link type is what ties the row to a process (163) or a stage (164), and OID1 names
        // the code in use. OID2 is just a fresh OID: the guard goes by the link row, and no
        // opportunity record is needed.
        link.TYPE1 = c.link;
        link.OID1 = used;
        link.OID2 = GV_CSYSTEM.GETOID(2);
        ASSERT_TRUE(links.insert().ok());
        // Answers are used in order: Ok closes the refusal for the linked code, Yes confirms
        // deleting the unused one.
        messages.answer(rt::Button::Ok).answer(rt::Button::Yes);
        windows.on("Valid_KmControlDesc", [](ui::WindowManager &w) {
            highlightRow(lookup(w), 0, "Used");
            EXPECT_TRUE(w.press("Delete"));
            highlightRow(lookup(w), 0, "Unused");
            EXPECT_TRUE(w.press("Delete"));
            w.press("Close");
        });
        Valid_KmControlDesc(window, QString(), c.type);
        EXPECT_EQ(messages.texts().value(0), QString::fromLatin1(c.text));
        EXPECT_EQ(messages.count(), 2); // the guard's box, then one confirmation for the unused code
        // Only the linked code is left, so the refusal did not keep the next delete from working.
        EXPECT_EQ(stored(c.type), QStringList { "1=Used" });
    }
}

TEST_F(ControlCodes, ACarrierKeepsItsAddress)
{
    windows.on("Valid_Carrier", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Shipment Carriers"));
        EXPECT_TRUE(w.isVisible("Help"));
        EXPECT_TRUE(w.press("Insert"));
        w.press("Close");
    });
    windows.on("UpdateCarrier", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Shipment Carrier Record"));
        EXPECT_TRUE(w.isVisible("Help"));
        EXPECT_EQ(w.helpTopic(), QStringLiteral("kestrova.chm::ControlCode\\Shipment_Carriers.htm"));
        EXPECT_TRUE(w.setFieldText("CODESTR", "TNT"));
        EXPECT_TRUE(w.setFieldText("DESC1", "TNT Express"));
        EXPECT_TRUE(w.setFieldText("STR1", "555 0100"));
        // The line break is part of the test: the address has to come back from the table as two
        // lines.
        EXPECT_TRUE(w.setFieldText("MEMO1", "1 Depot Road\nHarbour Town"));
        EXPECT_TRUE(w.press("OK"));
    });
    Valid_Carrier(window, QString(), "ME2");
    abc::FileManager &file = kmdata::Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    auto &rec = kmdata::KM_CTRL_RECORD(ctx);
    // Clears what earlier reads left in the buffer, so the phone and address checked below can
    // only come from the fetched row. Type and code together form the key.
    file.clearBuffer();
    rec.TYPE1 = "ME2";
    rec.CODESTR = "TNT";
    ASSERT_TRUE(file.fetch("PK_TYPE1").ok());
    EXPECT_EQ(rec.STR1.str(), QStringLiteral("555 0100"));
    EXPECT_EQ(rec.MEMO1.str(), QStringLiteral("1 Depot Road\nHarbour Town"));
}

TEST_F(ControlCodes, TheDispatcherOpensTheCodeTablesUnderTheirRights)
{
    // Run before any right is granted, so command 12 has to be refused. The same command opens its
    // window further down, once 6010 is granted.
    KMSYS(QString(), QString(), 12);
    EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
    grant(clerkOid, 1801, "Yes", "Opportunity processes");
    grant(clerkOid, 1810, "Yes", "Opportunity stages");
    grant(clerkOid, 6010, "Yes", "Contact relationships");
    struct Case {
        std::int16_t command;
        const char *title;
    };
    // Commands 10, 11 and 12 rely on the three grants above; 6 opens the carriers without one.
    const Case cases[] = { { 6, "Shipment Carriers" }, { 10, "Opportunity Process" }, { 11, "Opportunity Stage" },
        { 12, "Contact Relationship" } };
    for (const Case &c : cases) {
        KMSYS(QString(), QString(), c.command);
        // These windows are still open when KMSYS returns, so no handler is used: each is looked
        // up among the visible top-level widgets by its title.
        QWidget *opened = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String(c.title))
                opened = w;
        ASSERT_NE(opened, nullptr) << c.title;
        opened->close();
        // Lets the close finish before the next command runs, so an old window does not linger
        // into the next case.
        QApplication::processEvents();
    }
}

TEST_F(ControlCodes, TheUserPreferencesPickAMemberGroupFromTheCodeLookup)
{
    addCode("ME1", "GOLD", "Gold members");
    addCode("ME1", "SILVER", "Silver members");
    // Comes before the preferences are opened, so their lookup button has a lookup to call.
    kmsys::installLookups();
    // The user's ini file is placed in this folder, which may not exist yet; mkpath() also
    // succeeds when it does.
    QDir().mkpath(GV_CSYSTEM.systemFolder());
    GV_USERINI = QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("CLERK.ini"));
    auto prefs = makeUserPreference(window);
    ASSERT_TRUE(prefs->open());
    qobject_cast<QAbstractButton *>(prefs->control(QStringLiteral("WORKPLACECONTACTGROUP_3")))->click();
    // Registered just before the click, which opens the lookup and returns once it is closed.
    windows.on("Valid_KmControlCode", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Member Group Codes"));
        highlightRow(lookup(w), 0, "SILVER");
        EXPECT_TRUE(w.press("Select"));
    });
    // The button is on a tab page that is not in front.
    qobject_cast<QAbstractButton *>(prefs->control(QStringLiteral("LookupMemberGroup")))->click();
    // The field receives the code, not the description "Silver members".
    EXPECT_EQ(prefs->fieldText(QStringLiteral("MEMBERGRP")), QStringLiteral("SILVER"));
    prefs->press(QStringLiteral("Cancel"));
    // The ini path is global, so it is emptied again for the tests that follow.
    GV_USERINI = QString();
}

TEST_F(ControlCodes, GeneratedCodesDrawnAtOnceDifferAndATakenOneIsReplaced)
{
    QSet<QString> drawn;
    // The codes are drawn without a pause, so a generator relying on a coarse clock alone would
    // repeat itself. The set drops duplicates, so a size of five means that all of them differ.
    for (int i = 0; i < 5; ++i) {
        const QString code = kmsys::generatedCode();
        EXPECT_EQ(code.size(), 15);
        drawn.insert(code);
    }
    EXPECT_EQ(drawn.size(), 5);
    const QString taken = kmsys::generatedCode();
    addCode("MD5", taken, "Trade fair");
    // The proposed code is already stored under MD5, so a different one has to come back.
    const QString free = kmsys::freeGeneratedCode(window, "MD5", taken);
    EXPECT_NE(free, taken);
    // A code that nobody has stored is returned unchanged, so a replacement is drawn only when it
    // is needed.
    EXPECT_EQ(kmsys::freeGeneratedCode(window, "MD5", free), free);
}

} // namespace
