#pragma once

#include "objects/mail/mailmsg.h"
#include "platform/ui/progresspanel.h"

#include <QStringList>

#include <optional>

class QAbstractButton;
class QDialog;
class QLabel;
class QWidget;

// The small window of a recipient-log build: its title, one text line and Cancel. The build asks
// it between slices whether Cancel was pressed, which is also when it repaints.
class MailLogWindow : public kmcrm::MailLogProgress
{
public:
    explicit MailLogWindow(QWidget *parent = nullptr);
    ~MailLogWindow() override;

    void open(const QString &title) override;
    void setText(const QString &text) override;
    bool cancelPressed() override;
    void close() override;

    QDialog *dialog() const { return m_window.dialog(); }
    QLabel *line() const { return m_window.panel().line(0); }
    QAbstractButton *cancelButton() const { return m_window.panel().cancelButton(); }

private:
    ui::ProgressDialog m_window;
};

namespace kmcrm
{
// The contacts `listOid` reaches, in ascending OID order, built by CMAILMSG::BUILDRECIPIENTS on
// `db` in its progress window over `parent`; nullopt when the user aborted the build.
std::optional<QStringList> buildListRecipients(abc::Context &db, const QString &listOid, QWidget *parent = nullptr);
} // namespace kmcrm
