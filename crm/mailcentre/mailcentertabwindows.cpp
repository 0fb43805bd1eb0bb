/*
 * Shows the dialogs that configure the mail centre's tabs: a list of all tabs, and a form for the
 * folder and member group of one. Both work on copies. The form's values go back through
 * EmailCenterGetMember into the list's copy when OK is pressed, and that copy reaches the caller's
 * tabs only after saveMailCentreTabs has stored it. Cancelling at either level therefore leaves
 * the level above as it was.
 */
#include "crm/mailcentre/mailcentertabwindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/mailfolder.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// Edits one tab. The public members start as copies of the caller's values and are read back after
// run(), but only if m_accepted is set.
class TabForm : public ui::WindowManager
{
public:
    TabForm(ui::WindowContext &context, std::int32_t folderNo, const QString &folderName, const QString &groupCode,
        const QString &groupName)
        : WindowManager(context, QStringLiteral("EmailCenterGetMember"))
        , m_folderNo(folderNo)
        , m_folderName(folderName)
        , m_groupCode(groupCode)
        , m_groupName(groupName)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Changing Email Center Configuration"));
        abc::Context &db = kmsys::records(context());
        abc::FileManager &codes = Access_KM_CTRL(db);
        if (GV_CHKOPEN.OPENFILE(codes))
            return rt::Level::Fatal;
        auto *form = new QFormLayout;
        layout()->addLayout(form);
        auto *folderRow = new QHBoxLayout;
        m_folder = new QLineEdit(m_folderName, window());
        m_folder->setObjectName(QStringLiteral("FolderName"));
        m_folder->setReadOnly(true);
        folderRow->addWidget(m_folder, 1);
        addButton(
            QStringLiteral("SelectFolder"), QStringLiteral("Select Folder"),
            [this] {
                // Handed over as copies, so the form's own folder changes only when the look-up
                // answers 0, and number and name change together.
                std::int32_t no = m_folderNo;
                QString name = m_folderName;
                if (Valid_MailFolder(context(), QStringLiteral("DEFAULT"), no, name) == 0) {
                    m_folderNo = no;
                    m_folderName = name;
                    m_folder->setText(name);
                }
            },
            folderRow);
        form->addRow(QStringLiteral("Folder Name:"), folderRow);

        m_all = new QRadioButton(QStringLiteral("All Contacts"), window());
        m_all->setObjectName(QStringLiteral("AllContacts"));
        m_member = new QRadioButton(QStringLiteral("Member Group"), window());
        m_member->setObjectName(QStringLiteral("MemberGroup"));
        form->addRow(m_all);
        form->addRow(m_member);
        m_groups = new QComboBox(window());
        m_groups->setObjectName(QStringLiteral("Group"));
        // Member groups by name: "Group Name" and "Group Code".
        KM_CTRL_Record &r = KM_CTRL_RECORD(db);
        codes.clearBuffer();
        r.TYPE1 = "ME1";
        // Positions on the first "ME1" record in key order. The loop ends at the first record of
        // another type or when reading fails, so the TYPE1 test is what keeps other KM_CTRL rows
        // out of the box.
        codes.setFrom(codes.info().keyIndex("DK_TYPEDESC"), 1);
        while (codes.next().ok() && rt::clip(r.TYPE1.str()) == u"ME1") {
            const QString code = rt::clip(r.CODESTR.str()).left(10);
            // The name is padded to 40 places so that the codes line up: "Clients" gets 33 blanks,
            // then one more, and its code starts at place 42. A longer name is not cut and pushes
            // its code to the right. The code is also the item's data, used to find and return the
            // choice.
            m_groups->addItem(rt::clip(r.DESC1.str()).leftJustified(40) + u' ' + code, code);
            m_names << rt::clip(r.DESC1.str()).left(30);
        }
        // findData gives -1 for a code that no longer has a group, which leaves nothing selected;
        // OK then treats the tab as "All Contacts".
        m_groups->setCurrentIndex(m_groups->findData(m_groupCode));
        form->addRow(m_groups);
        layout()->addWidget(new QLabel(
            QStringLiteral("Use build function in email center to build the email contact link,"), window()));
        layout()->addWidget(new QLabel(QStringLiteral("if you use the member group criteria."), window()));
        const bool grouped = !m_groupCode.isEmpty();
        (grouped ? m_member : m_all)->setChecked(true);
        // Set by hand for the opening state, because the two handlers are attached only
        // afterwards.
        m_groups->setEnabled(grouped);
        watch(m_all, [this] { m_groups->setEnabled(false); });
        watch(m_member, [this] { m_groups->setEnabled(true); });

