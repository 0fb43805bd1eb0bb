/*
 * Shows one lead-source line of an analysis set as a read-only form and walks through the other
 * lines of the set. Init builds the entries, then reads the set's head and its lines and looks for
 * the requested source; showLine fills the line's fields, or blanks them when there is no line.
 * Previous and Next go through step, which reads the lines afresh and finds the shown one by its
 * id. Entries are reached by object name, so the names given in Init and those used by show and
 * showLine must agree.
 */
#include "reports/kmrpta/analysis/leadlineview.h"

#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta/analysis/leadanalysis.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <vector>

namespace kmrpta
{

namespace
{

// Trimmed, so that padding from the picture does not reach the entry.
QString formatted(const rt::Decimal &value, const QString &picture)
{
    return rt::FORMAT(value, picture).trimmed();
}

// A date of 0 stands for no date and gives an empty text instead of a formatted zero.
QString dateText(std::int32_t date)
{
    return date ? rt::FORMAT(date, leadDatePicture()).trimmed() : QString();
}

// Keeps its own copy of the shown line in m_shown, so the card stays filled even when a later read
// no longer returns that line.
class LeadLineView : public ui::WindowManager
{
public:
    LeadLineView(ui::WindowContext &context, QString source, QString setOid)
        : WindowManager(context, QStringLiteral("ViewLeadAnalysis"))
        , m_source(std::move(source))
        , m_set(std::move(setOid))
    {
    }

    rt::Level Init() override
    {
        // The base comes first, since the title, layout and window used below belong to it. Any
        // level but Benign goes straight back and no entry is built.
        const rt::Level level = WindowManager::Init();
        if (level != rt::Level::Benign)
            return level;
        setTitle(QStringLiteral("Leads Analysis"));
        auto *form = new QFormLayout;
        layout()->addLayout(form);
        // Adds one read-only entry under its object name. With a unit, the entry shares its row
        // with a label and takes all the stretch, which keeps the unit at the right edge.
        const auto entry = [&](const QString &prompt, const QString &name, const QString &unit = QString()) {
            auto *e = new QLineEdit(window());
            e->setObjectName(name);
            e->setReadOnly(true);
            if (unit.isEmpty()) {
                form->addRow(prompt, e);
                return;
            }
            auto *row = new QHBoxLayout;
            row->addWidget(e, 1);
            row->addWidget(new QLabel(unit, window()));
            form->addRow(prompt, row);
        };
        entry(QStringLiteral("Analysis Set:"), QStringLiteral("SETDESC"));
        entry(QStringLiteral("Last run date:"), QStringLiteral("RUNDATE"));
        entry(QStringLiteral("Last run time:"), QStringLiteral("RUNTIME"));
        entry(QStringLiteral("Source:"), QStringLiteral("DESC3"));
        entry(QStringLiteral("Total leads:"), QStringLiteral("SYSTEM3"));
        entry(QStringLiteral("Closed leads:"), QStringLiteral("SYSTEM4"));
        entry(QStringLiteral("Close ratio:"), QStringLiteral("SYSTEM6"));
        entry(QStringLiteral("Closed sales:"), QStringLiteral("SYSTEM12"));
        entry(QStringLiteral("Cost:"), QStringLiteral("SYSTEM10"));
        entry(QStringLiteral("Profit:"), QStringLiteral("SYSTEM11"));
        entry(QStringLiteral("Sales per lead:"), QStringLiteral("SYSTEM13"));
        entry(QStringLiteral("Cost per lead:"), QStringLiteral("SYSTEM9"));
        entry(QStringLiteral("Profit per lead:"), QStringLiteral("SYSTEM8"));
        entry(QStringLiteral("First lead:"), QStringLiteral("SYSTEM14"));
        entry(QStringLiteral("Last lead:"), QStringLiteral("SYSTEM15"));
        entry(QStringLiteral("Life span:"), QStringLiteral("SYSTEM16"), QStringLiteral("days"));
        entry(QStringLiteral("Average sales cycle:"), QStringLiteral("SYSTEM5"), QStringLiteral("days"));
        QHBoxLayout *buttons = addRow();
        buttons->addStretch();
        addButton(QStringLiteral("Previous"), QStringLiteral("&Previous"), [this] { step(-1); }, buttons);
        addButton(QStringLiteral("Next"), QStringLiteral("&Next"), [this] { step(1); }, buttons);
        addButton(QStringLiteral("Close"), QStringLiteral("&Close"), [this] { post(ui::RequestCompleted); }, buttons);
        keepAtBottom(buttons);
        window()->setMinimumWidth(440);

        abc::Context &db = kmsys::records(context());
        // A set that cannot be read leaves the three head fields blank, and the card still opens.
        const std::optional<LeadSetHead> set = readLeadSet(db, m_set);
        show(QStringLiteral("SETDESC"), set ? set->description : QString());
        show(QStringLiteral("RUNDATE"), set ? dateText(set->runDate) : QString());
        // A run time of 0 is left blank, as dateText does for a date of 0.
        show(QStringLiteral("RUNTIME"), set && set->runTime ? rt::FORMAT(set->runTime, QStringLiteral("@t3")).trimmed() : QString());
        const std::vector<LeadLine> lines = readLeadLines(db, m_set);
        // A negative result means no line has this source. With 5 lines m_position then becomes 5:
        // Next tries 6 and reports the end, Previous tries 4 and shows the fifth line.
        const int found = findLeadLine(lines, m_source);
        if (found >= 0) {
            m_shown = lines[std::size_t(found)];
            showLine(&*m_shown);
        } else {
            // The search read past the set's lines: Next ends there, Previous finds its last line.
            m_position = int(lines.size());
            showLine(nullptr);
        }
        return level;
    }

private:
    // The line before or after the shown one, read again in key order; at either end of the set the
    // shown line stays.
    void step(int direction)
    {
        // Lines may have come or gone since the last press, so an index kept from then could point
        // at another line; the id is searched for again instead.
        const std::vector<LeadLine> lines = readLeadLines(kmsys::records(context()), m_set);
        int at = m_position;
        // m_position counts only while no line has been shown. Once m_shown holds a line, its id
        // decides.
        if (m_shown) {
            at = -1;
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].id == m_shown->id)
                    at = int(i);
            // The shown line was removed meanwhile: its place among the others is unknown.
            if (at < 0)
                at = direction > 0 ? int(lines.size()) : -1;
        }
        // Both values for a removed line lead out of range: with 4 lines, Next gives 4 + 1 = 5 and
        // Previous gives -1 - 1 = -2. Either press then brings the message and leaves the card as
        // it is. In an empty set both directions end the same way.
        const int next = at + direction;
        if (next < 0 || next >= int(lines.size())) {
            rt::message(direction > 0 ? QStringLiteral("End of record.") : QStringLiteral("Top of record."));
            return;
        }
        m_shown = lines[std::size_t(next)];
        m_position = next;
        showLine(&*m_shown);
    }

