#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "Broadcast Email [SMTP server]": a mailing list broadcast by SMTP, by hand (mode "0") or for the
// job scheduler (any other mode: starts at once, asks nothing, closes when done and then posts
// 1155 to the scheduler's thread). Returns the window's thread number, 0 when it did not open.
int BroadCastEmail(const QString &mode, const QString &listOid, const QString &messageOid);
std::unique_ptr<ui::WindowManager> makeBroadCastEmail(
    ui::WindowContext &context, const QString &mode, const QString &listOid, const QString &messageOid);

// The Broadcast buttons of the message list and the mailing-list browse: asks for the send method
// (KMPOST 8 with two empty texts) and starts the broadcast by hand of that method on a context of
// its own, with the list or the message the button hands over. Returns the window's thread
// number, 0 when nothing started (the prompt cancelled, or the window did not open).
int BroadcastWithChosenMethod(const QString &listOid, const QString &messageOid);
