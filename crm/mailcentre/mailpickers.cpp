/*
 * Lets the user pick where a mail action sends a message: one contact or one mailing list, and for
 * a redirect also the message to use. One window serves both actions, and a redirect flag adds the
 * message row. Each typed name is resolved to an OID, first by an exact fetch or the list field's
 * own check, then by a selection lookup if that finds nothing. The lookups hand their choice back
 * through the shared record buffers, which are therefore read at once. The entry points pass the
 * caller's variables to a common runner, which writes them back according to how far OK got.
 */
#include "crm/mailcentre/mailpickers.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "mail/lists/listfield.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/maillookups.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <memory>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// Holds a name and OID pair for each kind of target, with m_type telling which one counts.
// Changing the type keeps the other pair, so the user can switch back without typing it again.
class ActionPicker : public ui::WindowManager
{
public:
    // A name typed and its OID as found or chosen.
    struct Target {
        QString name;
        QString oid;
    };

    // The starting target goes to the side that the type names, and the other side begins empty. A
    // type other than kTargetContact is treated as a mailing list.
    ActionPicker(
        ui::WindowContext &context, bool redirect, std::int16_t type, const Target &start, const Target &message)
        : WindowManager(context, redirect ? QStringLiteral("GetActionMailList3") : QStringLiteral("GetActionMailList2"))
        , m_db(kmsys::records(context))
        , m_redirect(redirect)
        , m_type(type)
        , m_message(message)
    {
        (type == kTargetContact ? m_contact : m_list) = start;
    }

    std::int16_t type() const { return m_type; }
    // True from the first press of OK that gets through the lookups, even if the window then
    // refused the choice; done() is true only when the choice was accepted.
    bool typeHandedBack() const { return m_okPressed; }
    // The list field keeps its own name and OID once Init() has made it, so m_list is just the
    // starting value and is returned only while there is no field yet.
    Target chosen() const
    {
        if (m_type == kTargetContact)
            return m_contact;
        return m_listField ? Target { m_listField->name(), m_listField->oid() } : m_list;
    }
    Target message() const { return m_message; }
    bool done() const { return m_done; }

    rt::Level Init() override
    {
        setTitle(m_redirect ? QStringLiteral("Redirect Message") : QStringLiteral("Forward message"));
        for (abc::FileManager *fm : { &Access_KM_CONTACT(m_db), &Access_KM_MAILLIST(m_db), &Access_KM_MSG(m_db) })
            GV_CHKOPEN.openShown(*fm);
        auto *box
            = new QGroupBox(m_redirect ? QStringLiteral("Redirect to:") : QStringLiteral("Forward to:"), window());
        auto *form = new QFormLayout(box);
        auto *kinds = new QButtonGroup(box);
        auto *contactChoice = new QRadioButton(QStringLiteral("A Contact"), box);
        contactChoice->setObjectName(QStringLiteral("AContact"));
        auto *listChoice = new QRadioButton(QStringLiteral("Mail List"), box);
        listChoice->setObjectName(QStringLiteral("MailList"));
        // The button ids are the target types themselves, which lets the click handler store the
        // id as m_type without a mapping.
        kinds->addButton(contactChoice, kTargetContact);
        kinds->addButton(listChoice, kTargetMailList);
        auto *choices = new QHBoxLayout;
        choices->addWidget(contactChoice);
        choices->addWidget(listChoice);
        form->addRow(choices);
        m_contactEntry = entry(form, QStringLiteral("ContactName"), m_contact.name, 40, [this] { lookUpContact(); });
        auto *listRow = new QHBoxLayout;
        m_listField = std::make_unique<maillist::ListField>(
            *this, listRow, QStringLiteral("ListName"), QStringLiteral("ListNameLookup"), 30, false);
        m_listField->set(m_list.name, m_list.oid);
        m_listEntry = m_listField->edit();
        // The list field brings its own entry, so it is watched here; entry() does the same for
        // the contact and message entries.
        watch(m_listEntry);
        form->addRow(QString(), listRow);
        // In a forward there is no message row and m_messageEntry stays null, which ok() tests
        // before it uses the pointer.
        if (m_redirect)
            m_messageEntry = entry(
                form, QStringLiteral("MessageName"), m_message.name, 40, [this] { lookUpMessage(); },
                QStringLiteral("Message:"));
        layout()->addWidget(box);
        (m_type == kTargetContact ? contactChoice : listChoice)->setChecked(true);
        QObject::connect(kinds, &QButtonGroup::idClicked, box, [this](int id) {
            m_type = std::int16_t(id);
            enableType();
        });
        // Checking a button from code does not raise idClicked, so the starting state has to be
        // set by hand.
        enableType();
        auto *row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); }, row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] { post(ui::RequestCancelled); }, row);
        keepAtBottom(row);
        return rt::Level::Benign;
    }

    // Resolves a name when its entry is accepted. The names compared are the object names given in
    // Init(), so the two must be changed together. Controls not handled here go on to the base
    // class.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"ContactName") {
            acceptContact();
            return rt::Level::Notify;
        }
        if (control == u"ListName") {
            acceptList();
            return rt::Level::Notify;
        }
        if (control == u"MessageName") {
            acceptMessage();
            return rt::Level::Notify;
        }
        return WindowManager::TakeAccepted(control);
    }

