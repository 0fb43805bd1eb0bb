/*
 * Turns two pasted text boxes, one of names and one of e-mail addresses, into contacts, pairing
 * them by line number. importPastedContacts() opens the log and the tables, finds or adds the
 * mailing list if one is wanted, then gives each line a transaction of its own, so a line that
 * fails leaves the earlier ones in place. The record buffers belong to the context: what is set in
 * a record is what the next fetch() or insert() works with, so clearing, filling and calling must
 * stay in that order.
 */
#include "sys/imports/pasteimport.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/wfile01.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/email.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "platform/ui/process.h"
#include "sys/autono.h"
#include "sys/imports/contactimport.h"
#include "sys/lookups/importlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace kmdata;

namespace kmsys
{

namespace
{

// Marks both the mailing list and its entries. The address record takes the contact's own
// SRC_MODULE instead.
const QString kModule = QStringLiteral("MCR");

// The lines of a text box; an empty box has none.
QStringList boxLines(const QString &text)
{
    // Splitting an empty string would give one empty line, not none, and an empty box would then
    // count as one name. A closing line break still yields a last empty line: "a\r\nb\n" becomes
    // "a", "b" and "".
    if (text.isEmpty())
        return {};
    return QString(text).remove(u'\r').split(u'\n');
}

QString leftAligned(const QString &value)
{
    qsizetype i = 0;
    while (i < value.size() && value.at(i).isSpace())
        ++i;
    return rt::clip(value.mid(i));
}

// The list of that name and source "MCR", found (names case aside) or added in a unit of its own:
// its object id, or blank with `error` when it could not be added.
QString findOrMakeList(abc::Context &db, const QString &name, QString &error)
{
    abc::FileManager &lists = Access_KM_MAILLIST(db);
    KM_MAILLIST_Record &list = KM_MAILLIST_RECORD(db);
    lists.clearBuffer();
    list.SRC_MODULE = kModule;
    list.LIST_NAME = name;
    if (lists.fetch("PK_SRC_MODULE").ok())
        return list.OID.str();
    // A list that was found returns above without opening a transaction. For a new one the buffer
    // is cleared and the key fields are set a second time, so nothing from the lookup gets into
    // the insert.
    store::Transaction unit(db.session());
    lists.clearBuffer();
    list.OID = GV_CSYSTEM.GETOID(2);
    list.LIST_NAME = name;
    list.SRC_MODULE = kModule;
    list.MAIL_TYPE = "E";
    list.UPDATE_BY = GV_CSYSTEM.UP.USERID;
    list.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
    list.TIME_UPDATED = rt::clockNow();
    // The first failure is the one kept: without a transaction the insert is not tried, and after
    // a failed insert there is no commit.
    store::Error e = unit.ok() ? lists.insert() : unit.error();
    if (!e)
        e = unit.commit();
    if (e) {
        error = e.text();
        return QString();
    }
    return list.OID.str();
}

} // namespace

QString pastedContactName(const QString &name, const QString &address)
{
    // Leading white space goes before the cut, so it does not use up the 40 characters. The cut
    // can fall just after a blank, hence the second clip.
    const QString own = leftAligned(name).left(40);
    if (!own.isEmpty())
        return rt::clip(own);
    return rt::clip(CEMAILADDRESS::GETLOCALPART(leftAligned(address)).left(40));
}

QString pasteImportLogPath()
{
    return QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("contact2.log"));
}

