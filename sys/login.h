#pragma once

#include "platform/ui/window.h"

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

// The login window: the user's id and password and the database to work in; an administrator also
// keeps the list of databases here. Result 0 when a user logged in, 1 when cancelled or refused.
std::int16_t Login(const QString &program, const QString &title);

// The agent's login from its command line: the login window's checks (the built-in administrator
// ids are refused like any unknown id) and its end steps, without a window. The password may be a
// one-time agent token (sys/agenttoken.h). 0 logged in, 1 refused (told).
std::int16_t loginWithoutWindow(const QString &userId, const QString &password, const QString &company);

// After a login: adds the seed rows this version brings (kmsys::syncSeed), then runs the upgrade
// tool (found beside the programs) when the data are older than the programs; a missing tool is
// skipped. Data of this version run nothing, whichever workstation upgraded them. False, told, when
// the user may not work on the data: a newer program upgraded them, or another workstation's
// upgrade holds them.
bool CheckDataUpgrade();

namespace abc
{
class Context;
}

// A database the user may open: its code, its name and its data folder (resolved inside the
// installation folder).
struct OpenableDatabase {
    QString code;
    QString name;
    QString folder;
};

// The databases `userId` may open, as the login lists them, in code order: none marked deleted, a
// restricted user's own ones only, and only those whose folder lies inside the installation.
std::vector<OpenableDatabase> openableDatabases(abc::Context &context, const QString &userId);

class LoginWindow : public ui::WindowManager
{
public:
    LoginWindow(ui::WindowContext &context, const QString &title);
    ~LoginWindow() override;

    rt::Level Init() override;
    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value = QVariant()) override;

    // The cancel mark: 0 after a completed login, else 1.
    std::int16_t cancelMark() const { return m_cancelMark; }
    bool loggedIn() const { return response() == ui::RequestCompleted; }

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

private:
    struct Private;
    void buildList();
    bool loadHighlighted();
    bool checkAdministrator(bool askPassword);
    bool endLogin();
    void logOff();
    void end(std::int16_t cancelMark);

    std::unique_ptr<Private> d;
    QTreeWidget *m_list = nullptr;
    QLineEdit *m_userId = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_hint = nullptr;
    QTabWidget *m_sheet = nullptr;
    int m_idTries = 0;
    int m_passwordTries = 0;
    std::int16_t m_cancelMark = 0;
    bool m_ended = false;
    QString m_title;
};
