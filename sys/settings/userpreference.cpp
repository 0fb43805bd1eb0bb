/*
 * Shows one user's preferences in a three-tab window, saves them on OK, and converts mailbox check
 * intervals between stored letters and displayed words. Init builds the tabs and load then fills
 * them from three stores: the KM_CTRL records MU1 and MU5, the user INI and the "UserPreference"
 * registry group. ok writes back to the same three. View-set fields show a description while the
 * matching OID, held beside the field, is what gets stored. Searches go through one replaceable
 * lookup function, which finds nothing until setPreferenceLookup supplies another.
 */
#include "sys/settings/settings.h"
#include "sys/settings/controls.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/registry.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/settings/userlists.h"
#include "sys/userrecord.h"
#include "util/shell.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>

#include <array>

namespace
{

// INI section names shared by load and ok; changing one would leave the values users have already
// saved there unread.
const QString kWorkPlace = QStringLiteral("MyWorkPlace");
const QString kNavigation = QStringLiteral("NavigationPane");
const QString kLanguage = QStringLiteral("Language");
// The alarm's sound until the user picks one: the desktop sound theme's alarm, when installed.
QString defaultAlarmSound()
{
    // Tried in order, so bell.oga is taken only when alarm-clock-elapsed.oga is not found; locate
    // returns an empty string for a missing file.
    for (const char *name : { "alarm-clock-elapsed.oga", "bell.oga", "complete.oga" }) {
        const QString path = QStandardPaths::locate(
            QStandardPaths::GenericDataLocation, QStringLiteral("sounds/freedesktop/stereo/") + QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    // With none of the three installed the sound field starts blank, which the test button reports
    // instead of playing.
    return QString();
}

// Stored letter first, displayed word second. checkIntervalText and checkIntervalCode search the
// table in opposite directions, so neither column may hold a duplicate. The combo box is built
// with only four of these words; "Days" and "Weeks" get into it when load finds D or W stored.
constexpr std::array<std::pair<const char *, const char *>, 6> kIntervals { {
    { "S", "Seconds" },
    { "M", "Minutes" },
    { "H", "Hours" },
    { "D", "Days" },
    { "W", "Weeks" },
    { "N", "NoAutoCheck" },
} };

// Holds the current lookup function in a function-local static, so it is constructed on first use
// and ready however early setPreferenceLookup runs. It is returned by reference because
// setPreferenceLookup assigns through it.
PreferenceLookup &lookup()
{
    static PreferenceLookup l = [](const QString &, const QString &) { return std::optional<LookupChoice>(); };
    return l;
}

// A value of the user INI that is blank or not a whole number counts as 0.
int iniNumber(const QString &section, const QString &key)
{
    bool ok = false;
    // Surrounding blanks are dropped, but any other extra text fails the conversion: " 7 " gives 7
    // and "7 days" gives 0. The range is not checked, so "-3" gives -3 and "250" gives 250.
    const int n = rt::readIni(GV_USERINI.str(), section, key, QStringLiteral("0")).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The KM_CTRL record of a type and code, read into the context's buffer.
bool fetchCtrl(abc::Context &db, const QString &type, const QString &code)
{
    abc::FileManager &file = kmdata::Access_KM_CTRL(db);
    auto &rec = kmdata::KM_CTRL_RECORD(db);
    // Cleared before the key fields are filled, so that nothing from an earlier fetch stays in the
    // shared buffer beside the new key.
    file.clearBuffer();
    rec.TYPE1 = type;
    rec.CODESTR = code;
    return file.fetch("PK_TYPE1").ok();
}

// A view-set record by its OID: its description, nothing when the record is gone.
std::optional<QString> viewSetByOid(abc::Context &db, const QString &oid)
{
    // An empty OID means no view set was chosen, so it is answered without reading the file.
    if (oid.isEmpty())
        return std::nullopt;
    // Uses the same record buffer as fetchCtrl, so a reference to a record fetched earlier shows
    // this one afterwards. Callers must take what they need from the earlier record first, as load
    // does with MU1.
    abc::FileManager &file = kmdata::Access_KM_CTRL(db);
    auto &rec = kmdata::KM_CTRL_RECORD(db);
    file.clearBuffer();
    rec.OID = oid;
    if (!file.fetch("PK_OID").ok())
        return std::nullopt;
    return rec.DESC1.str();
}

// The widget pointers are null until Init has built the tabs, so load and ok depend on Init. The
// widgets belong to their Qt parents and are not deleted here.
class PreferenceWindow : public ui::WindowManager
{
public:
    explicit PreferenceWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("UserPreference"))
    {
    }

    // The order matters: load searches by the user id and reads KM_CTRL, so both must be ready
    // before it, and it writes straight into the widgets, so all three tabs must exist by then.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("User Preferences"));
        setHelpTopic(QStringLiteral("kestrova.chm::Tools\\UserPreferences.htm"));
        // Taken once, so that load and ok work on the same user's records for as long as the
        // window is open.
        m_user = GV_CSYSTEM.UP.USERID.str();
        GV_CHKOPEN.openShown(kmdata::Access_KM_CTRL(m_db));
        auto *tabs = new QTabWidget(window());
        layout()->addWidget(tabs);
        buildGeneral(tabs);
        buildAlarm(tabs);
        buildWorkPlace(tabs);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        load();
        return rt::Level::Benign;
    }

private:
    void buildGeneral(QTabWidget *tabs)
    {
        auto *page = new QWidget(tabs);
        auto *f = new QFormLayout(page);
        f->addRow(new QLabel(QStringLiteral("Customize contact profile list columns:"), page));
        m_contactSet = named(new QLineEdit(page), QStringLiteral("CONTACTPROFILEVIEWSET"));
        m_contactSet->setMaxLength(40);
        // editingFinished comes on Return or when focus leaves, not at each keystroke, so a
        // half-typed description is not searched for. Calling setText does not raise it, so
        // filling the field in load starts no lookup.
        QObject::connect(m_contactSet, &QLineEdit::editingFinished, window(),
            [this] { viewSetTyped(m_contactSet, m_contactOid, QStringLiteral("MG1")); });
        auto *row = new QHBoxLayout;
        row->addWidget(m_contactSet);
        row->addWidget(addButton(QStringLiteral("LookupContactViewSet"), QStringLiteral("..."),
            [this] { viewSetLookup(m_contactSet, m_contactOid, QStringLiteral("MG1")); }));
        f->addRow(QStringLiteral("Contact Profile View Set:"), row);
        f->addRow(new QLabel(QStringLiteral("(also apply to my work place contact list)"), page));
        f->addRow(new QLabel(QStringLiteral("Customize company profile list columns"), page));
        m_companySet = named(new QLineEdit(page), QStringLiteral("COMPANYPROFILEVIEWSET"));
        m_companySet->setMaxLength(40);
        // The typed entry and the button beside it must pass the same field, OID and type; a
        // mix-up would store a contact view set (MG1) as the company one (MG2) or the reverse.
        QObject::connect(m_companySet, &QLineEdit::editingFinished, window(),
            [this] { viewSetTyped(m_companySet, m_companyOid, QStringLiteral("MG2")); });
        auto *row2 = new QHBoxLayout;
        row2->addWidget(m_companySet);
        row2->addWidget(addButton(QStringLiteral("LookupCompanyViewSet"), QStringLiteral("..."),
            [this] { viewSetLookup(m_companySet, m_companyOid, QStringLiteral("MG2")); }));
        f->addRow(QStringLiteral("Company Profile View Set:"), row2);

        f->addRow(new QLabel(QStringLiteral("Personal mailbox:"), page));
        m_checkTime = named(new QSpinBox(page), QStringLiteral("CHECKEMAILTIME"));
        m_checkTime->setRange(0, 100);
        m_checkUnit = named(new QComboBox(page), QStringLiteral("CHKTIMEDESC"));
        m_checkUnit->addItems({ QStringLiteral("Seconds"), QStringLiteral("Minutes"), QStringLiteral("Hours"),
            QStringLiteral("NoAutoCheck") });
        auto *row3 = new QHBoxLayout;
        row3->addWidget(m_checkTime);
        row3->addWidget(m_checkUnit);
        f->addRow(QStringLiteral("Auto receive email every:"), row3);

        f->addRow(new QLabel(QStringLiteral("Menu language:"), page));
        m_menuLang = new QButtonGroup(page);
        // The numbers are both the button ids and the values of the INI's "Menu" key: load picks
        // the button by the value read and ok writes the checked id.
        const std::pair<const char *, int> langs[] = { { "default english", 0 }, { "Use language file", 1 } };
        for (const auto &[text, value] : langs) {
            auto *r
                = named(new QRadioButton(QString::fromLatin1(text), page), QStringLiteral("MENULANGOPT_%1").arg(value));
            m_menuLang->addButton(r, value);
            f->addRow(r);
        }
        m_menuFile = named(new QLineEdit(page), QStringLiteral("MENULANGFILE"));
        m_menuFile->setMaxLength(100);
        f->addRow(m_menuFile);
        // idClicked is raised by the user's clicks and not by setChecked, which is why load has to
        // set the file field's enabled state itself.
        QObject::connect(
            m_menuLang, &QButtonGroup::idClicked, window(), [this](int id) { m_menuFile->setEnabled(id == 1); });
        m_silent = named(
            new QCheckBox(
                QStringLiteral("Run receiving email(personal and workgroup mailbox) as backgroud process"), page),
            QStringLiteral("CHECKEMAILSILENT"));
        f->addRow(m_silent);
        m_navPane = named(
            new QCheckBox(QStringLiteral("Auto open navigation pane    "), page), QStringLiteral("AUTOSTARTNAVPANE"));
        f->addRow(m_navPane);
        auto *row4 = new QHBoxLayout;
        row4->addWidget(addButton(QStringLiteral("CustomizeToolbar"), QStringLiteral("Customize toolbar"),
            [this] { ToolbarCustomization(context()); }));
        row4->addWidget(addButton(QStringLiteral("CustomizeShortcut"), QStringLiteral("Customize shortcut"),
            [this] { UserShortCutSetting(context()); }));
        f->addRow(row4);
        tabs->addTab(page, QStringLiteral("General"));
    }

    void buildAlarm(QTabWidget *tabs)
    {
        auto *page = new QWidget(tabs);
        auto *f = new QFormLayout(page);
        m_enableAlarm = named(new QCheckBox(QStringLiteral("Enable Alarm"), page), QStringLiteral("ENABLEALARM"));
        f->addRow(m_enableAlarm);
        m_startupCheck = named(new QCheckBox(QStringLiteral("Check on Startup"), page), QStringLiteral("STARTUPCHECK"));
        f->addRow(m_startupCheck);
        m_leadHours = named(new QSpinBox(page), QStringLiteral("LEADTIMEHOUR"));
        // Together with the minutes field this limits the lead time to 5 * 60 + 59 = 359 minutes.
        m_leadHours->setRange(0, 5);
        m_leadMinutes = named(new QSpinBox(page), QStringLiteral("LEADTIMEMINUTE"));
        m_leadMinutes->setRange(0, 59);
        auto *lead = new QHBoxLayout;
        lead->addWidget(m_leadHours);
        lead->addWidget(new QLabel(QStringLiteral("minutes:"), page));
        lead->addWidget(m_leadMinutes);
        f->addRow(QStringLiteral("Alarm lead time in hours:"), lead);
        m_wave = named(new QLineEdit(page), QStringLiteral("WAVFILE"));
        m_wave->setMaxLength(255);
        auto *wave = new QHBoxLayout;
        wave->addWidget(m_wave);
        wave->addWidget(addButton(QStringLiteral("LookupWavFile"), QStringLiteral("..."), [this] {
            rt::FileChoiceRequest request;
            request.title = QStringLiteral("Select a Wav File");
            request.filter = QStringLiteral("Wav  Files|*.wav|All Files|*.*");
            request.fileName = m_wave->text();
            // When no file comes back from the chooser, the path already in the field stays.
            if (const auto chosen = rt::chooseFile(request))
                m_wave->setText(*chosen);
        }));
        f->addRow(QStringLiteral("Wav File:"), wave);
        // Plays the path now in the field, saved or not, so a sound can be tried before pressing
        // OK. isFile also turns down a folder.
        f->addRow(addButton(QStringLiteral("TestSound"), QStringLiteral("Test alarm sound"), [this] {
            const QString file = m_wave->text().trimmed();
            if (file.isEmpty())
                rt::message(QStringLiteral("WAV file is blank."));
            else if (!QFileInfo(file).isFile())
                rt::message(QStringLiteral("WAV file does not exists."));
            else
                VQXAPI_PLAYSOUND(file);
        }));
        tabs->addTab(page, QStringLiteral("Activity Alarm Setting"));
    }

    void buildWorkPlace(QTabWidget *tabs)
    {
        auto *page = new QWidget(tabs);
        auto *f = new QFormLayout(page);
        f->addRow(new QLabel(QStringLiteral("Contacts In Special Interest Group:"), page));
        m_condition = new QButtonGroup(page);
        // A text's position is its button id and the number stored as "ContactListCondition", so
        // reordering the texts would change the meaning of settings already saved. Position 3,
        // "Member group", is the one conditionChanged tests for.
        const char *texts[] = { "All", "Marked", "Assigned to user", "Member group" };
        for (int i = 0; i < 4; ++i) {
            auto *r = named(new QRadioButton(QString::fromLatin1(texts[i]), page),
                QStringLiteral("WORKPLACECONTACTGROUP_%1").arg(i));
            m_condition->addButton(r, i);
            f->addRow(r);
        }
        m_memberGroup = named(new QLineEdit(page), QStringLiteral("MEMBERGRP"));
        m_memberGroup->setMaxLength(10);
        QObject::connect(m_memberGroup, &QLineEdit::editingFinished, window(), [this] { memberGroupTyped(false); });
        m_memberLookup
            = addButton(QStringLiteral("LookupMemberGroup"), QStringLiteral("..."), [this] { memberGroupTyped(true); });
        auto *row = new QHBoxLayout;
        row->addWidget(m_memberGroup);
        row->addWidget(m_memberLookup);
        f->addRow(row);
        QObject::connect(m_condition, &QButtonGroup::idClicked, window(), [this](int id) { conditionChanged(id); });
        // "Today and next N days".
        const auto days = [page](QLineEdit *entry) {
            entry->setMaximumWidth(entry->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);
            auto *row = new QHBoxLayout;
            row->addWidget(entry);
            row->addWidget(new QLabel(QStringLiteral("days"), page));
            row->addStretch();
            return row;
        };
        m_birthday = named(new QLineEdit(page), QStringLiteral("BIRTHDAYDAYFORWARD"));
        // The validator limits typing and not setText, so an out-of-range number from the INI
        // still appears. A field left empty is saved as 0, because toInt gives 0 for it in ok.
        m_birthday->setValidator(new QIntValidator(0, 99, m_birthday));
        f->addRow(QStringLiteral("Birthday list: Today and next"), days(m_birthday));
        m_activity = named(new QLineEdit(page), QStringLiteral("ACTIVITYDAYFORWARD"));
        m_activity->setValidator(new QIntValidator(0, 99, m_activity));
        f->addRow(QStringLiteral("Activities: Today and next"), days(m_activity));
        m_autoStart = named(
            new QCheckBox(QStringLiteral("Auto start my work place"), page), QStringLiteral("AUTOSTARTMYWORKPLACE"));
        f->addRow(m_autoStart);
        tabs->addTab(page, QStringLiteral("My Work Place"));
    }

    // Makes the group code and its lookup button usable for condition 3 alone. It takes the id as
    // an argument because load passes the stored number, which may match no button.
    void conditionChanged(int id)
    {
        m_memberGroup->setEnabled(id == 3);
        m_memberLookup->setEnabled(id == 3);
    }

    // Fills the widgets store by store. A missing MU1 or MU5 record leaves the widgets it would
    // fill as they were built, apart from the sound.
    void load()
    {
        // The alarm and the contact view set.
        m_wave->setText(defaultAlarmSound());
        // The default sound set just before stays only for a user without an MU1 record. An
        // existing record with a blank DESC2 empties the field, so a sound the user removed does
        // not come back.
        if (fetchCtrl(m_db, QStringLiteral("MU1"), m_user)) {
            const auto &rec = kmdata::KM_CTRL_RECORD(m_db);
            m_enableAlarm->setChecked(rec.SYSTEM1 == 1);
            m_startupCheck->setChecked(rec.SYSTEM2 == 1);
            // The total is in minutes: 135 gives 135 / 60 = 2 hours and 135 % 60 = 15 minutes. A
            // total above the field's range is cut by the spin box, so 400 shows as 5 hours 40.
            m_leadHours->setValue(rec.SYSTEM3 / 60);
            // The remainder of a negative number is negative in C++; adding 60 and taking the
            // remainder again brings it into 0 to 59, so -10 becomes 50.
            m_leadMinutes->setValue(((rec.SYSTEM3 % 60) + 60) % 60);
            m_wave->setText(rec.DESC2.str());
            // The OID fills the first 32 characters, blank-padded by ok, so trimming restores a
            // shorter one. This is the last field taken from rec, because viewSetByOid reuses its
            // buffer. If the view set no longer exists, the OID is dropped and the next OK stores
            // none.
            m_contactOid = rec.MEMO1.str().left(32).trimmed();
            const auto desc = viewSetByOid(m_db, m_contactOid);
            if (desc)
                m_contactSet->setText(*desc);
            else
                m_contactOid.clear();
        }
        // In MU5 the DESC1 field holds the view set's OID, while in the view-set record that
        // viewSetByOid reads, DESC1 is the description. MU1's values must be in the widgets before
        // this fetch replaces them.
        if (fetchCtrl(m_db, QStringLiteral("MU5"), m_user)) {
            m_companyOid = kmdata::KM_CTRL_RECORD(m_db).DESC1.str();
            const auto desc = viewSetByOid(m_db, m_companyOid);
            if (desc)
                m_companySet->setText(*desc);
            else
                m_companyOid.clear();
        }

        const QString ini = GV_USERINI.str();
        const int condition = iniNumber(kWorkPlace, QStringLiteral("ContactListCondition"));
        // button returns null for an id it does not have. A stored 7 therefore checks no button,
        // leaves the member group disabled, and is saved as 0 by ok unless the user picks a
        // condition.
        if (auto *b = m_condition->button(condition))
            b->setChecked(true);
        conditionChanged(condition);
        m_memberGroup->setText(rt::readIni(ini, kWorkPlace, QStringLiteral("MemberGroup")));
        m_birthday->setText(QString::number(iniNumber(kWorkPlace, QStringLiteral("BirthdayDayForward"))));
        m_activity->setText(QString::number(iniNumber(kWorkPlace, QStringLiteral("ActivityDayForward"))));
        m_autoStart->setChecked(iniNumber(kWorkPlace, QStringLiteral("AutoStart")) == 1);

        const rt::Registry reg(QStringLiteral("UserPreference"));
        QString code = reg.text(QStringLiteral("AutoCheckEmailCode")).trimmed();
        // With no code stored yet, N stands in; the combo box then shows "NoAutoCheck" and the
        // time becomes 0.
        if (code.isEmpty())
            code = QStringLiteral("N");
        qint64 time = reg.number(QStringLiteral("AutoCheckEmailTime"), 0);
        if (time < 0 || code == QLatin1String("N"))
            time = 0;
        // The stored unit may be missing from the combo box. D adds "Days" and selects it, so
        // pressing OK keeps the setting. A letter outside the table adds "Undefined", which ok
        // saves as U.
        const int unit = m_checkUnit->findText(checkIntervalText(code));
        if (unit >= 0) {
            m_checkUnit->setCurrentIndex(unit);
        } else {
            m_checkUnit->addItem(checkIntervalText(code));
            m_checkUnit->setCurrentIndex(m_checkUnit->count() - 1);
        }
        // Limited to 100 while still a 64-bit number, so a huge stored value cannot wrap in the
        // conversion to int; 100 is also the top of the spin box.
        m_checkTime->setValue(int(std::min<qint64>(time, 100)));
        QString silent = reg.text(QStringLiteral("ReceiveEmailProcess")).trimmed();
        m_silent->setChecked(silent == QLatin1String("1"));

        m_navPane->setChecked(rt::readIni(ini, kNavigation, QStringLiteral("AutoOpen"), QStringLiteral("0")).trimmed()
            == QLatin1String("1"));
        // Any value but "1" counts as 0, so the result is 0 or 1 and the button fetched by it
        // below exists.
        const int menu
            = rt::readIni(ini, kLanguage, QStringLiteral("Menu"), QStringLiteral("0")).trimmed() == QLatin1String("1")
            ? 1
            : 0;
        m_menuLang->button(menu)->setChecked(true);
        m_menuFile->setText(
            rt::readIni(ini, kLanguage, QStringLiteral("MenuLanguageFile"), QStringLiteral("menu_lang.txt")));
        m_menuFile->setEnabled(menu == 1);
    }

    // Resolves a typed description to the OID that ok will store: an exact match is taken
    // silently, otherwise the lookup runs with the typed text. If that brings nothing, the OID is
    // emptied and focus returns to the field, with the text left for correction. A blank field
    // returns early with the old OID in place, and ok clears it.
    void viewSetTyped(QLineEdit *field, QString &oid, const QString &type)
    {
        const QString desc = field->text().trimmed();
        if (desc.isEmpty())
            return;
        abc::FileManager &file = kmdata::Access_KM_CTRL(m_db);
        auto &rec = kmdata::KM_CTRL_RECORD(m_db);
        file.clearBuffer();
        rec.TYPE1 = type;
        rec.DESC1 = desc;
        // Type and description are compared again after the fetch, so a record is accepted only
        // when both equal what was asked for.
        if (file.fetch("DK_TYPEDESC").ok() && rec.TYPE1 == type && rec.DESC1 == desc) {
            oid = rec.OID.str();
            return;
        }
        if (const auto chosen = lookup()(type, desc)) {
            field->setText(chosen->text);
            oid = chosen->oid;
        } else {
            oid.clear();
            field->setFocus();
        }
    }

    // Unlike viewSetTyped, a lookup that ends without a choice changes neither the text nor the
    // OID, so the earlier view set stands.
    void viewSetLookup(QLineEdit *field, QString &oid, const QString &type)
    {
        if (const auto chosen = lookup()(type, field->text().trimmed())) {
            field->setText(chosen->text);
            oid = chosen->oid;
        }
    }

    // `direct` is true from the "..." button and goes straight to the lookup. From editingFinished
    // it is false, and a blank code or one with an ME1 record is accepted without asking.
    void memberGroupTyped(bool direct)
    {
        const QString code = m_memberGroup->text().trimmed();
        if (!direct) {
            if (code.isEmpty() || fetchCtrl(m_db, QStringLiteral("ME1"), code))
                return;
        }
        // For ME1 the choice's text is used as the group code, cut to the 10 characters the field
        // allows; its OID is not needed because the INI stores the code.
        if (const auto chosen = lookup()(QStringLiteral("ME1"), code))
            m_memberGroup->setText(chosen->text.left(10));
        else
            m_memberGroup->setFocus();
    }

    bool writeCtrl(const QString &type, const std::function<void(kmdata::KM_CTRL_Record &)> &fill)
    {
        return kmsys::writeUserRecord(m_db, type, m_user, fill).ok();
    }

    // Steps already written stay written when a later one fails, and pressing OK again runs all of
    // them from the start. A failed MU1 or MU5 write is told but does not stop the rest, whereas a
    // failed INI or registry write ends the method.
    void ok()
    {
        const QString langFile = rt::clip(m_menuFile->text());
        // Tested before anything is stored, so a wrong file name leaves every setting as it was.
        // The name is taken relative to the system folder, but QDir::filePath returns an absolute
        // path unchanged, so a full path works too. A blank name yields the folder itself, which
        // is not a file.
        if (m_menuLang->checkedId() == 1 && !QFileInfo(QDir(GV_CSYSTEM.systemFolder()).filePath(langFile)).isFile()) {
            rt::message(QStringLiteral("Cannot find menu language file ") + langFile
                + QStringLiteral(" in kestrova system folder."));
            return;
        }
        // viewSetTyped leaves the OID alone for a blank field, so emptying the field takes effect
        // here.
        if (m_contactSet->text().trimmed().isEmpty())
            m_contactOid.clear();
        const int lead = m_leadHours->value() * 60 + m_leadMinutes->value();
        if (!writeCtrl(QStringLiteral("MU1"), [&](kmdata::KM_CTRL_Record &r) {
                r.SYSTEM1 = m_enableAlarm->isChecked() ? 1 : 0;
                r.SYSTEM2 = m_startupCheck->isChecked() ? 1 : 0;
                r.SYSTEM3 = lead;
                r.DESC2 = m_wave->text();
                // Padded to the 32 characters load reads back; an empty OID becomes 32 blanks,
                // which load trims to nothing.
                r.MEMO1 = m_contactOid.leftJustified(32, u' ');
            }))
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to update setting record."));
        if (m_companySet->text().trimmed().isEmpty())
            m_companyOid.clear();
        if (!writeCtrl(QStringLiteral("MU5"), [&](kmdata::KM_CTRL_Record &r) { r.DESC1 = m_companyOid; }))
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to update setting record."));
        // Posted after the MU1 write, so that settings reread in answer to the event are the new
        // ones. A thread number of 0 means there is nobody to tell.
        if (GV_ACTIVITYCHECKTHREAD != 0)
            ui::WindowContext::post(GV_ACTIVITYCHECKTHREAD, kAlarmSettingsChangedEvent);

        // A setting that cannot be written is told and keeps the window open with what was typed.
        const QString ini = GV_USERINI.str();
        const auto put = [&ini](const QString &section, const QString &key, const QString &value) {
            return rt::writeIniOrTell(ini, section, key, value);
        };
        // checkedId is -1 when no button is checked, which max turns into 0. The chain stops at
        // the first failed write, so one press of OK reports one INI failure and not a series.
        if (!put(kWorkPlace, QStringLiteral("ContactListCondition"),
                QString::number(std::max(0, m_condition->checkedId())))
            || !put(kWorkPlace, QStringLiteral("MemberGroup"), m_memberGroup->text())
            || !put(kWorkPlace, QStringLiteral("BirthdayDayForward"), QString::number(m_birthday->text().toInt()))
            || !put(kWorkPlace, QStringLiteral("ActivityDayForward"), QString::number(m_activity->text().toInt()))
            || !put(kWorkPlace, QStringLiteral("AutoStart"),
                m_autoStart->isChecked() ? QStringLiteral("1") : QStringLiteral("0")))
            return;

        rt::Registry reg(QStringLiteral("UserPreference"));
        // The time is written as displayed even with "NoAutoCheck"; load shows 0 for code N
        // whatever number is stored.
        reg.setValue(QStringLiteral("AutoCheckEmailCode"), checkIntervalCode(m_checkUnit->currentText()));
        reg.setValue(QStringLiteral("AutoCheckEmailTime"), QString::number(m_checkTime->value()));
        reg.setValue(
            QStringLiteral("ReceiveEmailProcess"), m_silent->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        // The setValue calls return nothing that is tested here, so sync is where a failed write
        // of the three values comes to light.
        if (const rt::FileError e = reg.sync(); !e.ok()) {
            rt::tellFileError(QStringLiteral("Unable to save the e-mail check settings."), e);
            return;
        }

        if (!put(kNavigation, QStringLiteral("AutoOpen"),
                m_navPane->isChecked() ? QStringLiteral("1") : QStringLiteral("0"))
            || !put(kLanguage, QStringLiteral("Menu"), QString::number(std::max(0, m_menuLang->checkedId())))
            || !put(kLanguage, QStringLiteral("MenuLanguageFile"), m_menuFile->text()))
            return;
        // Reached only after all the INI and registry writes have succeeded, so the window stays
        // open after any of those failures.
        post(ui::RequestCompleted);
    }

    // A context of the window's own, so its fetches do not disturb a KM_CTRL record held in
    // another context's buffer.
    abc::Context m_db { kmdata::registry() };
    QString m_user;
    // The OID is kept and stored instead of the description, so the choice survives a renamed view
    // set. It must change together with the text in m_contactSet.
    QString m_contactOid;
    QString m_companyOid;
    QLineEdit *m_contactSet = nullptr;
    QLineEdit *m_companySet = nullptr;
    QSpinBox *m_checkTime = nullptr;
    QComboBox *m_checkUnit = nullptr;
    QButtonGroup *m_menuLang = nullptr;
    QLineEdit *m_menuFile = nullptr;
    QCheckBox *m_silent = nullptr;
    QCheckBox *m_navPane = nullptr;
    QCheckBox *m_enableAlarm = nullptr;
    QCheckBox *m_startupCheck = nullptr;
    QSpinBox *m_leadHours = nullptr;
    QSpinBox *m_leadMinutes = nullptr;
    QLineEdit *m_wave = nullptr;
    QButtonGroup *m_condition = nullptr;
    QLineEdit *m_memberGroup = nullptr;
    QAbstractButton *m_memberLookup = nullptr;
    QLineEdit *m_birthday = nullptr;
    QLineEdit *m_activity = nullptr;
    QCheckBox *m_autoStart = nullptr;
};

} // namespace

// The comparison is exact: "M" gives "Minutes", while "m" or an unlisted letter gives "Undefined".
QString checkIntervalText(const QString &code)
{
    for (const auto &[c, text] : kIntervals)
        if (code == QLatin1String(c))
            return QString::fromLatin1(text);
    return QStringLiteral("Undefined");
}

// Expects a word as checkIntervalText returns it: "Hours" gives "H". "Undefined" and other
// unlisted words give "U", which reads back as "Undefined".
QString checkIntervalCode(const QString &text)
{
    for (const auto &[c, t] : kIntervals)
        if (text == QLatin1String(t))
            return QString::fromLatin1(c);
    return QStringLiteral("U");
}

// An empty function is replaced by one that finds nothing, since calling an empty std::function
// throws and the callers do not test for it. Windows already open use the new function too, as
// they ask lookup() at each search.
void setPreferenceLookup(PreferenceLookup l)
{
    lookup() = l ? std::move(l) : [](const QString &, const QString &) { return std::optional<LookupChoice>(); };
}

std::unique_ptr<ui::WindowManager> makeUserPreference(ui::WindowContext &context)
{
    return std::make_unique<PreferenceWindow>(context);
}

// Hands over the factory and not a finished window, so the window is built on the context that
// startThread passes in.
int UserPreference(QMdiArea *area)
{
    return ui::WindowManager::startThread(&makeUserPreference, area);
}
