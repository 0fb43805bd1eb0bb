/*
 * Shows the work-group's mails in one window class with two faces: the client, a folder tree
 * beside the mails of one folder, and the centre, tabs over mails from several folders. Two free
 * functions read the rows into m_rows, and the list widget holds one item per row in the same
 * order, so an index into one serves for the other. Commands that change a mail first read it
 * again by OID into the context's record buffer. Events 1152 and 1153 tell the window of added and
 * sent mails, posted to the thread number that was stored when the window was started.
 */
#include "crm/mailclientwindow.h"

#include "crm/htmlmail.h"
#include "crm/mailcentertabs.h"
#include "crm/mailcentertabwindows.h"
#include "crm/mailclientcomposer.h"
#include "crm/mailcontactlinks.h"
#include "crm/mailfolders.h"
#include "crm/mailfolderwindows.h"
#include "crm/msgrule.h"
#include "crm/outboxsend.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "mail/kmpost.h"
#include "mail/mailstore.h"
#include "mail/messagetext.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/mailview.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/admin/records.h"
#include "sys/lookups/mailfolder.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <map>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// Limit on the text read from one mail, for the preview as well as for the body quoted in a reply.
constexpr qsizetype kPreviewChars = 200000;

// Oldest first, the time deciding only between equal dates. Two mails with equal date and time are
// neither before the other, so a stable sort keeps them as read and upper_bound puts a new one
// behind them.
bool before(const MailClientRow &a, const MailClientRow &b)
{
    return a.date != b.date ? a.date < b.date : a.time < b.time;
}

// Copies what the list needs out of the shared buffer, so the row stays good when the next record
// is read. The folder name stays empty here; mailCentreRows fills it.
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
    // Only "U" counts as unread; "R", which markRead writes, and any other value count as read.
    r.unread = m.FLAG1.str() == u"U";
    r.folder = m.FOLDER_LOC;
    return r;
}

