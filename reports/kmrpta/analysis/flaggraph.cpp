/*
 * Charts the user flag counts of a contact selection as bars, with totals for all, male and female
 * contacts. Init takes the flags from the ContactProfile field group and draws them at zero. Each
 * selection then runs the analysis over the criteria's work tables, and its counts are matched to
 * the flags by number and drawn again. The set of flags is fixed at Init, so a selection changes
 * only the values.
 */
#include "reports/kmrpta/analysis/flaggraph.h"

#include "data/system.h"
#include "objects/contacts/userfields.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/barchart.h"
#include "platform/ui/context.h"
#include "reports/kmrpta/analysis/contactanalyses.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>

#include <map>

using namespace kmdata;

namespace kmrpta
{

namespace
{

// "Flag01" to "Flag20": the number, else 0.
int flagNumber(const QString &name)
{
    // Anchored at the start only: "Flag07" and "Flag07X" both give 7, while "Flag7" lacks the
    // second digit and gives 0.
    static const QRegularExpression flag(QStringLiteral("^Flag(\\d\\d)"));
    const QRegularExpressionMatch m = flag.match(name);
    const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
    // "Flag00" and "Flag21" match the pattern but are out of range, so they count as no flag.
    return n >= 1 && n <= 20 ? n : 0;
}

} // namespace

FlagGraphWindow::FlagGraphWindow(ui::WindowContext &context)
    : ui::WindowManager(context, QStringLiteral("ViewFlagGraph"))
{
    setRemembersPlacement(true);
}

FlagGraphWindow::~FlagGraphWindow() = default;

rt::Level FlagGraphWindow::Init()
{
    setTitle(QStringLiteral("Contact Profile User Flags Chart"));
    setHelpTopic(QStringLiteral("kestrova.chm::report/FlagGraph.htm"));
    m_selection = std::make_unique<AnalysisSelection>(context());
    CFLDGRPOBJ group(kmsys::records(context()));
    group.INIT(GV_CSYSTEM);
    group.LOAD(QStringLiteral("ContactProfile"));
    for (const HV_FLDITM_Record &item : group.ITMQ) {
        const QString name = rt::clip(item.FLD_NAME.str());
        // The bars keep the order of the group's items.
        if (flagNumber(name) != 0)
            m_flags.push_back({ name, rt::cutToWidth(rt::clip(item.TEXT_LINE.str()), 40), 0 });
    }

    m_chart = new ui::BarChart;
    m_chart->setObjectName(QStringLiteral("GRAPH"));
    m_chart->setSeries(QStringLiteral("Serie1"), Qt::blue);
    m_chart->setValuePicture(QStringLiteral("@N10"));
    // The layout gives the chart its parent widget, which then owns and deletes it.
    layout()->addWidget(m_chart, 1);

    auto *totals = new QGroupBox(QStringLiteral("Totals:"));
    auto *line = new QHBoxLayout(totals);
    for (const auto &[text, name] :
        { std::pair { "Contacts:", "CONTACTS" }, std::pair { "Male:", "MALE" }, std::pair { "Female:", "FEMALE" } }) {
        line->addWidget(new QLabel(QString::fromLatin1(text)));
        auto *value = new QLabel(QStringLiteral("0"));
        // selectContacts finds the labels by these names, so both places must agree.
        value->setObjectName(QString::fromLatin1(name));
        value->setMinimumWidth(60);
        line->addWidget(value);
    }
    line->addStretch();
    QHBoxLayout *buttons = addRow();
    buttons->addWidget(totals, 1);
    addButton(
        QStringLiteral("SELECT"), QStringLiteral("Select Contacts"), [this] { selectContacts(); }, buttons);
    addButton(
        QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
    keepAtBottom(buttons);
    window()->resize(820, 520);
    redraw();
    return rt::Level::Benign;
}

void FlagGraphWindow::selectContacts()
{
    // A cancelled selection or analysis keeps the bars and totals of the last one.
    if (SelectContactsForAnalysis(QStringLiteral("Select Contacts"), 8, *m_selection) == 0) {
        m_analysis.SETSOURCE(GV_CSYSTEM, m_selection->criteria());
        if (m_analysis.RUN(context()) == 0) {
            // Keyed by flag number, so that each charted flag can be looked up whatever the order
            // of the queue.
            std::map<int, std::int32_t> set;
            for (const USERFLAGSTATQUEUE &q : m_analysis.USERFLAGSTATQ)
                set[q.FLAGNO] = q.FLAG1CNT;
            for (Flag &f : m_flags) {
                const auto it = set.find(flagNumber(f.name));
                // A flag missing from the result is set to 0; otherwise it would keep its value
                // from the last selection.
                f.value = it != set.end() ? it->second : 0;
            }
            qobject_cast<QLabel *>(control(QStringLiteral("CONTACTS")))
                ->setText(QString::number(m_analysis.AR.CONTACTS));
            qobject_cast<QLabel *>(control(QStringLiteral("MALE")))->setText(QString::number(m_analysis.AR.MALE));
            qobject_cast<QLabel *>(control(QStringLiteral("FEMALE")))->setText(QString::number(m_analysis.AR.FEMALE));
            redraw();
        }
    }
    // Runs after a cancelled selection too, and has to follow the analysis, which reads these
    // tables.
    m_selection->criteria().RUN.removeTables();
}

void FlagGraphWindow::redraw()
{
    std::vector<ui::BarChart::Bar> bars;
    // A flag whose label is just its name is shown once, as "Flag03"; with the label "Newsletter"
    // it reads "Newsletter Flag03".
    for (const Flag &f : m_flags)
        bars.push_back({ f.label == f.name ? f.name : f.label + QLatin1Char(' ') + f.name, f.value });
    m_chart->setBars(std::move(bars));
}

ReportCommand flagGraphCommand()
{
    ReportCommand command;
    command.open = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        return std::make_unique<FlagGraphWindow>(context);
    };
    return command;
}

} // namespace kmrpta
