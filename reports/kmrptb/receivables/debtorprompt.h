#pragma once

#include "platform/ui/window.h"

#include <functional>

class QHBoxLayout;
class QLineEdit;

// What the debtor reports' prompts share: the caption, the account lookup and calendar buttons,
// OK and Cancel.
class DebtorPrompt : public ui::WindowManager
{
public:
    DebtorPrompt(ui::WindowContext &context, const QString &name, const QString &caption);

    bool accepted() const { return m_accepted; }

    rt::Level Init() override;

protected:
    // The account lookup into `code`; false when it was cancelled.
    bool pickAccount(QLineEdit *code);
    // A named entry of `length` characters at most (0: no limit).
    QLineEdit *entry(const QString &name, const QString &value, int length);
    // `entry` followed by its "..." button: the account lookup, or the calendar for a date.
    QHBoxLayout *withLookup(QLineEdit *entry);
    QHBoxLayout *withCalendar(QLineEdit *entry);
    void addOkCancel(std::function<void()> ok);
    void accept();

private:
    QString m_caption;
    bool m_accepted = false;
};
