/*
 * Loads, saves and edits the six configurable activity tabs, which are kept in one KM_CTRL record
 * as two fixed-width strings: the types in MEMO1 and the status sets in DESC2. ActivityConfigure
 * runs a list window on a working copy; its Change button opens ActivityGetType for one row and
 * takes the entry back only when that returns 0. OK writes the copy through saveActivityTabs, and
 * the caller's set changes only after that write succeeded. The setting, the type descriptions and
 * the lookups share one KM_CTRL record buffer, so values read into it must be taken out before the
 * next fetch.
 */
#include "crm/activities/activitytabs.h"

#include "objects/contacts/activity.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/error.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/controlcodes.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Column widths inside the stored strings: slot r's type starts at r * 10 and its status set at r
// * 15, so slot 2 begins at 20 and at 30. With other widths the records already saved would be cut
// at the wrong places.
constexpr int kTypeWidth = 10;
constexpr int kSetWidth = 15;
// A letter's index here is also its position in a status set and the index of its check box. With
// another order, saved letters would stand where the dialog doesn't look for them.
const QString kAllStatuses = QStringLiteral("NCIWD");

// The "MD3" description of a type, blank when there is none.
QString typeDescription(abc::Context &db, const QString &type)
{
    // A tab without a type needs no lookup, and the shared buffer stays untouched.
    if (rt::clip(type).isEmpty())
        return QString();
    abc::FileManager &codes = Access_KM_CTRL(db);
    KM_CTRL_Record &code = KM_CTRL_RECORD(db);
    codes.clearBuffer();
    code.TYPE1 = "MD3";
    code.CODESTR = type;
    return codes.fetch("PK_TYPE1").ok() ? code.DESC1.str().left(30) : QString();
}

// Leaves the setting in the shared KM_CTRL buffer on success: loadActivityTabs reads its fields
// there and saveActivityTabs changes them there. A failure to open the table is returned just like
// a failed fetch.
store::Error fetchSetting(abc::Context &db)
{
    abc::FileManager &codes = Access_KM_CTRL(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(codes))
        return e;
    KM_CTRL_Record &code = KM_CTRL_RECORD(db);
    codes.clearBuffer();
    code.TYPE1 = "SO1";
    code.CODESTR = "SO5";
    return codes.fetch("PK_TYPE1");
}

// Edits one tab's type and statuses. The caller's entry is read in Init and written only in ok(),
// so a cancelled window leaves it as it was.
class ActivityGetTypeWindow : public ui::WindowManager
{
public:
    ActivityGetTypeWindow(ui::WindowContext &context, ACTTABENTRY &entry)
        : WindowManager(context, QStringLiteral("ActivityGetType"))
        , m_entry(entry)
        , m_db(kmsys::records(context))
    {
    }

    // Starts as "cancelled"; only ok() sets 0, so a window ended in some other way also counts as
    // cancelled.
    std::int16_t result = 1;

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Changing Activity Tab Configuration"));
        GV_CHKOPEN.openShown(Access_KM_CTRL(m_db));
        m_description = m_entry.ACTTYPEDESC;
        auto *form = new QFormLayout;
        auto *row = new QHBoxLayout;
        m_type = new QLineEdit(m_entry.ACTTYPE, window());
        m_type->setObjectName(QStringLiteral("ACTTYPE"));
        m_type->setMaxLength(kTypeWidth);
        row->addWidget(m_type);
        addButton(
            QStringLiteral("LookupType"), QStringLiteral("..."), [this] { lookUp(); }, row);
        form->addRow(QStringLiteral("Activity Type:"), row);
        m_descLabel = new QLabel(m_description, window());
        m_descLabel->setObjectName(QStringLiteral("ACTTYPEDESC"));
        form->addRow(QString(), m_descLabel);
        layout()->addLayout(form);
        watch(m_type, [this] { typeAccepted(); });

        auto *group = new QGroupBox(QStringLiteral("Activity status:"), window());
        auto *checks = new QVBoxLayout(group);
        const QString set = m_entry.ACTIVITYSTATUS;
        // A box is checked only when its letter stands at its own position: "N I" checks N and I,
        // but "NI" would check N alone, because position 1 belongs to C.
        for (int i = 0; i < kAllStatuses.size(); ++i) {
            const QString letter = kAllStatuses.mid(i, 1);
            auto *box = new QCheckBox(CCONTACTACTOBJ::STATUSTEXT(letter), group);
            box->setObjectName(QStringLiteral("Status") + letter);
            box->setChecked(set.mid(i, 1) == letter);
            checks->addWidget(box);
            m_checks[std::size_t(i)] = box;
        }
        layout()->addWidget(group);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        return WindowManager::Init();
    }

