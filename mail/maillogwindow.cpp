/*
 * Shows the progress of a mail run in a small dialog, and collects the contacts of a mailing list
 * while that dialog serves the run. A press of Cancel only sets a flag; the running code must call
 * cancelPressed regularly, which lets waiting events in and then reads the flag.
 */
#include "mail/maillogwindow.h"

#include "data/system.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MailLogWindow::MailLogWindow(QWidget *parent)
    : m_dialog(std::make_unique<QDialog>(parent))
{
    m_dialog->setObjectName(QStringLiteral("MailLogWindow"));
    auto *layout = new QVBoxLayout(m_dialog.get());
    m_line = new QLabel(m_dialog.get());
    m_line->setMinimumWidth(360);
    layout->addWidget(m_line);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), m_dialog.get());
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    QObject::connect(m_cancel, &QPushButton::clicked, m_dialog.get(), [this] { m_pressed = true; });
    // Closing the window asks the same question as Cancel.
    QObject::connect(m_dialog.get(), &QDialog::rejected, m_dialog.get(), [this] { m_pressed = true; });
}

MailLogWindow::~MailLogWindow() = default;

// Forgets a press left from an earlier run and handles events once, so the dialog can appear
// before the work starts.
void MailLogWindow::open(const QString &title)
{
    m_pressed = false;
    m_dialog->setWindowTitle(title);
    m_line->clear();
    m_dialog->show();
    QCoreApplication::processEvents();
}

void MailLogWindow::setText(const QString &text)
{
    m_line->setText(text);
}

// Reports each press once, then clears it. Closing the dialog hides it, so it is shown again in
// case the run goes on.
bool MailLogWindow::cancelPressed()
{
    QCoreApplication::processEvents();
    if (!m_pressed)
        return false;
    m_pressed = false;
    if (!m_dialog->isVisible())
        m_dialog->show();
    return true;
}

void MailLogWindow::close()
{
    m_dialog->hide();
}

namespace kmcrm
{
// An empty list means no recipients; nullopt means the build returned nonzero.
std::optional<QStringList> buildListRecipients(abc::Context &db, const QString &listOid, QWidget *parent)
{
    CMAILMSG mail(db);
    mail.INIT(GV_CSYSTEM);
    MailLogWindow window(parent);
    if (mail.BUILDRECIPIENTS(listOid, &window) != 0)
        return std::nullopt;
    QStringList contacts;
    contacts.reserve(qsizetype(mail.RCPTQ.size()));
    for (const CMAILMSG::LogEntry &e : mail.RCPTQ)
        contacts << e.CONTOID;
    return contacts;
}
} // namespace kmcrm
