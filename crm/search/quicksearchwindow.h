#pragma once

#include "objects/contacts/quicksearch.h"
#include "platform/ui/window.h"

#include <memory>

class QTreeWidget;

// The quick-search windows: Q_Contact, Q_PhonesNo, Q_EmailAddress, Q_ContactDuplicate and
// Q_DocumentLinks and Q_EmailMsg. Each searches the databases the user may open (or the one chosen) on a worker of
// its own, so the window stays live; closing it stops the search.
class QuickSearchWindow : public ui::WindowManager
{
public:
    QuickSearchWindow(ui::WindowContext &context, kmcrm::quicksearch::Kind kind);
    ~QuickSearchWindow() override;

    rt::Level Init() override;
    void Kill() override;

    // For driving the window: the database ("#all" or a code), the match mode, field n ticked.
    void chooseDatabase(const QString &code);
    void chooseMode(kmcrm::quicksearch::MatchMode mode);
    void tick(int field, bool on = true);
    bool searching() const;
    const kmcrm::quicksearch::Result &result() const;
    QTreeWidget *list() const;
    // The work table of the last print (removed when the print ended).
    const QString &lastWorkTable() const;

private:
    void start();
    void finished(kmcrm::quicksearch::Result result);
    void print();
    void goTo();
    void openDocument();
    void mailProperties();
    int selectedRow() const;

    struct Private;
    std::unique_ptr<Private> d;
};

std::unique_ptr<ui::WindowManager> makeQuickSearch(ui::WindowContext &context, kmcrm::quicksearch::Kind kind);

// Each starts its window on a context of its own and answers the thread number.
int Q_Contact();
int Q_PhonesNo();
int Q_EmailAddress();
int Q_ContactDuplicate();
int Q_DocumentLinks();
int Q_EmailMsg();
