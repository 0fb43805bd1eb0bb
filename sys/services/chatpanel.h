#pragma once

#include "sys/services/chat.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace kmsys
{

// The chat as a tab shows it: the partners (description, net name, address), this station's net
// name, the messages received and the entry for the user's own. `Choose` (the report archive's
// "Discussion"): "Send to:" with the partner chosen, "Send &User" and "&Send All". `All` (the
// navigation pane's "Users"): "&Send message" to every partner. The station joins when the panel is
// made and leaves with it.
class ChatPanel : public QWidget
{
public:
    enum Sending { Choose, All };
    ChatPanel(Sending sending, QWidget *parent = nullptr, const QString &netName = QString(),
        ChatStation::Timing timing = {});

    ChatStation &station() { return m_station; }
    QTreeWidget *partners() const { return m_partners; }
    QPlainTextEdit *received() const { return m_received; }
    QLineEdit *message() const { return m_message; }
    // The partner chosen: its net name, blank when none.
    QString chosen() const;

    void sendToChosen();
    void sendToAll();

private:
    void showPartners();
    void show(const ChatMessage &m);
    void sent(const QString &failure, const QString &to);

    ChatStation m_station;
    QTreeWidget *m_partners = nullptr;
    QLabel *m_sendTo = nullptr;
    QPlainTextEdit *m_received = nullptr;
    QLineEdit *m_message = nullptr;
};

} // namespace kmsys
