#pragma once

#include "sys/lookups/lookup.h"

#include <QString>

#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The small code tables of the trade windows: stock locations, the code groups of GROUP (product
// groups "P", departments "D", account types "E") and sales areas. Each list runs modally on the
// caller's context or on one of its own; opened with the select request, the locations and areas
// answer completed with the chosen row in the context's buffer.

// Whether a stock balance row or a stock-document line names the location.
bool locationInUse(abc::Context &context, const QString &location);

// Deletes a location unless a stock row names it, checked and written in one unit. Returns 0,
// 1 when it is in use (nothing deleted), or the error of the delete.
int deleteStockLocation(abc::Context &context, const QString &location);

kmsys::LookupMember stockLocationMember();
std::unique_ptr<ui::WindowManager> makeBrowseStockLocation(ui::WindowContext &context);
void BrowseStockLocation(ui::WindowContext &context);
void UpdateStockLocation(ui::WindowContext &context);

// The list title of a group type and the text after "Adding a" / "Changing a" in its form.
QString groupTitle(const QString &type);
QString groupFormText(const QString &type);
kmsys::LookupMember groupMember(const QString &type);
std::unique_ptr<ui::WindowManager> makeBrowseGroup(ui::WindowContext &context, const QString &type);
void BrowseGroup(ui::WindowContext &context, const QString &type);
void UpdateGroup(ui::WindowContext &context, const QString &type);

kmsys::LookupMember areaMember();
std::unique_ptr<ui::WindowManager> makeBrowseArea(ui::WindowContext &context);
void BrowseArea(ui::WindowContext &context);

} // namespace kmtrade
