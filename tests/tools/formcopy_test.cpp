// The form list's copies: "Duplicate Record" and "Data Field Setup", driven as a user would.
#include "data/formchecks.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/text.h"
#include "sys/lookups/printforms.h"
#include "tools/formcopy.h"

#include "tests/tools/formlistfixture.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QTableView>

using namespace kmdata;
using namespace formtest;

namespace
{

// Fixture for the two copying buttons of the form list. Each test fills the tables first, then
// runs the list through onFirstForm, whose script plays the user inside the window that the button
// opens. The message boxes and the tables are checked afterwards or from within the script.
class FormCopy : public FormList
{
protected:
    void TearDown() override
    {
        // The hook hangs on the description of SYSCTRL, not on one test's database, so a hook left
        // here would go on refusing records in the next test. The empty hook takes it off, and the
        // form position checks are then installed again.
        abc::setWriteHook(SYSCTRL::info(), abc::HookInsertAfter, {});
        kmdata::installFormPositionChecks();
    }

    // A standard field of type 12 (quotations).
    void standardField(const char *name, int kind, int active = 1)
    {
        // The buffer is shared by successive inserts, so it is cleared first; otherwise a value
        // from the field before would carry over into this one.
        Access_SYSSTDFL(*db).clearBuffer();
        SYSSTDFL_RECORD(*db).FORMTYPE = 12;
        SYSSTDFL_RECORD(*db).FLDNAME = QString::fromLatin1(name);
        SYSSTDFL_RECORD(*db).FLDTYPE = std::uint8_t(kind);
        SYSSTDFL_RECORD(*db).STAT = std::uint8_t(active);
        SYSSTDFL_RECORD(*db).XPOS = 500;
        // An ASSERT that fails here leaves only this helper; the calling test goes on without the
        // field.
        ASSERT_TRUE(Access_SYSSTDFL(*db).insert().ok());
    }

    // The form's controls as field name and item number, in item order.
    QList<std::pair<QString, int>> controlsOf(int formNo)
    {
        QList<std::pair<QString, int>> out;
        // The item numbers are returned as well as the names because they run through the whole
        // table, which is how the tests tell a copied control from its original.
        for (const auto &c : formControls(*db, rt::Decimal(formNo)))
            out.append({ c.FLDNAME.str(), c.ITEMNO });
        return out;
    }

