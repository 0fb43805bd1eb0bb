/*
 * Builds the windows that list, add, change, duplicate and delete system users, choose one in a
 * lookup and change passwords. The windows work on the USER_SYS record reached through
 * kmsys::records(context), so a window that opens another loads the highlighted row first and the
 * second one may read that buffer. The edit form gathers its data in steps: TakeCompleted fills in
 * the current database and the password hash, then SaveRecord writes the user, his rights or moved
 * ID, and his database access in one transaction. Work that spans several tables is left to kmsys
 * functions, several of which return a message text that is empty on success. The free functions
 * at the end construct and run the windows; the two make functions only construct them.
 */
#include "sys/admin/userwindows.h"

#include "data/dictionary/registry.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_com.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/admin/rightswindows.h"
#include "sys/users.h"
#include "sys/lookups/lookup.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>

namespace
{

// Turns the stored type number into its column text: 1 gives "Administrator" and 101 gives "User".
// A blank or non-numeric value becomes 0 through toInt() and so shows as "Not defined", like every
// other number.
QString userTypeText(const ui::RowView &row)
{
    const int type = row.text(QStringLiteral("SYSTEM3")).toInt();
    return type == 1 ? QStringLiteral("Administrator") : type == 101 ? QStringLiteral("User") : QStringLiteral("Not defined");
}

// Makes a masked entry of at most 15 characters. It is created without a parent, so the caller
// must put it in a layout that takes ownership. The object name matters: UpdatePasswordWindow::ok
// fetches the texts by these names through fieldText.
QLineEdit *passwordEntry(const QString &name)
{
    auto *entry = new QLineEdit;
    entry->setObjectName(name);
    entry->setEchoMode(QLineEdit::Password);
    entry->setMaxLength(15);
    return entry;
}

class BrowseSystemUserWindow : public ui::WindowManager
{
public:
    explicit BrowseSystemUserWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseSystemUser"))
        , m_rows(kmdata::Relate_USER_SYS(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        // The type is tested before the table's open result is looked at, and any type other than
        // 1 leaves Init before a tab, column or button exists.
        if (GV_CSYSTEM.UP.USER_TYPE != 1) {
            rt::message(QStringLiteral("Only system administrator can access this function."));
            return rt::Level::Notify;
        }
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(QStringLiteral("System Users"));
        m_browse.addTab(QStringLiteral("By ID"));
        m_browse.addTab(QStringLiteral("By Name"));
        // The orders are added in the same sequence as the tabs above: the ID key first, then the
        // name key. Keep both sequences in step when adding a tab.
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("PK_ID_NO")).locate(ui::LocatorKind::Incremental));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NAME")).locate(ui::LocatorKind::Incremental));
        m_browse.setFindPrompt(QStringLiteral("Find:"));
        const QString date = GV_CSYSTEM.FM.DT.str();
        m_browse.addColumn(QStringLiteral("User ID"), QStringLiteral("ID_NO"), QStringLiteral("@s15"));
        m_browse.addColumn(QStringLiteral("Name"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        m_browse.addColumn(QStringLiteral("User type"), userTypeText);
        m_browse.addColumn(QStringLiteral("Designation"), QStringLiteral("DESIGNATION"), QStringLiteral("@s25"));
        m_browse.addColumn(QStringLiteral("Department"), QStringLiteral("DEPARTMENT"), QStringLiteral("@s20"));
        m_browse.addColumn(QStringLiteral("Time Limit"), QStringLiteral("TIME_LIMIT"), QStringLiteral("@s1"));
        // The configured date picture is used when there is one; an empty setting falls back to
        // @d6b. The edit form and the user lookup apply the same rule, so a date looks alike in
        // all three.
        m_browse.addColumn(QStringLiteral("Expire Date"), QStringLiteral("EXPIRY_DATE"),
            date.isEmpty() ? QStringLiteral("@d6b") : date);
        m_browse.setUpdateProcedure(UpdateSystemUser);
        m_browse.open();
        addButton(QStringLiteral("Security"), QStringLiteral("&Security"), [this] { security(); });
        addButton(QStringLiteral("Duplicate"), QStringLiteral("Duplicate"), [this] {
            // The row must be loaded first, because DuplicateUser gets no ID as argument: its
            // window reads ID_NO from the USER_SYS buffer. The list is reset afterwards whether
            // the copy was made or cancelled.
            if (!m_browse.loadHighlighted())
                return;
            DuplicateUser(context());
            m_browse.resetFromFile();
        });
        return rt::Level::Benign;
    }

    // Takes over the Delete button and lets other controls through with Benign. Every path of
    // Delete ends in Notify, the successful one included, because the deletion has then been dealt
    // with here.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control != u"Delete")
            return rt::Level::Benign;
        // The user goes with everything of his in one unit, so the list deletes him itself.
        if (!m_browse.loadHighlighted())
            return rt::Level::Notify;
        const QString id = m_rows.record().text(QStringLiteral("ID_NO"));
        // Both refusals come before the confirmation question, so nobody is asked to confirm a
        // deletion that would then be turned down. The second one keeps at least one administrator
        // in the system.
        if (kmsys::isDefaultAdministrator(id)) {
            rt::message(kmsys::cannotDeleteAdministratorText());
            return rt::Level::Notify;
        }
        if (kmsys::isLastAdministrator(kmsys::records(context()), id)) {
            rt::message(kmsys::lastAdministratorText());
            return rt::Level::Notify;
        }
        if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
            return rt::Level::Notify;
        // The returned text is empty on success. The list is reset in either case, so it shows
        // what the table holds after a failure too.
        const QString failed = kmsys::deleteSystemUser(kmsys::records(context()), id, showFrameStatus);
        if (!failed.isEmpty())
            rt::message(failed);
        m_browse.resetFromFile();
        return rt::Level::Notify;
    }

private:
    void security()
    {
        // Loading the highlighted row fills the USER_SYS buffer that the next lines read; without
        // it the rights window would open for whichever user was loaded before.
        if (!m_browse.loadHighlighted())
            return;
        const auto &usy = kmsys::records(context()).record<kmdata::USER_SYS>();
        ViewUserAccessRights(context(), usy.NAME1.str(), usy.ID_NO.str(), usy.OID.str());
    }

