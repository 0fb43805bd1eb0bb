/*
 * Shows one stored mail in a window, shows a mail's source text in a second one, and moves or
 * removes a mail of the personal mailbox. The mail window reads header, body and embedded pictures
 * through mailstore once, in Init, and fills its controls from those copies; the source is read
 * when its button is pressed. The make functions only build a window, while the functions beside
 * them build it, run it and destroy it when run returns. Deleting works on the record managers
 * directly, inside a transaction.
 */
#include "mail/mailbox/viewmail.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "mail/objects/mailstore.h"
#include "mail/objects/messagetext.h"
#include "mail/mailbox/printmail.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/mailview.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace
{

// The first two limits count characters of decoded text, the third counts bytes of the stored
// source. A text mail of 600,000 characters therefore shows in full in TEXTBODY, while PLAINTEXT
// gets its first 500,000.
constexpr qsizetype kMaxMessageText = 1000000;
constexpr qsizetype kMaxPlainText = 500000;
constexpr qsizetype kMaxSource = 500000;

const QString kNoSourceText = QStringLiteral("Unable to read message source record. Record not available for outbox "
                                             "or sent items or imported from MS Outlook.");

// The width is a number of characters, not pixels: with width 100, a sender of 130 characters
// shows its first 100. The line belongs to its parent, which deletes it.
QLineEdit *readOnlyLine(QWidget *parent, const QString &name, const QString &text, int width)
{
    auto *e = new QLineEdit(text.left(width), parent);
    e->setObjectName(name);
    e->setMaxLength(width);
    e->setReadOnly(true);
    // A line edit built with a text has its cursor at the end, so a long value would otherwise
    // show its tail instead of its beginning.
    e->setCursorPosition(0);
    return e;
}

QPlainTextEdit *readOnlyText(QWidget *parent, const QString &name)
{
    auto *t = new QPlainTextEdit(parent);
    t->setObjectName(name);
    t->setReadOnly(true);
    return t;
}

class ViewEMailReceiveWindow : public ui::WindowManager
{
public:
    // Any mode other than 1 becomes 0, so m_mode can be passed on as the store number: 1 is the
    // personal mailbox, 0 the e-mail centre's store.
    ViewEMailReceiveWindow(ui::WindowContext &context, std::int16_t mode, QString messageOid)
        : WindowManager(context, QStringLiteral("ViewEMailReceive"))
        , m_mode(mode == 1 ? 1 : 0)
        , m_oid(std::move(messageOid))
    {
        setRemembersPlacement(true);
    }

    // Builds the controls first and decides at the end which of them stay visible, because that
    // depends on the header's type, the mode and the kind of body found.
    rt::Level Init() override
    {
        errors().SetProcedureName(QStringLiteral("ViewEMailReceive"));
        abc::Context &records = kmsys::records(context());
        (void)mailstore::open(records, m_mode); // a failure has been shown; the mail shows blank
        // A header that cannot be read becomes an empty one, so the window still opens with blank
        // lines. Its empty TYPE1 also leaves the Message Source button visible.
        const mailstore::Header h = mailstore::header(records, m_mode, m_oid).value_or(mailstore::Header {});
        const mailstore::Body body = mailstore::body(records, m_mode, m_oid, kMaxMessageText);

        setTitle(QStringLiteral("Email Properties"));
        window()->resize(720, 560);
        auto *head = new QFormLayout;
        layout()->addLayout(head);
        // Both stores show through the work-group store's controls; the sender is cut to their width.
        head->addRow(
            QStringLiteral("From:"), readOnlyLine(window(), QStringLiteral("KM_RECMAIL:MAIL_FROM"), h.MAIL_FROM, 100));
        head->addRow(
            QStringLiteral("Subject:"), readOnlyLine(window(), QStringLiteral("KM_RECMAIL:SUBJ"), h.SUBJ, 255));

        // The order of the addTab calls matters: Message becomes tab 0 and Plain Text tab 1, and
        // the code below hides the second by that index.
        m_sheet = new QTabWidget(window());
        m_sheet->setObjectName(QStringLiteral("SHEET1"));
        auto *message = new QWidget(m_sheet);
        message->setObjectName(QStringLiteral("TABMESSAGE"));
        auto *messageLayout = new QVBoxLayout(message);
        // The text box and the mail view share the Message tab. Init hides one of them once the
        // kind of body is known.
        m_textBody = readOnlyText(message, QStringLiteral("TEXTBODY"));
        m_view = new ui::MailView(message);
        m_view->setObjectName(QStringLiteral("FECONTROL"));
        messageLayout->addWidget(m_textBody);
        messageLayout->addWidget(m_view);
        m_sheet->addTab(message, QStringLiteral("Message"));
        auto *plain = new QWidget(m_sheet);
        plain->setObjectName(QStringLiteral("TABPLAINTEXT"));
        auto *plainLayout = new QVBoxLayout(plain);
        m_plain = readOnlyText(plain, QStringLiteral("PLAINTEXT"));
        plainLayout->addWidget(m_plain);
        m_sheet->addTab(plain, QStringLiteral("Plain Text"));
        layout()->addWidget(m_sheet, 1);

        auto *tail = new QFormLayout;
        layout()->addLayout(tail);
        tail->addRow(
            QStringLiteral("To:"), readOnlyLine(window(), QStringLiteral("KM_RECMAIL:TO_LIST"), h.TO_LIST, 255));
        tail->addRow(QStringLiteral("Date:"),
            readOnlyLine(window(), QStringLiteral("KM_RECMAIL:REC_DATE_STR"), h.REC_DATE_STR, 50));

        auto *row = new QHBoxLayout;
        layout()->addLayout(row);
        QAbstractButton *source = addButton(
            QStringLiteral("MESSAGESOURCE"), QStringLiteral("Message Source"), [this] { showSource(); }, row);
        row->addStretch();
        // Print is created in both modes, and the handler tests the mode itself besides the button
        // being hidden. Action 2 prints the mail; 1 would open it on the desktop.
        QAbstractButton *print = addButton(
            QStringLiteral("BTNPRINT"), QStringLiteral("Print"),
            [this] {
                if (m_mode == 1)
                    PrintEmailMessage(mailstore::PersonalStore, 2, m_oid, window());
            },
            row);
        addButton(
            QStringLiteral("CLOSE"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, row);

        // A message the user wrote has no source; the e-mail centre prints through its own commands.
        if (h.TYPE1 == QLatin1String("2") || h.TYPE1 == QLatin1String("3"))
            source->hide();
        print->setVisible(m_mode == 1);

        // body.html only says that an HTML part exists, so the size is tested too. An HTML part of
        // size 0 takes the other branch and shows an empty text box, even if the mail also has a
        // text part.
        if (body.html && body.size > 0) {
            // The view gets the embedded parts before the page, so that it already holds them when
            // the page that refers to them is shown.
            m_view->setEmbedded(embeddedParts(records));
            m_view->showMail(body.text);
            m_textBody->hide();
            // The Plain Text tab shows the document's own text, and goes when there is none.
            const QString text = rt::clip(m_view->toPlainText()).left(kMaxPlainText);
            m_plain->setPlainText(text);
            m_sheet->setTabVisible(1, !text.isEmpty());
        } else {
            m_view->hide();
            m_textBody->setPlainText(body.html ? QString() : body.text);
            m_plain->setPlainText(m_textBody->toPlainText().left(kMaxPlainText));
            // The Message tab already shows this same text, so a second tab would add nothing.
            m_sheet->setTabVisible(1, false);
        }
        return rt::Level::Benign;
    }

private:
    // Collects the mail's parts of type "E" as pairs of file name and content. The content is not
    // limited here, since a picture cut short could not be drawn whole.
    QList<ui::MailView::Part> embeddedParts(abc::Context &records)
    {
        QList<ui::MailView::Part> out;
        for (const mailstore::Part &p : mailstore::parts(records, m_mode, m_oid, QStringLiteral("E")))
            out.append({ p.FILE_ATTACH, p.FILE_BLOB });
        return out;
    }

    // Reads the part of type "W" at each press rather than in Init, so opening a mail does not
    // load a source that may never be looked at. At most kMaxSource bytes are taken over.
    void showSource()
    {
        const std::optional<mailstore::Part> source
            = mailstore::firstPart(kmsys::records(context()), m_mode, m_oid, QStringLiteral("W"), kMaxSource);
        if (!source) {
            GV_CTERMS.ERRMSG(9, kNoSourceText);
            return;
        }
        // The window is a temporary that lives until the end of this statement, and so until run
        // has returned.
        makeViewEmailMessageSource(context(), source->FILE_BLOB)->run();
    }

    std::int16_t m_mode;
    QString m_oid;
    QTabWidget *m_sheet = nullptr;
    QPlainTextEdit *m_textBody = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    ui::MailView *m_view = nullptr;
};

// Holds its own copy of the source bytes, so it does not depend on the caller's buffer staying
// alive.
class MessageSourceWindow : public ui::WindowManager
{
public:
    MessageSourceWindow(ui::WindowContext &context, QByteArray source)
        : WindowManager(context, QStringLiteral("ViewEmailMessageSource"))
        , m_source(std::move(source))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Message Source"));
        window()->resize(680, 520);
        QPlainTextEdit *text = readOnlyText(window(), QStringLiteral("MSGSRC"));
        // Source lines keep their own breaks; long ones scroll sideways instead of being folded.
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The limit is applied here as well, because a caller of ViewEmailMessageSource may pass a
        // source of any length.
        text->setPlainText(QString::fromUtf8(m_source.left(kMaxSource)));
        layout()->addWidget(text, 1);
        auto *row = new QHBoxLayout;
        row->addStretch();
        layout()->addLayout(row);
        addButton(
            QStringLiteral("CLOSE"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, row);
        return rt::Level::Benign;
    }

private:
    QByteArray m_source;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewEMailReceive(
    ui::WindowContext &context, std::int16_t mode, const QString &messageOid)
{
    // The OID loses its trailing blanks once here, so every later read of the window uses the same
    // clipped key.
    return std::make_unique<ViewEMailReceiveWindow>(context, mode, rt::clip(messageOid));
}

void ViewEMailReceive(std::int16_t mode, const QString &messageOid)
{
    // The context is declared before the window is made, so it outlives the window that refers to
    // it.
    ui::WindowContext context;
    makeViewEMailReceive(context, mode, messageOid)->run();
}

std::unique_ptr<ui::WindowManager> makeViewEmailMessageSource(ui::WindowContext &context, const QByteArray &source)
{
    return std::make_unique<MessageSourceWindow>(context, source);
}

void ViewEmailMessageSource(ui::WindowContext &context, const QByteArray &source)
{
    makeViewEmailMessageSource(context, source)->run();
}

// Forwards to the overload that takes the records. With no calling window, calling() gives null
// and the local context supplies them for the length of this call.
std::int16_t GETEMAILMESSAGETEXT(const QString &messageOid, QString &body, qsizetype maxChars)
{
    ui::WindowContext *calling = ui::WindowContext::calling();
    ui::WindowContext own;
    return GETEMAILMESSAGETEXT(kmsys::records(calling ? *calling : own), messageOid, body, maxChars);
}

// Works in two stages, told apart by the folder the mail is in. With Deleted Items as folder 5, a
// mail in folder 2 is only given folder 5; a second call finds it there, asks, and removes it. The
// result 1 covers failures and also a user who answers No.
std::uint8_t DeleteMailboxMessage(abc::Context &records, std::int32_t deletedItemsFolder, const QString &messageOid)
{
    abc::FileManager &messages = kmdata::Access_KM_PMBOXM(records);
    abc::FileManager &parts = kmdata::Access_KM_PMBOXF(records);
    if (!GV_CHKOPEN.OPENFILE(messages).ok() || !GV_CHKOPEN.OPENFILE(parts).ok())
        return 1;
    // This refers to the file manager's record buffer: a fetch fills it, and a change to it is
    // what update writes.
    auto &m = messages.rec<kmdata::KM_PMBOXM_Record>();
    messages.clearBuffer();
    m.OID = rt::clip(messageOid);
    if (!messages.fetch("PK_OID").ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("No record selected"), &messages);
        return 1;
    }
    if (m.FOLDER_LOC != deletedItemsFolder) {
        m.FOLDER_LOC = deletedItemsFolder;
        if (!messages.update().ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete email record."), &messages);
            return 1;
        }
        return 0;
    }
    // The question comes before the transaction starts, so no unit of work stays open while the
    // user decides. No is the preselected answer.
    if (!rt::confirm(QStringLiteral("Confirm to permanently delete this email record."),
            QStringLiteral("Delete confirmation"), rt::Button::No))
        return 1;

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Its destructor puts the cursor back on each way out of the function, the early error return
    // included.
    struct RestoreCursor {
        ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    // The parts and the mail go together or not at all: a failure half-way keeps the whole mail.
    store::Transaction unit(records.session());
    // One error value runs through all the steps. Once it is set, each later step is skipped and
    // control reaches the rollback, also when the transaction itself could not start.
    store::Error e = unit.error();
    auto &f = parts.rec<kmdata::KM_PMBOXF_Record>();
    // Each pass seeks the mail's first remaining part afresh, so no cursor has to survive a
    // removal. With three parts, three passes remove one each and the fourth finds none of this
    // mail and ends the loop.
    while (e.ok()) {
        parts.clearBuffer();
        f.SOID = rt::clip(messageOid);
        parts.setFrom(parts.info().keyIndex("DK_SOID"), 1);
        if (!parts.next().ok() || rt::clip(f.SOID).compare(rt::clip(messageOid), Qt::CaseInsensitive) != 0)
            break;
        e = parts.remove();
    }
    if (e.ok())
        e = mailstore::removeKeptFiles(records, mailstore::PersonalStore, messageOid);
    if (e.ok()) {
        // The mail is read again inside the transaction, so deleteRecord works on its current
        // record. If it can no longer be read, the error undoes the removal of the parts.
        messages.clearBuffer();
        m.OID = rt::clip(messageOid);
        e = messages.fetch("PK_OID");
    }
    if (e.ok())
        e = kmdata::Relate_KM_PMBOXM(records).deleteRecord();
    if (e.ok())
        e = unit.commit();
    if (!e.ok()) {
        // The rollback comes before the message, so the transaction is not held open while the
        // message is on screen.
        unit.rollback();
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete email record."), &messages);
        return 1;
    }
    return 0;
}
