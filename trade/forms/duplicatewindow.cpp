/*
 * Lays out a copying window around the rows its subclass supplies, with two progress lines and an
 * OK and Cancel pair below them. OK runs the subclass's okPressed, which can report through
 * started, the callback from generating, and finish. The progress calls write to labels that Init
 * creates, so they need an Init that got past addRows.
 */
#include "trade/forms/duplicatewindow.h"

#include "platform/ui/requests.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace kmtrade
{

DuplicateWindow::DuplicateWindow(ui::WindowContext &context, const QString &procedure, DuplicateFoot foot)
    : WindowManager(context, procedure)
    , m_foot(std::move(foot))
{
}

rt::Level DuplicateWindow::Init()
{
    auto *rows = new QFormLayout;
    if (!addRows(rows)) {
        // The rows have not joined the window's layout yet, so a refusal has to free them here;
        // after addLayout below, the window's layout owns them.
        delete rows;
        return rt::Level::Notify;
    }
    m_msg1 = new QLabel(window());
    m_msg1->setObjectName(m_foot.first);
    m_msg2 = new QLabel(window());
    m_msg2->setObjectName(m_foot.second);
    rows->addRow(m_msg1);
    rows->addRow(m_msg2);
    layout()->addLayout(rows);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    addButton(
        QStringLiteral("OK"), m_foot.okText, [this] { okPressed(); }, buttons);
    addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
    layout()->addLayout(buttons);
    return rt::Level::Benign;
}

QString DuplicateWindow::duplicateDone(bool copied)
{
    return copied ? QStringLiteral("Duplicate done.| Press OK button to continue.")
                  : QStringLiteral("No record to duplicate.| Press OK button to continue.");
}

QLineEdit *DuplicateWindow::entry(const QString &name, const QString &text, int maxLength)
{
    auto *edit = new QLineEdit(text.left(maxLength), window());
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

void DuplicateWindow::started(const QString &text)
{
    m_msg1->setText(text);
}

std::function<void(const QString &)> DuplicateWindow::generating()
{
    // The callback keeps a plain pointer to this window, so it must not be called once the window
    // is gone.
    return [this](const QString &document) { m_msg2->setText(QStringLiteral("Generating: ") + document); };
}

void DuplicateWindow::finish(const QString &text, rt::Icon icon, std::int32_t response)
{
    rt::message(text, rt::kInformationWindow, icon);
    post(response);
}

} // namespace kmtrade
