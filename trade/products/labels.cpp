/*
 * Lists the mailing-label layouts and edits a single one in a form, both over the LABELS table in
 * the context's records. labelsMember() describes the list, and its form callback runs
 * UpdateLabels(), which opens UpdateLabelsWindow on rows of its own. The form supplies starting
 * values for a layout and puts its sizes through labelSizeProblem() before an insert or change may
 * complete.
 */
#include "trade/products/labels.h"

#include "data/dictionary/tables/labels.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/rt/decimal.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/lookup.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Text that does not parse as a number counts as not positive, just like zero: "0.35" passes,
// while "0.00" and "abc" do not.
bool positive(const QString &value)
{
    const std::optional<rt::Decimal> d = rt::Decimal::parse(value.trimmed());
    return d && compare(*d, rt::Decimal()) > 0;
}

class UpdateLabelsWindow : public kmsys::LookupForm
{
public:
    UpdateLabelsWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, s("UpdateLabels"), rows)
    {
    }

    rt::Level Init() override
    {
        addField(s("Label Type:"), s("LABELTYPE"), s("@s15"));
        auto *note = new QLabel(s("(All label dimensions are in inches)"), window());
        note->setObjectName(s("Note"));
        layout()->addWidget(note);
        // Each call redirects the addField() calls that follow it into the new box, so the order
        // of the statements below decides which box a field lands in.
        const auto group = [this](const char *title) {
            auto *box = new QGroupBox(s(title), window());
            auto *fields = new QFormLayout(box);
            layout()->addWidget(box);
            setFieldLayout(fields);
        };
        group("Page Setup:");
        addField(s("Width:"), s("PAGEWIDTH"), s("@n_7.2"));
        addField(s("Height:"), s("PAGEHEIGHT"), s("@n_7.2"));
        addField(s("Top Margin:"), s("TOPMARGIN"), s("@n_7.2"));
        addField(s("Left Margin:"), s("LEFTMARGIN"), s("@n_7.2"));
        group("Label Setup:");
        addField(s("Width:"), s("LABELWIDTH"), s("@n_7.2"));
        addField(s("Height:"), s("LABELHEIGHT"), s("@n_7.2"));
        // The label's inner margins are kept in SYSTEM4 (top) and SYSTEM3 (left); TOPMARGIN and
        // LEFTMARGIN belong to the page.
        addField(s("Top margin:"), s("SYSTEM4"), s("@n_6.2"));
        addField(s("Left margin:"), s("SYSTEM3"), s("@n_6.2"));
        // A fresh layout below the boxes; without it the font size would land inside "Label
        // Setup:".
        auto *rest = new QFormLayout;
        layout()->addLayout(rest);
        setFieldLayout(rest);
        addField(s("Font Size:"), s("FONTSIZE"), s("@n3"));
        return LookupForm::Init();
    }

    QString titleText() const override { return s(" Label"); }

    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        // The label size starts at zero on purpose of the check in TakeCompleted(): 8.5 by 11
        // passes as a page, but 0 by 0 is refused as a label, so a size has to be entered before
        // the layout can be kept.
        const std::pair<const char *, const char *> defaults[] = { { "PAGEWIDTH", "8.5" }, { "PAGEHEIGHT", "11" },
            { "LABELWIDTH", "0" }, { "LABELHEIGHT", "0" }, { "TOPMARGIN", "0.35" }, { "LEFTMARGIN", "0.5" },
            { "FONTSIZE", "8" }, { "SYSTEM3", "0" }, { "SYSTEM4", "0" } };
        for (const auto &[field, value] : defaults)
            rec.setText(s(field), s(value));
    }

    rt::Level TakeCompleted() override
    {
        if (request() == ui::InsertRecord || request() == ui::ChangeRecord) {
            // Brings the typed values into the record first, since the check reads the record and
            // not the controls.
            updateBuffer();
            const ui::RecordAccess &rec = file().record();
            const QString problem = labelSizeProblem(rec.text(s("PAGEWIDTH")), rec.text(s("PAGEHEIGHT")),
                rec.text(s("LABELWIDTH")), rec.text(s("LABELHEIGHT")));
            if (!problem.isEmpty()) {
                rt::message(problem, rt::kInformationWindow, rt::Icon::Information);
                if (QWidget *entry = control(s("LABELWIDTH")))
                    entry->setFocus();
                // Returns before the base class completes the request, so the form stays open with
                // the entries. A delete skips the check.
                return rt::Level::Notify;
            }
        }
        return LookupForm::TakeCompleted();
    }
};

kmsys::LookupMember labelsMember()
{
    kmsys::LookupMember m;
    m.procedure = s("BrowseLabels");
    m.title = [](std::int32_t) { return s("Mailing Labels"); };
    m.tabs = { s("By Label Type") };
    m.orders = { ui::SortOrder::on(s("TYPE_KEY")).locate(ui::LocatorKind::Incremental, s("LABELTYPE")) };
    m.columns = { { s("Label Type"), s("LABELTYPE"), s("@s15") },
        { s("Width"), s("PAGEWIDTH"), s("@n-7.2"), {}, s("Page") },
        { s("Height"), s("PAGEHEIGHT"), s("@n-7.2"), {}, s("Page") },
        { s("Top margin"), s("TOPMARGIN"), s("@n-7.2"), {}, s("Page") },
        { s("Left margin"), s("LEFTMARGIN"), s("@n-7.2"), {}, s("Page") },
        { s("Width"), s("LABELWIDTH"), s("@n-7.2"), {}, s("Label") },
        { s("Height"), s("LABELHEIGHT"), s("@n-7.2"), {}, s("Label") },
        { s("Top margin"), s("SYSTEM4"), s("@n_6.2"), {}, s("Label") },
        { s("Left margin"), s("SYSTEM3"), s("@n_6.2"), {}, s("Label") }, { s("Font Size"), s("FONTSIZE"), s("@n3") } };
    m.insert = m.change = m.del = true;
    m.okCancel = true;
    m.form = [](ui::WindowContext &c) { UpdateLabels(c); };
    return m;
}

} // namespace

// Tests the page before the label and reports one problem at a time: with a page of 0 by 11 and a
// label of 0 by 1, only the page message comes back.
QString labelSizeProblem(
    const QString &pageWidth, const QString &pageHeight, const QString &labelWidth, const QString &labelHeight)
{
    if (!positive(pageWidth) || !positive(pageHeight))
        return s("The page width and height must be greater than zero.");
    if (!positive(labelWidth) || !positive(labelHeight))
        return s("The label width and height must be greater than zero.");
    return QString();
}

std::unique_ptr<ui::WindowManager> makeBrowseLabels(ui::WindowContext &context)
{
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_LABELS(kmsys::records(context)));
    ui::TableRows &r = *rows;
    // The window works on the rows by reference and also receives the shared pointer, which keeps
    // them alive after this function returns.
    auto window = std::make_unique<kmsys::LookupWindow>(context, labelsMember(), r, r, rows);
    // If the rows cannot be opened the window is told to refuse but is still returned, so callers
    // never get null and can call run() directly.
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

void BrowseLabels(ui::WindowContext &context)
{
    makeBrowseLabels(context)->run();
}

void UpdateLabels(ui::WindowContext &context)
{
    // Declared before the window, so the rows are destroyed after the form that refers to them.
    ui::TableRows rows(kmdata::Relate_LABELS(kmsys::records(context)));
    UpdateLabelsWindow window(context, rows);
    window.run();
}

} // namespace kmtrade
