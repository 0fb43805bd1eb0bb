#pragma once

#include <QString>

// How kmsys starts the agent for the logged-in user (its command 103): the secret (a one-time login
// token) goes through a file of mode 0600 in a folder of mode 0700 that the agent removes after
// reading it, never through the command line. An empty secret starts the agent with its login
// window. False when the program could not be started.
bool startAgentProgram(const QString &userId, const QString &secret, const QString &company);
