/*
 * Lets a user list, edit and import mail rules, each stored as one KM_MRUL header row with
 * KM_MRULD detail rows for its conditions and actions. The browse opens the rule form, which edits
 * the header in the table's buffer and keeps the details in memory until OK writes both inside one
 * transaction. Clicks in the form's two lists open small dialogs that hand their values back
 * through reference arguments or the return value, and the form then redraws the row. The import
 * builds complete rules without the form, again as one transaction. Most functions share the
 * record buffers of the context, so a helper that searches a table must restore or refill its
 * buffer before the caller goes on.
 */
#include "crm/mailcentre/msgrulewindows.h"

#include "crm/mailcentre/mailaccounts.h"
#include "objects/mail/mailfolders.h"
#include "crm/mailcentre/mailpickers.h"
#include "objects/mail/msgrule.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "mail/lists/listfield.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/record.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/mailfolder.h"
#include "sys/lookups/maillookups.h"
#include "sys/lookups/tablelookup.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <memory>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// Insert, change and delete are handed to the browse as member settings; the other two are tested
// in BrowseRulesWindow when their buttons are pressed.
constexpr std::int32_t kInsertRight = 10121;
constexpr std::int32_t kChangeRight = 10122;
constexpr std::int32_t kDeleteRight = 10123;
constexpr std::int32_t kExcludeListRight = 10124;
constexpr std::int32_t kImportRight = 10125;

// Shown in the third column of a detail row to mark that a click there opens an editor.
const QString kSetting = QStringLiteral("Setting");

// Clipped because the callers compare it with clipped USER_OID values; a padded value would match
// no row.
QString userOid()
{
    return rt::clip(GV_CSYSTEM.UP.OID.str());
}

// A small modal dialog with OK and Cancel; OK runs `ok`, which ends it by returning true.
class EditorWindow : public ui::WindowManager
{
public:
    // Builds no widgets yet: that waits for Init, so `build`, `ok` and `withOk` have to be set
    // between construction and run().
    EditorWindow(ui::WindowContext &context, const QString &procedure, const QString &title)
        : WindowManager(context, procedure)
        , m_title(title)
    {
    }
    // Tells OK apart from other ways of closing. A button that posts RequestCompleted itself, as
    // in ImportMsgRule, does not set it.
    bool accepted() const { return m_accepted; }
    // Runs once in Init, before the OK and Cancel row is made. The lambdas given here capture the
    // caller's locals by reference, so those locals must live as long as the window runs.
    std::function<void(EditorWindow &)> build;
    // The default accepts whatever was entered. A replacement may also settle the result, as
    // GetActionMessage does with the chosen name.
    std::function<bool()> ok = [] { return true; };
    bool withOk = true;

    rt::Level Init() override
    {
        setTitle(m_title);
        if (build)
            build(*this);
        auto *row = new QHBoxLayout;
        row->addStretch();
        if (withOk)
            addButton(
                QStringLiteral("OK"), QStringLiteral("OK"),
                [this] {
                    // A refusal leaves the window and its entries as they are, so the user can
                    // correct the value and press OK again.
                    if (!ok())
                        return;
                    // Set before the close is posted, so that a caller returning from run()
                    // already sees the answer.
                    m_accepted = true;
                    post(ui::RequestCompleted);
                },
                row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, row);
        keepAtBottom(row);
        return rt::Level::Benign;
    }
    // Gives the free helper functions a parent for their widgets; a widget made with it is
    // destroyed with the window. The using declaration below opens the layout to them in the same
    // way.
    QWidget *parentWidget() { return window(); }
    using WindowManager::layout;

private:
    QString m_title;
    bool m_accepted = false;
};

// `width` is a limit in characters, not pixels. It is applied after the text is set, and Qt then
// cuts a longer text to that length, so an overlong stored value is already shortened when the
// dialog opens.
QLineEdit *lineEntry(
    EditorWindow &w, QFormLayout *form, const QString &name, const QString &prompt, const QString &text, int width)
{
    auto *e = new QLineEdit(text, w.parentWidget());
    e->setObjectName(name);
    e->setMaxLength(width);
    form->addRow(prompt, e);
    return e;
}

// The buttons get the ids 1 and 0, so a caller reads the choice back with checkedId() == 1. One
// button is checked from the start and the group is exclusive, so there is always an answer. The
// group belongs to the box and goes away with it.
QButtonGroup *optionGroup(EditorWindow &w, const QString &name, const QString &on, const QString &off, bool value)
{
    auto *box = new QGroupBox(w.parentWidget());
    auto *lay = new QVBoxLayout(box);
    auto *group = new QButtonGroup(box);
    auto *a = new QRadioButton(on, box);
    a->setObjectName(name + QStringLiteral("1"));
    auto *b = new QRadioButton(off, box);
    b->setObjectName(name + QStringLiteral("0"));
    group->addButton(a, 1);
    group->addButton(b, 0);
    lay->addWidget(a);
    lay->addWidget(b);
    (value ? a : b)->setChecked(true);
    w.layout()->addWidget(box);
    return group;
}

