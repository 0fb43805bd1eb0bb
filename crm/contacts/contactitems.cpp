/*
 * Removes or copies the rows that hang on a contact, and shows the window that asks for a copy.
 * Both operations work on the context's shared record buffers: key fields are set in a record, the
 * file manager reads by them, and the row found replaces the buffer's contents. DeleteContactItems
 * relies on the caller's transaction, while duplicateContact opens its own and keeps copies of the
 * contact record to put back. The window adds no rules of its own; it passes its three fields to
 * duplicateContact and turns the result into a message or a closing request.
 */
#include "crm/contacts/contactitems.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_contact.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/bizobject.h"
#include "objects/contacts/contactpicture.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <vector>

using namespace kmdata;

namespace
{

// Values of TYPE1 in KM_LINK2. The deleted contact stands in OID2 of the first and third kind but
// in OID1 of the second, so the links are removed in separate passes over different keys.
constexpr std::int16_t kFurtherContact = 160;
constexpr std::int16_t kSecondCompany = 161;
constexpr std::int16_t kRelatedContact = 175;

// The rows met while `wanted` holds, reading `key` from the buffer's values; `take` picks the
// rows to delete. Collected first, then deleted, so a delete never moves the reading.
store::Error deleteWhile(abc::FileManager &file, const char *key, int components, const std::function<bool()> &wanted,
    const std::function<bool()> &take)
{
    std::vector<store::RowId> rows;
    // The caller must have filled the key's fields in the buffer before this. It passes 2 when
    // TYPE1 and OID1 are set, and 1 when only TYPE1 is.
    file.setFrom(file.info().keyIndex(key), components);
    for (;;) {
        const store::Error e = file.next();
        // Running off the end of the file is a normal end of the group; any other error stops the
        // whole deletion before a row is removed.
        if (e.code == store::RecordNotAvailable)
            break;
        if (e)
            return e;
        // Rows come in key order, so the first one outside the group ends the reading. `wanted`
        // has to compare with values held outside the buffer, because each row read overwrites the
        // key that was set there.
        if (!wanted())
            break;
        // A row that `take` declines is passed over and the reading goes on, unlike one that
        // `wanted` declines.
        if (take())
            rows.push_back(file.position());
    }
    // Each row is read back into the buffer first, since the removal acts on the current record.
    for (const store::RowId row : rows) {
        if (store::Error e = file.get(row))
            return e;
        if (store::Error e = file.remove())
            return e;
    }
    return store::Error();
}

} // namespace

