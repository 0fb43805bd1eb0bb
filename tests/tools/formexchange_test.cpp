// The form exchange file: a form carried to another installation, and files that must add nothing.
#include "data/dictionary/registry.h"
#include "platform/rt/text.h"
#include "platform/store/value.h"
#include "sys/lookups/printforms.h"
#include "tools/formcopy.h"
#include "tools/formexchange.h"

#include "tests/tools/formlistfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using namespace kmdata;
using namespace formtest;

namespace
{

// Carries a print form out of one database into an exchange file and back in, through the form
// list's windows or by direct calls to exportUserForm and importUserForm. The fixture builds on
// FormList's database and folder, gives form type 12 two standard fields and adds the form Quote
// A, whose controls are then changed by hand. exportForm writes a form to the path from file(),
// alter changes a copy of it with plain SQL, and fieldTexts makes two control records comparable.
// The tests check the messages shown and the records left in the tables.
class FormExchange : public FormList
{
protected:
    QString file() const { return QDir(dir.path()).filePath(QStringLiteral("myform.dat")); }

    // A quotation form with a data field laid out by hand and an image from elsewhere.
    void SetUp() override
    {
        FormList::SetUp();
        // The standard fields go in before the form, because addStandardForm makes a form's
        // controls from the standard fields of its type. Without them the fetches by name below
        // would find no control.
        for (const auto &[name, kind] : std::vector<std::pair<QString, int>> { { "Amount", 1 }, { "Logo", 6 } }) {
            Access_SYSSTDFL(*db).clearBuffer();
            SYSSTDFL_RECORD(*db).FORMTYPE = 12;
            SYSSTDFL_RECORD(*db).FLDNAME = name;
            SYSSTDFL_RECORD(*db).FLDTYPE = std::uint8_t(kind);
            ASSERT_TRUE(Access_SYSSTDFL(*db).insert().ok());
        }
        ASSERT_TRUE(addStandardForm(*db, 12, QStringLiteral("Quote A")).ok());
        // scn is the context's own record buffer, not a copy: fetch fills it, the assignments
        // change it and update writes it back.
        auto &scn = SYSCTRL_RECORD(*db);
        for (const char *name : { "Amount", "Logo" }) {
            Access_SYSCTRL(*db).clearBuffer();
            scn.FLDNAME = QString::fromLatin1(name);
            ASSERT_TRUE(Access_SYSCTRL(*db).fetch("FLDNAME_KEY").ok());
            if (scn.FLDTYPE == 1) {
                scn.TEXTLINE = QStringLiteral("@n10.2");
                scn.TYPEFACE = QStringLiteral("Arial");
                scn.FONTSIZE = 9;
                scn.FONTCOLOR = 255;
                scn.FILLCOLOR = 65280;
                // A position with a fraction shows that the file keeps both decimals; whole
                // numbers alone would not reveal rounding on the way.
                scn.XPOS = rt::Decimal::fromDouble(1250.25, 2);
                scn.YPOS = 300;
                scn.WIDTH = 1500;
                scn.HEIGHT = 167;
                scn.RPTSEC = 4;
                scn.JUSTIFICATION = 11;
                scn.SYSTEM4 = 2;
            } else {
                // The path points outside the test's folder. After an import only its last part,
                // logo.jpg, may remain, joined to the importing installation's folder.
                scn.TEXTLINE = QStringLiteral("/elsewhere/pictures/logo.jpg");
            }
            ASSERT_TRUE(Access_SYSCTRL(*db).update().ok());
        }
    }

    // exportUserForm gets no form name; it works on the form whose record was fetched into the
    // buffer just before. If the fetch finds no form of type 12 with this name, && stops there,
    // nothing is written and the result is false.
    bool exportForm(const QString &name)
    {
        Access_SYSFORM(*db).clearBuffer();
        SYSFORM_RECORD(*db).FORMTYPE = 12;
        SYSFORM_RECORD(*db).FORMNAME = name;
        return Access_SYSFORM(*db).fetch("FORMTYPE_KEY").ok() && exportUserForm(*db, file());
    }

    // Lays the record out by the table's own description and turns each value into text, so a
    // single comparison covers the row and a field added to the table later is covered too.
    static QStringList fieldTexts(const SYSCTRL_Record &r)
    {
        store::Row row;
        SYSCTRL::info().toRow(&r, row);
        QStringList out;
        for (const store::Value &v : row)
            out.append(store::asText(v));
        return out;
    }

