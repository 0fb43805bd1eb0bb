// The designer's form list and form record, driven as a user would.
#include "data/checkopen.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/printforms.h"
#include "sys/records.h"
#include "tools/formdesign.h"
#include "tools/formlayoutforms.h"
#include "tools/formlayoutframe.h"

#include "tests/tools/formlistfixture.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kmdata;
using namespace formtest;

namespace
{

// Works the form list, the window that adds a form, the type list and the opening of a design
// window as a user would, then checks the records left in the tables. list opens the form list and
// runs the given handler on it; windows.on registers handlers for the windows opened from there.
// Such a handler must be registered before the press or the field entry that opens its window.
// Forms come from addStandardForm or from the add window, and the tests compare names, messages
// and table counts.
TEST_F(FormList, TabsListLabelFormsApartAndInventoryFormsTwice)
{
    ASSERT_TRUE(addStandardForm(*db, 10, QStringLiteral("Invoice A")).ok());
    ASSERT_TRUE(addStandardForm(*db, 30, QStringLiteral("Stock In"), QStringLiteral("GRN")).ok());
    ASSERT_TRUE(addStandardForm(*db, 55, QStringLiteral("Label 3x8")).ok());
    // Collected outside the handler and compared after the list has closed, because a failed
    // ASSERT inside a handler leaves only the handler and not the test.
    QList<QStringList> tabs;
    QString typeShown;
    list([&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Browse Form Format Records"));
        for (int t = 0; t < 4; ++t) {
            lookup(w).browse().selectTab(t);
            tabs.append(names(w));
        }
        // The loop ended on tab 3, so the label tab is chosen again. Its first row is the form of
        // type 55, whose second column must show the type's name and not its number.
        lookup(w).browse().selectTab(2);
        typeShown = lookup(w).browse().rowTexts(0).value(1).trimmed();
    });
    ASSERT_EQ(tabs.size(), 4);
    EXPECT_EQ(tabs[0], (QStringList { "Invoice A", "Stock In" }));
    // Tabs 0 and 1 list the same forms here. Stock In, of type 30, also stands on tab 3, while the
    // label form appears on tab 2 alone.
    EXPECT_EQ(tabs[1], (QStringList { "Invoice A", "Stock In" }));
    EXPECT_EQ(tabs[2], (QStringList { "Label 3x8" }));
    EXPECT_EQ(tabs[3], (QStringList { "Stock In" }));
    EXPECT_EQ(typeShown, QStringLiteral("Mail Label"));
}

TEST_F(FormList, AnInventoryFormIsAddedWithItsStandardFieldsAndItsCode)
{
    list([&](ui::WindowManager &w) {
        windows.on(QStringLiteral("UpdateForm"), [&](ui::WindowManager &f) {
            EXPECT_EQ(f.title(), QStringLiteral("Adding a Record"));
            // A new record starts as an invoice, which takes no inventory code, so the code field
            // is disabled until the type changes.
            EXPECT_FALSE(f.isEnabled(QStringLiteral("SYSTEM4")));
            // One tab "General" holds the fields; the type's name stands beside its number.
            auto *tabs = f.window()->findChild<QTabWidget *>(QStringLiteral("TABS"));
            ASSERT_NE(tabs, nullptr);
            ASSERT_EQ(tabs->count(), 1);
            EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
            for (const char *field : { "FORMTYPE", "FORMNAME", "SYSTEM4", "TYPENAME" })
                EXPECT_TRUE(tabs->widget(0)->isAncestorOf(f.window()->findChild<QWidget *>(QString::fromLatin1(field))))
                    << field;
            auto *typeName = f.window()->findChild<QLabel *>(QStringLiteral("TYPENAME"));
            ASSERT_NE(typeName, nullptr);
            EXPECT_EQ(typeName->text(), QStringLiteral("Invoice"));
            // The entry takes effect at once, before OK: the type's name and the state of the code
            // field follow the number 30.
            EXPECT_TRUE(f.setFieldText(QStringLiteral("FORMTYPE"), QStringLiteral("30")));
            EXPECT_EQ(typeName->text(), QStringLiteral("Inventory"));
            EXPECT_TRUE(f.isEnabled(QStringLiteral("SYSTEM4")));
            EXPECT_TRUE(f.setFieldText(QStringLiteral("FORMNAME"), QStringLiteral("Stock In")));
            // Without a code OK refuses and writes nothing.
            f.press(QStringLiteral("OK"));
            EXPECT_EQ(boxes.last().text, QStringLiteral("Inventory code must not be empty."));
            EXPECT_EQ(count(Access_SYSFORM(*db)), 0);
            // The refusal left the window open, so the same window can take the missing code and a
            // second OK.
            EXPECT_TRUE(f.setFieldText(QStringLiteral("SYSTEM4"), QStringLiteral("GRN")));
            f.press(QStringLiteral("OK"));
        });
        w.press(QStringLiteral("Insert"));
        // The press returns only after the add window has closed, so the new form must already be
        // in the list.
        EXPECT_EQ(names(w), (QStringList { "Stock In" }));
    });
    EXPECT_EQ(count(Access_SYSFORM(*db)), 1);
    // Type 30 has two standard fields in this fixture, and the new form gets a control for each.
    EXPECT_EQ(count(Access_SYSCTRL(*db)), 2);
    // Clears the buffer and reads the form back by its key, so the code checked below is the
    // stored one and not a value left over from the add.
    Access_SYSFORM(*db).clearBuffer();
    SYSFORM_RECORD(*db).FORMTYPE = 30;
    SYSFORM_RECORD(*db).FORMNAME = QStringLiteral("Stock In");
    ASSERT_TRUE(Access_SYSFORM(*db).fetch("FORMTYPE_KEY").ok());
    EXPECT_EQ(rt::clip(SYSFORM_RECORD(*db).SYSTEM4.str()), QStringLiteral("GRN"));
}

TEST_F(FormList, TypeRulesFollowTheTypeFinallyChosen)
{
    list([&](ui::WindowManager &w) {
        windows.on(QStringLiteral("UpdateForm"), [&](ui::WindowManager &f) {
            // 30 with a code, then 12: the code is cleared and its list disabled.
            f.setFieldText(QStringLiteral("FORMTYPE"), QStringLiteral("30"));
            f.setFieldText(QStringLiteral("SYSTEM4"), QStringLiteral("GRN"));
            f.setFieldText(QStringLiteral("FORMTYPE"), QStringLiteral("12"));
            // Both effects are needed: a code that was only disabled would leave GRN on a form of
            // type 12.
            EXPECT_FALSE(f.isEnabled(QStringLiteral("SYSTEM4")));
            EXPECT_EQ(f.fieldText(QStringLiteral("SYSTEM4")).trimmed(), QString());
            // An unknown number opens the type list; type 30 chosen there enables the code list.
            windows.on(QStringLiteral("Valid_FormType"), [](ui::WindowManager &t) {
                EXPECT_EQ(t.title(), QStringLiteral("Select A Form Type"));
                auto &b = lookup(t).browse();
                // The type numbers stand centred, their names as text.
                ASSERT_GT(b.rowCount(), 0);
                EXPECT_EQ(b.model()->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));
                // An invalid value means the model states no alignment for the name, so the view
                // uses its default for text.
                EXPECT_FALSE(b.model()->index(0, 1).data(Qt::TextAlignmentRole).isValid());
                // Looks the type up by its number in the first column, so the test does not depend
                // on where type 30 stands in the list.
                for (int r = 0; r < b.rowCount(); ++r)
                    if (b.rowTexts(r).value(0).trimmed() == u"30")
                        b.highlight(r);
                t.press(QStringLiteral("Select"));
            });
            // 77 is no known type, so the type list opens within this call and its handler chooses
            // 30. When the call returns, the field holds 30 in place of 77.
            f.setFieldText(QStringLiteral("FORMTYPE"), QStringLiteral("77"));
            EXPECT_EQ(f.fieldText(QStringLiteral("FORMTYPE")).trimmed(), QStringLiteral("30"));
            EXPECT_TRUE(f.isEnabled(QStringLiteral("SYSTEM4")));
        });
        w.press(QStringLiteral("Insert"));
    });
    // Only 77 opened the list; the known numbers 30 and 12 were taken without it.
    EXPECT_EQ(windows.opened().count(QStringLiteral("Valid_FormType")), 1);
    // The handler never presses OK, so the window ends without a form being written.
    EXPECT_EQ(count(Access_SYSFORM(*db)), 0);
}

