/*
 * Gives the windows that list stored mails their common parts: the command row, the list columns,
 * the preview pane, the popup menu and the commands on a single mail. A window opens the store
 * first, then builds its controls, and calls the preview as the selected mail changes. The preview
 * remembers the mail and the text it showed, and the later message commands and plain-text replies
 * work from that. Moving and deleting read the mail into the shared record buffer, change its
 * folder there and update it. Some commands are not carried out here but posted with a numeric
 * code.
 */
#include "crm/mailcentre/mailstorewindow.h"

#include "objects/mail/htmlmail.h"
#include "crm/mailcentre/mailclientcomposer.h"
#include "objects/mail/mailfolders.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "mail/kmpost.h"
#include "mail/objects/mailstore.h"
#include "mail/objects/messagetext.h"
#include "platform/ui/buttonflow.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/mailview.h"
#include "sys/records.h"
#include "sys/lookups/mailfolder.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

using namespace kmdata;

namespace kmcrm
{

// A horizontal dialog unit is a quarter of the average character width, so 40 units at 6 pixels a
// character give 40 * 6 / 4 = 60 pixels. Multiplying first keeps the loss from the integer
// division below one pixel.
int dialogUnitsWide(const QWidget *widget, int units)
{
    return units * widget->fontMetrics().averageCharWidth() / 4;
}

// previewChars is the length limit handed on whenever a mail's text is read, for the preview as
// well as for a reply.
MailStoreWindow::MailStoreWindow(ui::WindowContext &context, const QString &procedure, qsizetype previewChars)
    : WindowManager(context, procedure)
    , m_db(kmsys::records(context))
    , m_folders(m_db)
    , m_previewChars(previewChars)
{
    setRemembersPlacement(true);
}

// False means that a table could not be opened; the folders are then not set up, and the window
// should not go on. The tables come first because the default folders are created in them, and
// m_folders must be ready before deleteMail() compares with its DELETEDITEMS_FNO.
bool MailStoreWindow::openStore()
{
    for (abc::FileManager *fm : { &Access_KM_MFOLDER(m_db), &Access_KM_RECMAIL(m_db), &Access_KM_RECMATH(m_db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return false;
    m_folders.INIT(GV_CSYSTEM);
    m_folders.CREATEDEFAULTFOLDERS();
    return true;
}

// One table serves both kinds of window. "Receive" has a tip for each, "Delete" has the same tip
// in both, and "ConfigureTab" has no plain tip, so it gets no button outside the centre.
void MailStoreWindow::addCommandRow(bool centre)
{
    struct Command {
        const char *name;
        const char *text;
        const char *tip;
        const char *centreTip; // null: the same as `tip`; a null `tip`: the centre only
    };
    static const Command kCommands[] = {
        { "Properties", "Properties", "Email Properties", "Mail Properties" },
        { "Delete", "Delete", "Delete", nullptr },
        { "Receive", "Receive", "Receive email", "Receive Email" },
        { "Send", "Send", "Send email", "Send Email" },
        { "ManageFolder", "Folders", "Manage Folder", nullptr },
        { "NewMail", "New", "New Mail", nullptr },
        { "EditMail", "Edit", "Edit Mail", nullptr },
        { "Reply", "Reply", "Reply email", nullptr },
        { "ConfigureTab", "Tabs", nullptr, "Configure tab" },
        { "BuildLink", "Links", nullptr, "Build contact link" },
        { "Refresh", "Refresh", "Refresh list", nullptr },
    };
    auto *row = new QHBoxLayout;
    for (const Command &c : kCommands) {
        const char *tip = centre && c.centreTip ? c.centreTip : c.tip;
        if (!tip)
            continue;
        // The button's name is also the command given to runCommand(); false marks it as coming
        // from the row and not from the popup menu.
        const QString name = QString::fromLatin1(c.name);
        addButton(
            name, QString::fromLatin1(c.text), [this, name] { runCommand(name, false); }, row)
            ->setToolTip(QString::fromLatin1(tip));
    }
    layout()->addLayout(row);
    // A window narrower than the row puts its last commands on a second line.
    ui::flowRow(*layout(), row);
}

// The units are the widths of the date, time, from and subject columns, in that order.
void MailStoreWindow::addMailColumns(
    ui::BrowseClass &browse, const ui::TableRows &rows, const int (&units)[4], AddressText address)
{
    const QWidget *w = window();
    const QString picture = GV_CSYSTEM.datePicture();
    browse.addColumn(QStringLiteral("Date"), QStringLiteral("REC_DATE"), picture, dialogUnitsWide(w, units[0]) + 8);
    browse.addColumn(
        QStringLiteral("Time"), QStringLiteral("REC_TIME"), QStringLiteral("@t3"), dialogUnitsWide(w, units[1]) + 8);
    // The field positions are found once here, because the column function below runs for the
    // cells as they are shown. It holds the positions and the address function by value, since it
    // is used after this method has returned.
    const int type = rows.indexOf(QStringLiteral("TYPE1"));
    const int folder = rows.indexOf(QStringLiteral("FOLDER_LOC"));
    const int from = rows.indexOf(QStringLiteral("MAIL_FROM"));
    const int to = rows.indexOf(QStringLiteral("TO_LIST"));
    browse.addColumn(
        QStringLiteral("From"),
        [address = std::move(address), type, folder, from, to](const ui::RowView &row) {
            // The sender shown is worked out by the window's own address function from the mail's
            // type, both address fields and the folder. The result is cut to 100 characters.
            return address(rt::clip(row.text(type)), rt::clip(row.text(from)), rt::clip(row.text(to)),
                row.text(folder).toInt())
                .left(100);
        },
        dialogUnitsWide(w, units[2]));
    browse.addColumn(
        QStringLiteral("Subject"), QStringLiteral("SUBJ"), QStringLiteral("@s255"), dialogUnitsWide(w, units[3]));
    browse.alignRight(0);
}

// Must run before the first preview(), which uses the button, the stack and both views without a
// null test.
QWidget *MailStoreWindow::buildPreview(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    m_attach = new QPushButton(QStringLiteral("Attachment"), box);
    m_attach->setObjectName(QStringLiteral("Attachment"));
    m_attach->setToolTip(QStringLiteral("Attachment"));
    watch(m_attach, [this] {
        // The button acts on the OID that preview() stored, so it follows the mail shown and does
        // nothing when that mail was passed without an attachment.
        if (!m_attachmentOid.isEmpty())
            KMPOST(m_attachmentOid, QString(), 201);
    });
    m_attach->hide();
    column->addWidget(m_attach, 0, Qt::AlignLeft);
    // The text and the HTML view share one place; the stack shows the one that fits the mail, so a
    // maximised or resized window needs nothing redone.
    m_stack = new QStackedWidget(box);
    m_text = new QPlainTextEdit(m_stack);
    m_text->setObjectName(QStringLiteral("TextPreview"));
    m_text->setReadOnly(true);
    m_html = new ui::MailView(m_stack);
    m_html->setObjectName(QStringLiteral("HtmlPreview"));
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_html);
    column->addWidget(m_stack, 1);
    return box;
}

// Everything left from the previous mail is reset first, so an empty OID gives a blank text view
// and no attachment button. A mail then shows in one of three ways: HTML with content in the HTML
// view, HTML of size 0 as a blank text view, and other mails as plain text. m_shownText is filled
// only in the last case.
void MailStoreWindow::preview(const QString &oid, bool attachment)
{
    m_attach->hide();
    m_htmlSize = 0;
    m_shownText.clear();
    m_attachmentOid.clear();
    if (!oid.isEmpty()) {
        // Set only for a real mail, so clearing the preview keeps the last one for
        // messageCommand().
        m_lastOid = oid;
        const mailstore::Body body = mailstore::body(m_db, mailstore::WorkgroupStore, oid, m_previewChars);
        if (body.html && body.size > 0) {
            m_htmlSize = body.size;
            QList<ui::MailView::Part> parts;
            for (const mailstore::Part &p : mailstore::parts(m_db, mailstore::WorkgroupStore, oid, QStringLiteral("E")))
                parts.append({ p.FILE_ATTACH, p.FILE_BLOB });
            // The embedded parts go in before the mail itself, so they are there when the page
            // that refers to them is shown.
            m_html->setEmbedded(parts);
            m_html->showMail(body.text);
        } else if (!body.html) {
            m_shownText = body.text;
        }
        if (attachment) {
            m_attachmentOid = oid;
            m_attach->show();
        }
    }
    m_text->setPlainText(m_shownText);
    // The cast is needed because the two views are of different classes, and the conditional must
    // give one common pointer type.
    m_stack->setCurrentWidget(m_htmlSize > 0 ? static_cast<QWidget *>(m_html) : m_text);
}

// The menu text itself is the command name, so runCommand() gets "New Mail" from here but
// "NewMail" from the button row; a rename has to cover both spellings. The true tells it that the
// popup was used. Only "Empty Folder" can be greyed out.
void MailStoreWindow::popup(QWidget *list, const QPoint &at, bool emptyEnabled)
{
    static const char *const kItems[] = { "Properties", "Print", "Preview", "New Mail", "Reply", "Delete",
        "Move to Folder", "Manage Folder", "Empty Folder" };
    QMenu menu(list);
    for (const char *item : kItems) {
        const QString name = QString::fromLatin1(item);
        QAction *action = menu.addAction(name, [this, name] { runCommand(name, true); });
        action->setEnabled(name != u"Empty Folder" || emptyEnabled);
    }
    menu.exec(list->mapToGlobal(at));
}

// Tells the caller whether the command was one of these three, not whether something was posted:
// with no mail previewed yet it still returns true, and the caller need not look further.
bool MailStoreWindow::messageCommand(const QString &name)
{
    const std::int16_t code = name == u"Properties" ? 204 : name == u"Print" ? 103 : name == u"Preview" ? 102 : 0;
    if (code == 0)
        return false;
    if (!m_lastOid.isEmpty())
        KMPOST(m_lastOid, QString(), code);
    return true;
}

void MailStoreWindow::receive()
{
    KMPOST(QString::number(context().threadNo()), QStringLiteral("0"), 13);
}

// On success the mail is in the shared record buffer, where deleteMail() and moveMail() change it
// before they update. The next read of this table replaces it, so no other fetch may come between.
// The error is copied out only for callers that pass a pointer.
bool MailStoreWindow::fetchMail(const QString &oid, store::Error *error)
{
    abc::FileManager &fm = Access_KM_RECMAIL(m_db);
    fm.clearBuffer();
    KM_RECMAIL_RECORD(m_db).OID = oid;
    const store::Error e = fm.fetch("PK_OID");
    if (error)
        *error = e;
    return e.ok();
}

void MailStoreWindow::readFailed(const store::Error &error)
{
    rt::message(QStringLiteral("Unable to read email record.|") + error.text() + u'|' + error.driverText);
}

// Deleting has two stages. A mail outside the deleted items folder is moved there without a
// question; one already in it is removed for good after a Yes. True means the mail was moved or
// removed, so a No, an unreadable mail and a failed update all give false.
bool MailStoreWindow::deleteMail(const QString &oid, const QString &confirmation)
{
    if (oid.isEmpty() || !fetchMail(oid)) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("No record selected"));
        return false;
    }
    // Has to be tested before FOLDER_LOC is set below, or each mail would look as if it were
    // already in the deleted items.
    if (KM_RECMAIL_RECORD(m_db).FOLDER_LOC == m_folders.DELETEDITEMS_FNO) {
        if (rt::message(confirmation, QStringLiteral("Delete confirmation"), rt::Icon::Question, rt::ButtonSet::YesNo)
            != rt::Button::Yes)
            return false;
        return deleteMailForGood(m_db, oid);
    }
    KM_RECMAIL_RECORD(m_db).FOLDER_LOC = m_folders.DELETEDITEMS_FNO;
    if (!Access_KM_RECMAIL(m_db).update().ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete mail record."));
        return false;
    }
    return true;
}

bool MailStoreWindow::moveMail(const QString &oid, std::int32_t &to)
{
    if (oid.isEmpty())
        return false;
    QString folderName;
    // The folder is chosen before the mail is read, so the buffer holds a fresh copy of the mail
    // when its folder is changed. A result other than 0 ends the move. The caller's `to` is passed
    // to the lookup directly and may have changed even when the method returns false.
    if (Valid_MailFolder(context(), QStringLiteral("DEFAULT"), to, folderName) != 0)
        return false;
    // A mail that cannot be read or written stays where it is, without a word.
    if (!fetchMail(oid))
        return false;
    KM_RECMAIL_RECORD(m_db).FOLDER_LOC = to;
    return Access_KM_RECMAIL(m_db).update().ok();
}

// An HTML mail is read again and its body part goes into the reply, up to the preview limit. For
// other mails the text comes from m_shownText, so the mail answered must be the one in the
// preview. The prefix is added each time: "Re: Offer" becomes "Re: Re: Offer".
void MailStoreWindow::reply(const QString &oid, const QString &subject, const QString &recipient)
{
    store::Error error;
    // Read first so that a mail which cannot be read is reported, and no composer opens for it.
    if (!fetchMail(oid, &error)) {
        readFailed(error);
        return;
    }
    QString body;
    const QString re = QStringLiteral("Re: ") + subject;
    if (GETEMAILMESSAGETEXT(m_db, oid, body, m_previewChars) == 1)
        UpdateMailClientNewHtml(context(), 1, CHTMLMAIL::GETBODYPART(body), re, recipient);
    else
        UpdateMailClientNewHtml(context(), 2, m_shownText, re, recipient);
}

} // namespace kmcrm
