// The multi-field clipboard import: labelled lines through the label mapping into the copy buffer.

#include "tests/sys/imports/importfixture.h"

#include "data/kmdata.h"
#include "sys/imports/clipimport.h"

#include <gtest/gtest.h>

namespace
{

class ClipboardImport : public ImportInstallation
{
protected:
    // Returns the mapping read from the store and sets `delimiter` along with it. On an
    // installation where nothing has been saved yet these are the defaults, with "=" as delimiter.
    std::vector<kmsys::MappingRow> defaults(QString &delimiter)
    {
        CIMPORTFIELDMAP map;
        map.LOADCONTACTFIELDS();
        return kmsys::clipboardMapping(ctx, map, delimiter);
    }

    // Folds each row into "field=value=number", so that a whole result compares as one list and a
    // failure prints readably.
    static QStringList texts(const std::vector<kmsys::FormattedRow> &rows)
    {
        QStringList out;
        for (const auto &r : rows)
            out << QStringLiteral("%1=%2=%3").arg(r.field, r.value).arg(r.toNo);
        return out;
    }
};

TEST_F(ClipboardImport, FormatsTheLinesTheMappingKnows)
{
    QString delimiter;
    std::vector<kmsys::MappingRow> mapping = defaults(delimiter);
    ASSERT_EQ(delimiter, u"=");
    // A second row for the label "name" that maps elsewhere: the first in list order wins.
    kmsys::MappingRow twice;
    twice.QFROMNAME = "name";
    twice.QTONAME = "ID";
    twice.QTONO = 10;
    mapping.push_back(twice);

    // Labels match in any case, and blanks and the carriage return around label and value are
    // dropped. The value ends at the next delimiter, so "City=Kuala=Lumpur=x=y=z" gives just
    // "Kuala". Lines with no delimiter, a blank label or an unknown label give no row. The order
    // of the text is not kept: Email1 comes out before Name. A label given twice yields two rows.
    const struct {
        const char *text;
        QStringList rows;
    } cases[] = {
        { "Name=Ann Lee\nemail=ANN@Example.com", { "Email1=ANN@Example.com=301", "Name=Ann Lee=2" } },
        { "  Name   =   Ann Lee  \r\n", { "Name=Ann Lee=2" } },
        { "City=Kuala=Lumpur=x=y=z", { "BusinessCity=Kuala=110" } },
        { "No delimiter here\n=blank label\nUnknown=value\n", {} },
        { "Fax=1\nFax=2", { "Fax1=1=221", "Fax1=2=221" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(texts(kmsys::formatClipboardText(QString::fromLatin1(c.text), delimiter, mapping)), c.rows) << c.text;
    // Another delimiter.
    EXPECT_EQ(texts(kmsys::formatClipboardText(QStringLiteral("Name: Bo"), QStringLiteral(":"), mapping)),
        QStringList { "Name=Bo=2" });
}

TEST_F(ClipboardImport, TheBufferTakesTheFirstThirtyRows)
{
    std::vector<kmsys::FormattedRow> rows;
    // One row more than the buffer takes, with values of 100 characters against slots of 80.
    for (int i = 1; i <= 31; ++i)
        rows.push_back({ QStringLiteral("Fax"), QString(100, QChar(u'a' + i % 26)), std::int16_t(200 + i) });
    // Filled beforehand so that a slot the call fails to write still reads "stale".
    GV_MULTICOPYFIELD.assign(60, rt::Text<80>(QStringLiteral("stale")));
    kmsys::fillMultiCopyBuffer(rows);
    ASSERT_EQ(GV_MULTICOPYFIELD.size(), 60u);
    // Slots 0 to 29 take the target numbers and slots 30 to 59 the values of the same rows. Row 0
    // puts "201" in slot 0 and 80 letters "b" in slot 30.
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(GV_MULTICOPYFIELD[i].str(), QString::number(201 + int(i)));
        EXPECT_EQ(GV_MULTICOPYFIELD[30 + i].str(), rows[i].value.left(80));
    }
}

TEST_F(ClipboardImport, MappingChangesAreSavedAndReadBack)
{
    QString delimiter;
    std::vector<kmsys::MappingRow> list = defaults(delimiter);
    ASSERT_FALSE(list.empty());
    list.erase(list.begin());
    kmsys::MappingRow row;
    row.QFROMNAME = "Mobile";
    // This name is not what comes back: after reading, the name is the one the field map gives for
    // number 202.
    row.QTONAME = "x";
    row.QTONO = 202;
    // The row goes in at its sorted place, not at the end, since the loop below compares the saved
    // and the read list index by index.
    kmsys::insertSortedRow(list, row);
    // A delimiter other than the default "=" shows that the saved one is read back.
    ASSERT_EQ(kmsys::saveClipboardMapping(ctx, list, QStringLiteral(":")), 0);

    CIMPORTFIELDMAP map;
    map.LOADCONTACTFIELDS();
    QString read;
    const std::vector<kmsys::MappingRow> back = kmsys::clipboardMapping(ctx, map, read);
    EXPECT_EQ(read, u":");
    ASSERT_EQ(back.size(), list.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].QFROMNAME.str(), list[i].QFROMNAME.str());
        EXPECT_EQ(back[i].QTONO, list[i].QTONO);
        EXPECT_EQ(back[i].QTONAME.str(), map.FIELDNAME(list[i].QTONO));
    }

    // Every row deleted: an empty mapping, not the default one.
    ASSERT_EQ(kmsys::saveClipboardMapping(ctx, {}, QStringLiteral("=")), 0);
    EXPECT_TRUE(kmsys::clipboardMapping(ctx, map, read).empty());
}

} // namespace
