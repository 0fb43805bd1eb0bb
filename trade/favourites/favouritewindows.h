#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// Tasks > Web favourites: the three lists of favourite web sites, their form and the command editor.
namespace kmtrade
{

// "Favorite Internet Web Sites": the plain list with its five tabs.
std::unique_ptr<ui::WindowManager> makeBrowseWebFavorites(ui::WindowContext &context);
void BrowseWebFavorites(ui::WindowContext &context);
// "Favorite  Web Sites By Category/Group": the favourites of the category or group chosen beside them.
std::unique_ptr<ui::WindowManager> makeBrowseWebFavorites2(ui::WindowContext &context);
void BrowseWebFavorites2(ui::WindowContext &context);
// "Favorite Internet Web Sites" with two address panes that open their address in the desktop's
// browser (no browser is embedded).
std::unique_ptr<ui::WindowManager> makeBrowseWebFavorites3(ui::WindowContext &context);
void BrowseWebFavorites3(ui::WindowContext &context);

// The form of a favourite, for the request in GLOBALREQUEST on the record in the KM_IFAV buffer.
void UpdateWebFavorite(ui::WindowContext &context);
inline void UPDATEWEBFAVORITE(ui::WindowContext &context)
{
    UpdateWebFavorite(context);
}

// "Edit web command before launching browser": the command as edited, blank when cancelled.
QString EditWebCommand(ui::WindowContext &context, const QString &command);

// Opens a favourite as every favourite window does: edited first when `editFirst` (a blank edit
// opens nothing), then handed to the desktop's browser when it is an http or https address;
// anything else is refused with a message and nothing starts.
void openWebFavorite(ui::WindowManager &owner, const QString &command, bool editFirst);

// The picture dates of the favourite windows show and take: the system object's, "@d6" without one.
QString favouriteDatePicture();

// The message of a command that is not opened.
QString notWebAddressText();

} // namespace kmtrade