private:
    void showDescription(const QString &text)
    {
        m_description = text.left(30);
        m_descLabel->setText(m_description);
    }

    // Checks a typed type against the "MD3" codes and offers the list when it isn't one. Whether
    // fetched or picked, the code is then taken from the KM_CTRL buffer, so the field shows it as
    // the record spells it.
    void typeAccepted()
    {
        const QString type = rt::clip(m_type->text());
        if (type.isEmpty())
            return; // the description keeps its value
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
        codes.clearBuffer();
        code.TYPE1 = "MD3";
        code.CODESTR = type;
        if (!codes.fetch("PK_TYPE1").ok()) {
            // Nothing was picked: the typed text and the old description stay, and the focus
            // returns to the field.
            if (!pick(type)) {
                m_type->setFocus();
                return;
            }
        }
        m_type->setText(code.CODESTR.str().left(kTypeWidth));
        showDescription(code.DESC1.str());
    }

    // Both callers take true to mean that the chosen code is now in the KM_CTRL buffer.
    bool pick(const QString &type)
    {
        return context().selectWith([this, type] { VALID_KMCONTROLCODE(context(), type, QStringLiteral("MD3")); });
    }

    // Opens the list even when the field is blank or already holds a valid code, unlike
    // typeAccepted, which tries a direct fetch first.
    void lookUp()
    {
        if (!pick(rt::clip(m_type->text()))) {
            m_type->setFocus();
            return;
        }
        m_type->setText(KM_CTRL_RECORD(m_db).CODESTR.str().left(kTypeWidth));
        showDescription(KM_CTRL_RECORD(m_db).DESC1.str());
    }

    void ok()
    {
        m_entry.ACTTYPE = rt::clip(m_type->text()).left(kTypeWidth);
        m_entry.ACTTYPEDESC = m_description;
        // Starts from fifteen blanks and puts each checked letter at its own index: N and W
        // checked give "N  W" followed by eleven blanks. Init relies on these positions when the
        // entry is edited again.
        QString set(kSetWidth, u' ');
        for (int i = 0; i < kAllStatuses.size(); ++i)
            if (m_checks[std::size_t(i)]->isChecked())
                set[i] = kAllStatuses[i];
        m_entry.ACTIVITYSTATUS = set;
        result = 0;
        post(ui::RequestCompleted);
    }

    // A reference, so the entry must outlive the window.
    ACTTABENTRY &m_entry;
    abc::Context &m_db;
    QString m_description;
    QLineEdit *m_type = nullptr;
    QLabel *m_descLabel = nullptr;
    // One box for each letter of kAllStatuses; a longer string there needs a larger array here.
    std::array<QCheckBox *, 5> m_checks {};
};

