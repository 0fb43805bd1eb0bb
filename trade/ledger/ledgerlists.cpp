/*
 * Builds the orders of a list of ledger documents, keeps a separately started view in step with
 * the list's highlighted row, and runs tools on that row's document. The view has a thread and
 * context of its own; row changes reach it as posted user events carrying a TRAN_NO, and a token
 * attached to its context tells the list whether it is still open. The LETRANS buffer is the state
 * the list shares with its tools: the highlighted row is loaded into it before it is read or acted
 * on.
 */
#include "trade/ledger/ledgerlists.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/objects/documentuse.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTableView>

#include <QVariant>

namespace kmtrade
{

QString ledgerDatePicture()
{
    return GV_CSYSTEM.datePicture();
}

QString ledgerAccountName(abc::Context &db, const QString &code)
{
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(accounts).ok())
        return QString();
    auto &com = kmdata::COMPANY_RECORD(db);
    // Copied before clearBuffer(), because a form on the same context may be working on this
    // buffer; a failed fetch restores it too.
    const kmdata::COMPANY_Record kept = com;
    accounts.clearBuffer();
    com.ACC_CODE = rt::clip(code);
    const QString name = accounts.fetch("ACC_CODE_KEY").ok() ? com.COMPANYNAME.str() : QString();
    com = kept;
    return name;
}

void addLedgerOrders(ui::BrowseClass &browse, const QString &code, const QString &firstTab, const QString &lockTab)
{
    const ui::RowCondition ownCode = ui::RowCondition::is(QStringLiteral("SRC_MODULE"), code);
    const ui::RowCondition shown = ui::RowCondition::is(QStringLiteral("PURGE"), QStringLiteral("0"));
    for (const QString &tab : { firstTab, QStringLiteral("By Date"), QStringLiteral("By Account Code"), lockTab })
        browse.addTab(tab);
    // The orders follow the sequence of the tabs above. This key starts with the document code, so
    // a range bounds the rows; the other keys do not, and test the code row by row through
    // ownCode.
    browse.addSortOrder(ui::SortOrder::on(QStringLiteral("SRC_MODULE_KEY"))
                            .range({ code })
                            .when(shown)
                            .locate(ui::LocatorKind::Incremental, QStringLiteral("DOC_NO")));
    browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DATE_KEY"))
                            .when(ownCode)
                            .when(shown)
                            .locate(ui::LocatorKind::Incremental, QStringLiteral("DOC_DATE"), ledgerDatePicture()));
    browse.addSortOrder(ui::SortOrder::on(QStringLiteral("ACC_INV_KEY"))
                            .when(ownCode)
                            .when(shown)
                            .locate(ui::LocatorKind::Incremental, QStringLiteral("ACC_CODE")));
    // Same key as the second order, less the rows with POSTED "Y"; a blank POSTED therefore counts
    // as unlocked.
    browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DATE_KEY"))
                            .when(ownCode)
                            .when(shown)
                            .when(ui::RowCondition::isNot(QStringLiteral("POSTED"), QStringLiteral("Y")))
                            .locate(ui::LocatorKind::Incremental, QStringLiteral("DOC_DATE"), ledgerDatePicture()));
}

void FollowingViewToken::closed(ui::WindowContext &viewContext)
{
    if (auto *token = viewContext.find<FollowingViewToken>())
        token->open = false;
}

void FollowingView::start(const Factory &factory)
{
    auto token = std::make_shared<FollowingViewToken>();
    const int thread = ui::WindowManager::startThread([factory, token](ui::WindowContext &c) {
        // Attached before the factory runs, so the token is in place whenever the new window's
        // Kill() looks for it.
        c.attach(token);
        return factory(c);
    });
    // Thread 0 means nothing was started: the list goes on following the earlier view, if there is
    // one.
    if (!thread)
        return;
    // The list holds the token weakly, so it does not keep it alive. An earlier view may stay
    // open, but it gets no further rows.
    m_token = token;
    m_thread = thread;
}

bool FollowingView::following() const
{
    const auto token = m_token.lock();
    return token && token->open;
}

void FollowingView::follow(std::int64_t tranNo) const
{
    // A TRAN_NO of 0 means no current row; nothing is posted and the view keeps what it last
    // showed.
    if (following() && tranNo)
        ui::WindowContext::post(m_thread, m_event, QVariant::fromValue<qlonglong>(tranNo));
}

LedgerViewWindow::LedgerViewWindow(ui::WindowContext &context, const QString &procedure, int listEvent)
    : WindowManager(context, procedure)
    , m_listEvent(listEvent)
{
}

void LedgerViewWindow::Kill()
{
    // Marked closed before the base class takes the window down, so that the list stops posting to
    // it.
    FollowingViewToken::closed(context());
    WindowManager::Kill();
}

rt::Level LedgerViewWindow::TakeWindowEvent(ui::WindowEvent event, const QVariant &value)
{
    if (event == ui::WindowEvent::UserEvent) {
        // The value is a list: the event number first, then the TRAN_NO. Other events go on to the
        // base class.
        const QVariantList v = value.toList();
        if (v.value(0).toInt() == m_listEvent) {
            load(v.value(1).toLongLong());
            return rt::Level::Notify;
        }
    }
    return WindowManager::TakeWindowEvent(event, value);
}

LedgerListWindow::LedgerListWindow(
    ui::WindowContext &context, const QString &procedure, const QString &code, int viewEvent)
    : WindowManager(context, procedure)
    , m_code(rt::clip(code).toUpper())
    , m_rows(kmdata::Relate_LETRANS(kmsys::records(context)))
    , m_browse(*this, m_rows, m_rows)
    , m_view(viewEvent)
{
    // Documents whose forms never ended are not shown (see documentuse.h).
    tidyReservedDocuments(kmsys::records(context), &kmdata::LETRANS::info());
}

void LedgerListWindow::followCurrentRow()
{
    QTableView *view = m_browse.view();
    if (!view)
        return;
    // The test comes first so that moving through the list does not load each row while no view is
    // open.
    const auto follow = [this] {
        if (m_view.following())
            m_view.follow(currentTranNo());
    };
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view, follow);
    // A model reset clears the current row without emitting currentRowChanged, so it needs a
    // connection of its own.
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, view, follow);
}

void LedgerListWindow::withCurrent(const std::function<void()> &action)
{
    abc::Context &db = kmsys::records(context());
    if (!m_browse.loadHighlighted()) {
        kmdata::Access_LETRANS(db).clearBuffer();
        kmdata::LETRANS_RECORD(db).SRC_MODULE = m_code;
    }
    action();
    // The action shares this buffer and may leave another document in it; the code is put back
    // before the list is read again.
    kmdata::LETRANS_RECORD(db).SRC_MODULE = m_code;
    forgetRows();
    m_browse.resetFromFile();
}

std::int64_t LedgerListWindow::currentTranNo()
{
    if (!m_browse.loadHighlighted())
        return 0;
    return kmdata::LETRANS_RECORD(kmsys::records(context())).TRAN_NO;
}

void LedgerListWindow::startView(const std::function<std::unique_ptr<ui::WindowManager>(
        ui::WindowContext &, const QString &code, std::int64_t tranNo)> &make)
{
    const std::int64_t tranNo = currentTranNo();
    // The TRAN_NO is read here, from the list's buffer, and captured by value with the code,
    // because the factory runs on the view's context.
    m_view.start([make, code = m_code, tranNo](ui::WindowContext &c) { return make(c, code, tranNo); });
}

} // namespace kmtrade
