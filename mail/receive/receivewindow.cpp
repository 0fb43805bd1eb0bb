// The "Receiving Email" window over the receive worker, and the dispatcher's receive starter.
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "mail/kmpost.h"
#include "mail/send/mailerrors.h"
#include "mail/receive/receivemail.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/services/dialup.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <thread>

namespace mailreceive
{

namespace
{

// Shares nothing with the worker but the ReceiveJob. A timer polls the job on the window's own
// thread, so labels and progress bar are written from that thread alone, and the worker needs no
// pointer to any widget.
class ReceiveWindow : public ui::WindowManager
{
public:
    ReceiveWindow(ui::WindowContext &context, std::shared_ptr<ReceiveJob> job, const QString &mode)
        : WindowManager(context, QStringLiteral("ReceiveEmailProcess"))
        , m_job(std::move(job))
        , m_mode(mode)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Receiving Email"));
        auto *form = new QFormLayout;
        // Adds one labelled row that starts at "0" and hands back its value label, which tick()
        // then overwrites; the object name lets the label be found from outside.
        auto field = [&](const char *name, const QString &label) {
            auto *value = new QLabel(QStringLiteral("0"));
            value->setObjectName(QString::fromLatin1(name));
            form->addRow(label, value);
            return value;
        };
        m_bytes = field("TOT_BYTE", QStringLiteral("Total bytes:"));
        m_checked = field("MAIL_CHECKED", QStringLiteral("Total checked:"));
        m_time = field("TIME_LAPSED", QStringLiteral("Time lapsed:"));
        m_personal = field("MAIL_RECEIVE_PERSONAL", QStringLiteral("Total downloaded - personal:"));
        m_workgroup = field("MAIL_RECEIVE", QStringLiteral("Total downloaded - work group:"));
        m_total = field("TOT_MAIL", QStringLiteral("Total emails in server:"));
        layout()->addLayout(form);
        auto *msg = new QLabel;
        msg->setObjectName(QStringLiteral("MSG1"));
        layout()->addWidget(msg);
        m_progress = new QProgressBar;
        m_progress->setObjectName(QStringLiteral("PROGRESS1"));
        layout()->addWidget(m_progress);
        // Cancel stops the run after the mail in hand; the window closes when the worker ends.
        addButton(QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [this] {
            m_job->cancel = true;
            if (QWidget *cancel = control(QStringLiteral("CANCEL")))
                cancel->setEnabled(false);
        });
        m_clock.start();
        // window() is the receiver of the connection, so Qt drops the timer call when that widget
        // is destroyed and tick() cannot run on dead labels.
        QObject::connect(&m_timer, &QTimer::timeout, window(), [this] { tick(); });
        m_timer.start(200);
        return rt::Level::Benign;
    }

    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        // 1160: the personal mailbox shows a hidden background run.
        if (event == ui::WindowEvent::UserEvent && value.toList().value(0).toInt() == 1160)
            setShown(true);
        return WindowManager::TakeWindowEvent(event, value);
    }

    void setShown(bool shown)
    {
        QWidget *w = window();
        // In an MDI area the visible frame is the sub-window around the widget. Hiding just the
        // inner widget would leave an empty frame behind, so the frame is what gets shown or
        // hidden.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
            w = sub;
        w->setVisible(shown);
    }

protected:
    // A close request during a run is refused and turned into a cancel. Once the worker has set
    // done, tick() calls finish(), whose close() comes back here and is let through.
    bool canClose() override
    {
        if (m_job->done)
            return true;
        m_job->cancel = true;
        return false;
    }

private:
    void tick()
    {
        ReceiveJob::Question question;
        if (!m_asking && m_job->waitingQuestion(question)) {
            // The worker waits: the timer's next ticks come back here without asking twice.
            m_asking = true;
            const bool yes = rt::confirm(question.text, question.title, rt::Button::Yes, rt::Icon::Information);
            // Dialling comes before answer(), so the worker stays blocked in ReceiveJob::ask until
            // the dial call has returned.
            if (yes && question.dial) {
                QString entry = rt::clip(GV_CKMOPTION.KMGRP.DUN_ENTRYNAME.str());
                DUNSETTING(1, entry);
            }
            m_asking = false;
            m_job->answer(yes);
        }
        Counters c;
        QString account;
        {
            // The values are copied under the lock and shown after it is released, so the worker
            // does not wait for the widgets to be updated.
            std::lock_guard<std::mutex> guard(m_job->lock);
            c = m_job->counters;
            account = m_job->account;
        }
        if (!account.isEmpty() && m_mode != QStringLiteral("2"))
            setTitle(QStringLiteral("Receiving Email - ") + account);
        m_bytes->setText(QString::number(c.totalBytes));
        m_checked->setText(QString::number(c.checked));
        m_time->setText(QTime(0, 0).addMSecs(int(m_clock.elapsed())).toString(QStringLiteral("hh:mm:ss")));
        m_personal->setText(QString::number(c.personal));
        m_workgroup->setText(QString::number(c.workgroup));
        m_total->setText(QString::number(c.totalMails));
        // With a maximum of 0 a QProgressBar turns into a busy indicator, so an empty mailbox gets
        // a maximum of 1.
        m_progress->setMaximum(int(std::max<qint64>(1, c.totalMails)));
        m_progress->setValue(int(c.checked));
        if (m_mode == QStringLiteral("2") && !account.isEmpty()) {
            // Whole percent, rounded down: 3 of 8 mails give 300 / 8 = 37. The test for zero
            // avoids a division by zero before the mail count is known.
            const qint64 percent = c.totalMails > 0 ? c.checked * 100 / c.totalMails : 0;
            showFrameStatus(
                QStringLiteral("Receiving-") + account + u'(' + QString::number(percent) + QStringLiteral("%)"));
        }
        if (m_job->done)
            finish();
    }

