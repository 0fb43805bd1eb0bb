/*
 * Shows the stock transaction codes in a browse, lets a user reword one, and keeps each code's
 * numbering series in step with it. Opening the browse first copies in template codes the database
 * lacks, then lists the code rows with a direction worked out from the code itself. Change passes
 * an access check and a check for the fixed codes before the form opens. Saving there writes the
 * code and then its series in one transaction. These steps share the context's SYS_ANO and
 * SYS_ANO1 buffers, so each function clears a buffer before setting a key and nothing may rely on
 * its contents across a call, unless the function restores them.
 */
#include "trade/stock/stockcodes.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/formsheet.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>

namespace kmtrade
{

namespace
{

const QString kHelpTopic = QStringLiteral("kestrova.chm::Main_Menu/InventoryCode.htm");
// The same two company values select rows in both SYS_ANO and the template table SYS_ANO1.
const QString kCodes = QStringLiteral("998");
const QString kSeries = QStringLiteral("999");

QString directionText(const QString &code)
{
    return kmdata::stockDirectionText(kmdata::stockCodeDirection(code));
}

} // namespace

QString stockSeriesDescription(const QString &codeDescription)
{
    // The prefix takes 12 of the 40 characters, so 28 are left for the description: a full
    // 40-character one loses its last 12.
    return QString(QStringLiteral("Inventory - ") + rt::clip(codeDescription)).left(40);
}

store::Error writeStockSeriesDescription(abc::Context &context, const QString &code, const QString &description)
{
    abc::FileManager &series = kmdata::Access_SYS_ANO(context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(series))
        return e;
    auto &san = series.rec<kmdata::SYS_ANO_Record>();
    // A copy by value, not a reference: the clear and fetch below overwrite the buffer the caller
    // may still be using for the code's own row.
    const kmdata::SYS_ANO_Record kept = san;
    series.clearBuffer();
    san.COMPANY = kSeries;
    san.SRC_MODULE = code;
    store::Error error;
    // When the fetch finds no series, `error` keeps its default and the caller's save carries on.
    if (series.fetch("SRC_MODULE_KEY").ok()) {
        san.DESC = stockSeriesDescription(description);
        error = series.update();
    }
    // Reached whether or not a row was fetched or the update worked; the only earlier return comes
    // before the buffer is touched.
    san = kept;
    return error;
}

// Collects the codes from the templates, then copies each template row whose key SYS_ANO lacks,
// all in one transaction. It may be called every time the browse opens, because a second run finds
// the keys present and inserts nothing.
int addMissingStockCodes(abc::Context &context)
{
    abc::FileManager &series = kmdata::Access_SYS_ANO(context);
    abc::FileManager &templates = kmdata::Access_SYS_ANO1(context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(series))
        return e.code;
    if (store::Error e = GV_CHKOPEN.OPENFILE(templates))
        return e.code;
    auto &san = series.rec<kmdata::SYS_ANO_Record>();
    auto &sa1 = templates.rec<kmdata::SYS_ANO1_Record>();
    // The codes first, then the series of each code.
    QStringList codes;
    // The codes are gathered into a list first because the copying loop fetches through this same
    // templates buffer, which would disturb a walk still in progress. The walk starts at company
    // "998" and the company test ends it at the first row of another company, or at the end of the
    // table.
    templates.clearBuffer();
    sa1.COMPANY = kCodes;
    templates.setFrom(templates.info().keyIndex("SRC_MODULE_KEY"), 1);
    while (templates.next().ok() && rt::clip(sa1.COMPANY.str()) == kCodes)
        codes.append(rt::clip(sa1.SRC_MODULE.str()));
    // Only SYS_ANO is named, as the templates are just read. Any return before the commit abandons
    // the unit, so a failed insert leaves none of the earlier ones behind.
    store::Transaction unit(context.session(), { series.fileName() });
    if (!unit.ok())
        return unit.error().code;
    // With two codes A and B the order is 998/A, 998/B, 999/A, 999/B.
    for (const QString &company : { kCodes, kSeries })
        for (const QString &code : codes) {
            templates.clearBuffer();
            sa1.COMPANY = company;
            sa1.SRC_MODULE = code;
            // The list holds "998" codes, so a code may have no "999" template; it is then added
            // without a series.
            if (!templates.fetch("SRC_MODULE_KEY").ok())
                continue;
            series.clearBuffer();
            san.COMPANY = company;
            san.SRC_MODULE = code;
            // A row already there is skipped whole, which keeps a description the user has
            // changed.
            if (series.fetch("SRC_MODULE_KEY").ok())
                continue;
            // Cleared again so that fields not assigned below start blank in the new row.
            series.clearBuffer();
            san.COMPANY = sa1.COMPANY;
            san.SRC_MODULE = sa1.SRC_MODULE;
            san.DESC = sa1.DESC;
            san.STR = sa1.STR;
            san.TOKEN = sa1.TOKEN;
            san.P_TOKEN = sa1.P_TOKEN;
            san.POS1 = sa1.POS1;
            san.POS2 = sa1.POS2;
            san.NUM = sa1.NUM;
            san.AUTO = sa1.AUTO;
            if (store::Error e = series.insert())
                return e.code;
        }
    return unit.commit().code;
}

namespace
{

// The list of codes. The browse works on `m_rows`, so `m_rows` is declared first: it is built
// before the browse and destroyed after it.
class BrowseInventoryCodeWindow : public ui::WindowManager
{
public:
    explicit BrowseInventoryCodeWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseInventoryCode"))
        , m_rows(kmdata::Relate_SYS_ANO(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    // Missing codes are added before the browse opens, so they are in the list from the start. A
    // table that cannot be opened ends the setup with Notify.
    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        // A database made before the codes were part of the installation gets them now.
        addMissingStockCodes(kmsys::records(context()));
        setTitle(QStringLiteral("Inventory Transaction Codes"));
        setHelpTopic(kHelpTopic);
        m_browse.addTab(QStringLiteral("&By Transaction Code"));
        // The range holds the list to company "998", which keeps the series rows under "999" out
        // of sight.
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("SRC_MODULE_KEY"))
                .range({ kCodes })
                .where([](const ui::RowView &row) {
                    return rt::clip(row.text(QStringLiteral("SRC_MODULE"))) != u"SPO";
                })
                .locate(ui::LocatorKind::Incremental, QStringLiteral("SRC_MODULE")));
        m_browse.setFindPrompt(QStringLiteral("Find:"));
        m_browse.addColumn(QStringLiteral("Transaction Code"), QStringLiteral("SRC_MODULE"), QStringLiteral("@s3"));
        // Computed from the code for each row; nothing is stored for it.
        m_browse.addColumn(QStringLiteral("Remark"),
            [](const ui::RowView &row) { return directionText(row.text(QStringLiteral("SRC_MODULE"))); });
        m_browse.addColumn(QStringLiteral("Description"), QStringLiteral("DESC"), QStringLiteral("@s40"));
        m_browse.setButtons(false, true, false);
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateInventoryCode(c); });
        m_browse.open();
        return rt::Level::Benign;
    }

    // Decides whether Change may go ahead: Benign lets it continue, Notify stops it. Other
    // controls pass straight through.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control != u"Change")
            return rt::Level::Benign;
        // The right comes first: a user without it learns nothing about the fixed codes.
        if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 4411))) {
            OverWrite2(QString(), QString(), noAccessText());
            return rt::Level::Notify;
        }
        // The checks below read the record of `m_rows`, so the highlighted row has to be loaded
        // into it first.
        if (!m_browse.loadHighlighted())
            return rt::Level::Notify;
        const QString code = rt::clip(m_rows.record().text(QStringLiteral("SRC_MODULE")));
        if (code == u"SEO" || code == u"SAI") {
            rt::message(code == u"SEO"
                    ? QStringLiteral("Delivery Order is system pre-defined, |cannot change its description.")
                    : QStringLiteral("Goods Receive Note is system pre-defined, |cannot change its description."),
                rt::kInformationWindow, rt::Icon::Information);
            return rt::Level::Notify;
        }
        return rt::Level::Benign;
    }

