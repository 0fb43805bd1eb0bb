#include "tests/sys/imports/importfixture.h"

namespace
{

class FieldMap : public ImportInstallation
{
protected:
    // Leaves only these items of "ContactProfile" (field names).
    void keepOnly(const QStringList &names)
    {
        abc::FileManager &items = kmdata::Access_HV_FLDITM(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(items).ok());
        auto &item = items.rec<kmdata::HV_FLDITM_Record>();
        std::vector<store::RowId> drop;
        items.set(items.info().keyIndex("PK_OID"));
        while (items.next().ok()) {
            const QString name = item.FLD_NAME.str();
            if ((name.startsWith(QStringLiteral("User")) || name.startsWith(QStringLiteral("Number")))
                && !names.contains(name))
                drop.push_back(items.position());
        }
        for (store::RowId id : drop) {
            ASSERT_TRUE(items.get(id).ok());
            ASSERT_TRUE(items.remove().ok());
        }
    }

    CIMPORTFIELDMAP &loaded(std::uint8_t forTextFile)
    {
        m_map.INIT(ctx);
        m_map.FORTEXTFILEIMPORT = forTextFile;
        m_map.DEFAULTTEXTMAP();
        m_map.LOADCONTACTFIELDS();
        return m_map;
    }

    CIMPORTFIELDMAP m_map;
};

TEST_F(FieldMap, NamesByNumberAndEndsWithHomeCountryWithoutUserFields)
{
    const CIMPORTFIELDMAP &map = loaded(0);
    EXPECT_EQ(map.FIELDNAME(100), QStringLiteral("Business Address"));
    EXPECT_EQ(map.FIELDNAME(305), QStringLiteral("Email5"));
    EXPECT_EQ(map.FIELDNAME(0), QString());
    EXPECT_EQ(map.FIELDNAME(9999), QString());
    EXPECT_EQ(map.MAPTOQ.back().FIELDNAME.str(), QStringLiteral("HomeCountry"));
    EXPECT_EQ(map.MAPTOQ.back().FIELDNO, 424);
}

TEST_F(FieldMap, UserFieldsAreNumberedByTheirOwnDigits)
{
    keepOnly({ "User01", "User03", "User41", "Number02", "Number06" });
    CIMPORTFIELDMAP &map = loaded(1);
    // "User02" is missing: "User03" is still user string 3, and "User41" lies past the catalogue.
    EXPECT_EQ(map.FIELDNAME(1001), QStringLiteral("User01"));
    EXPECT_EQ(map.FIELDNAME(1003), QStringLiteral("User03"));
    EXPECT_EQ(map.FIELDNAME(1002), QString());
    EXPECT_EQ(map.FIELDNAME(1041), QString());
    EXPECT_EQ(map.FIELDNAME(1302), QStringLiteral("Number02"));
    EXPECT_EQ(map.FIELDNAME(1306), QString());
    QStringList userRows;
    for (const MAPPINGENTRY &e : map.MAPPINGQ)
        if (e.FROMFIELDNO > 1000)
            userRows << QStringLiteral("%1=%2").arg(e.FROMFIELDNAME.str()).arg(e.FROMFIELDNO);
    EXPECT_EQ(userRows,
        (QStringList { "UserField(String)-01=1001", "UserField(String)-03=1003", "UserField(Number)-02=1302" }));
}

TEST_F(FieldMap, DefaultsListTheirRowsSortedBySourceName)
{
    CIMPORTFIELDMAP &map = loaded(1);
    map.DEFAULTOUTLOOKMAP();
    const auto assistant = std::find_if(map.MAPPINGQ.begin(), map.MAPPINGQ.end(),
        [](const MAPPINGENTRY &e) { return e.FROMFIELDNAME == QStringLiteral("AssistantTelephoneNumber"); });
    ASSERT_NE(assistant, map.MAPPINGQ.end());
    EXPECT_EQ(assistant->TOFIELDNO, 205);
    EXPECT_EQ(assistant->TOFIELDNAME.str(), QStringLiteral("Phone5"));
    EXPECT_EQ(assistant->GRP, 3);
    map.DEFAULTPASTEMAP();
    EXPECT_EQ(map.MAPPINGQ.size(), 16u);
    const std::vector<kmsys::MappingRow> list = kmsys::mappingList(map);
    EXPECT_EQ(list.front().QFROMNAME.str(), QStringLiteral("AddressLine1"));
    EXPECT_EQ(list.back().QFROMNAME.str(), QStringLiteral("WebSite"));
}

TEST_F(FieldMap, SlotsHoldLeftAlignedNumbersAndNeverRunPastTheFormat)
{
    EXPECT_EQ(kmsys::writeSlots({ 101, 2, 1305 }, 5, 200), QStringLiteral("101  2    1305 "));
    EXPECT_EQ(kmsys::writeSlots(std::vector<int>(250, 7), 5, 200).size(), 1000);
    EXPECT_EQ(kmsys::readSlot(QStringLiteral("101  2    "), 1, 5), 2);
    EXPECT_EQ(kmsys::readSlot(QStringLiteral("101  "), 1, 5), std::nullopt);
}

TEST_F(FieldMap, ASavedMappingFollowsItsSourcesByNumber)
{
    CIMPORTFIELDMAP &map = loaded(1);
    std::vector<kmsys::MappingRow> list = kmsys::mappingList(map);
    for (kmsys::MappingRow &row : list) {
        if (row.QFROMNO == 202) { // "Telephone2" now fills "Email2"
            row.QTONO = 302;
            row.QTONAME = "Email2";
        }
        if (row.QFROMNO == 310) { // "BusinessWeb" not imported
            row.QTONO = 0;
            row.QTONAME.clear();
        }
    }
    ASSERT_EQ(kmsys::saveMapping(ctx, QStringLiteral("MU3"), list, true), 0);
    auto &rec = kmdata::KM_CTRL_RECORD(ctx);
    // In list order: by source name, "BusinessWeb" left out.
    EXPECT_TRUE(rec.MEMO1.str().startsWith(QStringLiteral("101  102  103  104  105  110  5    ")))
        << qPrintable(rec.MEMO1.str().left(40));
    EXPECT_TRUE(rec.MEMO2.str().startsWith(QStringLiteral("101  102  103  104  105  110  5    ")));
    EXPECT_EQ(rec.SYSTEM1, 1);

    // A row the saved record does not name becomes unmapped; one it names takes its target.
    std::vector<kmsys::MappingRow> fresh = kmsys::mappingList(map);
    kmsys::MappingRow extra;
    extra.QFROMNAME = "Unknown source";
    extra.QFROMNO = 777;
    extra.QTONO = 2;
    extra.QTONAME = "Name";
    fresh.push_back(extra);
    const auto saved = kmsys::readSavedMapping(ctx, QStringLiteral("MU3"));
    ASSERT_TRUE(saved && saved->autoLoad);
    kmsys::applySavedMapping(*saved, map, fresh);
    for (const kmsys::MappingRow &row : fresh) {
        if (row.QFROMNO == 202)
            EXPECT_EQ(row.QTONAME.str(), QStringLiteral("Email2"));
        if (row.QFROMNO == 310 || row.QFROMNO == 777)
            EXPECT_EQ(row.QTONO, 0) << row.QFROMNO;
        if (row.QFROMNO == 2)
            EXPECT_EQ(row.QTONO, 2);
    }

    // All unmapped: blank slots, and a later load unmaps every row.
    for (kmsys::MappingRow &row : list) {
        row.QTONO = 0;
        row.QTONAME.clear();
    }
    ASSERT_EQ(kmsys::saveMapping(ctx, QStringLiteral("MU3"), list, false), 0);
    const auto blank = kmsys::readSavedMapping(ctx, QStringLiteral("MU3"));
    ASSERT_TRUE(blank.has_value());
    EXPECT_TRUE(blank->fromSlots.isEmpty() && blank->toSlots.isEmpty());
    kmsys::applySavedMapping(*blank, map, fresh);
    for (const kmsys::MappingRow &row : fresh)
        EXPECT_EQ(row.QTONO, 0);
    EXPECT_FALSE(kmsys::readSavedMapping(ctx, QStringLiteral("MU2")).has_value());
}

TEST_F(FieldMap, ThePasteMappingKeepsThirtyLabelledRowsAndItsDelimiter)
{
    kmsys::PasteMapping m;
    m.delimiter = QStringLiteral(":");
    for (int i = 1; i <= 35; ++i)
        m.rows.push_back({ QStringLiteral("Label %1").arg(i), 200 + i });
    ASSERT_EQ(kmsys::savePasteMapping(ctx, m), 0);
    EXPECT_EQ(
        kmdata::KM_CTRL_RECORD(ctx).MEMO1.str().left(37), QStringLiteral("Label 1") + QString(23, u' ') + "Label 2");
    const auto back = kmsys::readPasteMapping(ctx);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->delimiter, QStringLiteral(":"));
    ASSERT_EQ(back->rows.size(), 30u);
    EXPECT_EQ(back->rows[29].label, QStringLiteral("Label 30"));
    EXPECT_EQ(back->rows[29].toNo, 230);
}

TEST_F(FieldMap, ATypedTargetNameMustBeAFieldOfTheCatalogue)
{
    const CIMPORTFIELDMAP &map = loaded(1);
    struct Case {
        const char *typed;
        std::optional<std::pair<const char *, int>> target;
    };
    const Case cases[] = { { "email2", std::pair { "Email2", 302 } }, { "  Phone1 ", std::pair { "Phone1", 201 } },
        { "", std::pair { "", 0 } }, { "Nonsense", std::nullopt }, { "Business Address", std::nullopt } };
    for (const Case &c : cases) {
        const auto got = kmsys::targetFieldNamed(map, QString::fromLatin1(c.typed));
        ASSERT_EQ(got.has_value(), c.target.has_value()) << c.typed;
        if (got) {
            EXPECT_EQ(got->name, QString::fromLatin1(c.target->first)) << c.typed;
            EXPECT_EQ(got->number, c.target->second) << c.typed;
        }
    }
}

} // namespace
