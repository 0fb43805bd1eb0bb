/*
 * Lists the mail waiting on the user's POP3 accounts and lets the user mark rows to delete on the
 * server or save into a mail folder. Each action calls ReceiveEmailHeader once per account,
 * passing one queue from account to account. The rows in m_rows are the real data, and the tree is
 * only a picture of them rebuilt by fill(). A tree position is used directly as an index into
 * m_rows, so code that reorders or removes rows has to call fill() afterwards. Marks live in the
 * rows as well, and recount() brings the totals up to date.
 */
#include "mail/headers/headerviewer.h"

#include "objects/mail/mailsvr.h"
#include "objects/mail/msgrule.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/menutexts.h"
#include "mail/headers/headerreceive.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/mailfolder.h"
#include "sys/overwrite.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTime>
#include <QTreeWidget>

#include <algorithm>

using namespace kmdata;

namespace
{

const QString kHelpTopic = QStringLiteral("kestrova.chm::messages\\EmailHeaderViewer.htm");
const QStringList kColumns = { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Bytes"),
    QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("To") };
// A contact's sender: pure green, unselected and selected.
const QColor kContactColour(0x00, 0xFF, 0x00);

// One list line: the fields of a received header plus the mark and the contact flag, which exist
// only in this window.
struct Row {
    std::int32_t REC_DATE = 0;
    // Hundredths of a second since midnight, plus one; fill() turns it back into a clock time.
    std::int32_t REC_TIME = 0;
    qint64 BYTES = 0;
    QString FROM;
    QString SUBJ;
    QString SERVERACCOUNT;
    bool MARK = false;
    QString MESSAGEID;
    QString UID;
    bool INCONTACTPROFILE = false;
};

// Compares the same three fields that the receive uses to recognise a pick, so a row and its queue
// entry stay linked even though their positions differ.
bool sameMail(const Row &r, const headerrecv::Header &h)
{
    return rt::clip(r.SERVERACCOUNT) == rt::clip(h.SERVERACCOUNT) && rt::clip(r.MESSAGEID) == rt::clip(h.MESSAGEID)
        && rt::clip(r.UID) == rt::clip(h.UID);
}

// A row's own text colour stays when the row is selected.
class KeepColourDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call comes first because it fills the option from the item; the change to the
        // palette has to follow it.
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant colour = index.data(Qt::ForegroundRole);
        // Items without a colour of their own give an invalid value and keep the normal selection
        // colour.
        if (colour.isValid())
            option->palette.setBrush(QPalette::HighlightedText, colour.value<QBrush>());
    }
};

// Space marks the current row as a click does.
class ListWidget : public QTreeWidget
{
public:
    // May be empty; Space then goes to the tree's own handling.
    std::function<void()> toggle;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space && toggle) {
            toggle();
            // The event stops here. Passed on to the tree, Space would also flip the check box of
            // the current item, on top of the change toggle has made.
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }
};

// The viewer window. Init loads the accounts and builds the controls, Download Header fills the
// rows, and Delete and Save work on the rows marked by then. Long loops process events in between
// to keep the window responding.
class HeaderViewer : public ui::WindowManager
{
public:
    explicit HeaderViewer(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("EmailHeaderViewer"))
        , m_db(kmsys::records(context))
        , m_servers(m_db)
        , m_rules(m_db)
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Email Header Viewer"));
        setHelpTopic(kHelpTopic);
        for (abc::FileManager *fm : { &Access_HV_MADDR(m_db), &Access_KM_CONTACT(m_db) })
            GV_CHKOPEN.openShown(*fm);
        m_servers.INIT(GV_CSYSTEM);
        m_servers.LOADSERVERS(3);
        // Without an account there is nothing to show, so this ends before any control is built.
        if (m_servers.MAILSVRQ.empty()) {
            rt::message(kmdata::menutexts::kNoMailServer);
            return rt::Level::Fatal;
        }
        m_rules.INIT(GV_CSYSTEM);
        m_rules.CREATEDEFAULTFOLDERS();
        // Read after the default folders have been created. Saved mail goes to this folder until
        // the user selects another.
        m_folderNo = m_rules.INBOX_FNO;
        headerrecv::emailLogFolder(); // silent here: the delete run says so when it cannot log
        build();
        // Has to follow build(), which creates the field.
        m_folderName->setText(QStringLiteral("Inbox-General"));
        return rt::Level::Benign;
    }

    // Tests read the rows as the list holds them.
    const std::vector<Row> &rows() const { return m_rows; }

