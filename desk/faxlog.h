#pragma once

// BrowseFaxQuickLetterLog: the fax sendings above, the recipients of the selected one below with
// their totals; each button asks its own right when pressed.

#include "platform/ui/window.h"

#include <QVariantList>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabBar;
class QTreeWidget;

namespace abc
{
class Context;
}

namespace ui
{
class BrowseClass;
class TableRows;
} // namespace ui

namespace faxletters
{
// The remark of a recipient row by its SYSTEM2.
QString remarkOf(int system2);
} // namespace faxletters

// UpdateLogFaxNo: one recipient's fax number and status; the contact's fax numbers at hand.
class LogFaxNoForm : public ui::WindowManager
{
public:
    LogFaxNoForm(ui::WindowContext &context, const QString &logOid);
    rt::Level Init() override;

private:
    void save();

    QString m_logOid;
    QComboBox *m_status = nullptr;
    QLineEdit *m_number = nullptr;
    QSpinBox *m_choice = nullptr;
};

class FaxLogWindow : public ui::WindowManager
{
public:
    explicit FaxLogWindow(ui::WindowContext &context);
    ~FaxLogWindow() override;

    rt::Level Init() override;

    int total() const { return m_all; }
    int sent() const { return m_sent; }
    int notSent() const { return m_notSent; }
    ui::BrowseClass &sendings() const { return *m_sendings; }
    QTreeWidget *recipients() const { return m_recipients; }
    QTabBar *tabs() const { return m_tabs; }
    // Reads the next page of recipients (the list does so when scrolled to its end).
    void readMoreRecipients();

private:
    class SendingsBrowse;
    abc::Context &records();
    bool allowed(const QString &answer);
    QString sendingOid() const;
    bool loadSending();
    void sendingForm(ui::WindowContext &context);
    void fillRecipients();
    void editLetter();
    void refax();
    void changeRecipient();
    void deleteRecipient();

    QString m_sendOid;
    QString m_sendList;
    std::unique_ptr<ui::TableRows> m_noteRows;
    std::unique_ptr<ui::TableRows> m_logRows;
    std::unique_ptr<ui::BrowseClass> m_sendings;
    QTreeWidget *m_recipients = nullptr;
    QTabBar *m_tabs = nullptr;
    QLabel *m_totals = nullptr;
    std::optional<QVariantList> m_lastRecipient;
    bool m_recipientsEnd = true;
    int m_all = 0;
    int m_sent = 0;
    int m_notSent = 0;
};

std::unique_ptr<ui::WindowManager> makeBrowseFaxQuickLetterLog(ui::WindowContext &context);

// ViewFaxLetter: the letter of one sending, through the RTF reader; the workplace's fax entries.
void ViewFaxLetter(ui::WindowContext &context, const QString &noteOid);
std::unique_ptr<ui::WindowManager> makeViewFaxLetter(ui::WindowContext &context, const QString &noteOid);
