/*
 * Two windows for dial-up connections and the entry points that open them: one picks, edits and
 * dials a phone book entry, the other lists entries, devices and live connections. Both work
 * through a `dun::DialUpKit` of their own. Slow operations go to `dun::inBackground` with a copy
 * of the kit and of the values they need, and their callbacks, back on the GUI thread, update the
 * widgets. A half-second timer keeps the connection display current, with a flag to stop lookups
 * from piling up. Entries and connections are told apart by uuid wherever something is done to
 * them, while callers and options name an entry by its name.
 */
#include "sys/services/dialup.h"

#include "data/framestatus.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

namespace
{

const QString kSection = QStringLiteral("DUN");
const QString kOutsideLineKey = QStringLiteral("OutSideLine");
const QString kNotConnected = QStringLiteral("Not connected");
// Shared by the timers of both windows. A tick that falls while a lookup is still running is
// dropped, not queued, so a slow nmcli lowers the refresh rate instead of building a backlog.
constexpr int kTickMs = 500;

void errorTrap(const QString &text)
{
    rt::message(text, QStringLiteral("Dial up error"), rt::Icon::Warning);
}

QString notAvailable(const QString &why)
{
    return QStringLiteral("Dial-up entries are not available on this system. ") + why;
}

// `width` is a limit in characters, not pixels. Qt applies it to setText() as well as to typing,
// so a longer value from a profile is cut to fit. The object name is what control() is later asked
// for, as with "NEWNAME".
QLineEdit *lineEdit(QWidget *parent, const QString &name, int width)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(width);
    return e;
}

// Follows at most one connection, the one it dialled itself, through `m_handle`. Results reach the
// caller by two ways: the picked name through the `m_entry` reference, and the outcome of a dial
// through result().
class DunSettingWindow : public ui::WindowManager
{
public:
    DunSettingWindow(ui::WindowContext &context, short mode, QString &entry)
        : WindowManager(context, QStringLiteral("DUNSETTING"))
        , m_mode(mode)
        , m_entry(entry)
    {
    }

    // Stays 1 unless refresh(true) finds the dialled connection, so every early way out of mode 3
    // (no nmcli, no number, failed dial, window closed by hand) reports failure.
    short result() const { return m_result; }

    // The order matters from the outside line on: it is loaded before the entries are read,
    // because reading them picks one and composes its number, and a mode 3 dial needs that number
    // in place.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Dial Up Networking Setting"));
        QWidget *w = window();
        w->setMinimumWidth(460);
        auto *form = new QFormLayout;
        layout()->addLayout(form);
        m_entries = new QComboBox(w);
        m_entries->setObjectName(QStringLiteral("ENTRY"));
        form->addRow(QStringLiteral("Dial Up Entry:"), m_entries);
        m_country = lineEdit(w, QStringLiteral("COUNTRYCODE"), 20);
        m_area = lineEdit(w, QStringLiteral("AREACODE"), 10);
        m_local = lineEdit(w, QStringLiteral("LOCALTEL"), 128);
        m_outside = lineEdit(w, QStringLiteral("OUTSIDELINE"), 128);
        m_number = lineEdit(w, QStringLiteral("NUMBERTODIAL"), 128);
        m_user = lineEdit(w, QStringLiteral("USERNAME"), 255);
        m_password = lineEdit(w, QStringLiteral("PASSWORD"), 255);
        m_password->setEchoMode(QLineEdit::Password);
        m_domain = lineEdit(w, QStringLiteral("DOMAIN"), 15);
        // These show parts of the stored profile and feed compose(). They are changed through the
        // connection editor, whereas the number, user name, password and domain can be altered for
        // a single dial.
        for (QLineEdit *e : { m_country, m_area, m_local })
            e->setReadOnly(true);
        form->addRow(QStringLiteral("Country Code"), m_country);
        form->addRow(QStringLiteral("Area Code"), m_area);
        form->addRow(QStringLiteral("Local Tel"), m_local);
        form->addRow(QStringLiteral("Outside Line"), m_outside);
        form->addRow(QStringLiteral("Number to Dial"), m_number);
        form->addRow(QStringLiteral("User Name"), m_user);
        form->addRow(QStringLiteral("Password"), m_password);
        form->addRow(QStringLiteral("Domain"), m_domain);
        m_status = new QLabel(kNotConnected, w);
        m_status->setObjectName(QStringLiteral("STATUS"));
        m_status->setWordWrap(true);
        m_status->setFrameShape(QFrame::StyledPanel);
        layout()->addWidget(m_status);

