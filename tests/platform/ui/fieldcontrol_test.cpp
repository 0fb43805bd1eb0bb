// The widgets made from a field catalogue's control descriptions.
#include "platform/ui/fieldcontrol.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

TEST(FieldControl, EntriesAndCheckBoxesAreMadeAsDescribed)
{
    // The parent stands on the stack and owns the controls made under it, so the test deletes none
    // of them.
    QWidget parent;
    ui::FieldControl text;
    text.controlNo = 3;
    text.picture = QStringLiteral("@s30");
    auto *entry = qobject_cast<QLineEdit *>(ui::createFieldControl(text, &parent));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->parent(), &parent);
    EXPECT_EQ(entry->objectName(), QStringLiteral("field3"));
    EXPECT_EQ(entry->maxLength(), 30);
    EXPECT_FALSE(entry->alignment() & Qt::AlignRight);

    // Right alignment is set on its own and does not follow from the numeric picture. The offset
    // of 1 is checked only as a margin above zero, not as a pixel count.
    ui::FieldControl number;
    number.picture = QStringLiteral("@n_14.2");
    number.rightAligned = true;
    number.rightOffset = 1;
    auto *amount = qobject_cast<QLineEdit *>(ui::createFieldControl(number, &parent));
    ASSERT_NE(amount, nullptr);
    EXPECT_TRUE(amount->alignment() & Qt::AlignRight);
    EXPECT_GT(amount->textMargins().right(), 0);

    // A check box is asked for by its kind, takes its text from the caption and needs no picture.
    ui::FieldControl flag;
    flag.kind = ui::FieldControl::Kind::CheckBox;
    flag.caption = QStringLiteral("Newsletter");
    auto *box = qobject_cast<QCheckBox *>(ui::createFieldControl(flag, &parent));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Newsletter"));
}
