/*
 * Drives the contact import windows as a user would, by control name, field text and button, and
 * reads the outcome from the window, the message boxes and the contact file. A press that opens a
 * further window runs that window's script to its end before it returns, so the script must be
 * registered with windows.on() before the press, and a file choice must be queued in boxes in the
 * same way. What a window stores is proved by closing it and reading a second window opened over
 * the same installation.
 */
#include "tests/sys/imports/importfixture.h"

#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/importwindows.h"

#include <QTabWidget>
#include <QTreeWidget>

namespace
{

// The import installation with what a window needs around it: a context to open in, and scripts
// that stand in for the user in the windows opened from it.
class ImportWindows : public ImportInstallation
{
protected:
    // The window is opened on the fixture's context, so it must be gone before the fixture is. A
    // failed open is recorded but does not stop the test; the window is returned all the same.
    std::unique_ptr<ui::WindowManager> open()
    {
        auto w = kmsys::makeImportContact(window);
        EXPECT_TRUE(w->open());
        return w;
    }

    // The window on its mapping tab, where the mapping buttons are.
    std::unique_ptr<ui::WindowManager> openMapping()
    {
        auto w = open();
        // The cast is not checked at run time: "Tabs" has to name a QTabWidget. Index 4 counts
        // from 0, so it is the fifth tab.
        static_cast<QTabWidget *>(w->control(QStringLiteral("Tabs")))->setCurrentIndex(4);
        return w;
    }

    // For controls known to be trees, such as MappingList and MAPTOQ; the cast does not check the
    // type.
    static QTreeWidget *tree(ui::WindowManager &w, const char *name)
    {
        return static_cast<QTreeWidget *>(w.control(QString::fromLatin1(name)));
    }

    // Searches the first column, children included, so a field below a header is found as well as
    // the header itself. It returns false when nothing matches, so that a test can stop before it
    // presses a button that would act on another row.
    static bool highlight(QTreeWidget *t, const QString &text)
    {
        const auto found = t->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty())
            return false;
        t->setCurrentItem(found.first());
        return true;
    }

    // The source name is in column 0 and its contact field in column 1. "(none)" stands for a row
    // that is not in the list, which keeps it apart from an unmapped row, whose text is empty.
    static QString mappedTo(ui::WindowManager &w, const QString &source)
    {
        const auto found = tree(w, "MappingList")->findItems(source, Qt::MatchExactly);
        return found.isEmpty() ? QStringLiteral("(none)") : found.first()->text(1);
    }

    ui::WindowContext window;
    // Keeps the scripts by window name and the names of the windows opened. A test registers a new
    // script under the same name before each press that opens that window again.
    ui::ScriptedWindows windows;
};

