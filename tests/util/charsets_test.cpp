/*
 * Checks the table of character sets and the two conversions that use its names. The list tests
 * look at size, order and descriptions, then pass every row's name through an encode and decode
 * round trip. The last test pins known bytes and the cases where a conversion must give no value
 * instead of altered text.
 */
#include "util/charsets.h"

#include <gtest/gtest.h>

TEST(CharsetList, HoldsTheTwentyOneSetsSortedByMimeName)
{
    WINCHARSETQUEUE list;
    // Starts with a foreign row, so a count of 21 also proves that the old contents are dropped.
    list.append({ QStringLiteral("stale"), QStringLiteral("row") });
    VQXAPI_BUILDCHARSETQUEUE(list);
    ASSERT_EQ(list.size(), 21);
    EXPECT_EQ(list.front().MIMENAME.str(), QStringLiteral("big5"));
    EXPECT_EQ(list.front().DESCRIPTION.str(), QStringLiteral("Chinese - Traditional"));
    EXPECT_EQ(list.back().MIMENAME.str(), QStringLiteral("utf-8"));
    EXPECT_EQ(list.back().DESCRIPTION.str(), QStringLiteral("Unicode"));
    // The strict comparison rules out duplicate names as well as wrong order.
    for (qsizetype i = 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1].MIMENAME.str(), list[i].MIMENAME.str());
    const auto row
        = std::find_if(list.begin(), list.end(), [](const WINCHARSETROW &r) { return r.MIMENAME == "iso-8859-2"; });
    ASSERT_NE(row, list.end());
    EXPECT_EQ(row->DESCRIPTION.str(), QStringLiteral("Latin - Central/Eastern Europe"));
    // The list is rebuilt, not added to.
    VQXAPI_BUILDCHARSETQUEUE(list);
    EXPECT_EQ(list.size(), 21);
}

TEST(CharsetList, EverySetConvertsThroughIconv)
{
    WINCHARSETQUEUE list;
    VQXAPI_BUILDCHARSETQUEUE(list);
    for (const WINCHARSETROW &row : list) {
        const auto bytes = encodeCharset(QStringLiteral("Kestrova 42"), row.MIMENAME);
        // Stops here on failure, because the next check dereferences the optional.
        ASSERT_TRUE(bytes.has_value()) << row.MIMENAME.str().toStdString();
        EXPECT_EQ(decodeCharset(*bytes, row.MIMENAME), QStringLiteral("Kestrova 42"))
            << row.MIMENAME.str().toStdString();
    }
}

TEST(CharsetConversion, ConvertsAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(decodeCharset(QByteArray("caf\xe9"), QStringLiteral("iso-8859-1")), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(encodeCharset(QStringLiteral("\u20ac"), QStringLiteral("iso-8859-15")), QByteArray("\xa4"));
    // Neither é in ASCII nor the byte 0xFF in UTF-8 has a valid form, so both directions must
    // refuse.
    EXPECT_FALSE(encodeCharset(QStringLiteral("caf\u00e9"), QStringLiteral("us-ascii")).has_value());
    EXPECT_FALSE(decodeCharset(QByteArray("\xff\xfe"), QStringLiteral("utf-8")).has_value());
    EXPECT_FALSE(decodeCharset(QByteArray("x"), QStringLiteral("no-such-set")).has_value());

    const QString japanese = QStringLiteral("\u65e5\u672c\u8a9e");
    const auto jis = encodeCharset(japanese, QStringLiteral("iso-2022-jp"));
    ASSERT_TRUE(jis.has_value());
    EXPECT_TRUE(jis->endsWith("\x1b(B")); // back to ASCII at the end
    EXPECT_EQ(decodeCharset(*jis, QStringLiteral("iso-2022-jp")), japanese);
    // Each of these characters takes two bytes in Big5, so 10000 bytes must survive the round
    // trip.
    const QString big = QString(5000, QChar(0x4e2d));
    EXPECT_EQ(decodeCharset(*encodeCharset(big, QStringLiteral("big5")), QStringLiteral("big5")), big);
}
