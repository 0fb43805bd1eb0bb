#include "crm/mailcentre/mailclientwindow.h"

#include "crm/mailcentre/mailclientcomposer.h"
#include "objects/mail/mailfolders.h"
#include "crm/mailcentre/mailfolderwindows.h"
#include "crm/mailcentre/mailstorewindow.h"
#include "crm/mailcentre/outboxsend.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/lookups/mailfolder.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>

#include <algorithm>

using namespace kmdata;

namespace kmcrm
{

namespace
{

constexpr qsizetype kPreviewChars = 200000;

bool before(const MailClientRow &a, const MailClientRow &b)
{
    return a.date != b.date ? a.date < b.date : a.time < b.time;
}

MailClientRow rowOf(const KM_RECMAIL_Record &m, const CMSGRULEOBJ &folders)
{
    MailClientRow r;
    r.date = m.REC_DATE;
    r.time = m.REC_TIME;
    r.address = folders
                    .ADDRESSTEXT(
                        rt::clip(m.TYPE1.str()), rt::clip(m.MAIL_FROM.str()), rt::clip(m.TO_LIST.str()), m.FOLDER_LOC)
                    .left(100);
    r.subject = rt::clip(m.SUBJ.str());
    r.oid = rt::clip(m.OID.str());
    r.attachment = m.FILE_ATTACH != 0;
    r.unread = m.FLAG1.str() == u"U";
    return r;
}

class EmailClientWindow : public MailStoreWindow
{
public:
    explicit EmailClientWindow(ui::WindowContext &context)
        : MailStoreWindow(context, QStringLiteral("EmailClient"), kPreviewChars)
        , m_tree(std::make_unique<kmsys::MailFolderTree>(m_db))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Workgroup Email Client"));
        if (!openStore() || !m_tree->build())
            return rt::Level::Fatal;
        buildControls();
        renderTree(0);
        if (m_folders.INBOX_FNO != 0) {
            m_folder = m_folders.INBOX_FNO;
            refill();
        }
        return rt::Level::Benign;
    }

    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        if (event == ui::WindowEvent::UserEvent) {
            // The list is being read on this context: the event waits for the end of the pass.
            if (m_filling)
                m_pending.push_back(value);
            else
                mailEvent(value);
        }
        return WindowManager::TakeWindowEvent(event, value);
    }

private:
    void buildControls()
    {
        window()->resize(900, 600);
        addCommandRow(false);

        auto *split = new QSplitter(Qt::Horizontal, window());
        auto *left = new QWidget(split);
        auto *leftLayout = new QVBoxLayout(left);
        leftLayout->setContentsMargins(0, 0, 0, 0);
        leftLayout->addWidget(new QLabel(QStringLiteral("Folder:"), left));
        m_view = new QTreeWidget(left);
        m_view->setObjectName(QStringLiteral("Folder"));
        m_view->setHeaderHidden(true);
        leftLayout->addWidget(m_view, 1);

        // The list and the preview share a splitter, so the list always ends just above the preview.
        auto *right = new QSplitter(Qt::Vertical, split);
        m_list = new QTreeWidget(right);
        m_list->setObjectName(QStringLiteral("MailList"));
        m_list->setRootIsDecorated(false);
        m_list->setUniformRowHeights(true);
        m_list->setHeaderLabels(
            { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("From"), QStringLiteral("Subject") });
        for (const auto &[column, units] : { std::pair { 0, 50 }, std::pair { 1, 38 }, std::pair { 2, 151 } })
            m_list->setColumnWidth(column, dialogUnitsWide(m_list, units) + 8);
        m_list->setContextMenuPolicy(Qt::CustomContextMenu);
        buildPreview(right);
        split->setStretchFactor(1, 1);
        split->setSizes({ 180, 720 });
        layout()->addWidget(split, 1);

        auto *countRow = new QHBoxLayout;
        countRow->addWidget(new QLabel(QStringLiteral("Total emails:"), window()));
        m_count = new QLabel(QStringLiteral("0"), window());
        m_count->setObjectName(QStringLiteral("Total"));
        countRow->addWidget(m_count);
        countRow->addStretch();
        layout()->addLayout(countRow);

        QObject::connect(m_view, &QTreeWidget::itemExpanded, m_view, [this](QTreeWidgetItem *item) {
            if (!m_rendering) {
                const int r = item->data(0, Qt::UserRole).toInt();
                m_tree->expand(r);
                renderTree(r);
            }
        });
        QObject::connect(m_view, &QTreeWidget::itemCollapsed, m_view, [this](QTreeWidgetItem *item) {
            if (!m_rendering) {
                const int r = item->data(0, Qt::UserRole).toInt();
                m_tree->collapse(r);
                renderTree(r);
            }
        });
        QObject::connect(m_view, &QTreeWidget::itemActivated, m_view, [this] { folderChosen(); });
        QObject::connect(m_view, &QTreeWidget::itemClicked, m_view, [this] { folderChosen(); });
        QObject::connect(m_list, &QTreeWidget::currentItemChanged, m_list, [this] { previewSelected(); });
        QObject::connect(m_list, &QTreeWidget::itemActivated, m_list, [this] { markRead(); });
        QObject::connect(m_list, &QWidget::customContextMenuRequested, m_list,
            [this](const QPoint &at) { popup(m_list->viewport(), at, m_folder == m_folders.DELETEDITEMS_FNO); });
        m_focusFilter = std::make_unique<FocusFilter>(this);
        window()->installEventFilter(m_focusFilter.get());
    }

