/*
 * Runs two lists with their edit forms: the mail-server accounts in KM_WSVR and the receive-side
 * exclusions in KM_MEXCL. Each make function fills a LookupMember with order, columns, rights and
 * a form callback, and that callback opens the matching form through its Update function. List,
 * form and helpers meet in the record buffers reached through kmsys::records, so a form works on
 * the row held there. Who made an account (UPDATE_BY) governs its visibility, editing and
 * deletion, while the default account is a user setting compared by name. Passwords bypass the
 * ordinary field binding and reach the record only as sealed values.
 */
#include "crm/mailcentre/mailaccounts.h"

#include "objects/mail/mailsvr.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/sealed.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/record.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/tablelookup.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace kmcrm
{

namespace
{

using namespace kmdata;

// The account list and the exclude list carry different right numbers, so one must not be reused
// for the other. They are handed over in the LookupMember of each list; the creator checks in
// MailServerForm come on top of them.
constexpr std::int32_t kServerInsertRight = 10011;
constexpr std::int32_t kServerChangeRight = 10012;
constexpr std::int32_t kServerDeleteRight = 10013;
constexpr std::int32_t kExcludeInsertRight = 10130;
constexpr std::int32_t kExcludeChangeRight = 10131;
constexpr std::int32_t kExcludeDeleteRight = 10132;

// Clipped because it is compared with clipped UPDATE_BY values: padding on one side alone would
// make a user's own account look like someone else's.
QString userId()
{
    return rt::clip(GV_CSYSTEM.UP.USERID.str());
}

// An administrator sees every account in the list and may delete those of others, but gets no
// exception when editing an account or making it the default.
bool administrator()
{
    return GV_CSYSTEM.UP.USER_TYPE == 1;
}

// The marker of the user's default account: its name is the user's setting and the user made it.
bool isDefaultAccount(const QString &accountName, const QString &createdBy)
{
    return rt::clip(accountName) == rt::clip(GV_CKMOPTION.UP.USERDEFEMAILACC.str()) && rt::clip(createdBy) == userId();
}

// Up to 65535 without a thousands separator, which would not fit the five places.
const QString kPortPicture = QStringLiteral("@n_5");

// The order here is display order only. The stored code is found from the chosen text by
// INTERVALCODE, not from the position, so the wording must stay in step with what INTERVALTEXT and
// INTERVALCODE know.
const QStringList kUnitNames = { QStringLiteral("Seconds"), QStringLiteral("Minutes"), QStringLiteral("Hours"),
    QStringLiteral("Days"), QStringLiteral("Weeks"), QStringLiteral("NoAutoCheck") };

// Account form in three tabs. Most controls are bound to their columns by addField, addCheck and
// addChoice; the interval unit and the two passwords are plain Qt widgets, so this class has to
// move their values between screen and record itself.
class MailServerForm : public kmsys::LookupForm
{
public:
    MailServerForm(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateMailServer"), rows)
        , m_db(kmsys::records(context))
    {
    }

    // Stops a request on someone else's account by returning Notify after the message. For an
    // administrator who did not create the account, a change is refused at the first test while a
    // delete passes the second. Inserting meets neither test.
    rt::Level MemberChecks() override
    {
        const KM_WSVR_Record &r = KM_WSVR_RECORD(m_db);
        const QString creator = rt::clip(r.UPDATE_BY.str());
        if (request() == ui::ChangeRecord && creator != userId()) {
            refusal(creator, QStringLiteral("edit"));
            return rt::Level::Notify;
        }
        if (request() == ui::DeleteRecord && creator != userId() && !administrator()) {
            refusal(creator, QStringLiteral("delete"));
            return rt::Level::Notify;
        }
        return rt::Level::Benign;
    }

    // Builds all controls before calling LookupForm::Init, then does what needs a loaded record:
    // the unit, the password hints and the enabling. Any level other than Benign from the base
    // ends it early, before the signals are connected.
    rt::Level Init() override
    {
        setTitles(QStringLiteral("Adding a Mail Account Record"), QStringLiteral("Changing a Mail Account Record"));
        setRemembersPlacement(true);
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(sheet);

        auto *general = new QWidget(sheet);
        auto *generalForm = new QFormLayout(general);
        sheet->addTab(general, QStringLiteral("General"));
        // addField, addCheck and addChoice take no layout argument; they use the one set last.
        // Each group therefore sets its own layout first, and moving a field to another tab means
        // moving its call below the right setFieldLayout.
        setFieldLayout(generalForm);
        addField(QStringLiteral("Account Name:"), QStringLiteral("ACC_NAME"), QStringLiteral("@s30"), true);
        addField(QStringLiteral("User Name:"), QStringLiteral("USER_NAME"), QStringLiteral("@s40"));
        addField(QStringLiteral("Organization:"), QStringLiteral("ORGANIZATION"), QStringLiteral("@s40"));
        addField(QStringLiteral("Email Address:"), QStringLiteral("EMAIL"), QStringLiteral("@s100"));
        addField(QStringLiteral("Reply Address:"), QStringLiteral("REPLY_TO"), QStringLiteral("@s100"));
        addField(QStringLiteral("Check mail every:"), QStringLiteral("CHECK_MAIL"), QStringLiteral("@n5"));
        // Not bound to a column: showUnit fills it from CHECK_MAIL_TIME and the activated handler
        // below writes the choice back.
        m_unit = new QComboBox(window());
        m_unit->setObjectName(QStringLiteral("CheckUnit"));
        generalForm->addRow(QString(), m_unit);
        addCheck(QStringLiteral("Check for incoming mail using this account"), QStringLiteral("STAT"),
            QStringLiteral("I"), QStringLiteral("X"));
        addField(QStringLiteral("Created by:"), QStringLiteral("UPDATE_BY"), QStringLiteral("@s15"));

        auto *servers = new QWidget(sheet);
        auto *serversBox = new QVBoxLayout(servers);
        sheet->addTab(servers, QStringLiteral("Mail Servers"));
        auto *incoming = new QGroupBox(QStringLiteral("Incoming Mail Settings:"), servers);
        auto *incomingForm = new QFormLayout(incoming);
        serversBox->addWidget(incoming);
        setFieldLayout(incomingForm);
        addField(QStringLiteral("POP3 server:"), QStringLiteral("POP3_SERVER"), QStringLiteral("@s100"));
        addField(QStringLiteral("User Name:"), QStringLiteral("POP3_USER"), QStringLiteral("@s100"));
        m_pop3Password = passwordEntry(incomingForm, QStringLiteral("Pop3Password"));
        addCheck(QStringLiteral("Delete message from server after download"), QStringLiteral("DELETE_MSG"),
            QStringLiteral("1"), QStringLiteral("0"));
        addChoice(QStringLiteral("Incoming email save to:"), QStringLiteral("SYSTEM2"), incomingSaveToTexts(),
            incomingSaveToCodes());
        auto *outgoing = new QGroupBox(QStringLiteral("Outgoing Mail Settings:"), servers);
        auto *outgoingForm = new QFormLayout(outgoing);
        serversBox->addWidget(outgoing);
        setFieldLayout(outgoingForm);
        addField(QStringLiteral("SMTP server:"), QStringLiteral("SMTP_SERVER"), QStringLiteral("@s100"));
        QWidget *auth = addCheck(QStringLiteral("Outgoing mail server requires authentication"),
            QStringLiteral("SMTP_AUTH"), QStringLiteral("1"), QStringLiteral("0"));
        addField(QStringLiteral("User Name:"), QStringLiteral("SMTP_USER"), QStringLiteral("@s100"));
        m_smtpPassword = passwordEntry(outgoingForm, QStringLiteral("SmtpPassword"));

        auto *advanced = new QWidget(sheet);
        auto *advancedForm = new QFormLayout(advanced);
        sheet->addTab(advanced, QStringLiteral("Advanced"));
        setFieldLayout(advancedForm);
        addField(QStringLiteral("Incoming mail port (POP3):"), QStringLiteral("POP3_PORT"), kPortPicture);
        addField(QStringLiteral("Outgoing mail port (SMTP):"), QStringLiteral("SMTP_PORT"), kPortPicture);
        // Ends the redirection, so that nothing added later lands on the Advanced tab by accident.
        setFieldLayout(nullptr);

        const rt::Level level = LookupForm::Init();
        if (level != rt::Level::Benign)
            return level;
        // setTitles has texts for adding and changing only, so deletion gets its title here.
        if (request() == ui::DeleteRecord)
            setTitle(QStringLiteral("Update the km_wsvr File"));
        showUnit();
        showPasswords();
        // The creator decides who may edit the account: it is not typed.
        if (QWidget *creator = control(QStringLiteral("UPDATE_BY")))
            creator->setEnabled(false);
        // activated is emitted for a choice by the user and not for changes made in code, so
        // showUnit can refill the box without writing to the record.
        QObject::connect(m_unit, &QComboBox::activated, window(),
            [this](int) { KM_WSVR_RECORD(m_db).CHECK_MAIL_TIME = CMAILSVROBJ::INTERVALCODE(m_unit->currentText()); });
        // toggled also fires when code changes the box, which keeps the login entries in step when
        // record values are put on screen.
        if (auto *box = qobject_cast<QAbstractButton *>(auth))
            QObject::connect(box, &QAbstractButton::toggled, window(), [this](bool) { enableSmtpLogin(); });
        // Needed once by hand: a box that was already in its final state before the connection
        // emits nothing.
        enableSmtpLogin();
        return level;
    }

    // Starting values for a new account. Both sealed passwords are emptied so that none is carried
    // over from a record that was in the buffer before. updateEntries refreshes the bound
    // controls; the unit and the passwords are not among them and need their own calls.
    void PrimeFields() override
    {
        KM_WSVR_Record &r = KM_WSVR_RECORD(m_db);
        r.USER_OID = GV_CSYSTEM.UP.OID.str();
        r.DEF_SVR = "N";
        r.SYSTEM2 = std::uint8_t(IncomingSaveTo::WorkGroupAndPersonal);
        r.POP3_PASSWORD.clear();
        r.SMTP_PASSWORD.clear();
        updateEntries();
        showUnit();
        showPasswords();
    }

    // Seals the passwords into the record before the base class completes the request. If either
    // cannot be sealed, Notify is returned and the base step is not reached. The test stops at the
    // first failure, so a POP3 failure leaves the SMTP password untried and gives one message, not
    // two. A delete skips all this.
    rt::Level TakeCompleted() override
    {
        if (request() == ui::InsertRecord || request() == ui::ChangeRecord) {
            KM_WSVR_Record &r = KM_WSVR_RECORD(m_db);
            if (!takePassword(m_pop3Password, r.POP3_PASSWORD) || !takePassword(m_smtpPassword, r.SMTP_PASSWORD))
                return rt::Level::Notify;
        }
        return LookupForm::TakeCompleted();
    }

private:
    void refusal(const QString &creator, const QString &what)
    {
        rt::message(QStringLiteral("Email account is created by ") + creator
                + QStringLiteral(". You do not have permission to ") + what + QStringLiteral(" this record."),
            rt::kInformationWindow, rt::Icon::Exclamation);
    }

    // A password entry never shows the stored secret: it starts blank, and only what the user
    // types (or clears) replaces it.
    QLineEdit *passwordEntry(QFormLayout *form, const QString &name)
    {
        auto *entry = new QLineEdit(window());
        entry->setObjectName(name);
        entry->setEchoMode(QLineEdit::Password);
        entry->setMaxLength(40);
        form->addRow(QStringLiteral("Password:"), entry);
        // textEdited reports typing only, not clear() or setText(), so resetting the entry in
        // showPasswords does not count as an edit. Because the entry starts blank, a user empties
        // a stored password by typing a character and deleting it: the flag stays set and the
        // empty text is taken.
        QObject::connect(entry, &QLineEdit::textEdited, entry, [entry] { entry->setProperty("edited", true); });
        return entry;
    }

    // Puts both entries back to "untouched". The order matters little to the flag, but it must end
    // up false, or takePassword would replace the stored password with a blank one. The
    // placeholder tells that a password exists without revealing its text or length.
    void showPasswords()
    {
        const KM_WSVR_Record &r = KM_WSVR_RECORD(m_db);
        for (auto [entry, stored] : { std::pair { m_pop3Password, !r.POP3_PASSWORD.isBlank() },
                 std::pair { m_smtpPassword, !r.SMTP_PASSWORD.isBlank() } }) {
            entry->clear();
            entry->setProperty("edited", false);
            entry->setPlaceholderText(stored ? QStringLiteral("(unchanged)") : QString());
        }
    }

    // True means the form may go on, which includes the untouched entry whose stored value is left
    // as it is. False means sealing failed; the user has been told and the focus is on the entry.
    // A template because the size of the sealed field is part of its type.
    template <int N> bool takePassword(QLineEdit *entry, rt::Sealed<N> &field)
    {
        if (!entry->property("edited").toBool())
            return true;
        if (field.seal(entry->text()))
            return true;
        rt::message(QStringLiteral("The password cannot be stored: the installation key is missing."),
            rt::kInformationWindow, rt::Icon::Exclamation);
        entry->setFocus();
        return false;
    }

    // Rebuilds the list each time, so a text added for one record does not linger for the next. A
    // stored interval outside kUnitNames is appended first: setCurrentText on a box that is not
    // editable selects existing items only, and the box would otherwise stay on "Seconds".
    void showUnit()
    {
        const QString text = CMAILSVROBJ::INTERVALTEXT(KM_WSVR_RECORD(m_db).CHECK_MAIL_TIME.str());
        m_unit->clear();
        m_unit->addItems(kUnitNames);
        if (!kUnitNames.contains(text))
            m_unit->addItem(text);
        m_unit->setCurrentText(text);
    }

    // Only enables or disables: the SMTP user and password keep their values while authentication
    // is off. A missing check box counts as off.
    void enableSmtpLogin()
    {
        const auto *auth = qobject_cast<QAbstractButton *>(control(QStringLiteral("SMTP_AUTH")));
        const bool on = auth && auth->isChecked();
        if (QWidget *w = control(QStringLiteral("SMTP_USER")))
            w->setEnabled(on);
        m_smtpPassword->setEnabled(on);
    }

    abc::Context &m_db;
    // Created in Init with the window as Qt parent, which deletes them. They are null before that,
    // and showUnit, showPasswords and enableSmtpLogin use them without a test.
    QComboBox *m_unit = nullptr;
    QLineEdit *m_pop3Password = nullptr;
    QLineEdit *m_smtpPassword = nullptr;
};

// The account list with one extra button, which makes the highlighted account the user's default.
class BrowseMailServerWindow : public kmsys::LookupWindow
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
            QStringLiteral("SetDefault"), QStringLiteral("Set as Default"), [this] { setDefault(); }, row);
        row->addStretch();
        layout()->addLayout(row);
        return level;
    }

private:
    // Does nothing without a highlighted row that loads. loadHighlighted comes first because the
    // creator and name are then read from the KM_WSVR buffer, not from the list. Only the creator
    // may go on, administrators included in the refusal.
    void setDefault()
    {
        if (browse().highlighted() < 0 || !browse().loadHighlighted())
            return;
        const KM_WSVR_Record &r = KM_WSVR_RECORD(kmsys::records(context()));
        if (rt::clip(r.UPDATE_BY.str()) != userId()) {
            rt::message(QStringLiteral("Eamil account not created by ")
                    + GV_CSYSTEM.UP.USERID.str().leftJustified(15, u' ', true)
                    + QStringLiteral(" , cannot set as default."),
                rt::kInformationWindow);
            return;
        }
        // The default is a single name in the user's settings, so choosing another account
        // replaces the former one and no account row is written. The list is reset afterwards
        // because its "(Default)" column is computed from this setting.
        GV_CKMOPTION.UP.USERDEFEMAILACC = r.ACC_NAME.str();
        GV_CKMOPTION.UPDATEUSERSETTING();
        browse().resetFromFile();
    }
};