    // Runs statements on the exchange file as anyone could.
    void alter(const QString &path, const char *sql)
    {
        sqlite3 *x = nullptr;
        // ASSERT_EQ may only stand in a function that returns void, which is why this one reports
        // nothing to its caller.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &x), SQLITE_OK);
        char *error = nullptr;
        // sqlite3_exec runs all statements in the text, parted by semicolons; the case that
        // renames the table and then creates a view needs two.
        EXPECT_EQ(sqlite3_exec(x, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        // SQLite allocated the error text, so its own function frees it; a null pointer is
        // harmless there.
        sqlite3_free(error);
        sqlite3_close(x);
    }
};

TEST_F(FormExchange, AFormCarriedToAnEmptyInstallationKeepsAllButItsNumbers)
{
    // Exported and imported through the form list's windows.
    list([&](ui::WindowManager &w) {
        lookup(w).browse().highlight(0);
        // The handler for the export window has to be registered before Export is pressed, because
        // the press opens that window.
        windows.on(QStringLiteral("ExportUserForm"), [&](ui::WindowManager &x) {
            EXPECT_EQ(x.title(), QStringLiteral("Export User Form"));
            EXPECT_EQ(x.fieldText(QStringLiteral("FromName")), QStringLiteral("Quote A"));
            EXPECT_TRUE(x.fieldText(QStringLiteral("FileName")).endsWith(QStringLiteral("/myform.dat")));
            // The window proposes a path of its own ending in /myform.dat; the fixture's path
            // replaces it so that the file lands in the temporary folder.
            x.setFieldText(QStringLiteral("FileName"), file());
            x.press(QStringLiteral("OK"));
        });
        w.press(QStringLiteral("Export"));
    });
    ASSERT_EQ(boxes.last().text, QStringLiteral("Export done.|File: ") + QFileInfo(file()).absoluteFilePath());
    // The pattern would also match SQLite's side files, such as myform.dat-journal or
    // myform.dat-wal. Finding one name proves the form can be carried as a single file.
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("myform.dat*") }), QStringList { "myform.dat" });
    const std::vector<SYSCTRL_Record> before = formControls(*db, rt::Decimal(1));

    // Another installation, without any form or control.
    QTemporaryDir other;
    // The table paths are global, so they must lead to the other folder before the second context
    // uses its tables.
    SetFormFileNames(other.path());
    ui::WindowContext there;
    abc::Context &db2 = kmsys::records(there);
    windows.on(QStringLiteral("BrowseForm"), [&](ui::WindowManager &w) {
        windows.on(QStringLiteral("ImportUserForm"), [&](ui::WindowManager &x) {
            EXPECT_EQ(x.title(), QStringLiteral("Import User Form"));
            x.setFieldText(QStringLiteral("FileName"), file());
            x.press(QStringLiteral("OK"));
        });
        w.press(QStringLiteral("Import"));
        // The mark #2 is added although this installation holds no form named Quote A.
        EXPECT_EQ(names(w), QStringList { "Quote A#2" });
    });
    BrowseForm(there);
    ASSERT_EQ(boxes.last().text, QStringLiteral("Import done.")) << boxes.last().text.toStdString();
    Access_SYSFORM(db2).clearBuffer();
    SYSFORM_RECORD(db2).FORMTYPE = 12;
    SYSFORM_RECORD(db2).FORMNAME = QStringLiteral("Quote A#2");
    ASSERT_TRUE(Access_SYSFORM(db2).fetch("FORMTYPE_KEY").ok());
    EXPECT_EQ(int(SYSFORM_RECORD(db2).TRAN_NO.value().toDouble()), 1);
    const std::vector<SYSCTRL_Record> after = formControls(db2, rt::Decimal(1));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].FLDNAME.str().toStdString());
        EXPECT_EQ(after[i].ITEMNO, int(i) + 1);
        // Starts from the exported control and replaces only what an import may change: the form
        // number, the item number, counted from 1, and the image path. Any other difference fails
        // the comparison.
        SYSCTRL_Record expected = before[i];
        expected.TRAN_NO = 1;
        expected.ITEMNO = after[i].ITEMNO;
        // The image is looked for in this installation.
        if (expected.FLDTYPE == 6)
            expected.TEXTLINE = QDir(other.path()).filePath(QStringLiteral("logo.jpg"));
        EXPECT_EQ(fieldTexts(after[i]), fieldTexts(expected));
    }
    // 1250.25 with two decimals is 125025 when scaled; a position cut to 1250 would give 125000.
    EXPECT_EQ(after[0].XPOS.scaled(), 125025);

    // The same file again: the name it would take is there.
    EXPECT_FALSE(importUserForm(db2, file()));
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to add sysform.|"))) << boxes.last().text.toStdString();
    // The refused import must leave no half of itself: still the one form and the two controls
    // from the first import.
    std::int64_t forms = 0, controls = 0;
    EXPECT_TRUE(Access_SYSFORM(db2).records(forms).ok());
    EXPECT_TRUE(Access_SYSCTRL(db2).records(controls).ok());
    EXPECT_EQ(forms, 1);
    EXPECT_EQ(controls, 2);
    // Turns the global paths back to the fixture's folder, since the other one is removed when
    // this test ends.
    SetFormFileNames(dir.path());
}

