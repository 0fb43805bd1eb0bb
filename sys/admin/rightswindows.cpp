/*
 * Three modal windows around the access rights: one user's rights as a tree, the answer to a
 * single right, and the users' answers for one function. The tree window leaves reading and
 * writing to a RightsEditor and keeps its widget items in step with the editor's list by index.
 * From the highlighted node it opens the other two through the public functions at the end, which
 * are also the way in for other code. The answer window writes nothing itself: it returns the
 * choice, and the tree window passes that to the editor.
 */
#include "sys/admin/rightswindows.h"

#include "data/checkopen.h"
#include "data/framestatus.h"
#include "data/dictionary/registry.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_sys.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/admin/rightstree.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

namespace
{

// Takes the depth with either sign, since a collapsed entry has a negative one. Roots and depths
// beyond 6 share black.
QColor depthColour(int depth)
{
    switch (std::abs(depth)) {
    case 2: return QColor(0, 0, 255);
    case 3: return QColor(128, 0, 0);
    case 4: return QColor(0, 128, 0);
    case 5: return QColor(255, 0, 255);
    case 6: return QColor(128, 0, 128);
    default: return QColor(0, 0, 0);
    }
}

// Shows the editor's list as a tree widget. An item's place in m_items, the number in its UserRole
// data and the entry's index in the editor's tree are the same number, and toggle, change and
// refresh rely on that.
class ViewUserAccessRightsWindow : public ui::WindowManager
{
public:
    ViewUserAccessRightsWindow(ui::WindowContext &context, QString name, QString id, QString oid)
        : WindowManager(context, QStringLiteral("ViewUserAccessRights"))
        , m_name(std::move(name))
        , m_id(std::move(id))
        , m_editor(kmsys::records(context), oid)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("User Security Setting - ") + rt::clip(m_id) + QStringLiteral("  ") + m_name);
        layout()->addWidget(
            new QLabel(QStringLiteral("Note: If user is currently login, changes to setting will take effect on next login.")));
        // The tree widget has to exist before the buttons can act on it and before fill() puts the
        // loaded rights into it.
        m_tree = new QTreeWidget;
        m_tree->setObjectName(QStringLiteral("SecuritySetting"));
        m_tree->setHeaderLabel(QStringLiteral("Security Setting"));
        layout()->addWidget(m_tree);
        // A double click changes the right; it does not fold the node as well.
        m_tree->setExpandsOnDoubleClick(false);
        QObject::connect(m_tree, &QTreeWidget::itemDoubleClicked, m_tree, [this] { toggle(); });
        addButton(QStringLiteral("Change"), QStringLiteral("&Change"), [this] { change(); });
        addButton(QStringLiteral("User"), QStringLiteral("User"), [this] { users(); });
        // Both the editor's depths and the widget are changed, so the two hold the same fold
        // state.
        addButton(QStringLiteral("Expand"), QStringLiteral("Expand"), [this] {
            m_editor.expandAll();
            m_tree->expandAll();
        });
        addButton(QStringLiteral("Contract"), QStringLiteral("Contract"), [this] {
            m_editor.contractAll();
            m_tree->collapseAll();
            // The highlighted node may now be hidden inside a folded branch, so the highlight goes
            // to the first root.
            select(0);
        });
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); });
        m_editor.load();
        fill();
        return rt::Level::Benign;
    }

    // The highlighted node's place in the tree list, -1 when none.
    int current() const { return m_tree->currentItem() ? m_tree->currentItem()->data(0, Qt::UserRole).toInt() : -1; }
    // An index outside the list is ignored, so select(0) does nothing on an empty tree.
    void select(int node)
    {
        if (node >= 0 && node < static_cast<int>(m_items.size()))
            m_tree->setCurrentItem(m_items[node]);
    }
    void toggle()
    {
        const int node = current();
        // With no node highlighted the list's size is passed. That is one past the last index, so
        // the editor refuses it and supplies the message.
        const QString failed = m_editor.toggle(node < 0 ? m_editor.tree().size() : std::size_t(node));
        if (!failed.isEmpty())
            rt::message(failed);
        // The texts are renewed after a failure too, and for the whole tree, because a "No" can
        // have changed many entries below the node.
        refresh();
    }