        auto *row = new QHBoxLayout;
        layout()->addLayout(row);
        addButton(
            QStringLiteral("New"), QStringLiteral("Ne&w..."), [this] { newEntry(); }, row);
        addButton(
            QStringLiteral("Settings"), QStringLiteral("&Settings..."), [this] { editEntry(); }, row);
        // Over this window rather than beside it: a modal window leaves no other window usable.
        addButton(
            QStringLiteral("DunInfo"), QStringLiteral("DUN &Info..."),
            [] {
                // run() returns when the information window closes. The context is declared first
                // so that it outlives the window made on it.
                ui::WindowContext infoContext;
                makeDUNInfo(infoContext)->run();
            },
            row);
        auto *row2 = new QHBoxLayout;
        layout()->addLayout(row2);
        addButton(
            QStringLiteral("Dial"), QStringLiteral("&Dial"), [this] { dial(); }, row2);
        m_hangUp = addButton(
            QStringLiteral("HangUp"), QStringLiteral("&Hang Up"), [this] { hangUp(); }, row2);
        m_hangUp->setEnabled(false);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, row2);

        m_outside->setText(rt::readIni(iniFile(), kSection, kOutsideLineKey));
        QObject::connect(m_outside, &QLineEdit::textEdited, w, [this] { compose(); });
        // activated() is emitted for a choice by the user but not for setCurrentIndex(), which is
        // why readEntries() calls pick() itself.
        QObject::connect(m_entries, &QComboBox::activated, w, [this](int index) { pick(index); });

        m_unavailable = m_kit.available();
        // Without dial-up the timer is never made and no entry is read, so `m_entry` keeps the
        // caller's value. The outside line can still be edited, and Kill() saves it.
        if (!m_unavailable.isEmpty()) {
            m_status->setText(notAvailable(m_unavailable));
            for (const char *name : { "New", "Settings", "Dial", "ENTRY" })
                control(QString::fromLatin1(name))->setEnabled(false);
            m_outside->setFocus();
            // Mode 3 has nothing to dial here, so the window closes itself on the first pass of
            // the event loop, with the result still 1.
            if (m_mode == 3)
                QTimer::singleShot(0, w, [this] { post(ui::RequestCompleted); });
            return rt::Level::Benign;
        }
        readEntries(m_entry);
        m_entries->setFocus();

        m_timer = new QTimer(w);
        m_timer->setInterval(kTickMs);
        QObject::connect(m_timer, &QTimer::timeout, w, [this] { tick(); });
        m_timer->start();
        // The timer already runs, but dial() sets `m_dialling` before returning to the event loop,
        // so ticks leave the "Dialing" text alone.
        if (m_mode == 3)
            dial();
        return rt::Level::Benign;
    }

    void Kill() override
    {
        // Null when Init() found dial-up unavailable.
        if (m_timer)
            m_timer->stop();
        const rt::FileError e = rt::writeIni(iniFile(), kSection, kOutsideLineKey, rt::clip(m_outside->text()));
        if (!e.ok())
            rt::message(e.text() + u' ' + e.detail, rt::kInformationWindow, rt::Icon::Exclamation);
        WindowManager::Kill();
    }

