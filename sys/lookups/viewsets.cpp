/*
 * Keeps the column view sets of the contact and company lists: a registry of field catalogues, the
 * ordered selection made from one, the lookup over the KM_CTRL records and the form that edits one
 * record. The form fetches the catalogue registered for its type, wraps it in a ViewSetColumns and
 * fills that from MEMO1 of the record. The buttons change that object first and then redraw the
 * right-hand list from it. On completion the selection is packed back into MEMO1 before the base
 * form goes on. A catalogue has to be installed before the form opens, or there is nothing to
 * choose from.
 */
#include "sys/lookups/viewsets.h"

#include "data/dictionary/tables/km_ctrl.h"
#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/controlcodes.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <map>

namespace kmsys
{

namespace
{

// The map is built on the first call, so a catalogue can be installed even while static objects of
// other source files are being constructed.
std::map<QString, std::function<FieldCatalogue()>> &catalogues()
{
    static std::map<QString, std::function<FieldCatalogue()>> c;
    return c;
}

} // namespace

QString viewSetFullText()
{
    return QStringLiteral("A view set holds at most 100 fields.");
}

// Both this and the lookup below clip the type before using it as the key, so the two agree on it.
// Installing a second builder for a type replaces the first.
void setViewSetCatalogue(const QString &type, std::function<FieldCatalogue()> build)
{
    catalogues()[rt::clip(type)] = std::move(build);
}

// An unknown type and a builder installed empty both give an empty catalogue; calling an empty
// std::function would throw.
FieldCatalogue viewSetCatalogue(const QString &type)
{
    const auto it = catalogues().find(rt::clip(type));
    return it == catalogues().end() || !it->second ? FieldCatalogue() : it->second();
}

// The selection consists of indexes into this catalogue, so a different catalogue needs a new
// object; the form replaces its whole ViewSetColumns for that.
ViewSetColumns::ViewSetColumns(FieldCatalogue catalogue)
    : m_catalogue(std::move(catalogue))
{
}

QStringList ViewSetColumns::selectedNames() const
{
    QStringList out;
    for (int i : m_selected)
        out.append(m_catalogue[size_t(i)].name);
    return out;
}

// The index is not checked here: callers pass one from a loop over the catalogue, or, in add, one
// already tested.
bool ViewSetColumns::isSelected(int catalogueIndex) const
{
    // A field is known by its number: two fields of the same name are still two columns.
    const int number = m_catalogue[size_t(catalogueIndex)].number;
    return std::any_of(
        m_selected.begin(), m_selected.end(), [&](int i) { return m_catalogue[size_t(i)].number == number; });
}

// False means just one thing, that the 100 slots are full. The duplicate test comes first, so
// choosing a field again in a full set still counts as success.
bool ViewSetColumns::append(int catalogueIndex)
{
    if (isSelected(catalogueIndex))
        return true;
    if (int(m_selected.size()) >= kSlots)
        return false;
    m_selected.push_back(catalogueIndex);
    return true;
}

// Adds to what is selected already, in catalogue order, and skips the headings (level 1). The form
// calls it on a fresh object.
void ViewSetColumns::selectFirstGroup()
{
    for (int i = 0; i < int(m_catalogue.size()); ++i)
        if (m_catalogue[size_t(i)].level != 1 && m_catalogue[size_t(i)].group == 1)
            append(i);
}

// Cuts the memo into slots of 10 characters: slot index 2 is characters 20 to 29. A memo that ends
// early reads as blank slots. Blank and non-numeric slots are skipped and the rest closes up, so
// fields in the first and third slots become positions 1 and 2.
void ViewSetColumns::load(const QString &memo)
{
    m_selected.clear();
    for (int slot = 0; slot < kSlots; ++slot) {
        const QString text = memo.mid(slot * kSlotWidth, kSlotWidth).trimmed();
        if (text.isEmpty())
            continue;
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok)
            continue;
        for (int i = 0; i < int(m_catalogue.size()); ++i)
            if (m_catalogue[size_t(i)].number == number) {
                // A number stored twice keeps its first position, because append ignores the
                // repeat.
                append(i);
                break;
            }
    }
}