// Form for one exclude entry, a full address or a whole domain, held in the single column
// E_ADDRESS.
class MailExcludeForm : public kmsys::LookupForm
{
public:
    MailExcludeForm(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateMailExcludeList"), rows)
    {
    }
    rt::Level Init() override
    {
        setTitles(QStringLiteral("Adding a Exclude List Record"), QStringLiteral("Changing a Exclude List Record"));
        setRemembersPlacement(true);
        layout()->addWidget(new QLabel(
            QStringLiteral("Type the e-mail address to exclude when receiving messages, e.g. john@example.com,"),
            window()));
        layout()->addWidget(new QLabel(
            QStringLiteral("or the domain name to exclude every address there, e.g. example.com."), window()));
        addField(QStringLiteral("Address:"), QStringLiteral("E_ADDRESS"), QStringLiteral("@s80"));
        const rt::Level level = LookupForm::Init();
        if (level == rt::Level::Benign && request() == ui::DeleteRecord)
            setTitle(QStringLiteral("Update the km_mexcl File"));
        return level;
    }
    rt::Level TakeCompleted() override
    {
        if (request() == ui::InsertRecord || request() == ui::ChangeRecord) {
            // Brings the typed text into the record first, since the checks read the record. With
            // " example.com " typed, the record gets "example.com", and updateEntries below shows
            // the same text in the entry, so both agree when the base class completes the request.
            updateBuffer();
            KM_MEXCL_Record &r = KM_MEXCL_RECORD(kmsys::records(context()));
            // The receive engine compares the whole entry: outer blanks would make it match nothing,
            // and a blank entry everything.
            const QString address = r.E_ADDRESS.str().trimmed();
            if (address.isEmpty()) {
                rt::message(QStringLiteral("Address is blank."), rt::kInformationWindow, rt::Icon::Exclamation);
                if (QWidget *w = control(QStringLiteral("E_ADDRESS")))
                    w->setFocus();
                return rt::Level::Notify;
            }
            r.E_ADDRESS = address;
            updateEntries();
        }
        return LookupForm::TakeCompleted();
    }
};

} // namespace

