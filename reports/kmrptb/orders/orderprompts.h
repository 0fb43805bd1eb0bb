#pragma once

#include "platform/rt/date.h"
#include "reports/kmrptb/receivables/debtorprompt.h"

class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QRadioButton;
class QWidget;

// What the order reports' prompts share beyond the debtor prompts: date entries that start at the
// current period, account entries looked up when accepted, check boxes and radio buttons by name,
// and the reversed-range message.
class OrderReportPrompt : public DebtorPrompt
{
public:
    using DebtorPrompt::DebtorPrompt;

protected:
    // "label" date1 [cal] "to" date2 [cal] on row `row` of `grid`, at the current period.
    void datePair(QGridLayout *grid, int row, const QString &label, const QString &name1, const QString &name2,
        QLineEdit *&date1, QLineEdit *&date2);
    // An account entry with its "..." lookup; a typed code not on file opens the lookup, a cancelled
    // lookup keeps the focus on it.
    QLineEdit *accountEntry(const QString &name, const QString &value, const QString &tip);
    QCheckBox *check(QWidget *parent, const QString &name, const QString &text, QBoxLayout *row, bool on);
    QRadioButton *radio(QWidget *parent, const QString &name, const QString &text, QBoxLayout *row);
    // Enables an entry and its "..." button; disabling clears it.
    void enableEntry(QLineEdit *entry, bool on);
    rt::Date dateOf(const QLineEdit *entry) const;
    // "Ending value lower than starting value." with the focus on `start`.
    void reversed(QLineEdit *start);
    void acceptAccount(QLineEdit *code);

    // The group "Account Code:" with "All" / "Selected:" and the two account entries, at row `row`
    // of `grid`: All disables and clears the entries and their buttons.
    void optionalAccounts(QGridLayout *grid, int row);
    bool accountsSelected() const;
    QString account(int which) const; // 1 or 2, clipped

private:
    void accountOption();
    QRadioButton *m_accAll = nullptr;
    QRadioButton *m_accSel = nullptr;
    QLineEdit *m_acc[2] = {};
};
