#pragma once

#include "objects/lists/listtools.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/lists/listfield.h"
#include "mail/lists/maillogwindow.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/dateentry.h"
#include "sys/records.h"
#include "sys/lookups/maillookups.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <memory>
#include <optional>

namespace mailmerge
{

inline QString datePicture()
{
    return GV_CSYSTEM.datePicture();
}

inline QString documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

// A date entry in the system's date picture with its calendar button ("CALENDAR" + the entry's
// name): the calendar starts on the date typed and writes the day chosen.
inline QLineEdit *dateEntry(
    ui::WindowManager &window, QHBoxLayout *row, const QString &name, const QString &tip, QWidget **button = nullptr)
{
    DateEntryOptions options;
    options.button = QStringLiteral("CALENDAR") + name;
    options.checked = true;
    QAbstractButton *calendar = nullptr;
    QLineEdit *entry = addDateEntry(window, row, name, rt::kNoDate, options, &calendar);
    entry->setMaxLength(20);
    calendar->setToolTip(tip);
    if (button)
        *button = calendar;
    return entry;
}

// What the mailing-list prompts of the mail library share: the list chosen by name, the status
// line, OK, Cancel and Help.
class ListPromptWindow : public ui::WindowManager
{
public:
    ListPromptWindow(ui::WindowContext &context, const QString &procedure, const QString &title, const QString &topic,
        const QString &listOid)
        : ui::WindowManager(context, procedure)
        , m_title(title)
        , m_listOid(listOid)
    {
        setHelpTopic(topic);
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(m_title);
        QHBoxLayout *row = addRow(m_listLabel);
        m_list = std::make_unique<maillist::ListField>(
            *this, row, QStringLiteral("LISTNAME"), QStringLiteral("CALLLOOKUPMAILLIST"));
        m_list->show(m_listOid);
        build();
        m_msg = new QLabel(window());
        m_msg->setObjectName(QStringLiteral("MSG1"));
        layout()->addWidget(m_msg);
        auto *buttons = new QHBoxLayout;
        // Enter anywhere in the prompt runs it.
        if (auto *okButton = qobject_cast<QPushButton *>(addButton(
                QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); }, buttons)))
            okButton->setDefault(true);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("Help"), QStringLiteral("Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

    QString listName() const { return m_list->name(); }

protected:
    virtual void build() = 0;
    virtual void ok() = 0;
    // The prompt of the list's name, "Mailing List:" unless a window names it otherwise.
    void setListLabel(const QString &label) { m_listLabel = label; }

    abc::Context &records() { return kmsys::records(context()); }

    QRadioButton *radio(QHBoxLayout *row, QButtonGroup *group, const QString &name, const QString &text, int id)
    {
        auto *b = new QRadioButton(text, window());
        b->setObjectName(name);
        group->addButton(b, id);
        row->addWidget(b);
        return b;
    }

    // The choice of the date a contact was added to the list: "All", or "Selected:" with a range
    // in m_from and m_to, enabled only while chosen.
    void addDateAddedRange(const QString &caption)
    {
        auto *dates = new QGroupBox(caption, window());
        auto *inner = new QHBoxLayout(dates);
        layout()->addWidget(dates);
        auto *choice = new QButtonGroup(window());
        radio(inner, choice, QStringLiteral("SELDATEADDED0"), QStringLiteral("All"), 0)->setChecked(true);
        radio(inner, choice, QStringLiteral("SELDATEADDED1"), QStringLiteral("Selected:"), 1);
        m_from = dateEntry(*this, inner, QStringLiteral("DATEADDED1"), QStringLiteral("Starting date"), &m_fromButton);
        m_toPrompt = new QLabel(QStringLiteral("to"), window());
        inner->addWidget(m_toPrompt);
        m_to = dateEntry(*this, inner, QStringLiteral("DATEADDED2"), QStringLiteral("Ending date"), &m_toButton);
        QObject::connect(choice, &QButtonGroup::idClicked, window(), [this](int id) { enableDates(id == 1); });
        enableDates(false);
    }
    bool datesSelected() const { return m_datesSelected; }

    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;

    void status(const QString &text)
    {
        m_msg->setText(text.left(80));
        QApplication::processEvents();
    }

    // The list's OID, or blank after the warning with the cursor in the list name.
    QString chosenList(const QString &blank = QStringLiteral("Mailing list is blank."))
    {
        if (m_list->name().isEmpty()) {
            rt::message(blank, rt::kInformationWindow, rt::Icon::Exclamation);
            m_list->edit()->setFocus();
            return QString();
        }
        if (m_list->oid().isEmpty())
            m_list->resolve();
        return m_list->oid();
    }

    // A warning about a field, the cursor staying on it.
    bool refuse(QWidget *field, const QString &text)
    {
        rt::message(text, rt::kInformationWindow, rt::Icon::Exclamation);
        field->setFocus();
        return false;
    }

    // The recipients in ascending OID order, after the question for a long list; nullopt when the
    // user aborts the build or stops at the question.
    std::optional<QStringList> recipients(const QString &listOid, int warnAbove, const QString &question)
    {
        const std::optional<QStringList> contacts = kmcrm::buildListRecipients(records(), listOid, window());
        if (!contacts)
            return std::nullopt;
        if (contacts->size() > warnAbove && !rt::confirm(question, rt::kInformationWindow, rt::Button::No))
            return std::nullopt;
        return contacts;
    }

private:
    void enableDates(bool on)
    {
        m_datesSelected = on;
        for (QWidget *w : { static_cast<QWidget *>(m_from), static_cast<QWidget *>(m_to),
                 static_cast<QWidget *>(m_toPrompt), m_fromButton, m_toButton })
            w->setEnabled(on);
    }

    bool m_datesSelected = false;
    QLabel *m_toPrompt = nullptr;
    QWidget *m_fromButton = nullptr;
    QWidget *m_toButton = nullptr;
    QString m_title;
    QString m_listLabel = QStringLiteral("Mailing List:");
    QString m_listOid; // the list the prompt opens with
    std::unique_ptr<maillist::ListField> m_list;
    QLabel *m_msg = nullptr;
};

} // namespace mailmerge
