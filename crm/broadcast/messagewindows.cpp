/*
 * Keeps the mail messages a broadcast sends: a list window, two edit forms (plain text and HTML),
 * a duplicate window and the table functions beneath them. The list loads the highlighted row into
 * the shared KM_MSG buffer and UpdateMessageByType picks the form from the text type, so that
 * buffer is how windows hand a record to each other. Request and response travel through the
 * context's GLOBALREQUEST and GLOBALRESPONSE. Attachment rows in KM_MSGDTL refer to their message
 * by OID and are written outside the form's own save, which is why a message gets its OID before
 * it is first stored.
 */
#include "crm/broadcast/messagewindows.h"

#include "crm/broadcast/broadcastwindow.h"
#include "objects/mail/mailmsg.h"
#include "objects/mail/mailsvr.h"
#include "objects/mail/messagefiles.h"
#include "crm/broadcast/messagelog.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "data/menutexts.h"
#include "mail/kmpost.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/htmleditor.h"
#include "platform/ui/htmlpages.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/maillookups.h"
#include "util/charsets.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>

#include <optional>

using namespace kmdata;

namespace kmcrm
{

namespace
{

const QString kMessageHelp = QStringLiteral("kestrova.chm::messages/How_To_Create_A_Mail_Message.htm");

// Opens both tables, message first, and stops at the first one that fails. Callers that carry on
// after an error rely on OPENFILE having told the user already.
store::Error openMessages(abc::Context &db)
{
    for (abc::FileManager *fm : { &Access_KM_MSG(db), &Access_KM_MSGDTL(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
            return e;
    return {};
}

// Compares after clipping and without regard to case, so a fixed-width column value and a trimmed
// OID still match. The attachment loops use it to see where one message's rows end.
bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// The user's default account, which fills the sender on insert; without one the user is told,
// by the class and by the form, and the form opens all the same.
std::optional<KM_WSVR_Record> defaultAccount(abc::Context &db)
{
    CMAILSVROBJ servers(db);
    servers.INIT(GV_CSYSTEM);
    servers.LOADSERVERS(2);
    // Both conditions guard the front() below: a default may be reported while the queue is empty,
    // and front() on an empty queue is undefined.
    if (!servers.HASDEFAULT(1) || servers.MAILSVRQ.empty()) {
        rt::message(kmdata::menutexts::kNoDefaultMailServer);
        return std::nullopt;
    }
    return servers.MAILSVRQ.front().REC;
}

// Writes date, time and user into the buffer only; the row changes when the form saves. Records
// whose source module is MCA keep the stamps they came with.
void stamp(KM_MSG_Record &m)
{
    if (sameText(m.SRC_MODULE.str(), QStringLiteral("MCA")))
        return;
    m.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
    m.TIME_UPDATED = rt::clockNow();
    m.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
}

// Fills the buffer for an insert. The OID is drawn here and not at the save, because the
// attachment tab writes rows pointing at it while the message itself is still unsaved. The MCR
// module is what the list's tabs select on, so a message without it would not appear there.
void primeNew(KM_MSG_Record &m, const QString &type)
{
    m.OID = GV_CSYSTEM.GETOID(2).str();
    m.SRC_MODULE = "MCR";
    m.STAT = "A";
    m.TEXT_TYPE = type;
}

// The attachment tab both forms share: the list of paths with Add and Remove, written at once.
class AttachmentsTab
{
public:
    // Builds the controls with an empty list; setMessage fills it once the OID is known. The
    // button handlers capture this object, so it must stay at one address for as long as the
    // buttons can be pressed, which the form ensures by holding it through a unique_ptr.
    AttachmentsTab(ui::WindowManager &window, abc::Context &db, QWidget *page, bool viewing)
        : m_db(db)
    {
        auto *box = new QVBoxLayout(page);
        m_list = new QListWidget(page);
        m_list->setObjectName(QStringLiteral("Attachments"));
        m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        box->addWidget(new QLabel(QStringLiteral("File Name"), page));
        box->addWidget(m_list);
        auto *row = new QHBoxLayout;
        window
            .addButton(
                QStringLiteral("Add"), QStringLiteral("Add"), [this] { add(); }, row)
            ->setEnabled(!viewing);
        window
            .addButton(
                QStringLiteral("Remove"), QStringLiteral("Remove"), [this] { remove(); }, row)
            ->setEnabled(!viewing);
        row->addStretch();
        box->addLayout(row);
    }

    // Must run before Add or Remove is used, since both work on m_oid and a row added without it
    // would belong to no message.
    void setMessage(const QString &oid)
    {
        m_oid = oid;
        refresh();
    }

    // Rereads the table instead of editing the list in place, so the list shows what was really
    // stored after an add or remove that partly failed.
    void refresh()
    {
        m_list->clear();
        m_list->addItems(messageAttachments(m_db, m_oid));
    }

private:
    void add()
    {
        rt::FileChoiceRequest request;
        request.title = QStringLiteral("Choose attachment files");
        request.filter = QStringLiteral("All Files (*.*)|*.*");
        const std::optional<QString> answer = rt::chooseFile(request);
        if (!answer || answer->isEmpty())
            return;
        // The chooser returns one string even for several files; chosenPaths turns it into full
        // paths. Paths already attached are skipped by addMessageAttachments, so choosing a file
        // twice does no harm.
        addMessageAttachments(m_db, m_oid, chosenPaths(*answer));
        refresh();
    }

    void remove()
    {
        abc::FileManager &dtl = Access_KM_MSGDTL(m_db);
        KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(m_db);
        for (QListWidgetItem *item : m_list->selectedItems()) {
            // Starts each item from an empty buffer, so nothing from the row removed before it
            // takes part in the DK_SOID lookup, which needs both the message OID and the path.
            dtl.clearBuffer();
            d.SOID = m_oid;
            d.FILE_ATTACH = item->text();
            // A row that cannot be found is passed over; the refresh at the end then drops it from
            // the list if it is gone.
            if (!dtl.fetch("DK_SOID").ok())
                continue;
            // The row goes first and the kept file only after that succeeded. An Error is true
            // when it holds a failure, so the first failure of either step is shown and ends the
            // loop, leaving the remaining selected items attached.
            store::Error e = dtl.remove();
            if (!e)
                e = kmcrm::removeMessageFile(m_db, m_oid, item->text());
            if (e) {
                GV_CTERMS.showError(QStringLiteral("Unable to remove message attachment record."), e);
                break;
            }
        }
        refresh();
    }

    abc::Context &m_db;
    QListWidget *m_list = nullptr;
    QString m_oid;
};

// What both message forms share: the name and subject, the sender tab, the attachments and the
// stamps; the body is each form's own.
class MessageForm : public ui::FormWindow
{
public:
    // A derived Init has a fixed order to keep: setUpTop, its own pages, setUpRest,
    // FormWindow::Init, then primeNew and primeSender on an insert, and opened last. The steps
    // after FormWindow::Init write to the buffer, and opened copies the OID they put there.
    MessageForm(ui::WindowContext &context, const QString &procedure, ui::TableRows &rows)
        : FormWindow(context, procedure, rows)
        , m_db(kmsys::records(context))
    {
    }

    QTabWidget *sheet() const { return m_sheet; }

protected:
    // Returns the live shared buffer, not a copy. Any other code that reads a message through the
    // same context changes what this reference shows.
    KM_MSG_Record &message() { return KM_MSG_RECORD(m_db); }
    bool viewing() const { return request() == ui::ViewRecord; }

    // The title row, then the sheet whose first pages the form adds before calling setUpRest.
    void setUpTop(const QString &viewTitle)
    {
        setTitles(QStringLiteral("Adding a Mail Message Record"), QStringLiteral("Changing a Mail Message Record"));
        m_viewTitle = viewTitle;
        (void)openMessages(m_db); // a failure has been shown
        // Looked up once while the form is set up, so the user hears of a missing default account
        // on opening; primeSender later uses the stored copy.
        m_account = defaultAccount(m_db);
        addField(QStringLiteral("Message name:"), QStringLiteral("MSG_NAME"), QStringLiteral("@s40"));
        addField(QStringLiteral("Email Subject:"), QStringLiteral("SUBJ"), QStringLiteral("@s128"));
        m_sheet = new QTabWidget(window());
        m_sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(m_sheet, 1);
    }

    // Without a default account the sender fields are left as they are and the user types them in.
    void primeSender()
    {
        if (!m_account)
            return;
        message().FROM_NAME = m_account->USER_NAME.str();
        message().FROM_ADDR = m_account->EMAIL.str();
        message().REPLY_TO = m_account->REPLY_TO.str();
    }

    void setUpRest()
    {
        auto *header = new QWidget(m_sheet);
        auto *headerForm = new QFormLayout(header);
        m_sheet->addTab(header, QStringLiteral("&Email Header"));
        // Sends the addField calls that follow into this tab's form layout. The Record tab does
        // the same with its own layout, and the redirection is ended with nullptr once both are
        // filled.
        setFieldLayout(headerForm);
        addField(QStringLiteral("From (name):"), QStringLiteral("FROM_NAME"), QStringLiteral("@s40"));
        addField(QStringLiteral("From (address):"), QStringLiteral("FROM_ADDR"), QStringLiteral("@s100"));
        addField(QStringLiteral("Reply to:"), QStringLiteral("REPLY_TO"), QStringLiteral("@s100"));
        auto *files = new QWidget(m_sheet);
        m_sheet->addTab(files, QStringLiteral("&Attachments"));
        m_attachments = std::make_unique<AttachmentsTab>(*this, m_db, files, viewing());
        auto *record = new QWidget(m_sheet);
        auto *recordForm = new QFormLayout(record);
        m_sheet->addTab(record, QStringLiteral("Record"));
        setFieldLayout(recordForm);
        addField(QStringLiteral("Date updated:"), QStringLiteral("DATE_UPDATED"), GV_CSYSTEM.datePicture());
        addField(QStringLiteral("Time updated:"), QStringLiteral("TIME_UPDATED"), QStringLiteral("@t3"));
        setFieldLayout(nullptr);
        // These two values come from stamp, so typing in them would be pointless: saveBody
        // overwrites them. The cast skips a control that is not a line edit.
        for (const char *name : { "DATE_UPDATED", "TIME_UPDATED" })
            if (auto *e = qobject_cast<QLineEdit *>(control(QString::fromLatin1(name))))
                e->setReadOnly(true);
        setHelpTopic(kMessageHelp);
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
    }

    // After FormWindow::Init: the buffer holds the message.
    void opened()
    {
        // Replaces the add and change titles given in setUpTop, which have no variant for viewing.
        if (viewing())
            setTitle(m_viewTitle);
        stamp(message());
        // Taken after primeNew, so on an insert this is the new OID. Kill and the attachment tab
        // use this copy and do not depend on what the shared buffer holds later.
        m_oid = message().OID.str();
        // The tab exists only if setUpRest ran; the plain form skips that step on a delete.
        if (m_attachments)
            m_attachments->setMessage(m_oid);
        updateEntries();
    }

    // Shared last step of both forms' save. The length is tested before anything is written, so a
    // body that is too long leaves the buffer alone and Notify keeps the form open for shortening.
    // A body of exactly kMessageBodySize characters is accepted.
    rt::Level saveBody(const QString &body)
    {
        if (body.size() > kMessageBodySize) {
            rt::message(QStringLiteral("The message body is longer than %1 characters.|Shorten it and save again.")
                            .arg(kMessageBodySize));
            return rt::Level::Notify;
        }
        // Copies the entry fields into the buffer first. The body editor was not made with
        // addField, so its text is set by hand afterwards, and the stamp comes last so that the
        // stored time is that of the save and not of the opening.
        updateBuffer();
        message().BODY_TEXT = body;
        stamp(message());
        return FormWindow::TakeCompleted();
    }

    // An insert left without saving takes its attachment rows with it.
    void Kill() override
    {
        // Add stored the rows under the new OID before the message existed, so abandoning the
        // insert would leave them without an owner. An empty m_oid means the form never got as far
        // as opened, and there is nothing to remove.
        if (request() == ui::InsertRecord && response() != ui::RequestCompleted && !m_oid.isEmpty())
            if (store::Error e = removeMessageAttachments(m_db, m_oid))
                GV_CTERMS.showError(QStringLiteral("Unable to remove message attachment record."), e);
        FormWindow::Kill();
    }

    abc::Context &m_db;
    QTabWidget *m_sheet = nullptr;
    std::unique_ptr<AttachmentsTab> m_attachments;
    QString m_oid;
    QString m_viewTitle;
    std::optional<KM_WSVR_Record> m_account;
};

// The plain text form, and also the delete path for HTML messages, which UpdateMessageByType sends
// here. On a delete it creates no controls, so m_body and m_tags stay null and must not be touched
// on that path.
class UpdateMessageWindow : public MessageForm
{
public:
    UpdateMessageWindow(ui::WindowContext &context, ui::TableRows &rows)
        : MessageForm(context, QStringLiteral("UpdateMessage"), rows)
        , m_merge(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        // A delete needs only the base class's handling, so the sheet, the tag list and the
        // account lookup are all left out.
        if (request() != ui::DeleteRecord) {
            setUpTop(QStringLiteral("View Mail Message Record(Update Disabled)"));
            auto *general = new QWidget(sheet());
            auto *box = new QHBoxLayout(general);
            m_body = new QPlainTextEdit(general);
            m_body->setObjectName(QStringLiteral("BODY_TEXT"));
            m_body->setReadOnly(viewing());
            box->addWidget(m_body, 3);
            auto *side = new QVBoxLayout;
            m_tags = new QListWidget(general);
            m_tags->setObjectName(QStringLiteral("Tags"));
            side->addWidget(new QLabel(QStringLiteral("Tag Name"), general));
            side->addWidget(m_tags);
            addButton(
                QStringLiteral("Clear"), QStringLiteral("Clear"), [this] { m_body->clear(); }, side)
                ->setEnabled(!viewing());
            addButton(
                QStringLiteral("LoadFile"), QStringLiteral("Load Email text from file"), [this] { loadFile(); }, side)
                ->setEnabled(!viewing());
            box->addLayout(side, 1);
            sheet()->addTab(general, QStringLiteral("General"));
            setUpRest();
            // INIT has to come before BUILDTAGQ, which fills the MMTQ queue that the list is
            // copied from.
            m_merge.INIT(GV_CSYSTEM);
            m_merge.BUILDTAGQ();
            // The list item is also the text that gets inserted, so the cut to 20 characters
            // applies to the tag placed in the body as well as to what is shown.
            for (const CMAILMSG::TagEntry &t : m_merge.MMTQ)
                m_tags->addItem(rt::clip(t.TAGNAME).left(20));
            QObject::connect(m_tags, &QListWidget::itemDoubleClicked, m_tags, [this] { insertCurrentTag(); });
        }
        const rt::Level level = FormWindow::Init();
        // On a delete, or when the base did not open normally, the code below must not run: it
        // would prime the buffer and use an editor that may not exist.
        if (level != rt::Level::Benign || request() == ui::DeleteRecord)
            return level;
        if (request() == ui::InsertRecord) {
            primeNew(message(), QStringLiteral("T"));
            primeSender();
        }
        opened();
        // Set after priming and opened, so the editor shows the buffer's final state. From here on
        // the editor holds the body, and the buffer gets it back only in saveBody.
        m_body->setPlainText(message().BODY_TEXT.str());
        return rt::Level::Benign;
    }

    // A view ends as cancelled, so closing it with the OK action never reaches the save.
    rt::Level TakeCompleted() override
    {
        if (viewing()) {
            post(ui::RequestCancelled);
            return rt::Level::Benign;
        }
        return saveBody(m_body->toPlainText());
    }

    // The tag list's double click, also for tests.
    void insertCurrentTag()
    {
        if (!m_tags->currentItem()) {
            rt::message(QStringLiteral("No Tag Name selected."));
            return;
        }
        const QString tag = m_tags->currentItem()->text();
        // Qt counts the caret from 0 and insertTag from 1, hence the added one: a caret before the
        // first character is passed as 1. With a selection the tag goes in front of it and the
        // selected text stays.
        const int caret = m_body->textCursor().selectionStart() + 1;
        // Replaces the whole document, which also clears the editor's undo history and moves its
        // caret to the start.
        m_body->setPlainText(insertTag(m_body->toPlainText(), caret, tag));
    }

private:
    // Replaces the body with a file's text. The file is decoded as UTF-8 if it is valid, otherwise
    // in the message's own character set, otherwise as Latin-1, which can map every byte.
    void loadFile()
    {
        const std::optional<QString> name = rt::chooseOpenFile(QStringLiteral("Select a File"), QString(),
            QStringLiteral("Text Files (.txt)|*.txt|HTML (*.htm)|*.htm|All Files (*.*)|*.*"));
        if (!name || name->isEmpty())
            return;
        QFile file(*name);
        if (!file.open(QIODevice::ReadOnly)) {
            rt::message(QStringLiteral("Unable to open file.|") + *name, rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        const QByteArray bytes = file.readAll();
        QString text;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder works only when its result is converted to a string, so this assignment must
        // come before hasError is asked. A lone byte 0xE9, for example, is not valid UTF-8 and
        // leads to the fallback; read as Latin-1 it is é.
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            const std::optional<QString> decoded = decodeCharset(bytes, shownCharset(message().SYSTEM1.str()));
            text = decoded ? *decoded : QString::fromLatin1(bytes);
        }
        // Measured after decoding, so the limit counts characters and not the file's bytes. A file
        // that is too large leaves the present body untouched.
        if (text.size() > kPlainBodyWork) {
            rt::message(
                QStringLiteral("The file is larger than a message body holds (%1 characters).|").arg(kPlainBodyWork)
                    + *name,
                rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        m_body->setPlainText(text);
    }

    CMAILMSG m_merge;
    QPlainTextEdit *m_body = nullptr;
    QListWidget *m_tags = nullptr;
};

// The HTML form. The body lives in an HtmlPages widget with edit, source and preview tabs;
// m_editor and m_source are pointers into that widget and are not owned here. The character set
// has no entry field of its own and goes straight from the combo box to SYSTEM1 in the buffer.
class UpdateMessageHtmlWindow : public MessageForm
{
public:
    UpdateMessageHtmlWindow(ui::WindowContext &context, ui::TableRows &rows)
        : MessageForm(context, QStringLiteral("UpdateMessageHtml"), rows)
    {
    }

    ui::HtmlEditor *editor() const { return m_editor; }
    QPlainTextEdit *source() const { return m_source; }

    rt::Level Init() override
    {
        setUpTop(QStringLiteral("View Mail Message Record (Update Disabled)"));
        buildEditPages();
        setUpRest();
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        KM_MSG_Record &m = message();
        if (request() == ui::InsertRecord) {
            primeNew(m, QStringLiteral("H"));
            primeSender();
            m_editor->setDocumentHtml(htmlMessageTemplate());
            // A new message starts with the character set from the options, or iso-8859-1 when
            // that option is blank.
            m.SYSTEM1 = shownCharset(GV_CKMOPTION.KMGRP.MIMETEXTCHARSET.str());
        } else {
            m_editor->setDocumentHtml(m.BODY_TEXT.str());
            // Writes the default into the buffer for a message stored without a character set, so
            // the combo box finds an entry and a later save stores the set that was shown.
            m.SYSTEM1 = shownCharset(m.SYSTEM1.str());
        }
        opened();
        // MatchFixedString ignores case, so UTF-8 in the record finds utf-8 in the list. A set the
        // list lacks gives -1: the box then shows no choice, while SYSTEM1 keeps its value until
        // the user picks another.
        const int set = m_charsets->findData(rt::clip(m.SYSTEM1.str()), Qt::UserRole, Qt::MatchFixedString);
        m_charsets->setCurrentIndex(set);
        // Applied after the document has been loaded into the editor.
        m_pages->setReadOnly(viewing());
        // A stored message opens in its text; a new one on its name, the first field.
        if (request() != ui::InsertRecord)
            m_editor->focusDocument();
        return rt::Level::Benign;
    }

    rt::Level TakeCompleted() override
    {
        if (viewing()) {
            post(ui::RequestCancelled);
            return rt::Level::Benign;
        }
        // A blank name or subject stops the save with only the focus moved to the field; no
        // message is shown. Both are read from the controls because the buffer is not updated
        // until saveBody.
        if (rt::clip(fieldText(QStringLiteral("MSG_NAME"))).isEmpty()) {
            control(QStringLiteral("MSG_NAME"))->setFocus();
            return rt::Level::Notify;
        }
        if (rt::clip(fieldText(QStringLiteral("SUBJ"))).isEmpty()) {
            control(QStringLiteral("SUBJ"))->setFocus();
            return rt::Level::Notify;
        }
        // What was typed on the source tab is the document, whether or not the tab was left.
        return saveBody(m_pages->documentHtml());
    }

private:
    // Must run after setUpTop, which creates the sheet, and before setUpRest, so that General
    // becomes the first tab.
    void buildEditPages()
    {
        auto *page = new QWidget(sheet());
        auto *box = new QVBoxLayout(page);
        // The source tab's letter is its L: "&Help" takes H.
        m_pages = new ui::HtmlPages(
            QStringLiteral("&Normal Edit"), QStringLiteral("HTM&L Source"), QStringLiteral("&Preview"), page);
        box->addWidget(m_pages);
        sheet()->addTab(page, QStringLiteral("General"));
        m_editor = m_pages->editor();
        m_source = m_pages->source();

        auto *setRow = new QHBoxLayout;
        setRow->addWidget(new QLabel(QStringLiteral("Character Set:"), m_pages));
        m_charsets = new QComboBox(m_pages);
        m_charsets->setObjectName(QStringLiteral("CharSet"));
        WINCHARSETQUEUE sets;
        VQXAPI_BUILDCHARSETQUEUE(sets);
        // The visible text is name and description, but the item's data is the bare MIME name,
        // which is what SYSTEM1 stores and findData searches for.
        for (const WINCHARSETROW &s : sets)
            m_charsets->addItem(rt::clip(s.MIMENAME.str()) + QStringLiteral(" - ") + rt::clip(s.DESCRIPTION.str()),
                rt::clip(s.MIMENAME.str()));
        setRow->addWidget(m_charsets, 1);
        m_pages->editLayout()->insertLayout(1, setRow);
        // The activated signal comes only from a choice by the user, so the setCurrentIndex in
        // Init does not write to SYSTEM1.
        QObject::connect(m_charsets, &QComboBox::activated, m_charsets, [this](int index) {
            const QString code = m_charsets->itemData(index).toString();
            if (code.isEmpty())
                rt::message(QStringLiteral("Character set selected."));
            else
                message().SYSTEM1 = code;
        });
    }

    ui::HtmlPages *m_pages = nullptr;
    QComboBox *m_charsets = nullptr;
    ui::HtmlEditor *m_editor = nullptr;
    QPlainTextEdit *m_source = nullptr;
};

// Asks for a source message and a new name, then calls duplicateMessage. The copy is made from
// m_sourceOid, not from the name on screen, so every path that changes the source name has to
// bring the OID along; choose and acceptSource do this.
class DuplicateMsgWindow : public ui::WindowManager
{
public:
    explicit DuplicateMsgWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("DuplicateMsgRecord"))
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Duplicate Message"));
        (void)openMessages(m_db); // a failure has been shown
        // The source offered first is whatever message the shared buffer holds, so the caller must
        // have loaded it. The new name starts out the same, and ok refuses it until one of the two
        // is changed.
        const KM_MSG_Record &m = KM_MSG_RECORD(m_db);
        m_sourceOid = m.OID.str();
        auto *form = new QFormLayout;
        auto *sourceRow = new QHBoxLayout;
        m_from = entry(QStringLiteral("FromName"), m.MSG_NAME.str());
        sourceRow->addWidget(m_from, 1);
        addButton(
            QStringLiteral("FromLookup"), QStringLiteral("..."), [this] { lookUp(); }, sourceRow);
        form->addRow(QStringLiteral("Duplicate from message:"), sourceRow);
        m_to = entry(QStringLiteral("ToName"), m.MSG_NAME.str());
        form->addRow(QStringLiteral("to new message:"), m_to);
        layout()->addLayout(form);
        watch(m_from);
        auto *row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); }, row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] { post(ui::RequestCancelled); }, row);
        keepAtBottom(row);
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // Notify ends the handling here; the other controls go on to the base class.
        if (control == u"FromName") {
            acceptSource();
            return rt::Level::Notify;
        }
        return WindowManager::TakeAccepted(control);
    }

private:
    QLineEdit *entry(const QString &name, const QString &text)
    {
        auto *e = new QLineEdit(rt::clip(text), window());
        e->setObjectName(name);
        e->setMaxLength(40);
        return e;
    }

    // Lets the user pick a message in the lookup, which answers through GLOBALRESPONSE and leaves
    // the chosen record in the KM_MSG buffer. The request is reset at once so that SelectRecord
    // does not carry over into the next window. If nothing was chosen, the name and OID stay as
    // they were.
    bool choose()
    {
        ui::WindowContext &c = context();
        c.GLOBALREQUEST() = ui::SelectRecord;
        Valid_MailMessage(c);
        c.GLOBALREQUEST() = ui::NoRequest;
        if (c.GLOBALRESPONSE() != ui::RequestCompleted)
            return false;
        const KM_MSG_Record &m = KM_MSG_RECORD(m_db);
        m_from->setText(rt::clip(m.MSG_NAME.str()));
        m_sourceOid = m.OID.str();
        return true;
    }

    void lookUp()
    {
        KM_MSG_RECORD(m_db).MSG_NAME = m_from->text();
        choose();
    }

    // Resolves a typed source name. An exact hit among the MCR messages takes its OID; otherwise
    // the lookup opens, and if that is cancelled the old OID is cleared, so that a name that
    // matched nothing cannot copy the message chosen earlier.
    void acceptSource()
    {
        const QString name = rt::clip(m_from->text());
        if (name.isEmpty())
            return;
        abc::FileManager &msg = Access_KM_MSG(m_db);
        KM_MSG_Record &m = KM_MSG_RECORD(m_db);
        msg.clearBuffer();
        // The DK_SRC_MODULE lookup needs module and name together, set after clearing so that no
        // other field of the old record remains.
        m.SRC_MODULE = "MCR";
        m.MSG_NAME = name;
        if (msg.fetch("DK_SRC_MODULE").ok()) {
            m_sourceOid = m.OID.str();
            return;
        }
        if (!choose()) {
            m_sourceOid.clear();
            m_from->setFocus();
        }
    }

    void ok()
    {
        const QString from = rt::clip(m_from->text());
        const QString to = rt::clip(m_to->text());
        // The comparison is case-sensitive: News and news count as two names. Two blank names skip
        // this test and get the message about a blank name instead.
        if (!from.isEmpty() && from == to) {
            rt::message(QStringLiteral("The message duplicate from and to have same name."));
            m_to->setFocus();
            return;
        }
        if (from.isEmpty() || to.isEmpty()) {
            rt::message(QStringLiteral("The message name is blank."));
            m_to->setFocus();
            return;
        }
        QString copy;
        const store::Error e = duplicateMessage(m_db, m_sourceOid, to, copy);
        // The source record no longer exists, so the window closes as cancelled without a message;
        // other errors are shown first.
        if (e.code == store::RecordNotFound) {
            post(ui::RequestCancelled);
            return;
        }
        if (!e.ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to create new message record."), &Access_KM_MSG(m_db));
            post(ui::RequestCancelled);
            return;
        }
        rt::message(QStringLiteral("Message record duplicated"), QString());
        post(ui::RequestCompleted);
    }

    abc::Context &m_db;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QString m_sourceOid;
};

// The message list and the starting point for viewing, duplicating, broadcasting and sending. Its
// buttons first load the highlighted row into the shared buffer, and the windows they open read
// the record or its OID from there.
class BrowseMessagesWindow : public ui::WindowManager
{
public:
    explicit BrowseMessagesWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseMessages"))
        , m_db(kmsys::records(context))
    {
        setRemembersPlacement(true);
    }

