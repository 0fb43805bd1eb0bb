#pragma once

// For the tests of documents whose lines are written as they are entered: a document's rows as
// they are stored, to compare them before a form opens and after it closes, and a change of the
// document asked from another window meanwhile.

#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/messages.h"
#include "platform/store/value.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "trade/objects/ledgersteps.h"

#include <QAbstractItemModel>
#include <QFormLayout>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <memory>
#include <variant>

namespace testsupport
{

// The text shown after the entry `name` of `window` on the entry's own row of its form ("days" after
// a number of days); blank when the entry stands alone.
inline QString unitAfter(const ui::WindowManager &window, const char *name)
{
    QWidget *entry = window.control(QString::fromLatin1(name));
    if (!entry)
        return QStringLiteral("<no entry>");
    for (QFormLayout *rows : window.window()->findChildren<QFormLayout *>())
        for (int r = 0; r < rows->rowCount(); ++r) {
            QLayoutItem *field = rows->itemAt(r, QFormLayout::FieldRole);
            QLayout *box = field ? field->layout() : nullptr;
            if (!box || box->indexOf(entry) < 0)
                continue;
            for (int i = box->indexOf(entry) + 1; i < box->count(); ++i)
                if (auto *label = qobject_cast<QLabel *>(box->itemAt(i)->widget()))
                    return label->text();
        }
    return QString();
}

inline QString storedValueText(const store::Value &v)
{
    if (const auto *text = std::get_if<QString>(&v))
        return *text;
    if (const auto *bytes = std::get_if<QByteArray>(&v))
        return QString::fromLatin1(bytes->toHex());
    if (const auto *real = std::get_if<double>(&v))
        return QString::number(*real, 'g', 17);
    return QString::number(store::asInt(v));
}

// The rows of `file` whose key `key` leads with `serial`, each its columns joined by "|".
inline QStringList documentRows(abc::FileManager &file, const char *key, const store::Value &serial)
{
    QStringList out;
    const int k = file.info().keyIndex(key);
    const int column = file.info().store.keys[k].parts[0].column;
    file.clearBuffer();
    file.setColumn(column, serial);
    file.setFrom(k, 1);
    while (file.next().ok() && kmtrade::sameDocumentSerial(file.column(column), serial)) {
        store::Row row;
        file.rowOfBuffer(row);
        QStringList values;
        for (const store::Value &v : row)
            values << storedValueText(v);
        out << values.join(u'|');
    }
    return out;
}

// The boxes shown when the first row of a document list, made by `list` in a window context of its
// own (a session of its own, as another workstation's), is opened for change; `choose` picks the
// list's code first. "<opened>" and the form's procedure when a form opened.
inline QStringList changedElsewhere(rt::ScriptedMessages &boxes, ui::ScriptedWindows &windows,
    const std::function<std::unique_ptr<ui::WindowManager>(ui::WindowContext &)> &list,
    const std::function<void(ui::WindowManager &)> &choose = {})
{
    boxes.clear();
    ui::WindowContext elsewhere;
    std::unique_ptr<ui::WindowManager> other = list(elsewhere);
    if (!other->open())
        return { QStringLiteral("<no list>") };
    if (choose)
        choose(*other);
    auto *rows = other->window()->findChild<QTableView *>(QStringLiteral("List"));
    if (!rows || rows->model()->rowCount() == 0)
        return { QStringLiteral("<no row>") };
    rows->setCurrentIndex(rows->model()->index(0, 0));
    const qsizetype opened = windows.opened().size();
    other->press(QStringLiteral("Change"));
    if (windows.opened().size() > opened)
        return { QStringLiteral("<opened> ") + windows.opened().last() };
    return boxes.texts();
}

} // namespace testsupport