private:
    // Rebuilds the items from the flat list. `parents` holds the last item at each depth down to
    // the current one, and `parents` and m_items take in each new item in list order.
    void fill()
    {
        m_tree->clear();
        m_items.clear();
        std::vector<QTreeWidgetItem *> parents;
        const auto &tree = m_editor.tree();
        for (std::size_t i = 0; i < tree.size(); ++i) {
            const int depth = std::abs(tree[i].depth);
            // Cuts the stack back to the ancestors of this entry. After a node of depth 4 the
            // stack has four items; a following entry of depth 2 cuts it to one, and the root left
            // there becomes the parent. Depth 1 empties it, which makes a top-level item.
            parents.resize(std::min<std::size_t>(parents.size(), depth - 1));
            auto *item = parents.empty() ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(parents.back());
            item->setData(0, Qt::UserRole, static_cast<int>(i));
            item->setForeground(0, depthColour(depth));
            m_items.push_back(item);
            parents.push_back(item);
        }
        refresh();
        m_tree->expandAll();
    }

    // Changes texts only, so the highlight and the folded branches stay as they are. The items
    // have to come from the same load as the editor's list.
    void refresh()
    {
        const auto &tree = m_editor.tree();
        for (std::size_t i = 0; i < m_items.size(); ++i)
            m_items[i]->setText(0, tree[i].text());
    }

    void change()
    {
        const int node = current();
        if (node < 0) {
            rt::message(QStringLiteral("No security record.|"));
            return;
        }
        // A reference into the editor's list. It stays valid across setAnswer, which changes
        // entries in place and neither adds nor removes them.
        const kmsys::RightEntry &e = m_editor.tree()[node];
        int lower = 0;
        const QString answer = UpdateUserAccessRight(context(), e.allow, e.name, m_name, m_id, e.oid, lower);
        // A blank answer means the window was cancelled.
        if (rt::clip(answer).isEmpty())
            return;
        const QString failed = m_editor.setAnswer(node, answer, lower != 0);
        if (!failed.isEmpty())
            rt::message(failed);
        refresh();
        select(node);
    }

    void users()
    {
        const int node = current();
        if (node < 0) {
            rt::message(QStringLiteral("No security record.|"));
            return;
        }
        UserSecurityRecordPerFunction(context(), m_editor.tree()[node].funcNo, m_editor.tree()[node].name);
    }

    QString m_name;
    QString m_id;
    kmsys::RightsEditor m_editor;
    QTreeWidget *m_tree = nullptr;
    std::vector<QTreeWidgetItem *> m_items;
};

// Collects an answer and the choice to go down the branch. The results are plain public members,
// filled by OK alone and read by UpdateUserAccessRight after run().
class UpdateUserAccessRightWindow : public ui::WindowManager
{
public:
    UpdateUserAccessRightWindow(ui::WindowContext &context, QString allow, QString functionName, QString userName,
        QString userId)
        : WindowManager(context, QStringLiteral("UpdateUserAccessRight"))
        , m_allow(std::move(allow))
        , m_function(std::move(functionName))
        , m_userName(std::move(userName))
        , m_userId(std::move(userId))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Update Security Record"));
        layout()->addWidget(new QLabel(QStringLiteral("User: ") + rt::clip(m_userId) + QStringLiteral("  ") + m_userName));
        layout()->addWidget(new QLabel(QStringLiteral("Function: ") + m_function));
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Access permission:")));
        m_answer = new QComboBox;
        m_answer->setObjectName(QStringLiteral("Allow"));
        m_answer->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
        // Anything other than "No", a blank answer included, starts as "Yes".
        m_answer->setCurrentIndex(rt::clip(m_allow) == u"No" ? 1 : 0);
        row->addWidget(m_answer);
        layout()->addLayout(row);
        m_lower = new QCheckBox(QStringLiteral("Update lower level permission record"));
        m_lower->setObjectName(QStringLiteral("Lower"));
        layout()->addWidget(m_lower);
        // "No" always goes down the branch; the check shows it and cannot be changed then.
        auto follow = [this] {
            const bool no = m_answer->currentIndex() == 1;
            if (no) {
                // Remembers the user's own tick before it is overruled. Ticked under "Yes", it is
                // forced on and greyed for "No" and is ticked again on return to "Yes"; left
                // unticked, it comes back unticked.
                m_kept = m_lower->isChecked();
                m_lower->setChecked(true);
            } else {
                m_lower->setChecked(m_kept);
            }
            m_lower->setEnabled(!no);
        };
        // The connection is made only below, so a window that starts on "No" has to apply the rule
        // once by hand.
        m_kept = false;
        if (m_answer->currentIndex() == 1)
            follow();
        QObject::connect(m_answer, &QComboBox::currentIndexChanged, m_answer, follow);
        addButton(QStringLiteral("OK"), QStringLiteral("OK"), [this] {
            m_result = m_answer->currentText();
            m_lowerChecked = m_lower->isChecked();
            post(ui::RequestCompleted);
        });
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); });
        return rt::Level::Benign;
    }

    QString m_result;
    bool m_lowerChecked = false;

