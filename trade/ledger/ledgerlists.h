#pragma once

// What the lists of receivables documents share: their four orders, the account name column, and
// the view a list starts on a context of its own, which follows the list's current row.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class BrowseClass;
class WindowContext;
class WindowManager;
} // namespace ui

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

} // namespace kmtrade