    // The tree is built again whenever the window gains focus: another window may have changed
    // the folders meanwhile.
    class FocusFilter : public QObject
    {
    public:
        explicit FocusFilter(EmailClientWindow *owner)
            : m_owner(owner)
        {
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::WindowActivate)
                m_owner->gainFocus();
            return QObject::eventFilter(watched, event);
        }

    private:
        EmailClientWindow *m_owner;
    };

    void gainFocus()
    {
        const int row = treeRow();
        const auto &entries = m_tree->entries();
        const bool picked = row > 0 && row < int(entries.size());
        const int depth = picked ? entries[std::size_t(row)].depth() : 0;
        const std::int64_t position = picked ? entries[std::size_t(row)].position : 0;
        m_tree->build();
        renderTree(picked ? m_tree->find(depth, position) : -1);
    }

    int treeRow() const
    {
        const QTreeWidgetItem *item = m_view->currentItem();
        return item ? item->data(0, Qt::UserRole).toInt() : -1;
    }

    void renderTree(int highlightRow)
    {
        m_rendering = true;
        kmsys::fillTreeWidget(*m_tree, m_view, m_items);
        if (highlightRow >= 0 && highlightRow < int(m_items.size()))
            m_view->setCurrentItem(m_items[std::size_t(highlightRow)]);
        else if (!m_items.empty() && highlightRow != -1)
            m_view->setCurrentItem(m_items.front());
        m_rendering = false;
    }

    void folderChosen()
    {
        const int row = treeRow();
        if (row < 0 || m_filling)
            return;
        m_tree->pick(row);
        if (row > 0 && m_tree->pickedNumber() != 0) {
            m_folder = m_tree->pickedNumber();
            m_folderName = m_tree->pickedName();
        }
        refill();
    }

    // One pass over the folder's key. The count and the subject read go to the status bar as it
    // runs and other windows are served between rows, so a large folder never freezes the program.
    void refill()
    {
        m_list->clear();
        m_rows.clear();
        m_count->setText(QStringLiteral("0"));
        m_list->headerItem()->setText(
            2, showsRecipients(m_folders, m_folder) ? QStringLiteral("To") : QStringLiteral("From"));
        m_filling = true;
        QElapsedTimer shown;
        shown.start();
        m_rows = mailClientRows(m_db, m_folders, m_folder, [&](int count, const QString &subject) {
            if (shown.elapsed() < 50)
                return;
            shown.restart();
            showFrameStatus(QString::number(count) + QStringLiteral("  ") + subject.left(40));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        showFrameStatus(QString());
        m_filling = false;
        QList<QTreeWidgetItem *> items;
        items.reserve(qsizetype(m_rows.size()));
        for (const MailClientRow &r : m_rows)
            items.append(itemOf(r));
        m_list->addTopLevelItems(items);
        m_count->setText(QString::number(m_rows.size()));
        if (m_list->topLevelItemCount() > 0)
            m_list->setCurrentItem(m_list->topLevelItem(0));
        previewSelected();
        const std::vector<QVariant> pending = std::exchange(m_pending, {});
        for (const QVariant &value : pending)
            mailEvent(value);
    }

    QTreeWidgetItem *itemOf(const MailClientRow &r) const
    {
        auto *item = new QTreeWidgetItem(
            { rt::FORMAT(r.date, m_datePicture), rt::FORMAT(r.time, QStringLiteral("@t3")), r.address, r.subject });
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        styleItem(item, r.unread);
        return item;
    }

    // Unread mails are bold.
    static void styleItem(QTreeWidgetItem *item, bool unread)
    {
        for (int c = 0; c < item->columnCount(); ++c) {
            QFont font = item->font(c);
            font.setBold(unread);
            item->setFont(c, font);
        }
    }

    int currentRow() const
    {
        QTreeWidgetItem *item = m_list->currentItem();
        const int row = item ? m_list->indexOfTopLevelItem(item) : -1;
        return row < int(m_rows.size()) ? row : -1;
    }

    const MailClientRow *selected() const
    {
        const int row = currentRow();
        return row >= 0 ? &m_rows[std::size_t(row)] : nullptr;
    }

    void previewSelected()
    {
        const MailClientRow *r = selected();
        preview(r ? r->oid : QString(), r && r->attachment);
    }

    void markRead()
    {
        const int row = currentRow();
        if (row < 0 || !fetchMail(m_rows[std::size_t(row)].oid) || KM_RECMAIL_RECORD(m_db).FLAG1.str() == u"R")
            return;
        KM_RECMAIL_RECORD(m_db).FLAG1 = "R";
        if (Access_KM_RECMAIL(m_db).update().ok()) {
            m_rows[std::size_t(row)].unread = false;
            styleItem(m_list->topLevelItem(row), false);
        }
    }

    void removeRow(int row)
    {
        delete m_list->takeTopLevelItem(row);
        m_rows.erase(m_rows.begin() + row);
        if (row < m_list->topLevelItemCount())
            m_list->setCurrentItem(m_list->topLevelItem(row));
        m_count->setText(QString::number(m_rows.size()));
        if (m_rows.empty())
            previewSelected();
    }

    void runCommand(const QString &name, bool) override
    {
        const MailClientRow *r = selected();
        const QString oid = r ? r->oid : QString();
        if (messageCommand(name)) {
            return;
        } else if (name == u"New Mail" || name == u"NewMail") {
            UpdateMailClientNewHtml(context(), 0, QString(), QString(), QString());
            if (m_folder == m_folders.OUTBOX_FNO)
                refill();
        } else if (name == u"Reply") {
            if (r)
                reply(r->oid, r->subject, r->address);
        } else if (name == u"Delete") {
            const int row = currentRow();
            if (deleteMail(oid, QStringLiteral("Confirm to delete this mail record.")))
                removeRow(row);
        } else if (name == u"Move to Folder") {
            const int row = currentRow();
            std::int32_t to = 0;
            if (moveMail(oid, to) && to != m_folder)
                removeRow(row);
        } else if (name == u"Manage Folder" || name == u"ManageFolder") {
            ManageMailFolder(context());
            m_tree = std::make_unique<kmsys::MailFolderTree>(m_db);
            m_tree->build();
            renderTree(0);
        } else if (name == u"Empty Folder") {
            if (m_folder != m_folders.DELETEDITEMS_FNO)
                return;
            EmptyMailFolder(context(), m_folderName, 0, m_folder);
            refill();
        } else if (name == u"Receive") {
            receive();
        } else if (name == u"Send") {
            SendStmpEmailOutbox(QStringLiteral("0"));
        } else if (name == u"EditMail") {
            editMail();
        } else if (name == u"Refresh") {
            refill();
        }
    }

    void editMail()
    {
        if (m_folder != m_folders.OUTBOX_FNO) {
            rt::message(QStringLiteral("Only email message in Outbox can be edited."));
            return;
        }
        const MailClientRow *r = selected();
        if (!r || !fetchMail(r->oid))
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read email record."));
        else
            UpdateMailClientNewHtml(context(), 9, QString(), QString(), QString());
        refill();
    }

    void mailEvent(const QVariant &value)
    {
        const QVariantList pair = value.toList();
        const int code = pair.value(0).toInt();
        const QString oid = rt::clip(pair.value(1).toString());
        if (code == 1152)
            mailAdded(oid);
        else if (code == 1153)
            mailSent(oid);
    }

    // The event's own value names the mail: a second mail stored before this event is handled
    // cannot take its place.
    void mailAdded(const QString &oid)
    {
        if (oid.isEmpty() || !fetchMail(oid))
            return;
        const KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(m_db);
        if (m.FOLDER_LOC != m_folder)
            return;
        for (const MailClientRow &r : m_rows)
            if (r.oid == oid)
                return;
        const MailClientRow row = rowOf(m, m_folders);
        const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), row, before);
        const int index = int(at - m_rows.begin());
        m_rows.insert(at, row);
        m_list->insertTopLevelItem(index, itemOf(row));
        m_count->setText(QString::number(m_rows.size()));
        if (m_rows.size() == 1) {
            m_list->setCurrentItem(m_list->topLevelItem(0));
            previewSelected();
        }
    }

    void mailSent(const QString &oid)
    {
        if (m_folder != m_folders.OUTBOX_FNO || oid.isEmpty())
            return;
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].oid == oid) {
                removeRow(int(i));
                return;
            }
    }

    std::unique_ptr<kmsys::MailFolderTree> m_tree;
    std::int32_t m_folder = 0;
    QString m_folderName = QStringLiteral("Inbox-General");
    std::vector<MailClientRow> m_rows;
    const QString m_datePicture = GV_CSYSTEM.datePicture();
    bool m_filling = false;
    std::vector<QVariant> m_pending;

    QTreeWidget *m_view = nullptr;
    std::vector<QTreeWidgetItem *> m_items;
    bool m_rendering = false;
    QTreeWidget *m_list = nullptr;
    QLabel *m_count = nullptr;
    std::unique_ptr<QObject> m_focusFilter;
};

} // namespace