store::Error DeleteContactItems(
    abc::Context &db, const QString &contactOid, const QString &sourceModule, std::int64_t tranNo)
{
    showFrameStatus(QStringLiteral("Delete contact item record... "));
    const auto always = [] { return true; };
    // One error runs through all the steps below. Each step starts only while it is clear, so the
    // first failure skips the rest and still reaches the end, where the status text is taken down.
    store::Error e;

    abc::FileManager &members = Access_KM_MEMBER(db);
    KM_MEMBER_Record &member = KM_MEMBER_RECORD(db);
    if (!(e = GV_CHKOPEN.OPENFILE(members, QStringLiteral("S")))) {
        members.clearBuffer();
        member.SOID = contactOid;
        e = deleteWhile(
            members, "DK_SOID", -1, [&] { return kmcrm::sameKey(member.SOID, contactOid); }, always);
    }

    abc::FileManager &actions = Access_KM_MKTA(db);
    KM_MKTA_Record &action = KM_MKTA_RECORD(db);
    if (!e && !(e = GV_CHKOPEN.OPENFILE(actions, QStringLiteral("S")))) {
        actions.clearBuffer();
        action.CONTACT_OID = contactOid;
        // With the date at 0 the reading starts ahead of the contact's dated actions; the group
        // itself is bounded by the contact alone.
        action.ACTION_DATE = 0;
        e = deleteWhile(
            actions, "DK_CONTACT", -1, [&] { return kmcrm::sameKey(action.CONTACT_OID, contactOid); }, always);
    }

    abc::FileManager &entries = Access_KM_MAILDTL(db);
    KM_MAILDTL_Record &entry = KM_MAILDTL_RECORD(db);
    if (!e && !(e = GV_CHKOPEN.OPENFILE(entries, QStringLiteral("S")))) {
        entries.clearBuffer();
        entry.SOID = contactOid;
        e = deleteWhile(
            entries, "DK_SOID", -1, [&] { return kmcrm::sameKey(entry.SOID, contactOid); }, always);
    }

    abc::FileManager &userFields = Access_KM_USERFLD(db);
    KM_USERFLD_Record &kmf = KM_USERFLD_RECORD(db);
    if (!e && !(e = GV_CHKOPEN.OPENFILE(userFields, QStringLiteral("S")))) {
        userFields.clearBuffer();
        kmf.SOID = contactOid;
        kmf.SRC_MODULE = sourceModule;
        kmf.TYPE1 = "Contact";
        // At most one row is looked for here, so a plain keyed read replaces deleteWhile. A
        // contact without user-defined values is not a failure, so RecordNotFound is cleared;
        // other errors are kept and returned.
        e = userFields.fetch("PK_SOID");
        if (e.ok())
            e = userFields.remove();
        else if (e.code == store::RecordNotFound)
            e = store::Error();
    }

    abc::FileManager &links = Access_KM_LINK2(db);
    KM_LINK2_Record &link = KM_LINK2_RECORD(db);
    if (!e && !(e = GV_CHKOPEN.OPENFILE(links, QStringLiteral("S")))) {
        links.clearBuffer();
        link.OID2 = contactOid;
        // Links of other types that share this OID2 must not end the reading, so the type is
        // tested in `take` and not in `wanted`.
        e = deleteWhile(
            links, "DK_OID2", -1, [&] { return kmcrm::sameKey(link.OID2, contactOid); },
            [&] { return link.TYPE1 == kFurtherContact || link.TYPE1 == kRelatedContact; });
    }
    // The link file needs no second opening: had the one above failed, the error would keep this
    // step from running.
    if (!e) {
        links.clearBuffer();
        link.TYPE1 = kSecondCompany;
        link.OID1 = contactOid;
        e = deleteWhile(
            links, "PK_OID1", 2, [&] { return link.TYPE1 == kSecondCompany && kmcrm::sameKey(link.OID1, contactOid); },
            always);
    }
    // Other contacts' links that name this one as their related contact: its number is never
    // handed out again, but a link left behind would still show a contact that is gone.
    if (!e && tranNo > 0) {
        // The reading goes through all links of type 175, because the contact is named by number
        // in SYSTEM3 and not in the key part used. For tranNo 57, a link with SYSTEM3 57 goes and
        // one with 58 stays. The test for a number above 0 keeps a contact without one from
        // matching links whose SYSTEM3 is 0.
        links.clearBuffer();
        link.TYPE1 = kRelatedContact;
        e = deleteWhile(
            links, "PK_OID1", 1, [&] { return link.TYPE1 == kRelatedContact; },
            [&] { return std::int64_t(link.SYSTEM3) == tranNo; });
    }
    showFrameStatus(QString());
    return e;
}

