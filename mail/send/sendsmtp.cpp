/*
 * Carries one mail from a request record to an SMTP server and writes the outcome back into the
 * same record. The account helpers fill in server and login first; a password that cannot be
 * opened travels along in the record and makes the send fail before any connection. The send
 * copies the request into a job, which a worker thread builds and transmits while the calling GUI
 * thread runs an event loop with a progress window. The two sides meet in the job's atomics during
 * the transfer, and its result is read after the worker has ended.
 */
#include "mail/send/sendsmtp.h"

#include "data/kmoption.h"
#include "platform/net/smtp.h"
#include "platform/rt/messages.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <QCloseEvent>

#include <atomic>
#include <functional>
#include <memory>

namespace
{

// Splits at comma plus blank and trims what remains: "a.pdf,  b.pdf" gives "a.pdf" and "b.pdf",
// and empty items are dropped. A comma without a blank does not separate, so "a,b.pdf" stays one
// path.
QStringList fileList(const QString &list)
{
    QStringList out;
    for (const QString &item : list.split(QStringLiteral(", "), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    return out;
}

// What a worker needs; it shares nothing else with the window.
struct Job {
    // Mail, account and settings are filled before the worker starts and are not changed
    // afterwards, so they need no lock.
    net::OutgoingMail mail;
    net::SmtpAccount account;
    net::SmtpSettings settings;
    // Set by the window and read by the worker during the transfer; `sent` and `total` go the
    // other way, hence the atomics.
    std::atomic<bool> cancel { false };
    std::atomic<qint64> sent { 0 };
    std::atomic<qint64> total { 0 };
    // Not atomic: the worker writes it, and it may be read only after the worker has been waited
    // for.
    net::SmtpResult result;
};

class SendWindow : public QDialog
{
public:
    SendWindow(std::shared_ptr<Job> job, const QString &to)
        : m_job(std::move(job))
    {
        setObjectName(QStringLiteral("SendEmailSmtp"));
        setWindowTitle(QStringLiteral("Sending Email"));
        auto *layout = new QVBoxLayout(this);
        auto *sendTo = new QLabel(QStringLiteral("Send to ") + to);
        sendTo->setObjectName(QStringLiteral("SENDTOSTRING"));
        layout->addWidget(sendTo);
        m_progress = new QProgressBar;
        m_progress->setObjectName(QStringLiteral("OURPROGRESS"));
        layout->addWidget(m_progress);
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Time lapsed:")));
        m_lapsed = new QLabel(QStringLiteral("00:00:00"));
        m_lapsed->setObjectName(QStringLiteral("TIMELAPSED"));
        row->addWidget(m_lapsed);
        row->addStretch();
        auto *send = new QPushButton(QStringLiteral("&Send"));
        send->setObjectName(QStringLiteral("EMAILSEND"));
        send->setEnabled(false);
        row->addWidget(send);
        layout->addLayout(row);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(500);
    }

    // Called once the worker has ended, so that a close from then on neither asks nor cancels.
    void finished() { m_done = true; }
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!m_done) {
            if (!rt::confirm(QStringLiteral("The email is still being sent.|Are you sure you want to quit?"),
                    QStringLiteral("Email Sending"), rt::Button::No)) {
                event->ignore();
                return;
            }
            // The worker notices at its next progress call and ends the transfer.
            m_job->cancel = true;
        }
        event->accept();
        if (onClosed)
            onClosed();
    }
    // Escape calls reject(), which in QDialog would hide the window without a close event. Going
    // through close() puts the same question and the same cancel in its way.
    void reject() override { close(); }

private:
    void tick()
    {
        // 3725 seconds give 1, 62 % 60 = 2 and 5, shown as 01:02:05.
        const qint64 s = m_clock.elapsed() / 1000;
        m_lapsed->setText(QStringLiteral("%1:%2:%3")
                              .arg(s / 3600, 2, 10, QLatin1Char('0'))
                              .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(s % 60, 2, 10, QLatin1Char('0')));
        // The total is 0 until the mail has been built, and a maximum of 0 makes the bar show a
        // busy state. Byte counts beyond the int range are capped. The maximum is set before the
        // value because QProgressBar ignores a value outside its range.
        const qint64 total = m_job->total.load();
        m_progress->setMaximum(static_cast<int>(std::min<qint64>(total, INT_MAX)));
        m_progress->setValue(static_cast<int>(std::min<qint64>(m_job->sent.load(), INT_MAX)));
    }

    std::shared_ptr<Job> m_job;
    QProgressBar *m_progress = nullptr;
    QLabel *m_lapsed = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_done = false;
};

// Translates the result into the answer fields. A success blanks the error fields too, so a record
// used again does not keep the texts of an earlier failure.
void answer(SENDSMTPGRP &grp, const net::SmtpResult &r)
{
    grp.UNDELIVERED = r.undelivered() ? 1 : 0;
    if (r.sent()) {
        grp.RETSTATUS = 0;
        grp.ERRSTR = QString();
        grp.SERVERERRORNUM = 0;
        grp.SERVERERRORDESC = QString();
        grp.NETTALKERRORNUM = 0;
        grp.NETTALKERRORDESC = QString();
        return;
    }
    grp.RETSTATUS = 1;
    grp.SERVERERRORNUM = r.serverCode;
    grp.SERVERERRORDESC = r.serverText;
    grp.NETTALKERRORNUM = r.error;
    grp.NETTALKERRORDESC = r.errorText;
    grp.ERRSTR = sendErrorString(r.serverCode, r.error, r.serverText, r.errorText);
}

} // namespace