// Runs a selection lookup; true when a row was chosen (it is then in the table's buffer).
bool selectFrom(ui::WindowContext &c, void (*lookup)(ui::WindowContext &))
{
    // The request goes in before the call and the answer is read right after it, because both
    // travel through the context and not as arguments; another lookup in between would replace
    // them.
    c.GLOBALREQUEST() = ui::SelectRecord;
    lookup(c);
    return c.GLOBALRESPONSE() == ui::RequestCompleted;
}

// The user's highest rule sequence, 0 without rules; the KM_MRUL buffer is kept.
std::int32_t highestSequence(abc::Context &db)
{
    abc::FileManager &fm = Access_KM_MRUL(db);
    KM_MRUL_Record &r = KM_MRUL_RECORD(db);
    // The search below runs through the same buffer that holds the record being prepared by
    // PrimeFields, so the whole record is set aside first.
    const KM_MRUL_Record saved = r;
    const QString user = userOid();
    // Starting from 0 gives a user's first rule sequence 1. With the sequences 1, 2 and 7 the
    // result is 7 and the next rule gets 8; gaps are not filled.
    std::int32_t highest = 0;
    fm.clearBuffer();
    r.USER_OID = user;
    // The scan starts at this user's entries and stops at the first row of another user or at the
    // end of the file, which relies on the key keeping a user's rules together. Taking the maximum
    // means the order of the rules within that group does not matter.
    fm.setFrom(fm.info().keyIndex("PK_ID_NO"), 1);
    while (fm.next().ok() && rt::clip(r.USER_OID.str()) == user)
        highest = std::max<std::int32_t>(highest, std::int32_t(r.SEQ.scaled()));
    // Puts back the field values only; the file's position stays where the scan ended.
    r = saved;
    return highest;
}