// An index outside the catalogue returns true: nothing was left out for lack of room, so the form
// shows no message.
bool ViewSetColumns::add(int catalogueIndex)
{
    if (catalogueIndex < 0 || catalogueIndex >= int(m_catalogue.size()))
        return true;
    const CatalogueField &entry = m_catalogue[size_t(catalogueIndex)];
    if (entry.level != 1)
        return append(catalogueIndex);
    // A heading brings its group: the group of the first entry of that name.
    int group = entry.group;
    for (const CatalogueField &f : m_catalogue)
        if (f.name == entry.name) {
            group = f.group;
            break;
        }
    bool all = true;
    // append stands before `all` in the expression so that it runs for the remaining fields after
    // one has failed. With 98 fields selected and 5 new ones in the group, two are added, three
    // are left out and the result is false.
    for (int i = 0; i < int(m_catalogue.size()); ++i)
        if (m_catalogue[size_t(i)].level != 1 && m_catalogue[size_t(i)].group == group)
            all = append(i) && all;
    return all;
}

// Position p is index p - 1, so position 3 swaps indexes 2 and 1. The first position has nothing
// above it and returns false.
bool ViewSetColumns::moveUp(int position)
{
    if (position <= 1 || position > int(m_selected.size()))
        return false;
    std::swap(m_selected[size_t(position - 1)], m_selected[size_t(position - 2)]);
    return true;
}

// The mirror of moveUp: position 2 swaps indexes 1 and 2, and the last position returns false.
bool ViewSetColumns::moveDown(int position)
{
    if (position < 1 || position >= int(m_selected.size()))
        return false;
    std::swap(m_selected[size_t(position - 1)], m_selected[size_t(position)]);
    return true;
}

// The fields behind the removed one move up a position; a position outside the selection is
// ignored.
void ViewSetColumns::remove(int position)
{
    if (position >= 1 && position <= int(m_selected.size()))
        m_selected.erase(m_selected.begin() + (position - 1));
}

// The result is exactly 1000 characters, the layout load reads back. Fields 12 and 7 give "12"
// with 8 blanks, "7" with 9 blanks, then 980 blanks. Each number is cut as well as padded to the
// slot width, so none can shift the slots after it.
QString ViewSetColumns::memo() const
{
    QString out;
    for (int i : m_selected)
        out += QString::number(m_catalogue[size_t(i)].number).leftJustified(kSlotWidth, u' ', true);
    return out.leftJustified(kSlots * kSlotWidth, u' ', true);
}

