/*
 * Lists the analysis sets of one type, with the highlighted set's lead-source lines in a tree
 * below and its notes on a second tab. A change of row or tab runs refreshLines, which loads the
 * set into the KM_CTRL buffer, reads its lines into m_shown and redraws the tree. Tree rows are
 * used as indexes into m_shown, so the two must stay in the same order. Sets are inserted, changed
 * and deleted through leadSetForm, while a line's cost has its own form on A_KM_CTRL. After a run
 * or a cost edit the lines are read again from the file.
 */
#include "reports/kmrpta/analysis/leadanalysiswindow.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "reports/kmrpta/analysis/leadanalysis.h"
#include "reports/kmrpta/analysis/leadlineview.h"
#include "reports/kmrpta/analysis/salescontact.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/lookup.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

namespace kmrpta
{

namespace
{

// The fourteen texts follow the order of the tree's header labels in LeadAnalysisWindow::Init, and
// the two lists must change together. A date of 0 means none and gives an empty cell. Amounts
// appear with two places even where more are stored: a cost per lead of 83.3333 shows as 83.33.
QStringList lineTexts(const LeadLine &l)
{
    const QString date = leadDatePicture();
    return { l.source, rt::FORMAT(l.leads, QStringLiteral("@n_10")).trimmed(),
        rt::FORMAT(l.closed, QStringLiteral("@n_10")).trimmed(),
        rt::FORMAT(l.ratio, QStringLiteral("@n_6.2")).trimmed(),
        rt::FORMAT(l.sales, QStringLiteral("@n-_14.2")).trimmed(),
        rt::FORMAT(l.cost, QStringLiteral("@n_12.2")).trimmed(),
        rt::FORMAT(l.profit, QStringLiteral("@n-_12.2")).trimmed(),
        rt::FORMAT(l.salesPerLead, QStringLiteral("@n_12.2")).trimmed(),
        rt::FORMAT(l.costPerLead, QStringLiteral("@n_12.2")).trimmed(),
        rt::FORMAT(l.profitPerLead, QStringLiteral("@n-_12.2")).trimmed(),
        l.firstLead ? rt::FORMAT(l.firstLead, date).trimmed() : QString(),
        l.lastLead ? rt::FORMAT(l.lastLead, date).trimmed() : QString(),
        rt::FORMAT(l.lifeSpan, QStringLiteral("@n_8")).trimmed(),
        rt::FORMAT(l.salesCycle, QStringLiteral("@n-14")).trimmed() };
}

// The form of one analysis set: its description and, for lead analysis sets, notes.
class UpdateLeadAnalysisSetWindow : public kmsys::LookupForm
{
public:
    UpdateLeadAnalysisSetWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &type)
        : LookupForm(context, QStringLiteral("UpdateLeadAnalysisSet"), rows)
        , m_type(rt::clip(type))
    {
    }

    rt::Level Init() override
    {
        // Only lead analysis sets get the notes box; for other types m_notes stays null, and the
        // later steps test for that.
        const bool lead = m_type == u"MF1";
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(sheet, 1);
        auto *page = new QWidget(sheet);
        auto *form = new QFormLayout(page);
        sheet->addTab(page, QStringLiteral("&General"));
        setFieldLayout(form);
        addField(lead ? QStringLiteral("Analysis Set Description:") : QStringLiteral("Description:"),
            QStringLiteral("DESC1"), QStringLiteral("@s30"));
        setFieldLayout(nullptr);
        if (lead) {
            m_notes = new QPlainTextEdit(page);
            m_notes->setObjectName(QStringLiteral("MEMO1"));
            m_notes->setMinimumHeight(120);
            form->addRow(QStringLiteral("Notes:"), m_notes);
            // The box holds what the field does: typing past it would be lost on save.
            QObject::connect(m_notes, &QPlainTextEdit::textChanged, m_notes, [this] {
                const QString text = m_notes->toPlainText();
                if (text.size() > kNotesSize) {
                    // Setting the text fires textChanged again, but the second pass finds exactly
                    // 1000 characters and stops. The cursor is then put back at the end, as
                    // replacing the text moves it to the start.
                    m_notes->setPlainText(text.left(kNotesSize));
                    m_notes->moveCursor(QTextCursor::End);
                }
            });
            ui::onHistoryKey(m_notes, [this] {
                // The earlier value is looked up by the position of MEMO1 in the record. A
                // read-only box, an unknown field or a history too short for that position leaves
                // the text alone.
                const QStringList history = context().history(procedure());
                const int index = file().record().indexOf(QStringLiteral("MEMO1"));
                if (!m_notes->isReadOnly() && index >= 0 && index < history.size())
                    m_notes->setPlainText(rt::clip(history.at(index)));
            });
        }
        const rt::Level level = LookupForm::Init();
        // The notes box is not one of the addField fields, so its text is copied in here and
        // copied back in TakeCompleted. Viewing a record makes it read-only.
        if (m_notes) {
            m_notes->setPlainText(rt::clip(file().record().text(QStringLiteral("MEMO1"))));
            m_notes->setReadOnly(request() == ui::ViewRecord);
        }
        return level;
    }

