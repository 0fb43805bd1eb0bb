/*
 * Writes a composed mail into one of two stores and runs the window in which it is written. Init
 * lets the subclass prepare the account and fill m_mail, builds the controls from m_mail and then
 * loads the document. OK goes the other way: the controls are copied into m_mail, the subclass
 * accepts and completes it, and storeComposedMail writes header, body part and attachment parts in
 * one transaction. m_mail is the state that window, subclass and storage share, so it has to be
 * filled before the controls are built and refreshed before it is stored.
 */
#include "mail/mailbox/composer.h"

#include "objects/mail/mailsvr.h"
#include "objects/mail/msgrule.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmoption.h"
#include "data/sharedfiles.h"
#include "data/system.h"
#include "mail/mailbox/attachments.h"
#include "mail/objects/mailstore.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/htmleditor.h"
#include "platform/ui/htmlpages.h"
#include "sys/records.h"
#include "sys/lookups/contacts.h"
#include "util/charsets.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace composer
{

namespace
{

const QString kCrLf = QStringLiteral("\r\n");
const QString kTail = QStringLiteral("\r\n</HTML>");

// Trailing blanks and letter case do not count, so a padded "A  " equals "a". The attachment walk
// uses it to see where the parts of one mail and one type end.
bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// Fills the header buffer for both stores. The store is tested at run time, so both branches at
// the end are compiled for both record types, and each type needs MSG_BYTES, SYSTEM1 and CHARSET.
template <class H> void writeHeader(H &h, std::int16_t store, const ComposedMail &mail, const QByteArray &body)
{
    // The id and the type are set for a new mail only. A changed mail keeps the ones that were
    // fetched into the buffer before this call.
    if (mail.insert) {
        h.OID = mail.OID;
        h.TYPE1 = "2";
    }
    h.TO_LIST = mail.TO_LIST;
    h.CC_LIST = mail.CC_LIST;
    h.BCC_LIST = mail.BCC_LIST;
    h.SUBJ = mail.SUBJ;
    h.MAIL_FROM = mail.MAIL_FROM;
    h.REPLY_TO = mail.REPLY_TO;
    // The clock is read once, so that the send fields, the receive fields and the text in
    // REC_DATE_STR show the same moment.
    const rt::Date date = rt::today();
    const rt::Time time = rt::clockNow();
    h.SEND_DATE = date;
    h.SEND_TIME = time;
    h.REC_DATE = date;
    h.REC_TIME = time;
    const QString datePicture = store == mailstore::WorkgroupStore ? QStringLiteral("@d8") : QStringLiteral("@d18");
    h.REC_DATE_STR = rt::FORMAT(date, datePicture) + u' ' + rt::FORMAT(time, QStringLiteral("@t4"));
    h.ACCOUNT = rt::clip(mail.MAIL_FROM).left(50);
    h.MAIL_FROM_ADDR = CMSGRULEOBJ::PARSEADDRESS(1, mail.TO_LIST);
    h.FILE_ATTACH = mail.attachments.isEmpty() ? 0 : 1;
    h.PRIORITY = 1;
    h.FLAG1 = mail.FLAG1;
    h.FOLDER_LOC = mail.FOLDER_LOC;
    // The stores keep the character set in different fields, so code that loads a mail has to read
    // it from the field of its own store. MSG_BYTES counts the UTF-8 bytes and not the characters:
    // an accented letter such as "é" adds two.
    if (store == mailstore::WorkgroupStore) {
        h.MSG_BYTES = static_cast<std::int32_t>(body.size());
        h.SYSTEM1 = mail.charset;
    } else {
        h.CHARSET = mail.charset;
    }
}

template <class H, class P>
store::Error writeMail(abc::Context &records, std::int16_t store, const ComposedMail &mail,
    const std::function<QString()> &newOid, StoreStep &step)
{
    // Set before the work it names, so that each early return leaves the caller the step that
    // failed. A store that cannot be opened therefore counts as a header failure.
    step = StoreStep::Header;
    abc::FileManager &headers = mailstore::headerFile(records, store);
    abc::FileManager &parts = mailstore::partFile(records, store);
    if (store::Error e = mailstore::open(records, store); !e.ok())
        return e;
    // Encoded once, because the header's size, the part's size and the stored blob must all
    // describe the same bytes.
    const QByteArray body = rt::clip(mail.html).toUtf8();
    // Covers the header and the part file together. An early return below leaves without reaching
    // the commit, and that is what keeps half a mail out of the store.
    store::Transaction unit(records.session(), { headers.fileName(), parts.fileName() });
    if (!unit.ok())
        return unit.error();

    H &h = headers.rec<H>();
    if (mail.insert) {
        headers.clearBuffer();
        writeHeader(h, store, mail, body);
        if (store::Error e = headers.insert(); !e.ok())
            return e;
    } else {
        // The stored header is fetched before it is filled, so the fields that writeHeader does
        // not touch, such as TYPE1, keep their stored values through the update.
        headers.clearBuffer();
        h.OID = mail.OID;
        if (store::Error e = headers.fetch("PK_OID"); !e.ok())
            return e;
        writeHeader(h, store, mail, body);
        if (store::Error e = headers.update(); !e.ok())
            return e;
    }
    // Kept aside so that the header buffer can be put back after the commit, whatever uses it
    // while the parts are written.
    const H written = h;

    step = StoreStep::Body;
    P &p = parts.rec<P>();
    // The body: the stored "H" part rewritten, else a new one.
    parts.clearBuffer();
    p.SOID = mail.OID;
    p.TYPE1 = "H";
    // The owner and the type set above are the key values of this fetch. Its outcome decides
    // further down whether the part is updated or inserted, so a mail that has a body part does
    // not get a second one here.
    const bool hasBody = parts.fetch("DK_SOID").ok();
    if (!hasBody) {
        // The buffer is cleared again after the failed fetch so that nothing of it gets into the
        // new part. That also blanks the owner and the type, which is why both are set a second
        // time.
        parts.clearBuffer();
        p.OID = newOid();
        p.SOID = mail.OID;
        p.TYPE1 = "H";
    }
    p.FILE_BLOB = body;
    p.BLOB_SIZE = static_cast<std::uint32_t>(body.size());
    if (store::Error e = hasBody ? parts.update() : parts.insert(); !e.ok())
        return e;

    step = StoreStep::Attachment;
    // Attachments: a stored part whose path is no longer listed goes; listed ones are kept.
    QStringList missing = mail.attachments;
    // The ids are collected first and the parts removed after the walk, because the removal
    // fetches into the same buffer and would disturb the walk.
    QStringList dropped;
    parts.clearBuffer();
    p.SOID = mail.OID;
    p.TYPE1 = "A";
    parts.setFrom(parts.info().keyIndex("DK_SOID"));
    // The key puts the parts of one owner and type next to each other, so the first part with
    // another owner or type ends the walk, as does a failed read.
    while (parts.next().ok() && sameText(p.SOID.str(), mail.OID) && sameText(p.TYPE1.str(), QStringLiteral("A"))) {
        const QString path = p.FILE_ATTACH.str();
        // With a and b stored and b and c listed, b is struck from missing and its part stays, a
        // goes to dropped, and c is left over to be inserted. One stored part strikes only one
        // entry, so a path listed twice is matched twice only if two parts hold it.
        const qsizetype listed = missing.indexOf(path);
        if (listed >= 0)
            missing.removeAt(listed);
        else
            dropped << p.OID.str();
    }
    // On the server a mail's files go to its database, for the workstation that sends, saves or
    // forwards it.
    const std::unique_ptr<kmdata::SharedFiles> files = mailstore::attachmentFiles(records, store);
    const bool keepFiles = files->inDatabase();
    // Each part is fetched again by its id, since the walk has left another record in the buffer
    // and both the file name and the removal need this one.
    for (const QString &oid : dropped) {
        parts.clearBuffer();
        p.OID = oid;
        if (store::Error e = parts.fetch("PK_OID"); !e.ok())
            return e;
        // Taken before the part is removed, while the buffer surely still holds its path. Kept
        // files are filed under the mail's id and this bare name, without the folder.
        const QString name = QFileInfo(p.FILE_ATTACH.str()).fileName();
        if (store::Error e = parts.remove(); !e.ok())
            return e;
        // 2 when nothing was kept for it.
        if (keepFiles && kmdata::plainFileName(name))
            if (store::Error e = files->remove(mail.OID, name); e && e.code != store::FileNotFound)
                return e;
    }
    for (const QString &path : missing) {
        parts.clearBuffer();
        p.OID = newOid();
        p.SOID = mail.OID;
        p.TYPE1 = "A";
        p.FILE_ATTACH = path;
        // The file itself is read when the mail is sent.
        p.BLOB_SIZE = 0;
        // The two stores' rows differ here, one zero byte against an empty blob, although
        // BLOB_SIZE is 0 in both.
        p.FILE_BLOB = store == mailstore::PersonalStore ? QByteArray(1, '\0') : QByteArray();
        if (store::Error e = parts.insert(); !e.ok())
            return e;
        QFile file(path);
        // A path that is no ordinary file at this moment still gets its part above; there is just
        // no content to put into the database.
        if (keepFiles && QFileInfo(file).isFile()) {
            // The size is tested before the file is opened, so a file over the limit is not read
            // into memory. Returning here gives up the whole mail, including the part just
            // inserted.
            if (file.size() > kmdata::SharedFiles::kMaxBytes || !file.open(QIODevice::ReadOnly))
                return store::Error::of(store::FileSystemError, path, QStringLiteral("cannot be kept"));
            if (store::Error e = files->put(mail.OID, QFileInfo(path).fileName(), file.readAll()); !e.ok())
                return e;
        }
    }
    // The step still reads Attachment at this point, so a commit that fails is reported as an
    // attachment failure.
    if (store::Error e = unit.commit(); !e.ok())
        return e;
    step = StoreStep::None;
    // The caller finds the stored mail in the buffer.
    h = written;
    return {};
}

} // namespace

// Ends after the HEAD element, with the HTML element still open: the caller adds the body and then
// kTail, which closes it.
QString htmlHead()
{
    return QStringLiteral("<HTML><HEAD>") + kCrLf
        + QStringLiteral("<META NAME=\"GENERATOR\" Content=\"KESTROVA HTML EDITOR\">") + kCrLf
        + QStringLiteral("<TITLE></TITLE></HEAD>") + kCrLf;
}

// Escaping comes first, since otherwise the "<br>" tags added below would be escaped as well.
// "a<b", a line break and "c" become "a&lt;b<br>c".
QString plainTextAsHtml(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    // The pair is replaced before the single CR, or one CR LF would turn into two line breaks.
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    escaped.replace(u'\r', u'\n');
    escaped.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
    return escaped;
}

// Init does not call this for a stored mail being changed, which brings its own document, so mode
// 9 needs no case here.
QString initialHtml(int mode, const QString &body, const QString &signature)
{
    switch (mode) {
    case 1:
    case 3:
        // The tag is looked for without its closing bracket, so that one with attributes is found
        // too, and in upper case, so that "<html" counts. Such a body is returned as it stands;
        // wrapping it would nest one document in another.
        if (body.toUpper().contains(QStringLiteral("<HTML")))
            return body;
        return htmlHead() + rt::clip(body) + kTail;
    case 2:
        // The quoted body is plain text, so it has to be escaped; an address in angle brackets
        // would otherwise be taken for a tag and vanish.
        return htmlHead() + QStringLiteral("<BODY>Original Message follows<br>") + QString(24, u'-')
            + QStringLiteral("<br>") + plainTextAsHtml(rt::clip(body)) + QStringLiteral("</BODY>") + kTail;
    default:
        // A signature of blanks counts as none. The two line breaks before a real one leave room
        // to write above it.
        if (!rt::clip(signature).isEmpty())
            return htmlHead() + QStringLiteral("<BODY><br><br>") + rt::clip(signature) + QStringLiteral("</BODY>")
                + kTail;
        return htmlHead() + QStringLiteral("<BODY></BODY>") + kTail;
    }
}

QString optionSignature()
{
    return GV_CKMOPTION.KMGRP.USESIGNATURE == 1 ? rt::clip(GV_CKMOPTION.KMGRP.SIGNATUREBLOCK.str()) : QString();
}

QString defaultCharset()
{
    const QString set = rt::clip(GV_CKMOPTION.KMGRP.MIMETEXTCHARSET.str());
    return set.isEmpty() ? QStringLiteral("iso-8859-1") : set;
}

// Chooses the pair of record types that belongs to the store. Every store other than
// WorkgroupStore is treated as the personal one.
store::Error storeComposedMail(abc::Context &records, std::int16_t store, const ComposedMail &mail, StoreStep *failed,
    const std::function<QString()> &newOid)
{
    const std::function<QString()> draw = newOid ? newOid : [] { return GV_CSYSTEM.GETOID(2).str(); };
    StoreStep step = StoreStep::Header;
    const store::Error e = store == mailstore::WorkgroupStore
        ? writeMail<kmdata::KM_RECMAIL_Record, kmdata::KM_RECMATH_Record>(records, store, mail, draw, step)
        : writeMail<kmdata::KM_PMBOXM_Record, kmdata::KM_PMBOXF_Record>(records, store, mail, draw, step);
    // The pointer is optional and is written on success too, so a value left from an earlier call
    // cannot be mistaken for a failure.
    if (failed)
        *failed = e.ok() ? StoreStep::None : step;
    return e;
}

// The stored name came with a mail, so it is made into a plain file name before it is joined to
// the folder; a path inside it could otherwise lead elsewhere.
QString forwardTargetPath(const QString &folder, const QString &storedName)
{
    const QString name = safeAttachmentName(storedName);
    // exists() follows a link and says no when the link's target is gone. Testing for the link
    // itself keeps such a name from being used, since writing to it would go through to the
    // target.
    const auto taken = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    QString path = folder + name;
    if (!taken(path))
        return path;
    // Only the last extension is split off: "report.tar.gz" becomes "report.tar(1).gz". A name
    // without an extension gets the number at its end, so "notes" becomes "notes(1)".
    const QFileInfo parts(name);
    const QString base = parts.completeBaseName().isEmpty() ? name : parts.completeBaseName();
    const QString extension = parts.completeBaseName().isEmpty() || parts.suffix().isEmpty()
        ? QString()
        : QStringLiteral(".") + parts.suffix();
    for (int n = 1; n <= 200; ++n) {
        path = folder + base + u'(' + QString::number(n) + u')' + extension;
        if (!taken(path))
            return path;
    }
    // Every numbered name is used: a fresh one, since the files there belong to other mails.
    for (int n = 0;; ++n) {
        // Each pass draws a new object id, so the loop ends at the first name that is free.
        path = folder + base + u'(' + rt::clip(GV_CSYSTEM.GETOID(2).str()) + u')' + extension;
        if (!taken(path))
            return path;
    }
}

// The base class is initialised before the members, so it reads setup.procedure before setup is
// moved into m_setup.
MailComposer::MailComposer(
    ui::WindowContext &context, Setup setup, int mode, QString body, QString subject, QString recipients)
    : WindowManager(context, setup.procedure)
    , m_body(std::move(body))
    , m_subject(std::move(subject))
    , m_recipients(std::move(recipients))
    , m_setup(std::move(setup))
    , m_mode(mode)
{
    setRemembersPlacement(true);
}

MailComposer::~MailComposer() = default;

abc::Context &MailComposer::records() const
{
    return kmsys::records(context());
}

// The servers object is local, so the sender and the reply address are copied out of the account
// before it goes. The queue is also tested for being empty, because front() needs an entry.
bool MailComposer::takeDefaultSender()
{
    CMAILSVROBJ servers(records());
    servers.INIT(GV_CSYSTEM);
    servers.LOADSERVERS(2);
    if (!servers.HASDEFAULT(1) || servers.MAILSVRQ.empty())
        return false;
    const kmdata::KM_WSVR_Record &account = servers.MAILSVRQ.front().REC;
    m_from = rt::clip(account.USER_NAME.str()) + QStringLiteral(" <") + rt::clip(account.EMAIL.str())
        + QStringLiteral(">");
    m_replyTo = account.REPLY_TO.str();
    return true;
}

rt::Level MailComposer::Init()
{
    errors().SetProcedureName(m_setup.procedure);
    // An open that fails has been shown; what the window reads then finds nothing.
    (void)mailstore::open(records(), m_setup.store);
    // Runs before any control exists, so a composer without an account ends here with Fatal.
    if (!prepare())
        return rt::Level::Fatal;
    // Set before the stored mail is loaded and once more after it, because a stored mail may carry
    // a blank character set.
    m_mail.charset = defaultCharset();
    if (changing()) {
        m_mail.insert = false;
        loadChanged();
        if (rt::clip(m_mail.charset).isEmpty())
            m_mail.charset = defaultCharset();
    } else {
        m_mail.insert = true;
        // Drawn when the window opens and not at each save, so a second OK after a failed save
        // stores under the same id.
        m_mail.OID = GV_CSYSTEM.GETOID(2).str();
        m_mail.TO_LIST = m_recipients;
        m_mail.SUBJ = m_subject;
        // Called after the recipients and the subject are in m_mail, so the subclass can read them
        // or replace them.
        primeNew();
    }
    // The controls take their first values from m_mail, so it must be complete by now. The
    // document follows, since m_pages is created in here.
    buildWindow();
    m_pages->setDocumentHtml(changing() ? m_storedHtml : initialHtml(m_mode, m_body, optionSignature()));
    setTitle(changing() ? m_setup.changeTitle : m_setup.newTitle);
    m_pages->editor()->focusDocument();
    return rt::Level::Benign;
}

// The object names matter: ok() reads the From, Reply to and Bcc entries by name, and
// draftChecked() finds its box by name. A name changed here has to be changed there as well.
void MailComposer::buildWindow()
{
    window()->resize(760, 560);
    auto *top = new QGridLayout;
    layout()->addLayout(top);
    QAbstractButton *toButton = addButton(
        QStringLiteral("LOOKUPEMAILADDR"), QStringLiteral("To:"), [this] { lookUpAddresses(); }, nullptr);
    toButton->setToolTip(QStringLiteral("Look up email address"));
    top->addWidget(toButton, 0, 0);
    m_to = new QLineEdit(m_mail.TO_LIST, window());
    m_to->setObjectName(QStringLiteral("TO_LIST"));
    m_to->setMaxLength(8096);
    top->addWidget(m_to, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Subject:"), window()), 1, 0);
    m_subjectEdit = new QLineEdit(m_mail.SUBJ, window());
    m_subjectEdit->setObjectName(QStringLiteral("SUBJ"));
    m_subjectEdit->setMaxLength(255);
    top->addWidget(m_subjectEdit, 1, 1);
    auto *buttons = new QVBoxLayout;
    top->addLayout(buttons, 0, 2, 2, 1);
    auto *okRow = new QHBoxLayout;
    buttons->addLayout(okRow);
    addButton(
        QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); }, okRow);
    addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, okRow);
    if (m_setup.draftBox) {
        auto *draft = new QCheckBox(QStringLiteral("Save as draft"), window());
        draft->setObjectName(QStringLiteral("SAVE_AS_DRAFT"));
        draft->setChecked(m_setup.draftFlag);
        buttons->addWidget(draft);
    }

    m_pages = new ui::HtmlPages(
        QStringLiteral("&Edit Email"), QStringLiteral("&HTML Source"), QStringLiteral("&Preview Email"), window());
    layout()->addWidget(m_pages, 1);

    auto *setRow = new QHBoxLayout;
    setRow->addWidget(new QLabel(QStringLiteral("Character Set:"), m_pages));
    auto *charsets = new QComboBox(m_pages);
    charsets->setObjectName(QStringLiteral("CHARSET"));
    WINCHARSETQUEUE sets;
    VQXAPI_BUILDCHARSETQUEUE(sets);
    for (const WINCHARSETROW &s : sets)
        charsets->addItem(rt::clip(s.MIMENAME.str()) + QStringLiteral(" - ") + rt::clip(s.DESCRIPTION.str()),
            rt::clip(s.MIMENAME.str()));
    // Matched without regard to case, so a stored "UTF-8" finds an entry "utf-8". A set that is
    // not in the list is added at the end, where the last index then selects it.
    const int chosen = charsets->findData(rt::clip(m_mail.charset), Qt::UserRole, Qt::MatchFixedString);
    if (chosen < 0 && !rt::clip(m_mail.charset).isEmpty())
        charsets->addItem(rt::clip(m_mail.charset), rt::clip(m_mail.charset));
    charsets->setCurrentIndex(chosen >= 0 ? chosen : charsets->count() - 1);
    // Connected after the first selection, so opening the window does not overwrite the stored
    // spelling of the character set; only a later change does.
    QObject::connect(charsets, &QComboBox::currentIndexChanged, charsets,
        [this, charsets](int index) { m_mail.charset = charsets->itemData(index).toString(); });
    setRow->addWidget(charsets, 1);
    m_pages->editLayout()->insertLayout(1, setRow);

    auto *header = new QWidget(m_pages);
    auto *headerForm = new QFormLayout(header);
    // Setting the maximum length also cuts a longer text that is already in the entry, so an
    // overlong value is shortened as soon as the window opens.
    const auto entry = [&](const QString &prompt, const QString &name, const QString &value, int width) {
        auto *e = new QLineEdit(value, header);
        e->setObjectName(name);
        e->setMaxLength(width);
        headerForm->addRow(prompt, e);
    };
    entry(QStringLiteral("From:"), QStringLiteral("MAIL_FROM"), m_mail.MAIL_FROM,
        m_setup.store == mailstore::WorkgroupStore ? 100 : 255);
    entry(QStringLiteral("Reply to:"), QStringLiteral("REPLY_TO"), m_mail.REPLY_TO, 100);
    entry(QStringLiteral("Bcc list:"), QStringLiteral("BCC_LIST"), m_mail.BCC_LIST, 8196);
    m_pages->addTab(header, QStringLiteral("Email Header"));

    auto *files = new QWidget(m_pages);
    auto *filesBox = new QVBoxLayout(files);
    m_files = new QTreeWidget(files);
    m_files->setObjectName(QStringLiteral("ATTACHMENTS"));
    m_files->setColumnCount(1);
    m_files->setHeaderLabels({ QStringLiteral("File Name") });
    m_files->setRootIsDecorated(false);
    m_files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    filesBox->addWidget(m_files, 1);
    auto *fileButtons = new QHBoxLayout;
    filesBox->addLayout(fileButtons);
    addButton(
        QStringLiteral("ADD"), QStringLiteral("Add"), [this] { addAttachments(); }, fileButtons);
    addButton(
        QStringLiteral("REMOVE"), QStringLiteral("Remove"), [this] { removeAttachments(); }, fileButtons);
    fileButtons->addStretch();
    m_pages->addTab(files, QStringLiteral("&Attachments"));
    setAttachments(m_mail.attachments);
}

