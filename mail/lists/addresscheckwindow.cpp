#include "mail/lists/addresscheckwindow.h"

#include "objects/contacts/email.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "data/menutexts.h"
#include "mail/lists/addresscheck.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <optional>

using namespace kmdata;

namespace
{

QString datePicture()
{
    const QString picture = rt::clip(GV_CSYSTEM.FM.DT.str());
    return picture.isEmpty() ? QStringLiteral("@d6") : picture;
}

// The port of the DNS server the checks ask: the one the direct-send mailer uses.
quint16 dnsPort()
{
    const qint64 port = rt::Registry(QStringLiteral("MxRelay")).number(QStringLiteral("DnsPort"), 53);
    return port > 0 && port <= 65535 ? quint16(port) : quint16(53);
}

// Every non-blank address of the contacts in name order, entered within [from, to] when filtered.
QList<mailcheck::AddressEntry> contactAddresses(
    abc::Context &db, std::optional<std::pair<rt::Date, rt::Date>> entered, const std::atomic<bool> &cancel)
{
    QList<mailcheck::AddressEntry> out;
    abc::FileManager &fm = Access_KM_CONTACT(db);
    KM_CONTACT_Record &c = KM_CONTACT_RECORD(db);
    if (GV_CHKOPEN.OPENFILE(fm))
        return out;
    CEMAILADDRESS mail(db);
    mail.INIT(GV_CSYSTEM);
    fm.clearBuffer();
    fm.setFrom(fm.info().keyIndex("DK_NAME1"), 0);
    while (!cancel.load() && fm.next().ok()) {
        if (entered && (c.DATE_ENTERED < entered->first || c.DATE_ENTERED > entered->second))
            continue;
        const QString id = c.ID_NO.str(), name = c.NAME1.str();
        mail.LOAD(c.OID.str(), QStringLiteral("MCR"));
        for (int n = 0; n < mail.MAX_ADDR; ++n) {
            const QString address = rt::clip(mail.EMAIL[n].str());
            if (!address.trimmed().isEmpty())
                out.append({ id, name, address, QString() });
        }
    }
    return out;
}

class ValidateProcessWindow : public ui::WindowManager
{
public:
    ValidateProcessWindow(ui::WindowContext &context, const QString &mode)
        : ui::WindowManager(context, QStringLiteral("ValidateEmailAddressProcess"))
        , m_dns(mode == u"2")
    {
        setHelpTopic(QStringLiteral("kestrova.chm::Tools\\VerifyContactEmailAddress.htm"));
        setRemembersPlacement(true);
    }
    ~ValidateProcessWindow() override { stopWorker(); }