// Describes the account list. User and administrator status are read once here and captured by the
// row filter, so they stay as they were when the list was made.
std::unique_ptr<ui::WindowManager> makeBrowseMailServer(ui::WindowContext &context)
{
    kmsys::LookupMember member;
    member.procedure = QStringLiteral("BrowseMailServer");
    member.title = [](std::int32_t) { return QStringLiteral("Email Servers"); };
    member.tabs = { QStringLiteral("By Account Name") };
    const QString user = userId();
    const bool admin = administrator();
    // For a user ANN who is no administrator, only rows whose UPDATE_BY clips to "ANN" pass; an
    // administrator passes every row.
    member.orders = { ui::SortOrder::on(QStringLiteral("PK_ACC_NAME"))
                          .where([user, admin](const ui::RowView &row) {
                              return admin || rt::clip(row.text(QStringLiteral("UPDATE_BY"))) == user;
                          })
                          .locate(ui::LocatorKind::Incremental, QStringLiteral("ACC_NAME")) };
    member.columns = { { QStringLiteral("Account Name"), QStringLiteral("ACC_NAME"), QStringLiteral("@s30") },
        { QString(), QString(), QStringLiteral("@s10"),
            [](const ui::RowView &row) {
                // Computed from the row and the current setting, not stored. The creator is tested
                // as well as the name, so another user's account of the same name is not marked.
                return isDefaultAccount(row.text(QStringLiteral("ACC_NAME")), row.text(QStringLiteral("UPDATE_BY")))
                    ? QStringLiteral("(Default)")
                    : QString();
            } },
        { QStringLiteral("Created by"), QStringLiteral("UPDATE_BY"), QStringLiteral("@s15") },
        { QStringLiteral("User Name"), QStringLiteral("USER_NAME"), QStringLiteral("@s40") },
        { QStringLiteral("Email Address"), QStringLiteral("EMAIL"), QStringLiteral("@s100") },
        { QStringLiteral("Organization"), QStringLiteral("ORGANIZATION"), QStringLiteral("@s40") },
        { QStringLiteral("Reply Address"), QStringLiteral("REPLY_TO"), QStringLiteral("@s100") } };
    member.insert = member.change = member.del = true;
    member.insertRight = kServerInsertRight;
    member.changeRight = kServerChangeRight;
    member.deleteRight = kServerDeleteRight;
    member.helpTopic = QStringLiteral("kestrova.chm::tools/Email_Servers.htm");
    member.form = [](ui::WindowContext &c) { UpdateMailServer(c); };
    return kmsys::tableLookupOf<BrowseMailServerWindow>(
        context, std::move(member), Relate_KM_WSVR(kmsys::records(context)));
}

