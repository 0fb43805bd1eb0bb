#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "Send Message To A Contact": one stored message merged for one contact and sent through the
// user's default SMTP account, logged as a broadcast logs each recipient. Modal on the caller's
// context; `messageOid` preselects the message.
void SendOneMessage(const QString &messageOid, const QString &unused);
std::unique_ptr<ui::WindowManager> makeSendOneMessage(ui::WindowContext &context, const QString &messageOid);