private:
    QString m_allow;
    QString m_function;
    QString m_userName;
    QString m_userId;
    QComboBox *m_answer = nullptr;
    QCheckBox *m_lower = nullptr;
    bool m_kept = false;
};

// Walks the users by name and looks up one right for each. A user without a row for this function
// is left out of the list.
class UserSecurityRecordPerFunctionWindow : public ui::WindowManager
{
public:
    UserSecurityRecordPerFunctionWindow(ui::WindowContext &context, std::int32_t right, QString functionName)
        : WindowManager(context, QStringLiteral("UserSecurityRecordPerFunction"))
        , m_right(right)
        , m_function(std::move(functionName))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Users Security Status For A Function"));
        layout()->addWidget(new QLabel(QStringLiteral("Function: ") + m_function));
        auto *list = new QTreeWidget;
        list->setObjectName(QStringLiteral("List"));
        list->setRootIsDecorated(false);
        list->setHeaderLabels({QStringLiteral("User Name"), QStringLiteral("Status")});
        layout()->addWidget(list);
        abc::Context &records = kmsys::records(context());
        abc::FileManager &users = kmdata::Access_USER_SYS(records);
        abc::FileManager &rights = kmdata::Access_USER_ACCESS(records);
        // An error counts as true here, so the list is filled when both files open. If either
        // fails, the window still appears, with an empty list.
        if (!GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")) && !GV_CHKOPEN.OPENFILE(rights, QStringLiteral("S"))) {
            auto &usy = users.rec<kmdata::USER_SYS_Record>();
            auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
            users.set(users.info().keyIndex("DK_NAME"));
            FrameStatusPacer status;
            while (users.next().ok()) {
                status.show(QStringLiteral("Loading security record ") + usy.NAME1.str());
                // The buffer still holds the previous user's row, so it is cleared before the two
                // key parts are set.
                rights.clearBuffer();
                use.SOID = usy.OID;
                use.FUNC_NO = m_right;
                if (rights.fetch("PK_SOID").ok())
                    new QTreeWidgetItem(list, {usy.NAME1.str(), use.ALLOW.str()});
            }
            showFrameStatus(QString());
        }
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); });
        return rt::Level::Benign;
    }

private:
    std::int32_t m_right;
    QString m_function;
};

} // namespace

void ViewUserAccessRights(ui::WindowContext &context, const QString &name, const QString &id, const QString &oid)
{
    ViewUserAccessRightsWindow window(context, name, id, oid);
    // The result of run() is not needed, because changes were written as they were made.
    window.run();
}

// `lower` is set only on OK; after a cancel it keeps the caller's value. The row's id is not used
// here, since the caller does the writing.
QString UpdateUserAccessRight(ui::WindowContext &context, const QString &allow, const QString &functionName,
    const QString &userName, const QString &userId, const QString &, int &lower)
{
    UpdateUserAccessRightWindow window(context, allow, functionName, userName, userId);
    if (window.run() != ui::RequestCompleted)
        return QString();
    lower = window.m_lowerChecked ? 1 : 0;
    return window.m_result;
}

void UserSecurityRecordPerFunction(ui::WindowContext &context, std::int32_t right, const QString &functionName)
{
    UserSecurityRecordPerFunctionWindow window(context, right, functionName);
    window.run();
}
