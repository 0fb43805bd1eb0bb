#pragma once

// The frame the mailing-list tool windows share: list-name fields with their look-up, Run, Close
// and Help, the status line, and the run on a worker with progress and Cancel.

#include "objects/lists/listtools.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/kmdata.h"
#include "mail/lists/listfield.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/maillookups.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <memory>

namespace kmcrm
{

// How many failing records one report lists; the rest are counted.
inline constexpr int kReportedErrors = 20;

// A list-name field with its "..." button; it remembers the OID of the list last chosen through it.
struct ListField {
    std::unique_ptr<maillist::ListField> field;
    QLineEdit *edit = nullptr;
    QAbstractButton *button = nullptr;
    QString oid() const { return field ? field->oid() : QString(); }
};

class ListToolWindow : public ui::WindowManager
{
public:
    ListToolWindow(ui::WindowContext &context, const QString &procedure, const QString &title, const QString &topic)
        : ui::WindowManager(context, procedure)
        , m_title(title)
    {
        setHelpTopic(topic);
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(m_title);
        build();
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("RUN"), QStringLiteral("Run"), [this] { run(); }, buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("Help"), QStringLiteral("Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        m_msg = new QLabel(window());
        m_msg->setObjectName(QStringLiteral("MSG1"));
        layout()->addWidget(m_msg);
        return rt::Level::Benign;
    }

protected:
    virtual void build() = 0;
    virtual void run() = 0;
    virtual QString runText() const { return QStringLiteral("Run"); }

    abc::Context &records() { return kmsys::records(context()); }

    // A mailing list chosen by name: leaving the field looks the name up and opens the list
    // lookup when there is none; "..." opens the lookup at once.
    void mailListField(QHBoxLayout *into, const QString &name, ListField &field, bool lookUpTyped = true)
    {
        field.field = std::make_unique<maillist::ListField>(
            *this, into, name, QStringLiteral("CALLLOOKUP") + name, 30, lookUpTyped);
        field.edit = field.field->edit();
        field.button = field.field->button();
    }

    // True (after the warning, with the cursor in the field) when the field's name is blank.
    bool blank(QLineEdit *edit, const QString &warning)
    {
        if (!rt::clip(edit->text()).isEmpty())
            return false;
        rt::message(warning, rt::kInformationWindow, rt::Icon::Warning);
        edit->setFocus();
        return true;
    }

    // Runs `work` on a worker with a connection of its own in a progress window with Cancel.
    listtools::RunResult runWork(
        const QString &title, std::function<listtools::RunResult(abc::Context &, const listtools::Progress &)> work)
    {
        listtools::RunResult result;
        ui::ProcessWindow process(context(), procedure() + QStringLiteral("Process"), title);
        process.setWork([&](ui::Progress &progress) {
            abc::Context db(kmdata::registry());
            result = work(db, [&](std::int64_t number, const QString &text) {
                progress.setValue(number);
                progress.setText(text);
                return !progress.isCancelled();
            });
        });
        process.run();
        return result;
    }

    // Tells what went wrong in one box, and the run's end.
    void report(const listtools::RunResult &result)
    {
        if (!result.errors.isEmpty()) {
            QStringList shown = result.errors.mid(0, kReportedErrors);
            if (result.errors.size() > kReportedErrors)
                shown << QStringLiteral("... and %1 more.").arg(result.errors.size() - kReportedErrors);
            rt::message(shown.join(u'|'), rt::kInformationWindow, rt::Icon::Hand);
        }
    }

    void status(const QString &text) { m_msg->setText(text.left(40)); }

private:
    QString m_title;
    QLabel *m_msg = nullptr;
};

} // namespace kmcrm