    rt::Level TakeCompleted() override
    {
        // The notes must be in the record before the base class completes the form, or they would
        // be missing from what it saves. The cut to size repeats the limit of the typing handler.
        if (m_notes && request() != ui::ViewRecord)
            file().record().setText(QStringLiteral("MEMO1"), m_notes->toPlainText().left(kNotesSize));
        return LookupForm::TakeCompleted();
    }

    // Gives a new set its type, its OID and a generated code. The code comes from a second GETOID
    // value, not from the set's own OID, so neither can be derived from the other. Six characters
    // are skipped and up to fifteen taken, and freeGeneratedCode has the last word on the code
    // that is stored.
    void PrimeFields() override
    {
        file().record().setText(QStringLiteral("TYPE1"), m_type);
        file().record().setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
        // An id's first characters are its clock: the code takes the part that tells two ids apart.
        const QString code = GV_CSYSTEM.GETOID(2).str().mid(6, 15);
        file().record().setText(QStringLiteral("CODESTR"), kmsys::freeGeneratedCode(context(), m_type, code));
    }

    QString titleText() const override
    {
        return m_type == u"MF1" ? QStringLiteral(" Leads Analysis Set Record") : QStringLiteral(" Control Codes ") + m_type;
    }

private:
    // One limit for both typing and saving; it has to match the size of the MEMO1 field.
    static constexpr int kNotesSize = 1000;
    QString m_type;
    QPlainTextEdit *m_notes = nullptr;
};

void UpdateLeadAnalysisSet(ui::WindowContext &context, const QString &type)
{
    // Declared before the window, which receives a reference to it, so that it is destroyed after
    // the window.
    ui::TableRows rows(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    UpdateLeadAnalysisSetWindow window(context, rows, type);
    window.run();
}

// The cost of one lead-source line; the profit figures follow the typed cost.
class UpdateLeadAnalysisCostWindow : public kmsys::LookupForm
{
public:
    UpdateLeadAnalysisCostWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateLeadAnalysisCost"), rows)
    {
    }

    // Lets changing and viewing through and answers insert and delete with a message and Notify,
    // so a request that reaches this form by another path than the list's own buttons is refused
    // as well.
    rt::Level MemberChecks() override
    {
        if (request() != ui::InsertRecord && request() != ui::DeleteRecord)
            return rt::Level::Benign;
        rt::message(QStringLiteral("This action is not allowed on a lead source line."), rt::kInformationWindow,
            rt::Icon::Exclamation);
        return rt::Level::Notify;
    }

    rt::Level Init() override
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(sheet, 1);
        auto *page = new QWidget(sheet);
        sheet->addTab(page, QStringLiteral("&General"));
        setFieldLayout(new QFormLayout(page));
        // Shown for orientation only: the source tells which line is being costed, and the cost is
        // the one field open to typing.
        addField(QStringLiteral("Source:"), QStringLiteral("DESC3"), QStringLiteral("@s40"))->setEnabled(false);
        addField(QStringLiteral("Cost:"), QStringLiteral("SYSTEM10"), QStringLiteral("@n_12.2"));
        setFieldLayout(nullptr);
        setTitles(QString(), QStringLiteral("Changing a Lead Source Cosl Record"));
        return LookupForm::Init();
    }

    // Recomputes the figures that depend on the cost before the base class completes the change.
    // On any request other than a change the record is left as it is.
    rt::Level TakeCompleted() override
    {
        if (request() == ui::ChangeRecord) {
            ui::RecordFile &f = file();
            // DEFORMAT takes the picture's formatting off the typed text, which parse could
            // otherwise stumble over.
            const std::optional<rt::Decimal> cost
                = rt::Decimal::parse(rt::DEFORMAT(fieldText(QStringLiteral("SYSTEM10")), QStringLiteral("@n_12.2")));
            const std::optional<rt::Decimal> sales = rt::Decimal::parse(f.record().text(QStringLiteral("SYSTEM12")));
            // When either amount does not parse, the three derived fields keep their old values
            // and completion still goes on.
            if (cost && sales) {
                // Sales of 500, a cost of 100 and 4 leads store profit 400.0000, profit per lead
                // 100.00 and cost per lead 25.0000. The cost is rounded to the two places its
                // field shows, so the profit agrees with the figure on the form.
                const LeadCost c = leadCost(*sales, cost->rounded(2), f.record().text(QStringLiteral("SYSTEM3")).toInt());
                // The places written here equal those leadCost rounds to, so nothing is lost in
                // the text.
                f.record().setText(QStringLiteral("SYSTEM11"), c.profit.toString(4));
                f.record().setText(QStringLiteral("SYSTEM8"), c.profitPerLead.toString(2));
                f.record().setText(QStringLiteral("SYSTEM9"), c.costPerLead.toString(4));
            }
        }
        return LookupForm::TakeCompleted();
    }
};

// Insert and Change of a set; Delete takes the set and its lines together.
void leadSetForm(ui::WindowContext &context, const QString &type)
{
    if (context.GLOBALREQUEST() != ui::DeleteRecord) {
        UpdateLeadAnalysisSet(context, type);
        return;
    }
    // Set first so that declining the question or failing to delete reports a cancelled request;
    // only a completed deletion changes it.
    context.GLOBALRESPONSE() = ui::RequestCancelled;
    abc::Context &db = kmsys::records(context);
    // Copied out before the deletion, which clears and reloads the same KM_CTRL buffer.
    const QString set = rt::clip(kmdata::KM_CTRL_RECORD(db).OID.str());
    if (!rt::confirm(QStringLiteral("Confirm to delete highlighted record?"), QStringLiteral("Confrim delete"),
            rt::Button::No))
        return;
    switch (deleteLeadSet(db, set)) {
    case LeadSetDelete::Deleted:
        context.GLOBALRESPONSE() = ui::RequestCompleted;
        break;
    // A set already gone is not a file error, so the file manager is handed to ERRMSG only in the
    // Failed case.
    case LeadSetDelete::Gone:
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete record."));
        break;
    case LeadSetDelete::Failed:
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete record."), &kmdata::Access_KM_CTRL(db));
        break;
    }
}

// Describes the set list to the lookup window: tabs, sort orders, columns and the form to call.
// The type is captured by value in the callbacks, which are run after this function has returned.
kmsys::LookupMember leadMember(const QString &type)
{
    const LeadAnalysisText text = leadAnalysisText(type);
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("Q_LeadAnalysis");
    // The argument is ignored, so the title stays the same whichever tab is open.
    m.title = [title = text.title](std::int32_t) { return title; };
    // The second tab lists the same sets by description and shows the highlighted one's notes.
    m.tabs = { text.tab, QStringLiteral("Notes") };
    // The first order walks only the key range of the type. The second runs over a key on the
    // description with no range, so its filter alone keeps sets of other types out.
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_TYPEDESC")).range({ type }).where(kmsys::typeIs(type)),
        ui::SortOrder::on(QStringLiteral("DK_DESC1")).where(kmsys::typeIs(type)) };
    // The first tab uses the first order and the second tab the second; refreshLines relies on the
    // notes tab being number 1.
    m.tabOrders = { 0, 1 };
    m.columns = { { text.header, QStringLiteral("DESC1"), QStringLiteral("@s40") },
        { QStringLiteral("Last Run Date"), QStringLiteral("SYSTEM3"), leadDatePicture() },
        { QStringLiteral("Last Run Time"), QStringLiteral("SYSTEM4"), QStringLiteral("@t3") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    // All three actions end up in leadSetForm, which tells deletion apart by the global request.
    m.form = [type](ui::WindowContext &ctx) { leadSetForm(ctx, type); };
    return m;
}

class LeadAnalysisWindow : public kmsys::LookupWindow
{
public:
    // The base class gets the rows by reference and also as a shared pointer, which lets it keep
    // them alive after the caller's pointer is gone.
    LeadAnalysisWindow(ui::WindowContext &context, const QString &type, std::shared_ptr<ui::TableRows> rows)
        : LookupWindow(context, leadMember(type), *rows, *rows, rows)
        , m_type(type)
    {
        // A table that did not open is refused here in the constructor, before Init builds
        // anything.
        if (!rows->openResult().ok())
            refuse();
    }

    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        // Leaves before the notes page, the tree and the signal connections exist, so nothing can
        // call refreshLines without its widgets.
        if (level != rt::Level::Benign)
            return level;
        m_notes = new QWidget(window());
        m_notes->setObjectName(QStringLiteral("NotesPage"));
        auto *notes = new QFormLayout(m_notes);
        notes->setContentsMargins(0, 0, 0, 0);
        m_notesDesc = new QLineEdit(m_notes);
        m_notesDesc->setObjectName(QStringLiteral("NOTES_DESC1"));
        m_notesDesc->setReadOnly(true);
        notes->addRow(QStringLiteral("Description:"), m_notesDesc);
        m_notesMemo = new QPlainTextEdit(m_notes);
        m_notesMemo->setObjectName(QStringLiteral("NOTES_MEMO1"));
        m_notesMemo->setReadOnly(true);
        m_notesMemo->setMaximumHeight(6 * m_notesMemo->fontMetrics().lineSpacing());
        notes->addRow(QStringLiteral("Notes:"), m_notesMemo);
        // Hidden at first; refreshLines shows it while the second tab is current.
        m_notes->setVisible(false);
        layout()->addWidget(m_notes);
        if (QTabBar *tabs = browse().tabs())
            QObject::connect(tabs, &QTabBar::currentChanged, window(), [this] { refreshLines(); });
        m_lines = new QTreeWidget(window());
        m_lines->setObjectName(QStringLiteral("Lines"));
        m_lines->setRootIsDecorated(false);
        m_lines->setHeaderLabels({ QStringLiteral("Source"), QStringLiteral("Leads"), QStringLiteral("Closed"),
            QStringLiteral("Ratio"), QStringLiteral("Sales"), QStringLiteral("Cost"), QStringLiteral("Profit"),
            QStringLiteral("Sales per lead"), QStringLiteral("Cost Per Lead"), QStringLiteral("Profit per lead"),
            QStringLiteral("First lead date"), QStringLiteral("Last lead date"), QStringLiteral("Life span(days)"),
            QStringLiteral("Avg. Sales Cycle(days)") });
        layout()->addWidget(m_lines, 1);
        QHBoxLayout *row = addRow(QStringLiteral("Sort:"));
        m_sort = new QComboBox(window());
        m_sort->setObjectName(QStringLiteral("Sort"));
        m_sort->addItems(leadSortMeasures());
        row->addWidget(m_sort);
        row->addStretch();
        // The list counts from 0 and the measures from 1: picking "Total Sales" at index 4 sorts
        // by measure 5. The activated signal also fires when the same entry is picked again, which
        // matters because a refresh puts the lines back in key order while the box keeps its
        // choice.
        QObject::connect(m_sort, &QComboBox::activated, window(), [this](int index) {
            sortLeadLines(m_shown, index + 1);
            showLines();
        });
        QHBoxLayout *lineButtons = addRow();
        lineButtons->addStretch();
        // The lines are the run's: only their cost is the user's to change.
        const auto refused = [] {
            rt::message(QStringLiteral("This action is not allowed on a lead source line."), rt::kInformationWindow,
                rt::Icon::Exclamation);
        };
        // Letters of their own: the sets' buttons above take I, C and D.
        addButton(QStringLiteral("LineInsert"), QStringLiteral("I&nsert"), refused, lineButtons);
        addButton(QStringLiteral("EditCost"), QStringLiteral("Edit C&ost"), [this] { editCost(); }, lineButtons);
        addButton(QStringLiteral("LineDelete"), QStringLiteral("De&lete"), refused, lineButtons);
        addButton(QStringLiteral("View"), QStringLiteral("&View"), [this] { viewLine(); });
        addButton(QStringLiteral("Analyze"), QStringLiteral("&Analyze"), [this] { analyze(); });
        // Connected after the base Init, so moving to another set reloads its lines.
        if (QTableView *view = browse().view())
            QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, window(),
                [this] { refreshLines(); });
        window()->resize(window()->size().expandedTo(QSize(900, 560)));
        // The first fill is made by hand, as a row highlighted during the base Init sent its
        // signal before the connection existed.
        refreshLines();
        return level;
    }