QString sendErrorString(
    std::int32_t serverErrorNum, std::int32_t errorNum, const QString &serverText, const QString &errorText)
{
    // The server's number counts only when there is an error code. Server number 550 with a
    // non-zero error code, "No such user" and "Refused" give "0000000550*No such user*Refused";
    // with error code 0 the digits are all zero.
    const std::int32_t number = errorNum != 0 ? serverErrorNum : 0;
    return QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0')) + u'*' + serverText.trimmed() + u'*' + errorText;
}

void fillSmtpAccount(SENDSMTPGRP &request, const CMAILSVROBJ &servers, const CMAILSVROBJ::Entry &account)
{
    request.SMTP_SERVER = account.REC.SMTP_SERVER.str();
    request.SMTP_PORT = account.REC.SMTP_PORT;
    request.SMTP_SSL = account.REC.SMTP_SSL;
    request.ORGANIZATION = account.REC.ORGANIZATION.str();
    // Cleared before the authentication test, so a request filled earlier from another account
    // does not carry that login over to one that needs none.
    request.SMTP_USER.clear();
    request.SMTP_PASSWORD.clear();
    request.passwordProblem.clear();
    if (account.REC.SMTP_AUTH != 1)
        return;
    request.SMTP_USER = account.REC.SMTP_USER.str();
    QString password;
    servers.password(account, CMAILSVROBJ::Secret::Smtp, password);
    request.SMTP_PASSWORD = password;
    request.passwordProblem = servers.passwordProblem(account, CMAILSVROBJ::Secret::Smtp);
}

bool defaultSmtpAccount(abc::Context &db, CVQXSYSTEM &system, std::uint8_t showMessages, SENDSMTPGRP &request)
{
    CMAILSVROBJ servers(db);
    servers.INIT(system);
    servers.LOADSERVERS(2);
    if (servers.HASDEFAULT(showMessages) == 0)
        return false;
    fillSmtpAccount(request, servers, servers.MAILSVRQ.front());
    // With any other `showMessages` the problem is not shown and the result is still true; the
    // request keeps the text, and the send reports it as its failure.
    if (showMessages == 1 && !request.passwordProblem.isEmpty()) {
        rt::message(request.passwordProblem, rt::kInformationWindow, rt::Icon::Exclamation);
        return false;
    }
    return true;
}