    void finish()
    {
        // The timer stops first: the messages below can run an event loop of their own, in which
        // another tick would find done set and enter finish() again.
        m_timer.stop();
        QStringList notices;
        QString errors;
        {
            std::lock_guard<std::mutex> guard(m_job->lock);
            notices = m_job->notices;
            errors = m_job->errors;
        }
        for (const QString &text : notices)
            rt::message(text);
        if (m_mode != QStringLiteral("1") && !errors.isEmpty())
            ViewMailErrorQ3(QStringLiteral("1"), errors);
        if (m_mode == QStringLiteral("2"))
            showFrameStatus(QStringLiteral("Email receiving process done."));
        close();
    }

    std::shared_ptr<ReceiveJob> m_job;
    // The receiver's mode: "0" is a run by hand, "2" a background run that reports in the status
    // bar, and "1" a run whose errors are not shown here.
    QString m_mode;
    bool m_asking = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QLabel *m_bytes = nullptr;
    QLabel *m_checked = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_personal = nullptr;
    QLabel *m_workgroup = nullptr;
    QLabel *m_total = nullptr;
    QProgressBar *m_progress = nullptr;
};

} // namespace

void installReceiveEmailStarter()
{
    // Numbers for runs that got no window number. It is incremented before use, so the first one
    // given is 900001.
    static std::atomic<std::int32_t> next { 900000 };
    setReceiveEmailStarter([](const QString &first, const QString &second, const QString &reportId) -> std::int32_t {
        // By hand, a dial-up user may dial first and receive nothing this time.
        if (first == QStringLiteral("0") && !DialUpChecked(rt::Icon::Information))
            return 0;
        auto job = std::make_shared<ReceiveJob>();
        std::int32_t number = 0;
        // The window's context number is the receive's thread number: the personal mailbox shows a
        // hidden background run through it (event 1160).
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            ReceiveWindow *made = nullptr;
            number = ui::WindowManager::startThread([&](ui::WindowContext &c) {
                auto w = std::make_unique<ReceiveWindow>(c, job, first);
                made = w.get();
                return w;
            });
            // A background run shows its progress in the status bar only.
            if (made && number > 0 && first == QStringLiteral("2"))
                made->setShown(false);
            // This and reportId are set before the thread starts, because the worker reads both
            // without taking the job's lock.
            job->windowed = made && number > 0;
        }
        if (number <= 0)
            number = ++next;
        job->reportId = reportId;
        // The lambda holds its own shared pointer to the job, so the detached worker can finish
        // even if the window is destroyed before it.
        std::thread([first, second, number, job] {
            // However the run ends, the receive number is given back and the window let go; a
            // scheduler's run then reports its end once.
            struct End {
                std::int32_t n;
                ReceiveJob &job;
                ~End()
                {
                    // By now ReceiveEmailThread has returned and its errors and notices are in the
                    // job, so finish() reads their final state once it sees done.
                    job.done = true;
                    endReceiveEmailThread(n);
                    if (!job.reportId.isEmpty())
                        ui::WindowContext::post(GV_BCAST_MAIL_THREAD, 1157, job.reportId);
                }
            } end { number, *job };
            ReceiveEmailThread(first, second, *job);
        }).detach();
        return number;
    });
}

} // namespace mailreceive
