#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// Tasks > Web favourites > Search and File > Import > Browser favourites.
namespace kmtrade
{

// "Search for Favorite Web Sites": text or date search over the favourites, and opening a found site.
std::unique_ptr<ui::WindowManager> makeQ_WebFavorite(ui::WindowContext &context);
void Q_WebFavorite(ui::WindowContext &context);

// "Import Internet Explorer Favorites": a browser's exported bookmark file (HTML) into categories and
// favourites.
std::unique_ptr<ui::WindowManager> makeImportFavorite(ui::WindowContext &context);
void ImportFavorite(ui::WindowContext &context);

} // namespace kmtrade
