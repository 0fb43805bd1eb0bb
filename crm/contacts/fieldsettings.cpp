/*
 * Edits the captions of the user-defined fields, with a validity check for texts and decimal
 * places for numbers. loadFieldSettings turns the field group's items into arrays by slot, the
 * window shows them in tabs, and on OK the screen is read back, applyFieldSettings writes the
 * arrays into the items and the group is saved. Slots and items are matched by names such as
 * "User07", and the widgets are found again by object names built the same way. A caption equal to
 * its slot's name stands for a field that was not given one.
 */
#include "crm/contacts/fieldsettings.h"

#include "crm/lists/itemsprogress.h"
#include "data/system.h"
#include "objects/contacts/userfields.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>

namespace kmcrm
{

namespace
{

// Pads the number to two digits: "User" and 7 give "User07". Item names and widget names both
// depend on this form.
QString numbered(const char *stem, int n)
{
    return QString::fromLatin1(stem) + QString::number(n).rightJustified(2, u'0');
}

// The number of a name "stem" + two digits, or 0.
int numberOf(const QString &name, const char *stem)
{
    // "User07" and "user07" both give 7, while "User7" gives 0 because two digits are required.
    // Since 0 is no valid slot, callers need only test the range. What follows the two digits is
    // not looked at.
    const QString s = QString::fromLatin1(stem);
    if (!name.startsWith(s, Qt::CaseInsensitive))
        return 0;
    const QString digits = name.mid(s.size(), 2);
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && digits.size() == 2 ? n : 0;
}

int decimalsOf(const QString &pattern)
{
    // Reads the one digit after the first point: "@n_14.2" gives 2. A pattern with no point, or
    // with no digit after it, gives 0.
    const int dot = pattern.indexOf(u'.');
    if (dot < 0 || dot + 1 >= pattern.size())
        return 0;
    return pattern.at(dot + 1).isDigit() ? pattern.at(dot + 1).digitValue() : 0;
}

const QString kHelp = QStringLiteral("kestrova.chm::tools/Contact_Field_Setting.htm");

// Works on its own copy of the settings. The group's captions change only in save, so Cancel
// leaves them unwritten.
class FieldSettingWindow : public ui::WindowManager
{
public:
    FieldSettingWindow(ui::WindowContext &context, const QString &fieldGroup)
        : WindowManager(context, QStringLiteral("ContactFieldSetting"))
        , m_fieldGroup(fieldGroup)
        , m_group(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        setTitle(fieldSettingTitle(m_fieldGroup));
        setHelpTopic(kHelp);
        // The group is initialised before loadFieldSettings loads it. The settings must be there
        // before the tabs are built, as each widget takes its first value from them.
        m_group.INIT(GV_CSYSTEM);
        m_settings = loadFieldSettings(m_group, m_fieldGroup);
        auto *tabs = new QTabWidget(window());
        tabs->setObjectName(QStringLiteral("Tabs"));
        for (int page = 0; page < 2; ++page) {
            auto *w = new QWidget(tabs);
            auto *grid = new QGridLayout(w);
            for (int i = 0; i < 20; ++i) {
                // The slot across both pages: row 5 of the second page is slot 25, shown as "Field
                // 26" and named "User26".
                const int n = page * 20 + i;
                grid->addWidget(new QLabel(QStringLiteral("Field %1:").arg(n + 1), w), i, 0);
                grid->addWidget(entry(w, numbered("User", n + 1), m_settings.textCaptions[n]), i, 1);
                auto *check = new QCheckBox(QStringLiteral("Validity Check"), w);
                check->setObjectName(numbered("Valid", n + 1));
                check->setChecked(m_settings.validity[n]);
                grid->addWidget(check, i, 2);
            }
            tabs->addTab(w, page == 0 ? QStringLiteral("User Field &1") : QStringLiteral("User Field &2"));
        }
        {
            auto *w = new QWidget(tabs);
            auto *grid = new QGridLayout(w);
            for (int i = 0; i < 10; ++i) {
                grid->addWidget(new QLabel(QStringLiteral("Number%1:").arg(i + 1), w), i, 0);
                grid->addWidget(entry(w, numbered("Number", i + 1), m_settings.numberCaptions[i]), i, 1);
                grid->addWidget(new QLabel(QStringLiteral("Decimal Place"), w), i, 2);
                auto *places = new QSpinBox(w);
                places->setObjectName(numbered("Decimal", i + 1));
                // One digit is the limit, since decimalsOf reads back only one.
                places->setRange(0, 9);
                places->setValue(m_settings.decimals[i]);
                grid->addWidget(places, i, 3);
            }
            tabs->addTab(w, QStringLiteral("User Field - &Number"));
        }
        {
            auto *w = new QWidget(tabs);
            auto *form = new QFormLayout(w);
            for (int i = 0; i < 5; ++i)
                form->addRow(QStringLiteral("Date%1:").arg(i + 1),
                    entry(w, numbered("Date", i + 1), m_settings.dateCaptions[i]));
            tabs->addTab(w, QStringLiteral("User Field - &Date"));
        }
        {
            auto *w = new QWidget(tabs);
            auto *form = new QFormLayout(w);
            // The settings hold 40 flags but the screen offers the first 20; the others keep what
            // was loaded.
            for (int i = 0; i < 20; ++i)
                form->addRow(QStringLiteral("Flag %1:").arg(i + 1),
                    entry(w, numbered("Flag", i + 1), m_settings.flagCaptions[i]));
            tabs->addTab(w, QStringLiteral("&Flags"));
        }
        layout()->addWidget(tabs);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { save(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        keepAtBottom(buttons);
        // Wide enough for its title and its five tabs side by side.
        window()->resize(std::max(window()->sizeHint().width(), 620), window()->sizeHint().height());
        return rt::Level::Benign;
    }

private:
    QLineEdit *entry(QWidget *parent, const QString &name, const QString &text)
    {
        auto *e = new QLineEdit(text, parent);
        e->setObjectName(name);
        // The same 30 characters to which loadFieldSettings cuts a stored caption.
        e->setMaxLength(30);
        return e;
    }

    QString textOf(const QString &name) const
    {
        // An entry that is not found gives an empty text, which takeScreen would store as the
        // caption. The names here and in Init therefore have to change together.
        auto *e = window()->findChild<QLineEdit *>(name);
        return e ? e->text() : QString();
    }

    // The reverse of Init: it asks for the same widget names with the same counts. A check box or
    // spin box that is not found leaves its setting unchanged.
    void takeScreen()
    {
        for (int i = 0; i < 40; ++i) {
            m_settings.textCaptions[i] = textOf(numbered("User", i + 1));
            if (auto *c = window()->findChild<QCheckBox *>(numbered("Valid", i + 1)))
                m_settings.validity[i] = c->isChecked();
        }
        for (int i = 0; i < 20; ++i)
            m_settings.flagCaptions[i] = textOf(numbered("Flag", i + 1));
        for (int i = 0; i < 10; ++i) {
            m_settings.numberCaptions[i] = textOf(numbered("Number", i + 1));
            if (auto *s = window()->findChild<QSpinBox *>(numbered("Decimal", i + 1)))
                m_settings.decimals[i] = s->value();
        }
        for (int i = 0; i < 5; ++i)
            m_settings.dateCaptions[i] = textOf(numbered("Date", i + 1));
    }

    void save()
    {
        // The order matters: the screen goes into the settings, the settings into the items, and
        // only then are the items saved.
        takeScreen();
        applyFieldSettings(m_group, m_settings);
        // A failed write has shown its error box; the window closes all the same.
        saveItemsWithProgress(m_group, window());
        post(ui::RequestCompleted);
    }

    QString m_fieldGroup;
    CFLDGRPOBJ m_group;
    FieldSettings m_settings;
};

} // namespace

QString fieldSettingTitle(const QString &fieldGroup)
{
    // Any group other than "CompanyProfile" gets the contact title.
    return rt::clip(fieldGroup) == u"CompanyProfile"
        ? QStringLiteral("Company Profile Entry User Data Field Properties")
        : QStringLiteral("Contact Profile Entry User Data Field Properties");
}

FieldSettings loadFieldSettings(CFLDGRPOBJ &group, const QString &fieldGroup)
{
    FieldSettings s;
    // Each slot starts with its own name as caption. An item found below replaces both, and a slot
    // without one keeps them equal, which applyFieldSettings takes as nothing to add.
    for (int i = 0; i < 40; ++i) {
        s.textNames[i] = s.textCaptions[i] = numbered("User", i + 1);
        s.flagNames[i] = s.flagCaptions[i] = numbered("Flag", i + 1);
    }
    for (int i = 0; i < 10; ++i)
        s.numberNames[i] = s.numberCaptions[i] = numbered("Number", i + 1);
    for (int i = 0; i < 5; ++i)
        s.dateNames[i] = s.dateCaptions[i] = numbered("Date", i + 1);
    group.LOAD(fieldGroup);
    for (const kmdata::HV_FLDITM_Record &item : group.ITMQ) {
        const QString name = rt::clip(item.FLD_NAME.str());
        const QString caption = item.TEXT_LINE.str().left(30);
        if (int n = numberOf(name, "User"); n >= 1 && n <= 40) {
            // The name is kept as the item spells it, because numberOf ignores case while
            // applyFieldSettings compares names exactly. An item "user07" would otherwise not be
            // found again.
            s.textNames[n - 1] = name;
            s.textCaptions[n - 1] = caption;
            s.validity[n - 1] = item.SYSTEM4 != 0;
        } else if (int n = numberOf(name, "Flag"); n >= 1 && n <= 40) {
            s.flagNames[n - 1] = name;
            s.flagCaptions[n - 1] = caption;
        } else if (int n = numberOf(name, "Number"); n >= 1 && n <= 10) {
            s.numberNames[n - 1] = name;
            s.numberCaptions[n - 1] = caption;
            s.decimals[n - 1] = decimalsOf(rt::clip(item.ENTRY_PATTERN.str()));
        } else if (int n = numberOf(name, "Date"); n >= 1 && n <= 5) {
            s.dateNames[n - 1] = name;
            s.dateCaptions[n - 1] = caption;
        }
    }
    // Numbers and dates get their missing items already at loading, under their default names.
    // Texts and flags wait for applyFieldSettings, which adds items only for captions that differ
    // from the name.
    group.ADDMISSINGITEMS(10, QStringList(s.numberNames.begin(), s.numberNames.end()),
        QStringList(s.numberCaptions.begin(), s.numberCaptions.end()), 1);
    group.ADDMISSINGITEMS(5, QStringList(s.dateNames.begin(), s.dateNames.end()),
        QStringList(s.dateCaptions.begin(), s.dateCaptions.end()), 1);
    return s;
}

void applyFieldSettings(CFLDGRPOBJ &group, const FieldSettings &s)
{
    // Typed captions of text fields and flags without an item become items of their own.
    QStringList names, texts;
    // An untouched slot 7 has "User07" as both name and caption and is passed over; with the
    // caption "Region" it is listed under the name "User07".
    for (int i = 0; i < 40; ++i)
        if (s.textCaptions[i] != s.textNames[i]) {
            names << s.textNames[i];
            texts << s.textCaptions[i];
        }
    for (int i = 0; i < 20; ++i)
        if (s.flagCaptions[i] != s.flagNames[i]) {
            names << s.flagNames[i];
            texts << s.flagCaptions[i];
        }
    // Done before the loop below, so that the new items also receive their validity setting there.
    group.ADDMISSINGITEMS(int(names.size()), names, texts, 1);
    for (kmdata::HV_FLDITM_Record &item : group.ITMQ) {
        const QString name = rt::clip(item.FLD_NAME.str());
        if (name.isEmpty())
            continue;
        // Names decide which slot an item belongs to, not its place in the queue. An item that
        // matches no slot is left as it is.
        for (int i = 0; i < 40; ++i)
            if (name == s.textNames[i]) {
                item.TEXT_LINE = s.textCaptions[i];
                item.SYSTEM4 = s.validity[i] ? 1 : 0;
            }
        // Runs over all 40 flags, so those beyond the screen's 20 get back the caption they were
        // loaded with.
        for (int i = 0; i < 40; ++i)
            if (name == s.flagNames[i])
                item.TEXT_LINE = s.flagCaptions[i];
        for (int i = 0; i < 10; ++i)
            if (name == s.numberNames[i]) {
                item.TEXT_LINE = s.numberCaptions[i];
                // Two decimals give "@n_14.2", the form from which decimalsOf reads the 2 at the
                // next loading. Whatever pattern the item had before is replaced.
                item.ENTRY_PATTERN = QStringLiteral("@n_14.") + QString::number(s.decimals[i]);
            }
        for (int i = 0; i < 5; ++i)
            if (name == s.dateNames[i])
                item.TEXT_LINE = s.dateCaptions[i];
    }
}

// Only creates the window; running it is left to the caller.
std::unique_ptr<ui::WindowManager> makeContactFieldSetting(ui::WindowContext &context, const QString &fieldGroup)
{
    return std::make_unique<FieldSettingWindow>(context, fieldGroup);
}

int ContactFieldSetting(const QString &fieldGroup)
{
    // The group's name is captured by value, because the window is made on the new thread and the
    // caller's string may be gone by then.
    return ui::WindowManager::startThread(
        [fieldGroup](ui::WindowContext &c) { return makeContactFieldSetting(c, fieldGroup); });
}

} // namespace kmcrm
