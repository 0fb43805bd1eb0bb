/*
 * Shows the name and notes of one contact or company in a window that follows the record chosen
 * elsewhere, and lets the user step through records by name and save the notes. One class serves
 * both kinds; a NotesKind constant selects table, keys, event and thread global. Events and the
 * step buttons read a row into the table's buffer, and showBuffer then copies its identity into
 * members and loads the notes. Saving works from those members, not from the buffer, which may
 * have moved on. A thread global that is not zero keeps a second viewer of the same kind from
 * starting.
 */
#include "crm/contacts/notesviewer.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/privaterule.h"
#include "objects/contacts/userfields.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTabWidget>

using namespace kmdata;

namespace
{

// Used both for the typing limit and for the cut before saving, so the two stay in step.
constexpr int kNotesWidth = 2000;

// What one kind of viewer reads: its table, keys and fields, its event and thread global.
struct NotesKind {
    const char *procedure;
    const char *title;
    const char *kind; // KM_USERFLD:TYPE1
    // The number that a user event must carry first in its value for this viewer to react.
    int event;
    bool contact;
};

// Viewers and the thread start lambda keep references to these constants, so they need static
// lifetime.
constexpr NotesKind kContactNotes { "ViewContactNotes", "Active View - Contact Notes", "Contact", 1154, true };
constexpr NotesKind kCompanyNotes { "ViewCompanyNotes", "Active View - Company Notes", "Company", 1159, false };

class NotesViewer : public ui::WindowManager
{
public:
    NotesViewer(ui::WindowContext &context, const NotesKind &kind)
        : WindowManager(context, QString::fromLatin1(kind.procedure))
        , m_kind(kind)
        , m_db(kmsys::records(context))
        , m_notesObject(m_db)
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QString::fromLatin1(m_kind.title));
        // The table is opened before any widget is made, because follow at the end of Init already
        // reads from it; a failure ends the start with Fatal.
        if (GV_CHKOPEN.OPENFILE(file()))
            return rt::Level::Fatal;
        m_notesObject.INIT(GV_CSYSTEM);
        auto *sheet = new QTabWidget(window());
        auto *page = new QWidget(sheet);
        auto *form = new QFormLayout(page);
        m_name = new QLineEdit(page);
        m_name->setObjectName(QStringLiteral("NAME"));
        m_name->setReadOnly(true);
        form->addRow(m_name);
        m_notes = new QPlainTextEdit(page);
        m_notes->setObjectName(QStringLiteral("NOTES"));
        form->addRow(m_notes);
        sheet->addTab(page, QStringLiteral("&General"));
        layout()->addWidget(sheet, 1);
        QObject::connect(m_notes, &QPlainTextEdit::textChanged, m_notes, [this] {
            // The field holds 2000 characters: typing stops there.
            if (m_notes->toPlainText().size() > kNotesWidth) {
                // Setting the text fires textChanged again, but by then the size is 2000 and the
                // second pass does nothing. A paste that brings the text to 2010 characters loses
                // the last 10. The cursor is moved because setPlainText puts it back at the start.
                QString text = m_notes->toPlainText().left(kNotesWidth);
                m_notes->setPlainText(text);
                m_notes->moveCursor(QTextCursor::End);
            }
        });
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("Previous"), QStringLiteral("Previous"), [this] { step(false); }, buttons);
        addButton(
            QStringLiteral("Next"), QStringLiteral("Next"), [this] { step(true); }, buttons);
        addButton(
            QStringLiteral("UpdateNotes"), QStringLiteral("Update Notes"), [this] { updateNotes(); }, buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        m_pin = addButton(
            QStringLiteral("Pin"), QString(), [this] { pin(); }, buttons);
        m_pin->setToolTip(QStringLiteral("Click push pin to let this window stay on top"));
        m_pin->setCheckable(true);
        m_pin->setIcon(QIcon::fromTheme(QStringLiteral("window-pin")));
        keepAtBottom(buttons);
        window()->resize(std::max(window()->width(), 420), std::max(window()->height(), 320));
        // The empty OID makes follow take the record in the global. This must come after the
        // widgets are created, since showBuffer writes to them.
        follow(QString());
        return WindowManager::Init();
    }

    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        if (event == ui::WindowEvent::UserEvent) {
            // The value is a list of event number and OID. An event with another number, or with
            // no list at all, leaves the shown record alone but still reaches the base class.
            const QVariantList pair = value.toList();
            if (pair.value(0).toInt() == m_kind.event)
                follow(pair.value(1).toString());
        }
        return WindowManager::TakeWindowEvent(event, value);
    }

    void Kill() override
    {
        // Set back to zero so that startViewer can open this kind again; otherwise it would return
        // at once for good.
        threadGlobal() = 0;
        WindowManager::Kill();
    }

