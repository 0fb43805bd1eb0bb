/*
 * Shows a ChatStation in a widget and sends what the user types. The station calls back through
 * watch(), which leads to showPartners() and showMessage(); buttons and the Enter key lead to
 * sendToChosen() or sendToAll(), and their outcome goes to sent(). Several panels may hold one
 * station, so a panel registers itself as a watcher and leaves the station's onPartners and
 * onMessage alone.
 */
#include "sys/services/chatpanel.h"

#include "platform/rt/messages.h"
#include "platform/rt/picture.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kmsys
{

namespace
{

// Enter in the message entry sends it, and goes no further (to a window's default button).
class EnterSends : public QObject
{
public:
    // The parent owns the filter, so it is deleted together with the entry it watches.
    EnterSends(QObject *parent, std::function<void()> send)
        : QObject(parent)
        , m_send(std::move(send))
    {
    }

protected:
    // Returning true stops the key press here; other events take the normal way. Both the main
    // Return key and the keypad's Enter count.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_send();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_send;
};

} // namespace

// A net name or a timing that differs from the default gives the panel a station of its own;
// otherwise it shares the program's.
ChatPanel::ChatPanel(Sending sending, QWidget *parent, const QString &netName, ChatStation::Timing timing)
    : QWidget(parent)
    , m_station(netName.isEmpty() && timing == ChatStation::Timing {} ? ChatStation::ofProgram()
                                                                      : std::make_shared<ChatStation>(netName, timing))
{
    setObjectName(QStringLiteral("ChatPanel"));
    auto *layout = new QVBoxLayout(this);
    m_partners = new QTreeWidget(this);
    m_partners->setObjectName(QStringLiteral("PARTNERS"));
    m_partners->setRootIsDecorated(false);
    m_partners->setHeaderLabels({ QStringLiteral("Description"), QStringLiteral("NetName"), QStringLiteral("IP Address") });
    m_partners->header()->setStretchLastSection(true);
    layout->addWidget(m_partners, 1);

    auto *names = new QGridLayout;
    names->addWidget(new QLabel(QStringLiteral("My net-name:"), this), 0, 0);
    // Set once, as the station's name does not change after its constructor.
    auto *mine = new QLabel(m_station->netName(), this);
    mine->setObjectName(QStringLiteral("MYNETNAME"));
    mine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(mine, 0, 1);
    // An All panel has no such label: m_sendTo stays null there and is tested before each use.
    if (sending == Choose) {
        names->addWidget(new QLabel(QStringLiteral("Send to:"), this), 1, 0);
        m_sendTo = new QLabel(this);
        m_sendTo->setObjectName(QStringLiteral("SENDTO"));
        names->addWidget(m_sendTo, 1, 1);
    }
    names->setColumnStretch(1, 1);
    layout->addLayout(names);

    m_received = new QPlainTextEdit(this);
    m_received->setObjectName(QStringLiteral("RECEIVED"));
    m_received->setReadOnly(true);
    layout->addWidget(m_received, 1);
    m_message = new QLineEdit(this);
    m_message->setObjectName(QStringLiteral("MESSAGE"));
    // The same length the station cuts messages to, so nothing typed here is lost in sending.
    m_message->setMaxLength(kChatMessageLength);
    layout->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto button = [&](const char *name, const QString &text, void (ChatPanel::*action)()) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // In a dialog, push buttons are auto-default and could answer Enter pressed in another
        // field.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, action);
    };
    if (sending == Choose) {
        button("SENDUSER", QStringLiteral("Send &User"), &ChatPanel::sendToChosen);
        button("SENDALL", QStringLiteral("&Send All"), &ChatPanel::sendToAll);
    } else {
        button("SENDMESSAGE", QStringLiteral("&Send message"), &ChatPanel::sendToAll);
    }
    layout->addLayout(buttons);
    m_message->installEventFilter(new EnterSends(m_message, [this, sending] {
        sending == Choose ? sendToChosen() : sendToAll();
    }));

    connect(m_partners, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (m_sendTo)
            m_sendTo->setText(item ? item->text(1) : QString());
    });
    // Watching comes before join(), which may report partners and messages at once; a message is
    // removed from the table before it is told, so one told too early would not be seen here
    // again.
    m_watcher = m_station->watch([this] { showPartners(); }, [this](const ChatMessage &m) { showMessage(m); });
    if (sending == Choose && !m_station->started())
        m_station->join();
    // A shared station may already have partners, and it tells of them only when they change, so
    // the list is filled here.
    showPartners();
}

ChatPanel::~ChatPanel()
{
    // The station may live on in another panel, and the registered functions hold this panel's
    // pointer.
    m_station->unwatch(m_watcher);
}

void ChatPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // started() is also true while a station is still trying, so showing the tab again does not
    // repeat a failed join.
    if (!m_station->started())
        m_station->join();
}

QString ChatPanel::chosen() const
{
    const QTreeWidgetItem *item = m_partners->currentItem();
    return item ? item->text(1) : QString();
}

// Rebuilds the whole list and puts the choice back by net name, which is read before clear() drops
// the items. If the chosen partner has gone, the choice passes to the first one; with an empty
// list both the current item and the label are cleared.
void ChatPanel::showPartners()
{
    const QString keep = chosen();
    m_partners->clear();
    QTreeWidgetItem *current = nullptr;
    for (const ChatPartner &p : m_station->partners()) {
        auto *item = new QTreeWidgetItem(m_partners, { p.description, p.netName, p.address });
        if (p.netName == keep)
            current = item;
    }
    // While none is chosen, the first partner is.
    if (!current)
        current = m_partners->topLevelItem(0);
    m_partners->setCurrentItem(current);
    if (m_sendTo)
        m_sendTo->setText(current ? current->text(1) : QString());
}

void ChatPanel::showMessage(const ChatMessage &m)
{
    // Passing all values to a single arg() call fills the places in one pass, so a "%1" typed in a
    // message stays as it is.
    m_received->appendPlainText(QStringLiteral("[%1] %2%3: %4")
                                    .arg(rt::FORMAT(m.time, QStringLiteral("@t01")).trimmed(), m.from,
                                        m.toAll ? QStringLiteral(" (to all)") : QString(), m.text));
}

// On failure the entry is left untouched, so the user can send the same text again. On success the
// text is copied to the log before the entry is cleared.
void ChatPanel::sent(const QString &failure, const QString &to)
{
    if (!failure.isEmpty()) {
        rt::message(failure, rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    m_received->appendPlainText(QStringLiteral("To %1: %2").arg(to, m_message->text()));
    m_message->clear();
    m_message->setFocus();
}

void ChatPanel::sendToChosen()
{
    const QString to = chosen();
    if (to.isEmpty()) {
        rt::message(QStringLiteral("No user selected."), rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    // Trimming serves only to detect a blank message; the text is sent as typed.
    if (m_message->text().trimmed().isEmpty())
        return;
    sent(m_station->sendTo(to, m_message->text()), to);
}

void ChatPanel::sendToAll()
{
    if (m_message->text().trimmed().isEmpty())
        return;
    sent(m_station->sendAll(m_message->text()), QStringLiteral("all"));
}

} // namespace kmsys