// Edits one rule. LookupForm handles the header fields bound to the KM_MRUL buffer, while
// `m_rules` holds the conditions (CQ) and actions (AQ) that the two lists display. Clicks change
// those queues in memory, so leaving the form without completing it writes no detail.
class RuleForm : public kmsys::LookupForm
{
public:
    RuleForm(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateMessageRule"), rows)
        , m_db(kmsys::records(context))
        , m_rules(m_db)
    {
    }

    rt::Level Init() override
    {
        setTitles(QStringLiteral("Adding a Message Rules Record"), QStringLiteral("Changing a Message Rules Record"));
        addField(QStringLiteral("Rule name:"), QStringLiteral("RULES_NAME"), QStringLiteral("@s100"), true);
        addField(QStringLiteral("Sequence:"), QStringLiteral("SEQ"), QStringLiteral("@n03"));
        layout()->addWidget(new QLabel(QStringLiteral("Sequence: which rules process  fisrt"), window()));
        addCheck(QStringLiteral("Enable"), QStringLiteral("SYSTEM2"), QStringLiteral("1"), QStringLiteral("0"));
        layout()->addWidget(new QLabel(QStringLiteral("Select message rule conditions:"), window()));
        m_conditions = detailList(QStringLiteral("Conditions"));
        layout()->addWidget(new QLabel(QStringLiteral("Select message rule actions:"), window()));
        m_actions = detailList(QStringLiteral("Actions"));
        // The fields and lists are declared before the base Init runs, and the details are loaded
        // only after it succeeds, since they are found by the OID in the record buffer.
        const rt::Level level = LookupForm::Init();
        if (level != rt::Level::Benign)
            return level;
        // When deleting, the lists stay empty and take no clicks, as no details are loaded.
        if (request() == ui::DeleteRecord)
            return level;
        m_rules.INIT(GV_CSYSTEM);
        const QString oid = KM_MRUL_RECORD(m_db).OID.str();
        m_rules.LOADCONDITIONS(oid);
        m_rules.LOADACTIONS(oid);
        fillLists();
        // A form opened for viewing shows the details but connects no handlers, so clicks change
        // nothing.
        if (request() != ui::ViewRecord) {
            QObject::connect(
                m_conditions, &QTreeWidget::itemClicked, window(), [this](QTreeWidgetItem *item, int column) {
                    // The row number doubles as the index into CQ: fillLists adds one top-level
                    // item per condition in queue order. Sorting or filtering the list would break
                    // that link. The action list depends on AQ in the same way.
                    clickCondition(m_conditions->indexOfTopLevelItem(item), column);
                });
            QObject::connect(m_actions, &QTreeWidget::itemClicked, window(), [this](QTreeWidgetItem *item, int column) {
                clickAction(m_actions->indexOfTopLevelItem(item), column);
            });
        }
        return level;
    }

    void PrimeFields() override
    {
        KM_MRUL_Record &r = KM_MRUL_RECORD(m_db);
        // The search borrows the KM_MRUL buffer and restores it, so the record being primed is
        // intact when the fields are filled in below.
        const std::int32_t next = highestSequence(m_db) + 1;
        r.USER_OID = userOid();
        r.SEQ = next;
        // The OID is given now rather than at saving time, because it is the value by which Init
        // asks for the rule's details.
        r.OID = GV_CSYSTEM.GETOID(2).str();
        r.TYPE1 = "2";
        // A new rule starts enabled: 1 is the value of the ticked "Enable" box, and 0 is what the
        // browse paints red.
        r.SYSTEM2 = 1;
        r.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
        r.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        r.TIME_UPDATED = rt::clockNow();
        updateEntries();
    }

    // The header and all sixteen details go in together: a refused header (a name or sequence the
    // user already has) or a failed detail keeps nothing and leaves the form open.
    rt::Level TakeCompleted() override
    {
        // Requests that neither insert nor change have no edited details to write and go straight
        // to the base class.
        if (request() != ui::InsertRecord && request() != ui::ChangeRecord)
            return LookupForm::TakeCompleted();
        // Opened before the first write and committed after the last. Each early return below
        // destroys the unit uncommitted, and that is what drops the rows written so far.
        store::Transaction unit(m_db.session(), { Access_KM_MRUL(m_db).fileName() });
        if (!unit.ok())
            return rt::Level::Notify;
        // Hands over the header as it stands after the user's edits, so the details are saved
        // against this rule. It must come before the two saves, which take no argument.
        m_rules.RULE = KM_MRUL_RECORD(m_db);
        // Both return 0 on success. The actions go first, and if they fail the conditions are not
        // attempted.
        if (m_rules.SAVEACTIONS() != 0 || m_rules.SAVECONDITIONS() != 0)
            return rt::Level::Notify;
        // The base class writes the header, after the details but inside the same unit. A level
        // other than Benign leaves before the commit, which takes the details back as well.
        const rt::Level level = LookupForm::TakeCompleted();
        if (level != rt::Level::Benign)
            return level;
        if (!unit.commit().ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add message rule record(km_mrul)."));
            return rt::Level::Notify;
        }
        return level;
    }

    CMSGRULEOBJ &rules() { return m_rules; }

private:
    // The columns are the tick, the name, the "Setting" mark and the words. The first three fit
    // their contents, which leaves the remaining width to the words. clickCondition and
    // clickAction test these column numbers, so moving a column means changing them too.
    QTreeWidget *detailList(const QString &name)
    {
        auto *list = new QTreeWidget(window());
        list->setObjectName(name);
        list->setColumnCount(4);
        list->setHeaderHidden(true);
        list->setRootIsDecorated(false);
        list->setMinimumWidth(560);
        for (int column = 0; column < 3; ++column)
            list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        layout()->addWidget(list);
        return list;
    }

    // Draws a row entirely from the values given and keeps no state of its own, so it serves both
    // for filling the lists and for refreshing a row after a click.
    static void showRow(QTreeWidgetItem *item, bool enabled, const QString &name, const QString &words, bool setting)
    {
        item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
        // Qt must not toggle the box by itself: the click handler flips STAT and then redraws.
        // With both active, one click on the box could change it twice and leave it out of step
        // with STAT.
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        item->setText(1, name);
        item->setText(2, setting ? kSetting : QString());
        // Blue marks a setting that can be clicked; for a row that is off the handlers ignore that
        // column, so it gets the default colour.
        item->setForeground(2, enabled ? QBrush(Qt::blue) : QBrush());
        item->setText(3, rt::clip(words));
    }

    void fillLists()
    {
        m_conditions->clear();
        for (const CMSGRULEOBJ::Condition &c : m_rules.CQ)
            showRow(new QTreeWidgetItem(m_conditions), c.STAT == 1, CMSGRULEOBJ::CONDITIONTEXT(c.PRO_TYPE),
                c.WORDS.str(), true);
        // Action 6 has no setting to edit, so its third column stays blank here and after each
        // click.
        m_actions->clear();
        for (const CMSGRULEOBJ::Action &a : m_rules.AQ)
            showRow(new QTreeWidgetItem(m_actions), a.STAT == 1, CMSGRULEOBJ::ACTIONTEXT(a.PRO_TYPE), a.WORDS.str(),
                a.PRO_TYPE != 6);
    }

    // Column 0 switches the condition on or off, and column 2 edits it if it is on; other clicks
    // are ignored. Switching off clears the words, so switching on again starts with none.
    void clickCondition(int row, int column)
    {
        if (row < 0 || row >= int(m_rules.CQ.size()))
            return;
        CMSGRULEOBJ::Condition &c = m_rules.CQ[std::size_t(row)];
        if (column == 0) {
            c.STAT = c.STAT == 1 ? 0 : 1;
            if (c.STAT == 0)
                c.WORDS.clear();
        } else if (column == 2 && c.STAT == 1) {
            // The dialogs work on copies. A cancelled one returns nonzero and the condition keeps
            // its old words and flags.
            QString words = c.WORDS.str();
            if (c.PRO_TYPE == 6) {
                if (GetCondMsgSize(context(), words) != 0)
                    return;
            } else {
                // WORD_FOUND holds "must contain", and MATCH_WHOLE holds the choice between all
                // words (1) and any word (0), despite its name.
                std::uint8_t found = c.WORD_FOUND;
                std::uint8_t whole = c.MATCH_WHOLE;
                if (GetCondWords(context(), words, found, whole) != 0)
                    return;
                c.WORD_FOUND = found;
                c.MATCH_WHOLE = whole;
            }
            c.WORDS = words;
        } else {
            return;
        }
        showRow(
            m_conditions->topLevelItem(row), c.STAT == 1, CMSGRULEOBJ::CONDITIONTEXT(c.PRO_TYPE), c.WORDS.str(), true);
    }

    // Follows the same column rules as clickCondition. Switching off clears WORDS but leaves the
    // folder number and the OIDs in the entry.
    void clickAction(int row, int column)
    {
        if (row < 0 || row >= int(m_rules.AQ.size()))
            return;
        CMSGRULEOBJ::Action &a = m_rules.AQ[std::size_t(row)];
        if (column == 0) {
            a.STAT = a.STAT == 1 ? 0 : 1;
            if (a.STAT == 0)
                a.WORDS.clear();
        } else if (column == 2 && a.STAT == 1) {
            editAction(a);
        } else {
            return;
        }
        showRow(m_actions->topLevelItem(row), a.STAT == 1, CMSGRULEOBJ::ACTIONTEXT(a.PRO_TYPE), a.WORDS.str(),
            a.PRO_TYPE != 6);
    }

    // The meaning of the shared fields depends on PRO_TYPE, so a value must be read by the same
    // case that stored it. WORDS holds the text shown in the list. FOLDER_LOC is a folder number
    // for 1 and 2 but a type for 5 and 10. ADDR is a list OID for 7 and 8, the program's
    // parameters for 9 and a message name for 10.
    void editAction(CMSGRULEOBJ::Action &a)
    {
        ui::WindowContext &c = context();
        switch (a.PRO_TYPE) {
        case 1:
        case 2: {
            std::int32_t number = a.FOLDER_LOC;
            QString name = a.WORDS.str();
            // Name and number are taken together and only on success, so the name shown and the
            // folder used cannot drift apart.
            if (Valid_MailFolder(c, QStringLiteral("DEFAULT"), number, name) == 0) {
                a.WORDS = name;
                a.FOLDER_LOC = number;
            }
            break;
        }
        case 4:
            // No test for Cancel is needed, because the dialog then returns the name it was given.
            // A blank result is a real choice and clears the setting.
            a.WORDS = GetActionMessage(c, a.WORDS.str()).left(255);
            break;
        case 5: {
            QString name = a.WORDS.str();
            QString oid = a.OID1.str();
            // FOLDER_LOC is wider than the type the dialog takes, so it is narrowed here and
            // widened again when stored below.
            std::int16_t type = std::int16_t(a.FOLDER_LOC);
            GetActionMailList2(c, name, oid, type);
            a.WORDS = name.left(255);
            a.OID1 = oid;
            a.FOLDER_LOC = type;
            break;
        }
        case 7:
        case 8: {
            QString oid = a.ADDR.str();
            // On Cancel the name comes back as passed and `oid` is untouched, so both assignments
            // write the old values.
            a.WORDS = GetActionMailList(c, a.WORDS.str(), oid).left(255);
            a.ADDR = oid;
            break;
        }
        case 9: {
            QString program = rt::clip(a.WORDS.str()).left(255);
            QString parameters = rt::clip(a.ADDR.str()).left(255);
            // Unlike the list dialogs this one reports Cancel by a nonzero result, so the fields
            // are written only when it returns 0.
            if (GetActionRunProg(c, program, parameters) == 0) {
                a.WORDS = program;
                a.ADDR = parameters;
            }
            break;
        }
        case 10: {
            QString name = a.WORDS.str();
            QString oid = a.OID1.str();
            QString messageOid = a.OID2.str();
            QString messageName = a.ADDR.str();
            std::int16_t type = std::int16_t(a.FOLDER_LOC);
            GetActionMailList3(c, name, oid, messageOid, messageName, type);
            a.WORDS = name.left(255);
            a.OID1 = oid;
            a.OID2 = messageOid;
            a.ADDR = messageName;
            a.FOLDER_LOC = type;
            break;
        }
        default:
            break;
        }
    }

    abc::Context &m_db;
    CMSGRULEOBJ m_rules;
    QTreeWidget *m_conditions = nullptr;
    QTreeWidget *m_actions = nullptr;
};

// The rule list with two more buttons. They stay visible to everyone; the right is checked on the
// press.
class BrowseRulesWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        setRemembersPlacement(true);
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("ExcludeList"), QStringLiteral("Exclude List"),
            [] {
                // The exclude list is started on a thread of its own, while the import below runs
                // modally on this window's context.
                if (kmsys::lookupAccess(kExcludeListRight))
                    ui::WindowManager::startThread(&makeBrowseMailExcludeList);
            },
            row);
        addButton(
            QStringLiteral("Import"), QStringLiteral("Import"),
            [this] {
                if (!kmsys::lookupAccess(kImportRight))
                    return;
                ImportMsgRule(context());
                // The import writes to the table directly, so the list has to be read again to
                // show a new rule. This happens after a cancelled import too.
                browse().resetFromFile();
            },
            row);
        row->addStretch();
        layout()->addLayout(row);
        return level;
    }
};

