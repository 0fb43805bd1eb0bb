/*
 * Builds the tabbed settings window from the global option objects and writes the edited values
 * back on OK. Init fills the controls from GV_CKMOPTION and GV_CSYSTEM; values that are not read
 * straight from a control, such as the date picture and the country, are kept in members
 * meanwhile. ok() checks the log size first, then copies everything into the globals and saves in
 * two steps, the options before the field format. The date conversions at the end share one table
 * with the window's date list.
 */
#include "sys/settings/settings.h"
#include "sys/settings/controls.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/window.h"
#include "sys/services/dialup.h"
#include "sys/settings/helpviewer.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <array>
#include <limits>

namespace
{

// One date format: the text offered in the list and the picture that is stored for it.
struct DateFormat {
    const char *label;
    const char *picture;
};
// The order here is the order in the list. The first entry is also what both conversions fall back
// to, so its label and picture must stay in step with the "@d6" in datePictureForLabel.
constexpr std::array<DateFormat, 8> kDateFormats { { { "DD/MM/YYYY", "@d6" }, { "DD-MM-YYYY", "@d6-" },
    { "DD.MM.YYYY", "@d6." }, { "MM/DD/YYYY", "@d2" }, { "MM-DD-YYYY", "@d2-" }, { "MM.DD.YYYY", "@d2." },
    { "DD MMM YY", "@d7" }, { "Windows Short Date", "@d17" } } };

const QString kHelpTopic = QStringLiteral("kestrova.chm::Tools\\System_Settings.htm");

// The value becomes the button's id in the group. Ids are the stored option values themselves, so
// Init can find the button for an option and ok() can write checkedId() back without a
// translation.
QRadioButton *radio(QWidget *parent, QButtonGroup *group, const QString &name, const QString &text, int value)
{
    auto *r = named(new QRadioButton(text, parent), name);
    group->addButton(r, value);
    return r;
}

class SystemSettingWindow : public ui::WindowManager
{
public:
    explicit SystemSettingWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("SystemSetting_Km"))
    {
    }

    // Creates all the controls first and sets the dependent states at the end, because
    // connectionChanged and the pattern's enabling need widgets made on earlier tabs. The window's
    // option values are read once here; later changes to the globals do not reach the controls.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("System Settings"));
        setHelpTopic(kHelpTopic);
        const CVQXKMOPTION &o = GV_CKMOPTION;
        // No control shows this value. It is held from opening until OK, which writes it back as
        // it was.
        m_sendMailPrg = o.KMGRP.SENDMAILPRG;
        auto *tabs = new QTabWidget(window());
        layout()->addWidget(tabs);