// One file goes through a whole run: positions, the change of file type, the file choice, a
// refused start and a good one. The second window then shows which of these settings were stored.
TEST_F(ImportWindows, RunsAnImportAndKeepsItsLayoutForTheNextWindow)
{
    const QString path = writeFile(QStringLiteral("two.csv"), "1,First Person\n2,Second Person\n");
    {
        auto w = open();
        EXPECT_EQ(w->title(), QStringLiteral("Import Contacts (text file)"));
        auto *tabs = static_cast<QTabWidget *>(w->control(QStringLiteral("Tabs")));
        // A fresh installation starts with the positions tab enabled and tab 2 disabled; the
        // reopened window at the end shows tab 2 enabled, so the file type came back too.
        EXPECT_TRUE(tabs->isTabEnabled(1));
        EXPECT_FALSE(tabs->isTabEnabled(2));
        EXPECT_TRUE(w->fieldText(QStringLiteral("FILENAME1")).endsWith(QStringLiteral("contact.dat")));
        // Positions go in while their tab is enabled.
        EXPECT_TRUE(w->setFieldText(QStringLiteral("POS_2_1"), QStringLiteral("3")));
        EXPECT_TRUE(w->setFieldText(QStringLiteral("POS_2_2"), QStringLiteral("40")));
        // Row 18 gets real values, 41 to 60, so that the 0 read from it at the end means "not
        // stored" and not "never typed".
        EXPECT_TRUE(w->setFieldText(QStringLiteral("POS_18_1"), QStringLiteral("41")));
        EXPECT_TRUE(w->setFieldText(QStringLiteral("POS_18_2"), QStringLiteral("60")));
        // Has to come after the positions: this choice disables their tab.
        EXPECT_TRUE(w->press(QStringLiteral("TYPE1_1")));
        EXPECT_FALSE(tabs->isTabEnabled(1));
        EXPECT_TRUE(tabs->isTabEnabled(3));

        // The answer is queued first because the press asks for the file and goes on with the
        // answer at once.
        boxes.answerFile(path);
        EXPECT_TRUE(w->press(QStringLiteral("LookupFile")));
        EXPECT_EQ(boxes.fileRequests().value(0).filter,
            QStringLiteral(
                "Data Files (*.dat)|*.dat|Text Files (*.TXT)|*.txt|Comma Seprated Value Files (*.CSV)| *.csv|"
                "All Files(*.*)|*.*"));
        EXPECT_EQ(w->fieldText(QStringLiteral("FILENAME1")), path);
        // A blank separator stops the start with a message and leaves the window usable, so the
        // same window is corrected and started again below.
        EXPECT_TRUE(w->setFieldText(QStringLiteral("FIELD_SEPARATOR"), QString()));
        EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
        EXPECT_EQ(boxes.last().text, QStringLiteral("Field separator is blank."));

        EXPECT_TRUE(w->setFieldText(QStringLiteral("FIELD_SEPARATOR"), QStringLiteral(",")));
        EXPECT_TRUE(w->setFieldText(QStringLiteral("FIELD_COL_1"), QStringLiteral("1")));
        EXPECT_TRUE(w->setFieldText(QStringLiteral("FIELD_COL_2"), QStringLiteral("2")));
        // Column 12 does not exist in this file of two columns; the run still imports both lines,
        // and the number is stored like the others.
        EXPECT_TRUE(w->setFieldText(QStringLiteral("FIELD_COL_45"), QStringLiteral("12")));
        EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
        // value(0) gives an empty name when no window was opened, so a missing process window
        // fails the comparison instead of reading past the list.
        EXPECT_EQ(windows.opened().value(0), QStringLiteral("ImportContactProcess"));
        EXPECT_EQ(w->fieldText(QStringLiteral("MSG1")), kmsys::importDoneText(2));
        EXPECT_EQ(contactsNamed(QStringLiteral("Second Person")).size(), 1u);
        w->close();
    }
    auto again = open();
    EXPECT_EQ(again->fieldText(QStringLiteral("FILENAME1")), path);
    EXPECT_EQ(again->fieldText(QStringLiteral("FIELD_SEPARATOR")), QStringLiteral(","));
    EXPECT_EQ(again->fieldText(QStringLiteral("FIELD_COL_2")), QStringLiteral("2"));
    EXPECT_EQ(again->fieldText(QStringLiteral("FIELD_COL_45")), QStringLiteral("12"));
    EXPECT_EQ(again->fieldText(QStringLiteral("POS_2_2")), QStringLiteral("40"));
    // Nothing was typed into CHK_2: it reads 1 beside the stored positions of row 2, while CHK_18
    // reads 0 beside positions that went back to 0.
    EXPECT_EQ(again->fieldText(QStringLiteral("CHK_2")), QStringLiteral("1"));
    // Row 18 is not stored.
    EXPECT_EQ(again->fieldText(QStringLiteral("POS_18_1")), QStringLiteral("0"));
    EXPECT_EQ(again->fieldText(QStringLiteral("CHK_18")), QStringLiteral("0"));
    auto *tabs = static_cast<QTabWidget *>(again->control(QStringLiteral("Tabs")));
    EXPECT_TRUE(tabs->isTabEnabled(2));
    again->close();
}

// A run that refuses lines says how many at its end, not only in the log.
TEST_F(ImportWindows, TheMessageLineCountsTheRefusedLines)
{
    // Both lines are refused, for different reasons: the first has an empty name in column 2, the
    // second a quote that never closes. The total is therefore 0 with 2 refused.
    const QString path = writeFile(QStringLiteral("refused.csv"), "1,\n2,\"Open\n");
    auto w = open();
    EXPECT_TRUE(w->press(QStringLiteral("TYPE1_1")));
    EXPECT_TRUE(w->setFieldText(QStringLiteral("FILENAME1"), path));
    EXPECT_TRUE(w->setFieldText(QStringLiteral("FIELD_SEPARATOR"), QStringLiteral(",")));
    EXPECT_TRUE(w->setFieldText(QStringLiteral("FIELD_COL_1"), QStringLiteral("1")));
    EXPECT_TRUE(w->setFieldText(QStringLiteral("FIELD_COL_2"), QStringLiteral("2")));
    EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
    EXPECT_EQ(w->fieldText(QStringLiteral("MSG1")).toStdString(),
        "Import Done. Total Records=0 (2 refused; the log says why)");
    w->close();
}

