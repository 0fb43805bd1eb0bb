#pragma once

// Q_ContactCustomView1 and Q_CompanyCustomView1: a selection of contacts or companies listed in the
// first twenty columns the user chose in the criteria prompt, sorted by two of them, and the record
// under the cursor opened in its profile form.
//
// The rows go into a work table of the window (WVIEWROW) and the list reads it by key a page at a
// time: in selection order, or by the two sort columns, each compared by its field's type (dates,
// times and numbers by value, texts as text).

#include "platform/ui/window.h"
#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace kmcrm
{
struct ReportSettings;
}

namespace ui
{
class BrowseClass;
}

namespace kmrpta
{

class CustomViewWindow : public ui::WindowManager
{
public:
    enum class Kind { Contacts, Companies };

    CustomViewWindow(ui::WindowContext &context, Kind kind);
    ~CustomViewWindow() override;
    rt::Level Init() override;

    // The criteria record the next selection starts from (its chosen columns among them).
    kmcrm::ReportSettings &criteria();
    ui::BrowseClass &list();
    // The records listed by the last build.
    std::int32_t count() const;

private:
    struct Private;
    void selectRecords();
    void sortList();
    void goTo();

    std::unique_ptr<Private> d;
};

// The dispatcher's procedures of the contact (205) and company (206) custom views.
ReportCommand customViewCommand(std::int16_t code);

} // namespace kmrpta