        // General.
        auto *general = new QWidget(tabs);
        auto *g = new QFormLayout(general);
        m_logSize = named(new QLineEdit(QString::number(o.KMGRP.LOGSIZE), general), QStringLiteral("LOGSIZE"));
        // The lower bound is 0, not 1000, so that a smaller number can be typed and ok() can
        // answer it with its own message.
        m_logSize->setValidator(new QIntValidator(0, std::numeric_limits<std::int32_t>::max(), m_logSize));
        // Ten characters are enough for the largest allowed value, 2147483647.
        m_logSize->setMaxLength(10);
        auto *logRow = new QHBoxLayout;
        logRow->addWidget(m_logSize);
        logRow->addWidget(new QLabel(QStringLiteral("Bytes"), general));
        g->addRow(QStringLiteral("Maximum Import/Export Error Log File Size:"), logRow);
        m_country = named(new QComboBox(general), QStringLiteral("COUNTRY"));
        g->addRow(QStringLiteral("Default country:"), m_country);
        auto *phoneTypes = named(new QGroupBox(QStringLiteral("Phone Type defaults:"), general), QStringLiteral("PhoneTypes"));
        auto *pt = new QFormLayout(phoneTypes);
        // The option has ten descriptions but only the first eight get a row. The last two still
        // exist as hidden edits holding their text, because ok() writes all ten back from the
        // edits and would otherwise need a special case for them.
        for (int i = 0; i < 10; ++i) {
            m_phones[i] = named(new QLineEdit(o.KMGRP2.PHONE_DESC[i].str().left(15), phoneTypes),
                QStringLiteral("PHONE_DESC_%1").arg(i + 1));
            m_phones[i]->setMaxLength(15);
            if (i < 8)
                pt->addRow(QStringLiteral("Phone %1:").arg(i + 1), m_phones[i]);
            else
                m_phones[i]->hide();
        }
        g->addRow(phoneTypes);
        m_phoneFormat = new QButtonGroup(general);
        g->addRow(
            QStringLiteral("Phone/Fax format:"), new QLabel(QStringLiteral("(contact & company profile)"), general));
        g->addRow(radio(general, m_phoneFormat, QStringLiteral("PHONEFORMAT_0"), QStringLiteral("No formatting"), 0));
        g->addRow(radio(
            general, m_phoneFormat, QStringLiteral("PHONEFORMAT_1"), QStringLiteral("Use formatting pattern"), 1));
        m_pattern
            = named(new QLineEdit(o.KMGRP2.PHONEFORMATPATTERN.str(), general), QStringLiteral("PHONEFORMATPATTERN"));
        m_pattern->setMaxLength(20);
        g->addRow(m_pattern);
        m_openRunJob = named(
            new QCheckBox(QStringLiteral("Open run scheduled jobs window when starting automation agent"), general),
            QStringLiteral("OPENRUNJOB"));
        m_openRunJob->setChecked(o.KMGRP.OPENRUNJOB == 1);
        g->addRow(m_openRunJob);
        tabs->addTab(general, QStringLiteral("&General"));

        // E-mail.
        auto *mail = new QWidget(tabs);
        auto *m = new QFormLayout(mail);
        m_useSignature = named(new QCheckBox(QStringLiteral("Use signature in all out going messages"), mail),
            QStringLiteral("USE_SIGNATURE"));
        m_useSignature->setChecked(o.KMGRP.USESIGNATURE == 1);
        m->addRow(m_useSignature);
        m_signature = named(new QPlainTextEdit(o.KMGRP.SIGNATUREBLOCK.str(), mail), QStringLiteral("SIGNATURE_BODY"));
        m->addRow(QStringLiteral("Signature text:"), m_signature);
        m_charset = named(new QComboBox(mail), QStringLiteral("MIMETEXTCHARSET"));
        m_charset->addItems({ QStringLiteral("us-ascii"), QStringLiteral("iso-8859-1") });
        // findText gives -1 for a character set that is not in the list; the first entry,
        // us-ascii, is then selected, and OK stores it.
        m_charset->setCurrentIndex(std::max(0, m_charset->findText(o.KMGRP.MIMETEXTCHARSET.str())));
        m->addRow(QStringLiteral("Text Character Set for sending:"), m_charset);
        tabs->addTab(mail, QStringLiteral("E&mail"));

        // Direct send.
        auto *direct = new QWidget(tabs);
        auto *d = new QFormLayout(direct);
        m_dns = named(new QLineEdit(o.KMGRP.DNSSERVER.str(), direct), QStringLiteral("DNSSERVER"));
        m_dns->setMaxLength(40);
        d->addRow(QStringLiteral("DNS Server:"), m_dns);
        d->addRow(new QLabel(QStringLiteral("(the server as a dotted-number address, e.g. 192.168.0.1)"), direct));
        m_timeout = named(new QSpinBox(direct), QStringLiteral("DNSSERVERTIMEOUT"));
        m_timeout->setRange(5, 60);
        // Stored in milliseconds, edited in seconds. The spin box clamps to its range: a stored
        // 2500 becomes 2 and shows as 5, which OK stores as 5000.
        m_timeout->setValue(o.KMGRP.DNSSERVERTIMEOUT / 1000);
        auto *timeoutRow = new QHBoxLayout;
        timeoutRow->addWidget(m_timeout);
        timeoutRow->addWidget(new QLabel(QStringLiteral("seconds"), direct));
        timeoutRow->addStretch();
        d->addRow(QStringLiteral("DNS Server Timeout:"), timeoutRow);
        tabs->addTab(direct, QStringLiteral("&Direct Send"));