// Without the box in the setup the lookup yields no check box, and the answer is false.
bool MailComposer::draftChecked() const
{
    auto *box = qobject_cast<QCheckBox *>(control(QStringLiteral("SAVE_AS_DRAFT")));
    return box && box->isChecked();
}

// Once the tree exists it holds the current list, and m_mail.attachments may lag behind until OK.
// Before that the list in m_mail is the only one.
QStringList MailComposer::attachments() const
{
    QStringList paths;
    if (!m_files)
        return m_mail.attachments;
    for (int i = 0; i < m_files->topLevelItemCount(); ++i)
        paths << m_files->topLevelItem(i)->text(0);
    return paths;
}

// May be called before the window is built, for instance while a stored mail is loaded: the list
// then waits in m_mail, and buildWindow passes it in again to fill the tree.
void MailComposer::setAttachments(const QStringList &paths)
{
    m_mail.attachments = paths;
    if (!m_files)
        return;
    m_files->clear();
    for (const QString &path : paths)
        new QTreeWidgetItem(m_files, { path });
}

void MailComposer::lookUpAddresses()
{
    // A blank result leaves the addresses already typed as they are.
    const QString chosen = Valid_ContactEmail(context(), m_to->text().left(8096));
    if (!chosen.isEmpty())
        m_to->setText(chosen);
}