    // A name that is not a line edit of this window is passed over silently.
    void show(const QString &name, const QString &text)
    {
        if (auto *e = qobject_cast<QLineEdit *>(control(name)))
            e->setText(text);
    }

    // A null line blanks the line's fields. The three fields of the set's head are not touched
    // here, so they stay the same during the walk.
    void showLine(const LeadLine *l)
    {
        // The getter runs only when there is a line, so the lambdas below need no null check of
        // their own.
        const auto put = [&](const QString &name, const std::function<QString(const LeadLine &)> &text) {
            show(name, l ? text(*l) : QString());
        };
        put(QStringLiteral("DESC3"), [](const LeadLine &x) { return x.source; });
        put(QStringLiteral("SYSTEM3"), [](const LeadLine &x) { return formatted(x.leads, QStringLiteral("@n_6")); });
        put(QStringLiteral("SYSTEM4"), [](const LeadLine &x) { return formatted(x.closed, QStringLiteral("@n_6")); });
        put(QStringLiteral("SYSTEM6"), [](const LeadLine &x) { return formatted(x.ratio, QStringLiteral("@n_6.2")); });
        put(QStringLiteral("SYSTEM12"), [](const LeadLine &x) { return formatted(x.sales, QStringLiteral("@n_12.2")); });
        put(QStringLiteral("SYSTEM10"), [](const LeadLine &x) { return formatted(x.cost, QStringLiteral("@n_12.2")); });
        // Profit and the amounts per lead take a picture with a minus sign; the counts, ratio,
        // sales, cost and days take one without.
        put(QStringLiteral("SYSTEM11"), [](const LeadLine &x) { return formatted(x.profit, QStringLiteral("@n-_12.2")); });
        put(QStringLiteral("SYSTEM13"),
            [](const LeadLine &x) { return formatted(x.salesPerLead, QStringLiteral("@n-_12.2")); });
        put(QStringLiteral("SYSTEM9"), [](const LeadLine &x) { return formatted(x.costPerLead, QStringLiteral("@n-_12.2")); });
        put(QStringLiteral("SYSTEM8"),
            [](const LeadLine &x) { return formatted(x.profitPerLead, QStringLiteral("@n-_12.2")); });
        put(QStringLiteral("SYSTEM14"), [](const LeadLine &x) { return dateText(x.firstLead); });
        put(QStringLiteral("SYSTEM15"), [](const LeadLine &x) { return dateText(x.lastLead); });
        put(QStringLiteral("SYSTEM16"), [](const LeadLine &x) { return formatted(x.lifeSpan, QStringLiteral("@n_6")); });
        put(QStringLiteral("SYSTEM5"), [](const LeadLine &x) { return formatted(x.salesCycle, QStringLiteral("@n_6")); });
    }

    QString m_source;
    QString m_set;
    // Empty until a line has been found or reached; after that it is replaced but never cleared.
    std::optional<LeadLine> m_shown;
    int m_position = -1; // where the walk stands while no line is shown
};

} // namespace

// The view lives in this call's frame, so its buttons' lambdas, which hold `this`, are valid only
// while run is active.
void ViewLeadAnalysis(ui::WindowContext &context, const QString &source, const QString &setOid)
{
    LeadLineView view(context, source, setOid);
    view.run();
}

} // namespace kmrpta