    // The highlighted set's OID, its record in the buffer; empty without one.
    QString highlightedSet()
    {
        // Callers read the OID and the set's other fields from the buffer, so the record has to be
        // loaded before anything is taken from it.
        if (!browse().loadHighlighted())
            return QString();
        return rt::clip(kmdata::KM_CTRL_RECORD(kmsys::records(context())).OID.str());
    }

    // The set's lines read again in key order; the chosen sort applies to later re-sorts only.
    void refreshLines()
    {
        // Must come first: it puts the set in the buffer from which the description and notes
        // below are taken. Reading the lines afterwards uses A_KM_CTRL and leaves that buffer
        // alone.
        m_set = highlightedSet();
        abc::Context &db = kmsys::records(context());
        if (m_notes) {
            m_notes->setVisible(browse().currentTab() == 1);
            const kmdata::KM_CTRL_Record &set = kmdata::KM_CTRL_RECORD(db);
            // Without a highlighted set the buffer may still hold some other record, so the boxes
            // are emptied instead of filled from it.
            m_notesDesc->setText(m_set.isEmpty() ? QString() : rt::clip(set.DESC1.str()));
            m_notesMemo->setPlainText(m_set.isEmpty() ? QString() : rt::clip(set.MEMO1.str()));
        }
        m_shown = m_set.isEmpty() ? std::vector<LeadLine>() : readLeadLines(db, m_set);
        showLines();
    }