    rt::Level Init() override
    {
        setTitle(m_dns ? QStringLiteral("Verify Contact Email Address - DNS Check")
                       : QStringLiteral("Verify Contact Email Address - Syntax Check"));
        auto *tabs = new QTabWidget(window());
        auto *general = new QWidget(tabs);
        auto *g = new QVBoxLayout(general);
        m_list = new QTreeWidget(general);
        m_list->setObjectName(QStringLiteral("LIST1"));
        m_list->setHeaderLabels(
            { QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Email Address"), QStringLiteral("Error") });
        m_list->setRootIsDecorated(false);
        g->addWidget(m_list);
        tabs->addTab(general, QStringLiteral("&General"));
        auto *criteria = new QWidget(tabs);
        auto *c = new QVBoxLayout(criteria);
        c->addWidget(new QLabel(QStringLiteral("Date contact record entered:"), criteria));
        m_all = new QRadioButton(QStringLiteral("All"), criteria);
        m_all->setObjectName(QStringLiteral("SELDATEENTERED"));
        m_all->setChecked(true);
        auto *selected = new QRadioButton(QStringLiteral("Selected:"), criteria);
        auto *dates = new QHBoxLayout;
        dates->addWidget(m_all);
        dates->addWidget(selected);
        m_from = new QLineEdit(criteria);
        m_from->setObjectName(QStringLiteral("DATEENTERED1"));
        m_to = new QLineEdit(criteria);
        m_to->setObjectName(QStringLiteral("DATEENTERED2"));
        dates->addWidget(m_from);
        dates->addWidget(new QLabel(QStringLiteral("to"), criteria));
        dates->addWidget(m_to);
        c->addLayout(dates);
        m_from->setEnabled(false);
        m_to->setEnabled(false);
        QObject::connect(m_all, &QRadioButton::toggled, m_all, [this](bool all) {
            m_from->setEnabled(!all);
            m_to->setEnabled(!all);
        });
        tabs->addTab(criteria, QStringLiteral("C&heck Criteria"));
        layout()->addWidget(tabs);
        m_msg = new QLabel(window());
        m_msg->setObjectName(QStringLiteral("MSG1"));
        layout()->addWidget(m_msg);
        m_progress = new QProgressBar(window());
        m_progress->setObjectName(QStringLiteral("PROGRESS1"));
        layout()->addWidget(m_progress);
        auto *buttons = new QHBoxLayout;
        m_start = addButton(
            QStringLiteral("START"), QStringLiteral("&Start Check"), [this] { start(); }, buttons);
        m_cancel = addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { cancel(); }, buttons);
        m_recheck = addButton(
            QStringLiteral("RECHECK"), QStringLiteral("&Recheck"), [this] { recheck(); }, buttons);
        m_recheck->setVisible(false);
        layout()->addLayout(buttons);
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        return rt::Level::Benign;
    }

    void Kill() override { stopWorker(); }

private:
    void start()
    {
        if (m_dns && rt::clip(GV_CKMOPTION.KMGRP.DNSSERVER.str()).isEmpty()) {
            rt::message(kmdata::menutexts::kNoDnsServer);
            return;
        }
        std::optional<std::pair<rt::Date, rt::Date>> entered;
        if (!m_all->isChecked())
            entered = std::pair { rt::deformatDate(m_from->text(), datePicture()),
                rt::deformatDate(m_to->text(), datePicture()) };
        m_start->setEnabled(false);
        m_cancel->setText(QStringLiteral("Cancel"));
        m_list->clear();
        m_errors.clear();
        const bool dns = m_dns;
        const QString server = GV_CKMOPTION.KMGRP.DNSSERVER.str();
        const int timeout = GV_CKMOPTION.KMGRP.DNSSERVERTIMEOUT;
        const quint16 port = dnsPort();
        runWorker([this, dns, entered, server, timeout, port] {
            abc::Context db(kmdata::registry());
            setText(QStringLiteral("Building list "));
            const QList<mailcheck::AddressEntry> all = contactAddresses(db, entered, m_cancelled);
            m_total.store(all.size());
            QList<mailcheck::AddressEntry> errors;
            const auto progress = [this](int number, const QString &address) {
                m_done.store(number);
                setText(
                    (m_dns ? QStringLiteral("Checking ") + QString::number(number) + u' ' : QStringLiteral("Checking "))
                    + address);
                return !m_cancelled.load();
            };
            if (dns) {
                errors = mailcheck::dnsCheck(
                    all, [&](const QString &a) { return mailcheck::getMailServer(server, port, a, timeout); },
                    progress);
            } else {
                int number = 0;
                for (const mailcheck::AddressEntry &e : all) {
                    if (!progress(++number, e.address))
                        break;
                    const QString error = mailcheck::emailSyntaxError(e.address);
                    if (!error.isEmpty())
                        errors.append({ e.id, e.name, e.address, error });
                }
            }
            QMutexLocker lock(&m_mutex);
            m_errors = errors;
        });
    }

    void recheck()
    {
        if (m_errors.isEmpty()) {
            rt::message(QStringLiteral("No contact in error list for recheck."));
            return;
        }
        const QString server = GV_CKMOPTION.KMGRP.DNSSERVER.str();
        const int timeout = GV_CKMOPTION.KMGRP.DNSSERVERTIMEOUT;
        const quint16 port = dnsPort();
        m_rechecking = true;
        m_total.store(m_errors.size());
        runWorker([this, server, timeout, port] {
            QList<mailcheck::AddressEntry> errors;
            {
                QMutexLocker lock(&m_mutex);
                errors = m_errors;
            }
            mailcheck::recheck(
                errors, [&](const QString &a) { return mailcheck::getMailServer(server, port, a, timeout); },
                [this](int number, const QString &address) {
                    m_done.store(number);
                    setText(QStringLiteral("Rechecking ") + QString::number(number) + u' ' + address);
                    return !m_cancelled.load();
                });
            QMutexLocker lock(&m_mutex);
            m_errors = errors;
        });
    }

    void runWorker(std::function<void()> work)
    {
        m_cancelled.store(false);
        m_done.store(0);
        m_worker.reset(QThread::create(std::move(work)));
        QObject::connect(m_worker.get(), &QThread::finished, window(), [this] { finished(); });
        m_worker->start();
        m_timer.start();
    }

    void stopWorker()
    {
        m_cancelled.store(true);
        if (m_worker) {
            m_worker->wait();
            m_worker.reset();
        }
    }

    void setText(const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        m_text = text;
    }

    void poll()
    {
        m_progress->setRange(0, std::max(1, m_total.load()));
        m_progress->setValue(m_done.load());
        QMutexLocker lock(&m_mutex);
        m_msg->setText(m_text);
    }

    void finished()
    {
        m_timer.stop();
        m_worker.reset();
        poll();
        m_progress->setValue(m_progress->maximum());
        fillList();
        m_cancel->setText(QStringLiteral("Close"));
        if (m_rechecking) {
            m_rechecking = false;
            m_msg->setText(QStringLiteral("Recheck process completed."));
            return;
        }
        m_msg->setText(QStringLiteral("Checking process completed."));
        if (m_errors.isEmpty())
            rt::message(QStringLiteral("No invalid email address."));
        else if (m_dns)
            m_recheck->setVisible(true);
    }

    void fillList()
    {
        m_list->clear();
        for (const mailcheck::AddressEntry &e : m_errors)
            new QTreeWidgetItem(m_list, { e.id, e.name, e.address, e.error });
    }

    void cancel()
    {
        if (m_worker) {
            m_cancelled.store(true);
            return;
        }
        post(ui::RequestCancelled);
    }

    bool m_dns;
    bool m_rechecking = false;
    QTreeWidget *m_list = nullptr;
    QRadioButton *m_all = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLabel *m_msg = nullptr;
    QProgressBar *m_progress = nullptr;
    QAbstractButton *m_start = nullptr;
    QAbstractButton *m_cancel = nullptr;
    QAbstractButton *m_recheck = nullptr;
    QTimer m_timer;
    std::unique_ptr<QThread> m_worker;
    std::atomic<bool> m_cancelled { false };
    std::atomic<int> m_done { 0 };
    std::atomic<int> m_total { 0 };
    QMutex m_mutex;
    QString m_text;
    QList<mailcheck::AddressEntry> m_errors;
};

class ModePrompt : public ui::WindowManager
{
public:
    explicit ModePrompt(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("ValidateEmailAddress"))
    {
        setHelpTopic(QStringLiteral("kestrova.chm::Tools\\VerifyContactEmailAddress.htm"));
    }
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Verify Contact Email Address"));
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("SYNTAX"), QStringLiteral("&Syntax Check"), [this] { post(1); }, row);
        addButton(
            QStringLiteral("DNS"), QStringLiteral("&DNS Check"), [this] { post(2); }, row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] { post(0); }, row);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, row);
        layout()->addLayout(row);
        return rt::Level::Benign;
    }
    void unscripted() override { post(0); }
};