    ui::BrowseClass &browse() { return *m_browse; }
    QString newTextType() const { return m_newType; }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Mail Messages"));
        setHelpTopic(QStringLiteral("kestrova.chm::messages/Mail_Messages.htm"));
        // Unlike the forms, the list cannot work without its tables, so a failed open ends the
        // window.
        if (!openMessages(m_db).ok())
            return rt::Level::Fatal;
        m_rows = std::make_unique<ui::TableRows>(Relate_KM_MSG(m_db));
        if (!m_rows->openResult().ok())
            return rt::Level::Fatal;
        m_browse = std::make_unique<ui::BrowseClass>(*this, *m_rows, *m_rows);
        const QString src = QStringLiteral("MCR");
        ui::BrowseClass &b = *m_browse;
        // Sort orders and tabs pair up by position: 0 is HTML by name, 1 date, 2 plain text by
        // name, 3 the filter. TakeFieldEvent and newMessageTextType test these numbers, so
        // reordering one list means changing all of them.
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_SRC_MODULE"))
                           .range({ src })
                           .when(ui::RowCondition::is(QStringLiteral("TEXT_TYPE"), QStringLiteral("H")))
                           .locate(ui::LocatorKind::Incremental, QStringLiteral("MSG_NAME")));
        // The date key is not ranged by module, so the MCR restriction is made as a row condition
        // here. This tab and the filter tab have no condition on the text type and list both
        // kinds.
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE"))
                           .when(ui::RowCondition::is(QStringLiteral("SRC_MODULE"), src))
                           .locate(ui::LocatorKind::Incremental, QStringLiteral("DATE_UPDATED"), GV_CSYSTEM.datePicture()));
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_SRC_MODULE"))
                           .range({ src })
                           .when(ui::RowCondition::is(QStringLiteral("TEXT_TYPE"), QStringLiteral("T")))
                           .locate(ui::LocatorKind::Incremental, QStringLiteral("MSG_NAME")));
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_SRC_MODULE"))
                           .range({ src })
                           .locate(ui::LocatorKind::Contains, QStringLiteral("MSG_NAME")));
        for (const char *tab :
            { "By &Message Name (Html)", "By D&ate (all)", "By Message &Name (Ascii text)", "Filter" })
            b.addTab(QString::fromLatin1(tab));
        b.addColumn(QStringLiteral("Message name"), QStringLiteral("MSG_NAME"), QStringLiteral("@s40"));
        b.addColumn(QStringLiteral("Subject"), QStringLiteral("SUBJ"), QStringLiteral("@s128"));
        b.addColumn(QStringLiteral("Text type"),
            [](const ui::RowView &row) { return textTypeWord(row.text(QStringLiteral("TEXT_TYPE"))); });
        b.addColumn(QStringLiteral("Date"), QStringLiteral("DATE_UPDATED"), GV_CSYSTEM.datePicture());
        b.addColumn(QStringLiteral("Time"), QStringLiteral("TIME_UPDATED"), QStringLiteral("@t3"));
        b.addColumn(QStringLiteral("Character Set"),
            [](const ui::RowView &row) { return shownCharset(row.text(QStringLiteral("SYSTEM1"))); });
        // An insert has no record to take the type from, so it uses the type of the current tab; a
        // change or delete uses the type of the record in the buffer.
        b.setUpdateProcedure([this](ui::WindowContext &c) {
            const std::int32_t req = c.GLOBALREQUEST();
            UpdateMessageByType(c, req == ui::InsertRecord ? m_newType : KM_MSG_RECORD(m_db).TEXT_TYPE.str(), req);
        });
        b.setButtons(true, true, true);
        b.setFindPrompt(QStringLiteral("Find:"));
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("View"), QStringLiteral("&View"), [this] { view(); }, row);
        addButton(
            QStringLiteral("Duplicate"), QStringLiteral("D&uplicate"), [this] { duplicate(); }, row);
        addButton(
            QStringLiteral("Broadcast"), QStringLiteral("&Broadcast"), [this] { broadcast(); }, row);
        addButton(
            QStringLiteral("SendOne"), QStringLiteral("&Send One"), [this] { sendOne(); }, row);
        addButton(
            QStringLiteral("Logs"), QStringLiteral("&Logs"), [] { BrowseMessageLog(); }, row);
        row->addStretch();
        b.open();
        layout()->addLayout(row);
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // Each button here needs the user right beside it; Insert, for example, asks for 2160. A
        // refused right returns Notify before the base class sees the event, so the action does
        // not run. View is not listed and is open to anyone who can open the window.
        static const std::pair<const char *, std::int32_t> guarded[] = { { "Insert", 2160 }, { "Change", 2161 },
            { "Delete", 2162 }, { "Duplicate", 2163 }, { "Broadcast", 2164 }, { "SendOne", 2165 }, { "Logs", 2166 } };
        for (const auto &[name, right] : guarded)
            if (control == QLatin1String(name) && !kmsys::lookupAccess(right)) {
                if (QWidget *w = this->control(control))
                    w->setFocus();
                return rt::Level::Notify;
            }
        return WindowManager::TakeAccepted(control);
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        if (control == u"Tabs" && event == ui::FieldEvent::TabChanged) {
            // Keeps the type of the next insert in step with the tab: tab 2 gives T, the others H.
            // The base class still gets the event afterwards.
            m_newType = newMessageTextType(m_browse->currentTab());
            m_browse->setFindPrompt(m_browse->currentTab() == 1 ? QStringLiteral("Find by date:")
                    : m_browse->currentTab() == 3               ? QStringLiteral("Filter by message name:")
                                                                : QStringLiteral("Find:"));
        }
        return WindowManager::TakeFieldEvent(control, event);
    }

