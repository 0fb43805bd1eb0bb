#include "sys/login.h"

#include "sys/agenttoken.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_com.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/dictionary/tables/userlog.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/autono.h"
#include "sys/checkaccess.h"
#include "sys/databases.h"
#include "sys/dataversion.h"
#include "sys/firststart.h"
#include "sys/seedsync.h"
#include "sys/setallfilename.h"
#include "sys/users.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace
{

// The database list. On the deleted tab, which is in code order, typing locates on the code: the
// typed characters build up and the list moves to the first code at or after them, as the
// other incremental locators do; the active tab, in name order, searches the names.
class DatabaseList : public QTreeWidget
{
public:
    std::function<bool()> locatesOnCode;

    void keyboardSearch(const QString &search) override
    {
        if (!locatesOnCode || !locatesOnCode()) {
            QTreeWidget::keyboardSearch(search);
            return;
        }
        if (!m_typing.isValid() || m_typing.elapsed() > QApplication::keyboardInputInterval())
            m_typed.clear();
        m_typing.start();
        m_typed += search;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = topLevelItem(i);
            if (rt::clip(item->text(1)).compare(m_typed, Qt::CaseInsensitive) >= 0) {
                setCurrentItem(item);
                return;
            }
        }
        if (topLevelItemCount() > 0)
            setCurrentItem(topLevelItem(topLevelItemCount() - 1));
    }

private:
    QString m_typed;
    QElapsedTimer m_typing;
};

struct DatabaseRow {
    QString code;
    QString name;
    QString dataPath;
    bool deleted = false;
};

