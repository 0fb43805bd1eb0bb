// User-defined field values of an owner and the field groups that name them.
#include "tests/support/crmfixture.h"

#include "objects/contacts/userfields.h"

using namespace kmdata;

namespace
{

// Hands out initialised objects that work on the fixture's one context. The tests read the same
// context's record buffers directly, so a FETCH made through an object also changes what
// KM_USERFLD_RECORD shows.
class UserFields : public testsupport::CrmTest
{
protected:
    std::unique_ptr<CUSERFLDOBJ> values()
    {
        auto o = std::make_unique<CUSERFLDOBJ>(*ctx);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(o->INIT(GV_CSYSTEM), 0);
        o->setReporter(&errors);
        // The same three values that the tests pass to FETCH, so a row added by SAVE is found
        // again under them.
        o->SOID = "OWNER";
        o->SRC_MODULE = "MCR";
        o->TYPE1 = "Contact";
        return o;
    }
    std::unique_ptr<CFLDGRPOBJ> group()
    {
        auto o = std::make_unique<CFLDGRPOBJ>(*ctx);
        EXPECT_EQ(o->INIT(GV_CSYSTEM), 0);
        o->setReporter(&errors);
        return o;
    }
    QString addGroup(const char *name)
    {
        abc::FileManager &fm = opened(Access_HV_FLDGRP(*ctx));
        fm.PRIMEFIELDS();
        HV_FLDGRP_RECORD(*ctx).FIELD_GRP = name;
        EXPECT_TRUE(fm.insert().ok());
        // No id is assigned above; it is filled in while the row is primed and inserted, so it can
        // be read only now. Items need it as their SOID.
        return HV_FLDGRP_RECORD(*ctx).OID;
    }
    void addItem(const QString &group, const char *name, const char *text)
    {
        abc::FileManager &fm = opened(Access_HV_FLDITM(*ctx));
        fm.PRIMEFIELDS();
        HV_FLDITM_RECORD(*ctx).SOID = group;
        HV_FLDITM_RECORD(*ctx).FLD_NAME = name;
        HV_FLDITM_RECORD(*ctx).TEXT_LINE = text;
        ASSERT_TRUE(fm.insert().ok());
    }
};

TEST_F(UserFields, StoredValuesSurviveALoadAndSaveAtTheirFullWidth)
{
    // Values written by another program at the table's full width.
    abc::FileManager &fm = opened(Access_KM_USERFLD(*ctx));
    fm.PRIMEFIELDS();
    // A reference to the context's buffer and not a copy: after each later FETCH the same name
    // shows the row just read.
    KM_USERFLD_Record &kmf = KM_USERFLD_RECORD(*ctx);
    kmf.SOID = "OWNER";
    kmf.SRC_MODULE = "MCR";
    kmf.TYPE1 = "Contact";
    kmf.USER10 = QString(50, u'j');
    kmf.USER11 = QString(100, u'k');
    kmf.USER50 = QString(100, u'z');
    kmf.NUMBER5 = rt::Decimal::parse(QStringLiteral("-9.8765")).value();
    kmf.NUMBER6 = rt::Decimal::parse(QStringLiteral("0.123456")).value();
    // Seventeen digits, more than a double can hold at this size: near 100000000000 its steps are
    // about 0.000015, so the value would round up to 100000000000. The check below thus fails if
    // the number passes through floating point.
    kmf.NUMBER10 = rt::Decimal::parse(QStringLiteral("99999999999.999999")).value();
    ASSERT_TRUE(fm.insert().ok());

    auto o = values();
    ASSERT_TRUE(o->FETCH("OWNER", "MCR", "Contact"));
    o->LOAD();
    // The arrays count from 0 and the columns from 1: USERSTR[10] is USER11, and USERFLAG[34]
    // below is FLAG35.
    EXPECT_EQ(o->USERSTR[10].str(), QString(100, u'k'));
    o->USERFLAG[34] = 1;
    ASSERT_EQ(o->SAVE(), 0);

    // Reads the row again, so that the checks see what was stored and not what SAVE left in the
    // buffer.
    ASSERT_TRUE(o->FETCH("OWNER", "MCR", "Contact"));
    EXPECT_EQ(kmf.USER10.str(), QString(50, u'j'));
    EXPECT_EQ(kmf.USER11.str(), QString(100, u'k'));
    EXPECT_EQ(kmf.USER50.str(), QString(100, u'z'));
    EXPECT_EQ(kmf.NUMBER5.value().toString(), QStringLiteral("-9.8765"));
    EXPECT_EQ(kmf.NUMBER6.value().toString(), QStringLiteral("0.123456"));
    EXPECT_EQ(kmf.NUMBER10.value().toString(), QStringLiteral("99999999999.999999"));
    EXPECT_EQ(kmf.FLAG35, 1);
    int flagsSet = 0;
    // Takes the first and last flags, the neighbours of FLAG35 and FLAG10. A sum of 1 means that
    // the flag did not slip by one place or spread to these others.
    for (std::int16_t f : { kmf.FLAG01, kmf.FLAG10, kmf.FLAG34, kmf.FLAG35, kmf.FLAG36, kmf.FLAG50 })
        flagsSet += f;
    EXPECT_EQ(flagsSet, 1);
}

TEST_F(UserFields, TheFirstSaveAddsTheRowAndTheSecondUpdatesIt)
{
    auto o = values();
    // Nothing is stored yet, so FETCH fails and the SAVE after it has to add the row.
    EXPECT_FALSE(o->FETCH("OWNER", "MCR", "Contact"));
    o->USERDATE[0] = 12345;
    o->COMMENTS = "first";
    ASSERT_EQ(o->SAVE(), 0);
    ASSERT_TRUE(o->FETCH("OWNER", "MCR", "Contact"));
    // Kept as a separate string because the next FETCH refills the record. The same id afterwards,
    // with a count of 1, shows an update and not a delete and insert.
    const QString oid = KM_USERFLD_RECORD(*ctx).OID;
    o->COMMENTS = "second";
    ASSERT_EQ(o->SAVE(), 0);
    EXPECT_EQ(count(Access_KM_USERFLD(*ctx)), 1);
    ASSERT_TRUE(o->FETCH("OWNER", "MCR", "Contact"));
    EXPECT_EQ(KM_USERFLD_RECORD(*ctx).OID.str(), oid);
    EXPECT_EQ(KM_USERFLD_RECORD(*ctx).COMMENTS.str(), QStringLiteral("second"));
    EXPECT_EQ(KM_USERFLD_RECORD(*ctx).DATE1, 12345);
    // A company of the same id is another row.
    EXPECT_FALSE(o->FETCH("OWNER", "MCR", "Company"));
}

TEST_F(UserFields, ItemsNamedAfterAFieldWithinItsRangeGiveTheCaptions)
{
    const QString grp = addGroup("ContactProfile");
    addItem(grp, "User07", "Shoe size");
    addItem(grp, "User51", "Out of range");
    addItem(grp, "Flag35", "Newsletter");
    addItem(grp, "Number10", "Credit score");
    addItem(grp, "Number11", "Out of range");
    addItem(grp, "Date05", "Renewal date with a caption longer than thirty");
    addItem(grp, "Date6", "No two digits");
    addItem(grp, "Colour", "Not a field");
    addItem(addGroup("CompanyProfile"), "User01", "Another group's");

    auto g = group();
    g->LOAD("ContactProfile");
    EXPECT_EQ(g->HVFLDGRPLOADED, 1);
    EXPECT_EQ(g->HVFLDITMLOADED, 1);
    EXPECT_EQ(g->OID.str(), grp);
    QStringList names;
    for (const auto &item : g->ITMQ)
        names << item.FLD_NAME.str();
    // The list holds all eight items of the group, sorted by name although they were added in
    // another order. An item that names no valid field stays in the list and merely gives no
    // caption.
    EXPECT_EQ(
        names, QStringList({ "Colour", "Date05", "Date6", "Flag35", "Number10", "Number11", "User07", "User51" }));
    EXPECT_EQ(g->USERSTRINGLABEL[6].str(), QStringLiteral("Shoe size"));
    EXPECT_TRUE(g->USERSTRINGLABEL[0].isBlank());
    EXPECT_EQ(g->USERFLAGLABEL[34].str(), QStringLiteral("Newsletter"));
    EXPECT_EQ(g->USERNUMBERLABEL[9].str(), QStringLiteral("Credit score"));
    // Cut to the label's 30 characters, the last two being the "lo" of "longer".
    EXPECT_EQ(g->USERDATELABEL[4].str(), QStringLiteral("Renewal date with a caption lo"));
    int captions = 0;
    // The string and flag labels share one array type, so their addresses fit in one list; the
    // other two are counted in loops of their own.
    for (const auto *labels : { &g->USERSTRINGLABEL, &g->USERFLAGLABEL })
        for (const auto &l : *labels)
            captions += l.isBlank() ? 0 : 1;
    for (const auto &l : g->USERNUMBERLABEL)
        captions += l.isBlank() ? 0 : 1;
    for (const auto &l : g->USERDATELABEL)
        captions += l.isBlank() ? 0 : 1;
    // User07, Flag35, Number10 and Date05 count. User51 and Number11 are past their ranges, Date6
    // lacks the second digit, and Colour is no field.
    EXPECT_EQ(captions, 4);

    // Loading a group that does not exist empties everything.
    g->LOAD("NoSuchGroup");
    EXPECT_EQ(g->HVFLDGRPLOADED, 0);
    EXPECT_EQ(g->HVFLDITMLOADED, 0);
    EXPECT_TRUE(g->ITMQ.empty());
    EXPECT_TRUE(g->USERSTRINGLABEL[6].isBlank());
    EXPECT_EQ(g->FIELD_GRP.str(), QStringLiteral("NoSuchGroup"));
    // With no group loaded there is no owner for new items, so the call adds nothing.
    g->ADDMISSINGITEMS(1, { "Number01" }, { "Number 1" }, 2);
    EXPECT_TRUE(g->ITMQ.empty());
}

TEST_F(UserFields, MissingItemsAreAddedToTheListAndSavedTogether)
{
    const QString grp = addGroup("ContactProfile");
    addItem(grp, "Number01", "Existing caption");
    auto g = group();
    g->LOAD("ContactProfile");
    // Of the four names only Number02 is added: Number01 is already listed and keeps its caption,
    // the third has no name and Number04 has no caption.
    g->ADDMISSINGITEMS(4, { "Number01", "Number02", "", "Number04" }, { "Number 1", "Number 2", "Blank name", "" }, 2);
    ASSERT_EQ(g->ITMQ.size(), 2u);
    EXPECT_EQ(g->ITMQ[0].TEXT_LINE.str(), QStringLiteral("Existing caption"));
    EXPECT_EQ(g->ITMQ[1].FLD_NAME.str(), QStringLiteral("Number02"));
    EXPECT_EQ(g->ITMQ[1].FLD_TYPE, 2);
    EXPECT_EQ(g->ITMQ[1].SOID.str(), grp);
    // Still one row: the new item exists only in ITMQ until SAVEITEMS writes it.
    EXPECT_EQ(count(Access_HV_FLDITM(*ctx)), 1);

    g->ITMQ[0].TEXT_LINE = "Changed caption";
    QStringList shown;
    g->progress = [&](const QString &line) { shown << line; };
    ASSERT_EQ(g->SAVEITEMS(), 0);
    // The progress line says "Adding" for Number01 too, though that row is updated; the count of 2
    // below proves that it was not added twice.
    EXPECT_EQ(shown, QStringList({ "Adding record Number01", "Adding record Number02" }));
    EXPECT_EQ(count(Access_HV_FLDITM(*ctx)), 2);
    g->LOAD("ContactProfile");
    EXPECT_EQ(g->USERNUMBERLABEL[0].str(), QStringLiteral("Changed caption"));
    EXPECT_EQ(g->USERNUMBERLABEL[1].str(), QStringLiteral("Number 2"));
}

TEST_F(UserFields, AFailedItemWritesNoneOfThem)
{
    const QString grp = addGroup("ContactProfile");
    addItem(grp, "Number01", "Existing caption");
    auto g = group();
    g->LOAD("ContactProfile");
    g->ADDMISSINGITEMS(2, { "Number02", "Number03" }, { "Number 2", "Number 3" }, 2);
    g->ITMQ[0].TEXT_LINE = "Changed caption";
    // Fails only the last of the three items, after the update of Number01 and the insert of
    // Number02. ABORT undoes just its own statement, so the earlier writes vanish only if
    // SAVEITEMS rolls back the whole save.
    sql(install(),
        "CREATE TRIGGER fail_item BEFORE INSERT ON hv_flditm WHEN NEW.FLD_NAME = 'Number03' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_EQ(g->SAVEITEMS(), 1);
    ASSERT_EQ(errors.entries().size(), 1u);
    EXPECT_EQ(errors.entries()[0].text, QStringLiteral("Error in updating hv_flditm record| Number03|OID: ") + grp);
    // Number02 went in before the failure and must be gone again; the reload below shows the same
    // for the changed caption of Number01.
    EXPECT_EQ(count(Access_HV_FLDITM(*ctx)), 1);
    g->LOAD("ContactProfile");
    EXPECT_EQ(g->USERNUMBERLABEL[0].str(), QStringLiteral("Existing caption"));
}

} // namespace