private:
    // Besides returning the OID it loads the highlighted record into the KM_MSG buffer, and view
    // and duplicate depend on that effect. An empty result means no row is highlighted or it could
    // not be loaded, and callers then do nothing.
    QString highlightedOid()
    {
        if (m_browse->highlighted() < 0 || !m_browse->loadHighlighted())
            return QString();
        return KM_MSG_RECORD(m_db).OID.str();
    }

    void view()
    {
        if (highlightedOid().isEmpty())
            return;
        ui::WindowContext &c = context();
        c.GLOBALREQUEST() = ui::ViewRecord;
        UpdateMessageByType(c, KM_MSG_RECORD(m_db).TEXT_TYPE.str(), ui::ViewRecord);
        // Cleared after the form closes so that ViewRecord is not taken up by the next window
        // using this context.
        c.GLOBALREQUEST() = ui::NoRequest;
    }

    void duplicate()
    {
        if (highlightedOid().isEmpty())
            return;
        DuplicateMsgRecord(context());
        // Reloads the list whether or not a copy was made.
        m_browse->resetFromFile();
    }

    void broadcast()
    {
        const QString oid = highlightedOid();
        if (oid.isEmpty())
            return;
        BroadcastWithChosenMethod(QString(), oid);
    }

    void sendOne()
    {
        const QString oid = highlightedOid();
        if (!oid.isEmpty())
            KMPOST(oid, QString(), 11);
    }

    abc::Context &m_db;
    // Declared before m_browse, which is built over it, so that it is destroyed after the browse.
    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<ui::BrowseClass> m_browse;
    // Matches the first tab, which lists HTML messages, so an insert before any tab change gets
    // the right type.
    QString m_newType = QStringLiteral("H");
};

} // namespace

