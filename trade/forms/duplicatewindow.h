#pragma once

// The window that copies documents (and the quotation tools of its shape): the document's own
// rows, the two progress lines below them, OK and Cancel.

#include "platform/rt/messages.h"
#include "platform/ui/window.h"

#include <QString>

#include <cstdint>
#include <functional>

class QFormLayout;
class QLabel;
class QLineEdit;

namespace kmtrade
{

// What differs below the rows: OK's text and the names of the two progress lines.
struct DuplicateFoot {
    QString okText = QStringLiteral("&OK");
    QString first = QStringLiteral("MSG1");
    QString second = QStringLiteral("MSG2");
};

class DuplicateWindow : public ui::WindowManager
{
public:
    DuplicateWindow(ui::WindowContext &context, const QString &procedure, DuplicateFoot foot = {});

    rt::Level Init() override;

    // "Duplicate done.| Press OK button to continue." or its "No record to duplicate." when
    // nothing was copied.
    static QString duplicateDone(bool copied);

protected:
    // The document's own part: title, help topic and its rows into `rows` (a text or rows of the
    // window's own above them go into layout()); false refuses the window.
    virtual bool addRows(QFormLayout *rows) = 0;
    // OK.
    virtual void okPressed() = 0;

    // An entry of `maxLength` characters holding `text`.
    QLineEdit *entry(const QString &name, const QString &text, int maxLength = 10);
    // The first line says the run has started; the second names each document as it goes.
    void started(const QString &text);
    std::function<void(const QString &)> generating();
    // The end of the run: `text` in a box with `icon`, then the window closes with `response`.
    void finish(const QString &text, rt::Icon icon, std::int32_t response);

    QLabel *m_msg1 = nullptr;
    QLabel *m_msg2 = nullptr;

private:
    DuplicateFoot m_foot;
};

} // namespace kmtrade