// --- The address checker's hand-over --------------------------------------------------------------

class VerifyWindow : public ui::WindowManager
{
public:
    explicit VerifyWindow(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("MailList_Verify"))
    {
        setHelpTopic(QStringLiteral("kestrova.chm::Messages\\ListCheck.htm"));
        setRemembersPlacement(true);
    }
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Verify Contact Email Address"));
        layout()->addWidget(new QLabel(QStringLiteral("Note: System must connect to Internet. Not all email server ")
                + QStringLiteral("implement the command to verify email address."),
            window()));
        auto *r1 = new QHBoxLayout;
        r1->addWidget(new QLabel(QStringLiteral("DNS Server:"), window()));
        m_dns = new QLineEdit(GV_CKMOPTION.KMGRP.DNSSERVER.str().left(19), window());
        m_dns->setObjectName(QStringLiteral("DNSSERVER"));
        m_dns->setMaxLength(19);
        r1->addWidget(m_dns);
        layout()->addLayout(r1);
        auto *r2 = new QHBoxLayout;
        r2->addWidget(new QLabel(QStringLiteral("Server Time Out:"), window()));
        m_timeout = new QLineEdit(QStringLiteral("4"), window());
        m_timeout->setObjectName(QStringLiteral("TIMEOUT"));
        m_timeout->setValidator(new QIntValidator(0, 99, m_timeout));
        r2->addWidget(m_timeout);
        r2->addWidget(new QLabel(QStringLiteral("seconds"), window()));
        layout()->addLayout(r2);
        m_msg = new QLabel(window());
        m_msg->setObjectName(QStringLiteral("MSG1"));
        layout()->addWidget(m_msg);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("RUN"), QStringLiteral("Start Check"), [this] { run(); }, buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    void run()
    {
        const QString program = rt::programPath(QStringLiteral("addrprobe"));
        if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
            rt::message(QStringLiteral("The address checker addrprobe is not installed."), rt::kInformationWindow,
                rt::Icon::Exclamation);
            return;
        }
        // A fresh 0600 file in the private folder; what a run that died left there goes at the
        // next start with the rest of its work files.
        const QString path = rt::createTempFile(QStringLiteral("c"), QStringLiteral(".txt"));
        std::optional<QFile> file;
        if (!path.isEmpty()) {
            file.emplace(path);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.reset();
        }
        if (!file) {
            rt::message(QStringLiteral("Unable to create the check list file."));
            return;
        }
        int count = 0;
        {
            abc::Context &db = kmsys_records();
            abc::FileManager &fm = Access_KM_CONTACT(db);
            KM_CONTACT_Record &c = KM_CONTACT_RECORD(db);
            if (!GV_CHKOPEN.OPENFILE(fm)) {
                CEMAILADDRESS mail(db);
                mail.INIT(GV_CSYSTEM);
                fm.clearBuffer();
                fm.setFrom(fm.info().keyIndex("DK_NAME1"), 0);
                while (fm.next().ok()) {
                    m_msg->setText(QString(QStringLiteral("Building check list") + c.NAME1.str()).left(40));
                    mail.LOAD(c.OID.str(), QStringLiteral("MCR"));
                    for (int n = 0; n < mail.MAX_ADDR; ++n) {
                        if (rt::clip(mail.EMAIL[n].str()).isEmpty())
                            continue;
                        ++count;
                        file->write((mailcheck::verifyLine(c.OID.str(), c.NAME1.str(), mail.EMAIL[n].str())
                            + QStringLiteral("\r\n"))
                                        .toUtf8());
                    }
                }
            }
        }
        file->close();
        auto *process = new QProcess;
        process->setProgram(program);
        process->setArguments(mailcheck::verifyArguments(path, m_dns->text(), m_timeout->text().toInt(), count));
        // The work file goes when the checker ends.
        QObject::connect(process, &QProcess::finished, process, [process, path] {
            QFile::remove(path);
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, path](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) {
                QFile::remove(path);
                process->deleteLater();
            }
        });
        process->start();
        post(ui::RequestCompleted);
    }

    abc::Context &kmsys_records() { return m_db; }

    abc::Context m_db { kmdata::registry() };
    QLineEdit *m_dns = nullptr;
    QLineEdit *m_timeout = nullptr;
    QLabel *m_msg = nullptr;
};

} // namespace

std::int16_t ValidateEmailAddress()
{
    ui::WindowContext context;
    ModePrompt prompt(context);
    return std::int16_t(prompt.run());
}

std::unique_ptr<ui::WindowManager> makeValidateEmailAddressProcess(ui::WindowContext &context, const QString &mode)
{
    return std::make_unique<ValidateProcessWindow>(context, mode);
}

std::unique_ptr<ui::WindowManager> makeMailListVerify(ui::WindowContext &context)
{
    return std::make_unique<VerifyWindow>(context);
}
