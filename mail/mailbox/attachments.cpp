/*
 * Lists the attachments of one stored mail and lets the user save the highlighted ones to a folder
 * or open one from a temporary folder. Init fills the list with names and part OIDs only; the
 * bytes are read again for each row when Save or Open runs. Both actions take the same path:
 * readPart fetches the content, safeAttachmentName turns the stored name into a plain file name,
 * and writeFile creates the file. They differ in the target folder, the permissions and how many
 * rows they handle.
 */
#include "mail/mailbox/attachments.h"

#include "mail/objects/mailstore.h"
#include "platform/abc/context.h"
#include "platform/office/desktop.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "util/shell.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>

namespace
{

// Each row carries its part's OID under this role, so two attachments with the same file name
// remain distinct.
constexpr int kOidRole = Qt::UserRole;
constexpr qsizetype kMaxNameLength = 200;

class AttachmentWindow : public ui::WindowManager
{
public:
    AttachmentWindow(ui::WindowContext &context, std::int16_t store, QString kind, QString messageOid)
        : WindowManager(context, QStringLiteral("ViewEmailAttachment"))
        , m_store(store == mailstore::PersonalStore ? mailstore::PersonalStore : mailstore::WorkgroupStore)
        , m_kind(rt::clip(kind))
        , m_oid(rt::clip(messageOid))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        errors().SetProcedureName(QStringLiteral("ViewEmailAttachment"));
        setTitle(QStringLiteral("Email Attachments"));
        window()->resize(520, 380);
        auto *hint = new QLabel(QStringLiteral("Highlight item to select file to save."), window());
        hint->setObjectName(QStringLiteral("HINT"));
        layout()->addWidget(hint);
        m_list = new QTreeWidget(window());
        m_list->setObjectName(QStringLiteral("LIST1"));
        m_list->setColumnCount(1);
        m_list->setHeaderLabels({ QStringLiteral("File name") });
        m_list->setRootIsDecorated(false);
        m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        layout()->addWidget(m_list, 1);

        auto *closeRow = new QHBoxLayout;
        closeRow->addStretch();
        layout()->addLayout(closeRow);
        addButton(
            QStringLiteral("CLOSE"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, closeRow);

        m_saveArea = new QWidget(window());
        auto *area = new QVBoxLayout(m_saveArea);
        area->setContentsMargins(0, 0, 0, 0);
        area->addWidget(new QLabel(QStringLiteral("Save file to folder:"), m_saveArea));
        auto *folderRow = new QHBoxLayout;
        area->addLayout(folderRow);
        m_folder = new QLineEdit(m_saveArea);
        m_folder->setObjectName(QStringLiteral("FILENAME"));
        m_folder->setMaxLength(255);
        folderRow->addWidget(m_folder, 1);
        layout()->addWidget(m_saveArea);
        addButton(
            QStringLiteral("CHOOSEFOLDER"), QStringLiteral("..."), [this] { chooseFolder(); }, folderRow);
        auto *actionRow = new QHBoxLayout;
        area->addLayout(actionRow);
        m_message = new QLabel(m_saveArea);
        m_message->setObjectName(QStringLiteral("MSG1"));
        actionRow->addWidget(m_message, 1);
        addButton(
            QStringLiteral("SAVE"), QStringLiteral("Save"), [this] { save(); }, actionRow);
        addButton(
            QStringLiteral("CALLLOOKUPWEB"), QStringLiteral("Open"), [this] { openFirst(); }, actionRow);

        m_folder->setText(withSeparator(office::documentsOrHome()));

        // For these two kinds the window only lists the names: the folder entry, Save and Open all
        // sit in m_saveArea and disappear with it.
        if (m_kind == QLatin1String("2") || m_kind == QLatin1String("3"))
            m_saveArea->hide();

        abc::Context &records = kmsys::records(context());
        (void)mailstore::open(records, m_store); // a failure has been shown; no parts are found
        std::vector<mailstore::Part> found = mailstore::parts(records, m_store, m_oid, QStringLiteral("A"));
        // The comparison is by character code, so "Zebra.txt" comes before "apple.pdf". Parts with
        // equal names keep the order in which the store returned them.
        std::stable_sort(found.begin(), found.end(),
            [](const mailstore::Part &a, const mailstore::Part &b) { return a.FILE_ATTACH < b.FILE_ATTACH; });
        for (const mailstore::Part &p : found) {
            auto *item = new QTreeWidgetItem(m_list, { p.FILE_ATTACH });
            item->setData(0, kOidRole, p.OID);
        }
        return rt::Level::Benign;
    }

private:
    // The user's documents folder where there is one, else the home folder: a folder that is not
    // there would only fail the first Save.
    static QString withSeparator(QString folder)
    {
        folder = rt::clip(folder);
        if (!folder.endsWith(u'/'))
            folder += u'/';
        return folder;
    }