    // Rebuilds the tree from m_shown in its present order. Clearing also drops the current line,
    // so a refresh or a sort does not keep the user's place.
    void showLines()
    {
        m_lines->clear();
        for (const LeadLine &l : m_shown) {
            auto *item = new QTreeWidgetItem(m_lines, lineTexts(l));
            // Column 0 is the source name and keeps its left alignment; figures and dates go to
            // the right.
            for (int c = 1; c < item->columnCount(); ++c)
                item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
    }

    void analyze()
    {
        const QString set = highlightedSet();
        // The set is read again by OID because it may have been removed since the list was filled;
        // a run is not started for one that is gone.
        if (set.isEmpty() || !readLeadSet(kmsys::records(context()), set)) {
            rt::message(QStringLiteral("No analysis set selected."));
            return;
        }
        // The run stamps its date and time on the set together with its lines: a run cancelled or
        // failed leaves the set's lines and last run as they were.
        R_Sales_Contact(context(), set, QStringLiteral("2"));
        // Rereads the list so that the new run date and time appear. The lines are refreshed
        // explicitly, since the highlighted row may be unchanged and then sends no signal.
        browse().resetFromFile();
        refreshLines();
    }

    // The card of the highlighted line (the first when none is): the set's other lines are a Next away.
    void viewLine()
    {
        const QString set = highlightedSet();
        if (set.isEmpty()) {
            rt::message(QStringLiteral("No analysis set selected."));
            return;
        }
        QTreeWidgetItem *item = m_lines->currentItem();
        // With no current line, row 0 is used. If the set has no lines at all, the range test
        // below yields an empty source and the card is still opened for the set.
        const int row = item ? m_lines->indexOfTopLevelItem(item) : 0;
        const QString source = row >= 0 && row < int(m_shown.size()) ? m_shown[size_t(row)].source : QString();
        ViewLeadAnalysis(context(), source, set);
    }

    void editCost()
    {
        QTreeWidgetItem *item = m_lines->currentItem();
        // Here no current line means no edit: unlike viewing, changing a cost must not fall back
        // to the first line.
        const int row = item ? m_lines->indexOfTopLevelItem(item) : -1;
        if (row < 0 || row >= int(m_shown.size()))
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &lines = kmdata::Access_A_KM_CTRL(db);
        // Loads the chosen line into the A_KM_CTRL buffer, which is the record the form edits.
        // Going by row id finds the right one however the tree is sorted. A line that is gone ends
        // the edit quietly.
        if (!GV_CHKOPEN.OPENFILE(lines).ok() || !lines.get(m_shown[size_t(row)].id).ok())
            return;
        ui::TableRows rows(kmdata::Relate_A_KM_CTRL(db));
        // The form takes its mode from this shared request, so it is set before the form is built
        // and reset after the run, or a later window could inherit it.
        context().GLOBALREQUEST() = ui::ChangeRecord;
        UpdateLeadAnalysisCostWindow form(context(), rows);
        form.run();
        context().GLOBALREQUEST() = ui::NoRequest;
        // Brings in the stored cost together with the profit figures computed from it.
        refreshLines();
    }

private:
    QString m_type;
    // Written by refreshLines alone; the button actions ask highlightedSet again instead of
    // relying on it.
    QString m_set;
    QTreeWidget *m_lines = nullptr;
    QWidget *m_notes = nullptr;
    QLineEdit *m_notesDesc = nullptr;
    QPlainTextEdit *m_notesMemo = nullptr;
    QComboBox *m_sort = nullptr;
    // Entry n belongs to tree row n. Sorting therefore reorders this vector and redraws, and never
    // sorts the tree itself.
    std::vector<LeadLine> m_shown;
};

} // namespace

// Gives the window title, the first tab's name and the description column's header. A type other
// than MF1 gets general wording: "AB" gives the title "Control Codes AB".
LeadAnalysisText leadAnalysisText(const QString &type)
{
    const QString t = rt::clip(type);
    if (t == u"MF1")
        return { QStringLiteral("Leads Analysis"), QStringLiteral("By Analysis Set"), QStringLiteral("Analysis Set") };
    return { QStringLiteral("Control Codes ") + t, QStringLiteral("By Description"), QStringLiteral("Description") };
}

// A blank type opens the lead analysis sets, so the window can be started without a parameter.
std::unique_ptr<ui::WindowManager> makeQ_LeadAnalysis(ui::WindowContext &context, const QString &type)
{
    const QString t = rt::clip(type).isEmpty() ? QStringLiteral("MF1") : rt::clip(type);
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    return std::make_unique<LeadAnalysisWindow>(context, t, rows);
}

ReportCommand leadAnalysisCommand()
{
    ReportCommand command;
    // The type is the run's first parameter, and an empty one falls back to MF1 in
    // makeQ_LeadAnalysis.
    command.open = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        return makeQ_LeadAnalysis(context, run.first);
    };
    return command;
}

} // namespace kmrpta
