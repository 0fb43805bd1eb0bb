#pragma once

// Messages that send the user to a menu name it as the menu bar shows it: the menu records' own
// texts, without their mnemonics and dots, joined by " > ".

#include <QString>

namespace kmdata::menutexts
{

inline const QString kNoDefaultMailServer
    = QStringLiteral("To set a default email server, |go to E-mail > Mail servers and set it.|You can proceed to "
                     "create email messages, but unable to send it because no default email server");
inline const QString kNoMailServer
    = QStringLiteral("No mail server defined.|Go to E-mail > Mail servers to setup server.");
inline const QString kNoIncomingMailAccount = QStringLiteral(
    "No mail account is set to check incoming mail.|Tick \"Check for incoming mail using this account\" in an "
    "account under E-mail > Mail servers.");
inline const QString kNoDnsServer
    = QStringLiteral("DNS server is not set. Please set it in Options > System settings > Direct Send tab page.");
inline const QString kReceiveInBackground = QStringLiteral(
    "Run receive email process as background process?||You can set this preference from Options > User preferences.");
inline const QString kMarketingPlans = QStringLiteral("Go to Tasks > Marketing plans to view the plan record.");

} // namespace kmdata::menutexts