LookupMember viewSetMember(const QString &type)
{
    const QString t = rt::clip(type);
    const bool known = t == u"MG1" || t == u"MG2";
    LookupMember m;
    m.procedure = QStringLiteral("BrowseViewSet");
    // The type is captured by value, here and in the forms below, because these functions are
    // called after this one has returned.
    m.title = [t](std::int32_t) {
        return t == u"MG1" ? QStringLiteral("Contact Fields View Set")
            : t == u"MG2"  ? QStringLiteral("Company Fields View Set")
                           : QStringLiteral("View Set ") + t;
    };
    m.tabs = { known ? QStringLiteral("By View Set Name") : QStringLiteral("By Description") };
    // The first order walks the description key and filters on the type; the second uses the key
    // that begins with the type and limits it by range.
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_DESC1"))
                     .where(typeIs(t))
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1")),
        ui::SortOrder::on(QStringLiteral("DK_TYPEDESC"))
            .range({ t })
            .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1")) };
    m.columns = { { known ? QStringLiteral("View Set Name") : QStringLiteral("Description"), QStringLiteral("DESC1"),
        QStringLiteral("@s40") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.selectAlways = true;
    // Other types have no form.
    if (t == u"MG1")
        m.form = [t](ui::WindowContext &c) { UpdateContactViewSet(c, t); };
    else if (t == u"MG2")
        m.form = [t](ui::WindowContext &c) { UpdateCompanyViewSet(c, t); };
    return m;
}

} // namespace kmsys

namespace
{

// One form serves both kinds, which differ in type, procedure name and title. m_columns holds the
// real selection; the Selected tree is a picture of it, rebuilt after a change, and its row
// numbers are positions less one.
class UpdateViewSetWindow : public kmsys::LookupForm
{
public:
    UpdateViewSetWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &procedure, const QString &type,
        QString titleText)
        : LookupForm(context, procedure, rows)
        , m_type(rt::clip(type))
        , m_title(std::move(titleText))
        , m_columns(kmsys::FieldCatalogue())
    {
    }

    rt::Level Init() override
    {
        addField(QStringLiteral("Fields view set name:"), QStringLiteral("DESC1"), QStringLiteral("@s30"));
        auto *tabs = new QTabWidget(window());
        auto *page = new QWidget;
        tabs->addTab(page, QStringLiteral("&General"));
        auto *row = new QHBoxLayout(page);
        m_available = new QTreeWidget(page);
        m_available->setObjectName(QStringLiteral("Available"));
        m_available->setHeaderHidden(true);
        row->addWidget(m_available, 1);
        auto *buttons = new QVBoxLayout;
        row->addLayout(buttons);
        addButton(
            QStringLiteral("AddField"), QStringLiteral("Add field"), [this] { addSelectedField(); }, buttons);
        addButton(
            QStringLiteral("MoveDown"), QStringLiteral("Move down"), [this] { move(false); }, buttons)
            ->setIcon(QIcon::fromTheme(QStringLiteral("go-down")));
        addButton(
            QStringLiteral("MoveUp"), QStringLiteral("Move up"), [this] { move(true); }, buttons)
            ->setIcon(QIcon::fromTheme(QStringLiteral("go-up")));
        addButton(
            QStringLiteral("RemoveField"), QStringLiteral("Remove field"), [this] { removeField(); }, buttons);
        buttons->addStretch();
        m_selected = new QTreeWidget(page);
        m_selected->setObjectName(QStringLiteral("Selected"));
        m_selected->setRootIsDecorated(false);
        m_selected->setHeaderLabels({ QStringLiteral("Position"), QStringLiteral("Fields selected") });
        row->addWidget(m_selected, 1);
        layout()->insertWidget(1, tabs, 1);

        // The base Init has to succeed before the catalogue and the record are used; at another
        // level the form leaves with its selection still empty.
        const rt::Level level = LookupForm::Init();
        if (level != rt::Level::Benign)
            return level;
        // The catalogue lives for this call of the form.
        m_columns = kmsys::ViewSetColumns(kmsys::viewSetCatalogue(m_type));
        // A new record has no stored choice, so it starts from the first group. Other requests
        // show what MEMO1 holds.
        if (request() == ui::InsertRecord)
            m_columns.selectFirstGroup();
        else
            m_columns.load(file().record().text(QStringLiteral("MEMO1")));
        fillAvailable();
        showSelected(0);
        window()->resize(window()->sizeHint().expandedTo(QSize(620, 420)));
        return level;
    }

    // The code given here is provisional: TakeCompleted passes it through freeGeneratedCode before
    // an insert goes on. MEMO1 is filled there too.
    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("TYPE1"), m_type);
        rec.setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
        rec.setText(QStringLiteral("CODESTR"), kmsys::generatedCode());
    }

    // An empty selection stops the completion before the base class is reached, leaves MEMO1 as it
    // was and puts the focus back on OK. Otherwise the memo must be packed before the base call,
    // which carries on with the record as it then stands.
    rt::Level TakeCompleted() override
    {
        if (m_columns.selected().empty()) {
            rt::message(
                QStringLiteral("No field selected for view set."), rt::kInformationWindow, rt::Icon::Exclamation);
            if (QWidget *ok = control(QStringLiteral("OK")))
                ok->setFocus();
            return rt::Level::Notify;
        }
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("MEMO1"), m_columns.memo());
        // A changed record keeps the code it was stored under; an insert alone gets a fresh check.
        if (request() == ui::InsertRecord)
            rec.setText(QStringLiteral("CODESTR"),
                kmsys::freeGeneratedCode(context(), m_type, rec.text(QStringLiteral("CODESTR"))));
        return LookupForm::TakeCompleted();
    }

    QString titleText() const override { return m_title; }

    kmsys::ViewSetColumns &columns() { return m_columns; }