// Blank input is turned away before a file is touched. The source is then read into the shared
// buffer, which is altered in place to become the copy, and the dependent rows follow inside the
// same transaction. The OIDs tie the parts together: rows are found by the source's OID and
// written under the copy's.
DuplicateResult duplicateContact(
    abc::Context &db, const QString &sourceId, const QString &newId, const QString &newName)
{
    if (rt::clip(newId).isEmpty())
        return DuplicateResult::BlankId;
    if (rt::clip(newName).isEmpty())
        return DuplicateResult::BlankName;
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(db);
    if (GV_CHKOPEN.OPENFILE(contacts, QStringLiteral("S")))
        return DuplicateResult::Failed;
    // Kept so that an unknown source ID leaves the caller's record in the buffer as it was.
    const KM_CONTACT_Record before = kmc;
    contacts.clearBuffer();
    kmc.ID_NO = sourceId;
    kmc.SRC_MODULE = "MCR";
    // Any failed read counts as a missing source here, not only RecordNotFound.
    if (!contacts.fetch("PK_ID_NO").ok()) {
        kmc = before;
        return DuplicateResult::SourceMissing;
    }

    // A rollback undoes the rows but not the buffer, so the source record is kept to be put back
    // after a failure.
    const KM_CONTACT_Record source = kmc;
    const QString sourceOid = kmc.OID.str();
    const QString module = kmc.SRC_MODULE.str();
    const QString user = GV_CSYSTEM.UP.USERID.str();
    // Drawn once, ahead of the inserts, because the contact row, its picture and each dependent
    // row must carry the same owner.
    const QString copyOid = GV_CSYSTEM.GETOID(2).str();
    // Failures are gathered while the transaction is open and shown after its block has ended, so
    // no message box waits for the user while the files are held.
    kmcrm::CollectedErrors failures;
    {
        // Leaving this block without a commit rolls the inserts back.
        store::Transaction unit(db.session(), { contacts.fileName() });
        store::Error e = unit.error();
        if (e.ok()) {
            // The number is the record layer's own, drawn as the row is added.
            kmc.ID_NO = newId;
            kmc.NAME1 = newName;
            kmc.OID = copyOid;
            kmc.DATE_ENTERED = GV_CSYSTEM.KM.SYSDT;
            kmc.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
            kmc.TIME_ENTERED = rt::clockNow();
            kmc.TIME_UPDATED = kmc.TIME_ENTERED;
            kmc.UPDATE_BY = user;
            kmc.ENTERED_BY = user;
            e = contacts.insert();
            // On the server the copy shows the same picture on every workstation.
            if (e.ok())
                e = kmcrm::copyContactPicture(db, sourceOid, copyOid);
            if (e)
                failures.report(QStringLiteral("Unable to create new contact record."), e);
        }
        // One satellite row of the source, copied under the new owner.
        const auto copyRow = [&](abc::FileManager &file, const std::function<void()> &key,
                                 const std::function<void()> &reown, const QString &failure) {
            // After a failed step the remaining copies are skipped, so the user is told of the
            // first failure and not of those that follow from it.
            if (e)
                return;
            if ((e = GV_CHKOPEN.OPENFILE(file, QStringLiteral("S")))) {
                failures.report(failure, e);
                return;
            }
            // `key` sets the fields that find the source's row. `reown` then changes only the OID
            // and the owner, so the other fields go into the new row as read.
            file.clearBuffer();
            key();
            const store::Error found = file.fetch("PK_SOID");
            // A source without such a row simply yields a copy without one; `e` stays clear and
            // the next table is tried.
            if (found.code == store::RecordNotFound)
                return;
            e = found;
            if (!e) {
                reown();
                e = file.insert();
            }
            if (e)
                failures.report(failure, e);
        };
        HV_ADDRESS_Record &hva = HV_ADDRESS_RECORD(db);
        for (const auto &[type, failure] : { std::pair { "HOME", "Unable to create new contact home address record." },
                 std::pair { "BUSINESS", "Unable to create new contact business address record." } }) {
            // `type` is captured by an initializer because a structured binding cannot be captured
            // directly in C++17.
            copyRow(
                Access_HV_ADDRESS(db),
                [&, type = type] {
                    hva.SOID = sourceOid;
                    hva.TYPE1 = QString::fromLatin1(type);
                    hva.SRC_MODULE = module;
                },
                [&] {
                    hva.OID = GV_CSYSTEM.GETOID(2);
                    hva.SOID = copyOid;
                },
                QString::fromLatin1(failure));
        }
        HV_COMM_Record &hvm = HV_COMM_RECORD(db);
        copyRow(
            Access_HV_COMM(db),
            [&] {
                hvm.SOID = sourceOid;
                hvm.TYPE1 = "COMM";
                hvm.SRC_MODULE = module;
            },
            [&] {
                hvm.OID = GV_CSYSTEM.GETOID(2);
                hvm.SOID = copyOid;
            },
            QStringLiteral("Unable to create new contact phone/fax record."));
        KM_USERFLD_Record &kmf = KM_USERFLD_RECORD(db);
        copyRow(
            Access_KM_USERFLD(db),
            [&] {
                kmf.SOID = sourceOid;
                kmf.SRC_MODULE = module;
                // Must stay the same value that DeleteContactItems looks for, or the copy's
                // user-defined values would be left behind when it is deleted.
                kmf.TYPE1 = "Contact";
            },
            [&] {
                kmf.OID = GV_CSYSTEM.GETOID(2);
                kmf.SOID = copyOid;
            },
            QStringLiteral("Unable to create new contact user fields record."));

        // The e-mail rows of the source's own module only.
        abc::FileManager &mails = Access_HV_MADDR(db);
        HV_MADDR_Record &mail = HV_MADDR_RECORD(db);
        if (!e && (e = GV_CHKOPEN.OPENFILE(mails, QStringLiteral("S"))))
            failures.report(QStringLiteral("Unable to create new contact e-mail record."), e);
        if (!e) {
            // The rows are collected before the first insert: inserting goes through the same
            // buffer and file, and would disturb the reading.
            std::vector<HV_MADDR_Record> rows;
            mails.clearBuffer();
            mail.SOID = sourceOid;
            mail.SRC_MODULE = module;
            // Only the owner takes part in the start position, so rows of other modules are met
            // too and have to be passed over one by one.
            mails.setFrom(mails.info().keyIndex("PK_SOID"), 1);
            while (mails.next().ok() && kmcrm::sameKey(mail.SOID, sourceOid))
                if (kmcrm::sameKey(mail.SRC_MODULE, module))
                    rows.push_back(mail);
            for (const HV_MADDR_Record &row : rows) {
                // Puts the whole source row back into the buffer; only its own OID and its owner
                // are then replaced.
                mail = row;
                mail.OID = GV_CSYSTEM.GETOID(2);
                mail.SOID = copyOid;
                if ((e = mails.insert())) {
                    failures.report(QStringLiteral("Unable to create new contact e-mail record."), e);
                    break;
                }
            }
        }
        if (!e && (e = unit.commit()))
            failures.report(QStringLiteral("Unable to create new contact record."), e);
    }
    if (!failures.empty()) {
        // The buffer still holds the half-made copy, so the source goes back in before the message
        // is shown.
        kmc = source;
        failures.forwardTo(kmcrm::errorBoxReporter());
        return DuplicateResult::Failed;
    }
    // The copy in the buffer, as stored; as written when it cannot be read back.
    const KM_CONTACT_Record written = kmc;
    contacts.clearBuffer();
    kmc.OID = copyOid;
    // The copy is already committed, so a failed read here brings a message but the result is
    // still Copied.
    if (const store::Error e = contacts.fetch("PK_OID")) {
        kmc = written;
        kmcrm::errorBoxReporter().report(QStringLiteral("Unable to read the new contact record."), e);
    }
    return DuplicateResult::Copied;
}

