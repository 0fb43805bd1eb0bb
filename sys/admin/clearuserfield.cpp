/*
 * Blanks one user field in all KM_USERFLD records of the contact or company kind. Both entry
 * points check the user's right before they create the window, which offers the field definitions
 * of the profile and remembers the chosen one. After the confirmation, ClearUserFieldProcess runs
 * clearUserFieldValues on a worker with a context of its own. There userFieldColumn turns the
 * field name into a column, and a single transaction covers all the writes, so a run takes effect
 * as a whole or not at all.
 */
#include "sys/admin/clearuserfield.h"

#include "objects/contacts/userfields.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>

#include <algorithm>

namespace kmsys
{

namespace
{

// One family of user fields: how its names begin, how its columns begin, and the highest number it
// has.
struct Kind {
    const char *prefix;
    const char *column;
    int max;
    // Used as a switch: nonzero pads the number to two places, as in USER07, and 0 writes it
    // plain, as in DATE5.
    int digits; // the column's number width
};

constexpr Kind kKinds[] = {
    {"User", "USER", 50, 2},
    {"Flag", "FLAG", 50, 2},
    {"Number", "NUMBER", 10, 0},
    {"Date", "DATE", 5, 0},
};

// The offered definitions: every one but the texts above "User40" and the flags above "Flag20".
bool offered(const QString &fieldName)
{
    const QString name = rt::clip(fieldName);
    // Names that select no column are dropped first, so the limits below only see a known kind
    // with a valid number.
    if (!userFieldColumn(name))
        return false;
    // "User41" gives 41 and is left out. A one-digit name such as "User5" gives "r5", which
    // converts to 0 and passes the limit.
    const int n = name.right(2).toInt();
    if (name.startsWith(QLatin1String("User"), Qt::CaseInsensitive))
        return n <= 40;
    if (name.startsWith(QLatin1String("Flag"), Qt::CaseInsensitive))
        return n <= 20;
    return true;
}

// Lets the user pick a field and starts the clearing. m_fieldName decides what is cleared; m_label
// is only the wording of the confirmation.
class ClearUserFieldWindow : public ui::WindowManager
{
public:
    ClearUserFieldWindow(ui::WindowContext &context, QString profile)
        : WindowManager(context, QStringLiteral("ClearUserField"))
        , m_profile(std::move(profile))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Clear User Field"));
        CFLDGRPOBJ groups(records(context()));
        groups.INIT(GV_CSYSTEM);
        groups.LOAD(m_profile);
        // Pairs of label and field name; the label comes first because the list is sorted by it.
        std::vector<std::pair<QString, QString>> items;
        for (const kmdata::HV_FLDITM_Record &item : groups.ITMQ)
            if (offered(item.FLD_NAME.str()))
                items.emplace_back(item.TEXT_LINE.str().left(40), rt::clip(item.FLD_NAME.str()));
        // Sorted without regard to case; the stable sort leaves definitions with equal labels in
        // the order they were loaded.
        std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("User Field:")));
        m_list = new QComboBox;
        m_list->setObjectName(QStringLiteral("UserField"));
        // The visible text joins label and name, while the bare name travels as item data, so the
        // selection handler need not parse it out.
        for (const auto &[label, name] : items)
            m_list->addItem(label + QStringLiteral("  ") + name, name);
        row->addWidget(m_list);
        layout()->addLayout(row);
        // "User01" stands chosen until another row is.
        m_fieldName = QStringLiteral("User01");
        m_label = QStringLiteral("User01");
        for (const auto &[label, name] : items)
            if (name.compare(m_fieldName, Qt::CaseInsensitive) == 0)
                m_label = label;
        const int first = m_list->findData(m_fieldName);
        m_list->setCurrentIndex(first);
        // Connected after the initial row is set, so that setting it does not run the handler.
        QObject::connect(m_list, &QComboBox::currentIndexChanged, m_list, [this](int index) {
            // The index is -1 when no row is selected; the previous choice then stays.
            if (index < 0)
                return;
            m_fieldName = m_list->itemData(index).toString();
            m_label = m_list->itemText(index).section(QStringLiteral("  "), 0, 0);
        });
        addButton(QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); });
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); });
        return rt::Level::Benign;
    }

private:
    void ok()
    {
        // No is the preset button, so pressing Enter by reflex does not start the clearing.
        if (!rt::confirm(QStringLiteral("Confirm to clear user field ") + m_label, QStringLiteral("Confirmation"),
                rt::Button::No))
            return;
        // The record kind follows from the profile: "CompanyProfile" clears company records, any
        // other profile contact records.
        const QString kind = m_profile == u"CompanyProfile" ? QStringLiteral("Company") : QStringLiteral("Contact");
        ClearUserFieldProcess(context(), m_fieldName, kind);
        post(ui::RequestCompleted);
    }

    QString m_profile;
    QComboBox *m_list = nullptr;
    QString m_fieldName;
    QString m_label;
};

} // namespace

// Tries each kind's prefix, ignoring case, and then requires a number of at most two digits and
// nothing after it.
std::optional<QString> userFieldColumn(const QString &fieldName)
{
    const QString name = rt::clip(fieldName);
    for (const Kind &k : kKinds) {
        const QString prefix = QLatin1String(k.prefix);
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // The two characters behind the kind's name are the number.
        const QString digits = name.mid(prefix.size(), 2);
        bool ok = false;
        const int n = digits.toInt(&ok);
        // Refuses "User" (no number), "User00", "User51" (above the maximum) and "User071" (a
        // character too many).
        if (!ok || n < 1 || n > k.max || name.size() > prefix.size() + 2)
            return std::nullopt;
        return QLatin1String(k.column) + (k.digits ? QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'))
                                                   : QString::number(n));
    }
    return std::nullopt;
}

