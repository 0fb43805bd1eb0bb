#pragma once

#include "sys/passwordfile.h"

#include <QString>
#include <QStringList>

class QIODevice;

// The agent's command line: "user=", "pwd=" and "company=", each found by its name wherever it
// stands and cut to 20 characters. A password on a command line is visible to every local user, so
// it is also taken from standard input ("pwd=-", the first line) or from a file that only its owner
// may read ("pwdfile=PATH"); a file other users can read, or that belongs to someone else, is
// refused and the agent falls back to the login window.
struct AgentCommandLine {
    QString userId;
    QString password;
    QString company;
    // Why the password was not taken (empty when it was, or none was asked for).
    QString problem;

    bool complete() const { return !userId.isEmpty() && !password.isEmpty() && !company.isEmpty(); }
};

// Reads the arguments (without the program name). `input` stands for standard input.
AgentCommandLine ReadAgentCommandLine(const QStringList &arguments, QIODevice *input = nullptr);

// Logs the agent in from its command line without the window: the password, the id, the user and
// the database are checked, the database-access list applies as in the login window, the built-in
// administrator ids are refused, and the log-on goes to the user log. True when the user is logged
// in; false leaves the user logged out (the caller shows the login window).
bool agentCommandLineLogin(const AgentCommandLine &line);