// Enter in an entry runs the entry's own action and nothing else: the dialog's default button
// does not press too, so one Enter is one try.
class EnterKey : public QObject
{
public:
    EnterKey(QWidget *entry, std::function<void()> action)
        : QObject(entry)
        , m_action(std::move(action))
    {
        entry->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                m_action();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

void inform(const QString &text, rt::Icon icon = rt::Icon::Information)
{
    rt::message(text, rt::kInformationWindow, icon);
}

// Tables of the installation, or of the chosen database, that the server's role may not use: the
// login ends as a refused one, told once in the record layer's words (which schemas or tables).
bool refusedForRights(const store::Error &e)
{
    if (e.code != store::AccessDenied)
        return false;
    // Shown unless a step before told it: the record layer's box stands for every such failure.
    inform(e.driverText, rt::Icon::Exclamation);
    return true;
}

// The upgrade tool lives beside the programs; empty when it is not there.
QString upgradeTool()
{
    const QString path = rt::programPath(QStringLiteral("upgrade"));
    return rt::checkProgram(path).ok() ? path : QString();
}

void runUpgrade(const QString &tool, const QStringList &arguments)
{
    // The tool tells its own failures; one that does not start or run to its end is told here.
    if (const rt::ProcessResult r = rt::runAndWait(tool, arguments, -1); !r.ok())
        rt::message(r.errorText, rt::kInformationWindow, rt::Icon::Exclamation);
}

// A database folder from the list, resolved against the installation folder; empty unless it lies
// inside the installation folder (never the folder itself).
QString folderInsideInstallation(QString dataPath)
{
    dataPath.replace(u'\\', u'/');
    while (dataPath.endsWith(u'/'))
        dataPath.chop(1);
    if (dataPath.isEmpty())
        return QString();
    const QDir install(GV_CSYSTEM.KM.INSTALL_DIR.str());
    const QFileInfo folder(install.absoluteFilePath(dataPath));
    const QString canonical = folder.canonicalFilePath();
    const QString root = QFileInfo(install.absolutePath()).canonicalFilePath();
    if (canonical.isEmpty() || root.isEmpty() || !folder.isDir())
        return QString();
    if (!canonical.startsWith(root + u'/'))
        return QString();
    return canonical;
}

// The user's right to the database in the USER_COM buffer: administrators may open every database,
// others those of their access list (a blank list, or none, allows all).
bool databaseAllowed(abc::Context &context, const kmdata::USER_SYS_Record &usy, const QString &code)
{
    if (usy.SYSTEM3 == 1)
        return true;
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (GV_CHKOPEN.OPENFILE(sysdef, QStringLiteral("S")))
        return false;
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.TYPE1 = "SY5";
    def.CODESTR = usy.ID_NO;
    if (sysdef.fetch("PK_TYPE1") || rt::clip(def.MEMO1.str()).isEmpty())
        return true;
    return kmsys::databaseAccessCodes(def.MEMO1.str()).contains(rt::clip(code));
}

// Whether the database of a list row's folder can be reached: AccessDenied when the server's role
// may not use its tables. A database not made yet is reached (its first tables make it).
store::Error reachDatabase(abc::Context &context, const QString &dataPath)
{
    const QString folder = folderInsideInstallation(dataPath);
    if (folder.isEmpty())
        return store::Error();
    bool exists = false;
    return store::tableExists(context.session(), folder + QStringLiteral("/km_contact.tps"), exists);
}

// Once id and password are settled: checks the user's right to the database in the USER_COM
// buffer, makes it the user's current database and writes the log-on. False (told) when refused.
bool enterDatabase(abc::Context &context, const QString &userId)
{
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")))
        return false;
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = userId;
    if (users.fetch("PK_ID_NO"))
        return false;
    const auto &uco = kmdata::Access_USER_COM(context).rec<kmdata::USER_COM_Record>();
    if (!databaseAllowed(context, usy, uco.COMPANY.str())) {
        inform(QStringLiteral(
            "User has no access to this database.|Check with database administrator concerning access right."));
        return false;
    }
    usy.CUR_COM = uco.COMPANY;
    usy.USERCOMNAME1 = uco.NAME1;
    usy.CUR_PATH = uco.DATAPATH;
    if (users.update()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to update user record."), &users);
        return false;
    }
    GV_CSYSTEM.UP.OID = usy.OID.str();
    GV_CSYSTEM.UP.USERID = userId;
    GV_CSYSTEM.KM.CURRENCY = uco.DEF_CUR.str();
    SF_ADDUSERLOG(1, QString(), uco.NAME1.str());
    return true;
}

// The logged-in state: the system object, the data files of the database, its number series, the
// user's INI file and the data upgrade. The typed password is not kept: nothing after needs it.
bool completeLogin(const QString &userId)
{
    GV_CSYSTEM.UP.USERID = userId;
    GV_CSYSTEM.LOGININIT();
    SETALLFILENAME();
    {
        abc::Context context(kmdata::registry());
        InitAutoNumbers(context);
    }
    GV_USERINI = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("system/") + rt::clip(GV_CSYSTEM.UP.USERID.str())
        + QStringLiteral(".ini");
    if (!CheckDataUpgrade())
        return false;
    // The data are this version's: what the database needs before its first window.
    abc::Context context(kmdata::registry());
    kmsys::setUpDatabase(context);
    return true;
}

} // namespace

struct LoginWindow::Private {
    abc::Context context { kmdata::registry() };
    std::vector<DatabaseRow> rows;
    DatabaseRow current;
};

LoginWindow::LoginWindow(ui::WindowContext &context, const QString &title)
    : WindowManager(context, QStringLiteral("Login"))
    , d(std::make_unique<Private>())
    , m_title(title)
{
}

rt::Level LoginWindow::Init()
{
    setTitle(m_title);
    setHelpTopic(QStringLiteral("kestrova.chm::Getting_Started\\Databases.htm"));
    m_idTries = 0;
    m_passwordTries = 0;
    m_cancelMark = 0;
    m_ended = false;
    GV_CSYSTEM.PRELOGININIT();
    kmdata::GV_FP_USERLOG
        = GV_CSYSTEM.SETFILENAMEA(GV_CSYSTEM.KM.INSTALL_DIR, GV_CSYSTEM.KM.DATAPATH, QStringLiteral("userlog.tps"), 0);
    for (abc::FileManager *file :
        { &kmdata::Access_USER_COM(d->context), &kmdata::Access_USER_SYS(d->context), &kmdata::Access_SYSDEF(d->context) })
        if (refusedForRights(GV_CHKOPEN.OPENFILE(*file, QStringLiteral("S")))) {
            m_cancelMark = 1;
            return rt::Level::Fatal;
        }

    auto *list = new DatabaseList;
    list->locatesOnCode = [this] { return m_sheet && m_sheet->currentIndex() == 1; };
    m_list = list;
    m_list->setObjectName(QStringLiteral("LIST"));
    m_list->setHeaderLabels({ QStringLiteral("DataBase Name"), QStringLiteral("Folder") });
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    m_userId = new QLineEdit(GV_CSYSTEM.UP.LASTLOGINID.str());
    m_userId->setObjectName(QStringLiteral("USERID"));
    m_userId->setMaxLength(15);
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("PW"));
    m_password->setMaxLength(15);
    m_password->setEchoMode(QLineEdit::Password);
    auto *firstLine = new QLabel;
    firstLine->setObjectName(QStringLiteral("MSG1"));
    m_hint = new QLabel(kmsys::preinstalledHint());
    m_hint->setObjectName(QStringLiteral("MSG2"));