// The rows are declared before the form because the form is given a reference to them: locals are
// destroyed in reverse order, so they outlive it.
void UpdateMailServer(ui::WindowContext &context)
{
    ui::TableRows rows(Relate_KM_WSVR(kmsys::records(context)));
    MailServerForm form(context, rows);
    form.run();
}

// Unlike the accounts, these rows have no filter by creator: the list is the same for every user
// who opens it.
std::unique_ptr<ui::WindowManager> makeBrowseMailExcludeList(ui::WindowContext &context)
{
    kmsys::LookupMember member;
    member.procedure = QStringLiteral("BrowseMailExcludeList");
    member.title = [](std::int32_t) { return QStringLiteral("Message Exclude List"); };
    member.tabs = { QStringLiteral("By Address") };
    member.orders = { ui::SortOrder::on(QStringLiteral("DK_E_ADDRESS"))
                          .locate(ui::LocatorKind::Incremental, QStringLiteral("E_ADDRESS")) };
    member.columns = { { QStringLiteral("Address"), QStringLiteral("E_ADDRESS"), QStringLiteral("@s100") } };
    member.insert = member.change = member.del = true;
    member.insertRight = kExcludeInsertRight;
    member.changeRight = kExcludeChangeRight;
    member.deleteRight = kExcludeDeleteRight;
    member.helpTopic = QStringLiteral("kestrova.chm::messages/MessageExcludeList.htm");
    member.form = [](ui::WindowContext &c) { UpdateMailExcludeList(c); };
    return kmsys::tableLookupOf(context, std::move(member), Relate_KM_MEXCL(kmsys::records(context)));
}

// Same pattern as UpdateMailServer, over KM_MEXCL; the rows again have to outlive the form.
void UpdateMailExcludeList(ui::WindowContext &context)
{
    ui::TableRows rows(Relate_KM_MEXCL(kmsys::records(context)));
    MailExcludeForm form(context, rows);
    form.run();
}

} // namespace kmcrm
