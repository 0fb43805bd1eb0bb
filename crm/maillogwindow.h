#pragma once

#include "crm/mailmsg.h"

#include <memory>

class QDialog;
class QLabel;
class QPushButton;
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

    QDialog *dialog() const { return m_dialog.get(); }
    QLabel *line() const { return m_line; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    std::unique_ptr<QDialog> m_dialog;
    QLabel *m_line = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_pressed = false;
};
