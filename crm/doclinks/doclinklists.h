#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The document-link lists, each a window of its own context: all documents, and the documents of
// the highlighted contact, company or document group. They open, add, change and delete documents
// through UpdateDocLinks; another user's private document is never listed for an ordinary user.
// The make... functions give the windows; the others start them on a context of their own and
// answer its thread number (0 when the window did not open).
std::unique_ptr<ui::WindowManager> makeBrowseDocLinks(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseDocLinksByContact(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseDocLinksByCompany(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseDocLinksBygroup(ui::WindowContext &context);

int BrowseDocLinks();
int BrowseDocLinksByContact();
int BrowseDocLinksByCompany();
int BrowseDocLinksBygroup();