// Adds a rule header and its details as the import writes them; false after the error box.
bool addImportedRule(abc::Context &db, const QString &name, const std::function<bool(const QString &)> &details)
{
    abc::FileManager &rules = Access_KM_MRUL(db);
    // OPENFILE answers true when a file would not open. Both files are opened before the
    // transaction starts, and the second is not tried if the first fails.
    if (GV_CHKOPEN.OPENFILE(rules) || GV_CHKOPEN.OPENFILE(Access_KM_MRULD(db)))
        return false;
    // One unit: a refused header or detail leaves nothing half made.
    store::Transaction unit(db.session(), { rules.fileName() });
    if (!unit.ok())
        return false;
    // Must be found before the insert, so that the new row is not counted itself.
    const std::int32_t next = highestSequence(db) + 1;
    KM_MRUL_Record &r = KM_MRUL_RECORD(db);
    // Clears what the last record left in the buffer, so fields not set below are not carried into
    // the imported rule.
    rules.clearBuffer();
    r.USER_OID = userOid();
    r.SEQ = next;
    r.OID = GV_CSYSTEM.GETOID(2).str();
    r.TYPE1 = "2";
    r.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
    r.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
    r.TIME_UPDATED = rt::clockNow();
    r.RULES_NAME = name;
    r.SYSTEM2 = 1;
    if (!rules.insert().ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add message rule record(km_mrul)."), &rules);
        return false;
    }
    // The callback gets the new rule's OID to link its details to. It runs after the header insert
    // and before the commit, so returning false from it also discards the header.
    if (!details(r.OID.str()))
        return false;
    return unit.commit().ok();
}