    QList<QTreeWidgetItem *> highlighted() const
    {
        // Walks the rows from top to bottom instead of relying on the order of selection: after a
        // click on the fifth row and then the second, the second comes first. openFirst depends on
        // this to take the topmost row.
        QList<QTreeWidgetItem *> out;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i)
            if (m_list->topLevelItem(i)->isSelected())
                out.append(m_list->topLevelItem(i));
        return out;
    }

    std::optional<mailstore::Part> readPart(QTreeWidgetItem *item)
    {
        store::Error error;
        abc::Context &records = kmsys::records(context());
        std::optional<mailstore::Part> p
            = mailstore::partByOid(records, m_store, item->data(0, kOidRole).toString(), &error);
        // A written mail's file: the bytes kept with it, or its path's.
        if (p && mailstore::attachedByPath(*p)) {
            // Loads the bytes into the part itself, so callers use FILE_BLOB the same way for both
            // sorts of attachment. A failure resets the part and so shares the message below with
            // a part that was not found.
            error = mailstore::attachmentBytes(records, m_store, *p, p->FILE_BLOB);
            if (!error.ok())
                p.reset();
        }
        if (!p)
            rt::message(QStringLiteral("Unable to read attachment file ") + item->text(0) + QStringLiteral("|Error: ")
                    + error.text(),
                rt::kInformationWindow);
        return p;
    }