namespace
{

// Asks for source ID, new ID and new name. It opens on the contact in the shared buffer, but the
// copy is made from the ID typed, which the user may change.
class DuplicateContactWindow : public ui::WindowManager
{
public:
    explicit DuplicateContactWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("DuplicateContact"))
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Duplicate Contact Record"));
        window()->setFont(QFont(QStringLiteral("Verdana")));
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        auto *grid = new QGridLayout;
        layout()->addLayout(grid);
        // The object name given here is what fieldText and refuse later use to find the field, so
        // the names must agree. The width limits typing: 10 characters for an ID, 40 for the name.
        const auto entry = [&](int row, const QString &prompt, const QString &name, int width, const QString &text) {
            auto *edit = new QLineEdit(text, window());
            edit->setObjectName(name);
            edit->setMaxLength(width);
            grid->addWidget(new QLabel(prompt, window()), row, 0);
            grid->addWidget(edit, row, 1);
            watch(edit);
            return edit;
        };
        entry(0, QStringLiteral("Duplicate from contact record with ID:"), QStringLiteral("SourceId"), 10,
            rt::clip(kmc.ID_NO.str()));
        auto *name = new QLabel(rt::clip(kmc.NAME1.str()), window());
        name->setObjectName(QStringLiteral("SourceName"));
        grid->addWidget(name, 1, 1);
        entry(2, QStringLiteral("to ID:"), QStringLiteral("NewId"), 10, QString());
        entry(3, QStringLiteral("contact name:"), QStringLiteral("NewName"), 40, QString());
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { copy(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        return rt::Level::Benign;
    }

private:
    // Leaves the window open with the cursor in the field to be corrected, so the other entries
    // are not lost.
    void refuse(const QString &text, const QString &focus)
    {
        rt::message(text, rt::kInformationWindow, rt::Icon::Exclamation);
        if (QWidget *w = control(focus))
            w->setFocus();
    }

    // The three refusals keep the window open for another try; the other two results close it.
    void copy()
    {
        const QString source = fieldText(QStringLiteral("SourceId"));
        switch (
            duplicateContact(m_db, source, fieldText(QStringLiteral("NewId")), fieldText(QStringLiteral("NewName")))) {
        case DuplicateResult::BlankId:
            refuse(QStringLiteral("New ID is blank."), QStringLiteral("NewId"));
            return;
        case DuplicateResult::BlankName:
            refuse(QStringLiteral("New name is blank."), QStringLiteral("NewName"));
            return;
        case DuplicateResult::SourceMissing:
            refuse(QStringLiteral("Unable to find contact record with ID:") + source, QStringLiteral("SourceId"));
            return;
        case DuplicateResult::Copied:
            // Completed, so the list that opened the window shows the copy.
            post(ui::RequestCompleted);
            return;
        case DuplicateResult::Failed:
            // Closes as cancelled, so the caller does not take the buffer for a new copy.
            post(ui::RequestCancelled);
            return;
        }
    }

    abc::Context &m_db;
};

} // namespace

void DuplicateContact(ui::WindowContext &context)
{
    // The window is a local object, so run() has to finish before the caller goes on to read the
    // outcome.
    DuplicateContactWindow window(context);
    window.run();
}