private:
    // The button is named after the entry, "ContactName" giving "ContactNameLookup", and
    // enableType() finds it by that name. The width is the most characters that can be typed, not
    // a size on screen.
    QLineEdit *entry(QFormLayout *form, const QString &name, const QString &text, int width,
        std::function<void()> lookUp, const QString &prompt = QString())
    {
        auto *row = new QHBoxLayout;
        auto *e = new QLineEdit(rt::clip(text), window());
        e->setObjectName(name);
        e->setMaxLength(width);
        row->addWidget(e, 1);
        addButton(name + QStringLiteral("Lookup"), QStringLiteral("..."), std::move(lookUp), row);
        form->addRow(prompt, row);
        watch(e);
        return e;
    }

    // Can run only after both target rows are built, as it uses the entries and lookup buttons
    // without a null test. It leaves the texts alone; the message row of a redirect is not
    // affected, since it applies to both types.
    void enableType()
    {
        const bool contact = m_type == kTargetContact;
        m_contactEntry->setEnabled(contact);
        control(QStringLiteral("ContactNameLookup"))->setEnabled(contact);
        m_listEntry->setEnabled(!contact);
        control(QStringLiteral("ListNameLookup"))->setEnabled(!contact);
    }

    // Runs a selection lookup; true when a row was chosen (it is then in the table's buffer).
    bool select(void (*lookup)(ui::WindowContext &))
    {
        // The request must be set before the call and the response read right after it, because
        // both travel through the context and the lookup itself returns nothing.
        ui::WindowContext &c = context();
        c.GLOBALREQUEST() = ui::SelectRecord;
        lookup(c);
        return c.GLOBALRESPONSE() == ui::RequestCompleted;
    }

    // Name and OID are taken together from the chosen record, so they belong to the same contact.
    // A cancelled lookup leaves both as they were.
    bool chooseContact()
    {
        if (!select(&Valid_Contact))
            return false;
        m_contact = { rt::clip(KM_CONTACT_RECORD(m_db).NAME1.str()), KM_CONTACT_RECORD(m_db).OID.str() };
        m_contactEntry->setText(m_contact.name);
        return true;
    }

    void lookUpContact()
    {
        // The typed text is put in the buffer before the lookup starts; the choice comes back in
        // the same record.
        KM_CONTACT_RECORD(m_db).NAME1 = m_contactEntry->text();
        chooseContact();
    }

    // An exact match on the name settles the OID without a window; otherwise the lookup opens. If
    // that is cancelled the typed name stays but the OID is cleared, so the name is not left
    // paired with the OID of an earlier contact.
    void acceptContact()
    {
        m_contact.name = rt::clip(m_contactEntry->text());
        // A blank name is not looked up; ok() is where it is refused.
        if (m_contact.name.isEmpty())
            return;
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        // Clears what an earlier read left in the buffer, so the fetch starts from the name alone.
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).NAME1 = m_contact.name;
        if (contacts.fetch("DK_NAME1").ok()) {
            m_contact.oid = KM_CONTACT_RECORD(m_db).OID.str();
            return;
        }
        if (!chooseContact()) {
            m_contact.oid.clear();
            m_contactEntry->setFocus();
        }
    }

    // A cancelled lookup empties the entry: the action names no list then.
    void acceptList()
    {
        // The emptied entry is what makes ok() answer "No mailing list selected."
        if (!m_listField->resolve())
            m_listEntry->clear();
    }

    // Works as chooseContact() does, for the message record.
    bool chooseMessage()
    {
        if (!select(&Valid_MailMessage))
            return false;
        m_message = { rt::clip(KM_MSG_RECORD(m_db).MSG_NAME.str()), KM_MSG_RECORD(m_db).OID.str() };
        m_messageEntry->setText(m_message.name);
        return true;
    }

    void lookUpMessage()
    {
        // The module is set along with the name here and in acceptMessage(), so both ways of
        // finding a message start from the same SRC_MODULE.
        KM_MSG_RECORD(m_db).SRC_MODULE = "MCR";
        KM_MSG_RECORD(m_db).MSG_NAME = m_messageEntry->text();
        chooseMessage();
    }

    // Differs from acceptContact() in that a blank name is not passed over: it is fetched too, and
    // the lookup opens if no record has it.
    void acceptMessage()
    {
        m_message.name = rt::clip(m_messageEntry->text());
        abc::FileManager &msgs = Access_KM_MSG(m_db);
        msgs.clearBuffer();
        KM_MSG_RECORD(m_db).SRC_MODULE = "MCR";
        KM_MSG_RECORD(m_db).MSG_NAME = m_message.name;
        if (msgs.fetch("DK_SRC_MODULE").ok()) {
            m_message.oid = KM_MSG_RECORD(m_db).OID.str();
            return;
        }
        if (!chooseMessage()) {
            m_message.oid.clear();
            m_messageEntry->setFocus();
        }
    }

    // Pending names are resolved first, then the result is tested, then the window closes. The
    // contact and message are looked up only if the text differs from the last resolved name: an
    // untouched "Smith" costs no read, while "Smith" changed to "Smyth" goes through
    // acceptContact(). The list is resolved at each OK.
    void ok()
    {
        // A name typed and not yet looked up is looked up now.
        if (m_type == kTargetContact && rt::clip(m_contactEntry->text()) != m_contact.name)
            acceptContact();
        if (m_type == kTargetMailList)
            acceptList();
        if (m_messageEntry && rt::clip(m_messageEntry->text()) != m_message.name)
            acceptMessage();
        // Set ahead of the tests below, because the type and message go back to the caller even if
        // the target is then refused.
        m_okPressed = true;
        if (m_type == kTargetContact) {
            if (rt::clip(m_contactEntry->text()).isEmpty()) {
                rt::message(QStringLiteral("No contact selected."));
                m_contactEntry->setFocus();
                return;
            }
        } else if (rt::clip(m_listEntry->text()).isEmpty()) {
            rt::message(QStringLiteral("No mailing list selected."));
            m_listEntry->setFocus();
            return;
        }
        m_done = true;
        post(ui::RequestCompleted);
    }

    abc::Context &m_db;
    bool m_redirect;
    std::int16_t m_type;
    Target m_contact;
    Target m_list; // the list the picker opens with
    std::unique_ptr<maillist::ListField> m_listField;
    Target m_message;
    QLineEdit *m_contactEntry = nullptr;
    QLineEdit *m_listEntry = nullptr;
    // Null in a forward.
    QLineEdit *m_messageEntry = nullptr;
    bool m_okPressed = false;
    bool m_done = false;
};