// Lists the tabs and edits them in m_rows. m_tabs, the caller's set, is written only at the end of
// a successful save().
class ActivityConfigureWindow : public ui::WindowManager
{
public:
    ActivityConfigureWindow(ui::WindowContext &context, ACTTABSET &tabs)
        : WindowManager(context, QStringLiteral("ActivityConfigure"))
        , m_tabs(tabs)
        , m_rows(tabs)
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Activity Tab Configuration"));
        GV_CHKOPEN.openShown(Access_KM_CTRL(m_db));
        m_list = new QTreeWidget(window());
        m_list->setObjectName(QStringLiteral("List"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels({ QStringLiteral("Tab"), QStringLiteral("Activity Type"), QStringLiteral("Description"),
            QStringLiteral("Activity Status") });
        for (int r = 0; r < kActivityTabSlots; ++r) {
            auto *item = new QTreeWidgetItem(m_list);
            // Slots count from 0 and the tabs shown here from 4, so slot 5 is tab 9.
            item->setText(0, QString::number(r + 4));
            item->setTextAlignment(0, Qt::AlignCenter);
            show(r);
        }
        m_list->setCurrentItem(m_list->topLevelItem(0));
        m_list->header()->resizeSection(2, 180);
        layout()->addWidget(m_list, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            QStringLiteral("Change"), QStringLiteral("Change"), [this] { change(); }, buttons);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { save(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        window()->resize(std::max(window()->width(), 620), std::max(window()->height(), 260));
        return WindowManager::Init();
    }

private:
    // Refills a row from the working copy; the list item must exist already, which is why Init
    // creates it first.
    void show(int r)
    {
        QTreeWidgetItem *item = m_list->topLevelItem(r);
        item->setText(1, m_rows.TABACTTYPE[std::size_t(r)]);
        item->setText(2, m_rows.TABACTDESC[std::size_t(r)]);
        item->setText(3, activityStatusList(m_rows.TABACTSTATUS[std::size_t(r)]));
    }

    void change()
    {
        const int r = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
        if (r < 0) {
            rt::message(QStringLiteral("No record selected."));
            return;
        }
        // The dialog works on a separate entry, so the row keeps its values if the dialog is
        // cancelled.
        ACTTABENTRY entry { m_rows.TABACTTYPE[std::size_t(r)], m_rows.TABACTDESC[std::size_t(r)],
            m_rows.TABACTSTATUS[std::size_t(r)] };
        if (ActivityGetType(context(), entry) != 0)
            return;
        m_rows.TABACTTYPE[std::size_t(r)] = entry.ACTTYPE;
        m_rows.TABACTDESC[std::size_t(r)] = entry.ACTTYPEDESC;
        m_rows.TABACTSTATUS[std::size_t(r)] = entry.ACTIVITYSTATUS;
        show(r);
    }

    void save()
    {
        if (store::Error e = saveActivityTabs(m_db, m_rows); !e.ok()) {
            // After a failed write the window closes as cancelled: the edits are dropped and the
            // caller's tabs stay in step with what was last loaded.
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to update tab setting record."), &Access_KM_CTRL(m_db));
            post(ui::RequestCancelled);
            return;
        }
        // Copies only the six slots in use; the caller's remaining slots keep their contents.
        for (int r = 0; r < kActivityTabSlots; ++r) {
            m_tabs.TABACTTYPE[std::size_t(r)] = m_rows.TABACTTYPE[std::size_t(r)];
            m_tabs.TABACTDESC[std::size_t(r)] = m_rows.TABACTDESC[std::size_t(r)];
            m_tabs.TABACTSTATUS[std::size_t(r)] = m_rows.TABACTSTATUS[std::size_t(r)];
        }
        post(ui::RequestCompleted);
    }

    ACTTABSET &m_tabs;
    ACTTABSET m_rows;
    abc::Context &m_db;
    QTreeWidget *m_list = nullptr;
};

} // namespace

ACTTABSET loadActivityTabs(abc::Context &db)
{
    ACTTABSET tabs;
    const bool found = fetchSetting(db).ok();
    KM_CTRL_Record &code = KM_CTRL_RECORD(db);
    // Both strings are copied out of the buffer here because typeDescription clears and refills
    // the same buffer further down.
    const QString typeColumns = found ? code.MEMO1.str() : QString();
    const QString setColumns = found ? code.DESC2.str() : QString();
    // The defaults apply only when the whole of DESC2 is blank. One blank set among filled ones
    // stays blank for its tab.
    const bool defaults = rt::clip(setColumns).isEmpty();
    for (int r = 0; r < kActivityTabSlots; ++r) {
        // Slot 2 reads characters 20 to 29. A string that is too short gives an empty type, not an
        // error.
        tabs.TABACTTYPE[std::size_t(r)] = rt::clip(typeColumns.mid(r * kTypeWidth, kTypeWidth));
        // The set is not trimmed, since its blanks hold the letters in position.
        tabs.TABACTSTATUS[std::size_t(r)] = defaults ? kAllStatuses : setColumns.mid(r * kSetWidth, kSetWidth);
    }
    for (int r = 0; r < kActivityTabSlots; ++r)
        tabs.TABACTDESC[std::size_t(r)] = typeDescription(db, tabs.TABACTTYPE[std::size_t(r)]);
    return tabs;
}

store::Error saveActivityTabs(abc::Context &db, const ACTTABSET &tabs)
{
    QString types;
    QString sets;
    for (int r = 0; r < kActivityTabSlots; ++r) {
        // Cutting and then padding gives each slot its exact width, whatever the length of the
        // value: "CALL" is stored with six blanks after it. The six slots make 60 characters of
        // types and 90 of sets.
        types += tabs.TABACTTYPE[std::size_t(r)].left(kTypeWidth).leftJustified(kTypeWidth);
        sets += tabs.TABACTSTATUS[std::size_t(r)].left(kSetWidth).leftJustified(kSetWidth);
    }
    abc::FileManager &codes = Access_KM_CTRL(db);
    KM_CTRL_Record &code = KM_CTRL_RECORD(db);
    const store::Error found = fetchSetting(db);
    if (found.ok()) {
        // The fetch has just filled the buffer, so the update keeps the record's other fields.
        code.MEMO1 = types;
        code.DESC2 = sets;
        return codes.update();
    }
    // Only a missing record leads to an insert. Another error is returned, so a failed read
    // doesn't end in a second setting record.
    if (found.code != store::RecordNotFound)
        return found;
    codes.clearBuffer();
    code.TYPE1 = "SO1";
    code.CODESTR = "SO5";
    code.OID = GV_CSYSTEM.GETOID(2).str();
    code.MEMO1 = types;
    code.DESC2 = sets;
    return codes.insert();
}

// Blanks are skipped, and each status adds a leading blank and a closing comma, so the last comma
// remains. A blank set gives an empty text.
QString activityStatusList(const QString &set)
{
    QString text;
    for (QChar c : rt::clip(set))
        if (!c.isSpace())
            text = rt::clip(text) + u' ' + CCONTACTACTOBJ::STATUSTEXT(QString(c)) + u',';
    return text;
}

// "N I" becomes "NI". The positions are lost, so the result can't be stored back as a status set.
QString admittedStatuses(const QString &set)
{
    QString letters;
    for (QChar c : set)
        if (!c.isSpace())
            letters += c;
    return letters;
}

void ActivityConfigure(ui::WindowContext &context, ACTTABSET &tabs, CCONTACTACTOBJ &)
{
    ActivityConfigureWindow window(context, tabs);
    window.run();
}

std::int16_t ActivityGetType(ui::WindowContext &context, ACTTABENTRY &entry)
{
    ActivityGetTypeWindow window(context, entry);
    window.run();
    return window.result;
}