void SENDEMAILSMTP(SENDSMTPGRP &grp)
{
    if (!grp.passwordProblem.isEmpty()) {
        // The server is not called: the mail is certainly not delivered and may go again.
        net::SmtpResult refused;
        refused.error = net::SmtpLoginRefused;
        refused.errorText = grp.passwordProblem;
        answer(grp, refused);
        return;
    }
    // Shared by the window and the worker's function, so it lives as long as either needs it.
    auto job = std::make_shared<Job>();
    net::OutgoingMail &m = job->mail;
    m.from = grp.FROMADDR.str();
    m.to = grp.TOADDR.str();
    m.cc = grp.CC.str();
    m.bcc = grp.BCC.str();
    m.replyTo = grp.REPLYTO.str();
    m.organization = grp.ORGANIZATION.str();
    m.subject = grp.SUBJECT.str();
    // The bodies and file lists go whole: cutting them would send a mail the caller did not write.
    m.textBody = grp.TEXTBODY.str();
    m.htmlBody = grp.HTMLBODY.str();
    m.charset = grp.CHARSET.str().isEmpty() ? GV_CKMOPTION.KMGRP.MIMETEXTCHARSET.str() : grp.CHARSET.str();
    m.attachments = fileList(grp.ATTACHMENT.str());
    m.embedded = fileList(grp.EMBEDLIST.str());
    job->account.server = grp.SMTP_SERVER.str().left(80);
    // Only the low 16 bits count: 65561 becomes 25. The TLS mode below is chosen from this reduced
    // port, not from the number in the request.
    job->account.port = static_cast<quint16>(grp.SMTP_PORT & 0xFFFF);
    job->account.tls = net::tlsModeFor(job->account.port, grp.SMTP_SSL);
    // A password without a user name is not passed on.
    if (!grp.SMTP_USER.str().isEmpty()) {
        job->account.user = grp.SMTP_USER.str();
        job->account.password = grp.SMTP_PASSWORD.str();
    }
    job->settings = net::SmtpSettings::fromRegistry();

    net::initMailLibraries();
    // Captures the job and not the caller's record, so the worker does not touch `grp`. The total
    // is set from the built mail to give the bar a range before the first progress call.
    const auto send = [job] {
        const net::BuiltMail built = net::buildMail(job->mail);
        job->total = built.data.size();
        job->result = net::sendMail(job->account, built, job->settings, &job->cancel, [job](qint64 sent, qint64 total) {
            job->sent = sent;
            job->total = total;
        });
    };
    // The cast also fails when there is no application object or one without widgets, and the
    // short circuit then keeps the null instance from being used. In this branch SHOWPROGRESS has
    // no effect and nothing sets the cancel flag.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // No windows away from the GUI thread: the caller's own thread is the worker.
        send();
        answer(grp, job->result);
        return;
    }
    SendWindow window(job, grp.TOADDR.str());
    QEventLoop loop;
    bool workerDone = false;
    QThread *worker = QThread::create(send);
    // `loop` as the receiver makes this a queued call on the GUI thread, so workerDone and the
    // window are used from one thread. Connected before start(), it cannot miss a quick finish.
    QObject::connect(worker, &QThread::finished, &loop, [&] {
        workerDone = true;
        window.finished();
        loop.quit();
    });
    // A confirmed close leaves the loop early; the wait below still holds the function until the
    // worker has stopped using the job.
    window.onClosed = [&] {
        if (!workerDone)
            loop.quit();
    };
    if (grp.SHOWPROGRESS != 0) {
        window.setWindowModality(Qt::ApplicationModal);
        window.show();
    }
    worker->start();
    loop.exec();
    // After a closed window the worker ends at its next progress call; the result is read once it has.
    worker->wait();
    delete worker;
    answer(grp, job->result);
}