    m_sheet = new QTabWidget;
    m_sheet->setObjectName(QStringLiteral("SHEET1"));
    auto *active = new QWidget;
    auto *activeButtons = new QHBoxLayout(active);
    addButton(
        QStringLiteral("Insert"), QStringLiteral("&Insert"), [this] { maintain(ui::InsertRecord); }, activeButtons);
    addButton(
        QStringLiteral("Change"), QStringLiteral("&Change"), [this] { maintain(ui::ChangeRecord); }, activeButtons);
    addButton(
        QStringLiteral("Delete"), QStringLiteral("&Delete"), [this] { maintain(ui::DeleteRecord); }, activeButtons);
    addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, activeButtons);
    auto *deleted = new QWidget;
    auto *deletedButtons = new QHBoxLayout(deleted);
    addButton(
        QStringLiteral("Restore"), QStringLiteral("Restore"), [this] { restoreDatabase(); }, deletedButtons);
    addButton(
        QStringLiteral("PERMANENTDELETE"), QStringLiteral("Delete"), [this] { deleteForGood(); }, deletedButtons);
    m_sheet->addTab(active, QStringLiteral("Active database"));
    m_sheet->addTab(deleted, QStringLiteral("Deleted database"));

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("User ID:")), 0, 0);
    fields->addWidget(m_userId, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Password:")), 1, 0);
    fields->addWidget(m_password, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    layout()->addWidget(m_list);
    layout()->addWidget(firstLine);
    layout()->addLayout(fields);
    layout()->addLayout(buttons);
    layout()->addWidget(m_hint);
    layout()->addWidget(m_sheet);
    QAbstractButton *ok = addButton(QStringLiteral("OKBUTTON"), QStringLiteral("OK"), [this] { pressOk(); }, buttons);
    if (auto *push = qobject_cast<QPushButton *>(ok))
        push->setDefault(true);
    QAbstractButton *cancel
        = addButton(QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [this] { pressCancel(); }, buttons);
    window()->resize(520, 480);

    // Tab goes down the window: the list, the id, the password, OK and Cancel, then the tabs.
    QWidget::setTabOrder(m_list, m_userId);
    QWidget::setTabOrder(m_userId, m_password);
    QWidget::setTabOrder(m_password, ok);
    QWidget::setTabOrder(ok, cancel);
    QWidget::setTabOrder(cancel, m_sheet);

    new EnterKey(m_userId, [this] {
        if (acceptUserId())
            m_password->setFocus();
    });
    new EnterKey(m_password, [this] { pressOk(); });
    QObject::connect(m_sheet, &QTabWidget::currentChanged, window(), [this](int) { buildList(); });

    buildList();
    // The list opens on the typed user's current database.
    abc::FileManager &users = kmdata::Access_USER_SYS(d->context);
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = m_userId->text();
    if (!m_userId->text().isEmpty() && users.fetch("PK_ID_NO").ok())
        highlight(usy.CUR_COM.str());
    if (m_list->currentItem() == nullptr && m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    if (m_userId->text().isEmpty())
        m_userId->setFocus();
    else
        m_password->setFocus();
    return rt::Level::Benign;
}

// Esc or closing the window cancels as the Cancel button does.
rt::Level LoginWindow::TakeWindowEvent(ui::WindowEvent event, const QVariant &value)
{
    if (event == ui::WindowEvent::CloseWindow && !m_ended) {
        m_ended = true;
        logOff();
        m_cancelMark = 1;
    }
    return WindowManager::TakeWindowEvent(event, value);
}

void LoginWindow::end(std::int16_t cancelMark)
{
    m_cancelMark = cancelMark;
    m_ended = true;
    post(cancelMark == 0 ? ui::RequestCompleted : ui::RequestCancelled);
}

LoginWindow::~LoginWindow() = default;

QString LoginWindow::hint() const
{
    return m_hint->text();
}

void LoginWindow::buildList()
{
    const bool deletedTab = m_sheet->currentIndex() == 1;
    const QString keep = m_list->currentItem() ? m_list->currentItem()->text(1) : QString();
    d->rows.clear();
    abc::FileManager &list = kmdata::Access_USER_COM(d->context);
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    list.set(list.info().keyIndex("PK_COMPANY"));
    while (list.next().ok()) {
        const bool deleted = uco.SYSTEM3 == "D";
        if (deleted != deletedTab || (!deleted && !uco.SYSTEM3.isBlank()))
            continue;
        d->rows.push_back({ uco.COMPANY.str(), uco.NAME1.str(), uco.DATAPATH.str(), deleted });
    }
    if (!deletedTab)
        std::stable_sort(d->rows.begin(), d->rows.end(),
            [](const DatabaseRow &a, const DatabaseRow &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    m_list->clear();
    for (const DatabaseRow &row : d->rows)
        new QTreeWidgetItem(m_list, { row.name, row.code });
    if (!highlight(keep) && m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

void LoginWindow::showTab(int tab)
{
    m_sheet->setCurrentIndex(tab);
    buildList();
}

bool LoginWindow::highlight(const QString &code)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (rt::clip(m_list->topLevelItem(i)->text(1)) == rt::clip(code) && !rt::clip(code).isEmpty()) {
            m_list->setCurrentItem(m_list->topLevelItem(i));
            return true;
        }
    }
    return false;
}

QStringList LoginWindow::listedCodes() const
{
    QStringList codes;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        codes.append(m_list->topLevelItem(i)->text(1));
    return codes;
}

// Loads the highlighted row into the USER_COM buffer; false when the list is empty.
bool LoginWindow::loadHighlighted()
{
    abc::FileManager &list = kmdata::Access_USER_COM(d->context);
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    list.clearBuffer();
    d->current = DatabaseRow();
    const QTreeWidgetItem *item = m_list->currentItem();
    if (!item)
        return false;
    uco.COMPANY = item->text(1);
    if (list.fetch("PK_COMPANY"))
        return false;
    d->current = { uco.COMPANY.str(), uco.NAME1.str(), uco.DATAPATH.str(), uco.SYSTEM3 == "D" };
    return true;
}

bool LoginWindow::acceptUserId()
{
    const QString id = m_userId->text();
    // The built-in administrator ids never log in from this window.
    if (!isBuiltInAdministrator(id) && GV_CSYSTEM.CHECKUSERID(id) == 0)
        return true;
    if (++m_idTries < 3) {
        QApplication::beep();
        m_userId->setFocus();
        return false;
    }
    inform(QStringLiteral("Invalid ID. Access Denied."));
    end(1);
    return false;
}

bool LoginWindow::acceptPassword()
{
    if (GV_CSYSTEM.CHECKPASSWORDA(m_userId->text(), m_password->text()) == 0)
        return true;
    if (++m_passwordTries < 3) {
        QApplication::beep();
        inform(QStringLiteral("Invalid password."), rt::Icon::Exclamation);
        m_password->setFocus();
        return false;
    }
    inform(QStringLiteral("Invalid password. Access denied."));
    end(1);
    return false;
}

void LoginWindow::pressOk()
{
    m_cancelMark = 0;
    if (!loadHighlighted())
        return;
    if (d->current.deleted) {
        inform(QStringLiteral("Deleted database. Access is denied."));
        return;
    }
    // Who is logging in is settled before anything is written for them.
    if (!acceptUserId() || !acceptPassword())
        return;

    // Data this program may not work on now are told before anything is written for the user.
    if (const QString refusal = kmsys::dataRefusal(d->context); !refusal.isEmpty()) {
        inform(refusal, rt::Icon::Exclamation);
        end(1);
        return;
    }
    if (refusedForRights(reachDatabase(d->context, d->current.dataPath))) {
        end(1);
        return;
    }
    if (!enterDatabase(d->context, m_userId->text()))
        return;
    if (!endLogin()) {
        SF_ADDUSERLOG(2, QString(), d->current.name);
        end(1);
        return;
    }
    end(0);
}

bool LoginWindow::endLogin()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = completeLogin(m_userId->text());
    QApplication::restoreOverrideCursor();
    return done;
}

// A user of an earlier login of this run leaves that database.
void LoginWindow::logOff()
{
    loadHighlighted();
    if (!GV_CSYSTEM.UP.USERID.isBlank())
        SF_ADDUSERLOG(2, QString(), d->current.name);
}

void LoginWindow::pressCancel()
{
    logOff();
    end(1);
}

// The typed id must be an administrator's, and (when asked) the typed password theirs.
bool LoginWindow::checkAdministrator(bool askPassword)
{
    abc::FileManager &users = kmdata::Access_USER_SYS(d->context);
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = m_userId->text();
    if (isBuiltInAdministrator(m_userId->text()) || users.fetch("PK_ID_NO")) {
        inform(QStringLiteral("User id is not valid."));
        return false;
    }
    if (usy.SYSTEM3 != 1) {
        inform(QStringLiteral("Only user with administrator access is allow to maintain database."));
        return false;
    }
    if (askPassword && GV_CSYSTEM.CHECKPASSWORDA(m_userId->text(), m_password->text()) != 0) {
        inform(QStringLiteral("Invalid password."));
        return false;
    }
    return true;
}

void LoginWindow::maintain(std::int32_t request)
{
    loadHighlighted();
    if (!checkAdministrator(true))
        return;
    if (request != ui::InsertRecord && d->current.code.isEmpty())
        return;
    d->context.GLOBALREQUEST = request;
    UpdateUserCom(d->context);
    buildList();
}

void LoginWindow::restoreDatabase()
{
    loadHighlighted();
    if (!checkAdministrator(true))
        return;
    if (rt::clip(d->current.code).isEmpty()) {
        inform(QStringLiteral("No database."));
        return;
    }
    abc::FileManager &list = kmdata::Access_USER_COM(d->context);
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    uco.COMPANY = d->current.code;
    store::Error e = list.fetch("PK_COMPANY");
    if (!e) {
        uco.SYSTEM3.clear();
        e = list.update();
    }
    if (e) {
        inform(QStringLiteral("Unable to restore database.|") + e.text());
        return;
    }
    buildList();
}

void LoginWindow::deleteForGood()
{
    loadHighlighted();
    if (!checkAdministrator(true))
        return;
    if (rt::clip(d->current.code).isEmpty()) {
        inform(QStringLiteral("No database."));
        return;
    }
    if (!rt::confirm(QStringLiteral("WARNING! Are you sure you want to permanently delete this database."),
            rt::kInformationWindow, rt::Button::No, rt::Icon::Exclamation))
        return;
    abc::FileManager &list = kmdata::Access_USER_COM(d->context);
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    uco.COMPANY = d->current.code;
    if (store::Error e = list.fetch("PK_COMPANY")) {
        inform(QStringLiteral("Unable to delete database.|") + e.text());
        return;
    }
    const QString dataPath = uco.DATAPATH.str();
    if (list.remove())
        return;
    // Only a folder inside the installation is moved aside.
    const QString folder = folderInsideInstallation(dataPath);
    if (!folder.isEmpty()) {
        const QString target = GV_CSYSTEM.KM.INSTALL_DIR.str() + rt::clip(d->current.code) + QStringLiteral("bak")
            + QString::number(QRandomGenerator::global()->bounded(100000));
        QDir().rename(folder, target);
    }
    buildList();
}

std::vector<OpenableDatabase> openableDatabases(abc::Context &context, const QString &userId)
{
    std::vector<OpenableDatabase> out;
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    abc::FileManager &list = kmdata::Access_USER_COM(context);
    if (GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")) || GV_CHKOPEN.OPENFILE(list, QStringLiteral("S")))
        return out;
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = userId;
    if (users.fetch("PK_ID_NO"))
        return out;
    const kmdata::USER_SYS_Record user = usy;
    std::vector<OpenableDatabase> listed;
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    list.set(list.info().keyIndex("PK_COMPANY"));
    while (list.next().ok()) {
        if (!uco.SYSTEM3.isBlank())
            continue;
        listed.push_back({ uco.COMPANY.str(), uco.NAME1.str(), uco.DATAPATH.str() });
    }
    for (OpenableDatabase &db : listed) {
        db.folder = folderInsideInstallation(db.folder);
        if (!db.folder.isEmpty() && databaseAllowed(context, user, db.code))
            out.push_back(std::move(db));
    }
    return out;
}

std::int16_t Login(const QString &, const QString &title)
{
    ui::WindowContext context;
    LoginWindow window(context, title);
    window.run();
    return window.cancelMark();
}

bool CheckDataUpgrade()
{
    const QString program = QString::fromLatin1(kmsys::kDataVersion);
    QString data;
    {
        abc::Context context(kmdata::registry());
        data = kmsys::dataVersion(context);
        // Data a newer program upgraded: nothing of this one is written into them.
        if (const QString refusal = kmsys::dataRefusal(data); !refusal.isEmpty()) {
            inform(refusal, rt::Icon::Exclamation);
            return false;
        }
    }
    // Rights, number series and codes that this version brings reach an installation made before it.
    {
        abc::Context context(kmdata::registry());
        const kmsys::SeedSyncResult seeded = kmsys::syncSeed(context);
        if (!seeded.ok())
            rt::message(QStringLiteral("Unable to add the built-in records of this version.|") + seeded.text(),
                rt::kInformationWindow, rt::Icon::Exclamation);
    }
    const QString tool = upgradeTool();
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &notes = kmdata::Access_HV_NOTE_MEMO(context);
        const store::Error e = notes.openFile();
        notes.close();
        if (e.code == 47 && !tool.isEmpty())
            runUpgrade(tool, { QStringLiteral("conv=kb420") });
    }
    const QString ini = GV_CSYSTEM.KM.INIFILE.str();
    const QString section = QStringLiteral("Kestrova_Upgrade");
    const QString company = QStringLiteral("v425Company");
    const QString last = QStringLiteral("LastUpgradeVer");
    if (!data.isEmpty() && compareVersions(data, program) >= 0) {
        // Data of this version, upgraded here or by another workstation: nothing runs, and this
        // workstation's own marks come to read as a first start leaves them.
        if (compareVersions(rt::readIni(ini, section, last), data) < 0)
            rt::writeIniOrTell(ini, section, last, data);
        if (rt::clip(rt::readIni(ini, section, company)).isEmpty())
            rt::writeIniOrTell(ini, section, company, QStringLiteral("1"));
        return true;
    }
    // Data with a mark came long after the company conversion of 4.25: only unmarked data may want it.
    if (data.isEmpty()) {
        QString converted = rt::readIni(ini, section, company).left(1);
        if (rt::clip(converted).isEmpty()) {
            rt::writeIniOrTell(ini, section, company, QStringLiteral("0"));
            converted = QStringLiteral("0");
        }
        if (converted == u"0" && !tool.isEmpty())
            runUpgrade(tool, { QStringLiteral("conv=cm425") });
    }
    // Without the data's mark (an installation made before it) this workstation's own says.
    const QString version = data.isEmpty() ? rt::readIni(ini, section, last, QStringLiteral("4.30")) : data;
    if (compareVersions(version, program) >= 0) {
        abc::Context context(kmdata::registry());
        if (const store::Error e = kmsys::stampDataVersion(context, program))
            GV_CTERMS.showError(QStringLiteral("Unable to mark the data's version."), e);
        return true;
    }
    if (tool.isEmpty())
        return true;
    rt::message(QStringLiteral("New Kestrova version detected. Data upgrade require."), QStringLiteral("Upgrade"),
        rt::Icon::Information);
    runUpgrade(tool, { QStringLiteral("seen=") + version });
    // Another workstation's upgrade took the flag first: its data are not to be worked on until it ends.
    abc::Context context(kmdata::registry());
    if (const QString now = kmsys::dataVersion(context); compareVersions(now, program) < 0) {
        if (const QString refusal = kmsys::dataRefusal(now); !refusal.isEmpty()) {
            inform(refusal, rt::Icon::Exclamation);
            return false;
        }
    }
    return true;
}

std::int16_t loginWithoutWindow(const QString &userId, const QString &password, const QString &company)
{
    if (const QString missing = kmsys::installationRefusal(); !missing.isEmpty()) {
        inform(missing, rt::Icon::Exclamation);
        return 1;
    }
    if (isBuiltInAdministrator(userId) || GV_CSYSTEM.CHECKUSERID(userId) != 0) {
        inform(QStringLiteral("Invalid ID. Access Denied."));
        return 1;
    }
    // The agent started by a logged-in user brings a one-time token in place of a password.
    const bool passed = isAgentTokenLine(password) ? redeemAgentToken(password, userId, company)
                                                   : GV_CSYSTEM.CHECKPASSWORDA(userId, password) == 0;
    if (!passed) {
        inform(QStringLiteral("Invalid password. Access denied."));
        return 1;
    }
    abc::Context context(kmdata::registry());
    abc::FileManager &list = kmdata::Access_USER_COM(context);
    if (GV_CHKOPEN.OPENFILE(list, QStringLiteral("S")))
        return 1;
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    list.clearBuffer();
    uco.COMPANY = company;
    if (list.fetch("PK_COMPANY")) {
        inform(QStringLiteral("No database."));
        return 1;
    }
    if (uco.SYSTEM3 == "D") {
        inform(QStringLiteral("Deleted database. Access is denied."));
        return 1;
    }
    if (const QString refusal = kmsys::dataRefusal(context); !refusal.isEmpty()) {
        inform(refusal, rt::Icon::Exclamation);
        return 1;
    }
    if (refusedForRights(reachDatabase(context, uco.DATAPATH.str())))
        return 1;
    if (!enterDatabase(context, userId))
        return 1;
    if (!completeLogin(userId)) {
        SF_ADDUSERLOG(2, QString(), uco.NAME1.str());
        return 1;
    }
    return 0;
}
