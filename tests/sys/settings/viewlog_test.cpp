/*
 * Checks that a log file is shown line by line, can be searched and stays readable on a small
 * screen. Each test writes its own log to a temporary folder, opens the viewer on that path and
 * reads the rows from its list control. The search dialog is answered by scripted windows, which
 * must be queued before the Search button is pressed.
 */
#include "sys/settings/viewlog.h"

#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/support/screenfit.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// A log file of `text` in `dir`.
QString writeLog(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("import.log"));
    QFile f(path);
    // An EXPECT is used because an ASSERT cannot stand in a function that returns a value. The
    // file is flushed and closed when it leaves scope, before the viewer opens it.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

TEST(ViewLog, ShowsTheLinesAndFindsText)
{
    QTemporaryDir dir;
    // Four lines make five rows: the 300 characters are split at 255, leaving 45 for row 3.
    const QString path
        = writeLog(dir, "line one\r\nError: duplicate key\n" + QByteArray(300, 'x') + "\nError: missing name\n");

    ui::WindowContext context;
    ui::ScriptedWindows windows;
    auto w = makeViewLog(context, path);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("View File"));
    EXPECT_EQ(w->fieldText(QStringLiteral("FILENAME")), QStringLiteral("Log File Name: ") + path);
    auto *list = qobject_cast<QListWidget *>(w->control(QStringLiteral("LIST")));
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Error: duplicate key"));
    EXPECT_EQ(list->item(2)->text().size(), 255);

    const auto find = [](ui::WindowManager &s) {
        s.setFieldText(QStringLiteral("FINDTEXT"), QStringLiteral("error"));
        s.press(QStringLiteral("Find"));
    };
    // One answer is queued for each press of Search.
    windows.on(QStringLiteral("TextSearch"), find).on(QStringLiteral("TextSearch"), find);
    w->press(QStringLiteral("Search"));
    // The lower-case search text matches Error at row 1, and the next search goes on from there to
    // row 4.
    EXPECT_EQ(list->currentRow(), 1);
    w->press(QStringLiteral("Search"));
    EXPECT_EQ(list->currentRow(), 4);
    w->press(QStringLiteral("Close"));
    EXPECT_FALSE(w->isOpen());
}

// An import's refusal reads whole in a window that fits a 1024x768 screen: a line wider than the
// list wraps in place of running off its side.
TEST(ViewLog, ARefusalReadsWholeWithinASmallScreen)
{
    QTemporaryDir dir;
    const QString path = writeLog(dir,
        "05/03/2024 10:15 Imported Palu Trading\n"
        "05/03/2024 10:15 Import error. Northern Hardware Supplies Sdn Bhd The company code is already on file "
        "for another company and the line was not imported\n");

    ui::WindowContext context;
    auto w = makeViewLog(context, path);
    ASSERT_TRUE(w->open());
    // Lets the layout settle before positions are measured.
    QApplication::processEvents();
    EXPECT_EQ(testsupport::beyondRoom(*w->window(), testsupport::kSmallScreen), QStringList());
    auto *list = qobject_cast<QListWidget *>(w->control(QStringLiteral("LIST")));
    ASSERT_EQ(list->count(), 2);
    for (int row = 0; row < list->count(); ++row)
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(row))))
            << row << ": " << list->item(row)->text().toStdString();
    w->press(QStringLiteral("Close"));
}

} // namespace