TEST_F(FormList, ARefusedAddSaysSoAndWritesNothing)
{
    // A second form of the same type and name is refused by the key: no form, no controls.
    ASSERT_TRUE(addStandardForm(*db, 30, QStringLiteral("Existing"), QStringLiteral("ADJ")).ok());
    const std::int64_t controls = count(Access_SYSCTRL(*db));
    list([&](ui::WindowManager &w) {
        windows.on(QStringLiteral("UpdateForm"), [&](ui::WindowManager &f) {
            f.setFieldText(QStringLiteral("FORMTYPE"), QStringLiteral("30"));
            f.setFieldText(QStringLiteral("FORMNAME"), QStringLiteral("Existing"));
            // The stored form has the code ADJ. A different code here shows that type and name
            // alone make the clash.
            f.setFieldText(QStringLiteral("SYSTEM4"), QStringLiteral("GRN"));
            f.press(QStringLiteral("OK"));
            // Only the fixed beginning is compared; what follows the bar is the reason for the
            // failure.
            EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to create standard fields for report.|")))
                << boxes.last().text.toStdString();
        });
        w.press(QStringLiteral("Insert"));
    });
    EXPECT_EQ(count(Access_SYSFORM(*db)), 1);
    // The controls are counted as well, because a refused form must not leave controls that belong
    // to no form.
    EXPECT_EQ(count(Access_SYSCTRL(*db)), controls);
}