        // Connection.
        auto *conn = new QWidget(tabs);
        auto *c = new QFormLayout(conn);
        m_connect = new QButtonGroup(conn);
        c->addRow(new QLabel(QStringLiteral("Internet connection:"), conn));
        c->addRow(radio(conn, m_connect, QStringLiteral("INTERNET_CONNECT_0"), QStringLiteral("LAN connection"), 0));
        c->addRow(
            radio(conn, m_connect, QStringLiteral("INTERNET_CONNECT_1"), QStringLiteral("Dial up connection"), 1));
        m_dun = named(new QLineEdit(o.KMGRP.DUN_ENTRYNAME.str(), conn), QStringLiteral("DUN_ENTRYNAME"));
        m_dun->setMaxLength(255);
        c->addRow(m_dun);
        // This button is placed in the tab's own form, not in the row of buttons at the bottom,
        // and is kept in a member because connectionChanged enables and disables it.
        m_dunButton = addButton(QStringLiteral("DunSetting"), QStringLiteral("Dial up setting"), [this] {
            // The call works on a local copy without trailing blanks, and whatever the copy holds
            // afterwards goes back into the field. Nothing reaches the options until OK.
            QString entry = rt::clip(m_dun->text());
            DUNSETTING(1, entry);
            m_dun->setText(entry);
        });
        c->addRow(m_dunButton);
        tabs->addTab(conn, QStringLiteral("&Connection"));

        // Field format.
        auto *format = new QWidget(tabs);
        auto *f = new QFormLayout(format);
        m_dates = named(new QComboBox(format), QStringLiteral("QDT"));
        for (const DateFormat &df : kDateFormats)
            m_dates->addItem(QString::fromLatin1(df.label));
        // The picture itself is kept, not the label. If the stored picture matches no entry, the
        // list shows DD/MM/YYYY, but OK still writes the stored picture back unless the user picks
        // an entry.
        m_picture = GV_CSYSTEM.FM.DT.str();
        m_dates->setCurrentText(dateLabelForPicture(m_picture));
        // activated is sent only for a choice by the user, so setting the current text from code
        // cannot overwrite m_picture.
        QObject::connect(m_dates, &QComboBox::activated, window(),
            [this](int) { m_picture = datePictureForLabel(m_dates->currentText()); });
        f->addRow(QStringLiteral("Date:"), m_dates);
        tabs->addTab(format, QStringLiteral("Fie&ld Format"));