private:
    abc::FileManager &file() const { return m_kind.contact ? Access_KM_CONTACT(m_db) : Access_KM_COMPANY(m_db); }
    std::int32_t &threadGlobal() const { return m_kind.contact ? GV_ACT_CONTACT_THREAD : GV_ACT_COMPANY_THREAD; }
    QString bufferOid() const
    {
        return m_kind.contact ? KM_CONTACT_RECORD(m_db).OID.str() : KM_COMPANY_RECORD(m_db).OID.str();
    }
    QString bufferModule() const
    {
        return m_kind.contact ? KM_CONTACT_RECORD(m_db).SRC_MODULE.str() : KM_COMPANY_RECORD(m_db).SRC_MODULE.str();
    }
    QString bufferName() const
    {
        return m_kind.contact ? KM_CONTACT_RECORD(m_db).NAME1.str() : KM_COMPANY_RECORD(m_db).COMPANY_NAME.str();
    }
    // This key must order by the same field that step fills in and bufferName returns, or stepping
    // would start from the wrong place.
    const char *nameKey() const { return m_kind.contact ? "DK_NAME1" : "DK_COMPANY_NAME"; }

    // Shows the record an event names, or the one in the global when the event brings none.
    void follow(const QString &eventOid)
    {
        QString oid = rt::clip(eventOid);
        if (oid.isEmpty())
            oid = rt::clip(m_kind.contact ? GV_ACT_CONTACT.str() : GV_ACT_COMPANY.str());
        abc::FileManager &fm = file();
        fm.clearBuffer();
        if (m_kind.contact)
            KM_CONTACT_RECORD(m_db).OID = oid;
        else
            KM_COMPANY_RECORD(m_db).OID = oid;
        // An empty OID or a failed fetch leaves a cleared buffer, so the window goes blank and
        // m_oid becomes empty, which in turn makes updateNotes do nothing.
        if (oid.isEmpty() || !fm.fetch("PK_OID").ok())
            fm.clearBuffer();
        showBuffer();
    }

    // The record in the buffer becomes the shown one, with its notes.
    void showBuffer()
    {
        m_oid = rt::clip(bufferOid());
        m_module = rt::clip(bufferModule());
        // Kept as the field gives it, because step puts it back into the record as the starting
        // key; only the displayed copy is clipped.
        m_shownName = bufferName();
        m_name->setText(rt::clip(m_shownName));
        m_notesObject.loadOrClear(m_oid, m_module, QString::fromLatin1(m_kind.kind));
        // Replaces whatever stands in the editor; typed text is written back only by updateNotes.
        m_notes->setPlainText(rt::clip(m_notesObject.NOTES.str()));
    }

    bool hidden() const
    {
        // The private rule applies to contacts alone, so no company is skipped while stepping.
        if (!m_kind.contact)
            return false;
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        return !kmcrm::privateVisible(kmc.PRIVATE, kmc.ENTERED_BY.str(), GV_CSYSTEM.UP.USERID.str());
    }

    void step(bool forward)
    {
        abc::FileManager &fm = file();
        fm.clearBuffer();
        if (m_kind.contact)
            KM_CONTACT_RECORD(m_db).NAME1 = m_shownName;
        else
            KM_COMPANY_RECORD(m_db).COMPANY_NAME = m_shownName;
        // The position is set anew from the shown name each time, since the shared buffer and its
        // reading order may have been moved by other reads.
        fm.setFrom(fm.info().keyIndex(nameKey()));
        const auto read = [&] { return forward ? fm.next() : fm.previous(); };
        // The first read gives the starting position itself and is passed over.
        bool found = read().ok();
        // Reads on past contacts the user may not see. With Baker shown and Clark hidden, stepping
        // forward reads Baker, then Clark, and stops at Davis. If the first read fails, the loop
        // is not entered.
        while (found) {
            found = read().ok();
            if (found && !hidden())
                break;
        }
        // At either end the window keeps its record: the members are untouched although the buffer
        // has moved, so Update Notes still saves to the record on display.
        if (!found) {
            rt::message(forward ? QStringLiteral("End of record.") : QStringLiteral("Top of record."));
            return;
        }
        showBuffer();
    }

    void updateNotes()
    {
        // With no record shown there is no owner to write notes for.
        if (m_oid.isEmpty())
            return;
        m_notesObject.SAVENOTES(
            m_oid, m_module, QString::fromLatin1(m_kind.kind), m_notes->toPlainText().left(kNotesWidth));
    }

    void pin()
    {
        m_pinned = !m_pinned;
        QWidget *top = window();
        // Inside an MDI area the subwindow is the frame that carries the window flags, so the flag
        // goes there instead.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(window()->parentWidget()))
            top = sub;
        // Qt hides a widget when its window flags change, so the visibility is noted beforehand
        // and the window shown again only if it was visible.
        const bool visible = top->isVisible();
        top->setWindowFlag(Qt::WindowStaysOnTopHint, m_pinned);
        if (visible)
            top->show();
        m_pin->setIcon(QIcon::fromTheme(m_pinned ? QStringLiteral("window-unpin") : QStringLiteral("window-pin")));
        m_pin->setChecked(m_pinned);
    }

    const NotesKind &m_kind;
    // Declared before m_notesObject, which is constructed from it.
    abc::Context &m_db;
    CUSERFLDOBJ m_notesObject;
    QString m_oid;
    QString m_module;
    QString m_shownName;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QAbstractButton *m_pin = nullptr;
    bool m_pinned = false;
};

void startViewer(std::int32_t &thread, const NotesKind &kind)
{
    // A number other than zero means a viewer of this kind was started and has not yet been
    // through Kill, so the call does nothing.
    if (thread != 0)
        return;
    thread = ui::WindowManager::startThread(
        [&kind](ui::WindowContext &c) { return std::make_unique<NotesViewer>(c, kind); });
}

} // namespace

// Builds the viewer in the caller's context without the check in startViewer and without setting
// the thread global, though its Kill still clears that global.
std::unique_ptr<ui::WindowManager> makeViewContactNotes(ui::WindowContext &context)
{
    return std::make_unique<NotesViewer>(context, kContactNotes);
}

std::unique_ptr<ui::WindowManager> makeViewCompanyNotes(ui::WindowContext &context)
{
    return std::make_unique<NotesViewer>(context, kCompanyNotes);
}

// Passes the same global that the contact viewer's Kill resets; the two must match for the window
// to open again.
void startContactNotes()
{
    startViewer(GV_ACT_CONTACT_THREAD, kContactNotes);
}

void startCompanyNotes()
{
    startViewer(GV_ACT_COMPANY_THREAD, kCompanyNotes);
}