    void onFirstForm(const QString &button, const QString &procedure, ui::ScriptedWindows::Script script)
    {
        list([&](ui::WindowManager &w) {
            // The button acts on the highlighted row, so row 0 has to be chosen before the press.
            // The script is registered before the press too, because the window opens during it.
            lookup(w).browse().highlight(0);
            windows.on(procedure, std::move(script));
            EXPECT_TRUE(w.press(button));
        });
        // Without this count a window that never opened would pass unnoticed, since the
        // expectations inside its script would simply not run.
        EXPECT_EQ(windows.opened().count(procedure), 1);
    }
};

// The suffix is " #2" and the whole is cut at 30 characters. Seven letters give 10 characters,
// uncut; 28 letters would give 31 and lose the "2"; 29 keep only the blank; 30 leave no room at
// all. Trailing blanks of the old name are dropped before the suffix is added.
TEST(FormCopyName, TheOfferedNameKeepsWithinThirtyCharacters)
{
    const struct {
        QString name, offered;
    } cases[] = {
        { "Invoice", "Invoice #2" },
        { "Invoice   ", "Invoice #2" },
        { QString(28, u'a'), QString(28, u'a') + " #" },
        { QString(29, u'a'), QString(29, u'a') + " " },
        { QString(30, u'a'), QString(30, u'a') },
    };
    // Both sides go through rt::clip, so a difference that it removes does not count.
    for (const auto &c : cases)
        EXPECT_EQ(rt::clip(offeredCopyName(c.name)), rt::clip(c.offered)) << c.name.toStdString();
}

TEST_F(FormCopy, DuplicateCopiesTheFormAndEveryControlUnderNewNumbers)
{
    ASSERT_TRUE(addStandardForm(*db, 30, QStringLiteral("Stock In"), QStringLiteral("GRN")).ok());
    // Pins the starting numbers, on which the numbers expected of the copy build: the original
    // holds 1 and 2, so the copy's controls must get 3 and 4.
    ASSERT_EQ(controlsOf(1), (QList<std::pair<QString, int>> { { "Amount", 1 }, { "Customer", 2 } }));
    onFirstForm(QStringLiteral("Duplicate"), QStringLiteral("DuplicateReport"), [&](ui::WindowManager &d) {
        EXPECT_EQ(d.title(), QStringLiteral("Duplicate Record"));
        EXPECT_EQ(d.fieldText(QStringLiteral("DuplicateTo")), QStringLiteral("Stock In #2"));
        d.press(QStringLiteral("OK"));
        EXPECT_FALSE(d.isOpen());
    });
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Ducplicate Done."));
    EXPECT_EQ(boxes.last().icon, rt::Icon::None);
    ASSERT_TRUE(formExists(30, QStringLiteral("Stock In #2")));
    // Reads whatever SYSFORM record the buffer holds, so nothing that moves the buffer may come
    // between the lookup above and these reads. The number is saved in a variable before
    // controlsOf is called.
    EXPECT_EQ(SYSFORM_RECORD(*db).SYSTEM4.str(), QStringLiteral("GRN"));
    const int copy = int(SYSFORM_RECORD(*db).TRAN_NO.value().toDouble());
    EXPECT_EQ(copy, 2);
    EXPECT_EQ(controlsOf(copy), (QList<std::pair<QString, int>> { { "Amount", 3 }, { "Customer", 4 } }));
    EXPECT_EQ(controlsOf(1).size(), 2);
}

// Three attempts are made in one opening of the window: a blank name, a name already taken and a
// copy that breaks off halfway. The window must stay open after each, so that the user can try
// another name.
TEST_F(FormCopy, ABlankNameIsRefusedSilentlyAndAFailedCopyAddsNothing)
{
    ASSERT_TRUE(addStandardForm(*db, 30, QStringLiteral("Stock In"), QStringLiteral("GRN")).ok());
    ASSERT_TRUE(addStandardForm(*db, 30, QStringLiteral("Stock Out"), QStringLiteral("ADJ")).ok());
    // The second control of a copy fails as it is added.
    abc::setWriteHook(SYSCTRL::info(), abc::HookInsertAfter, [](abc::FileManager &fm) {
        // The two forms already hold items 1 to 4, so the copy's "Amount" gets 5 and passes, and
        // its "Customer" gets 6 and is refused. The limit of 4 keeps the condition from matching
        // the originals.
        if (fm.rec<SYSCTRL_Record>().FLDNAME == "Customer" && fm.rec<SYSCTRL_Record>().ITEMNO > 4)
            return store::Error::of(store::InvalidRecordDeclaration, fm.fileName(), QStringLiteral("refused"));
        return store::Error();
    });
    onFirstForm(QStringLiteral("Duplicate"), QStringLiteral("DuplicateReport"), [&](ui::WindowManager &d) {
        d.setFieldText(QStringLiteral("DuplicateTo"), QStringLiteral("   "));
        d.press(QStringLiteral("OK"));
        EXPECT_TRUE(d.isOpen());
        EXPECT_EQ(boxes.count(), 0);
        // A name that its type already has: the form is refused.
        d.setFieldText(QStringLiteral("DuplicateTo"), QStringLiteral("Stock Out"));
        d.press(QStringLiteral("OK"));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to add sysform record.|Error:"))) << boxes.last().text.toStdString();
        // A control refused: the form and the controls before it are taken back.
        d.setFieldText(QStringLiteral("DuplicateTo"), QStringLiteral("Stock Copy"));
        d.press(QStringLiteral("OK"));
        // One failed copy shows two boxes, first the record that was refused and then the outcome
        // as a whole. The count goes from 1 to 3, and both are read by position because last()
        // would give only the second.
        ASSERT_EQ(boxes.count(), 3);
        EXPECT_TRUE(boxes.shown().at(1).text.startsWith(QStringLiteral("Unable to add sysctrl record.|Error:")));
        EXPECT_EQ(boxes.shown().at(2).text, QStringLiteral("Unable to duplicate record."));
        EXPECT_EQ(boxes.shown().at(2).title, QString());
        EXPECT_TRUE(d.isOpen());
    });
    // Two forms with two controls each, as before the attempts: the form record and the "Amount"
    // control written before the refusal must be gone again.
    EXPECT_EQ(count(Access_SYSFORM(*db)), 2);
    EXPECT_EQ(count(Access_SYSCTRL(*db)), 4);
    EXPECT_FALSE(formExists(30, QStringLiteral("Stock Copy")));
}

TEST_F(FormCopy, DataFieldSetupPutsBackADeletedFieldAndRefusesOneOnTheForm)
{
    // The standard fields must exist before the form is added, as its controls are made from them.
    // The four cover an active and an inactive data field, a memo, and a string that the setup
    // window must leave out.
    standardField("Amount", 1);
    standardField("Discount", 1, 0);
    standardField("Note", 5);
    standardField("Title", 2);
    ASSERT_TRUE(addStandardForm(*db, 12, QStringLiteral("Quote A")).ok());
    // The design window deleted the note field.
    Access_SYSCTRL(*db).clearBuffer();
    SYSCTRL_RECORD(*db).FLDNAME = QStringLiteral("Note");
    // The name alone finds the right record, because there is only one form in the table. The
    // fetch also loads the record that remove() then deletes.
    ASSERT_TRUE(Access_SYSCTRL(*db).fetch("FLDNAME_KEY").ok());
    ASSERT_TRUE(Access_SYSCTRL(*db).remove().ok());

    const QColor magenta(255, 0, 255), red(255, 0, 0);
    // Joins the first and last columns of each row, as in "Amount/YES", and takes the colour from
    // the last. A row without a colour of its own gives an invalid QColor, which equals QColor().
    // If the view is not found the list is empty and the comparison fails.
    auto rows = [](ui::WindowManager &w, const char *list) {
        QList<std::pair<QString, QColor>> out;
        auto *view = qobject_cast<QTableView *>(w.control(QString::fromLatin1(list)));
        for (int r = 0; view && r < view->model()->rowCount(); ++r) {
            const QModelIndex i = view->model()->index(r, view->model()->columnCount() - 1);
            out.append({ view->model()->index(r, 0).data().toString() + u'/' + i.data().toString(),
                i.data(Qt::ForegroundRole).value<QColor>() });
        }
        return out;
    };
    auto highlight = [](ui::WindowManager &w, int row) {
        auto *view = qobject_cast<QTableView *>(w.control(QStringLiteral("StandardList")));
        view->setCurrentIndex(view->model()->index(row, 0));
    };
    onFirstForm(QStringLiteral("DataFieldSetup"), QStringLiteral("DataFieldControl"), [&](ui::WindowManager &d) {
        EXPECT_EQ(d.title(), QStringLiteral("Data Field Controls:  Quote A"));
        // Data fields and memo fields only; the missing one in magenta, the inactive one in red.
        EXPECT_EQ(rows(d, "StandardList"),
            (QList<std::pair<QString, QColor>> { { "Amount/Amount", QColor() }, { "Discount/Discount", QColor() },
                { "Note/Note", magenta } }));
        EXPECT_EQ(rows(d, "UserList"),
            (QList<std::pair<QString, QColor>> { { "Amount/YES", QColor() }, { "Discount/NO", red } }));
        highlight(d, 0);
        d.press(QStringLiteral("Transfer"));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, QStringLiteral("Amount              field already exist in user form"));
        // Three controls are left of four after the deletion, and the refused transfer must not
        // add another.
        EXPECT_EQ(count(Access_SYSCTRL(*db)), 3);
        highlight(d, 2);
        d.press(QStringLiteral("Transfer"));
        // The count is still 1 from the refusal: a transfer that succeeds reports in the status
        // line and not in a box.
        EXPECT_EQ(boxes.count(), 1);
        EXPECT_EQ(d.fieldText(QStringLiteral("Status")), QStringLiteral("Field transfer Note"));
        EXPECT_EQ(rows(d, "StandardList").value(2), (std::pair<QString, QColor> { "Note/Note", QColor() }));
        EXPECT_EQ(rows(d, "UserList").size(), 3);
    });
    // Put back with the next item number of the whole table.
    const auto controls = controlsOf(1);
    ASSERT_EQ(controls.size(), 4);
    // The form's controls first took 1 to 4. The note does not get its old number back but the
    // next free one, 5, and so it comes last.
    EXPECT_EQ(controls.last(), (std::pair<QString, int> { "Note", 5 }));
}

} // namespace