        // Contact profile.
        auto *profile = new QWidget(tabs);
        auto *p = new QVBoxLayout(profile);
        p->addWidget(new QLabel(
            QStringLiteral("Full name, first name, last name entry option when creating new contact profile:"),
            profile));
        m_autofill = new QButtonGroup(profile);
        p->addWidget(radio(profile, m_autofill, QStringLiteral("AUTOFILLLASTNAME_1"),
            QStringLiteral("Auto fill contact informal and first, last name with full name. No field is disable."), 1));
        p->addWidget(radio(profile, m_autofill, QStringLiteral("AUTOFILLLASTNAME_0"),
            QStringLiteral(
                "Don't auto fill contact informal and first, last name with full name. No field is disable."),
            0));
        p->addWidget(radio(profile, m_autofill, QStringLiteral("AUTOFILLLASTNAME_2"),
            QStringLiteral("Disable full name entry and auto fill  with first, last name"), 2));
        p->addWidget(radio(profile, m_autofill, QStringLiteral("AUTOFILLLASTNAME_3"),
            QStringLiteral("Disable first and last name entry and auto fill  with full name"), 3));
        // button() gives null for a value that has no radio button. None is then checked, and ok()
        // stores 0 if the user leaves it so.
        if (auto *b = m_autofill->button(o.KMGRP2.AUTOFILLLASTNAME))
            b->setChecked(true);
        // This array, the object names below and the pointer array in ok() are matched by index
        // alone. A new tab option must go in at the same position in all three, and the count of 6
        // must change in the loops and in m_hide.
        const std::array<std::pair<const char *, std::uint8_t>, 6> hides { {
            { "Hide Contact Profile Record Details Tab", o.KMGRP2.HIDECONTACTPROFILEDETAILSTAB },
            { "Hide Contact Profile Record Data Tab 1", o.KMGRP2.HIDECONTACTPROFILEDATA1TAB },
            { "Hide Contact Profile Record Data Tab 2", o.KMGRP2.HIDECONTACTPROFILEDATA2TAB },
            { "Hide Contact Profile Record User Tab 1", o.KMGRP2.HIDECONTACTPROFILEUSER1TAB },
            { "Hide Contact Profile Record User Tab 2", o.KMGRP2.HIDECONTACTPROFILEUSER2TAB },
            { "Hide Contact Profile Record Company Tab", o.KMGRP2.HIDECONTACTPROFILECOMPANYTAB },
        } };
        const char *names[]
            = { "HIDECONTACTPROFILEDETAILSTAB", "HIDECONTACTPROFILEDATA1TAB", "HIDECONTACTPROFILEDATA2TAB",
                  "HIDECONTACTPROFILEUSER1TAB", "HIDECONTACTPROFILEUSER2TAB", "HIDECONTACTPROFILECOMPANYTAB" };
        for (int i = 0; i < 6; ++i) {
            m_hide[i]
                = named(new QCheckBox(QString::fromLatin1(hides[i].first), profile), QString::fromLatin1(names[i]));
            // Only a stored 1 counts as hidden; another value shows unchecked and becomes 0 on OK.
            m_hide[i]->setChecked(hides[i].second == 1);
            p->addWidget(m_hide[i]);
        }
        // The prompt and its choices sit at the top of the panel, not spread over it.
        p->addStretch();
        tabs->addTab(profile, QStringLiteral("Contact profile"));

        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);

        fillCountries();
        if (auto *b = m_phoneFormat->button(o.KMGRP2.PHONEFORMAT))
            b->setChecked(true);
        // Checking a button from code does not send idClicked, so the first enabled state is set
        // by hand. The pattern can be edited for any format other than 0.
        m_pattern->setEnabled(o.KMGRP2.PHONEFORMAT != 0);
        QObject::connect(
            m_phoneFormat, &QButtonGroup::idClicked, window(), [this](int id) { m_pattern->setEnabled(id != 0); });
        if (auto *b = m_connect->button(o.KMGRP.INTERNET_CONNECT))
            b->setChecked(true);
        // Called directly for the same reason: the connection made next reacts only to clicks.
        connectionChanged(o.KMGRP.INTERNET_CONNECT);
        QObject::connect(m_connect, &QButtonGroup::idClicked, window(), [this](int id) { connectionChanged(id); });
        return rt::Level::Benign;
    }

