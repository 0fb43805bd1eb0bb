/*
 * Shows the progress of a recipient build in a small dialog and runs that build for one list.
 * buildListRecipients hands the dialog to CMAILMSG, then copies out the contact OIDs.
 */
#include "mail/lists/maillogwindow.h"

#include "data/system.h"

#include <QLabel>

MailLogWindow::MailLogWindow(QWidget *parent)
    : m_window(parent, QStringLiteral("MailLogWindow"), { 1, false, false }, QStringLiteral("&Cancel"))
{
    line()->setMinimumWidth(360);
}

MailLogWindow::~MailLogWindow() = default;

void MailLogWindow::open(const QString &title)
{
    m_window.open(title);
}

void MailLogWindow::setText(const QString &text)
{
    m_window.panel().setLine(0, text);
}

bool MailLogWindow::cancelPressed()
{
    return m_window.cancelPressed();
}

void MailLogWindow::close()
{
    m_window.close();
}

namespace kmcrm
{
std::optional<QStringList> buildListRecipients(abc::Context &db, const QString &listOid, QWidget *parent)
{
    CMAILMSG mail(db);
    mail.INIT(GV_CSYSTEM);
    MailLogWindow window(parent);
    // Any nonzero result gives nullopt, which callers can tell from an empty list: a finished
    // build that reached nobody.
    if (mail.BUILDRECIPIENTS(listOid, &window) != 0)
        return std::nullopt;
    QStringList contacts;
    contacts.reserve(qsizetype(mail.RCPTQ.size()));
    for (const CMAILMSG::LogEntry &e : mail.RCPTQ)
        contacts << e.CONTOID;
    return contacts;
}
} // namespace kmcrm