// The name lines drive the run: addresses below the last name are not read. A table or list that
// fails ends the run with `failure` set, while a failing line is logged and the next one is taken.
PasteImportResult importPastedContacts(abc::Context &db, const PasteImportOptions &options, ui::Progress *progress)
{
    PasteImportResult result;
    const auto fail = [&](const QString &text) {
        result.failure = text;
        if (progress)
            progress->fail(text);
        return result;
    };

    abc::FileManager &log = openImportLog(db, options.logPath);

    abc::FileManager &contacts = Access_KM_CONTACT(db);
    abc::FileManager &entries = Access_KM_MAILDTL(db);
    for (abc::FileManager *f : { &contacts, &Access_HV_MADDR(db), &Access_KM_MAILLIST(db), &entries })
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")))
            return fail(QStringLiteral("Unable to open ") + f->fileName() + QStringLiteral("|Error: ") + e.text());
    CEMAILADDRESS email(db);
    email.INIT(GV_CSYSTEM);
    kmcrm::CollectedErrors failures;
    // The address class reports its messages into `failures`, which is emptied for each line and
    // read after SAVEADDRESS().
    email.setReporter(&failures);

    const QStringList names = boxLines(options.contactText);
    const QStringList addresses = boxLines(options.emailText);
    if (progress)
        progress->setRange(names.size());

    QString listOid;
    // The list is committed before the first contact, so it stays even if the run is cancelled or
    // no line succeeds. An empty name box makes no list.
    if (!names.isEmpty() && options.list != PasteListOption::NoList) {
        QString error;
        listOid = findOrMakeList(db, rt::clip(options.listName), error);
        if (listOid.isEmpty())
            return fail(QStringLiteral("Unable to create mailing list."));
    }

    KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(db);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (progress) {
            // Cancel is looked at before a line's transaction begins, so it cannot leave a contact
            // half written.
            if (progress->isCancelled()) {
                result.cancelled = true;
                break;
            }
            progress->setText(QString(QStringLiteral("Importing: ") + names.at(i)).left(50));
            progress->setValue(i);
        }
        // With three names and two addresses the third contact gets a blank address.
        const QString address = i < addresses.size() ? leftAligned(addresses.at(i)) : QString();
        const QString name = pastedContactName(names.at(i), address);

        contacts.clearBuffer();
        kmc.NAME1 = name;
        // Contacts committed by earlier lines are found here too, so a name pasted twice is
        // imported once and logged as a duplicate the second time. A blank name is not looked up.
        if (!name.isEmpty() && contacts.fetch("DK_NAME1").ok()) {
            WriteImportLog(db, QStringLiteral("Import error. Duplicate. ") + name);
            continue;
        }
        // A pair with nothing in it, such as the one after a closing line break, is passed over
        // without a log line.
        if (name.isEmpty() && address.isEmpty())
            continue;

        // The contact, its address and its list entry stand or fall together.
        store::Transaction unit(db.session());
        if (!unit.ok()) {
            WriteImportLog(db, QStringLiteral("Import error. ") + rt::clip(names.at(i)) + u' ' + unit.error().text());
            continue;
        }
        setNewContactDefaults(db);
        // The name is set after the defaults so that they cannot replace it.
        kmc.NAME1 = name;
        store::Error added;
        added.code = addWithAutoNumber(db, 2);
        // The contact gets one second try, with its number set by hand and a plain insert. The
        // line is given up when that fails too.
        if (added) {
            // The number the failed insert drew is the one the next insert draws.
            kmc.ID_NO = kmc.TRAN_NO.value().toString(0);
            added = contacts.insert();
        }
        if (added) {
            WriteImportLog(db, QStringLiteral("Import error. ") + rt::clip(names.at(i)) + u' ' + added.text());
            if (progress)
                progress->addError();
            continue;
        }
        const QString owner = kmc.OID.str();
        // Without this, a message left from an earlier line could be logged against this contact.
        failures.clear();
        email.REC = HV_MADDR_Record();
        email.REC.TYPE1 = "EMAIL1";
        email.REC.SOID = owner;
        email.REC.SRC_MODULE = kmc.SRC_MODULE.str();
        email.REC.E_ADDRESS = address;
        email.REC.DEFAULT_EMAIL = 1;
        // A refused address is logged but does not stop the line: the contact still gets its list
        // entry, is committed and counts as imported.
        if (email.SAVEADDRESS() && !failures.empty()) {
            // The contact stays: the address is said in the log, where a worker can say it.
            const auto &first = failures.entries().front();
            WriteImportLog(db, QStringLiteral("Import error. ") + name + u' ' + QString(first.text).replace(u'|', u' '));
        }
        if (!listOid.isEmpty()) {
            KM_MAILDTL_Record &entry = KM_MAILDTL_RECORD(db);
            entries.clearBuffer();
            entry.OID = GV_CSYSTEM.GETOID(2);
            // MOID ties the entry to the list and SOID ties it to the contact just added.
            entry.MOID = listOid;
            entry.SOID = owner;
            entry.SRC_MODULE = kModule;
            entry.TYPE1 = "C";
            entry.UPDATE_BY = GV_CSYSTEM.UP.USERID;
            entry.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
            entry.TIME_UPDATED = rt::clockNow();
            // A contact the list cannot take goes with its entry: the line can be pasted again.
            if (const store::Error e = entries.insert()) {
                unit.rollback();
                WriteImportLog(db, QStringLiteral("Import error. ") + rt::clip(names.at(i)) + u' ' + e.text());
                if (progress)
                    progress->addError();
                continue;
            }
        }
        if (const store::Error e = unit.commit()) {
            WriteImportLog(db, QStringLiteral("Import error. ") + rt::clip(names.at(i)) + u' ' + e.text());
            if (progress)
                progress->addError();
            continue;
        }
        // Counted after the commit, so `total` leaves out lines that were rolled back or skipped.
        ++result.total;
        if (progress)
            progress->addSent();
        WriteImportLog(db, QStringLiteral("Imported ") + name);
    }
    // A cancelled run comes through here as well: the bar goes to its end, while the text gives
    // the number really imported.
    if (progress) {
        progress->setValue(names.size());
        progress->setText(importDoneText(result.total).left(50));
    }
    log.close();
    return result;
}

} // namespace kmsys