// The name, the table and the column are checked before the transaction opens. Each failure is
// reported through progress and returns -1.
std::int64_t clearUserFieldValues(
    abc::Context &context, const QString &fieldName, const QString &kind, ui::Progress &progress)
{
    const std::optional<QString> column = userFieldColumn(fieldName);
    if (!column) {
        progress.fail(QStringLiteral("Unknown user field ") + rt::clip(fieldName) + u'.');
        return -1;
    }
    abc::FileManager &file = kmdata::Access_KM_USERFLD(context);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(file)) {
        progress.fail(QStringLiteral("Unable to open ") + file.fileName() + QStringLiteral("|Error: ") + e.text());
        return -1;
    }
    const abc::TableInfo &info = file.info();
    // The name may be well formed and still not be in the table's definition, so the index is
    // checked as well.
    const int field = info.fieldIndex(column->toLatin1().constData());
    if (field < 0) {
        progress.fail(QStringLiteral("Unknown user field ") + rt::clip(fieldName) + u'.');
        return -1;
    }
    const abc::FieldDef &def = info.fields[field];
    // Text columns are emptied; a column of any other type is set to 0.
    const store::Value blank = def.kind == store::ColumnType::Text ? store::Value(QString()) : store::Value(std::int64_t(0));
    std::int64_t total = 0;
    (void)file.records(total); // the count only sizes the progress
    progress.setRange(total);
    progress.setText(QStringLiteral("0% Completed"));

    // Until commit() succeeds nothing is final: each early return below destroys this object and
    // so undoes the updates made so far.
    store::Transaction unit(context.session());
    if (!unit.ok()) {
        progress.fail(QStringLiteral("Unable to clear the user field.|Error: ") + unit.error().text());
        return -1;
    }
    // A reference to the file's record buffer, so it shows the new record after each next().
    auto &kmf = file.rec<kmdata::KM_USERFLD_Record>();
    file.set(info.keyIndex("PK_OID"));
    std::int64_t changed = 0;
    std::int64_t read = 0;
    store::Error e;
    while ((e = file.next()).ok()) {
        if (progress.isCancelled())
            return -1; // leaving the scope rolls everything back
        // Counts records of both kinds, as total does, so the percentage follows the whole table:
        // 50 read of 200 shows 25%.
        ++read;
        progress.setValue(read);
        // total is 0 for an empty table or when the count failed; the test avoids a division by
        // zero.
        if (total > 0)
            progress.setText(QStringLiteral("%1% Completed").arg(read * 100 / total));
        // The table holds contacts and companies together; records of the other kind are passed
        // over unchanged.
        if (rt::clip(kmf.TYPE1.str()).compare(kind, Qt::CaseInsensitive) != 0)
            continue;
        file.setColumn(def.firstColumn, blank);
        if ((e = file.update())) {
            progress.fail(QStringLiteral("Unable to write ") + file.fileName() + QStringLiteral("|Error: ") + e.text());
            return -1;
        }
        ++changed;
    }
    // The loop ends on any error from next(). Code 33 is taken as the normal end of the records;
    // any other is a read failure, and the updates are given up.
    if (e.code != 33) {
        progress.fail(QStringLiteral("Unable to read ") + file.fileName() + QStringLiteral("|Error: ") + e.text());
        return -1;
    }
    // Catches a cancel that arrived after the last check in the loop, while it can still be
    // honoured.
    if (progress.isCancelled())
        return -1;
    if ((e = unit.commit())) {
        progress.fail(QStringLiteral("Unable to clear the user field.|Error: ") + e.text());
        return -1;
    }
    // 0 is a successful run that found no record of this kind, distinct from the -1 of a failed or
    // cancelled one.
    return changed;
}

bool ClearUserFieldProcess(ui::WindowContext &context, const QString &fieldName, const QString &kind)
{
    ui::ProcessWindow window(context, QStringLiteral("ClearUserFieldProcess"), QStringLiteral("Processing Records"));
    // The name and the kind are captured by value, so the worker has its own copies.
    window.setWork([fieldName, kind](ui::Progress &progress) {
        // The worker's own buffers and connection.
        abc::Context own(kmdata::registry());
        clearUserFieldValues(own, fieldName, kind, progress);
    });
    // Only the way the window ended is returned; the number of changed records is not passed on.
    return window.run() == ui::RequestCompleted;
}

// Runs the window to its end before returning, so it can live on the stack.
void ClearUserField(ui::WindowContext &context, const QString &profile)
{
    if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), kClearUserFieldRight))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    ClearUserFieldWindow window(context, profile);
    window.run();
}

// The window is handed over without being run: the caller owns it, starts it, and must check for
// nullptr first.
std::unique_ptr<ui::WindowManager> makeClearUserField(ui::WindowContext &context, const QString &profile)
{
    if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), kClearUserFieldRight))) {
        OverWrite2(QString(), QString(), noAccessText());
        return nullptr;
    }
    auto window = std::make_unique<ClearUserFieldWindow>(context, profile);
    window->setRemembersPlacement(true);
    return window;
}

} // namespace kmsys
