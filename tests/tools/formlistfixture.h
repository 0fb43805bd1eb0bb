/*
 * Sets up an installation for form list tests and reads back what the list shows. SetUp points the
 * form files at a temporary folder, opens the tables through the record context of the window and
 * inserts the starting rows; the helpers then reach the same tables through db. list() registers a
 * script for the BrowseForm window and opens it, and names() can read the first column from a list
 * window.
 */
#pragma once

// The designer's tables in a folder of their own with a few form types, standard fields and
// inventory codes, and the form list opened as a user would.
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
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/lookups/lookup.h"
#include "sys/records.h"
#include "tools/formlayoutforms.h"
#include "tools/formlayoutframe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace formtest
{

using namespace kmdata;

inline kmsys::LookupWindow &lookup(ui::WindowManager &w)
{
    // The cast is not checked, so w must be a LookupWindow; with another kind of window the
    // behaviour is undefined.
    return static_cast<kmsys::LookupWindow &>(w);
}

inline QStringList names(ui::WindowManager &w)
{
    QStringList out;
    auto &b = lookup(w).browse();
    for (int r = 0; r < b.rowCount(); ++r)
        out.append(b.rowTexts(r).value(0).trimmed());
    return out;
}

class FormList : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    rt::ScriptedMessages boxes;
    abc::Context *db = nullptr;

    void SetUp() override
    {
        SetFormFileNames(dir.path());
        db = &kmsys::records(window);
        // A fatal failure here ends SetUp, and googletest then skips the test body, so a test can
        // rely on open tables.
        for (abc::FileManager *fm : { &Access_SYSFORM(*db), &Access_SYSCTRL(*db), &Access_SYSSTDFL(*db),
                 &Access_SYSSTDFM(*db), &Access_SYS_ANO1(*db) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        for (const auto &[type, name] : std::vector<std::pair<int, QString>> {
                 { 10, "Invoice" }, { 12, "Quotation" }, { 30, "Inventory" }, { 55, "Mail Label" } }) {
            // The same buffer serves each insert, so it is cleared to keep values of the previous
            // row out of the next.
            Access_SYSSTDFM(*db).clearBuffer();
            SYSSTDFM_RECORD(*db).FORMTYPE = std::int16_t(type);
            SYSSTDFM_RECORD(*db).FORMNAME = name;
            ASSERT_TRUE(Access_SYSSTDFM(*db).insert().ok());
        }
        for (const char *field : { "Amount", "Customer" }) {
            Access_SYSSTDFL(*db).clearBuffer();
            // Both fields belong to form type 30, the "Inventory" row above; the other types get
            // no standard fields.
            SYSSTDFL_RECORD(*db).FORMTYPE = 30;
            SYSSTDFL_RECORD(*db).FLDNAME = QString::fromLatin1(field);
            SYSSTDFL_RECORD(*db).FLDTYPE = 1;
            ASSERT_TRUE(Access_SYSSTDFL(*db).insert().ok());
        }
        for (const auto &[code, desc] : std::vector<std::pair<QString, QString>> { { "GRN", "Goods Received" }, { "ADJ", "Adjustment" } }) {
            Access_SYS_ANO1(*db).clearBuffer();
            SYS_ANO1_RECORD(*db).COMPANY = QStringLiteral("998");
            SYS_ANO1_RECORD(*db).SRC_MODULE = code;
            SYS_ANO1_RECORD(*db).DESC = desc;
            ASSERT_TRUE(Access_SYS_ANO1(*db).insert().ok());
        }
    }

    std::int64_t count(abc::FileManager &fm)
    {
        std::int64_t n = -1;
        EXPECT_TRUE(fm.records(n).ok());
        return n;
    }
    // Reads the form of a type and name into the SYSFORM buffer.
    bool formExists(int type, const QString &name)
    {
        // The two fields set below are the search values, so they go in after the clear and before
        // the fetch.
        Access_SYSFORM(*db).clearBuffer();
        SYSFORM_RECORD(*db).FORMTYPE = std::int16_t(type);
        SYSFORM_RECORD(*db).FORMNAME = name;
        return Access_SYSFORM(*db).fetch("FORMTYPE_KEY").ok();
    }
    void list(ui::ScriptedWindows::Script script)
    {
        // The script has to be waiting before BrowseForm opens the window.
        windows.on(QStringLiteral("BrowseForm"), std::move(script));
        BrowseForm(window);
    }
};

} // namespace formtest