bool openMail(abc::Context &db)
{
    for (abc::FileManager *fm : { &Access_KM_MFOLDER(db), &Access_KM_RECMAIL(db), &Access_KM_RECMATH(db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return false;
    return true;
}

// Reads a mail into the context's buffer by its OID.
bool fetchMail(abc::Context &db, const QString &oid, store::Error *error = nullptr)
{
    // The context has one buffer for this file, so each call replaces the mail loaded before.
    // Callers read or change the fields straight after it and then call update on the same buffer.
    abc::FileManager &fm = Access_KM_RECMAIL(db);
    fm.clearBuffer();
    KM_RECMAIL_RECORD(db).OID = oid;
    const store::Error e = fm.fetch("PK_OID");
    if (error)
        *error = e;
    return e.ok();
}

// m_centre is fixed at construction and picks the face: tabs or tree, how rows are read, how
// unread mails are marked and when a mail is marked read.
class EmailClientWindow : public ui::WindowManager
{
public:
    EmailClientWindow(ui::WindowContext &context, bool centre)
        : WindowManager(context, centre ? QStringLiteral("EmailCenter") : QStringLiteral("EmailClient"))
        , m_centre(centre)
        , m_db(kmsys::records(context))
        , m_tree(std::make_unique<kmsys::MailFolderTree>(m_db))
        , m_folders(m_db)
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(m_centre ? QStringLiteral("Workgroup Email Center") : QStringLiteral("Workgroup Email Client"));
        if (!openMail(m_db) || !m_tree->build())
            return rt::Level::Fatal;
        m_folders.INIT(GV_CSYSTEM);
        m_folders.CREATEDEFAULTFOLDERS();
        // Built a second time because the default folders may have been created only just now and
        // would be absent from the first build.
        m_tree->build();
        // The tabs must be loaded before buildControls, which adds one tab to the bar for each
        // entry.
        if (m_centre)
            m_tabs = loadMailCentreTabs(m_db, m_folders);
        buildControls();
        renderTree(0);
        if (m_centre) {
            // The client needs a folder number to list anything. Without an inbox its list stays
            // empty until the user picks a folder in the tree.
            refill();
        } else if (m_folders.INBOX_FNO != 0) {
            m_folder = m_folders.INBOX_FNO;
            refill();
        }
        return rt::Level::Benign;
    }

    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        if (event == ui::WindowEvent::UserEvent) {
            // The value is a pair of code and OID. Asking for a place that is not there gives a
            // default, so an event without a pair has code 0 and changes nothing here. The centre
            // reads everything again on either code, since a single mail does not tell whether it
            // belongs to the shown tab; the client changes just the one row.
            const QVariantList pair = value.toList();
            const int code = pair.value(0).toInt();
            const QString oid = rt::clip(pair.value(1).toString());
            if (m_centre && (code == 1152 || code == 1153))
                refill();
            else if (code == 1152)
                mailAdded(oid);
            else if (code == 1153)
                mailSent(oid);
        }
        return WindowManager::TakeWindowEvent(event, value);
    }

private:
    void buildControls()
    {
        auto *buttons = new QHBoxLayout;
        // The first column is both the control's name and the command that runCommand compares
        // with, so a name changed here has to be changed there too.
        const struct {
            const char *name;
            const char *text;
            const char *tip;
        } kButtons[] = {
            { "Properties", "Properties", "Email Properties" },
            { "Delete", "Delete", "Delete" },
            { "Receive", "Receive", "Receive email" },
            { "Send", "Send", "Send email" },
            { "ManageFolder", "Folders", "Manage Folder" },
            { "NewMail", "New", "New Mail" },
            { "EditMail", "Edit", "Edit Mail" },
            { "Reply", "Reply", "Reply email" },
            { "Refresh", "Refresh", "Refresh list" },
        };
        for (const auto &b : kButtons) {
            const QString name = QString::fromLatin1(b.name);
            QString tip = QString::fromLatin1(b.tip);
            // The centre's own tips.
            if (m_centre && name == u"Properties")
                tip = QStringLiteral("Mail Properties");
            else if (m_centre && (name == u"Receive" || name == u"Send"))
                tip.replace(QStringLiteral("email"), QStringLiteral("Email"));
            // The name is captured by value, because the click comes long after this pass of the
            // loop has ended.
            QAbstractButton *button = addButton(
                name, QString::fromLatin1(b.text), [this, name] { runCommand(name); }, buttons);
            button->setToolTip(tip);
        }
        if (m_centre)
            addButton(
                QStringLiteral("ConfigureTab"), QStringLiteral("Tabs"),
                [this] { runCommand(QStringLiteral("ConfigureTab")); }, buttons)
                ->setToolTip(QStringLiteral("Configure tab"));
        if (m_centre)
            addButton(
                QStringLiteral("BuildLink"), QStringLiteral("Links"), [] { BuildEmailContact(); }, buttons)
                ->setToolTip(QStringLiteral("Build contact link"));
        buttons->addStretch();
        layout()->addLayout(buttons);

        auto *split = new QSplitter(Qt::Horizontal, window());
        auto *left = new QWidget(split);
        auto *leftLayout = new QVBoxLayout(left);
        leftLayout->setContentsMargins(0, 0, 0, 0);
        leftLayout->addWidget(new QLabel(QStringLiteral("Folder:"), left));
        m_view = new QTreeWidget(left);
        m_view->setObjectName(QStringLiteral("Folder"));
        m_view->setHeaderHidden(true);
        leftLayout->addWidget(m_view, 1);

        auto *listSide = new QWidget(split);
        auto *listLayout = new QVBoxLayout(listSide);
        listLayout->setContentsMargins(0, 0, 0, 0);
        m_tabBar = new QTabBar(listSide);
        m_tabBar->setObjectName(QStringLiteral("Tabs"));
        // "All" takes index 0, so entry n of m_tabs stands at index n + 1. mailCentreRows and the
        // ConfigureTab command count on this shift.
        m_tabBar->addTab(QStringLiteral("All"));
        for (const MailCentreTab &tab : m_tabs)
            m_tabBar->addTab(tab.caption);
        listLayout->addWidget(m_tabBar);
        auto *right = new QSplitter(Qt::Vertical, listSide);
        listLayout->addWidget(right, 1);
        // Both the tree and the tab bar are built in either face and one is hidden, since
        // gainFocus and the signal connections use them without asking which face is shown.
        if (m_centre)
            left->hide();
        else
            m_tabBar->hide();
        m_list = new QTreeWidget(right);
        m_list->setObjectName(QStringLiteral("MailList"));
        m_list->setRootIsDecorated(false);
        m_list->setUniformRowHeights(true);
        QStringList columns
            = { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("From"), QStringLiteral("Subject") };
        if (m_centre)
            columns << QStringLiteral("Folder name");
        m_list->setHeaderLabels(columns);
        const QFontMetrics fm(m_list->font());
        // With an average character width of 7 pixels, the 30 characters of the address column
        // give 30 * 7 + 12 = 222 pixels.
        for (const auto &[column, chars] : { std::pair { 0, 10 }, std::pair { 1, 8 }, std::pair { 2, 30 } })
            m_list->setColumnWidth(column, fm.averageCharWidth() * chars + 12);
        m_list->setContextMenuPolicy(Qt::CustomContextMenu);

        auto *previewBox = new QWidget(right);
        auto *previewLayout = new QVBoxLayout(previewBox);
        previewLayout->setContentsMargins(0, 0, 0, 0);
        m_attach = new QPushButton(QStringLiteral("Attachment"), previewBox);
        m_attach->setObjectName(QStringLiteral("Attachment"));
        m_attach->setToolTip(QStringLiteral("Attachment"));
        watch(m_attach, [this] {
            if (const MailClientRow *r = selected())
                KMPOST(r->oid, QString(), 201);
        });
        m_attach->hide();
        previewLayout->addWidget(m_attach, 0, Qt::AlignLeft);
        m_stack = new QStackedWidget(previewBox);
        m_text = new QPlainTextEdit(m_stack);
        m_text->setObjectName(QStringLiteral("TextPreview"));
        m_text->setReadOnly(true);
        m_html = new ui::MailView(m_stack);
        m_html->setObjectName(QStringLiteral("HtmlPreview"));
        m_stack->addWidget(m_text);
        m_stack->addWidget(m_html);
        previewLayout->addWidget(m_stack, 1);
        split->setStretchFactor(1, 1);
        layout()->addWidget(split, 1);

        auto *countRow = new QHBoxLayout;
        countRow->addWidget(new QLabel(QStringLiteral("Total emails:"), window()));
        m_count = new QLabel(QStringLiteral("0"), window());
        m_count->setObjectName(QStringLiteral("Total"));
        countRow->addWidget(m_count);
        countRow->addStretch();
        layout()->addLayout(countRow);

        // Each item carries the index of its entry in m_tree. Expanding changes the entries, so
        // the whole widget is filled again; m_rendering keeps changes made by that filling from
        // coming back here.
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
        // This also runs when refill selects the first row, so in the centre a refill can mark
        // that mail read without a click.
        QObject::connect(m_list, &QTreeWidget::currentItemChanged, m_list, [this] {
            preview();
            // The centre marks a mail read as soon as it is selected.
            if (m_centre)
                markRead();
        });
        // Connected after the tabs have been added: adding the first tab already changes the
        // current one, and refill needs the list and the preview to exist.
        QObject::connect(m_tabBar, &QTabBar::currentChanged, m_tabBar, [this] {
            if (m_centre)
                refill();
        });
        QObject::connect(m_list, &QTreeWidget::itemActivated, m_list, [this] { markRead(); });
        QObject::connect(m_list, &QWidget::customContextMenuRequested, m_list, [this](const QPoint &at) {
            QMenu menu(m_list);
            for (const QString &item : m_popupItems) {
                // The menu text itself is the command, so each entry of m_popupItems must match a
                // name in runCommand word for word.
                QAction *action = menu.addAction(item, [this, item] { runCommand(item); });
                // Emptying is only for Deleted Items.
                action->setEnabled(item != u"Empty Folder" || shownFolder() == m_folders.DELETEDITEMS_FNO);
            }
            menu.exec(m_list->viewport()->mapToGlobal(at));
        });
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
            // The event is only watched and then passed on, so the window still handles its own
            // activation.
            if (event->type() == QEvent::WindowActivate)
                m_owner->gainFocus();
            return QObject::eventFilter(watched, event);
        }

    private:
        EmailClientWindow *m_owner;
    };

    void gainFocus()
    {
        // The picked folder is remembered by depth and position, because its row may change: a
        // folder at row 5 is at row 6 once another appears above it. Row 0 does not count as
        // picked, and -1 then leaves the tree without a highlight. The mail list is not read
        // again.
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

    // A valid row is highlighted, -1 highlights nothing, and any other number falls back to the
    // first row; with 5 items, 9 selects item 0. The flag stays set through the filling and the
    // selection, so the expand and collapse handlers ignore both.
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
        // Row 0 and entries without a folder number leave m_folder as it is, so the list just
        // shows the former folder again.
        if (row > 0 && m_tree->pickedNumber() != 0) {
            m_folder = m_tree->pickedNumber();
            m_folderName = m_tree->pickedName();
        }
        refill();
    }

    void refill()
    {
        // List and rows are emptied together and filled in the same order; selected, markRead and
        // removeRow rely on equal indexes.
        m_list->clear();
        m_rows.clear();
        if (m_centre) {
            m_rows = mailCentreRows(m_db, m_folders, m_tabs, m_tabBar->currentIndex());
        } else {
            // Only the client changes this heading, as it shows one folder at a time; the centre
            // can mix sent and received mails and keeps "From".
            m_list->headerItem()->setText(
                2, showsRecipients(m_folders, m_folder) ? QStringLiteral("To") : QStringLiteral("From"));
            m_rows = mailClientRows(m_db, m_folders, m_folder);
        }
        for (const MailClientRow &r : m_rows)
            m_list->addTopLevelItem(itemOf(r));
        m_count->setText(QString::number(m_rows.size()));
        if (m_list->topLevelItemCount() > 0)
            m_list->setCurrentItem(m_list->topLevelItem(0));
        // An empty list gives no change of selection to react to, so this call is what clears the
        // preview of the former mail.
        preview();
    }

    QTreeWidgetItem *itemOf(const MailClientRow &r) const
    {
        // The system's date picture is used when there is one. The order of the texts below must
        // follow the column headings set in buildControls.
        QString datePicture = rt::clip(GV_CSYSTEM.FM.DT.str());
        if (datePicture.isEmpty())
            datePicture = QStringLiteral("@d6");
        QStringList texts
            = { rt::FORMAT(r.date, datePicture), rt::FORMAT(r.time, QStringLiteral("@t3")), r.address, r.subject };
        if (m_centre)
            texts << r.folderName;
        auto *item = new QTreeWidgetItem(texts);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        styleItem(item, r.unread);
        return item;
    }

    // Unread mails are bold in the client and red in the centre.
    void styleItem(QTreeWidgetItem *item, bool unread) const
    {
        for (int c = 0; c < item->columnCount(); ++c) {
            if (m_centre) {
                // An empty QVariant removes the colour, so a mail that has been read goes back to
                // the list's normal text colour.
                item->setData(c, Qt::ForegroundRole, unread ? QVariant(QColor(Qt::red)) : QVariant());
                continue;
            }
            QFont font = item->font(c);
            font.setBold(unread);
            item->setFont(c, font);
        }
    }

    // The folder the selected mail is in (the centre), or the folder shown (the client).
    std::int32_t shownFolder() const
    {
        if (!m_centre)
            return m_folder;
        const MailClientRow *r = selected();
        return r ? r->folder : 0;
    }

    // The pointer leads into m_rows and is good only until rows are inserted, removed or read
    // again. Without a current item, or with an index beyond the rows, the result is null.
    const MailClientRow *selected() const
    {
        const QTreeWidgetItem *item = m_list->currentItem();
        // The cast only satisfies Qt's signature, which wants a non-const item; the item is not
        // changed.
        const int row = item ? m_list->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) : -1;
        return row >= 0 && row < int(m_rows.size()) ? &m_rows[std::size_t(row)] : nullptr;
    }

    // The HTML part first (an empty one shows nothing), else the text part.
    void preview()
    {
        m_attach->hide();
        m_htmlSize = 0;
        m_shownText.clear();
        m_text->clear();
        const MailClientRow *r = selected();
        if (r) {
            // Kept when the selection goes away, so Properties, Print and Preview still work on
            // the mail shown last.
            m_lastOid = r->oid;
            const mailstore::Body body = mailstore::body(m_db, mailstore::WorkgroupStore, r->oid, kPreviewChars);
            // Three cases follow: HTML with content goes to the HTML view, an HTML part of size 0
            // leaves the text view empty, and a mail without HTML shows its text. That text is
            // also kept in m_shownText, where reply takes it from.
            if (body.html && body.size > 0) {
                m_htmlSize = body.size;
                QList<ui::MailView::Part> parts;
                for (const mailstore::Part &p :
                    mailstore::parts(m_db, mailstore::WorkgroupStore, r->oid, QStringLiteral("E")))
                    parts.append({ p.FILE_ATTACH, p.FILE_BLOB });
                // The embedded parts are handed over before the mail is shown, so they are at hand
                // when its HTML refers to them.
                m_html->setEmbedded(parts);
                m_html->showMail(body.text);
            } else if (!body.html) {
                m_shownText = body.text;
            }
            m_attach->setVisible(r->attachment);
        }
        m_text->setPlainText(m_shownText);
        m_stack->setCurrentWidget(m_htmlSize > 0 ? static_cast<QWidget *>(m_html) : m_text);
    }

    void markRead()
    {
        QTreeWidgetItem *item = m_list->currentItem();
        const int row = item ? m_list->indexOfTopLevelItem(item) : -1;
        if (row < 0 || row >= int(m_rows.size()))
            return;
        // A mail already marked "R" is not written again, which spares an update on each
        // selection. The flag is taken from the fresh record and not from the row, as another user
        // may have read the mail meanwhile.
        if (!fetchMail(m_db, m_rows[std::size_t(row)].oid) || KM_RECMAIL_RECORD(m_db).FLAG1.str() == u"R")
            return;
        KM_RECMAIL_RECORD(m_db).FLAG1 = "R";
        // Row and style change only after the record was written, so a failed update leaves the
        // mail shown as unread.
        if (Access_KM_RECMAIL(m_db).update().ok()) {
            m_rows[std::size_t(row)].unread = false;
            styleItem(item, false);
        }
    }

    // Takes the mail out of the list and the rows, not out of the database. Item and row go one
    // right after the other, so the indexes agree again before the next item is selected.
    void removeRow(int row)
    {
        delete m_list->takeTopLevelItem(row);
        m_rows.erase(m_rows.begin() + row);
        // The mail that moved up into the gap gets selected. After the last of 5 rows, row 4, the
        // count is 4 and the test fails, so the selection is left to the widget.
        if (row < m_list->topLevelItemCount())
            m_list->setCurrentItem(m_list->topLevelItem(row));
        m_count->setText(QString::number(m_rows.size()));
        if (m_rows.empty())
            preview();
    }

    int currentRow() const
    {
        QTreeWidgetItem *item = m_list->currentItem();
        return item ? m_list->indexOfTopLevelItem(item) : -1;
    }

    // Buttons and popup menu both end here, which is why some commands have two spellings. The
    // selected row may be null, so a command either tests it or does its own lookup.
    void runCommand(const QString &name)
    {
        const MailClientRow *r = selected();
        if (name == u"Properties") {
            if (!m_lastOid.isEmpty())
                KMPOST(m_lastOid, QString(), 204);
        } else if (name == u"Print") {
            if (!m_lastOid.isEmpty())
                KMPOST(m_lastOid, QString(), 103);
        } else if (name == u"Preview") {
            if (!m_lastOid.isEmpty())
                KMPOST(m_lastOid, QString(), 102);
        } else if (name == u"New Mail" || name == u"NewMail") {
            UpdateMailClientNewHtml(context(), 0, QString(), QString(), QString());
            // A new mail may have gone to the Outbox, so the client reads that folder again when
            // it is the one shown. In the centre m_folder stays 0.
            if (m_folder == m_folders.OUTBOX_FNO)
                refill();
        } else if (name == u"Reply") {
            if (r)
                reply(*r);
        } else if (name == u"Delete") {
            deleteMail();
        } else if (name == u"Move to Folder") {
            moveMail();
        } else if (name == u"Manage Folder" || name == u"ManageFolder") {
            ManageMailFolder(context());
            // A new tree object replaces the old one after the folders were edited. The signal
            // handlers reach it through m_tree at each call, so none of them keeps the old object.
            m_tree = std::make_unique<kmsys::MailFolderTree>(m_db);
            m_tree->build();
            renderTree(0);
        } else if (name == u"Empty Folder") {
            // Tested again although the menu greys the entry out, so the command itself keeps the
            // rule that only Deleted Items may be emptied.
            if (shownFolder() != m_folders.DELETEDITEMS_FNO)
                return;
            EmptyMailFolder(context(), m_folderName, 0, shownFolder());
            refill();
        } else if (name == u"Receive") {
            KMPOST(QString::number(context().threadNo()), QStringLiteral("0"), 13);
        } else if (name == u"Send") {
            SendStmpEmailOutbox(QStringLiteral("0"));
        } else if (name == u"EditMail") {
            editMail();
        } else if (name == u"ConfigureTab") {
            // The dialog edits m_tabs in place. The loop below renames tabs but adds and removes
            // none, so it counts on the number of entries staying the same.
            EmailCenterConfigure(context(), m_tabs);
            lookUpMailCentreGroups(m_db, m_tabs);
            for (std::size_t n = 0; n < m_tabs.size(); ++n)
                m_tabBar->setTabText(int(n) + 1, m_tabs[n].caption);
            refill();
        } else if (name == u"Refresh") {
            refill();
        }
    }

    void reply(const MailClientRow &r)
    {
        store::Error error;
        // Read again because the row is only a copy made when the list was filled and the mail may
        // be gone by now; the error goes into the message.
        if (!fetchMail(m_db, r.oid, &error)) {
            rt::message(QStringLiteral("Unable to read email record.|") + error.text() + u'|'
                + Access_KM_RECMAIL(m_db).fileName());
            return;
        }
        QString body;
        const QString subject = QStringLiteral("Re: ") + r.subject;
        // HTML mails are quoted from the body read here and passed with mode 1. Others go with
        // mode 2 and the text the preview has kept.
        if (GETEMAILMESSAGETEXT(m_db, r.oid, body, kPreviewChars) == 1)
            UpdateMailClientNewHtml(context(), 1, CHTMLMAIL::GETBODYPART(body), subject, r.address);
        else
            UpdateMailClientNewHtml(context(), 2, m_shownText, subject, r.address);
    }

    // Deleting has two stages: a mail elsewhere is moved to Deleted Items without a question, and
    // a mail already there is removed for good after a confirmation.
    void deleteMail()
    {
        const int row = currentRow();
        // The row is tested first, since -1 must not be used as an index into m_rows.
        if (row < 0 || !fetchMail(m_db, m_rows[std::size_t(row)].oid)) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("No record selected"));
            return;
        }
        // The folder comes from the record just read, so a mail that another user has already
        // moved to Deleted Items gets the question too.
        if (KM_RECMAIL_RECORD(m_db).FOLDER_LOC == m_folders.DELETEDITEMS_FNO) {
            if (rt::message(m_centre ? QStringLiteral("Confirm to permanently delete this mail record.")
                                     : QStringLiteral("Confirm to delete this mail record."),
                    QStringLiteral("Delete confirmation"), rt::Icon::Question, rt::ButtonSet::YesNo)
                != rt::Button::Yes)
                return;
            // The row goes only when the deletion reports success; otherwise the mail stays
            // listed.
            if (deleteMailForGood(m_db, m_rows[std::size_t(row)].oid))
                removeRow(row);
            return;
        }
        KM_RECMAIL_RECORD(m_db).FOLDER_LOC = m_folders.DELETEDITEMS_FNO;
        if (!Access_KM_RECMAIL(m_db).update().ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete mail record."));
            return;
        }
        removeRow(row);
    }

    void moveMail()
    {
        const int row = currentRow();
        if (row < 0)
            return;
        std::int32_t folderNo = 0;
        QString folderName;
        // Any result but 0 means that no folder was chosen, and nothing is changed.
        if (Valid_MailFolder(context(), QStringLiteral("DEFAULT"), folderNo, folderName) != 0)
            return;
        // Fetched after the folder lookup, so the buffer is sure to hold this mail when the update
        // comes, whatever the lookup has read.
        if (!fetchMail(m_db, m_rows[std::size_t(row)].oid))
            return;
        KM_RECMAIL_RECORD(m_db).FOLDER_LOC = folderNo;
        // A mail moved to the folder already shown keeps its row. In the centre m_folder is 0, so
        // a move to a real folder takes the row away until the next refill.
        if (Access_KM_RECMAIL(m_db).update().ok() && folderNo != m_folder)
            removeRow(row);
    }

    void editMail()
    {
        // In the centre this is the folder of the selected mail, in the client the folder on
        // display. A centre without a selection gives 0 and ends in the message as well.
        if (shownFolder() != m_folders.OUTBOX_FNO) {
            rt::message(m_centre ? QStringLiteral("Only outbox message can be edited.")
                                 : QStringLiteral("Only email message in Outbox can be edited."));
            return;
        }
        const MailClientRow *r = selected();
        // The composer is given no OID in mode 9, just the record loaded here, so nothing may read
        // another mail between this fetch and that call.
        if (!r || !fetchMail(m_db, r->oid))
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read email record."));
        else
            UpdateMailClientNewHtml(context(), 9, QString(), QString(), QString());
        refill();
    }

    // The event's own value names the mail: a second mail stored before this event is handled
    // cannot take its place.
    void mailAdded(const QString &oid)
    {
        if (oid.isEmpty() || !fetchMail(m_db, oid))
            return;
        const KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(m_db);
        // The client lists one folder; a mail stored elsewhere shows up when its folder is picked.
        if (m.FOLDER_LOC != m_folder)
            return;
        // A refill between the storing of the mail and this event may have listed it already;
        // without the test it would appear twice.
        for (const MailClientRow &r : m_rows)
            if (r.oid == oid)
                return;
        const MailClientRow row = rowOf(m, m_folders);
        // Works because mailClientRows leaves the rows sorted by the same comparison. With rows at
        // 9:00, 10:00 and 10:00 of one day, a new mail of 10:00 gets index 3, behind its equals.
        // The widget takes the same index.
        const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), row, before);
        const int index = int(at - m_rows.begin());
        m_rows.insert(at, row);
        m_list->insertTopLevelItem(index, itemOf(row));
        m_count->setText(QString::number(m_rows.size()));
        // Only the first mail in an empty list is selected; otherwise the user's selection and
        // preview stay as they are.
        if (m_rows.size() == 1) {
            m_list->setCurrentItem(m_list->topLevelItem(0));
            preview();
        }
    }

    void mailSent(const QString &oid)
    {
        // Sent mails leave the Outbox, so other folders on display need no change here; a Sent
        // Items list shows the mail after its next refill.
        if (m_folder != m_folders.OUTBOX_FNO || oid.isEmpty())
            return;
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].oid == oid) {
                // removeRow shortens m_rows, so the loop must end here and not go on with an index
                // that no longer fits.
                removeRow(int(i));
                return;
            }
    }

    bool m_centre;
    // Must stay declared before m_tree and m_folders: members are initialised in the order of
    // declaration, and both are built from it.
    abc::Context &m_db;
    std::unique_ptr<kmsys::MailFolderTree> m_tree;
    CMSGRULEOBJ m_folders;
    MailCentreTabs m_tabs;
    // The folder the client shows, 0 before one is known; the centre leaves it at 0.
    std::int32_t m_folder = 0;
    QString m_folderName = QStringLiteral("Inbox-General");
    std::vector<MailClientRow> m_rows;
    QString m_lastOid;
    // The plain text of the previewed mail, empty for an HTML mail or when nothing is selected.
    QString m_shownText;
    std::uint32_t m_htmlSize = 0;
    const QStringList m_popupItems = { QStringLiteral("Properties"), QStringLiteral("Print"), QStringLiteral("Preview"),
        QStringLiteral("New Mail"), QStringLiteral("Reply"), QStringLiteral("Delete"), QStringLiteral("Move to Folder"),
        QStringLiteral("Manage Folder"), QStringLiteral("Empty Folder") };

    QTreeWidget *m_view = nullptr;
    // Item n belongs to entry n of m_tree; renderTree fills it anew each time and uses it to find
    // the row to highlight.
    std::vector<QTreeWidgetItem *> m_items;
    bool m_rendering = false;
    QTreeWidget *m_list = nullptr;
    QTabBar *m_tabBar = nullptr;
    QPushButton *m_attach = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPlainTextEdit *m_text = nullptr;
    ui::MailView *m_html = nullptr;
    QLabel *m_count = nullptr;
    std::unique_ptr<QObject> m_focusFilter;
};

} // namespace