    static bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode, QString *why)
    {
        QFile f(path);
        // NewOnly makes the open fail when something already has this name, so a caller that means
        // to replace a file must remove it first.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *why = f.errorString();
            return false;
        }
        // Set while the file is still empty, so the content is not written under the default
        // permissions.
        f.setPermissions(mode);
        // QFile buffers its writes, so a full disk may show up only at the flush. The error text
        // is taken before close and remove, which can reset it, and the partial file is then
        // deleted.
        if (f.write(bytes) != bytes.size() || !f.flush()) {
            *why = f.errorString();
            f.close();
            f.remove();
            return false;
        }
        return true;
    }

    void chooseFolder()
    {
        rt::FileChoiceRequest request;
        request.kind = rt::FileChoiceKind::Folder;
        request.title = QStringLiteral("Choose A Folder");
        request.folder = rt::clip(m_folder->text());
        request.filter = QStringLiteral("All|*.*");
        if (const std::optional<QString> chosen = rt::chooseFile(request))
            m_folder->setText(withSeparator(*chosen));
    }

    void save()
    {
        int saved = 0;
        // The path is built by plain concatenation, so the folder needs its closing slash:
        // "/home/docs" becomes "/home/docs/". It is written back so that the entry shows the
        // folder in use.
        const QString folder = withSeparator(m_folder->text());
        m_folder->setText(folder);
        // Each row stands alone: one that cannot be read or written, or whose overwrite is
        // declined, is skipped and not counted. If two parts are both named "report.pdf", the
        // second meets the file just saved and asks before replacing it.
        for (QTreeWidgetItem *item : highlighted()) {
            const std::optional<mailstore::Part> part = readPart(item);
            if (!part)
                continue;
            const QString name = safeAttachmentName(part->FILE_ATTACH);
            const QString path = folder + name;
            const QFileInfo existing(path);
            // exists() follows links and is false for one whose target is gone; isSymLink()
            // catches that case, which would otherwise make the NewOnly open fail without a
            // question.
            if (existing.exists() || existing.isSymLink()) {
                if (!rt::confirm(QStringLiteral("File ") + name + QStringLiteral(" exists in folder") + folder
                            + QStringLiteral("|Overwrite?"),
                        rt::kInformationWindow, rt::Button::No))
                    continue;
                // A link is replaced, never followed; a folder of that name stays and the write fails.
                QFile::remove(path);
            }
            QString why;
            if (!writeFile(path, part->FILE_BLOB,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                    &why)) {
                rt::message(
                    QStringLiteral("Unable to process attachment file.|") + name + u'|' + why, rt::kInformationWindow);
                continue;
            }
            ++saved;
        }
        if (saved == 1)
            rt::message(
                QStringLiteral("1") + QStringLiteral(" file saved to folder ") + folder, rt::kInformationWindow);
        else if (saved == 0)
            rt::message(QStringLiteral("No file is saved to folder ") + folder, rt::kInformationWindow);
        else
            rt::message(
                QString::number(saved) + QStringLiteral(" files saved to folder ") + folder, rt::kInformationWindow);
        m_message->clear();
    }

    // Opens one file at most: the first highlighted row that can be read and written ends the
    // loop. A row that fails shows its message and the next one is tried; with nothing
    // highlighted, nothing happens.
    void openFirst()
    {
        for (QTreeWidgetItem *item : highlighted()) {
            const std::optional<mailstore::Part> part = readPart(item);
            if (!part)
                continue;
            const QString name = safeAttachmentName(part->FILE_ATTACH);
            // A folder of this Open's own: nothing another mail wrote can stand in for the file.
            rt::FileError error;
            const QString folder = rt::createTempDir(QStringLiteral("attachment"), &error);
            // Starts with the folder's error, because writeFile is not called when no folder was
            // created. Otherwise writeFile puts its own reason here when it fails.
            QString why = error.text();
            if (!folder.isEmpty()
                && writeFile(
                    folder + u'/' + name, part->FILE_BLOB, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &why)) {
                m_lastOpened = folder + u'/' + name;
                VQXAPI_SHELLEXECUTE(window(), QStringLiteral("Open"), m_lastOpened, QString(), folder, 1);
                return;
            }
            rt::message(
                QStringLiteral("Unable to process attachment file.|") + name + u'|' + why, rt::kInformationWindow);
        }
    }

    std::int16_t m_store;
    QString m_kind;
    QString m_oid;
    QTreeWidget *m_list = nullptr;
    QWidget *m_saveArea = nullptr;
    QLineEdit *m_folder = nullptr;
    QLabel *m_message = nullptr;
    QString m_lastOpened;
};

} // namespace

// Reduces a stored name to its last path component and drops what could hide or misplace the file.
// "docs/.report.pdf." loses "docs/", then the leading dot, then the trailing one, and gives
// "report.pdf". A name with nothing left, such as "..", becomes "attachment", so the result is not
// empty.
QString safeAttachmentName(const QString &name)
{
    QString base = name;
    // Takes the later of the two separators, since a name may use either style on any platform;
    // with neither present both searches give -1 and the name stays whole.
    const qsizetype slash = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (slash >= 0)
        base = base.mid(slash + 1);
    QString clean;
    for (const QChar c : base) {
        const QChar::Category cat = c.category();
        // Format characters include the marks that reverse text direction, which can make an
        // extension look like a different one. The colon is dropped because it has a special
        // meaning in Windows paths.
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Other_NotAssigned || c == u':')
            continue;
        clean += c;
    }
    clean = clean.trimmed();
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    while (clean.endsWith(u'.') || clean.endsWith(u' '))
        clean.chop(1);
    // Trims again because removing a leading dot can expose a space: ". a" becomes " a" and then
    // "a". The limit counts UTF-16 units and cuts from the end, so a longer name loses its
    // extension.
    clean = clean.trimmed().left(kMaxNameLength);
    return clean.isEmpty() ? QStringLiteral("attachment") : clean;
}

std::unique_ptr<ui::WindowManager> makeViewEmailAttachment(
    ui::WindowContext &context, std::int16_t store, const QString &kind, const QString &messageOid)
{
    return std::make_unique<AttachmentWindow>(context, store, kind, messageOid);
}

void ViewEmailAttachment(std::int16_t store, const QString &kind, const QString &messageOid)
{
    // The window works on this local context, so it has to be finished before the function
    // returns; the temporary window is destroyed at the end of the next statement, ahead of the
    // context.
    ui::WindowContext context;
    makeViewEmailAttachment(context, store, kind, messageOid)->run();
}