private:
    static QString iniFile() { return GV_CSYSTEM.KM.INIFILE.str(); }

    // Fills the box and picks the entry named `select`, or the first when the name is not found.
    // With names A, B, B and `select` B the loop runs on to index 2, so the last of equal names
    // wins. An empty phone book leaves the fields and `m_entry` as they were. `select` may be
    // `m_entry` itself: pick() overwrites it only after the search is over.
    void readEntries(const QString &select)
    {
        const QString problem = m_kit.GETDUNENTRIES(m_list);
        if (!problem.isEmpty())
            errorTrap(problem);
        m_entries->clear();
        int chosen = 0;
        for (int i = 0; i < m_list.size(); ++i) {
            m_entries->addItem(m_list.at(i).name);
            if (m_list.at(i).name == rt::clip(select))
                chosen = i;
        }
        if (!m_list.isEmpty()) {
            m_entries->setCurrentIndex(chosen);
            pick(chosen);
        }
    }

    // Copies an entry into the fields, replacing whatever was typed over number, user name and
    // domain. This also happens when the entries are read again after the editor closes.
    void pick(int index)
    {
        if (index < 0 || index >= m_list.size())
            return;
        const dun::Entry &e = m_list.at(index);
        m_country->setText(QString::number(e.countryCode));
        m_area->setText(e.areaCode);
        m_local->setText(e.localPhone);
        compose();
        m_user->setText(e.userName);
        // A password typed for one entry must not go along with a dial of another.
        m_password->clear();
        m_domain->setText(e.domain);
        m_entry = e.name;
    }

    void compose() { m_number->setText(dun::composeNumber(m_outside->text(), m_area->text(), m_local->text())); }

    // The pointer leads into `m_list` and is good only until the entries are read again. Callers
    // therefore copy what they need before starting background work.
    const dun::Entry *current() const
    {
        const int i = m_entries->currentIndex();
        return i >= 0 && i < m_list.size() ? &m_list.at(i) : nullptr;
    }

    // Starts the dial and returns at once; the callback clears the flag, reports an error and
    // looks the connection up. Mode 3 also closes the window when there is nothing to dial, since
    // nobody would be there to correct the fields.
    void dial()
    {
        const dun::Entry *e = current();
        if (rt::clip(m_number->text()).isEmpty() || !e) {
            rt::message(QStringLiteral("Please specify a phone number before trying to Dial"),
                QStringLiteral("Dial Up"), rt::Icon::Information);
            if (m_mode == 3)
                post(ui::RequestCompleted);
            return;
        }
        const dun::DialParams params { m_number->text(), m_user->text(), m_password->text(), m_domain->text() };
        const dun::Entry entry = *e;
        // Set before the dial so that the lookup afterwards knows which uuid to search for; it is
        // emptied again if the dial fails.
        m_handle = entry.uuid;
        m_dialling = true;
        setStatus(QStringLiteral("Dialing ") + rt::clip(m_number->text()));
        const dun::DialUpKit kit = m_kit;
        dun::inBackground(
            window(), [kit, entry, params] { return kit.DIAL(entry, params); },
            [this](const QString &problem) {
                m_dialling = false;
                if (!problem.isEmpty()) {
                    errorTrap(problem);
                    m_handle.clear();
                }
                // In mode 3 this lookup decides the result and closes the window. After a failed
                // dial the handle is empty, so it goes straight to "Not connected" and result 1.
                refresh(m_mode == 3);
            });
    }

    void hangUp()
    {
        if (m_handle.isEmpty())
            return;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        const dun::DialUpKit kit = m_kit;
        const QString handle = m_handle;
        dun::inBackground(
            window(), [kit, handle] { return kit.HANGUP(handle); },
            [this, handle](const QString &problem) {
                QApplication::restoreOverrideCursor();
                // Another dial may have replaced `m_handle` while this one was being hung up, so
                // it is cleared only if it still names the same connection. On an error it is
                // kept, and the window goes on following the connection.
                if (!problem.isEmpty())
                    errorTrap(problem);
                else if (m_handle == handle)
                    m_handle.clear();
                refresh(false);
            });
    }

    void newEntry()
    {
        const dun::DialUpKit kit = m_kit;
        dun::inBackground(
            window(), [kit] { return kit.NEWDUNENTRY(); },
            [this](const QString &problem) {
                if (!problem.isEmpty())
                    errorTrap(problem);
                // Keeps the present pick by name; the new entry is added to the box but not
                // selected.
                readEntries(m_entry);
            });
    }

    void editEntry()
    {
        const dun::Entry *e = current();
        if (!e)
            return;
        const dun::DialUpKit kit = m_kit;
        const QString uuid = e->uuid;
        // Taken before the editor opens, to find the entry again afterwards. If the profile was
        // renamed there, this name no longer matches and the first entry is picked.
        const QString name = e->name;
        dun::inBackground(
            window(), [kit, uuid] { return kit.EDITDUNENTRY(uuid); },
            [this, name](const QString &problem) {
                if (!problem.isEmpty())
                    errorTrap(problem);
                readEntries(name);
            });
    }

    void tick()
    {
        if (m_refreshing || m_dialling)
            return;
        refresh(false);
    }

    // Looks the followed connection up; the timer waits while it runs.
    void refresh(bool thenClose)
    {
        // Nothing is followed, so nmcli need not be run; this keeps the timer cheap until a dial
        // is made.
        if (m_handle.isEmpty()) {
            showFound(nullptr, thenClose);
            return;
        }
        m_refreshing = true;
        // Shared by both lambdas: the worker fills the list, and the callback reads it once the
        // work has ended. It belongs to neither the window nor this call, both of which may be
        // gone before the worker finishes.
        auto found = std::make_shared<QList<dun::Connection>>();
        const dun::DialUpKit kit = m_kit;
        dun::inBackground(
            window(), [kit, found] { return kit.GETCONNECTIONS(*found); },
            [this, found, thenClose](const QString &problem) {
                m_refreshing = false;
                if (!problem.isEmpty()) {
                    errorTrap(problem);
                    // A list that came with an error is not searched, so the status falls back to
                    // "Not connected" and a mode 3 dial ends with 1.
                    found->clear();
                }
                // Points into `*found`, which the callback's own share keeps alive until
                // showFound() has returned.
                const dun::Connection *match = nullptr;
                for (const dun::Connection &c : *found) {
                    if (c.uuid == m_handle)
                        match = &c;
                }
                showFound(match, thenClose);
            });
    }

    // Takes null for "not connected". Hang Up is enabled only while the followed connection is in
    // the list, and with `thenClose` that same test gives the result: 0 when found, 1 when not.
    void showFound(const dun::Connection *c, bool thenClose)
    {
        setStatus(c ? dun::connectionStatus(*c) : kNotConnected);
        m_hangUp->setEnabled(c != nullptr);
        if (thenClose) {
            m_result = c ? 0 : 1;
            post(ui::RequestCompleted);
        }
    }

    void setStatus(const QString &text)
    {
        // Ticks mostly bring the same text, and setting it again would make the label do needless
        // layout and painting.
        if (m_status->text() != text)
            m_status->setText(text);
    }

    short m_mode;
    // The caller's own string, written by pick(), so it must outlive the window.
    QString &m_entry;
    short m_result = 1;
    dun::DialUpKit m_kit;
    QString m_unavailable;
    QList<dun::Entry> m_list;
    // The uuid last dialled from this window, empty when none is followed. Connections brought up
    // elsewhere are not taken over.
    QString m_handle;
    bool m_dialling = false;
    bool m_refreshing = false;
    QTimer *m_timer = nullptr;
    QComboBox *m_entries = nullptr;
    QLineEdit *m_country = nullptr;
    QLineEdit *m_area = nullptr;
    QLineEdit *m_local = nullptr;
    QLineEdit *m_outside = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_domain = nullptr;
    QLabel *m_status = nullptr;
    QAbstractButton *m_hangUp = nullptr;
};