bool showsRecipients(const CMSGRULEOBJ &folders, std::int32_t folderNo)
{
    return folderNo != 0 && (folderNo == folders.OUTBOX_FNO || folderNo == folders.SENTITEMS_FNO);
}

std::vector<MailClientRow> mailClientRows(abc::Context &db, const CMSGRULEOBJ &folders, std::int32_t folderNo,
    const std::function<void(int, const QString &)> &onRow)
{
    std::vector<MailClientRow> out;
    abc::FileManager &mails = Access_KM_RECMAIL(db);
    if (GV_CHKOPEN.OPENFILE(mails))
        return out;
    KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(db);
    mails.clearBuffer();
    m.FOLDER_LOC = folderNo;
    mails.setFrom(mails.info().keyIndex("DK_FOLDER_LOC"), 1);
    while (mails.next().ok() && m.FOLDER_LOC == folderNo) {
        out.push_back(rowOf(m, folders));
        if (onRow)
            onRow(int(out.size()), out.back().subject);
    }
    // The key holds them in date and time order already; equal stamps keep the order read.
    std::stable_sort(out.begin(), out.end(), before);
    return out;
}

std::unique_ptr<ui::WindowManager> makeEmailClient(ui::WindowContext &context)
{
    return std::make_unique<EmailClientWindow>(context);
}

void EmailClient()
{
    MailboxThread = ui::WindowManager::startThread(&makeEmailClient);
}

} // namespace kmcrm
