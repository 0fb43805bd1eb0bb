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
// navigation pane's "Users"): "&Send message" to every partner. The panels of a program share its
// station (ChatStation::ofProgram()) unless given a net name or timing of their own. A Choose panel
// joins when it is made (its archive opens), an All panel when it is first shown, so that a program
// whose tab is never shown does no chat work; the station leaves with the last panel on it.
class ChatPanel : public QWidget
{
public:
    enum Sending { Choose, All };
    ChatPanel(Sending sending, QWidget *parent = nullptr, const QString &netName = QString(),
        ChatStation::Timing timing = {});
    ~ChatPanel() override;

    ChatStation &station() { return *m_station; }
    QTreeWidget *partners() const { return m_partners; }
    QPlainTextEdit *received() const { return m_received; }
    QLineEdit *message() const { return m_message; }
    // The partner chosen: its net name, blank when none.
    QString chosen() const;

    void sendToChosen();
    void sendToAll();

private:
    void showPartners();
    void showMessage(const ChatMessage &m);
    void sent(const QString &failure, const QString &to);

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<ChatStation> m_station;
    int m_watcher = 0;
    QTreeWidget *m_partners = nullptr;
    QLabel *m_sendTo = nullptr;
    QPlainTextEdit *m_received = nullptr;
    QLineEdit *m_message = nullptr;
};

} // namespace kmsys