private:
    // The dial-up entry and its button are usable only with value 1. A value outside 0 and 1
    // leaves both as they were, which after Init means enabled.
    void connectionChanged(int value)
    {
        if (value != 0 && value != 1)
            return;
        m_dun->setEnabled(value == 1);
        m_dunButton->setEnabled(value == 1);
    }

    // Looks up the stored default country by its code, then fills the list from the same file in
    // the order of the name key. Each item shows the name and carries the code as its data, so the
    // selection can be made by code. If the file does not open, the list holds just the fallback
    // country.
    void fillCountries()
    {
        QString code = GV_CSYSTEM.FM.DEF_COUNTRY.str();
        QString name;
        abc::Context db(kmdata::registry());
        abc::FileManager &file = kmdata::Access_HV_COUNTRY(db);
        auto &rec = kmdata::HV_COUNTRY_RECORD(db);
        bool found = false;
        if (GV_CHKOPEN.OPENFILE(file).ok()) {
            // The buffer is cleared before the key field is set, so nothing left in the record
            // takes part in the fetch.
            file.clearBuffer();
            rec.COUNTRY_CODE = code;
            // An empty code is not looked up at all and counts as not found.
            found = !code.isEmpty() && file.fetch("PK_COUNTRY_CODE").ok();
            // The name is taken now, because the loop below reads other countries into the same
            // record.
            if (found)
                name = rec.COUNTRY_NAME.str().left(30);
            // Starts the sequential read at the beginning of the name key, replacing the position
            // left by the fetch on the code.
            file.set(file.info().keyIndex("DK_COUNTRY_NAME"));
            while (file.next().ok())
                m_country->addItem(rec.COUNTRY_NAME.str(), rec.COUNTRY_CODE.str());
        }
        // The fallback also goes into the members, so OK stores it as the default country even
        // when the user never touched the list.
        if (!found) {
            code = QStringLiteral("MY");
            name = QStringLiteral("Malaysia");
        }
        m_countryCode = code;
        m_countryName = name;
        // The selected country may be absent from the list, for example when the file did not
        // open. It is then put in at the top, so that the list and m_countryCode agree.
        int index = m_country->findData(code);
        if (index < 0) {
            m_country->insertItem(0, name, code);
            index = 0;
        }
        m_country->setCurrentIndex(index);
        QObject::connect(m_country, &QComboBox::activated, window(), [this](int i) {
            // Code and name are taken from the same item, so the pair that ok() stores belongs
            // together. The name is cut to 30 characters, as in the lookup above.
            m_countryCode = m_country->itemData(i).toString();
            m_countryName = m_country->itemText(i).left(30);
        });
    }

    // The size checks return before anything is assigned, so a refused size leaves the globals
    // unchanged. After that the globals are set first and saved second.
    void ok()
    {
        // Read as 64 bits so that ten digits such as 9999999999 arrive whole and can be compared
        // with the 32-bit limit. Empty text converts to 0 and is caught by the minimum below.
        const qint64 logSize = m_logSize->text().toLongLong();
        // The size is kept in a LONG: a larger number would be stored as another one.
        if (logSize > std::numeric_limits<std::int32_t>::max()) {
            errors().SETFIELD(QStringLiteral("Maximum Import/Export Error Log File Size"));
            errors().ThrowMessage(rt::Msg::FieldOutOfRange, QStringLiteral("1000 .. 2147483647"));
            m_logSize->setFocus();
            return;
        }
        if (logSize < 1000) {
            rt::message(QStringLiteral("Minimum size is 1000 bytes"), rt::kInformationWindow, rt::Icon::Information,
                rt::ButtonSet::Ok);
            m_logSize->setFocus();
            return;
        }
        CVQXKMOPTION &o = GV_CKMOPTION;
        o.KMGRP.MIMETEXTCHARSET = m_charset->currentText();
        o.KMGRP.LOGSIZE = static_cast<std::int32_t>(logSize);
        o.KMGRP.SENDMAILPRG = m_sendMailPrg;
        o.KMGRP.USESIGNATURE = m_useSignature->isChecked() ? 1 : 0;
        o.KMGRP.SIGNATUREBLOCK = m_signature->toPlainText();
        // checkedId() is -1 when no button is checked; max turns that into 0, the LAN connection.
        // The other two groups are read the same way.
        o.KMGRP.INTERNET_CONNECT = static_cast<std::int16_t>(std::max(0, m_connect->checkedId()));
        o.KMGRP.DUN_ENTRYNAME = m_dun->text();
        o.KMGRP.OPENRUNJOB = m_openRunJob->isChecked() ? 1 : 0;
        // Runs over all ten edits, including the two hidden ones, which return the text they were
        // filled with.
        for (int i = 0; i < 10; ++i)
            o.KMGRP2.PHONE_DESC[i] = m_phones[i]->text().left(15);
        o.KMGRP2.AUTOFILLLASTNAME = static_cast<std::uint8_t>(std::max(0, m_autofill->checkedId()));
        // Same order as the check boxes in m_hide; swapping two entries would store one tab's
        // choice under another.
        std::uint8_t *hides[] = { &o.KMGRP2.HIDECONTACTPROFILEDETAILSTAB, &o.KMGRP2.HIDECONTACTPROFILEDATA1TAB,
            &o.KMGRP2.HIDECONTACTPROFILEDATA2TAB, &o.KMGRP2.HIDECONTACTPROFILEUSER1TAB,
            &o.KMGRP2.HIDECONTACTPROFILEUSER2TAB, &o.KMGRP2.HIDECONTACTPROFILECOMPANYTAB };
        for (int i = 0; i < 6; ++i)
            *hides[i] = m_hide[i]->isChecked() ? 1 : 0;
        o.KMGRP2.PHONEFORMAT = static_cast<std::int16_t>(std::max(0, m_phoneFormat->checkedId()));
        o.KMGRP2.PHONEFORMATPATTERN = m_pattern->text();
        o.KMGRP.DNSSERVER = m_dns->text();
        // Back to milliseconds: 5 seconds are stored as 5000.
        o.KMGRP.DNSSERVERTIMEOUT = m_timeout->value() * 1000;
        GV_CSYSTEM.FM.DEF_COUNTRY = m_countryCode;
        GV_CSYSTEM.FM.DEF_COUNTRY_NAME = m_countryName;
        o.CHECKFOLDER();
        // A write that failed shows its error and keeps the window open with what was set.
        if (o.UPDATEKMVALUE() != 0) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to save the system settings."));
            return;
        }
        // Assigned only once the options are saved, so a failure above leaves the date picture in
        // use unchanged.
        GV_CSYSTEM.FM.DT = m_picture;
        // If this second write fails, the options written above stay saved. The window remains
        // open, and another OK runs both writes again.
        if (GV_CSYSTEM.UPDATEFIELDFORMATVAL() != 0) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to save the field format."));
            return;
        }
        post(ui::RequestCompleted);
    }

    // Carried from Init to ok() without a control.
    std::uint8_t m_sendMailPrg = 0;
    // The picture to store, which can differ from what the list shows when the stored one matched
    // no entry.
    QString m_picture;
    // Code and name of the chosen country; they are set together in fillCountries and on each
    // choice by the user.
    QString m_countryCode;
    QString m_countryName;
    QLineEdit *m_logSize = nullptr;
    QComboBox *m_country = nullptr;
    // All ten descriptions; the edits at index 8 and 9 are hidden.
    std::array<QLineEdit *, 10> m_phones {};
    QButtonGroup *m_phoneFormat = nullptr;
    QLineEdit *m_pattern = nullptr;
    QCheckBox *m_openRunJob = nullptr;
    QCheckBox *m_useSignature = nullptr;
    QPlainTextEdit *m_signature = nullptr;
    QComboBox *m_charset = nullptr;
    QLineEdit *m_dns = nullptr;
    QSpinBox *m_timeout = nullptr;
    QButtonGroup *m_connect = nullptr;
    QLineEdit *m_dun = nullptr;
    QAbstractButton *m_dunButton = nullptr;
    QComboBox *m_dates = nullptr;
    QButtonGroup *m_autofill = nullptr;
    // In the fixed order shared with the arrays in Init and ok().
    std::array<QCheckBox *, 6> m_hide {};
};

} // namespace

// The label must match exactly, including case: "MM-DD-YYYY" gives "@d2-".
QString datePictureForLabel(const QString &label)
{
    for (const DateFormat &df : kDateFormats)
        if (label == QLatin1String(df.label))
            return QString::fromLatin1(df.picture);
    return QStringLiteral("@d6");
}

// The picture is clipped before it is compared, so "@d2." followed by blanks still gives
// "MM.DD.YYYY". The suffix counts: "@d2" and "@d2-" are different entries.
QString dateLabelForPicture(const QString &picture)
{
    for (const DateFormat &df : kDateFormats)
        if (rt::clip(picture) == QLatin1String(df.picture))
            return QString::fromLatin1(df.label);
    return QString::fromLatin1(kDateFormats[0].label);
}

std::unique_ptr<ui::WindowManager> makeSystemSetting_Km(ui::WindowContext &context)
{
    return std::make_unique<SystemSettingWindow>(context);
}

int SystemSetting_Km(QMdiArea *area)
{
    // The factory is passed on instead of a finished window, because the window needs a context to
    // be built with.
    return ui::WindowManager::startThread(&makeSystemSetting_Km, area);
}