void MailComposer::addAttachments()
{
    const std::optional<QStringList> chosen = rt::chooseOpenFiles(QStringLiteral("Choose attachment files"));
    if (!chosen) {
        control(QStringLiteral("ADD"))->setFocus();
        return;
    }
    // Added to the tree only; ok() copies the tree's list into m_mail.
    for (const QString &path : *chosen)
        new QTreeWidgetItem(m_files, { path });
}

void MailComposer::removeAttachments()
{
    // The marked entries are the selected ones.
    qDeleteAll(m_files->selectedItems());
}

// Everything is copied into m_mail first, since acceptable() and completeMail() judge and complete
// that and not the controls. CC_LIST has no control here and keeps what the subclass gave it.
void MailComposer::ok()
{
    m_mail.html = m_pages->documentHtml();
    m_mail.TO_LIST = m_to->text();
    m_mail.SUBJ = m_subjectEdit->text();
    m_mail.MAIL_FROM = fieldText(QStringLiteral("MAIL_FROM"));
    m_mail.REPLY_TO = fieldText(QStringLiteral("REPLY_TO"));
    m_mail.BCC_LIST = fieldText(QStringLiteral("BCC_LIST"));
    m_mail.attachments = attachments();
    if (!acceptable())
        return;
    completeMail();
    StoreStep failed = StoreStep::None;
    if (store::Error e = storeComposedMail(records(), m_setup.store, m_mail, &failed); !e.ok()) {
        // Nothing of the mail was kept: the window stays open with everything the user wrote.
        const QString what = failed == StoreStep::Attachment ? m_setup.attachmentError
            : failed == StoreStep::Body                      ? QStringLiteral("Unable to save email body record.")
                                        : QStringLiteral("Unable to save the mail message record.");
        rt::message(what + QStringLiteral("||Error: ") + e.text().left(512), QStringLiteral("Error"));
        return;
    }
    // Called before the window is asked to close, while the stored header is in the store's record
    // buffer for the subclass to use.
    stored();
    post(ui::RequestCompleted);
}

} // namespace composer