TEST_F(FormExchange, AnExportReplacesTheFormTheFileHeld)
{
    ASSERT_TRUE(addStandardForm(*db, 12, QStringLiteral("Quote B")).ok());
    ASSERT_TRUE(exportForm(QStringLiteral("Quote A")));
    // Both exports write to the same path. If the second only added its form, the file would hold
    // two and the import would refuse it.
    ASSERT_TRUE(exportForm(QStringLiteral("Quote B")));
    ASSERT_TRUE(importUserForm(*db, file()));
    EXPECT_TRUE(formExists(12, QStringLiteral("Quote B#2")));
    EXPECT_FALSE(formExists(12, QStringLiteral("Quote A#2")));
}

TEST_F(FormExchange, ALongNameKeepsItsFirst28CharactersBeforeTheMark)
{
    const QString longName(30, u'q');
    ASSERT_TRUE(addStandardForm(*db, 12, longName).ok());
    ASSERT_TRUE(exportForm(longName));
    ASSERT_TRUE(importUserForm(*db, file()));
    // 28 characters and the two of #2 make 30, the length of the name that was exported.
    EXPECT_TRUE(formExists(12, QString(28, u'q') + QStringLiteral("#2")));
}

TEST_F(FormExchange, ABadFileAddsNothingAndSaysWhy)
{
    ASSERT_TRUE(exportForm(QStringLiteral("Quote A")));
    // Each case names the damage, the SQL that causes it and a part of the message it must bring.
    // The table inside the file is called ixsysfrom, while the messages say ixsysform, so both
    // spellings are needed here.
    const struct {
        const char *name;
        const char *sql; // null: the file's bytes are spoilt instead
        QString says;
    } cases[] = {
        { "another layout", "ALTER TABLE ixsysctrl ADD COLUMN EXTRA TEXT", "Unable to open file(ixsysctrl).|" },
        { "form table missing", "DROP TABLE ixsysfrom", "Unable to open file(ixsysform).|" },
        { "a view in place of the table", "ALTER TABLE ixsysfrom RENAME TO old; CREATE VIEW ixsysfrom AS SELECT * FROM old",
            "Unable to open file(ixsysform).|" },
        { "two forms", "INSERT INTO ixsysfrom SELECT TRAN_NO + 1, 'Other', FORMTYPE, SYSTEM1, SYSTEM2, SYSTEM3, SYSTEM4, SYSTEM5 FROM ixsysfrom",
            "Unable to read ixsysform.|The file holds more than one form." },
        { "no form", "DELETE FROM ixsysfrom", "Unable to read ixsysform.|The file holds no form." },
        { "negative position", "UPDATE ixsysctrl SET YPOS = -1 WHERE FLDNAME = 'Logo'", "A position is negative." },
        { "unknown kind", "UPDATE ixsysctrl SET FLDTYPE = 9 WHERE FLDNAME = 'Amount'", "The kind of control is unknown." },
        { "image outside the folder", "UPDATE ixsysctrl SET TEXTLINE = '/srv/forms/..' WHERE FLDNAME = 'Logo'",
            "The image names no file." },
        { "over-long text", "UPDATE ixsysctrl SET FLDNAME = 'AmountAmountAmountAmo' WHERE FLDNAME = 'Amount'",
            "FLDNAME is longer than its 20 characters." },
        { "text in a number", "UPDATE ixsysctrl SET WIDTH = 'wide' WHERE FLDNAME = 'Amount'", "WIDTH is not a whole number." },
        { "byte out of range", "UPDATE ixsysctrl SET STAT = 256 WHERE FLDNAME = 'Amount'", "STAT is out of range." },
        { "control of another form", "UPDATE ixsysctrl SET TRAN_NO = 7 WHERE FLDNAME = 'Logo'",
            "The control belongs to another form." },
        { "corrupt file", nullptr, "Unable to open file(ixsysform).|" },
    };
    // Counted once, before the first case, so a record left behind by one case also shows in the
    // cases after it.
    const std::int64_t forms = count(Access_SYSFORM(*db)), controls = count(Access_SYSCTRL(*db));
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, bad1.dat, bad2.dat and so on, keeps the damage apart and
        // leaves the exported file whole for the last check.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("bad%1.dat").arg(++n));
        ASSERT_TRUE(QFile::copy(file(), path));
        if (c.sql) {
            alter(path, c.sql);
        } else {
            // ReadWrite keeps the file's length, and 200 bytes cover the whole 100-byte header by
            // which SQLite knows a database. The file object goes out of scope before the import,
            // which writes the bytes out.
            QFile spoilt(path);
            ASSERT_TRUE(spoilt.open(QIODevice::ReadWrite));
            spoilt.seek(0);
            spoilt.write(QByteArray(200, 'x'));
        }
        // Emptied so that the count of one below belongs to this case alone.
        boxes.clear();
        EXPECT_FALSE(importUserForm(*db, path));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.contains(c.says)) << boxes.last().text.toStdString();
        EXPECT_EQ(count(Access_SYSFORM(*db)), forms);
        EXPECT_EQ(count(Access_SYSCTRL(*db)), controls);
    }
    // The file as exported still imports.
    EXPECT_TRUE(importUserForm(*db, file()));
}

} // namespace
