#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

// The login window: the user's id and password and the database to work in; an administrator also
// keeps the list of databases here. Result 0 when a user logged in, 1 when cancelled or refused.
std::int16_t Login(const QString &program, const QString &title);

// After a login: runs the upgrade tool (found beside the programs) when the data are older than
// the programs; a missing tool is skipped.
void CheckDataUpgrade();

class LoginWindow : public QDialog
{
public:
    explicit LoginWindow(const QString &title, QWidget *parent = nullptr);
    ~LoginWindow() override;

    // The cancel mark: 0 after a completed login, else 1.
    std::int16_t cancelMark() const { return m_cancelMark; }

    // What the controls do; the buttons and fields call these.
    bool acceptUserId();
    bool acceptPassword();
    void pressOk();
    void pressCancel();
    void maintain(std::int32_t request);
    void restoreDatabase();
    void deleteForGood();

    // The list: 0 active databases, 1 deleted ones; highlights the row of a code.
    void showTab(int tab);
    bool highlight(const QString &code);
    QStringList listedCodes() const;

    QLineEdit *userIdField() const { return m_userId; }
    QLineEdit *passwordField() const { return m_password; }
    QString hint() const;

protected:
    void reject() override;

private:
    struct Private;
    void buildList();
    bool loadHighlighted();
    bool checkAdministrator(bool askPassword);
    void endLogin();

    std::unique_ptr<Private> d;
    QTreeWidget *m_list = nullptr;
    QLineEdit *m_userId = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_hint = nullptr;
    QTabWidget *m_sheet = nullptr;
    int m_idTries = 0;
    int m_passwordTries = 0;
    std::int16_t m_cancelMark = 0;
};