// `code` goes into PRO_TYPE and is read together with `kind`: "C" with 6 is the size condition,
// while "A" with 6 is the action without a setting. `folder` matters to actions that name a folder
// and is 0 otherwise. The detail is stored switched on.
bool addDetail(abc::Context &db, const QString &rule, const char *kind, std::int16_t code, const QString &words,
    std::uint8_t whole, std::uint8_t found, std::int32_t folder = 0)
{
    abc::FileManager &fm = Access_KM_MRULD(db);
    KM_MRULD_Record &d = KM_MRULD_RECORD(db);
    // Each call starts from an empty record, so nothing of the detail added before it leaks into
    // this one.
    fm.clearBuffer();
    d.OID = GV_CSYSTEM.GETOID(2).str();
    d.SOID = rule;
    d.REC_TYPE = QString::fromLatin1(kind);
    d.PRO_TYPE = code;
    d.STAT = 1;
    d.MATCH_CASE = 0;
    d.MATCH_WHOLE = whole;
    d.WORD_FOUND = found;
    d.WORDS = words;
    d.FOLDER_LOC = folder;
    if (fm.insert().ok())
        return true;
    GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add message rule condition record(km_mruld)."), &fm);
    return false;
}

// The folder "Undeliverable" anywhere in the tree, else a new top-level one; 0 after the error box.
std::int32_t undeliverableFolder(abc::Context &db)
{
    abc::FileManager &fm = Access_KM_MFOLDER(db);
    KM_MFOLDER_Record &f = KM_MFOLDER_RECORD(db);
    if (GV_CHKOPEN.OPENFILE(fm))
        return 0;
    const QString name = QStringLiteral("Undeliverable");
    // The name is the only field filled before the fetch, so neither the owner nor the level
    // narrows the search. An existing folder is used wherever it lies.
    fm.clearBuffer();
    f.FOLDER_NAME = name;
    if (fm.fetch("DK_FOLDER_NAME").ok())
        return std::int32_t(f.FOLDER_NO.scaled());
    // 0 means no number could be had, which is why callers can take 0 from this function as
    // failure.
    const std::int32_t number = GetNextMailFolderNo(db);
    if (number == 0) {
        GV_CTERMS.ERRMSG(4, QStringLiteral("Unable to add folder for undeliverable emails."));
        return 0;
    }
    fm.PRIMEFIELDS();
    // The same owner value is passed to Valid_MailFolder when a rule's folder is edited. "000" is
    // the level of the parent, and the path for the folder's own children is built from it and the
    // new number.
    f.USER_OID = "DEFAULT";
    f.LVL = "000";
    f.NEXTLVL = mailFolderPath(QStringLiteral("000"), number);
    f.TYPE1 = "2";
    f.FOLDER_NAME = name;
    if (!fm.insert().ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add folder for undeliverable emails."), &fm);
        return 0;
    }
    return std::int32_t(f.FOLDER_NO.scaled());
}

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseMessageRules(ui::WindowContext &context)
{
    kmsys::LookupMember member;
    member.procedure = QStringLiteral("BrowseMessageRules");
    member.title = [](std::int32_t) { return QStringLiteral("Message Rules"); };
    member.tabs = { QStringLiteral("By Sequence"), QStringLiteral("By Rule Name") };
    // Read once, when the browse is made. The filter keeps its own copy because it is called long
    // after this function has returned.
    const QString user = userOid();
    auto mine = [user](const ui::RowView &row) { return rt::clip(row.text(QStringLiteral("USER_OID"))) == user; };
    // Both orders carry the filter, so changing tabs does not bring in other users' rules. Their
    // positions match the tab captions above through `tabOrders`: tab 0 sorts by sequence, tab 1
    // by name.
    member.orders = { ui::SortOrder::on(QStringLiteral("DK_SEQ"))
                          .where(mine)
                          .locate(ui::LocatorKind::Incremental, QStringLiteral("SEQ")),
        ui::SortOrder::on(QStringLiteral("PK_RULES_NAME"))
            .where(mine)
            .locate(ui::LocatorKind::Incremental, QStringLiteral("RULES_NAME")) };
    member.tabOrders = { 0, 1 };
    member.columns = { { QStringLiteral("Sequence"), QStringLiteral("SEQ"), QStringLiteral("@n03") },
        { QStringLiteral("Rule name"), QStringLiteral("RULES_NAME"), QStringLiteral("@s100") } };
    // A rule that is switched off is shown in red; an invalid QColor stands for no special colour.
    member.foreground = [](const ui::RowView &row) {
        return row.text(QStringLiteral("SYSTEM2")).trimmed() == u"0" ? QColor(Qt::red) : QColor();
    };
    member.insert = member.change = member.del = true;
    member.insertRight = kInsertRight;
    member.changeRight = kChangeRight;
    member.deleteRight = kDeleteRight;
    member.helpTopic = QStringLiteral("kestrova.chm::tools/Message_Rules.htm");
    member.form = [](ui::WindowContext &c) { UpdateMessageRule(c); };
    return kmsys::tableLookupOf<BrowseRulesWindow>(context, std::move(member), Relate_KM_MRUL(kmsys::records(context)));
}