QTreeWidget *list(QWidget *parent, const QString &name, const QStringList &columns)
{
    auto *t = new QTreeWidget(parent);
    t->setObjectName(name);
    t->setRootIsDecorated(false);
    t->setHeaderLabels(columns);
    t->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return t;
}

// Column 0 of each row carries the uuid as hidden data, which gives the row an identity that does
// not depend on its text or position. Empty when no row is current.
QString selectedKey(QTreeWidget *t)
{
    QTreeWidgetItem *item = t->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// Restores a selection after the list was refilled. If the key has gone, nothing is selected.
void selectKey(QTreeWidget *t, const QString &key)
{
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        if (t->topLevelItem(i)->data(0, Qt::UserRole).toString() == key)
            t->setCurrentItem(t->topLevelItem(i));
    }
}

// The lists are rebuilt from scratch on each reading, so the selected uuid is saved before and
// restored after. Entries and devices are read on opening and on Refresh, entries also after an
// operation; the timer reads only the connections.
class DunInfoWindow : public ui::WindowManager
{
public:
    explicit DunInfoWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("DUNInfo"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Dial Up Networking Information"));
        setRemembersPlacement(true);
        QWidget *w = window();
        w->setFont(QFont(QStringLiteral("MS Sans Serif")));
        w->resize(760, 560);
        m_note = new QLabel(w);
        m_note->setObjectName(QStringLiteral("NOTE"));
        m_note->setWordWrap(true);
        m_note->hide();
        layout()->addWidget(m_note);
        layout()->addWidget(new QLabel(QStringLiteral("Dial Up Entries"), w));
        m_entryList = list(w, QStringLiteral("EntriesList"),
            { QStringLiteral("DUN Entry"), QStringLiteral("Phone no."), QStringLiteral("Country"),
                QStringLiteral("Area Code"), QStringLiteral("Local Phone No"), QStringLiteral("User"),
                QStringLiteral("Password"), QStringLiteral("Domain") });
        // The column stays as a place only: passwords are never read, let alone listed.
        m_entryList->setColumnHidden(6, true);
        layout()->addWidget(m_entryList);
        auto *entryButtons = new QHBoxLayout;
        layout()->addLayout(entryButtons);
        addButton(
            QStringLiteral("New"), QStringLiteral("Ne&w..."),
            [this] { background([](const dun::DialUpKit &k) { return k.NEWDUNENTRY(); }); }, entryButtons);
        addButton(
            QStringLiteral("Properties"), QStringLiteral("&Properties..."), [this] { properties(); }, entryButtons);
        addButton(
            QStringLiteral("Delete"), QStringLiteral("Delete"), [this] { deleteEntry(); }, entryButtons);
        addButton(
            QStringLiteral("Rename"), QStringLiteral("Re&name to"), [this] { rename(); }, entryButtons);
        m_newName = lineEdit(w, QStringLiteral("NEWNAME"), 20);
        entryButtons->addWidget(m_newName);
        addButton(
            QStringLiteral("Dial2"), QStringLiteral("Dial 2"), [this] { dial(); }, entryButtons);

        layout()->addWidget(new QLabel(QStringLiteral("Devices"), w));
        m_deviceList
            = list(w, QStringLiteral("DevicesList"), { QStringLiteral("Device Type"), QStringLiteral("Device Name") });
        layout()->addWidget(m_deviceList);
        layout()->addWidget(new QLabel(QStringLiteral("Current Connections"), w));
        m_connectionList = list(w, QStringLiteral("ConnectionsList"),
            { QStringLiteral("Name"), QStringLiteral("State Desc"), QStringLiteral("Error Desc"),
                QStringLiteral("State"), QStringLiteral("Error"), QStringLiteral("IP"), QStringLiteral("Server IP"),
                QStringLiteral("Device Name"), QStringLiteral("Device Type"), QStringLiteral("Handle") });
        layout()->addWidget(m_connectionList);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("HangUp"), QStringLiteral("&HangUp"), [this] { hangUp(); }, buttons);
        addButton(
            QStringLiteral("Refresh"), QStringLiteral("&Refresh"), [this] { refreshAll(); }, buttons);
        buttons->addStretch();
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);

        m_timer = new QTimer(w);
        m_timer->setInterval(kTickMs);
        // Only connected here; refreshAll() starts the timer, and only when dial-up is available.
        QObject::connect(m_timer, &QTimer::timeout, w, [this] { readConnections(); });
        refreshAll();
        return rt::Level::Benign;
    }

