#pragma once

// What the lists of receivables documents share: their four orders, the account name column, and
// the view a list starts on a context of its own, which follows the list's current row.

#include "platform/ui/browse.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "trade/forms/rowsaheadbrowse.h"
#include "trade/objects/listedtotals.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace abc
{
class Context;
}

namespace kmtrade
{

// The user's date picture, "@d6" when none is set.
QString ledgerDatePicture();

// The name of the account, blank when it is not on file; the COMPANY buffer keeps its record.
QString ledgerAccountName(abc::Context &db, const QString &code);

// The tabs and orders of a list of one document code that is not purged: by number (`firstTab`),
// by date, by account, and the unlocked ones by date (`lockTab`); each locates by typing.
void addLedgerOrders(ui::BrowseClass &browse, const QString &code, const QString &firstTab, const QString &lockTab);

// Lives on the view's context while its window is open; the view's Kill calls closed().
struct FollowingViewToken {
    bool open = true;
    static void closed(ui::WindowContext &viewContext);
};

// The view a list started last. The list posts its current row's TRAN_NO with the user event to
// that view's thread, so two lists never show each other's rows.
class FollowingView
{
public:
    explicit FollowingView(int event)
        : m_event(event)
    {
    }

    using Factory = std::function<std::unique_ptr<ui::WindowManager>(ui::WindowContext &)>;
    // Starts the view on a context of its own; the list follows it from now on.
    void start(const Factory &factory);
    // Whether the view started last is still open.
    bool following() const;
    // Tells the view, while it is open, to show the transaction.
    void follow(std::int64_t tranNo) const;

private:
    int m_event;
    std::weak_ptr<FollowingViewToken> m_token;
    int m_thread = 0;
};

// A view that a list started: it shows the transaction each user event of its list carries.
class LedgerViewWindow : public ui::WindowManager
{
public:
    LedgerViewWindow(ui::WindowContext &context, const QString &procedure, int listEvent);
    void Kill() override;
    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override;

protected:
    virtual void load(std::int64_t tranNo) = 0;

private:
    int m_listEvent;
};

// A list of the ledger transactions (LETRANS) of one document code, with the view it starts.
class LedgerListWindow : public ui::WindowManager
{
public:
    LedgerListWindow(ui::WindowContext &context, const QString &procedure, const QString &code, int viewEvent);

protected:
    // Makes the view follow the list's current row; after the browse has opened.
    void followCurrentRow();
    // Runs an action on the current row's document (in the LETRANS buffer), then reads the list
    // again. With no row the buffer holds a blank document of the list's code: a tool then takes a
    // typed number, the lock windows their ranges.
    void withCurrent(const std::function<void()> &action);
    std::int64_t currentTranNo();
    // Starts the view of the current row; `make` builds it for the code and the TRAN_NO.
    void startView(const std::function<std::unique_ptr<ui::WindowManager>(
            ui::WindowContext &, const QString &code, std::int64_t tranNo)> &make);
    // The rows' cached columns are stale (after an action).
    virtual void forgetRows() { }

    QString m_code;
    ui::TableRows m_rows;
    RowsAheadBrowse m_browse;
    FollowingView m_view;
};

} // namespace kmtrade
