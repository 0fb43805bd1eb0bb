/*
 * Builds the controls for a contact's user-defined strings, flags, numbers and dates, and keeps
 * them in step with the contact in memory. Field numbers drive it: 3 is the full name, 1001 to
 * 1050 strings, 1201 to 1250 flags, 1301 to 1310 numbers and 1401 to 1405 dates. One field may
 * have controls on several tabs, so an accepted control first writes the contact and then all
 * bound controls are shown again from it. A number too large for its field stays in its entry as
 * refused text and does not reach the contact. The build has to come before the other calls do
 * anything useful.
 */
#include "crm/contacts/contactuserfields.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "objects/contacts/contact.h"
#include "objects/filters/fieldcatalogue.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/fieldcontrol.h"
#include "platform/ui/numberentry.h"
#include "platform/ui/window.h"
#include "sys/lookups/controlcodes.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>

using namespace kmdata;

// Holds the window, the context and the contact by reference, so all three must outlive it. The
// full name is not among the user values and goes through the two callbacks instead.
struct ContactUserFields::Impl {
    Impl(ui::WindowManager &window, abc::Context &db, CCONTACTOBJ &contact,
        std::function<bool(const std::function<void()> &)> select, std::function<QString()> fullName,
        std::function<void(const QString &)> setFullName)
        : m_window(window)
        , m_db(db)
        , m_contact(contact)
        , m_catalogue(db)
        , m_select(std::move(select))
        , m_fullName(std::move(fullName))
        , m_setFullName(std::move(setFullName))
    {
    }

    // Whether a user string's pick list ("N01" to "N50") has the value.
    bool knownPickValue(int string, const QString &value)
    {
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        if (GV_CHKOPEN.OPENFILE(codes))
            return false;
        // The buffer is cleared so that only the type and description set here make up the lookup
        // key. The description is cut to 40 characters, so a longer user string is looked up by
        // its first 40.
        codes.clearBuffer();
        KM_CTRL_RECORD(m_db).TYPE1 = pickListType(string);
        KM_CTRL_RECORD(m_db).DESC1 = value.left(40);
        return codes.fetch("DK_TYPEDESC").ok();
    }

    // A control on a user value: the field number it shows and how.
    struct UserControl {
        int fieldNo = 0;
        QWidget *widget = nullptr;
        QString picture;
    };

    // Dialog units to pixels by the window's font, as the layouts were designed.
    QPoint dialogPoint(int x, int y) const
    {
        const QFontMetrics metrics(m_window.window()->font());
        return { x * metrics.averageCharWidth() / 4, y * metrics.height() / 8 };
    }
    QSize dialogSize(int w, int h) const
    {
        const QPoint p = dialogPoint(w, h);
        // At least 8 pixels each way, so that a small control does not vanish under a small font.
        return { qMax(p.x(), 8), qMax(p.y(), 8) };
    }

    // Strings 1 to 10 are 50 characters wide in the table, 11 to 50 hold 100.
    static int userStringWidth(int n) { return n <= 10 ? 50 : 100; }

    void place(QWidget *w, int x, int y, int width, int height)
    {
        w->move(dialogPoint(x, y));
        w->resize(dialogSize(width, height));
    }

