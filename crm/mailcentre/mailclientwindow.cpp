#include "crm/mailcentre/mailclientwindow.h"

#include "crm/mailcentre/mailclientcomposer.h"
#include "objects/mail/mailfolders.h"
#include "crm/mailcentre/mailfolderwindows.h"
#include "crm/mailcentre/mailstorewindow.h"
#include "crm/mailcentre/outboxsend.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/lookups/mailfolder.h"

#include <QBoxLayout>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>

using namespace kmdata;

namespace kmcrm
{

namespace
{

constexpr qsizetype kPreviewChars = 200000;

// A folder's mails in received date and time order, read a page at a time by key position; unread
// mails are bold.
class ClientBrowse : public ui::BrowseClass
{
public:
    ClientBrowse(ui::WindowManager &window, ui::TableRows &rows)
        : BrowseClass(window, rows, rows)
        , m_flag(rows.indexOf(QStringLiteral("FLAG1")))
        , m_oid(rows.indexOf(QStringLiteral("OID")))
        , m_attachment(rows.indexOf(QStringLiteral("FILE_ATTACH")))
    {
    }

    // Beyond the four columns shown, each row keeps its mail's OID and attachment flag: a command
    // names the mail of its row even when another user removed it meanwhile.
    static constexpr int kOid = 4;
    static constexpr int kAttachment = 5;

    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        BrowseClass::SetQueueRecord(row, record);
        record.texts.append(rt::clip(row.text(m_oid)));
        record.texts.append(row.text(m_attachment).toInt() != 0 ? QStringLiteral("1") : QString());
        record.bold = row.text(m_flag).startsWith(u'U');
    }

private:
    int m_flag;
    int m_oid;
    int m_attachment;
};

// What the window holds of the selected mail, as the list read it.
struct SelectedMail {
    QString oid;
    QString subject;
    QString address; // the From or To text the list shows
    bool attachment = false;
};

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
        m_rows = std::make_unique<ui::TableRows>(Relate_KM_RECMAIL(m_db));
        if (!m_rows->openResult().ok())
            return rt::Level::Fatal;
        m_folder = m_folders.INBOX_FNO;
        buildControls();
        renderTree(0);
        refill();
        return rt::Level::Benign;
    }

    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        if (event == ui::WindowEvent::UserEvent)
            mailEvent(value);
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
        auto *right = new QSplitter(Qt::Vertical, split);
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

        buildBrowse();
        // The list and the preview share a splitter, so the list always ends just above the preview.
        QTableView *list = m_browse->view();
        layout()->removeWidget(list);
        list->setObjectName(QStringLiteral("MailList"));
        right->addWidget(list);
        buildPreview(right);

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
        QObject::connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, m_receiver.get(), [this] {
            if (!m_filling)
                previewSelected();
        });
        // Accepting a row (a double click; Enter, which the list's own keys take, is caught below)
        // marks it read.
        QObject::connect(list, &QAbstractItemView::activated, m_receiver.get(), [this] { markRead(); });
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(list, &QWidget::customContextMenuRequested, m_receiver.get(), [this, list](const QPoint &at) {
            popup(list->viewport(), at, m_folder == m_folders.DELETEDITEMS_FNO);
        });
        m_focusFilter = std::make_unique<FocusFilter>(this);
        window()->installEventFilter(m_focusFilter.get());
        list->installEventFilter(m_focusFilter.get());
    }

    void buildBrowse()
    {
        m_browse = std::make_unique<ClientBrowse>(*this, *m_rows);
        ClientBrowse &b = *m_browse;
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_FOLDER_LOC"))
                           .range({ QString::number(m_folder) })
                           .locate(ui::LocatorKind::None));
        // The subject, the last column, takes the width the list has left: one set wider than the
        // list would hide its heading behind a scroll bar.
        addMailColumns(b, *m_rows, { 50, 38, 151, 226 },
            [this](const QString &status, const QString &from, const QString &to, std::int32_t at) {
                return m_folders.ADDRESSTEXT(status, from, to, at);
            });
        b.setButtons(false, false, false);
        m_filling = true;
        b.open();
        m_filling = false;
    }

    // The tree is built again whenever the window gains focus: another window may have changed
    // the folders meanwhile. Enter on the mail list is its accept.
    class FocusFilter : public QObject
    {
    public:
        explicit FocusFilter(EmailClientWindow *owner)
            : m_owner(owner)
        {
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The event's kind first: the window is asked for only for the two kinds it takes,
            // never for the events its widgets send while they are being destroyed.
            if (event->type() == QEvent::WindowActivate) {
                if (watched == m_owner->window())
                    m_owner->gainFocus();
            } else if (event->type() == QEvent::KeyPress && watched != m_owner->window()) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    m_owner->markRead();
                    return true;
                }
            }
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
        if (row < 0)
            return;
        m_tree->pick(row);
        if (row > 0 && m_tree->pickedNumber() != 0) {
            m_folder = m_tree->pickedNumber();
            m_folderName = m_tree->pickedName();
        }
        refill();
    }

    // The folder's first page, its first mail previewed; the rest is read by key as the list scrolls.
    void refill()
    {
        m_browse->setColumnHeader(
            2, showsRecipients(m_folders, m_folder) ? QStringLiteral("To") : QStringLiteral("From"));
        m_browse->sortOrder(0).rangeLow = { QString::number(m_folder) };
        reread([this] { m_browse->resetFromStart(); });
    }

    // Reads the list again by `read`, then counts the folder and previews the row highlighted.
    template <typename Read>
    void reread(Read read)
    {
        m_filling = true;
        read();
        m_filling = false;
        recount();
        previewSelected();
    }

    // "Total emails:" counts the folder's entries of the key, by one statement.
    void recount()
    {
        abc::FileManager &fm = Access_KM_RECMAIL(m_db);
        std::int64_t total = 0;
        if (fm.table()) {
            const int column = fm.info().fieldIndex("FOLDER_LOC");
            store::Row values;
            fm.rowOfBuffer(values);
            values[std::size_t(column)] = std::int64_t(m_folder);
            if (!fm.table()->countMatching(fm.info().keyIndex("DK_FOLDER_LOC"), { column }, values, total).ok())
                total = m_browse->rowCount();
        }
        m_count->setText(QString::number(total));
    }

    SelectedMail selected() const
    {
        SelectedMail s;
        const int row = m_browse->highlighted();
        if (row < 0)
            return s;
        const QStringList texts = m_browse->queueRecord(row).texts;
        s.address = texts.value(2);
        s.subject = texts.value(3);
        s.oid = texts.value(ClientBrowse::kOid);
        s.attachment = texts.value(ClientBrowse::kAttachment) == u"1";
        return s;
    }

    void previewSelected()
    {
        const SelectedMail s = selected();
        preview(s.oid, s.attachment);
    }

    void markRead()
    {
        const int row = m_browse->highlighted();
        if (row < 0 || !m_browse->loadHighlighted() || KM_RECMAIL_RECORD(m_db).FLAG1.str() == u"R")
            return;
        KM_RECMAIL_RECORD(m_db).FLAG1 = "R";
        if (Access_KM_RECMAIL(m_db).update().ok())
            m_browse->refreshRow(row);
    }

    // The mail of `row` left the folder: the row now at its position is selected, the count goes down.
    void mailLeft(int row)
    {
        const auto above = m_browse->rowId(row - 1);
        const auto below = m_browse->rowId(row + 1);
        reread([&] {
            if (below != 0 && m_browse->locateRecord(below))
                return;
            if (above != 0 && m_browse->locateRecord(above)) {
                // The mail below it may lie on a page not read before.
                if (m_browse->highlighted() + 1 < m_browse->rowCount())
                    m_browse->highlight(m_browse->highlighted() + 1);
                return;
            }
            m_browse->resetFromStart();
        });
    }

    void runCommand(const QString &name, bool) override
    {
        const SelectedMail mail = selected();
        const int row = m_browse->highlighted();
        if (messageCommand(name)) {
            return;
        } else if (name == u"New Mail" || name == u"NewMail") {
            UpdateMailClientNewHtml(context(), 0, QString(), QString(), QString());
            if (m_folder == m_folders.OUTBOX_FNO)
                refill();
        } else if (name == u"Reply") {
            if (!mail.oid.isEmpty())
                reply(mail.oid, mail.subject, mail.address);
        } else if (name == u"Delete") {
            if (deleteMail(mail.oid, QStringLiteral("Confirm to delete this mail record.")))
                mailLeft(row);
        } else if (name == u"Move to Folder") {
            std::int32_t to = 0;
            if (moveMail(mail.oid, to) && to != m_folder)
                mailLeft(row);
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
        const SelectedMail mail = selected();
        if (mail.oid.isEmpty() || !fetchMail(mail.oid))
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
    // cannot take its place. The list is read again where it stands, which takes the mail in at its
    // place by date and time.
    void mailAdded(const QString &oid)
    {
        if (oid.isEmpty() || !fetchMail(oid) || KM_RECMAIL_RECORD(m_db).FOLDER_LOC != m_folder)
            return;
        const bool wasEmpty = m_browse->rowCount() == 0;
        const auto shown = m_browse->highlightedId();
        m_filling = true;
        m_browse->resetFromFile();
        if (wasEmpty)
            m_browse->highlight(0);
        m_filling = false;
        recount();
        if (m_browse->highlightedId() != shown)
            previewSelected();
    }

    // A sent mail has left the Outbox for Sent Items.
    void mailSent(const QString &oid)
    {
        if (m_folder != m_folders.OUTBOX_FNO || oid.isEmpty())
            return;
        const auto shown = m_browse->highlightedId();
        m_filling = true;
        m_browse->resetFromFile();
        m_filling = false;
        recount();
        if (m_browse->highlightedId() != shown)
            previewSelected();
    }

    std::unique_ptr<kmsys::MailFolderTree> m_tree;
    std::int32_t m_folder = 0;
    QString m_folderName = QStringLiteral("Inbox-General");
    bool m_filling = false;

    QTreeWidget *m_view = nullptr;
    std::vector<QTreeWidgetItem *> m_items;
    bool m_rendering = false;
    QLabel *m_count = nullptr;
    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<ClientBrowse> m_browse;
    std::unique_ptr<QObject> m_focusFilter;
    // The list's connections end with this window, before its widgets go.
    std::unique_ptr<QObject> m_receiver = std::make_unique<QObject>();
};

} // namespace

bool showsRecipients(const CMSGRULEOBJ &folders, std::int32_t folderNo)
{
    return folderNo != 0 && (folderNo == folders.OUTBOX_FNO || folderNo == folders.SENTITEMS_FNO);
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