TEST_F(FormList, DeleteTakesTheFormsControlsAndLeavesOtherForms)
{
    ASSERT_TRUE(addStandardForm(*db, 30, QStringLiteral("Gone"), QStringLiteral("GRN")).ok());
    ASSERT_TRUE(addStandardForm(*db, 30, QStringLiteral("Kept"), QStringLiteral("ADJ")).ok());
    // Two forms of type 30 with two controls each make four, so deleting one form must leave two.
    ASSERT_EQ(count(Access_SYSCTRL(*db)), 4);
    // The question comes up while Delete is being pressed, so its answer has to be set before the
    // list opens.
    boxes.answer(rt::Button::Yes);
    list([&](ui::WindowManager &w) {
        // Stops the handler before the delete if another form stands first. value(0) gives an
        // empty text on an empty list, where an index would be out of range.
        ASSERT_EQ(names(w).value(0), QStringLiteral("Gone"));
        lookup(w).browse().highlight(0);
        w.press(QStringLiteral("Delete"));
        EXPECT_EQ(names(w), (QStringList { "Kept" }));
    });
    EXPECT_EQ(count(Access_SYSFORM(*db)), 1);
    EXPECT_EQ(count(Access_SYSCTRL(*db)), 2);
}

TEST_F(FormList, DesignOpensTheHighlightedFormOnceAndNothingOnAnEmptyList)
{
    list([&](ui::WindowManager &w) {
        // On an empty list the press itself still succeeds, but it brings no message.
        EXPECT_TRUE(w.press(QStringLiteral("Design")));
        EXPECT_EQ(boxes.count(), 0);
    });
    ASSERT_TRUE(addStandardForm(*db, 30, QStringLiteral("Stock In"), QStringLiteral("GRN")).ok());
    // The buffer still holds the form just added, so its number can be read without a fetch. A
    // double holds whole numbers exactly up to 2 to the power of 53.
    const qint64 number = qint64(SYSFORM_RECORD(*db).TRAN_NO.value().toDouble());
    list([&](ui::WindowManager &w) {
        lookup(w).browse().highlight(0);
        w.press(QStringLiteral("Design"));
        // Finds the design window by the form's number, which shows that the highlighted form is
        // the one opened.
        FormDesignWindow *design = FormDesignWindow::openOn(number);
        ASSERT_TRUE(design);
        EXPECT_EQ(design->controls().size(), 2u);
        w.press(QStringLiteral("Design"));
        // The same pointer after a second press means that the open window was used again and no
        // second one took its place.
        EXPECT_EQ(FormDesignWindow::openOn(number), design);
        // The answer is set in case closing asks a question, and the window is closed while the
        // list is still open.
        boxes.answer(rt::Button::No);
        design->close();
    });
}

} // namespace