void UpdateMessageRule(ui::WindowContext &context)
{
    // The form keeps a reference to `rows`, so it is declared first and is destroyed after the
    // form.
    ui::TableRows rows(Relate_KM_MRUL(kmsys::records(context)));
    RuleForm form(context, rows);
    form.run();
}

// Returns 0 after OK and 1 after Cancel, and writes the three arguments only in the first case.
// `allWords` chooses AND when nonzero and OR when 0.
std::int16_t GetCondWords(ui::WindowContext &context, QString &words, std::uint8_t &mustContain, std::uint8_t &allWords)
{
    EditorWindow w(context, QStringLiteral("GetCondWords"), QStringLiteral("Type Specific Words"));
    // Filled in by `build` while the window runs. The widgets belong to `w`, which lives until the
    // function returns, so they can still be read after run().
    QLineEdit *entry = nullptr;
    QButtonGroup *found = nullptr;
    QButtonGroup *all = nullptr;
    w.build = [&](EditorWindow &e) {
        auto *form = new QFormLayout;
        e.layout()->addLayout(form);
        entry = lineEntry(e, form, QStringLiteral("Words"), QStringLiteral("Specific words (separated by a space):"),
            rt::clip(words), 512);
        found = optionGroup(e, QStringLiteral("MustContain"), QStringLiteral("Field must contain above words"),
            QStringLiteral("Field must not contain above words"), mustContain != 0);
        all = optionGroup(e, QStringLiteral("AllWords"),
            QStringLiteral("All words are found in the field (linked by AND)"),
            QStringLiteral("Any words are found in the field (linked by OR)"), allWords != 0);
    };
    w.run();
    if (!w.accepted())
        return 1;
    words = entry->text();
    // An id of 1 is the upper button. Choosing "must not contain" gives id 0 and stores 0.
    mustContain = std::uint8_t(found->checkedId() == 1);
    allWords = std::uint8_t(all->checkedId() == 1);
    return 0;
}