        auto *row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"),
            [this] {
                // Returning without a post keeps the form open, so the user can still select a
                // folder.
                if (rt::clip(m_folderName).isEmpty()) {
                    rt::message(QStringLiteral("No folder selected."));
                    return;
                }
                if (m_all->isChecked() || m_groups->currentIndex() < 0) {
                    m_groupCode.clear();
                    m_groupName.clear();
                } else {
                    m_groupCode = m_groups->currentData().toString();
                    m_groupName = m_names.value(m_groups->currentIndex());
                }
                // Set here and nowhere else, so any other way of closing the form counts as
                // cancelled.
                m_accepted = true;
                post(ui::RequestCompleted);
            },
            row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, row);
        keepAtBottom(row);
        return rt::Level::Benign;
    }

    bool m_accepted = false;
    std::int32_t m_folderNo;
    QString m_folderName;
    QString m_groupCode;
    QString m_groupName;

private:
    QLineEdit *m_folder = nullptr;
    QRadioButton *m_all = nullptr;
    QRadioButton *m_member = nullptr;
    QComboBox *m_groups = nullptr;
    // Group names without padding or code, one per item of m_groups and at the same index. The box
    // must not be sorted or filled without this list.
    QStringList m_names;
};

// Lists the tabs and edits them in m_rows. OK writes all of them in one record, changed or not.
class ConfigureWindow : public ui::WindowManager
{
public:
    ConfigureWindow(ui::WindowContext &context, MailCentreTabs &tabs)
        : WindowManager(context, QStringLiteral("EmailCenterConfigure"))
        , m_tabs(tabs)
        , m_rows(tabs)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Email Center Configuration"));
        m_list = new QTreeWidget(window());
        m_list->setObjectName(QStringLiteral("TabList"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels(
            { QStringLiteral("Tab"), QStringLiteral("Folder Name"), QStringLiteral("Contact Member Group") });
        layout()->addWidget(m_list, 1);
        show();
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("Change"), QStringLiteral("&Change"), [this] { change(); }, row);
        row->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"),
            [this] {
                if (!saveMailCentreTabs(kmsys::records(context()), m_rows)) {
                    GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to update tab setting record."));
                } else {
                    // Only after a successful save: otherwise the caller would show tabs that the
                    // database does not hold.
                    m_tabs = m_rows;
                    m_saved = true;
                }
                post(ui::RequestCompleted);
            },
            row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, row);
        keepAtBottom(row);
        QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, m_list, [this] { change(); });
        return rt::Level::Benign;
    }

    bool saved() const { return m_saved; }

private:
    void show()
    {
        // Taken before clear(), which deletes the items and with them the current one. On the
        // first call there is none and the first row is chosen.
        const int current = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : 0;
        m_list->clear();
        for (std::size_t n = 0; n < m_rows.size(); ++n) {
            auto *item = new QTreeWidgetItem(
                { QString::number(n + 1).rightJustified(2, u'0'), m_rows[n].caption, m_rows[n].groupName });
            item->setTextAlignment(0, Qt::AlignCenter);
            m_list->addTopLevelItem(item);
        }
        m_list->setCurrentItem(m_list->topLevelItem(current));
    }

    // Changes the working copy only; nothing is written to the database until OK.
    void change()
    {
        QTreeWidgetItem *item = m_list->currentItem();
        if (!item) {
            rt::message(QStringLiteral("No record selected."));
            return;
        }
        MailCentreTab &tab = m_rows[std::size_t(m_list->indexOfTopLevelItem(item))];
        QString name = tab.caption;
        // Folder and group are passed as references into m_rows and are written only on
        // acceptance. The caption goes through a local because a folder name may be longer than
        // the 20 characters a tab holds.
        if (EmailCenterGetMember(context(), tab.folder, name, tab.groupCode, tab.groupName) == 0) {
            tab.caption = name.left(20);
            show();
        }
    }

    // The caller's tabs, held by reference: they have to outlive the window.
    MailCentreTabs &m_tabs;
    MailCentreTabs m_rows;
    QTreeWidget *m_list = nullptr;
    bool m_saved = false;
};

} // namespace

// Returns 0 when accepted and 1 otherwise, as a code and not a truth value. With 1 the four
// arguments are untouched.
std::int16_t EmailCenterGetMember(
    ui::WindowContext &context, std::int32_t &folderNo, QString &folderName, QString &groupCode, QString &groupName)
{
    TabForm form(context, folderNo, folderName, groupCode, groupName);
    form.run();
    if (!form.m_accepted)
        return 1;
    folderNo = form.m_folderNo;
    folderName = form.m_folderName;
    groupCode = form.m_groupCode;
    groupName = form.m_groupName;
    return 0;
}

// True only when the tabs were stored; `tabs` then holds the new configuration.
bool EmailCenterConfigure(ui::WindowContext &context, MailCentreTabs &tabs)
{
    ConfigureWindow window(context, tabs);
    window.run();
    return window.saved();
}

} // namespace kmcrm