bool showsRecipients(const CMSGRULEOBJ &folders, std::int32_t folderNo)
{
    // The test against 0 matters when a default folder is not known: its number is then 0 too and
    // would match an unset folder.
    return folderNo != 0 && (folderNo == folders.OUTBOX_FNO || folderNo == folders.SENTITEMS_FNO);
}

// Reads one folder through its key, oldest mail first. The result is empty both for an empty
// folder and when the mail file cannot be opened.
std::vector<MailClientRow> mailClientRows(abc::Context &db, const CMSGRULEOBJ &folders, std::int32_t folderNo)
{
    std::vector<MailClientRow> out;
    abc::FileManager &mails = Access_KM_RECMAIL(db);
    if (GV_CHKOPEN.OPENFILE(mails))
        return out;
    KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(db);
    mails.clearBuffer();
    m.FOLDER_LOC = folderNo;
    mails.setFrom(mails.info().keyIndex("DK_FOLDER_LOC"), 1);
    // The record reference shows whatever next has just loaded. Mails of one folder lie together
    // under this key, so the first other folder number ends the reading.
    while (mails.next().ok() && m.FOLDER_LOC == folderNo)
        out.push_back(rowOf(m, folders));
    std::stable_sort(out.begin(), out.end(), before);
    return out;
}

