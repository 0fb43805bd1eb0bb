#pragma once

// A fresh installation logged in to the example database as an ordinary user without rights.

#include "tests/sys/admin/adminfixture.h"

#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/lookups/lookup.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QTableView>

class LookupInstallation : public AdminInstallation
{
protected:
    void SetUp() override
    {
        AdminInstallation::SetUp();
        clerkOid = addUser("CLERK", "pw", 101);
        logIn("CLERK", clerkOid);
        GV_CSYSTEM.UP.USER_TYPE = 101;
    }
    void TearDown() override
    {
        GV_CSYSTEM.UP.USER_TYPE = 0;
        AdminInstallation::TearDown();
    }

    QString clerkOid;
    ui::WindowContext window;
    ui::ScriptedWindows windows;
};

// The lookup behind a scripted window, and the texts of its list as the user reads them.
inline kmsys::LookupWindow &lookup(ui::WindowManager &w)
{
    return static_cast<kmsys::LookupWindow &>(w);
}

// Whether the user can change the window's size: by its grip, or by dragging an edge outwards.
inline bool resizable(ui::WindowManager &w)
{
    QDialog *d = w.window();
    const QSize before = d->size();
    d->resize(before + QSize(80, 60));
    const bool grew = d->size() != before;
    d->resize(before);
    return d->isSizeGripEnabled() || grew;
}

// The headers of a lookup's list, as shown.
inline QStringList headers(kmsys::LookupWindow &w)
{
    QStringList out;
    QAbstractItemModel *m = w.browse().view()->model();
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

inline QStringList column(kmsys::LookupWindow &w, int c)
{
    QStringList out;
    for (int r = 0; r < w.browse().rowCount(); ++r)
        out.append(w.browse().rowTexts(r).value(c));
    return out;
}

inline QStringList trimmedColumn(kmsys::LookupWindow &w, int c)
{
    QStringList out;
    for (const QString &text : column(w, c))
        out.append(text.trimmed());
    return out;
}

// Highlights the first row whose column `c` reads `text`; its row, or -1.
inline int highlightRow(kmsys::LookupWindow &w, int c, const QString &text)
{
    for (int r = 0; r < w.browse().rowCount(); ++r)
        if (w.browse().rowTexts(r).value(c) == text) {
            w.browse().highlight(r);
            return r;
        }
    return -1;
}