    // One field's controls at (x, y) of a page; the name tells the control apart from the same
    // field's control on another tab. `dataTab` gives strings their "..." and dates their calendar
    // button as the "Data" tabs do.
    void addUserField(QWidget *page, const QString &name, int fieldNo, int x, int y, bool dataTab)
    {
        const kmcrm::FieldEntry *entry = m_catalogue.entry(std::int16_t(fieldNo));
        // The control number is used up even if no control comes of it, so numbers may have gaps
        // but do not repeat within a build.
        const std::optional<ui::FieldControl> made
            = m_catalogue.CREATEFIELDCONTROL(std::int16_t(m_nextControl++), std::int16_t(fieldNo));
        // A field the catalogue does not know, or makes no control for, is left out without a
        // message. Its place on the page stays empty and it gets no label.
        if (!entry || !made)
            return;
        QWidget *w = ui::createFieldControl(*made, page);
        w->setObjectName(name);
        const bool check = made->kind == ui::FieldControl::Kind::CheckBox;
        const int type = entry->FIELDTYPE;
        if (check) {
            // A check box gets no separate label. On the data tabs it stands at x itself, on the
            // user tabs in the entry column at x + 100.
            if (dataTab)
                place(w, x, y, fieldNo >= 1209 ? 120 : 150, 10);
            else
                place(w, x + 100, y, 150, 10);
        } else {
            // Width in dialog units: 120 unless a number or date on a data tab, or a date on a
            // user tab, needs less.
            int width = 120;
            if (dataTab && type == 2)
                width = 60;
            else if (dataTab && type == 4)
                width = 52;
            else if (!dataTab && fieldNo >= 1401 && fieldNo <= 1410)
                width = 80;
            place(w, x + 100, y, width, dataTab ? 11 : 10);
            auto *label = new QLabel(m_catalogue.GETFIELDNAME(std::int16_t(fieldNo)), page);
            place(label, x + 8, y, 88, 11);
        }
        // The entry stops typing at the width that takeUserField cuts to, so nothing typed is lost
        // later. Field 1010 takes 50 characters, field 1011 takes 100.
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (fieldNo >= 1001 && fieldNo <= 1050)
                edit->setMaxLength(userStringWidth(fieldNo - 1000));
            else if (fieldNo == 3)
                edit->setMaxLength(40);
        }
        // Only these fields have a value that userValueText, show and takeUserField know. A
        // control on another number is still placed, but it is neither filled nor read back.
        const bool bound = fieldNo == 3 || (fieldNo >= 1001 && fieldNo <= 1050) || (fieldNo >= 1201 && fieldNo <= 1250)
            || (fieldNo >= 1301 && fieldNo <= 1310) || (fieldNo >= 1401 && fieldNo <= 1405);
        if (bound)
            m_userControls.push_back(UserControl { fieldNo, w, made->picture });
        // The picture is copied into the function, because the control description it comes from
        // ends with this call.
        if (auto *edit = qobject_cast<QLineEdit *>(w); edit && fieldNo >= 1401 && fieldNo <= 1405)
            m_window.checkAsDate(edit, [picture = made->picture] { return picture; });
        m_window.watch(w, [this, fieldNo, w, bound] {
            if (bound)
                userFieldAccepted(fieldNo, w);
        });
        // The pick list button comes with a string of type 1 on either kind of tab, the calendar
        // button only on the data tabs. Both handlers get the number within the kind: field 1007
        // passes 7, field 1403 passes 3.
        if (type == 1 && fieldNo >= 1001 && fieldNo <= 1050) {
            auto *button = new QPushButton(QStringLiteral("..."), page);
            button->setObjectName(name + QStringLiteral("Button"));
            place(button, x + 223, y - 1, 12, 12);
            m_window.watch(button, [this, fieldNo, w] { pickListButton(fieldNo - 1000, w); });
        } else if (dataTab && type == 4 && fieldNo >= 1401 && fieldNo <= 1405) {
            auto *button = new QPushButton(page);
            button->setObjectName(name + QStringLiteral("Button"));
            button->setIcon(QIcon::fromTheme(QStringLiteral("x-office-calendar")));
            place(button, x + 154, y - 1, 15, 12);
            m_window.watch(button, [this, fieldNo] { pickDate(fieldNo - 1400); });
        }
    }

    // Meant to run once per object, since m_userControls is added to and not emptied. The
    // catalogue is filled first because addUserField takes its entries, controls and labels from
    // it.
    void buildTabs()
    {
        m_catalogue.INIT(GV_CSYSTEM);
        m_catalogue.BUILDFIELDQ();
        m_pickList.fill(0);
        if (m_catalogue.FLDGRPOBJ)
            for (const HV_FLDITM_Record &item : m_catalogue.FLDGRPOBJ->ITMQ) {
                const QString itemName = item.FLD_NAME.str();
                if (!itemName.startsWith(QLatin1String("User")))
                    continue;
                bool numeric = false;
                // The two characters after "User" are the string's number: "User07" sets
                // m_pickList[6]. Names without a number there, or outside 1 to 50, are passed
                // over.
                const int n = itemName.mid(4, 2).toInt(&numeric);
                if (numeric && n >= 1 && n <= 50)
                    m_pickList[std::size_t(n - 1)] = item.SYSTEM4;
            }
        m_nextControl = 1000;
        auto data = [this](QWidget *page, int fieldNo, int x, int y) {
            addUserField(page, QStringLiteral("DATA_%1").arg(fieldNo), fieldNo, x, y, true);
        };
        for (int n = 1; n <= 16; ++n)
            data(m_data1, 1000 + n, 0, 13 * n + 12);
        // The offsets start each column level with the first. String 1 stands at 13 * 1 + 12 = 25
        // and string 17 at 13 * 17 - 196 = 25.
        for (int n = 17; n <= 24; ++n)
            data(m_data1, 1000 + n, 230, 13 * n - 196);
        for (int m = 1; m <= 8; ++m)
            data(m_data1, 1200 + m, 230 + 100, 12 * m + 120);
        // The second page starts at the same height: string 25 gives 13 * 25 - 300 = 25, and flag
        // 9 in the next column gives 13 * 9 - 92 = 25.
        for (int n = 25; n <= 40; ++n)
            data(m_data2, 1000 + n, 0, 13 * n - 300);
        for (int m = 9; m <= 20; ++m)
            data(m_data2, 1200 + m, 245, 13 * m - 92);
        for (int k = 1; k <= 10; ++k)
            data(m_data2, 1300 + k, 325, 13 * k + 12);
        // The dates go below the numbers in the same column: number 10 stands at 142 and date 1 at
        // 168.
        for (int j = 1; j <= 5; ++j)
            data(m_data2, 1400 + j, 325, 13 * j + 155);

        // A blank caption in the options falls back to the default one. The pages must already be
        // in the sheet, as they are found by indexOf.
        const auto &tabs = GV_CKMOPTION.CONTACTPROFILEGRP;
        m_sheet->setTabText(
            m_sheet->indexOf(m_user1), tabs.TABNAME1.isBlank() ? QStringLiteral("User Tab 1") : tabs.TABNAME1.str());
        m_sheet->setTabText(
            m_sheet->indexOf(m_user2), tabs.TABNAME2.isBlank() ? QStringLiteral("User Tab 2") : tabs.TABNAME2.str());
        QWidget *pages[] = { m_user1, m_user2 };
        for (int t = 0; t < 2; ++t) {
            for (int slot = 1; slot <= 25; ++slot) {
                // The first empty slot ends the tab, so fields after a gap are not shown. A slot
                // that is not a number is only skipped and leaves its place free.
                const QString value = tabs.TABFIELDNO[std::size_t(t)][std::size_t(slot - 1)].str().trimmed();
                if (value.isEmpty())
                    break;
                bool numeric = false;
                const int fieldNo = value.toInt(&numeric);
                if (!numeric)
                    continue;
                // Eight slots go in the left column and the rest in the right. Slot 1 gives 15 +
                // 25 = 40 and slot 9 gives 135 - 95 = 40, so both columns start level.
                const int x = slot <= 8 ? 0 : 230;
                const int y = slot <= 8 ? 15 * slot + 25 : 15 * slot - 95;
                // The name carries tab and slot, not the field number, so the same field may stand
                // in several slots and its controls can still be told apart.
                addUserField(pages[t], QStringLiteral("USERTAB%1_%2").arg(t + 1).arg(slot), fieldNo, x, y, false);
            }
        }
        show();
    }

    // The text of a bound value as its control's picture shows it. Flags give an empty text here,
    // because show sets check boxes by their state.
    QString userValueText(const UserControl &c) const
    {
        const UserFieldGroup &u = m_contact.USERFLDOBJ;
        const int n = c.fieldNo;
        if (n == 3)
            return m_fullName();
        if (n >= 1001 && n <= 1050)
            return u.USERSTR[std::size_t(n - 1001)].str();
        if (n >= 1301 && n <= 1310)
            return rt::FORMAT(u.USERNUMBER[std::size_t(n - 1301)].value(), c.picture);
        if (n >= 1401 && n <= 1405) {
            // A date that is not set shows as an empty entry instead of a formatted zero.
            const rt::Date d = u.USERDATE[std::size_t(n - 1401)];
            return d ? rt::FORMAT(d, c.picture) : QString();
        }
        return QString();
    }

    // Fills each bound control from the contact. Text typed but not yet taken by takeUserField is
    // overwritten, except a refused number.
    void show()
    {
        for (const UserControl &c : m_userControls) {
            if (auto *box = qobject_cast<QCheckBox *>(c.widget))
                box->setChecked(c.fieldNo >= 1201 && c.fieldNo <= 1250
                    && m_contact.USERFLDOBJ.USERFLAG[std::size_t(c.fieldNo - 1201)] != 0);
            else if (auto *edit = qobject_cast<QLineEdit *>(c.widget); edit && c.fieldNo >= 1301 && c.fieldNo <= 1310) {
                // An entry still holding its refused text is left for the user to correct; once
                // the text differs, the stored value is shown again. The contains test is needed
                // because a missing key gives a null string, which compares equal to an empty
                // entry.
                if (m_refused.value(edit) == edit->text() && m_refused.contains(edit))
                    continue;
                // Its picture may show fewer places than the value holds: the entry keeps them.
                ui::showNumber(edit, m_contact.USERFLDOBJ.USERNUMBER[std::size_t(c.fieldNo - 1301)].value(), c.picture);
            } else if (auto *edit = qobject_cast<QLineEdit *>(c.widget))
                edit->setText(rt::clip(userValueText(c)));
        }
    }

    // Numbers 1 to 5 are stored with 15 digits and 4 places, 6 to 10 with 17 and 6.
    static std::pair<int, int> numberDigits(int n) { return n <= 1305 ? std::pair(15, 4) : std::pair(17, 6); }
    // Takes the full field number, not 1 to 10: 1305 is held to 15 digits and 4 places, 1306 to 17
    // and 6.
    static bool numberFits(int n, const rt::Decimal &v)
    {
        const auto [digits, places] = numberDigits(n);
        return rt::fitsDigits(v, digits, places);
    }

    // A number its field cannot hold: said with the field's name and what it holds; the typed text
    // stays in the entry and the value keeps what it had.
    void refuseNumber(int n, QLineEdit *edit)
    {
        // The refused text has to be noted before the next show, which would otherwise replace it
        // with the stored value.
        m_refused.insert(edit, edit->text());
        const auto [digits, places] = numberDigits(n);
        // The field's name is given to the error object before the message is thrown, so that the
        // message can carry it.
        m_window.errors().SETFIELD(rt::clip(m_catalogue.GETFIELDNAME(std::int16_t(n))));
        m_window.errors().ThrowMessage(rt::Msg::FieldOutOfRange, rt::digitsRange(digits, places));
        edit->setFocus();
    }

    // Every number entry holds what its field can: false after the first refusal is said.
    bool accepted()
    {
        // Looks at what stands in the entries, not at the contact, and so finds a number that was
        // refused earlier and left uncorrected. An entry that gives no number passes. Nothing is
        // written to the contact here.
        for (const UserControl &c : m_userControls) {
            auto *edit = qobject_cast<QLineEdit *>(c.widget);
            if (!edit || c.fieldNo < 1301 || c.fieldNo > 1310)
                continue;
            if (const std::optional<rt::Decimal> v = ui::enteredNumber(edit, c.picture);
                v && !numberFits(c.fieldNo, *v)) {
                refuseNumber(c.fieldNo, edit);
                return false;
            }
        }
        return true;
    }

    // One value per field: the control's value is taken and every control on it shows it.
    void takeUserField(int n, QWidget *w)
    {
        // Writes one control's content to the contact. It does not refresh the other controls on
        // the field; userFieldAccepted does that with show.
        UserFieldGroup &u = m_contact.USERFLDOBJ;
        if (auto *box = qobject_cast<QCheckBox *>(w)) {
            if (n >= 1201 && n <= 1250)
                u.USERFLAG[std::size_t(n - 1201)] = box->isChecked() ? 1 : 0;
            return;
        }
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (!edit)
            return;
        const QString text = edit->text();
        QString picture;
        // The picture is found by widget and not by field number, since each control on a field
        // keeps its own.
        for (const UserControl &c : m_userControls)
            if (c.widget == w)
                picture = c.picture;
        if (n == 3) {
            m_setFullName(text.left(40));
        } else if (n >= 1001 && n <= 1050) {
            u.USERSTR[std::size_t(n - 1001)] = text.left(userStringWidth(n - 1000));
        } else if (n >= 1301 && n <= 1310) {
            // An earlier refusal is forgotten before the text is judged again. If it now fits, or
            // gives no number, the next show writes the stored value into the entry; if it is too
            // large again, refuseNumber notes it anew.
            m_refused.remove(edit);
            if (const std::optional<rt::Decimal> v = ui::enteredNumber(edit, picture)) {
                if (!numberFits(n, *v))
                    refuseNumber(n, edit);
                else
                    u.USERNUMBER[std::size_t(n - 1301)] = *v;
            }
        } else if (n >= 1401 && n <= 1405) {
            // A text that does not read as a date leaves the stored date as it was, and the show
            // that follows acceptance puts that date back in the entry.
            bool ok = false;
            const rt::Date d = rt::deformatDate(text, picture, &ok);
            if (ok)
                u.USERDATE[std::size_t(n - 1401)] = d;
        }
    }

    void userFieldAccepted(int n, QWidget *w)
    {
        // The value is stored before it is checked, so cancelling the pick list keeps what was
        // typed. Only strings whose pick list entry is 1 are checked, and an empty string is
        // accepted without a lookup. The last show brings the field's other controls up to date.
        takeUserField(n, w);
        if (n >= 1001 && n <= 1050 && m_pickList[std::size_t(n - 1001)] == 1) {
            const int string = n - 1000;
            const QString value = m_contact.USERFLDOBJ.USERSTR[std::size_t(string - 1)].str();
            if (!value.isEmpty() && !knownPickValue(string, value))
                pickListButton(string, w);
        }
        show();
    }

    // The list's code has two digits: string 7 uses "N07" and string 12 uses "N12".
    static QString pickListType(int string) { return QStringLiteral("N%1").arg(string, 2, 10, QLatin1Char('0')); }

    // The pick list of a user string; a cancelled one leaves the typed value.
    void pickListButton(int string, QWidget *entry)
    {
        QString label;
        if (m_catalogue.FLDGRPOBJ)
            label = m_catalogue.FLDGRPOBJ->USERSTRINGLABEL[std::size_t(string - 1)].str();
        // The choice is read from the KM_CTRL record, where the lookup leaves it, so it must be
        // taken before anything else uses that record. It is cut to the string's width like typed
        // text. On cancel the focus goes back to the entry.
        if (m_select([&] { VALID_KMCONTROLDESC(m_window.context(), label, pickListType(string)); })) {
            m_contact.USERFLDOBJ.USERSTR[std::size_t(string - 1)]
                = KM_CTRL_RECORD(m_db).DESC1.str().left(userStringWidth(string));
            show();
        } else if (entry) {
            entry->setFocus();
        }
    }

    void pickDate(int j)
    {
        QDialog dialog(m_window.window());
        dialog.setWindowTitle(QStringLiteral("Select a Date"));
        auto *box = new QVBoxLayout(&dialog);
        auto *calendar = new QCalendarWidget(&dialog);
        const rt::Date current = m_contact.USERFLDOBJ.USERDATE[std::size_t(j - 1)];
        // Without a stored date the calendar keeps its own starting selection, which is today.
        if (current > 0)
            calendar->setSelectedDate(rt::toQDate(current));
        box->addWidget(calendar);
        // There is no OK button: a double click or Enter on a day accepts it, and closing the
        // dialog leaves the date unchanged.
        QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
        if (dialog.exec() == QDialog::Accepted) {
            m_contact.USERFLDOBJ.USERDATE[std::size_t(j - 1)] = rt::fromQDate(calendar->selectedDate());
            show();
        }
    }

    // Each string cut to its own field's width.
    void store()
    {
        // Goes through all 50 strings, whether or not a tab shows them, since values already in
        // the contact have not passed through takeUserField.
        UserFieldGroup &u = m_contact.USERFLDOBJ;
        for (int i = 1; i <= 50; ++i)
            u.USERSTR[std::size_t(i - 1)] = u.USERSTR[std::size_t(i - 1)].str().left(userStringWidth(i));
    }

    ui::WindowManager &m_window;
    abc::Context &m_db;
    CCONTACTOBJ &m_contact;
    CCONTFILTEROBJ m_catalogue;
    std::function<bool(const std::function<void()> &)> m_select;
    std::function<QString()> m_fullName;
    std::function<void(const QString &)> m_setFullName;
    // One entry for each bound control, so a field on two tabs is here twice. The widgets belong
    // to their pages, and the pointers hold only while those pages exist.
    std::vector<UserControl> m_userControls;
    QHash<QWidget *, QString> m_refused; // number entries whose typed text was refused, with that text
    // SYSTEM4 of the item "UserNN", at index NN - 1; 0 where there is no such item.
    std::array<std::uint8_t, 50> m_pickList {};
    int m_nextControl = 1000;
    // The sheet and its four pages are null until build sets them; this object does not own them.
    QTabWidget *m_sheet = nullptr;
    QWidget *m_data1 = nullptr;
    QWidget *m_data2 = nullptr;
    QWidget *m_user1 = nullptr;
    QWidget *m_user2 = nullptr;
};

ContactUserFields::ContactUserFields(ui::WindowManager &window, abc::Context &db, CCONTACTOBJ &contact,
    std::function<bool(const std::function<void()> &)> select, std::function<QString()> fullName,
    std::function<void(const QString &)> setFullName)
    : d(std::make_unique<Impl>(window, db, contact, std::move(select), std::move(fullName), std::move(setFullName)))
{
}

// Defined here because the unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
ContactUserFields::~ContactUserFields() = default;

// The pages are taken by position: the two data pages, then the two user pages. A different order
// would put fields on the wrong tabs.
void ContactUserFields::build(QTabWidget *sheet, const std::array<QWidget *, 4> &pages)
{
    d->m_sheet = sheet;
    d->m_data1 = pages[0];
    d->m_data2 = pages[1];
    d->m_user1 = pages[2];
    d->m_user2 = pages[3];
    d->buildTabs();
}

void ContactUserFields::show()
{
    d->show();
}

// To be asked before the contact is saved: while a number stands refused, the contact still holds
// the earlier value.
bool ContactUserFields::accepted()
{
    return d->accepted();
}

void ContactUserFields::store()
{
    d->store();
}