    // Declared before m_browse on purpose: members are initialised in declaration order, and
    // m_browse is constructed from m_rows.
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

// The form for adding and changing a user. Besides the fields of USER_SYS it handles data kept
// elsewhere: the list of permitted databases, the function rights of a new user and the records
// that follow a changed ID. Controls that exist only for an insert stay null otherwise, so each
// use of them is guarded by the request.
class UpdateSystemUserWindow : public ui::FormWindow
{
public:
    UpdateSystemUserWindow(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, QStringLiteral("UpdateSystemUser"), rows)
    {
    }

    rt::Level Init() override
    {
        setTitles(QStringLiteral("Adding a System User Record"), QStringLiteral("Changing a System User Record"));
        addField(QStringLiteral("User ID:"), QStringLiteral("ID_NO"), QStringLiteral("@s15"), true);
        addField(QStringLiteral("Name:"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        addField(QStringLiteral("Designation:"), QStringLiteral("DESIGNATION"), QStringLiteral("@s25"));
        addField(QStringLiteral("Department:"), QStringLiteral("DEPARTMENT"), QStringLiteral("@s20"));
        // Texts and stored values are paired by position: "Administrator" stores 1 and "User"
        // stores 101, the same numbers userTypeText decodes.
        addChoice(QStringLiteral("User type:"), QStringLiteral("SYSTEM3"),
            {QStringLiteral("Administrator"), QStringLiteral("User")}, {QStringLiteral("1"), QStringLiteral("101")});
        addChoice(QStringLiteral("Time Limit:"), QStringLiteral("TIME_LIMIT"), {QStringLiteral("Yes"), QStringLiteral("No")},
            {QStringLiteral("Y"), QStringLiteral("N")});
        const QString date = GV_CSYSTEM.FM.DT.str();
        const QString datePicture = date.isEmpty() ? QStringLiteral("@d6b") : date;
        addField(QStringLiteral("Expiry Date:"), QStringLiteral("EXPIRY_DATE"), datePicture);
        // The button may be null, in which case only its icon, tooltip and width are skipped. The
        // lambda copies datePicture, since it runs long after Init has returned.
        if (QAbstractButton *calendar = addFieldButton(QStringLiteral("EXPIRY_DATE"), QStringLiteral("ExpiryCalendar"),
                QStringLiteral("..."), [this, datePicture] { chooseExpiry(datePicture); })) {
            calendar->setIcon(QIcon::fromTheme(QStringLiteral("x-office-calendar")));
            calendar->setToolTip(QStringLiteral("Calendar"));
            calendar->setFixedWidth(calendar->sizeHint().height() + 8);
        }
        // An existing user's password is not changed in this form, so these entries are made only
        // for an insert. TakeCompleted and SaveRecord touch m_password, m_reEnter and m_allNo
        // under the same condition.
        if (request() == ui::InsertRecord) {
            // The first password, hashed when the record is written.
            auto *form = new QFormLayout;
            m_password = passwordEntry(QStringLiteral("Password"));
            m_reEnter = passwordEntry(QStringLiteral("ReEnterPassword"));
            form->addRow(QStringLiteral("Password:"), m_password);
            form->addRow(QStringLiteral("Re-enter password:"), m_reEnter);
            layout()->addLayout(form);
            m_allNo = new QCheckBox(QStringLiteral("Set all functions security permission to No"));
            m_allNo->setObjectName(QStringLiteral("AllNo"));
            layout()->addWidget(m_allNo);
        }
        const rt::Level level = FormWindow::Init();
        // Remembers the ID before it can be edited. It has to be set before addDatabaseList, which
        // uses it as the key for reading the database access, and SaveRecord later compares it
        // with the new ID.
        m_oldId = file().record().text(QStringLiteral("ID_NO"));
        addDatabaseList();
        parts().settle();
        // The expiry date counts only while the password expires.
        if (auto *limit = qobject_cast<QComboBox *>(control(QStringLiteral("TIME_LIMIT")))) {
            auto follow = [this, limit] {
                if (QWidget *expiry = control(QStringLiteral("EXPIRY_DATE")))
                    expiry->setEnabled(limit->currentText() == u"Yes");
            };
            // Called once by hand for the initial state, because the signal below reports only
            // later changes. The entry is merely enabled or disabled; a date already in it stays.
            follow();
            QObject::connect(limit, &QComboBox::currentIndexChanged, limit, follow);
        }
        // With the ID and the user type locked, the built-in administrator can be neither renamed
        // nor turned into an ordinary user here. His other fields remain editable.
        if (request() == ui::ChangeRecord && kmsys::isDefaultAdministrator(file().record().text(QStringLiteral("ID_NO")))) {
            for (const char *name : {"ID_NO", "SYSTEM3"})
                if (QWidget *w = control(QLatin1String(name)))
                    w->setEnabled(false);
        }
        return level;
    }

    void PrimeFields() override
    {
        // The defaults go straight into the record buffer and updateEntries then brings them to
        // the entries. The OID assigned here is the one under which SaveRecord creates the rights.
        // The company fields are provisional: takeCurrentDatabase sets them again from the
        // database list when the form is completed.
        auto &usy = kmsys::records(context()).record<kmdata::USER_SYS>();
        usy.OID = GV_CSYSTEM.GETOID(2);
        // Administrator rights are given on purpose, never by default.
        usy.SYSTEM3 = 101;
        usy.CUR_COM = GV_CSYSTEM.KM.COMPANY;
        usy.USERCOMNAME1 = GV_CSYSTEM.KM.COMNAME.str();
        usy.CUR_PATH = GV_CSYSTEM.KM.DATAPATH.str();
        updateEntries();
    }

    rt::Level TakeCompleted() override
    {
        // A current database that cannot be read cancels the form, since no entry on it could put
        // that right. The password checks below return without posting a request, so the user can
        // correct the entry that gets the focus.
        if ((request() == ui::InsertRecord || request() == ui::ChangeRecord) && !takeCurrentDatabase()) {
            post(ui::RequestCancelled);
            return rt::Level::Notify;
        }
        if (request() != ui::InsertRecord)
            return FormWindow::TakeCompleted();
        // The two entries are compared exactly as typed, blanks included.
        if (m_password->text() != m_reEnter->text()) {
            rt::message(QStringLiteral("Re-enter password not the same as change password."));
            m_reEnter->setFocus();
            return rt::Level::Notify;
        }
        // Clipping catches an entry made of blanks only: three spaces typed twice pass the
        // comparison above but stop here.
        if (rt::clip(m_password->text()).isEmpty()) {
            rt::message(QStringLiteral("The new password cannot be blank."));
            m_password->setFocus();
            return rt::Level::Notify;
        }
        // An empty hash means that hashing failed. Stopping here keeps a user from being written
        // with an empty password field.
        const QString hash = kmdata::hashPassword(m_password->text());
        if (hash.isEmpty()) {
            rt::message(QStringLiteral("Unable to store the password."));
            return rt::Level::Notify;
        }
        // The password entry is not a field bound to the record, so the hash is put in the buffer
        // by hand. This must precede the base call, which goes on to complete the form.
        kmsys::records(context()).record<kmdata::USER_SYS>().PASSWORD = hash;
        return FormWindow::TakeCompleted();
    }

    // A new user is written with his rights, and a changed id takes the user's records with it,
    // in the unit that writes the user record: he is never left without them.
    ui::FileResult SaveRecord() override
    {
        // Only an insert or a change has accompanying records to write; other requests take the
        // plain path without a transaction of their own.
        if (request() != ui::InsertRecord && request() != ui::ChangeRecord)
            return FormWindow::SaveRecord();
        abc::Context &records = kmsys::records(context());
        // Opened before the user record is written so that this write belongs to the unit as well.
        // Each return ahead of unit.commit() leaves the unit uncommitted, so a failure in a later
        // step must not be followed by a commit.
        store::Transaction unit(records.session());
        if (!unit.ok())
            return ui::fileResult(unit.error());
        const ui::FileResult r = FormWindow::SaveRecord();
        if (!r.ok())
            return r;
        const QString id = records.record<kmdata::USER_SYS>().ID_NO.str();
        store::Error e;
        if (request() == ui::InsertRecord) {
            // Rights are created under the user's OID, not his ID. The check box decides whether
            // they all start as No.
            const kmsys::RightsResult rights = kmsys::createUserRights(
                records, records.record<kmdata::USER_SYS>().OID.str(), m_allNo->isChecked(), showFrameStatus);
            showFrameStatus(QString());
            e = rights.error;
        } else {
            // Called on every change, also when the ID is the same as before; m_oldId still holds
            // the value from Init.
            e = kmsys::moveUserId(records, m_oldId, id, showFrameStatus);
        }
        // Under his own id the database access is a part of the user's record.
        const bool asPart = request() == ui::ChangeRecord && m_accessPart >= 0 && rt::clip(m_oldId) == rt::clip(id);
        // Two ways to write the access. If "ANNA" is changed and stays "ANNA", the part read in
        // readDatabaseAccess is written, which detects another station's change. If she becomes
        // "ANNE", or the user is new, or no part is held, the codes are written directly under the
        // new ID, because a part belongs to the key it was read with. An earlier error skips both
        // and is kept for the message.
        if (!e)
            e = asPart ? parts().write(m_accessPart) : kmsys::writeDatabaseAccess(records, id, accessCodes(m_permitted));
        // Another user's change of the marks: the form says so and shows them as stored.
        if (asPart && e.code == rt::FileErrorCode::RecordChangedByAnotherStation)
            return ui::fileResult(e);
        // Commits only when every step succeeded; an error of the commit itself lands in the same
        // variable and is reported below like the others.
        if (!e)
            e = unit.commit();
        if (e) {
            rt::message((request() == ui::InsertRecord ? QStringLiteral("Unable to add user security record. Error: ")
                                                       : QStringLiteral("Unable to save the user record.|Error: "))
                + e.text());
            return ui::fileResult(e, true);
        }
        return r;
    }

private:
    // The calendar beside the expiry date starts on the date typed and writes the day chosen.
    void chooseExpiry(const QString &picture)
    {
        auto *entry = qobject_cast<QLineEdit *>(control(QStringLiteral("EXPIRY_DATE")));
        if (!entry)
            return;
        // Set by deformatDate when the text is a date in this picture. Only then is current used;
        // otherwise the calendar opens without a starting date.
        bool typed = false;
        const rt::Date current = rt::deformatDate(entry->text(), picture, &typed);
        const rt::Date chosen = VQXAPI_CALENDAR(typed ? current : rt::kNoDate);
        // The entry is rewritten only for a real choice. Closing the calendar without a day, or
        // choosing the day already typed, leaves the text as it was.
        if (chosen != rt::kNoDate && (!typed || chosen != current))
            entry->setText(rt::FORMAT(chosen, picture).trimmed());
    }

    // "No restriction" or "Restrict to:" the marked active databases.
    void addDatabaseList()
    {
        abc::Context &records = kmsys::records(context());
        // Done before the list widget exists, so that m_permitted is filled when the marks are
        // set. For a new user it stays empty, which is shown as "No restriction".
        if (request() == ui::ChangeRecord)
            readDatabaseAccess(records);
        const QStringList &permitted = m_permitted;
        // One choice of two: every database, or only the marked ones.
        auto *choice = new QWidget;
        auto *choiceRow = new QHBoxLayout(choice);
        choiceRow->setContentsMargins(0, 0, 0, 0);
        // Both buttons have the same parent, and Qt makes sibling radio buttons exclude each
        // other, so no button group is needed.
        m_noRestriction = new QRadioButton(QStringLiteral("No restriction"), choice);
        m_noRestriction->setObjectName(QStringLiteral("NoRestriction"));
        m_restrict = new QRadioButton(QStringLiteral("Restrict to:"), choice);
        m_restrict->setObjectName(QStringLiteral("Restrict"));
        choiceRow->addWidget(m_noRestriction);
        choiceRow->addWidget(m_restrict);
        choiceRow->addStretch();
        m_databases = new QListWidget;
        m_databases->setObjectName(QStringLiteral("Databases"));
        abc::FileManager &list = kmdata::Access_USER_COM(records);
        // OPENFILE gives an error value, so the negation means success. If the table cannot be
        // opened the list simply stays empty.
        if (!GV_CHKOPEN.OPENFILE(list, QStringLiteral("S"))) {
            auto &uco = list.rec<kmdata::USER_COM_Record>();
            list.set(list.info().keyIndex("PK_COMPANY"));
            while (list.next().ok()) {
                // A database with anything in SYSTEM3 is inactive and not offered. A user's
                // existing mark for it survives through accessCodes.
                if (!rt::clip(uco.SYSTEM3.str()).isEmpty())
                    continue;
                auto *item = new QListWidgetItem(uco.NAME1.str().left(40), m_databases);
                // The item shows the name, cut to 40 characters, but carries the company code.
                // Marking and saving work with this code alone.
                item->setData(Qt::UserRole, uco.COMPANY.str());
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(permitted.contains(uco.COMPANY.str()) ? Qt::Checked : Qt::Unchecked);
            }
        }
        // Sets the radio buttons before the handler below is connected, so the initial choice does
        // not run it.
        showPermitted();
        // Switching to "No restriction" also removes the marks, so returning to "Restrict to:"
        // starts from an empty selection and not from the earlier one.
        QObject::connect(m_restrict, &QAbstractButton::toggled, m_databases, [this](bool on) {
            m_databases->setEnabled(on);
            if (!on)
                for (int i = 0; i < m_databases->count(); ++i)
                    m_databases->item(i)->setCheckState(Qt::Unchecked);
        });
        layout()->addWidget(choice);
        layout()->addWidget(m_databases);
    }

    // The user's database-access record is a part of his record: a change writes it only when the
    // marks change, never over another user's change of it.
    void readDatabaseAccess(abc::Context &records)
    {
        abc::FileManager &sysdef = kmdata::Access_SYSDEF(records);
        if (GV_CHKOPEN.OPENFILE(sysdef, QStringLiteral("S")))
            return;
        auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
        // The three callbacks run after this function has returned. They therefore refer to the
        // form, the file manager and its record buffer, none of which is local here.
        abc::RecordParts::Writer writer;
        writer.fill = [this, &def] {
            // The buffer holds the record as read: it changes only where the form's marks differ.
            const QStringList read = kmsys::databaseAccessCodes(def.MEMO1.str());
            // The marks are merged with the codes now in the buffer, not with those seen when the
            // form opened, so codes the list does not show are taken from the record as it stands.
            const QStringList codes = accessCodes(read);
            // Compared as sets, so order does not count: stored B, A against marked A, B is no
            // difference, and the buffer stays untouched.
            if (QSet<QString>(codes.begin(), codes.end()) != QSet<QString>(read.begin(), read.end()))
                kmsys::stampDatabaseAccess(def, codes, false);
            return true;
        };
        // Used when the user has no access record yet: the buffer is emptied and stamped with no
        // codes, so nothing of a previously read record gets into the new one.
        writer.fresh = [&sysdef, &def] {
            sysdef.clearBuffer();
            kmsys::stampDatabaseAccess(def, {}, true);
        };
        // A missing record means an empty list, hence no restriction. On the first read the
        // widgets do not exist yet and showPermitted returns at once; addDatabaseList calls it
        // again later.
        writer.show = [this, &def](bool found) {
            m_permitted = found ? kmsys::databaseAccessCodes(def.MEMO1.str()) : QStringList();
            showPermitted();
        };
        // Cleared before the key fields are set, so that only the type and the user's ID determine
        // the lookup.
        sysdef.clearBuffer();
        def.TYPE1 = "SY5";
        def.CODESTR = m_oldId;
        const store::Error e = parts().read(sysdef, sysdef.info().keyIndex("PK_TYPE1"), std::move(writer), &m_accessPart);
        // A record that is not found is normal, and the part is kept so that it can be created on
        // saving. After any other error the index is dropped, and -1 tells SaveRecord that there
        // is no part to write.
        if (!e.ok() && e.code != store::RecordNotFound)
            m_accessPart = -1;
    }

    // The marks as stored now, once the list shows (another user's change the save met).
    void ShowStored() override { showPermitted(); }

    // Brings the controls in line with m_permitted. With codes A and C and a list of A, B, C, the
    // first and third items are marked and "Restrict to:" is chosen; with no codes nothing is
    // marked and "No restriction" is chosen.
    void showPermitted()
    {
        if (!m_databases)
            return;
        for (int i = 0; i < m_databases->count(); ++i) {
            QListWidgetItem *item = m_databases->item(i);
            item->setCheckState(m_permitted.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
        }
        (m_permitted.isEmpty() ? m_noRestriction : m_restrict)->setChecked(true);
        // Set explicitly because the toggled handler does not cover every case: on the first call
        // it is not connected yet, and it stays silent when the choice does not change.
        m_databases->setEnabled(m_restrict->isChecked());
    }

    // The codes the record is to hold: the marked databases, and those of `stored` that the list
    // does not show (a database made inactive keeps its mark); none without the restriction.
    QStringList accessCodes(const QStringList &stored) const
    {
        // Before the controls are built there are no marks to go by, so the stored codes pass
        // through unchanged.
        if (!m_restrict)
            return stored;
        // "No restriction" clears everything, including codes of databases the list does not show.
        if (!m_restrict->isChecked())
            return {};
        QStringList codes = markedDatabases();
        QStringList shown;
        for (int i = 0; i < m_databases->count(); ++i)
            shown << m_databases->item(i)->data(Qt::UserRole).toString();
        // Example: stored A and X, the list shows A, B, C, and only B is marked. B comes from the
        // marks, A is dropped because it is shown and unmarked, and X is kept because the user
        // could not see it. The result is B, X. Marked codes come first, so hidden ones only fill
        // the room left below the limit.
        for (const QString &code : stored)
            if (!shown.contains(code) && !codes.contains(code) && codes.size() < kMaxDatabases)
                codes << code;
        return codes;
    }

    // The marked databases in list order; no more than the record holds.
    QStringList markedDatabases() const
    {
        QStringList codes;
        // The radio button is part of the loop condition, so without the restriction the loop does
        // not run and the result is empty.
        for (int i = 0; m_restrict->isChecked() && i < m_databases->count() && codes.size() < kMaxDatabases; ++i)
            if (m_databases->item(i)->checkState() == Qt::Checked)
                codes << m_databases->item(i)->data(Qt::UserRole).toString();
        return codes;
    }

    static constexpr int kMaxDatabases = 100;

    // The user's current-database fields from the database list: the open database for a new
    // user. False (after the message) when that database is not in the list.
    bool takeCurrentDatabase()
    {
        abc::Context &records = kmsys::records(context());
        // Brings the entries into the record buffer before the assignments below add to it.
        updateBuffer();
        auto &usy = records.record<kmdata::USER_SYS>();
        // A changed user keeps the current database already in his record; only the names,
        // headings and path belonging to it are refreshed.
        if (request() == ui::InsertRecord)
            usy.CUR_COM = GV_CSYSTEM.KM.COMPANY;
        abc::FileManager &list = kmdata::Access_USER_COM(records);
        auto &uco = list.rec<kmdata::USER_COM_Record>();
        // Opening and fetching share one error variable, so either failure ends in the same
        // message and in false, before any of the copied fields is touched.
        store::Error e = GV_CHKOPEN.OPENFILE(list, QStringLiteral("S"));
        if (e.ok()) {
            list.clearBuffer();
            uco.COMPANY = usy.CUR_COM;
            e = list.fetch("PK_COMPANY");
        }
        if (e) {
            rt::message(QStringLiteral("Unable to read user company ") + GV_CSYSTEM.KM.COMNAME.str()
                + QStringLiteral(" record.|Error: ") + e.text());
            return false;
        }
        usy.USERCOMNAME1 = uco.NAME1;
        usy.USERCOMNAME2 = uco.NAME2;
        usy.HEADING1 = uco.HEADING1;
        usy.HEADING2 = uco.HEADING2;
        usy.HEADING3 = uco.HEADING3;
        usy.CUR_PATH = uco.DATAPATH;
        return true;
    }

    QString m_oldId;
    QStringList m_permitted; // the database codes as read
    // Index of the access record among the form's parts; negative while there is none.
    int m_accessPart = -1;
    // These three are null until addDatabaseList has run, which showPermitted and accessCodes test
    // for.
    QRadioButton *m_noRestriction = nullptr;
    QRadioButton *m_restrict = nullptr;
    QListWidget *m_databases = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_reEnter = nullptr;
    QCheckBox *m_allNo = nullptr;
};

// Lists the users for a password change. Opening it requires no administrator type; the permission
// is checked for the chosen user when Change is pressed.
class BrowseChangePasswordWindow : public ui::WindowManager
{
public:
    explicit BrowseChangePasswordWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseChangePassword"))
        , m_rows(kmdata::Relate_USER_SYS(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(QStringLiteral("Change Password"));
        m_browse.addTab(QStringLiteral("By ID"));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("PK_ID_NO")).locate(ui::LocatorKind::Incremental));
        m_browse.addColumn(QStringLiteral("User ID"), QStringLiteral("ID_NO"), QStringLiteral("@s15"));
        m_browse.addColumn(QStringLiteral("Name"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        // The list's own update buttons are switched off and no update procedure is set, so the
        // Change button added below is the way to act on a row.
        m_browse.setButtons(false, false, false);
        m_browse.open();
        // The list's own Close closes the window.
        addButton(QStringLiteral("Change"), QStringLiteral("&Change"), [this] { change(); });
        return rt::Level::Benign;
    }

private:
    void change()
    {
        if (!m_browse.loadHighlighted())
            return;
        const QString id = m_rows.record().text(QStringLiteral("ID_NO"));
        // Asked before the password window opens, so nobody types a password for a user he may not
        // change.
        if (!kmsys::mayChangePasswordOf(id)) {
            QApplication::beep();
            rt::message(QStringLiteral("Cannot change other user password."));
            return;
        }
        // The result is not needed: the list shows only ID and name, so it does not have to be
        // refreshed.
        UpdatePassword(context(), id, m_rows.record().text(QStringLiteral("NAME1")));
    }

    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

class DuplicateUserWindow : public ui::WindowManager
{
public:
    explicit DuplicateUserWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("DuplicateUser"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Duplicate User"));
        // Read from the USER_SYS buffer, so the caller must have loaded the user to copy. Both
        // entries start with his ID, and the second is there to be changed to the new one.
        const QString id = kmsys::records(context()).record<kmdata::USER_SYS>().ID_NO.str();
        auto *form = new QFormLayout;
        for (const auto &[name, prompt] : {std::pair {"FromId", "ID:"}, std::pair {"ToId", "Duplicate to:"}}) {
            auto *entry = new QLineEdit(id);
            entry->setObjectName(QLatin1String(name));
            entry->setMaxLength(15);
            form->addRow(QLatin1String(prompt), entry);
        }
        layout()->addLayout(form);
        layout()->addWidget(m_status = new QLabel);
        addButton(QStringLiteral("OK"), QStringLiteral("OK"), [this] {
            // Qt stacks override cursors, so each one set needs its restore. It is restored before
            // the message appears, which keeps the wait cursor off the message box. After a
            // failure the window stays open with both IDs for another try.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const QString failed = kmsys::duplicateUser(kmsys::records(context()), fieldText(QStringLiteral("FromId")),
                fieldText(QStringLiteral("ToId")), [this](const QString &text) { m_status->setText(text); });
            QApplication::restoreOverrideCursor();
            if (!failed.isEmpty()) {
                rt::message(failed);
                return;
            }
            post(ui::RequestCompleted);
        });
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); });
        return rt::Level::Benign;
    }

private:
    QLabel *m_status = nullptr;
};

// "Select a User" as a member of the lookup frame.
kmsys::LookupMember validUserMember()
{
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("Valid_User");
    // The title function receives a number but returns the same text for each.
    m.title = [](std::int32_t) { return QStringLiteral("Select a User"); };
    m.tabs = { QStringLiteral("By ID"), QStringLiteral("By User name") };
    // The first tab shows sort order 2.
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_NAME")).locate(ui::LocatorKind::Incremental),
        ui::SortOrder::on(QStringLiteral("PK_ID_NO")).locate(ui::LocatorKind::Incremental) };
    const QString date = GV_CSYSTEM.FM.DT.str();
    m.columns = { { QStringLiteral("User ID"), QStringLiteral("ID_NO"), QStringLiteral("@s15") },
        { QStringLiteral("Name"), QStringLiteral("NAME1"), QStringLiteral("@s40") },
        { QStringLiteral("Designation"), QStringLiteral("DESIGNATION"), QStringLiteral("@s25") },
        { QStringLiteral("Department"), QStringLiteral("DEPARTMENT"), QStringLiteral("@s20") },
        { QStringLiteral("Time Limit"), QStringLiteral("TIME_LIMIT"), QStringLiteral("@s1") },
        { QStringLiteral("Expire Date"), QStringLiteral("EXPIRY_DATE"),
            date.isEmpty() ? QStringLiteral("@d6b") : date } };
    return m;
}

// Serves a user changing his own password and an administrator resetting another's. The two differ
// only in m_own, which Init works out by comparing the given ID with that of the logged-on user.
class UpdatePasswordWindow : public ui::WindowManager
{
public:
    UpdatePasswordWindow(ui::WindowContext &context, QString userId, QString userName)
        : WindowManager(context, QStringLiteral("UpdatePassword"))
        , m_id(std::move(userId))
        , m_name(std::move(userName))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Changing a System User Password Record"));
        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("ID:"), new QLabel(m_id));
        form->addRow(QStringLiteral("Name:"), new QLabel(m_name));
        // A user proves the old password; a built-in administrator resetting another's cannot.
        m_own = rt::clip(m_id) == rt::clip(GV_CSYSTEM.UP.USERID.str());
        // The old-password entry exists only in this case, and ok() asks for its text under the
        // same condition.
        if (m_own)
            form->addRow(QStringLiteral("Old Password:"), passwordEntry(QStringLiteral("OldPassword")));
        form->addRow(QStringLiteral("New Password:"), passwordEntry(QStringLiteral("Password")));
        form->addRow(QStringLiteral("Re-enter new password:"), passwordEntry(QStringLiteral("ReEnterPassword")));
        layout()->addLayout(form);
        // Enter in the password entries presses OK.
        if (auto *ok = qobject_cast<QPushButton *>(addButton(QStringLiteral("OK"), QStringLiteral("OK"), [this] { this->ok(); })))
            ok->setDefault(true);
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); });
        return rt::Level::Benign;
    }