// The caret counts from 1 and the tag goes in front of that character. For the body ab, caret 2
// gives a, the tag, then b; caret 3 is past the end, so the tag is appended. A blank body is
// replaced by the tag, and text beyond kPlainBodyWork characters is not kept.
QString insertTag(const QString &body, int caret, const QString &tag)
{
    if (rt::clip(body).isEmpty())
        return tag;
    const QString work = rt::clip(body.left(kPlainBodyWork));
    // Carets below 1 are treated as 1, since left with a negative count would return the whole
    // body and duplicate it around the tag.
    const int c = caret < 1 ? 1 : caret;
    QString out = rt::clip(work.left(c - 1)) + tag;
    if (c <= work.size())
        out += work.mid(c - 1);
    return out;
}

// A blank code stands for iso-8859-1. The list, the HTML form and the file loader all go through
// this, so they agree on the default.
QString shownCharset(const QString &code)
{
    const QString c = rt::clip(code);
    return c.isEmpty() ? QStringLiteral("iso-8859-1") : c;
}

QString textTypeWord(const QString &type)
{
    const QString t = rt::clip(type);
    if (t == u"T")
        return QStringLiteral("Ascii Text");
    if (t == u"H")
        return QStringLiteral("Html");
    return QStringLiteral("Not define");
}