private:
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

// The form for one code. It edits the description only; the code and its direction are shown as
// labels.
class UpdateInventoryCodeWindow : public ui::FormWindow
{
public:
    UpdateInventoryCodeWindow(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, QStringLiteral("UpdateInventoryCode"), rows)
    {
    }

    rt::Level Init() override
    {
        // Refused before any control is built: codes come from the templates, and the form is for
        // changing or viewing one.
        if (request() == ui::InsertRecord || request() == ui::DeleteRecord) {
            errors().Throw(request() == ui::InsertRecord ? rt::Msg::InsertIllegal : rt::Msg::DeleteIllegal);
            return rt::Level::Notify;
        }
        setTitles(QString(), QStringLiteral("Changing a Transaction Code Record"));
        setHelpTopic(kHelpTopic);
        const QString code = rt::clip(file().record().text(QStringLiteral("SRC_MODULE")));
        QFormLayout *general = ui::addSheetPage(*this, QStringLiteral("General"));
        setFieldLayout(general);
        QWidget *desc = addField(QStringLiteral("Description:"), QStringLiteral("DESC"), QStringLiteral("@s40"));
        desc->setToolTip(QStringLiteral("Format string"));
        auto *row = new QHBoxLayout;
        auto *shown = new QLabel(code);
        shown->setObjectName(QStringLiteral("SRC_MODULE"));
        auto *direction = new QLabel(QStringLiteral("(") + directionText(code) + QStringLiteral(")"));
        direction->setObjectName(QStringLiteral("Direction"));
        row->addWidget(shown);
        row->addWidget(direction);
        row->addStretch();
        // The code stands above the description.
        general->insertRow(0, QStringLiteral("Transaction Code:"), row);
        setFieldLayout(nullptr);
        auto *buttons = new QHBoxLayout;
        // Viewing gets no button that would alter the description.
        if (request() != ui::ViewRecord)
            addButton(QStringLiteral("SetDefault"), QStringLiteral("&Set to default"), [this] { setToDefault(); },
                buttons);
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        return FormWindow::Init();
    }

