#pragma once

#include "platform/ui/browse.h"
#include "platform/ui/form.h"
#include "platform/ui/window.h"
#include "sys/autono.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QTreeWidget;

namespace kmsys
{

// One column of a lookup's list.
struct LookupColumn {
    QString header;
    QString field;
    QString picture;
    // A column computed per row (a rate or a name from another table, a kind's text) in place of a
    // field; as wide as its picture.
    std::function<QString(const ui::RowView &)> value = {};
    // The heading over a group of columns ("Page" over its "Width" and "Height"), shown once across
    // the group's columns above their own headers; blank for a column of no group.
    QString group = {};
    // The values stand centred in the column.
    bool centred = false;
};

// A selection lookup as a table in code: everything that tells one lookup from another.
struct LookupMember {
    QString procedure; // named to the error object ("Valid_KmControlCode")
    // The window title for the request the lookup was opened with.
    std::function<QString(std::int32_t request)> title;
    QStringList tabs; // captions, in tab order
    std::vector<ui::SortOrder> orders; // sort order 1 first
    // Which sort order (index into `orders`) each tab shows. Empty: with two sort orders the first
    // tab shows sort order 2 and any other tab sort order 1; with one, every tab shows it.
    std::vector<int> tabOrders;
    std::vector<LookupColumn> columns;
    QString findPrompt = QStringLiteral("Find:");

    // Buttons besides Select and Close.
    bool insert = false;
    bool change = false;
    bool del = false;
    bool cancel = true; // without Cancel, Close stays in select mode and gives cancelled
    bool selectAlways = false; // Select stays visible outside select mode
    // A maintenance list closed by "OK" or "Cancel" in place of Select, Close and Cancel.
    bool okCancel = false;
    // The rights that guard Insert, Change and Delete (0: unguarded).
    std::int32_t insertRight = 0;
    std::int32_t changeRight = 0;
    std::int32_t deleteRight = 0;
    QString helpTopic;
    // The window opens at its designed size and keeps it: no size grip, no maximizing, no dragging
    // of its edges.
    bool fixedSize = false;
    // The update form, run on the lookup's context with GLOBALREQUEST set.
    std::function<void(ui::WindowContext &)> form;
    // The text colour of a row (invalid: the list's own).
    std::function<QColor(const ui::RowView &)> foreground;
    // Runs once the table is open, before the list is read (default codes of a type).
    std::function<void(ui::WindowContext &)> startUp;
    // What the rows of a screen show beside them from other tables, read for all of them at once
    // before their computed columns ask (handed the list's source and the rows); what it answers
    // is let go when it is released, once those rows are filled.
    std::function<std::shared_ptr<void>(const ui::RowSource &, const std::vector<ui::SourceRow> &)> readAhead;
};

// The sort order a tab shows under the member's rule.
int lookupSortForTab(const LookupMember &member, int tab);

// The list of a lookup: its tabs choose the sort orders by the member's rule.
class LookupBrowse : public ui::BrowseClass
{
public:
    LookupBrowse(ui::WindowManager &window, ui::RowSource &source, ui::RecordFile &file, const LookupMember &member)
        : BrowseClass(window, source, file)
        , m_member(member)
    {
    }
    int ResetSort(bool force) override;
    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override;
    std::shared_ptr<void> ReadingRows(const std::vector<ui::SourceRow> &rows) override;

private:
    const LookupMember &m_member;
};

// The selection lookup window. Opened with the select request (4) it offers Select and Cancel
// and answers completed with the chosen row in the table's buffer, else cancelled. Opened while an
// entry's typed text is being accepted, it starts its locator on that text, and when exactly one
// row begins with it, it chooses that row without showing. Opened without
// it, it is a maintenance list whose Close answers completed. Insert, Change and Delete pass the
// member's right check before the form; a refusal leaves the list as it was. A lookup keeps no
// placement or column widths between calls.
class LookupWindow : public ui::WindowManager
{
public:
    // `keep` holds whatever the source and file belong to, for as long as the window lives.
    LookupWindow(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file,
        std::shared_ptr<void> keep = {});
    ~LookupWindow() override;

    const LookupMember &member() const { return m_member; }
    // The table could not be opened (its error has been reported): the window does not open.
    void refuse() { m_refused = true; }
    LookupBrowse &browse() { return *m_browse; }

    rt::Level Init() override;
    rt::Level TakeAccepted(const QString &control) override;
    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value = QVariant()) override;

protected:
    // The range row and chosen list of a selective lookup, in place of Select: "Start" "to" "End"
    // (10 characters each) with Add, Remove and Clear All, then "Selected:" over a list headed by
    // `headers`. Remove is handed the list's current row, -1 for none.
    struct RangeChooser {
        QLineEdit *start = nullptr;
        QLineEdit *end = nullptr;
        QTreeWidget *chosen = nullptr;
    };
    RangeChooser addRangeChooser(const QStringList &headers, const std::function<void()> &add,
        const std::function<void(int)> &remove, const std::function<void()> &clear);

private:
    LookupMember m_member;
    std::shared_ptr<void> m_keep;
    std::unique_ptr<LookupBrowse> m_browse;
    bool m_refused = false;
    // Opened for an entry whose typed text begins exactly one row: that row is chosen at once.
    bool m_singleMatch = false;
};

// Runs a lookup modally on the caller's context; GLOBALRESPONSE holds the answer afterwards.
std::int32_t runLookup(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file);

// The right check of a guarded action: true when granted; otherwise the no-access box has been shown.
bool lookupAccess(std::int32_t right);

// The update form of a lookup: member checks run before anything is primed (a refused delete never
// asks), and the title follows the rule "Adding a" / "Changing a" / nothing, then the member's text.
class LookupForm : public ui::FormWindow
{
public:
    using FormWindow::FormWindow;

    rt::Level Init() override;
    // Checks that must run before priming or deleting; Notify ends the form (response cancelled).
    virtual rt::Level MemberChecks() { return rt::Level::Benign; }
    // The text after "Adding a" / "Changing a"; empty keeps the frame's "View Record" rule.
    virtual QString titleText() const { return QString(); }

    // The title by rule for a request and a text.
    static QString titleFor(std::int32_t request, const QString &text);
};

// Installs the lookups other windows of the library open through hooks (the user preferences').
void installLookups();

} // namespace kmsys