// Tab 2 is the plain text tab of the message list; every other tab, including the mixed date and
// filter tabs, creates HTML messages.
QString newMessageTextType(int tab)
{
    return tab == 2 ? QStringLiteral("T") : QStringLiteral("H");
}

// Splits the file chooser's answer at the bars. One part is a complete path; with more, the first
// is the folder and the rest are names in it, so D:/out|a.txt|b.txt gives D:/out/a.txt and
// D:/out/b.txt. Each path is cut to 255 characters, and an empty answer gives an empty list.
QStringList chosenPaths(const QString &answer)
{
    const QStringList parts = answer.left(25500).split(u'|', Qt::SkipEmptyParts);
    if (parts.size() <= 1)
        return parts.isEmpty() ? QStringList() : QStringList { parts.front().left(255) };
    QStringList out;
    const QString folder = parts.front();
    for (qsizetype i = 1; i < parts.size(); ++i)
        out << QDir(folder).filePath(parts.at(i)).left(255);
    return out;
}

QString htmlMessageTemplate()
{
    return QStringLiteral("<HTML><HEAD>\r\n<META NAME=\"GENERATOR\" Content=\"KESTROVA HTML EDITOR\">\r\n"
                          "<TITLE></TITLE></HEAD>\r\n<BODY></BODY>\r\n</HTML>");
}