private:
    // The flat catalogue becomes a tree by its order: a field hangs under the last heading before
    // it, or stands at the top when no heading has come yet. The item's user data holds the
    // catalogue index, which addSelectedField reads back.
    void fillAvailable()
    {
        m_available->clear();
        QTreeWidgetItem *heading = nullptr;
        const kmsys::FieldCatalogue &cat = m_columns.catalogue();
        for (int i = 0; i < int(cat.size()); ++i) {
            auto *item = new QTreeWidgetItem(QStringList { cat[size_t(i)].name });
            item->setData(0, Qt::UserRole, i);
            if (cat[size_t(i)].level == 1) {
                m_available->addTopLevelItem(item);
                heading = item;
            } else if (heading) {
                heading->addChild(item);
            } else {
                m_available->addTopLevelItem(item);
            }
        }
        m_available->expandAll();
        if (m_available->topLevelItemCount() > 0)
            m_available->setCurrentItem(m_available->topLevelItem(0));
    }

    // The row counts from 0 and is clamped to the list: after removing the last of five fields,
    // row 4 becomes row 3. An empty list has no row to select, and std::clamp must not be called
    // with its upper bound below the lower.
    void showSelected(int row)
    {
        m_selected->clear();
        const QStringList names = m_columns.selectedNames();
        for (int i = 0; i < names.size(); ++i)
            m_selected->addTopLevelItem(new QTreeWidgetItem(QStringList { QString::number(i + 1), names.at(i) }));
        if (!names.isEmpty())
            m_selected->setCurrentItem(m_selected->topLevelItem(std::clamp(row, 0, int(names.size()) - 1)));
    }

    int selectedRow() const
    {
        QTreeWidgetItem *item = m_selected->currentItem();
        return item ? m_selected->indexOfTopLevelItem(item) : -1;
    }

    // The list is redrawn before the message, so the user sees which fields of a group still found
    // room. When viewing a record the button does nothing, as with the other buttons.
    void addSelectedField()
    {
        QTreeWidgetItem *item = m_available->currentItem();
        if (!item || request() == ui::ViewRecord)
            return;
        const bool all = m_columns.add(item->data(0, Qt::UserRole).toInt());
        showSelected(int(m_columns.selected().size()) - 1);
        if (!all)
            rt::message(kmsys::viewSetFullText(), rt::kInformationWindow, rt::Icon::Exclamation);
    }

    // Rows count from 0 and positions from 1, so row 2 moves up as position 3. The selection
    // follows the field to its new row, which lets the user press the button repeatedly.
    void move(bool up)
    {
        const int row = selectedRow();
        if (row < 0 || request() == ui::ViewRecord)
            return;
        const bool moved = up ? m_columns.moveUp(row + 1) : m_columns.moveDown(row + 1);
        if (moved)
            showSelected(up ? row - 1 : row + 1);
    }

    void removeField()
    {
        const int row = selectedRow();
        if (row < 0 || request() == ui::ViewRecord)
            return;
        m_columns.remove(row + 1);
        // The same row now holds the field that followed the removed one.
        showSelected(row);
    }

    QString m_type;
    QString m_title;
    kmsys::ViewSetColumns m_columns;
    QTreeWidget *m_available = nullptr;
    QTreeWidget *m_selected = nullptr;
};

// The window works on the rows by reference, so they are declared first and destroyed last.
void runViewSetForm(ui::WindowContext &context, const QString &procedure, const QString &type, const QString &title)
{
    ui::TableRows rows(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    UpdateViewSetWindow window(context, rows, procedure, type, title);
    window.run();
}

} // namespace

// The window gets the rows as references and also the shared pointer, which keeps them alive after
// this function returns. When the table did not open, the window is still returned, but marked as
// refused.
std::unique_ptr<ui::WindowManager> makeBrowseViewSet(ui::WindowContext &context, const QString &type)
{
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    ui::TableRows &r = *rows;
    auto window = std::make_unique<kmsys::LookupWindow>(context, kmsys::viewSetMember(type), r, r, rows);
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

void BrowseViewSet(ui::WindowContext &context, const QString &, const QString &type)
{
    makeBrowseViewSet(context, type)->run();
}

void UpdateContactViewSet(ui::WindowContext &context, const QString &type)
{
    runViewSetForm(
        context, QStringLiteral("UpdateContactViewSet"), type, QStringLiteral(" Contact Fields View Set Record"));
}

void UpdateCompanyViewSet(ui::WindowContext &context, const QString &type)
{
    runViewSetForm(context, QStringLiteral("UpdateCompanyViewSet"), type,
        QStringLiteral(" Conpany Profile Fields View Set Record"));
}
