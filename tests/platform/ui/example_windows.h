#pragma once

// The pattern every window of the system follows, on a small fixture table of sales areas: a list
// (BrowseArea) with two sort orders, a filter tab, a locator, colours and a select mode, and its
// update form (UpdateArea). A real window reaches its table through its context's record layer
// in place of ExampleData.

#include "platform/ui/memorytable.h"

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace example
{

// The fixture: AREA with OID, CODE (unique, case-insensitive), DESC1, RATE, START_DATE, STATUS.
std::unique_ptr<ui::MemoryTable> makeAreaTable();

// What a context carries for these windows (the record layer's buffers and managers stand here).
struct ExampleData {
    std::unique_ptr<ui::MemoryTable> area = makeAreaTable();
    // The access check the Insert, Change and Delete buttons ask (CHECKACCESS2 in the system).
    bool mayChange = true;
};

// The list as a window of its own context (the menu starts it so, through startThread).
std::unique_ptr<ui::WindowManager> makeBrowseArea(ui::WindowContext &context);
// The list: run modally on the caller's context (select mode when GLOBALREQUEST is 4).
void BrowseArea(ui::WindowContext &context);
// The form: run by the list on the list's context with GLOBALREQUEST set.
void UpdateArea(ui::WindowContext &context);

} // namespace example
