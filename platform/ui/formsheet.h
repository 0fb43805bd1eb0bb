#pragma once

#include "platform/ui/window.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QString>
#include <QTabWidget>
#include <QWidget>

namespace ui
{

// A tab sheet at the top of a window with one page, whose rows the caller fills (a form hands
// it to setFieldLayout before adding its entries). The sheet is named "Sheet".
inline QFormLayout *addSheetPage(WindowManager &window, const QString &caption)
{
    auto *sheet = window.window()->findChild<QTabWidget *>(QStringLiteral("Sheet"), Qt::FindDirectChildrenOnly);
    if (!sheet) {
        sheet = new QTabWidget(window.window());
        sheet->setObjectName(QStringLiteral("Sheet"));
        window.layout()->insertWidget(0, sheet, 1);
    }
    auto *page = new QWidget(sheet);
    auto *rows = new QFormLayout(page);
    sheet->addTab(page, caption);
    return rows;
}

} // namespace ui