// Takes and returns the size as text, because the condition keeps it in its WORDS field. 0 means
// accepted, 1 cancelled with `words` unchanged.
std::int16_t GetCondMsgSize(ui::WindowContext &context, QString &words)
{
    EditorWindow w(context, QStringLiteral("GetCondMsgSize"), QStringLiteral("Message Size"));
    QLineEdit *entry = nullptr;
    bool numeric = false;
    const qlonglong start = rt::clip(words).trimmed().toLongLong(&numeric);
    w.build = [&](EditorWindow &e) {
        auto *form = new QFormLayout;
        e.layout()->addLayout(form);
        auto *row = new QHBoxLayout;
        // Text that is no number, or a negative one, opens as 0: "1024" shows 1024, while "abc",
        // "-5" and an empty text show 0.
        entry = new QLineEdit(QString::number(numeric && start >= 0 ? start : 0), e.parentWidget());
        entry->setObjectName(QStringLiteral("Size"));
        // Ten characters allow at most 9999999999, which fits easily in the 64-bit value it is
        // parsed into.
        entry->setMaxLength(10);
        row->addWidget(entry);
        row->addWidget(new QLabel(QStringLiteral("KB"), e.parentWidget()));
        form->addRow(QStringLiteral("Filter all message that are larger than:"), row);
    };
    w.ok = [&] {
        bool ok = false;
        const qlonglong n = entry->text().trimmed().toLongLong(&ok);
        // An empty entry does not parse and is refused too; 0 is accepted.
        if (!ok || n < 0) {
            rt::message(QStringLiteral("The size must be a whole number of KB."), rt::kInformationWindow,
                rt::Icon::Exclamation);
            entry->setFocus();
            return false;
        }
        return true;
    };
    w.run();
    if (!w.accepted())
        return 1;
    // Writes the number back in plain form, so " 0512" is stored as "512".
    words = QString::number(entry->text().trimmed().toLongLong());
    return 0;
}

// Returns 0 after OK and 1 after Cancel, with both arguments untouched in the latter case.
std::int16_t GetActionRunProg(ui::WindowContext &context, QString &program, QString &parameters)
{
    EditorWindow w(context, QStringLiteral("GetActionRunProg"), QStringLiteral("Run A Program"));
    QLineEdit *programEntry = nullptr;
    QLineEdit *parameterEntry = nullptr;
    w.build = [&](EditorWindow &e) {
        auto *form = new QFormLayout;
        e.layout()->addLayout(form);
        auto *row = new QHBoxLayout;
        programEntry = new QLineEdit(rt::clip(program), e.parentWidget());
        programEntry->setObjectName(QStringLiteral("Program"));
        programEntry->setMaxLength(255);
        row->addWidget(programEntry, 1);
        e.addButton(
            QStringLiteral("ProgramLookup"), QStringLiteral("..."),
            [&] {
                const std::optional<QString> path = rt::chooseOpenFile(QStringLiteral("Select a program"),
                    QStringLiteral("/usr/bin"), QStringLiteral("Applications|*|All Files|*.*"));
                // No path means the file dialog was cancelled, and the entry keeps what was typed.
                if (path)
                    programEntry->setText(*path);
            },
            row);
        form->addRow(QStringLiteral("External Program:"), row);
        parameterEntry = lineEntry(e, form, QStringLiteral("Parameters"),
            QStringLiteral("Optional parameter for the program being run."), rt::clip(parameters), 255);
    };
    // The receive engine starts the program itself with the parameters as its arguments: it has
    // to be a program file, not a command line.
    w.ok = [&] {
        const QString path = programEntry->text().trimmed();
        const QFileInfo info(path);
        // Checked on OK rather than after the file dialog, so typed paths are covered as well. An
        // empty path passes, which lets the user clear the program.
        if (!path.isEmpty() && (!info.isFile() || !info.isExecutable())) {
            rt::message(QStringLiteral("The external program must be an executable file."), rt::kInformationWindow,
                rt::Icon::Exclamation);
            programEntry->setFocus();
            return false;
        }
        return true;
    };
    w.run();
    if (!w.accepted())
        return 1;
    // Trimmed just as in the check above, so the path stored is the one that was tested. The
    // parameters are kept as typed.
    program = programEntry->text().trimmed();
    parameters = parameterEntry->text();
    return 0;
}

// Returns the list's name and puts its OID in `listOid`. On Cancel it returns `name` and leaves
// `listOid` alone, so the caller may store both without a test.
QString GetActionMailList(ui::WindowContext &context, const QString &name, QString &listOid)
{
    abc::Context &db = kmsys::records(context);
    EditorWindow w(context, QStringLiteral("GetActionMailList"), QStringLiteral("Select A Mailing List"));
    // Created in `build`, since it needs the open window and its row. Declared after `w`, it is
    // destroyed before the window whose entry it works with.
    std::unique_ptr<maillist::ListField> list;
    w.build = [&](EditorWindow &e) {
        GV_CHKOPEN.openShown(Access_KM_MAILLIST(db));
        auto *form = new QFormLayout;
        e.layout()->addLayout(form);
        auto *row = new QHBoxLayout;
        list = std::make_unique<maillist::ListField>(
            e, row, QStringLiteral("ListName"), QStringLiteral("ListLookup"), 255, false);
        list->set(name, listOid);
        form->addRow(QStringLiteral("Mailing List"), row);
    };
    // A blank name chooses no list; a cancelled lookup empties the entry and keeps the window open.
    w.ok = [&] {
        if (list->resolve())
            return true;
        list->edit()->clear();
        return false;
    };
    w.run();
    if (!w.accepted())
        return name;
    // Read after `ok` has resolved the entry, so the OID and the name returned belong to the same
    // list.
    listOid = list->oid();
    return list->name();
}