namespace
{

// Whether a link of the mail names a contact of the member group.
bool linkedToGroup(abc::Context &db, const QString &mailOid, const QString &groupOid)
{
    abc::FileManager &links = Access_KM_CTML(db);
    abc::FileManager &members = Access_KM_MEMBER(db);
    KM_CTML_Record &l = KM_CTML_RECORD(db);
    // The contacts are collected before the member file is read, so the pass over the links is
    // finished by the time the lookups start. One member among them is enough; a mail without
    // links belongs to no group.
    QStringList contacts;
    links.clearBuffer();
    l.EMAIL_OID = mailOid;
    links.setFrom(links.info().keyIndex("DK_EMAIL_OID"), 1);
    while (links.next().ok() && rt::clip(l.EMAIL_OID.str()) == mailOid)
        contacts << rt::clip(l.CONTACT_OID.str());
    for (const QString &contact : contacts) {
        members.clearBuffer();
        KM_MEMBER_RECORD(db).GRP_OID = groupOid;
        KM_MEMBER_RECORD(db).SOID = contact;
        if (members.fetch("PK_GRP_OID").ok())
            return true;
    }
    return false;
}

} // namespace

std::vector<MailClientRow> mailCentreRows(
    abc::Context &db, const CMSGRULEOBJ &folders, const MailCentreTabs &tabs, int tab)
{
    // Works in three passes: the folder names, then the mails as candidates, then the group test
    // on the candidates. A file that cannot be opened gives an empty list.
    std::vector<MailClientRow> out;
    abc::FileManager &mails = Access_KM_RECMAIL(db);
    abc::FileManager &folderFile = Access_KM_MFOLDER(db);
    if (GV_CHKOPEN.OPENFILE(mails) || GV_CHKOPEN.OPENFILE(folderFile))
        return out;
    // All names are read once up front, so the mail loop needs no folder lookup for each mail.
    std::map<std::int32_t, QString> names;
    folderFile.clearBuffer();
    folderFile.set(folderFile.info().keyIndex("PK_FOLDER_NO"));
    while (folderFile.next().ok())
        names[std::int32_t(KM_MFOLDER_RECORD(db).FOLDER_NO.scaled())]
            = rt::clip(KM_MFOLDER_RECORD(db).FOLDER_NAME.str());

    // Index 0 is the "All" tab, and an index outside the bar is treated like it. With 3 entries,
    // tab 3 is tabs[2], while -1 and 4 both show all.
    const bool all = tab <= 0 || tab > int(tabs.size());
    const MailCentreTab *shown = all ? nullptr : &tabs[std::size_t(tab - 1)];
    // A tab without a group shows its whole folder. This is also false for "All", so shown is
    // never followed there while it is null.
    const bool narrowed = shown && !shown->groupOid.isEmpty();
    if (narrowed)
        for (abc::FileManager *fm : { &Access_KM_CTML(db), &Access_KM_MEMBER(db) })
            if (GV_CHKOPEN.OPENFILE(*fm))
                return out;

    KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(db);
    mails.clearBuffer();
    if (all) {
        mails.set(mails.info().keyIndex("PK_OID"));
    } else {
        m.FOLDER_LOC = shown->folder;
        mails.setFrom(mails.info().keyIndex("DK_FOLDER_LOC"), 1);
    }
    std::vector<MailClientRow> candidates;
    while (mails.next().ok()) {
        // Under the folder key the first foreign folder ends the pass, but the walk over all mails
        // has to go on past a deleted one, hence break here and continue below.
        if (!all && m.FOLDER_LOC != shown->folder)
            break;
        if (all && m.FOLDER_LOC == folders.DELETEDITEMS_FNO)
            continue;
        MailClientRow r = rowOf(m, folders);
        const QString type = rt::clip(m.TYPE1.str());
        // The centre shows the recipients of every mail the user wrote, wherever it lies.
        r.address = (type == u"2" || type == u"3" || m.FOLDER_LOC == folders.OUTBOX_FNO
                        || m.FOLDER_LOC == folders.SENTITEMS_FNO)
            ? rt::clip(m.TO_LIST.str()).left(100)
            : rt::clip(m.MAIL_FROM.str()).left(100);
        // A mail whose folder has no record gets an empty name and is still listed.
        const auto name = names.find(m.FOLDER_LOC);
        r.folderName = name == names.end() ? QString() : name->second;
        candidates.push_back(std::move(r));
    }
    // The group test reads other files; it runs after the pass so the mail file's position stays.
    for (MailClientRow &r : candidates)
        if (!narrowed || linkedToGroup(db, r.oid, shown->groupOid))
            out.push_back(std::move(r));
    // Only a folder tab is sorted by date and time; "All" stays in the order of the OID key.
    if (!all)
        std::stable_sort(out.begin(), out.end(), before);
    return out;
}

std::unique_ptr<ui::WindowManager> makeEmailClient(ui::WindowContext &context)
{
    return std::make_unique<EmailClientWindow>(context, false);
}

std::unique_ptr<ui::WindowManager> makeEmailCenter(ui::WindowContext &context)
{
    return std::make_unique<EmailClientWindow>(context, true);
}

// Both thread numbers are set to the new window, so mail events go to the client or centre that
// was started last.
void EmailCenter()
{
    const int thread = ui::WindowManager::startThread(&makeEmailCenter);
    MailboxThread = thread;
    GV_MAILBOX_THREAD.store(thread);
}

void EmailClient()
{
    // Uses the same two numbers as the centre: starting the client takes the events over from a
    // centre that is still open.
    const int thread = ui::WindowManager::startThread(&makeEmailClient);
    MailboxThread = thread;
    GV_MAILBOX_THREAD.store(thread);
}

} // namespace kmcrm
