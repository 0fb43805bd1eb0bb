/*
 * Checks how a print form is created from the standard fields of its type. The fixture empties the
 * standard fields, lets each test lay out its own, and collects the status bar texts.
 * CREATEFORMRECORD then makes the form, and forms() and controls() read the result back from the
 * files in key order. The last test runs two worker processes on the same type, since the rule of
 * one form for each type has to hold between workstations too.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "sys/lookups/printforms.h"

#include <QProcess>

namespace
{

// Fixture whose helpers write standard fields and read back forms and controls. They work on the
// shared record buffers, so a record that is needed later has to be copied out.
class PrintForms : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        // The tests lay out their own standard fields in place of the seeded ones.
        abc::FileManager &standard = kmdata::Access_SYSSTDFL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(standard).ok());
        ASSERT_TRUE(standard.empty().ok());
        // The writer captures this fixture, so TearDown has to remove it before the fixture is
        // gone; otherwise a later status text would go to a destroyed object.
        setFrameStatusWriter([this](const QString &text) { status.append(text); });
    }
    void TearDown() override
    {
        setFrameStatusWriter({});
        LookupInstallation::TearDown();
    }

    void standardField(std::int16_t type, const QString &name, int x)
    {
        abc::FileManager &file = kmdata::Access_SYSSTDFL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &sfl = kmdata::SYSSTDFL_RECORD(ctx);
        file.clearBuffer();
        sfl.FORMTYPE = type;
        sfl.FLDNAME = name;
        sfl.TEXTLINE = name.toLower();
        sfl.TYPEFACE = "Arial";
        sfl.FONTSIZE = 9;
        sfl.FONTSTYLE = 700;
        sfl.FLDTYPE = 2;
        sfl.STAT = 1;
        sfl.JUSTIFICATION = 1;
        sfl.XPOS = rt::Decimal(x);
        sfl.YPOS = rt::Decimal(x + 1);
        sfl.WIDTH = 100;
        sfl.SYSTEM4 = static_cast<std::uint8_t>(x / 10);
        sfl.HEIGHT = 12;
        sfl.RPTSEC = 3;
        sfl.FILLCOLOR = 255;
        ASSERT_TRUE(file.insert().ok());
    }

    // The forms as "number:type:name".
    QStringList forms()
    {
        abc::FileManager &file = kmdata::Access_SYSFORM(ctx);
        // EXPECT, not ASSERT, because the function returns a value.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &sfd = kmdata::SYSFORM_RECORD(ctx);
        QStringList out;
        file.clearBuffer();
        // No key field is held fixed here, so the walk covers the forms of all types in number
        // order.
        file.setFrom(file.info().keyIndex("TRAN_NO_KEY"));
        while (file.next().ok())
            out.append(QStringLiteral("%1:%2:%3")
                           .arg(sfd.TRAN_NO.value().toString(0))
                           .arg(sfd.FORMTYPE)
                           .arg(sfd.FORMNAME.str()));
        return out;
    }

    // The controls of a form in item order.
    std::vector<kmdata::SYSCTRL_Record> controls(int form)
    {
        abc::FileManager &file = kmdata::Access_SYSCTRL(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &scn = kmdata::SYSCTRL_RECORD(ctx);
        std::vector<kmdata::SYSCTRL_Record> out;
        file.clearBuffer();
        // The form number goes into the buffer before setFrom, which takes the starting point from
        // it. The walk runs on into the next form, so the loop itself has to stop when TRAN_NO
        // changes.
        scn.TRAN_NO = rt::Decimal(form);
        file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
        while (file.next().ok() && scn.TRAN_NO.value().toLongLong() == form)
            out.push_back(scn);
        return out;
    }

    // The status bar texts in the order they were written, cleared ones included as empty strings.
    QStringList status;
};

// The fields are stored as ZETA, ALPHA, MIDDLE and must come out by name. Types 9 and 11 lie on
// either side of type 10, and their names sort before the others, so a walk that starts too early
// or runs too far would show up.
TEST_F(PrintForms, AFormIsCreatedOnceWithTheStandardFieldsOfItsTypeInNameOrder)
{
    standardField(9, "AAA_OTHER", 1);
    standardField(10, "ZETA", 10);
    standardField(10, "ALPHA", 20);
    standardField(10, "MIDDLE", 30);
    standardField(11, "AAA_LATER", 2);
    // Whatever the caller's control buffer held stays out of the new controls.
    kmdata::SYSCTRL_RECORD(ctx).FILLCOLOR = 77;
    // Neither value may reach the new controls: FILLCOLOR has to be the standard field's 255 and
    // SYSTEM3 has to be 0.
    kmdata::SYSCTRL_RECORD(ctx).SYSTEM3 = 5;
    CREATEFORMRECORD(ctx, 10, QStringLiteral("INVOICE"));
    const QStringList made = forms();
    ASSERT_EQ(made.size(), 1);
    // The text before the first colon is the form's number, which also finds its controls.
    const int number = made.at(0).section(u':', 0, 0).toInt();
    EXPECT_EQ(made.at(0).section(u':', 1), QStringLiteral("10:INVOICE"));
    const auto copied = controls(number);
    ASSERT_EQ(copied.size(), 3u);
    const char *names[] = { "ALPHA", "MIDDLE", "ZETA" };
    // The lines follow from x, in name order: ALPHA 20 gives 2, MIDDLE 30 gives 3 and ZETA 10
    // gives 1.
    const int lines[] = { 2, 3, 1 };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(copied[i].FLDNAME.str(), QString::fromLatin1(names[i]));
        EXPECT_EQ(copied[i].TEXTLINE.str(), QString::fromLatin1(names[i]).toLower());
        EXPECT_EQ(copied[i].TYPEFACE.str(), QStringLiteral("Arial"));
        EXPECT_EQ(copied[i].FONTSTYLE, 700);
        EXPECT_EQ(copied[i].FLDTYPE, 2);
        EXPECT_EQ(copied[i].JUSTIFICATION, 1);
        EXPECT_EQ(copied[i].RPTSEC, 3);
        EXPECT_EQ(copied[i].WIDTH, 100);
        // The caller's buffer stays out; the standard field's own line, flags and fill (a label
        // sheet's gap across) come with it.
        EXPECT_EQ(copied[i].FILLCOLOR, 255);
        EXPECT_EQ(copied[i].SYSTEM3, 0);
        EXPECT_EQ(copied[i].SYSTEM4, lines[i]);
        if (i > 0) {
            // Item numbers have to rise with the names, because controls are read back in item
            // order.
            EXPECT_GT(copied[i].ITEMNO, copied[i - 1].ITEMNO);
        }
    }
    EXPECT_EQ(copied[0].XPOS.value().toString(2), QStringLiteral("20.00"));
    // ZETA is the last field copied, so its text, padded with blanks, is the last but one. The
    // empty text after it clears the status bar.
    EXPECT_EQ(status.value(status.size() - 2), QStringLiteral("Insert record ZETA                "));
    EXPECT_EQ(status.last(), QString());

    // A type with a form, whatever its name, is left alone and the status bar untouched.
    status.clear();
    CREATEFORMRECORD(ctx, 10, QStringLiteral("ANOTHER"));
    // The check goes by type alone, so the name ANOTHER does not lead to a second form.
    EXPECT_EQ(forms(), made);
    EXPECT_TRUE(status.isEmpty());

    // The next form takes the number after the highest; a long name is cut to 30.
    CREATEFORMRECORD(ctx, 12, QStringLiteral("A CREDIT NOTE NAME LONGER THAN THIRTY"));
    EXPECT_EQ(forms().value(1), QStringLiteral("%1:12:A CREDIT NOTE NAME LONGER THAN").arg(number + 1));
    // Type 12 has no standard fields, so the form is stored without controls.
    EXPECT_TRUE(controls(number + 1).empty());
}

// Both processes are started before either is waited for, so they can overlap between looking for
// a form of type 51 and storing one. Whichever comes second must find the first one's form and add
// nothing.
TEST_F(PrintForms, TwoWorkstationsCreatingTheSameTypeMakeOneForm)
{
    for (int i = 0; i < 40; ++i)
        standardField(51, QStringLiteral("FIELD%1").arg(i, 2, 10, QLatin1Char('0')), i);
    QProcess first;
    QProcess second;
    // The workers' error output goes straight to that of the test, so the reason for a failing
    // exit code can be read there.
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args { QStringLiteral("form"), QStringLiteral("51"), QStringLiteral("SHIPPING LABEL") };
    first.start(QStringLiteral(KM_LOOKUPS_WORKER), args);
    second.start(QStringLiteral(KM_LOOKUPS_WORKER), args);
    ASSERT_TRUE(first.waitForFinished(-1) && second.waitForFinished(-1));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    const QStringList made = forms();
    ASSERT_EQ(made.size(), 1);
    // Forty controls mean the fields were copied once. A second copy into the same form would make
    // eighty.
    EXPECT_EQ(controls(made.at(0).section(u':', 0, 0).toInt()).size(), 40u);
}

} // namespace