QString GetActionMessage(ui::WindowContext &context, const QString &name)
{
    abc::Context &db = kmsys::records(context);
    EditorWindow w(context, QStringLiteral("GetActionMessage"), QStringLiteral("Select A Mail Message"));
    QLineEdit *entry = nullptr;
    // The last name accepted or picked. OK compares the entry with it to see whether the user has
    // typed something new.
    QString chosen = rt::clip(name);
    auto pick = [&] {
        // The typed name is placed in the buffer before the lookup, which reads its starting
        // values from there. On success the buffer holds the chosen row; on failure `chosen` and
        // the entry are unchanged.
        KM_MSG_RECORD(db).SRC_MODULE = "MCR";
        KM_MSG_RECORD(db).MSG_NAME = entry->text();
        if (!selectFrom(context, &Valid_MailMessage))
            return false;
        chosen = rt::clip(KM_MSG_RECORD(db).MSG_NAME.str());
        entry->setText(chosen);
        return true;
    };
    w.build = [&](EditorWindow &e) {
        GV_CHKOPEN.openShown(Access_KM_MSG(db));
        auto *form = new QFormLayout;
        e.layout()->addLayout(form);
        auto *row = new QHBoxLayout;
        entry = new QLineEdit(chosen, e.parentWidget());
        entry->setObjectName(QStringLiteral("MessageName"));
        entry->setMaxLength(255);
        row->addWidget(entry, 1);
        e.addButton(
            QStringLiteral("MessageLookup"), QStringLiteral("..."), [&] { pick(); }, row);
        form->addRow(QStringLiteral("Message:"), row);
    };
    w.ok = [&] {
        const QString typed = rt::clip(entry->text());
        // An untouched name is taken without reading the file again, and a blank one means no
        // message.
        if (typed == chosen || typed.isEmpty()) {
            chosen = typed;
            return true;
        }
        abc::FileManager &msgs = Access_KM_MSG(db);
        // A newly typed name is tried as an exact match first. If the row exists, its stored name
        // is used; otherwise the lookup opens with the typed text.
        msgs.clearBuffer();
        KM_MSG_RECORD(db).SRC_MODULE = "MCR";
        KM_MSG_RECORD(db).MSG_NAME = typed;
        if (msgs.fetch("DK_SRC_MODULE").ok()) {
            chosen = rt::clip(KM_MSG_RECORD(db).MSG_NAME.str());
            return true;
        }
        if (pick())
            return true;
        // With the lookup cancelled too, the unknown name is dropped and the window stays open.
        // Pressing OK again on the empty entry then accepts a blank name.
        chosen.clear();
        entry->clear();
        entry->setFocus();
        return false;
    };
    w.run();
    return w.accepted() ? chosen : name;
}

bool importLargeEmailsRule(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    // The condition's size is in KB, as in GetCondMsgSize, so "1024" selects mails larger than 1
    // MB. If the condition is refused the action is not tried, and the whole rule is dropped.
    return addImportedRule(db, QStringLiteral("Large Emails"), [&](const QString &rule) {
        return addDetail(db, rule, "C", 6, QStringLiteral("1024"), 0, 1)
            && addDetail(db, rule, "A", 6, QString(), 0, 0);
    });
}

bool importUndeliverableRule(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    return addImportedRule(db, QStringLiteral("Undeliverable Emails"), [&](const QString &rule) {
        // The flags 0 and 1 mean any word and must contain, so one of the three words in the field
        // is enough.
        if (!addDetail(db, rule, "C", 1, QStringLiteral("undeliverable failure MAILER-DAEMON"), 0, 1))
            return false;
        // The folder is looked up or made inside the callback, while the rule's transaction is
        // open. A result of 0 stops the rule, so no action is stored without a folder.
        const std::int32_t folder = undeliverableFolder(db);
        return folder != 0 && addDetail(db, rule, "A", 1, QStringLiteral("Undeliverable"), 0, 0, folder);
    });
}

void ImportMsgRule(ui::WindowContext &context)
{
    EditorWindow w(context, QStringLiteral("ImportMsgRule"), QStringLiteral("Import Predefined Message Rules"));
    // There is nothing to confirm, so Cancel is the only standard button; each import button acts
    // at once and closes the window itself.
    w.withOk = false;
    w.build = [&](EditorWindow &e) {
        auto *row = new QHBoxLayout;
        e.addButton(
            QStringLiteral("Undeliverable"), QStringLiteral("Undeliverable Emails"),
            [&] {
                // A failed import leaves the window open for another try or the other rule.
                if (!importUndeliverableRule(context))
                    return;
                rt::message(QStringLiteral("Undeliverable email rule created."));
                e.post(ui::RequestCompleted);
            },
            row);
        e.addButton(
            QStringLiteral("Large"), QStringLiteral("Large Emails"),
            [&] {
                if (!importLargeEmailsRule(context))
                    return;
                rt::message(QStringLiteral("Large emails rule created."));
                e.post(ui::RequestCompleted);
            },
            row);
        e.layout()->addLayout(row);
    };
    w.run();
}

} // namespace kmcrm