// Adds one row per path and returns how many were added with their file kept. Paths already
// attached are skipped without counting, and a failure is reported but does not stop the remaining
// paths.
int addMessageAttachments(abc::Context &db, const QString &messageOid, const QStringList &paths)
{
    if (!openMessages(db).ok())
        return 0;
    abc::FileManager &dtl = Access_KM_MSGDTL(db);
    KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(db);
    int added = 0;
    for (const QString &path : paths) {
        dtl.clearBuffer();
        d.SOID = messageOid;
        d.FILE_ATTACH = path;
        // The stored path is compared as well as fetched, so only the very same path counts as
        // present. The new path is cut to 255 characters first, as the comparison is with the
        // stored value.
        if (dtl.fetch("DK_SOID").ok() && d.FILE_ATTACH.str() == rt::clip(path.left(255)))
            continue;
        // The fetch has used the buffer, so it is emptied again and all the fields are set anew,
        // with a fresh OID for the row.
        dtl.clearBuffer();
        d.OID = GV_CSYSTEM.GETOID(2).str();
        d.SOID = messageOid;
        d.FILE_ATTACH = path;
        // On the server the file's bytes go with the message, for the workstation that sends it.
        store::Error e = dtl.insert();
        if (e.ok())
            e = kmcrm::keepMessageFile(db, messageOid, path);
        if (e.ok())
            ++added;
        else
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unablt to add message attchment record."), &dtl);
    }
    return added;
}