private:
    // Checks availability anew each time. Refresh and Close are left out of the disabled controls,
    // so the user can start NetworkManager and press Refresh to bring the window to life.
    void refreshAll()
    {
        const QString why = m_kit.available();
        m_available = why.isEmpty();
        m_note->setText(notAvailable(why));
        m_note->setVisible(!m_available);
        for (const char *name : { "New", "Properties", "Delete", "Rename", "NEWNAME", "Dial2", "HangUp" })
            control(QString::fromLatin1(name))->setEnabled(m_available);
        if (!m_available) {
            m_timer->stop();
            return;
        }
        readEntries();
        QList<dun::Device> devices;
        const QString problem = m_kit.GETDEVICES(devices);
        if (!problem.isEmpty())
            errorTrap(problem);
        m_deviceList->clear();
        // The tree given as parent owns the item, and clear() deletes it.
        for (const dun::Device &d : devices)
            new QTreeWidgetItem(m_deviceList, { d.type, d.name });
        readConnections();
        m_timer->start();
    }

    void readEntries()
    {
        // Kept by uuid, so an entry stays selected through a rename, while a deleted one leaves no
        // selection.
        const QString keep = selectedKey(m_entryList);
        const QString problem = m_kit.GETDUNENTRIES(m_entries);
        if (!problem.isEmpty())
            errorTrap(problem);
        m_entryList->clear();
        for (const dun::Entry &e : m_entries) {
            auto *item = new QTreeWidgetItem(m_entryList,
                { e.name, e.phone, QString::number(e.countryCode), e.areaCode, e.localPhone, e.userName, QString(),
                    e.domain });
            item->setData(0, Qt::UserRole, e.uuid);
        }
        selectKey(m_entryList, keep);
    }

    // Runs one reading at a time. If one started at a tick takes 1.2 seconds, the ticks at 0.5 and
    // 1.0 return here and the next reading starts at 1.5.
    void readConnections()
    {
        if (m_reading || !m_available)
            return;
        m_reading = true;
        auto found = std::make_shared<QList<dun::Connection>>();
        const dun::DialUpKit kit = m_kit;
        dun::inBackground(
            window(), [kit, found] { return kit.GETCONNECTIONS(*found, true); },
            [this, found](const QString &problem) {
                // Cleared before the error test, or one failed reading would stop all later ones.
                // After a failure the rows of the last good reading remain.
                m_reading = false;
                if (!problem.isEmpty())
                    return; // shown by the next refresh the user asks for, not every half second
                const QString keep = selectedKey(m_connectionList);
                m_connectionList->clear();
                for (const dun::Connection &c : *found) {
                    auto *item = new QTreeWidgetItem(m_connectionList,
                        { c.name, c.stateDesc, c.errorDesc, QString::number(c.state), QString::number(c.errorCode),
                            c.ip, c.serverIp, c.deviceName, c.deviceType, c.uuid });
                    item->setData(0, Qt::UserRole, c.uuid);
                }
                selectKey(m_connectionList, keep);
            });
    }

    // Finds the entry behind the selected row; null when none is selected. The pointer is valid
    // only until readEntries() refills `m_entries`.
    const dun::Entry *highlighted() const
    {
        const QString uuid = selectedKey(m_entryList);
        for (const dun::Entry &e : m_entries) {
            if (e.uuid == uuid)
                return &e;
        }
        return nullptr;
    }

    // Runs a kit operation on a worker thread and reads the entries and connections again after.
    void background(std::function<QString(const dun::DialUpKit &)> operation)
    {
        const dun::DialUpKit kit = m_kit;
        dun::inBackground(
            window(), [kit, operation] { return operation(kit); },
            [this](const QString &problem) {
                if (!problem.isEmpty())
                    errorTrap(problem);
                // Done after a failure too, so the lists show what the system really holds. If a
                // timed reading is already under way, readConnections() does nothing and a later
                // tick brings the change.
                readEntries();
                readConnections();
            });
    }

    void properties()
    {
        if (const dun::Entry *e = highlighted()) {
            const QString uuid = e->uuid;
            background([uuid](const dun::DialUpKit &k) { return k.EDITDUNENTRY(uuid); });
        }
    }

    void deleteEntry()
    {
        const dun::Entry *e = highlighted();
        if (!e)
            return;
        // Copied before the question is shown: while it is open, a background operation may finish
        // and refill `m_entries`, leaving `e` dangling.
        const QString uuid = e->uuid;
        if (rt::message(
                QStringLiteral("Are you sure you want to delete the ") + e->name + QStringLiteral(" Dial Up Entry?"),
                QStringLiteral("Delete Dial Up Entry"), rt::Icon::Question, rt::ButtonSet::OkCancel)
            != rt::Button::Ok)
            return;
        background([uuid](const dun::DialUpKit &k) { return k.DELETEDUNENTRY(uuid); });
    }

    void rename()
    {
        const dun::Entry *e = highlighted();
        // A blank name does nothing. The field itself holds at most 20 characters.
        const QString name = rt::clip(m_newName->text()).trimmed();
        if (!e || name.isEmpty())
            return;
        const QString uuid = e->uuid;
        background([uuid, name](const dun::DialUpKit &k) { return k.RENAMEDUNENTRY(uuid, name); });
    }

    // Dials with the profile's stored number, user name and domain and an empty password. The
    // outside line of the setting window plays no part here.
    void dial()
    {
        if (const dun::Entry *e = highlighted()) {
            const dun::Entry entry = *e;
            background([entry](const dun::DialUpKit &k) {
                return k.DIAL(entry, dun::DialParams { entry.phone, entry.userName, QString(), entry.domain });
            });
        }
    }

    void hangUp()
    {
        // Acts on the selected row of the connections list, whatever entry is highlighted above.
        const QString uuid = selectedKey(m_connectionList);
        if (!uuid.isEmpty())
            background([uuid](const dun::DialUpKit &k) { return k.HANGUP(uuid); });
    }

    dun::DialUpKit m_kit;
    bool m_available = false;
    // Set while a reading of the connections is on its worker thread; touched only on the GUI
    // thread.
    bool m_reading = false;
    QList<dun::Entry> m_entries;
    QLabel *m_note = nullptr;
    QTreeWidget *m_entryList = nullptr;
    QTreeWidget *m_deviceList = nullptr;
    QTreeWidget *m_connectionList = nullptr;
    QLineEdit *m_newName = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace

