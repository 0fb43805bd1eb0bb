/*
 * Keeps a text entry, its lookup button and the OID of one mailing list in step. The OID comes
 * from a caller (set, show), from the user's pick in the lookup (pick), or from a typed name
 * (resolve). Typing alone does not touch m_oid, so it can lag behind the text until resolve runs.
 * show, pick and resolve work through the shared KM_MAILLIST record, so each one overwrites what
 * that record held before.
 */
#include "mail/lists/listfield.h"

#include "objects/lists/listtools.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/maillookups.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLineEdit>

using namespace kmdata;

namespace maillist
{

ListField::ListField(ui::WindowManager &window, QHBoxLayout *row, const QString &entry, const QString &button,
    int width, bool lookUpTyped)
    : m_window(window)
{
    m_edit = window.addEntry(row, entry, width);
    // editingFinished fires on Enter as well as on loss of focus. Both handlers capture this, so
    // the object must keep its address for as long as the controls can signal.
    if (lookUpTyped)
        QObject::connect(m_edit, &QLineEdit::editingFinished, m_edit, [this] { resolve(); });
    m_button = window.addButton(
        button, QStringLiteral("..."), [this] { pick(); }, row);
}

QString ListField::name() const
{
    return rt::clip(m_edit->text());
}

void ListField::set(const QString &name, const QString &oid)
{
    m_edit->setText(rt::clip(name));
    m_oid = oid;
}

bool ListField::show(const QString &oid)
{
    abc::Context &db = kmsys::records(m_window.context());
    abc::FileManager &lists = Access_KM_MAILLIST(db);
    // Cleared before the checks, so a blank OID, a failed open and a failed fetch all end with no
    // list chosen.
    m_oid.clear();
    if (rt::clip(oid).isEmpty() || GV_CHKOPEN.OPENFILE(lists))
        return false;
    lists.clearBuffer();
    KM_MAILLIST_RECORD(db).OID = oid;
    if (!lists.fetch("PK_OID").ok())
        return false;
    m_oid = KM_MAILLIST_RECORD(db).OID.str();
    m_edit->setText(rt::clip(KM_MAILLIST_RECORD(db).LIST_NAME.str()));
    return true;
}

bool ListField::pick()
{
    ui::WindowContext &context = m_window.context();
    abc::Context &db = kmsys::records(context);
    KM_MAILLIST_RECORD(db).SRC_MODULE = "MCR";
    // The record carries data both ways: the typed name goes in for the lookup, and the chosen
    // row's OID and name are read back from it. A cancel returns before either member changes.
    KM_MAILLIST_RECORD(db).LIST_NAME = name();
    if (!context.selectWith([&context] { Valid_MailList(context); }))
        return false;
    m_oid = KM_MAILLIST_RECORD(db).OID.str();
    m_edit->setText(rt::clip(KM_MAILLIST_RECORD(db).LIST_NAME.str()));
    return true;
}

bool ListField::resolve()
{
    const QString typed = name();
    if (typed.isEmpty()) {
        m_oid.clear();
        return true;
    }
    abc::Context &db = kmsys::records(m_window.context());
    // A choice stands while its stored name still matches the text, ignoring case: with "Clients"
    // chosen, typing "clients" keeps the OID and skips the search by name. The row is fetched
    // again because the shared record may hold another list by now.
    if (!m_oid.isEmpty()) {
        abc::FileManager &lists = Access_KM_MAILLIST(db);
        lists.clearBuffer();
        KM_MAILLIST_RECORD(db).OID = m_oid;
        if (lists.fetch("PK_OID").ok()
            && rt::clip(KM_MAILLIST_RECORD(db).LIST_NAME.str()).compare(typed, Qt::CaseInsensitive) == 0)
            return true;
    }
    m_oid = listtools::findList(db, typed);
    if (!m_oid.isEmpty()) {
        // The entry shows the name as the list has it.
        m_edit->setText(rt::clip(KM_MAILLIST_RECORD(db).LIST_NAME.str()));
        return true;
    }
    if (pick())
        return true;
    m_oid.clear();
    m_edit->setFocus();
    return false;
}

} // namespace maillist