private:
    // Makes no checks of its own: the three texts go to changePassword, which answers with a
    // message or an empty text. For another user's password the old one is passed as an empty
    // string. A message leaves the window open; only success completes it.
    void ok()
    {
        const QString failed = kmsys::changePassword(kmsys::records(context()), m_id,
            m_own ? fieldText(QStringLiteral("OldPassword")) : QString(), fieldText(QStringLiteral("Password")),
            fieldText(QStringLiteral("ReEnterPassword")));
        if (!failed.isEmpty()) {
            QApplication::beep();
            rt::message(failed);
            return;
        }
        post(ui::RequestCompleted);
    }

    QString m_id;
    QString m_name;
    bool m_own = true;
};

} // namespace

// Hands over a window that has not been run; the caller owns it and has to run it.
// BrowseSystemUser does both steps at once on the stack.
std::unique_ptr<ui::WindowManager> makeBrowseSystemUser(ui::WindowContext &context)
{
    return std::make_unique<BrowseSystemUserWindow>(context);
}

void BrowseSystemUser(ui::WindowContext &context)
{
    BrowseSystemUserWindow window(context);
    window.run();
}

// The update procedure of the user list. Whether it adds or changes comes from the request the
// form reads, not from an argument. The rows are declared before the window because the window
// refers to them and must be destroyed first.
void UpdateSystemUser(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_USER_SYS(kmsys::records(context)));
    UpdateSystemUserWindow window(context, rows);
    window.run();
}

std::unique_ptr<ui::WindowManager> makeBrowseChangePassword(ui::WindowContext &context)
{
    return std::make_unique<BrowseChangePasswordWindow>(context);
}

void BrowseChangePassword(ui::WindowContext &context)
{
    BrowseChangePasswordWindow window(context);
    window.run();
}

// Expects the user to be copied in the USER_SYS buffer, as the Duplicate button of the user list
// arranges.
void DuplicateUser(ui::WindowContext &context)
{
    DuplicateUserWindow window(context);
    window.run();
}

void Valid_User(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_USER_SYS(kmsys::records(context)));
    kmsys::LookupWindow window(context, validUserMember(), rows, rows);
    // The window is built before the open result is tested, because the refusal is made on the
    // window itself; run() follows in either case.
    if (!rows.openResult().ok())
        window.refuse();
    window.run();
}

// Returns true only when the password was changed, since RequestCompleted is posted solely after
// changePassword succeeded; cancelling gives false.
bool UpdatePassword(ui::WindowContext &context, const QString &userId, const QString &userName)
{
    UpdatePasswordWindow window(context, userId, userName);
    return window.run() == ui::RequestCompleted;
}