// Returns the paths in key order. An empty OID or a failed open gives an empty list, so callers
// cannot tell an error from a message without attachments. The KM_MSGDTL buffer is overwritten
// along the way.
QStringList messageAttachments(abc::Context &db, const QString &messageOid)
{
    QStringList out;
    if (messageOid.isEmpty() || !openMessages(db).ok())
        return out;
    abc::FileManager &dtl = Access_KM_MSGDTL(db);
    KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(db);
    dtl.clearBuffer();
    d.SOID = messageOid;
    // Positions on the key's first part, the message OID, with the path left blank, then reads
    // forward. Reading runs on into the next message's rows, so the loop must compare the OID
    // itself.
    dtl.setFrom(dtl.info().keyIndex("DK_SOID"), 1);
    while (dtl.next().ok() && sameText(d.SOID.str(), messageOid))
        out << d.FILE_ATTACH.str();
    return out;
}

// Removes the rows and then the kept files of one message. The commit comes last, so an error in
// any step returns before the unit is committed. A message without attachments passes through and
// succeeds.
store::Error removeMessageAttachments(abc::Context &db, const QString &messageOid)
{
    if (store::Error e = openMessages(db); !e.ok())
        return e;
    abc::FileManager &dtl = Access_KM_MSGDTL(db);
    KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(db);
    store::Transaction unit(db.session(), { dtl.fileName() });
    if (!unit.ok())
        return unit.error();
    // Looks up the first remaining row afresh each time instead of reading on, so the loop does
    // not depend on where the cursor stands after a removal.
    for (;;) {
        dtl.clearBuffer();
        d.SOID = messageOid;
        dtl.setFrom(dtl.info().keyIndex("DK_SOID"), 1);
        if (!dtl.next().ok() || !sameText(d.SOID.str(), messageOid))
            break;
        if (store::Error e = dtl.remove(); !e.ok())
            return e;
    }
    // Called without a path, unlike in the attachment tab, to cover the whole message and not a
    // single file.
    if (store::Error e = kmcrm::removeMessageFile(db, messageOid); !e.ok())
        return e;
    return unit.commit();
}