// `entry` is held by reference, so it must live as long as the returned window.
std::unique_ptr<ui::WindowManager> makeDUNSetting(ui::WindowContext &context, short mode, QString &entry)
{
    return std::make_unique<DunSettingWindow>(context, mode, entry);
}

short DUNSETTING(short mode, QString &entry)
{
    // `entry` is left untouched unless the system is offline, so the caller must pass something
    // other than "*" to tell the two apart.
    if (mode == 2) {
        if (dun::systemReachability() == dun::Reachability::Offline)
            entry = QStringLiteral("*");
        return 1;
    }
    ui::WindowContext context;
    DunSettingWindow window(context, mode, entry);
    window.run();
    return mode == 3 ? window.result() : 1;
}

std::unique_ptr<ui::WindowManager> makeDUNInfo(ui::WindowContext &context)
{
    return std::make_unique<DunInfoWindow>(context);
}

int DUNInfo()
{
    return ui::WindowManager::startThread(&makeDUNInfo);
}

// Returns true at once unless the option is 1. Otherwise the user is asked only when the test
// reports no connection, and declining lets the run go on.
bool DialUpChecked(rt::Icon icon)
{
    if (GV_CKMOPTION.KMGRP.INTERNET_CONNECT != 1)
        return true;
    showFrameStatus(QStringLiteral("Checking dialup connection..."));
    QString answer;
    DUNSETTING(2, answer);
    showFrameStatus(QString());
    if (answer != u"*"
        || !rt::confirm(QStringLiteral("No internet connection.|Would you like to dial up to internet now."),
            rt::kInformationWindow, rt::Button::Yes, icon))
        return true;
    // A copy, because the window writes each pick back into the string it is given; the stored
    // option stays as it was.
    QString entry = rt::clip(GV_CKMOPTION.KMGRP.DUN_ENTRYNAME.str());
    DUNSETTING(1, entry);
    // False whatever happened in the window, even if it was closed without dialling.
    return false;
}