// Change works on the highlighted row of the mapping list. The test takes that one row,
// Telephone2, through a typed name, a name chosen in the tree, a blank name and Cancel, reading
// the row after each.
TEST_F(ImportWindows, ChangeTakesAFieldByTypedNameOrFromTheTree)
{
    auto w = openMapping();
    ASSERT_TRUE(highlight(tree(*w, "MappingList"), QStringLiteral("Telephone2")));
    // An unknown name is refused and the window stays; a name in any case is the catalogue's field.
    windows.on(QStringLiteral("GetMappingRecord"), [this](ui::WindowManager &m) {
        EXPECT_EQ(m.title(), QStringLiteral("Change Field Mapping"));
        EXPECT_EQ(m.fieldText(QStringLiteral("FROMNAME")), QStringLiteral("Telephone2"));
        EXPECT_TRUE(m.setFieldText(QStringLiteral("TONAME"), QStringLiteral("Phone 9")));
        EXPECT_TRUE(m.press(QStringLiteral("OK")));
        EXPECT_EQ(boxes.last().text, QStringLiteral("There is no contact field named Phone 9."));
        // A refused OK leaves the window open, so the next two names are tried in the same one.
        // "phones/fax" is found whatever its case but is a header; "email2" is taken and shown as
        // "Email2".
        EXPECT_TRUE(m.isOpen());
        EXPECT_TRUE(m.setFieldText(QStringLiteral("TONAME"), QStringLiteral("phones/fax")));
        EXPECT_TRUE(m.press(QStringLiteral("OK")));
        EXPECT_EQ(boxes.last().text, QStringLiteral("Cannot select header level field."));
        EXPECT_TRUE(m.setFieldText(QStringLiteral("TONAME"), QStringLiteral("email2")));
        EXPECT_TRUE(m.press(QStringLiteral("OK")));
    });
    EXPECT_TRUE(w->press(QStringLiteral("Change")));
    EXPECT_EQ(mappedTo(*w, QStringLiteral("Telephone2")), QStringLiteral("Email2"));

    // "...": a header is refused, a field is taken.
    windows.on(QStringLiteral("GetMappingRecord"), [this](ui::WindowManager &m) {
        // Registered inside the outer script, before the "..." button is pressed there. The
        // ASSERTs in this script leave only the script, not the test.
        windows.on(QStringLiteral("SelectMapToField"), [this](ui::WindowManager &s) {
            EXPECT_EQ(s.title(), QStringLiteral("Select Contact Field"));
            auto *t = tree(s, "MAPTOQ");
            ASSERT_TRUE(highlight(t, QStringLiteral("Phones/Fax")));
            EXPECT_TRUE(s.press(QStringLiteral("OK")));
            EXPECT_EQ(boxes.last().text, QStringLiteral("Cannot select header level field."));
            ASSERT_TRUE(highlight(t, QStringLiteral("Fax2")));
            EXPECT_TRUE(s.press(QStringLiteral("OK")));
        });
        EXPECT_TRUE(m.press(QStringLiteral("SelectField")));
        // The choice comes back into TONAME only; the row is mapped by the OK of the change window
        // that follows.
        EXPECT_EQ(m.fieldText(QStringLiteral("TONAME")), QStringLiteral("Fax2"));
        EXPECT_TRUE(m.press(QStringLiteral("OK")));
    });
    EXPECT_TRUE(w->press(QStringLiteral("Change")));
    EXPECT_EQ(mappedTo(*w, QStringLiteral("Telephone2")), QStringLiteral("Fax2"));

    // A blank name unmaps the row; Cancel keeps it.
    windows.on(QStringLiteral("GetMappingRecord"), [](ui::WindowManager &m) {
        EXPECT_TRUE(m.setFieldText(QStringLiteral("TONAME"), QString()));
        EXPECT_TRUE(m.press(QStringLiteral("OK")));
    });
    EXPECT_TRUE(w->press(QStringLiteral("Change")));
    EXPECT_EQ(mappedTo(*w, QStringLiteral("Telephone2")), QString());
    windows.on(QStringLiteral("GetMappingRecord"), [](ui::WindowManager &m) {
        // Phone1 is typed so that Cancel has something to discard: the row is unmapped at this
        // point and must stay so.
        EXPECT_TRUE(m.setFieldText(QStringLiteral("TONAME"), QStringLiteral("Phone1")));
        EXPECT_TRUE(m.press(QStringLiteral("Cancel")));
    });
    EXPECT_TRUE(w->press(QStringLiteral("Change")));
    EXPECT_EQ(mappedTo(*w, QStringLiteral("Telephone2")), QString());
    w->close();
}

// With nothing saved, Load only tells so. After a Save with AUTOLOAD set, the next window shows
// the saved mapping without a press of Load.
TEST_F(ImportWindows, SavedMappingIsLoadedOnRequestOrWhenTheWindowOpens)
{
    auto w = openMapping();
    EXPECT_TRUE(w->press(QStringLiteral("Load")));
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("No saved setting.|"))) << qPrintable(boxes.last().text);
    // City is unmapped so that the saved mapping differs from the default one; State is left alone
    // and must still be mapped in the second window.
    ASSERT_TRUE(highlight(tree(*w, "MappingList"), QStringLiteral("City")));
    windows.on(QStringLiteral("GetMappingRecord"), [](ui::WindowManager &m) {
        EXPECT_TRUE(m.setFieldText(QStringLiteral("TONAME"), QString()));
        EXPECT_TRUE(m.press(QStringLiteral("OK")));
    });
    EXPECT_TRUE(w->press(QStringLiteral("Change")));
    // Set before Save, so that the mark is saved together with the mapping.
    EXPECT_TRUE(w->setFieldText(QStringLiteral("AUTOLOAD"), QStringLiteral("1")));
    EXPECT_TRUE(w->press(QStringLiteral("Save")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Field Mapping setting saved."));
    w->close();

    auto again = open();
    EXPECT_EQ(mappedTo(*again, QStringLiteral("City")), QString());
    EXPECT_EQ(mappedTo(*again, QStringLiteral("State")), QStringLiteral("BusinessState"));
    EXPECT_EQ(again->fieldText(QStringLiteral("AUTOLOAD")), QStringLiteral("1"));
    again->close();
}

} // namespace