// The message pointers are both given (redirect) or both null (forward). Suppose the type comes in
// as 0, the user picks "A Contact", presses OK with no name and then cancels: the caller's type
// becomes 1, while name and OID stay as they were passed.
void runPicker(ui::WindowContext &context, bool redirect, QString &name, QString &oid, QString *messageOid,
    QString *messageName, std::int16_t &type)
{
    ActionPicker picker(context, redirect, type, { name, oid },
        { messageName ? *messageName : QString(), messageOid ? *messageOid : QString() });
    picker.run();
    // OK hands back the type and the message at once, even when it was then refused.
    if (picker.typeHandedBack()) {
        type = picker.type();
        if (messageOid && messageName) {
            *messageOid = picker.message().oid;
            *messageName = picker.message().name;
        }
    }
    if (picker.done()) {
        name = picker.chosen().name;
        oid = picker.chosen().oid;
    }
}

} // namespace

void GetActionMailList2(ui::WindowContext &context, QString &name, QString &oid, std::int16_t &type)
{
    // Without message variables there is nowhere to hand a message back to, which matches the
    // window having no message row.
    runPicker(context, false, name, oid, nullptr, nullptr, type);
}

void GetActionMailList3(ui::WindowContext &context, QString &name, QString &oid, QString &messageOid,
    QString &messageName, std::int16_t &type)
{
    runPicker(context, true, name, oid, &messageOid, &messageName, type);
}

} // namespace kmcrm
