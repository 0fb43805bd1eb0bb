/*
 * Lets the user choose how mail goes out, and makes sure the direct mailer is running before it is
 * relied on. The choice comes from a modal window that turns its radio buttons into a number when
 * OK is pressed. The service check asks the mailer whether it answers and, if not, keeps starting
 * it from a timer inside a local event loop until it answers, its program is missing or about ten
 * seconds have passed. A replaceable connect function, guarded by a mutex, can stand in for the
 * real question.
 */
#include "mail/kmpost.h"

#include "platform/net/directsend.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

namespace
{

QMutex &connectMutex()
{
    static QMutex m;
    return m;
}

std::function<bool()> &mxRelayConnect()
{
    static std::function<bool()> connect;
    return connect;
}

bool mailerAnswers()
{
    // The function is copied under the lock and called after the lock is released. A slow connect
    // therefore does not block setMxRelayConnect, and the function may itself call that setter
    // without deadlocking on the non-recursive mutex.
    std::function<bool()> connect;
    {
        QMutexLocker lock(&connectMutex());
        connect = mxRelayConnect();
    }
    return connect ? connect() : net::DirectSendClient::mailerAnswers();
}

class SendMethodWindow : public ui::WindowManager
{
public:
    explicit SendMethodWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("SelectSendMailMethod"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Select Email Sending Method"));
        setHelpTopic(QStringLiteral("kestrova.chm::Messages\\EmailSendMethod.htm"));
        auto *box = new QGroupBox;
        box->setObjectName(QStringLiteral("SENDMETHOD"));
        auto *column = new QVBoxLayout(box);
        m_standard = new QRadioButton(QStringLiteral("Standard - Use SMTP mail server"));
        m_standard->setObjectName(QStringLiteral("SENDMETHOD1"));
        m_direct = new QRadioButton(QStringLiteral("Direct - Use DNS server"));
        m_direct->setObjectName(QStringLiteral("SENDMETHOD2"));
        m_standard->setChecked(true);
        column->addWidget(m_standard);
        column->addWidget(m_direct);
        layout()->addWidget(box);
        auto *row = new QHBoxLayout;
        layout()->addLayout(row);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"),
            [this] {
                m_method = m_direct->isChecked() ? 2 : 1;
                post(ui::RequestCompleted);
            },
            row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, row);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, row);
        return rt::Level::Benign;
    }

    std::int16_t method() const { return m_method; }

private:
    QRadioButton *m_standard = nullptr;
    QRadioButton *m_direct = nullptr;
    // Stays 0 until OK stores 1 (standard) or 2 (direct), so SelectSendMailMethod returns 0 after
    // a cancel.
    std::int16_t m_method = 0;
};

} // namespace

// An empty function puts back the real question to the mailer, because mailerAnswers tests for one
// before calling it.
void setMxRelayConnect(std::function<bool()> connect)
{
    QMutexLocker lock(&connectMutex());
    mxRelayConnect() = std::move(connect);
}

std::int16_t SelectSendMailMethod(const QString &)
{
    ui::WindowContext context;
    SendMethodWindow window(context);
    window.run();
    return window.method();
}

std::int16_t CheckMxRelayServcie(std::int16_t silent)
{
    if (mailerAnswers())
        return 0;
    QDialog window;
    window.setObjectName(QStringLiteral("CheckMxRelayServcie"));
    window.setWindowTitle(QStringLiteral("Check MxRelay Service"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Starting direct send email service....")));
    auto *progress = new QProgressBar;
    progress->setRange(0, 20);
    progress->setValue(0);
    layout->addWidget(progress);

    std::int16_t result = 1;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer timer;
    const QString program = rt::programPath(QStringLiteral("mxrelay"));
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // The elapsed whole seconds are added to the bar's present value, so it speeds up: ticks
        // before 1 s add 0, those between 1 s and 2 s add 1, the next ones 2. The cap keeps the
        // value inside the range of 0 to 20.
        progress->setValue(std::min<int>(20, progress->value() + static_cast<int>(clock.elapsed() / 1000)));
        if (mailerAnswers()) {
            result = 0;
            loop.quit();
            return;
        }
        // Tested before the start below, so a missing program ends the wait at the first tick
        // instead of after the full time.
        if (!rt::checkProgram(program).ok()) {
            timer.stop();
            result = 1;
            loop.quit();
            if (silent == 0)
                rt::message(
                    QStringLiteral("No MxRelay service program found.|Direct send email service not available."));
            return;
        }
        // The mailer keeps itself to one running copy, so a start on every failed tick is harmless.
        net::DirectSendClient::startMailer();
        // With ticks every 300 ms the limit is first passed at about 10.2 s, the 34th tick. The
        // start above has been tried on that tick too, but its effect is no longer waited for.
        if (clock.elapsed() > 10000) {
            result = 1;
            loop.quit();
            if (silent == 0)
                rt::message(QStringLiteral("Direct send email service not available."));
        }
    });
    window.show();
    timer.start(300);
    loop.exec();
    timer.stop();
    window.close();
    return result;
}