    // The code and its series are written in one unit: the form completes only when both are.
    ui::FileResult SaveRecord() override
    {
        abc::Context &db = kmsys::records(context());
        // Taken before the save, so that the reload below returns to the row the form was on.
        const ui::RowId row = file().position();
        // Declared outside the block because the block's end closes the unit: after a failure the
        // writes are undone before the row is read again.
        ui::FileResult r;
        {
            store::Transaction unit(db.session(), { kmdata::Access_SYS_ANO(db).fileName() });
            // Each later step runs only while `r` is good, so the first error is the one kept and
            // a failure in the series write also undoes the code's own change.
            r = unit.ok() ? FormWindow::SaveRecord() : ui::fileResult(unit.error());
            const ui::RecordAccess &rec = file().record();
            if (r.ok())
                r = ui::fileResult(writeStockSeriesDescription(
                    db, rec.text(QStringLiteral("SRC_MODULE")), rec.text(QStringLiteral("DESC"))));
            if (r.ok())
                r = ui::fileResult(unit.commit());
        }
        // The code stays the form's current record, as the user changed it, for another OK; a row it
        // was on that cannot be read again fails the save (none before a first insert).
        const QStringList edited = file().record().snapshot();
        const ui::FileResult reloaded = row == 0 ? ui::FileResult {} : file().load(row);
        file().record().restore(edited);
        // An error from the save takes precedence over one from the reload.
        return r.ok() ? reloaded : r;
    }

private:
    // Puts the template's description into the form only; the database changes when the form is
    // saved. Without a matching template the form stays as it is.
    void setToDefault()
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &templates = kmdata::Access_SYS_ANO1(db);
        if (!GV_CHKOPEN.OPENFILE(templates).ok())
            return;
        auto &sa1 = templates.rec<kmdata::SYS_ANO1_Record>();
        templates.clearBuffer();
        sa1.COMPANY = file().record().text(QStringLiteral("COMPANY"));
        sa1.SRC_MODULE = file().record().text(QStringLiteral("SRC_MODULE"));
        if (!templates.fetch("SRC_MODULE_KEY").ok())
            return;
        // The entries go into the record before the default does; the other way round, the typed
        // description would overwrite it.
        updateBuffer();
        file().record().setText(QStringLiteral("DESC"), sa1.DESC.str());
        updateEntries();
    }
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseInventoryCode(ui::WindowContext &context)
{
    return std::make_unique<BrowseInventoryCodeWindow>(context);
}

void BrowseInventoryCode(ui::WindowContext &context)
{
    BrowseInventoryCodeWindow window(context);
    window.run();
}

void UpdateInventoryCode(ui::WindowContext &context)
{
    // Declared before the window, which works on it by reference, so it outlives the window.
    ui::TableRows rows(kmdata::Relate_SYS_ANO(kmsys::records(context)));
    UpdateInventoryCodeWindow window(context, rows);
    window.run();
}

} // namespace kmtrade