private:
    void build()
    {
        auto *tabs = new QTabWidget;
        auto *general = new QWidget;
        auto *g = new QVBoxLayout(general);
        m_list = new ListWidget;
        m_list->setObjectName(QStringLiteral("LISTMAILQ"));
        m_list->setHeaderLabels(kColumns);
        m_list->setRootIsDecorated(false);
        // Sorting by the tree itself would move lines without moving m_rows, and a click would
        // then mark the wrong mail. applySort() orders the rows instead.
        m_list->setSortingEnabled(false);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->toggle = [this] { toggleCurrent(); };
        m_list->setItemDelegate(new KeepColourDelegate(m_list));
        // A click in any column marks the row, not just one on the check box.
        QObject::connect(
            m_list, &QTreeWidget::itemClicked, window(), [this](QTreeWidgetItem *, int) { toggleCurrent(); });
        g->addWidget(m_list);

        auto *folderRow = new QHBoxLayout;
        folderRow->addWidget(new QLabel(QStringLiteral("Save to email folder:")));
        m_folderName = new QLineEdit;
        m_folderName->setObjectName(QStringLiteral("FOLDER_NAME"));
        // Read-only because the name stands for m_folderNo; both change together in
        // selectFolder().
        m_folderName->setReadOnly(true);
        folderRow->addWidget(m_folderName);
        addButton(
            QStringLiteral("BTNSELECTFOLDER"), QStringLiteral("Select folder"), [this] { selectFolder(); }, folderRow);
        g->addLayout(folderRow);

        auto *countRow = new QHBoxLayout;
        countRow->addWidget(new QLabel(QStringLiteral("Total emails:")));
        m_total = new QLabel(QStringLiteral("0"));
        m_total->setObjectName(QStringLiteral("TOT_MAIL"));
        countRow->addWidget(m_total);
        countRow->addStretch();
        countRow->addWidget(new QLabel(QStringLiteral("Sort By")));
        m_sort = new QComboBox;
        m_sort->setObjectName(QStringLiteral("COLUMNNAME"));
        // The entries follow the column order, and applySort() relies on that: it takes entry 0 as
        // the date, 1 as the time, and so on.
        for (int i = 0; i < m_list->columnCount(); ++i)
            m_sort->addItem(m_list->headerItem()->text(i), i + 1);
        // The signal comes for a user's choice even if the entry is the same as before, so picking
        // it again sorts again.
        QObject::connect(m_sort, &QComboBox::activated, window(), [this](int) { applySort(); });
        countRow->addWidget(m_sort);
        g->addLayout(countRow);
        tabs->addTab(general, QStringLiteral("&General"));

        auto *criteria = new QWidget;
        auto *c = new QVBoxLayout(criteria);
        m_options = new QButtonGroup(criteria);
        const QStringList options
            = { QStringLiteral("All"), QStringLiteral("Email with address exists in contact profile"),
                  QStringLiteral("Email with address not exists in contact profile"),
                  QStringLiteral("Email size equal to or greater than ") };
        // The loop index becomes the button id, which selectAll() tests as 0 to 3. The last option
        // shares its line with the size field.
        for (int i = 0; i < options.size(); ++i) {
            auto *radio = new QRadioButton(options[i]);
            radio->setObjectName(QStringLiteral("SELECTOPT%1").arg(i));
            m_options->addButton(radio, i);
            if (i < 3) {
                c->addWidget(radio);
                continue;
            }
            auto *sizeRow = new QHBoxLayout;
            sizeRow->addWidget(radio);
            m_size = new QLineEdit(QStringLiteral("0"));
            m_size->setObjectName(QStringLiteral("EMAILSIZE"));
            m_size->setMaxLength(10);
            // The mask takes digits only but does not demand ten of them, so the field can also be
            // left empty.
            m_size->setInputMask(QStringLiteral("0000000000"));
            sizeRow->addWidget(m_size);
            sizeRow->addWidget(new QLabel(QStringLiteral("bytes")));
            sizeRow->addStretch();
            c->addLayout(sizeRow);
        }
        c->addStretch();
        m_options->button(0)->setChecked(true);
        // Set by hand because the first option was checked before the signal below was connected.
        m_size->setEnabled(false);
        // The signal comes for the button going off as well as the one going on, so the handler
        // ignores its arguments and asks the group which one is checked.
        QObject::connect(m_options, &QButtonGroup::idToggled, window(),
            [this](int, bool) { m_size->setEnabled(m_options->checkedId() == 3); });
        tabs->addTab(criteria, QStringLiteral("Cri&teria"));
        layout()->addWidget(tabs);

        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("DOWNLOADHEADER"), QStringLiteral("&Download Header"), [this] { downloadHeaders(); },
            buttons);
        addButton(
            QStringLiteral("SELECT"), QStringLiteral("&Select All"), [this] { selectAll(); }, buttons);
        // The recount is done here because clearAll() leaves it out; selectAll() also calls
        // clearAll() and counts once at its own end.
        addButton(
            QStringLiteral("CLEARALL"), QStringLiteral("C&lear All"),
            [this] {
                clearAll();
                recount();
            },
            buttons);
        addButton(
            QStringLiteral("DELETEFROMSERVER"), QStringLiteral("D&elete"), [this] { deleteMarked(); }, buttons);
        addButton(
            QStringLiteral("SAVE"), QStringLiteral("Sa&ve"), [this] { saveMarked(); }, buttons);
        addButton(
            QStringLiteral("CLOSE"), QStringLiteral("&Close"), [this] { close(); }, buttons);
        addButton(
            QStringLiteral("HELP"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        buttons->addStretch();
        buttons->addWidget(new QLabel(QStringLiteral("Total selected:")));
        m_selected = new QLabel(QStringLiteral("0"));
        m_selected->setObjectName(QStringLiteral("TOT_SELECTED"));
        buttons->addWidget(m_selected);
        layout()->addLayout(buttons);
        window()->resize(760, 460);
    }

    // ---- the list -----------------------------------------------------------------------
    bool inContacts(const QString &from)
    {
        const QString address = CMSGRULEOBJ::PARSEADDRESS(1, rt::clip(from)).trimmed();
        // Without this check a sender with no address would be compared with records whose address
        // is blank.
        if (address.isEmpty())
            return false;
        abc::FileManager &fm = Access_HV_MADDR(m_db);
        HV_MADDR_Record &m = HV_MADDR_RECORD(m_db);
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        fm.clearBuffer();
        // The address goes into the cleared buffer before setFrom(), which starts from the key
        // value held there. The search and the comparison both cut at 100 characters.
        m.E_ADDRESS = address.left(100);
        fm.setFrom(fm.info().keyIndex("DK_E_ADDRESS"), 1);
        // Equal addresses lie together in the key, so the first different one ends the search.
        // Case is ignored.
        while (fm.next().ok() && rt::clip(m.E_ADDRESS.str()).compare(address.left(100), Qt::CaseInsensitive) == 0) {
            // Other modules can hold the same address; their records are passed over and the
            // search goes on.
            if (m.SRC_MODULE != "MCR")
                continue;
            contacts.clearBuffer();
            KM_CONTACT_RECORD(m_db).OID = m.SOID;
            // An address whose contact cannot be fetched does not count, but a later record may
            // still match.
            if (contacts.fetch("PK_OID").ok())
                return true;
        }
        return false;
    }

    // Rebuilds the tree from m_rows in the same order, which restores the match between position
    // and index. The current line is lost, and the counts are left to the caller.
    void fill()
    {
        m_list->clear();
        const QString picture = rt::clip(GV_CSYSTEM.FM.DT.str());
        // Used when no date format has been set up.
        const QString datePicture = picture.isEmpty() ? QStringLiteral("@d6") : picture;
        for (const Row &r : m_rows) {
            auto *item = new QTreeWidgetItem(m_list);
            item->setText(0, rt::FORMAT(r.REC_DATE, datePicture));
            // The stored time is one more than the hundredths since midnight. 4,500,001 becomes
            // 4,500,000, or 45,000,000 ms, shown as 12:30 PM. A time of 0 is raised to midnight by
            // the max().
            item->setText(
                1, QTime(0, 0).addMSecs(int(std::max(0, r.REC_TIME - 1)) * 10).toString(QStringLiteral("hh:mm AP")));
            // The padding only lines the numbers up; sorting uses the number in the row.
            item->setText(2, QString::number(r.BYTES).rightJustified(12));
            item->setText(3, r.FROM);
            item->setText(4, r.SUBJ.left(125));
            item->setText(5, r.SERVERACCOUNT);
            item->setCheckState(0, r.MARK ? Qt::Checked : Qt::Unchecked);
            // The colour goes on every column, so the whole line stands out and not just the
            // sender.
            if (r.INCONTACTPROFILE)
                for (int c = 0; c < kColumns.size(); ++c)
                    item->setForeground(c, kContactColour);
        }
    }

    void recount()
    {
        const auto marked = std::count_if(m_rows.begin(), m_rows.end(), [](const Row &r) { return r.MARK; });
        m_selected->setText(QString::number(marked));
        m_total->setText(QString::number(m_rows.size()));
    }

    void toggleCurrent()
    {
        const int i = m_list->indexOfTopLevelItem(m_list->currentItem());
        // With no current line the position is -1, and nothing is marked.
        if (i < 0 || i >= int(m_rows.size()))
            return;
        m_rows[std::size_t(i)].MARK = !m_rows[std::size_t(i)].MARK;
        // Set from the row and not flipped, because a click on the check box itself has already
        // changed the box by the time this runs.
        m_list->currentItem()->setCheckState(0, m_rows[std::size_t(i)].MARK ? Qt::Checked : Qt::Unchecked);
        recount();
    }

    void applySort()
    {
        const int column = m_sort->currentIndex();
        auto key = [column](const Row &a, const Row &b) {
            switch (column) {
            case 0:
                // Tuples compare field by field: the time decides only between equal dates, and
                // the subject only between equal times.
                return std::tie(a.REC_DATE, a.REC_TIME, a.SUBJ) < std::tie(b.REC_DATE, b.REC_TIME, b.SUBJ);
            case 1:
                return std::tie(a.REC_TIME, a.SUBJ) < std::tie(b.REC_TIME, b.SUBJ);
            case 2:
                return a.BYTES < b.BYTES;
            case 3:
                return a.FROM < b.FROM;
            case 4:
                return a.SUBJ < b.SUBJ;
            default:
                return a.SERVERACCOUNT < b.SERVERACCOUNT;
            }
        };
        // A stable sort keeps the earlier order among equal rows. Sorting by date and then by
        // sender leaves each sender's mails in date order.
        std::stable_sort(m_rows.begin(), m_rows.end(), key);
        fill();
    }

    // Replaces the whole list, so earlier marks are lost. The headers of all accounts are
    // collected first and turned into rows afterwards.
    void downloadHeaders()
    {
        m_headers.clear();
        // Loaded again so that the accounts are those set up now; Delete and Save later go through
        // this same list.
        m_servers.LOADSERVERS(3);
        for (std::size_t i = 0; i < m_servers.MAILSVRQ.size(); ++i) {
            // Each run appends to m_headers. A cancel also skips the accounts still to come, but
            // the headers already received are listed all the same. An error in one account
            // returns 0, and the next one is tried.
            if (ReceiveEmailHeader(0, m_servers, i, m_headers, m_folderNo) != 0)
                break;
            QCoreApplication::processEvents();
        }
        m_rows.clear();
        int n = 0;
        for (const headerrecv::Header &h : m_headers) {
            Row r;
            r.REC_DATE = h.EMAILDATE;
            r.REC_TIME = h.EMAILTIME;
            r.BYTES = h.BYTES;
            // Only a sender that starts with a quote loses its quotes, and then all of them: "Lee,
            // Ann" becomes Lee, Ann.
            r.FROM = (h.FROM.startsWith(u'"') ? QString(h.FROM).remove(u'"') : h.FROM).left(100);
            r.SUBJ = h.SUBJECT;
            r.SERVERACCOUNT = h.SERVERACCOUNT;
            r.MESSAGEID = h.MESSAGEID;
            r.UID = h.UID;
            // Looks up the header's full sender text, not the row's shortened copy.
            r.INCONTACTPROFILE = inContacts(h.FROM);
            // Inserts behind rows with the same date and time, so such mails keep the order in
            // which they were received. applySort() then orders the list by the chosen column.
            const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), r, [](const Row &a, const Row &b) {
                return std::tie(a.REC_DATE, a.REC_TIME) < std::tie(b.REC_DATE, b.REC_TIME);
            });
            m_rows.insert(at, r);
            if (++n % 30 == 0)
                QCoreApplication::processEvents();
        }
        applySort();
        recount();
    }

    void clearAll()
    {
        int n = 0;
        for (Row &r : m_rows) {
            r.MARK = false;
            if (++n % 1000 == 0)
                QCoreApplication::processEvents();
        }
        fill();
    }

    // Marks the rows that meet the option on the Criteria page. Marks set by hand are replaced,
    // not added to.
    void selectAll()
    {
        clearAll();
        const int option = m_options->checkedId();
        // An empty field reads as 0, which fits every row. The 64-bit number is needed because ten
        // digits can exceed 32 bits.
        const qint64 size = m_size->text().trimmed().toLongLong();
        int n = 0;
        for (Row &r : m_rows) {
            // The size limit is inclusive: with 50000 entered, a mail of 50000 bytes is marked and
            // one of 49999 is not.
            r.MARK = option == 0 || (option == 1 && r.INCONTACTPROFILE) || (option == 2 && !r.INCONTACTPROFILE)
                || (option == 3 && r.BYTES >= size);
            if (++n % 1000 == 0)
                QCoreApplication::processEvents();
        }
        fill();
        recount();
    }

    void selectFolder()
    {
        // Working copies, so a selection that does not return 0 leaves the current folder and its
        // name as they were.
        std::int32_t number = m_folderNo;
        QString name = m_folderName->text();
        if (Valid_MailFolder(context(), QStringLiteral("DEFAULT"), number, name, 120) == 0) {
            m_folderNo = number;
            m_folderName->setText(name);
        }
    }

    // Turns the answer of an access check into yes or no, and shows the refusal itself, so callers
    // just return.
    static bool granted(const QString &answer)
    {
        if (accessGranted(answer))
            return true;
        OverWrite2(QString(), QString(), noAccessText());
        return false;
    }

    // Builds a new queue from the marked rows in list order. Only the subject and the three fields
    // that identify a mail are filled; date, time, size and sender keep their defaults.
    headerrecv::Queue marked() const
    {
        headerrecv::Queue out;
        for (const Row &r : m_rows)
            if (r.MARK) {
                headerrecv::Header h;
                h.SERVERACCOUNT = r.SERVERACCOUNT;
                h.MESSAGEID = r.MESSAGEID;
                h.UID = r.UID;
                h.SUBJECT = r.SUBJ;
                out.push_back(h);
            }
        return out;
    }

    // Saves opening a conversation with an account that has no pick left. The account index must
    // lie within the loaded list, as it is not checked here.
    bool holdsAccount(const headerrecv::Queue &queue, std::size_t account) const
    {
        const QString user = rt::clip(m_servers.MAILSVRQ[account].REC.POP3_USER.str());
        return std::any_of(
            queue.begin(), queue.end(), [&](const headerrecv::Header &h) { return rt::clip(h.SERVERACCOUNT) == user; });
    }

    void deleteMarked()
    {
        if (!granted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 2321)))
            return;
        if (!rt::confirm(QStringLiteral("Confirm to permanently delete highlighted email from email server.|Once "
                                        "deleted it cannot be recovered."),
                rt::kInformationWindow, rt::Button::No))
            return;
        headerrecv::Queue selection = marked();
        // The runs take deleted mails out of selection, so the full list is kept here to find out
        // afterwards which ones have gone.
        const headerrecv::Queue copy = selection;
        if (selection.empty()) {
            rt::message(QStringLiteral("No email selected to delete"));
            recount();
            return;
        }
        for (std::size_t i = 0; i < m_servers.MAILSVRQ.size(); ++i) {
            if (!holdsAccount(selection, i))
                continue;
            // A cancel ends the loop but not the method: mails deleted for earlier accounts still
            // have their rows removed below.
            if (ReceiveEmailHeader(1, m_servers, i, selection, m_folderNo) != 0)
                break;
            QCoreApplication::processEvents();
        }
        // Only the rows whose mail left the server go.
        for (const headerrecv::Header &h : copy) {
            // True when the mail has left the selection, and so the server. If A, B and C were
            // marked and only B is still in the selection, the rows of A and C go and B stays
            // marked.
            const bool left = std::none_of(selection.begin(), selection.end(), [&](const headerrecv::Header &s) {
                return rt::clip(s.SERVERACCOUNT) == rt::clip(h.SERVERACCOUNT)
                    && rt::clip(s.MESSAGEID) == rt::clip(h.MESSAGEID) && rt::clip(s.UID) == rt::clip(h.UID);
            });
            if (!left)
                continue;
            const auto it
                = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row &r) { return r.MARK && sameMail(r, h); });
            // The check is needed because erasing end() is undefined.
            if (it != m_rows.end())
                m_rows.erase(it);
        }
        fill();
        recount();
    }

    // Downloads the marked mails into the chosen folder, account by account. Only the local
    // selection shrinks; the rows and their marks stay as they are.
    void saveMarked()
    {
        if (!granted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 2320)))
            return;
        headerrecv::Queue selection = marked();
        if (selection.empty()) {
            rt::message(QStringLiteral("No email selected to save to email inbox."));
            return;
        }
        for (std::size_t i = 0; i < m_servers.MAILSVRQ.size(); ++i) {
            if (!holdsAccount(selection, i))
                continue;
            if (ReceiveEmailHeader(2, m_servers, i, selection, m_folderNo) == 1)
                break;
            QCoreApplication::processEvents();
        }
    }

    // Declared before m_servers and m_rules, which are constructed from it; members are
    // initialised in the order of declaration.
    abc::Context &m_db;
    CMAILSVROBJ m_servers;
    CMSGRULEOBJ m_rules;
    std::int32_t m_folderNo = 0;
    // The headers of the last download; the rows are made from them, and later deletions do not
    // change them.
    headerrecv::Queue m_headers;
    std::vector<Row> m_rows;
    // This and the pointers below are set in build(), so they are null until Init has found an
    // account.
    ListWidget *m_list = nullptr;
    QLineEdit *m_folderName = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_selected = nullptr;
    QComboBox *m_sort = nullptr;
    QButtonGroup *m_options = nullptr;
    QLineEdit *m_size = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeEmailHeaderViewer(ui::WindowContext &context)
{
    return std::make_unique<HeaderViewer>(context);
}

int EmailHeaderViewer()
{
    // Hands over the function that makes the window, not a finished window, so nothing is
    // constructed at this point.
    return ui::WindowManager::startThread(&makeEmailHeaderViewer);
}