// Copies a message, its attachment rows and its kept files under a new OID. newOid is emptied at
// the start and set only after the commit, so the caller never receives the OID of a copy that
// failed. A missing source comes back as the fetch's own error, which the duplicate window tests
// for.
store::Error duplicateMessage(abc::Context &db, const QString &sourceOid, const QString &newName, QString &newOid)
{
    newOid.clear();
    if (store::Error e = openMessages(db); !e.ok())
        return e;
    abc::FileManager &msg = Access_KM_MSG(db);
    abc::FileManager &dtl = Access_KM_MSGDTL(db);
    KM_MSG_Record &m = KM_MSG_RECORD(db);
    KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(db);
    msg.clearBuffer();
    m.OID = sourceOid;
    if (store::Error e = msg.fetch("PK_OID"); !e.ok())
        return e;
    // A copy by value, because m refers to the shared buffer; it is put back into the buffer
    // before the new values are laid over it.
    const KM_MSG_Record source = m;
    // Read to the end before the unit starts, since the insert loop below reuses the same
    // KM_MSGDTL buffer.
    const QStringList files = messageAttachments(db, sourceOid);
    store::Transaction unit(db.session(), { msg.fileName(), dtl.fileName() });
    if (!unit.ok())
        return unit.error();
    m = source;
    const QString oid = GV_CSYSTEM.GETOID(2).str();
    // The fields set from here on are the ones that differ from the source; body, subject, sender,
    // text type and module are carried over. The stamps are set directly and not through stamp, so
    // a copy of an MCA message is dated too.
    m.OID = oid;
    m.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
    m.TIME_UPDATED = rt::clockNow();
    m.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
    m.MSG_NAME = newName;
    if (store::Error e = msg.insert(); !e.ok())
        return e;
    for (const QString &file : files) {
        dtl.clearBuffer();
        // Each row needs an OID of its own as well as the new message's OID in SOID; only the path
        // is taken over.
        d.OID = GV_CSYSTEM.GETOID(2).str();
        d.SOID = oid;
        d.FILE_ATTACH = file;
        if (store::Error e = dtl.insert(); !e.ok())
            return e;
    }
    if (store::Error e = kmcrm::copyMessageFiles(db, sourceOid, oid); !e.ok())
        return e;
    if (store::Error e = unit.commit(); !e.ok())
        return e;
    newOid = oid;
    return {};
}

std::unique_ptr<ui::WindowManager> makeBrowseMessages(ui::WindowContext &context)
{
    return std::make_unique<BrowseMessagesWindow>(context);
}

int BrowseMessages()
{
    return ui::WindowManager::startThread(&makeBrowseMessages);
}

// Opens the form that fits the text type. Type T goes straight to the plain form with the record
// the caller left in the buffer. A type other than T or H opens nothing and leaves GLOBALRESPONSE
// as it was.
void UpdateMessageByType(ui::WindowContext &context, const QString &textType, std::int32_t request)
{
    abc::Context &db = kmsys::records(context);
    const QString type = rt::clip(textType);
    context.GLOBALREQUEST() = request;
    if (type == u"T") {
        UpdateMessage(context);
        return;
    }
    if (type != u"H")
        return;
    // An existing HTML message is read again by its OID, so the form gets the full stored record
    // and not just what the list left in the buffer. An insert has nothing to read.
    if (request == ui::ChangeRecord || request == ui::ViewRecord || request == ui::DeleteRecord) {
        (void)openMessages(db); // a failure has been shown; the read below then says so
        abc::FileManager &msg = Access_KM_MSG(db);
        // Saved first because clearBuffer wipes the OID that the fetch needs.
        const QString oid = KM_MSG_RECORD(db).OID.str();
        msg.clearBuffer();
        KM_MSG_RECORD(db).OID = oid;
        if (const store::Error e = msg.fetch("PK_OID"); !e.ok()) {
            rt::message(QStringLiteral("Unable to read message record.|") + e.text() + u'|' + e.driverText,
                rt::kInformationWindow, rt::Icon::Exclamation);
            // Tells the caller that nothing was changed, since no form ran to set a response.
            context.GLOBALRESPONSE() = ui::RequestCancelled;
            return;
        }
        if (request == ui::DeleteRecord) {
            // The plain form's delete: the standard confirmation, then the cascade.
            UpdateMessage(context);
            return;
        }
    }
    UpdateMessageHtml(context, request);
}

void UpdateMessage(ui::WindowContext &context)
{
    // Declared before the window that refers to it, so it outlives the window.
    ui::TableRows rows(Relate_KM_MSG(kmsys::records(context)));
    UpdateMessageWindow window(context, rows);
    window.run();
}

void UpdateMessageHtml(ui::WindowContext &context, std::int32_t request)
{
    // The request argument overrides whatever the context held, because the form reads its mode
    // from there.
    context.GLOBALREQUEST() = request;
    ui::TableRows rows(Relate_KM_MSG(kmsys::records(context)));
    UpdateMessageHtmlWindow window(context, rows);
    window.run();
}

// Takes no message argument: the source is the record in the KM_MSG buffer, which the caller must
// load first.
void DuplicateMsgRecord(ui::WindowContext &context)
{
    DuplicateMsgWindow window(context);
    window.run();
}

} // namespace kmcrm
