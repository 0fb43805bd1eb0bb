/*
 * Gathers conditions on user-defined fields in a window with four tabs and copies them into the
 * caller's selection when Close is pressed. UserFieldChoices holds the offered fields and the
 * stated values; the window loads it from a field group, builds the tabs from it and writes edits
 * back into it. Text bounds and flag settings enter it through the Apply buttons, numbers and
 * dates only at Close. The choices must be loaded before the tabs are built, and the controls must
 * exist before a row is shown, since they are found by name.
 */
#include "reports/kmrpta/contacts/userfieldprompt.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/userfields.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/lookups/controlcodes.h"
#include "sys/records.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kmrpta
{

namespace
{

// The field number in an item name's two characters after its four-letter lead (User05, Flag12).
std::int16_t itemNumber(const QString &name)
{
    // Text that is not a number gives 0, which isItem refuses because its range starts at 1.
    return static_cast<std::int16_t>(name.mid(4, 2).toInt());
}

// An item named `lead` followed by a number from 1 to `highest`, compared as the item names are:
// "User45" lies above "User40" and is not offered.
bool isItem(const QString &name, const QString &lead, int highest)
{
    if (!name.startsWith(lead, Qt::CaseInsensitive))
        return false;
    // The limit is padded to two digits, so for "User" and 40 it is "User40". The comparison is by
    // text: "User05" passes, while "User5" sorts above "User40" and is refused although its number
    // is in range.
    const QString top = lead + QStringLiteral("%1").arg(highest, 2, 10, QChar(u'0'));
    const std::int16_t n = itemNumber(name);
    return QString::compare(name, top, Qt::CaseInsensitive) <= 0 && n >= 1 && n <= highest;
}

// The order matters: close() turns the first into 1, the second into 0 and whatever else into -1.
// The same strings fill the FLAGVAL box, as text and as data.
const QString kSettings[] = { QStringLiteral("True"), QStringLiteral("False"), QStringLiteral("Both") };

} // namespace

UserFieldChoices::UserFieldChoices()
{
    // These captions stand until load() finds an item for the field, so a tab has a prompt for
    // each entry even when no group is loaded.
    for (int n = 0; n < 10; ++n)
        numberLabels[std::size_t(n)] = QStringLiteral("Number%1:").arg(n + 1);
    for (int n = 0; n < 5; ++n)
        dateLabels[std::size_t(n)] = QStringLiteral("Date%1:").arg(n + 1);
}

void UserFieldChoices::load(const std::vector<kmdata::HV_FLDITM_Record> &items)
{
    // Rows are appended, so a second load would list the fields twice. For numbers and dates a
    // later item with the same number replaces the label.
    for (const kmdata::HV_FLDITM_Record &item : items) {
        const QString name = rt::clip(item.FLD_NAME.str());
        const QString label = rt::clip(item.TEXT_LINE.str());
        if (isItem(name, QStringLiteral("User"), 40)) {
            // The field number is kept in the row because the sort below breaks the link between
            // position and field; close() and the code type depend on it.
            texts.push_back({ label.left(40), QString(), QString(), itemNumber(name) });
        } else if (isItem(name, QStringLiteral("Flag"), 20)) {
            flags.push_back({ name, label });
        } else if (isItem(name, QStringLiteral("Date"), 5)) {
            // isItem has already limited the number to 1 to 5, so the index stays within 0 to 4.
            dateLabels[std::size_t(itemNumber(name) - 1)] = label;
        } else if (name.startsWith(QStringLiteral("Number"), Qt::CaseInsensitive)) {
            // Six letters lead these names.
            const int n = name.mid(6, 2).toInt();
            // itemNumber would read "er" from these names, hence the separate parse. "Number02"
            // passes and sets index 1; "Number2" sorts above "Number10" and is passed over.
            if (n >= 1 && n <= 10 && QString::compare(name, QStringLiteral("Number10"), Qt::CaseInsensitive) <= 0)
                numberLabels[std::size_t(n - 1)] = label;
        }
    }
    // Stable, so fields with equal labels keep the order of the items.
    std::stable_sort(texts.begin(), texts.end(),
        [](const TextRow &a, const TextRow &b) { return QString::compare(a.label, b.label, Qt::CaseInsensitive) < 0; });
}

UserFieldChoices::Refusal UserFieldChoices::apply(std::size_t row, const QString &from, const QString &to)
{
    // From is tested first, so with both bounds blank the refusal is FromBlank.
    if (rt::clip(from).isEmpty())
        return Refusal::FromBlank;
    if (rt::clip(to).isEmpty())
        return Refusal::ToBlank;
    // A row beyond the list, as with an empty list, stores nothing and still returns None.
    if (row < texts.size()) {
        texts[row].from = from.left(40);
        texts[row].to = to.left(40);
    }
    return Refusal::None;
}

void UserFieldChoices::close(kmcrm::UserFieldCriteria &selection) const
{
    for (const TextRow &row : texts) {
        // Rows are in label order, the selection's arrays in field order: a row with number 7 goes
        // to index 6 wherever it stands in the list. load() admits only numbers from 1 to 40, so
        // the subtraction can't go below zero.
        const std::size_t n = std::size_t(row.no - 1);
        selection.USERFLD1[n] = row.from;
        selection.USERFLD2[n] = row.to;
        if (!rt::clip(row.from).isEmpty())
            selection.USERFLDCHK[n] = 1;
    }
    // Only the number and date members of `own` are copied; the text and flag members of the
    // selection are filled from the rows.
    selection.USERNUM = own.USERNUM;
    selection.USERNUMCHK = own.USERNUMCHK;
    selection.USERDATE1 = own.USERDATE1;
    selection.USERDATE2 = own.USERDATE2;
    selection.USERDATECHK = own.USERDATECHK;
    for (const FlagRow &flag : flags) {
        const std::size_t n = std::size_t(itemNumber(flag.name) - 1);
        // Three states: True gives 1, False gives 0, and Both gives -1. Flag12 on False therefore
        // puts 0 at index 11.
        selection.USERFLAG[n] = flag.setting == kSettings[0] ? 1 : flag.setting == kSettings[1] ? 0 : -1;
    }
}

QString userFieldCodeType(std::int16_t kind, std::int16_t fieldNo)
{
    // Field 5 gives "N05" for kind 1 and "O05" for kind 2. Every kind other than 2 takes the "N"
    // branch.
    return (kind == 2 ? QStringLiteral("O") : QStringLiteral("N"))
        + QStringLiteral("%1").arg(fieldNo, 2, 10, QChar(u'0'));
}

namespace
{

class UserFieldsWindow : public ui::WindowManager
{
public:
    UserFieldsWindow(
        ui::WindowContext &context, const QString &title, std::int16_t kind, kmcrm::UserFieldCriteria &selection)
        : WindowManager(context, QStringLiteral("GetUserFIelds"))
        , m_title(title)
        , m_kind(kind)
        , m_selection(selection)
    {
    }

    rt::Level Init() override
    {
        setTitle(m_title);
        abc::Context &db = kmsys::records(context());
        // Another kind, or a group whose INIT does not return 0, leaves both lists empty and the
        // default captions in place; the Number and Date tabs still work.
        if (m_kind == 1 || m_kind == 2) {
            CFLDGRPOBJ group(db);
            if (group.INIT(GV_CSYSTEM) == 0) {
                group.LOAD(m_kind == 1 ? QStringLiteral("ContactProfile") : QStringLiteral("CompanyProfile"));
                // Must precede the tabs: they copy the labels and list the rows while they are
                // being built.
                m_choices.load(group.ITMQ);
            }
        }
        auto *tabs = new QTabWidget(window());
        tabs->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(tabs);
        tabs->addTab(stringTab(), QStringLiteral("&String"));
        tabs->addTab(numberTab(), QStringLiteral("&Number"));
        tabs->addTab(dateTab(), QStringLiteral("&Date"));
        tabs->addTab(flagTab(), QStringLiteral("&Flags"));
        auto *bottom = new QHBoxLayout;
        bottom->addStretch();
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { closeWritten(); }, bottom);
        layout()->addLayout(bottom);
        keepAtBottom(bottom);
        // The lists were filled with their signals blocked, so the first rows are shown by hand
        // here. It has to wait for all tabs, because the entries are looked up by name.
        showTextRow(0);
        showFlagRow(0);
        return rt::Level::Benign;
    }

private:
    QWidget *page(QVBoxLayout *&box)
    {
        // Created without a parent; addTab in Init gives the page its owner. The layout goes back
        // through `box` for the caller to fill.
        auto *w = new QWidget;
        box = new QVBoxLayout(w);
        return w;
    }

    QWidget *stringTab()
    {
        QVBoxLayout *box = nullptr;
        QWidget *w = page(box);
        m_texts = new QTreeWidget;
        m_texts->setObjectName(QStringLiteral("QFLDLIST"));
        m_texts->setRootIsDecorated(false);
        m_texts->setHeaderLabels({ QStringLiteral("User Field"), QStringLiteral("From"), QStringLiteral("To") });
        box->addWidget(m_texts);
        fillTexts();
        QObject::connect(m_texts, &QTreeWidget::currentItemChanged, m_texts,
            [this] { showTextRow(std::size_t(std::max(0, m_texts->indexOfTopLevelItem(m_texts->currentItem())))); });
        m_prompt = new QLabel;
        m_prompt->setObjectName(QStringLiteral("QFLDPROMPT"));
        box->addWidget(m_prompt);
        for (const auto &[name, label] : { std::pair { "QFLDFROM", "From:" }, std::pair { "QFLDTO", "To" } }) {
            QHBoxLayout *row = addRow(QString::fromLatin1(label), box);
            // The limit of 40 characters matches the cut that UserFieldChoices::apply makes.
            QLineEdit *entry = addEntry(row, QString::fromLatin1(name), 40);
            watch(entry, [this, entry] { lookUp(entry, false); });
            addButton(
                QString::fromLatin1(name) + QStringLiteral("_LOOKUP"), QStringLiteral("..."),
                [this, entry] { lookUp(entry, true); }, row)
                ->setMaximumWidth(32);
        }
        auto *row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("APPLYSTRING"), QStringLiteral("Apply"), [this] { applyText(); }, row);
        box->addLayout(row);
        return w;
    }

    QWidget *numberTab()
    {
        QVBoxLayout *box = nullptr;
        QWidget *w = page(box);
        for (int n = 1; n <= 10; ++n) {
            QHBoxLayout *row = addRow(m_choices.numberLabels[std::size_t(n - 1)], box);
            // The numbered names are the link to closeWritten, which reads each entry and its
            // check box back by the same name, so both places must change together.
            addEntry(row, QStringLiteral("USERNUM_%1").arg(n), 16);
            auto *check = new QCheckBox;
            check->setObjectName(QStringLiteral("USERNUMCHK_%1").arg(n));
            row->addWidget(check);
        }
        return w;
    }

    QWidget *dateTab()
    {
        QVBoxLayout *box = nullptr;
        QWidget *w = page(box);
        // Passed as a function, so the date picture is read from the system settings when it is
        // asked for; closeWritten converts the dates with the same setting.
        const auto picture = [] { return GV_CSYSTEM.FM.DT.str(); };
        for (int n = 1; n <= 5; ++n) {
            QHBoxLayout *row = addRow(m_choices.dateLabels[std::size_t(n - 1)], box);
            auto *check = new QCheckBox;
            check->setObjectName(QStringLiteral("USERDATECHK_%1").arg(n));
            row->addWidget(check);
            checkAsDate(addEntry(row, QStringLiteral("USERDATE1_%1").arg(n), 12), picture);
            row->addWidget(new QLabel(QStringLiteral("to")));
            checkAsDate(addEntry(row, QStringLiteral("USERDATE2_%1").arg(n), 12), picture);
        }
        return w;
    }

    QWidget *flagTab()
    {
        QVBoxLayout *box = nullptr;
        QWidget *w = page(box);
        m_flags = new QTreeWidget;
        m_flags->setObjectName(QStringLiteral("FLAGLIST"));
        m_flags->setRootIsDecorated(false);
        m_flags->setHeaderLabels(
            { QStringLiteral("Flag"), QStringLiteral("setting"), QStringLiteral("Flag Description") });
        box->addWidget(m_flags);
        fillFlags();
        QObject::connect(m_flags, &QTreeWidget::currentItemChanged, m_flags,
            [this] { showFlagRow(std::size_t(std::max(0, m_flags->indexOfTopLevelItem(m_flags->currentItem())))); });
        QHBoxLayout *row = addRow(QStringLiteral("Flag:"), box);
        m_flagName = new QLabel;
        row->addWidget(m_flagName);
        auto *value = new QComboBox;
        value->setObjectName(QStringLiteral("FLAGVAL"));
        for (const QString &s : kSettings)
            value->addItem(s, s);
        row->addWidget(value);
        addButton(
            QStringLiteral("APPLYFLAG"), QStringLiteral("Apply"), [this] { applyFlag(); }, row);
        return w;
    }

    void fillTexts()
    {
        // The row is noted before clear() drops the current item, then set again, held to the last
        // row. On the first fill there is no current item and -1 becomes 0.
        const int current = std::max(0, m_texts->indexOfTopLevelItem(m_texts->currentItem()));
        // Without the block, clear() and setCurrentItem would fire currentItemChanged and run
        // showTextRow, which rewrites the entries. During the first fill those entries don't exist
        // yet.
        const QSignalBlocker quiet(m_texts);
        m_texts->clear();
        for (const auto &r : m_choices.texts)
            m_texts->addTopLevelItem(new QTreeWidgetItem({ r.label, r.from, r.to }));
        if (m_texts->topLevelItemCount() > 0)
            m_texts->setCurrentItem(m_texts->topLevelItem(std::min(current, m_texts->topLevelItemCount() - 1)));
    }

    void fillFlags()
    {
        const int current = std::max(0, m_flags->indexOfTopLevelItem(m_flags->currentItem()));
        // Blocked for the same reason as in fillTexts: a rebuild must not call showFlagRow.
        const QSignalBlocker quiet(m_flags);
        m_flags->clear();
        for (const auto &f : m_choices.flags)
            m_flags->addTopLevelItem(new QTreeWidgetItem({ f.name, f.setting, f.label }));
        if (m_flags->topLevelItemCount() > 0)
            m_flags->setCurrentItem(m_flags->topLevelItem(std::min(current, m_flags->topLevelItemCount() - 1)));
    }

    void showTextRow(std::size_t row)
    {
        // Apply writes to this row. Moving to another row replaces the text in the entries, so
        // bounds typed but not applied are dropped.
        m_row = row;
        const bool any = row < m_choices.texts.size();
        m_prompt->setText(any ? m_choices.texts[row].label : QString());
        static_cast<QLineEdit *>(control(QStringLiteral("QFLDFROM")))
            ->setText(any ? m_choices.texts[row].from : QString());
        static_cast<QLineEdit *>(control(QStringLiteral("QFLDTO")))->setText(any ? m_choices.texts[row].to : QString());
        // An empty type is the sign that no field is shown, and lookUp then does nothing.
        m_type = any ? userFieldCodeType(m_kind, m_choices.texts[row].no) : QString();
    }

    void showFlagRow(std::size_t row)
    {
        // Set even when the list is empty; applyFlag makes the same range test before it uses the
        // index.
        m_flagRow = row;
        if (row >= m_choices.flags.size())
            return;
        const auto &f = m_choices.flags[row];
        m_flagName->setText(f.name + u' ' + f.label);
        auto *value = static_cast<QComboBox *>(control(QStringLiteral("FLAGVAL")));
        // findData gives -1 for an unknown setting, which would clear the box; such a setting
        // shows the first entry instead.
        value->setCurrentIndex(std::max(0, value->findData(f.setting)));
    }

    // A bound left with a value is looked up as a description of the field's code table; only
    // when it is not there (or from the button) the selection window opens.
    void lookUp(QLineEdit *entry, bool button)
    {
        const QString typed = rt::clip(entry->text());
        if (m_type.isEmpty() || (!button && typed.isEmpty()))
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &codes = db.access(kmdata::KM_CTRL::info());
        auto &code = codes.rec<kmdata::KM_CTRL_Record>();
        // The button skips this check and goes straight to the selection window. So does a table
        // that can't be opened.
        if (!button && (codes.isOpen() || GV_CHKOPEN.OPENFILE(codes, QStringLiteral("S")).ok())) {
            codes.clearBuffer();
            // Both parts of the key are set in a cleared buffer before the fetch. For contact
            // field 5 and the text "Blue" the search is for type N05 with description Blue; a hit
            // leaves the entry as typed.
            code.TYPE1 = m_type;
            code.DESC1 = typed;
            if (codes.fetch("DK_TYPEDESC").ok())
                return;
        }
        ui::WindowContext &c = context();
        // The request tells the called procedure to select a record, and is reset once the
        // response has been read so that it doesn't carry over to the next call.
        c.GLOBALREQUEST() = ui::SelectRecord;
        Valid_KmControlDesc(c, typed, m_type);
        const bool chosen = c.GLOBALRESPONSE() == ui::RequestCompleted;
        c.GLOBALREQUEST() = ui::NoRequest;
        // The chosen description is taken from the table's record buffer, the one `code` refers
        // to. Without a choice the typed text stays and the focus returns to the entry.
        if (chosen)
            entry->setText(rt::clip(code.DESC1.str()));
        else
            entry->setFocus();
    }

    void applyText()
    {
        auto *from = static_cast<QLineEdit *>(control(QStringLiteral("QFLDFROM")));
        auto *to = static_cast<QLineEdit *>(control(QStringLiteral("QFLDTO")));
        // The choices decide and the window only reports: a refusal puts the focus on the bound at
        // fault and changes no row, while acceptance redraws the list with the new bounds.
        switch (m_choices.apply(m_row, from->text(), to->text())) {
        case UserFieldChoices::Refusal::FromBlank:
            rt::message(QStringLiteral("From value is blank."), rt::kInformationWindow, rt::Icon::Exclamation);
            from->setFocus();
            return;
        case UserFieldChoices::Refusal::ToBlank:
            rt::message(QStringLiteral("To value is blank."), rt::kInformationWindow, rt::Icon::Exclamation);
            to->setFocus();
            return;
        case UserFieldChoices::Refusal::None:
            fillTexts();
            return;
        }
    }

    void applyFlag()
    {
        // Guards the empty list, where m_flagRow is 0 but there is no row to change.
        if (m_flagRow >= m_choices.flags.size())
            return;
        m_choices.flags[m_flagRow].setting
            = static_cast<QComboBox *>(control(QStringLiteral("FLAGVAL")))->currentData().toString();
        fillFlags();
    }

    void closeWritten()
    {
        // From and To entries are not read here: text typed there counts only after Apply has put
        // it into a row.
        const QString picture = GV_CSYSTEM.FM.DT.str();
        for (int n = 1; n <= 10; ++n) {
            const auto value
                = rt::deformatNumber(fieldText(QStringLiteral("USERNUM_%1").arg(n)), QStringLiteral("@n_14.4"));
            // Text that can't be read as a number becomes zero. The check box is stored
            // separately, so an unchecked entry still passes its value on.
            m_choices.own.USERNUM[std::size_t(n - 1)] = value.value_or(rt::Decimal());
            m_choices.own.USERNUMCHK[std::size_t(n - 1)]
                = fieldText(QStringLiteral("USERNUMCHK_%1").arg(n)) == u"1" ? 1 : 0;
        }
        for (int n = 1; n <= 5; ++n) {
            const std::size_t i = std::size_t(n - 1);
            m_choices.own.USERDATE1[i] = rt::deformatDate(fieldText(QStringLiteral("USERDATE1_%1").arg(n)), picture);
            m_choices.own.USERDATE2[i] = rt::deformatDate(fieldText(QStringLiteral("USERDATE2_%1").arg(n)), picture);
            m_choices.own.USERDATECHK[i] = fieldText(QStringLiteral("USERDATECHK_%1").arg(n)) == u"1" ? 1 : 0;
        }
        // The caller's selection is first touched here, after all entries are read, and before the
        // completion is posted.
        m_choices.close(m_selection);
        post(ui::RequestCompleted);
    }

    QString m_title;
    std::int16_t m_kind;
    // The caller's object, held by reference; it must outlive the window.
    kmcrm::UserFieldCriteria &m_selection;
    // The working copy that lets the user leave without changing the selection.
    UserFieldChoices m_choices;
    QTreeWidget *m_texts = nullptr;
    QTreeWidget *m_flags = nullptr;
    QLabel *m_prompt = nullptr;
    QLabel *m_flagName = nullptr;
    std::size_t m_row = 0;
    std::size_t m_flagRow = 0;
    QString m_type;
};

} // namespace

void GetUserFIelds(
    ui::WindowContext &context, const QString &title, std::int16_t kind, kmcrm::UserFieldCriteria &selection)
{
    // The window lives only for this call, so every opening starts with fresh choices, and values
    // already in `selection` are not shown. There is no result to tell Close from the close box.
    UserFieldsWindow window(context, title, kind, selection);
    window.run();
}

} // namespace kmrpta
