#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "Broadcast Email [DNS Server]": a mailing list broadcast through the direct-send mailer, by hand
// (mode "0") or for the job scheduler (any other mode: starts at once, closes when done and then
// posts 1155 to the scheduler's thread). Returns the window's thread number, 0 when it did not open.
int BroadCastEmail_Direct(const QString &mode, const QString &listOid, const QString &messageOid);
std::unique_ptr<ui::WindowManager> makeBroadCastEmail_Direct(
    ui::WindowContext &context, const QString &mode, const QString &listOid, const QString &messageOid);

// "Resend Email [SMTP Server]" and "Resend Email [DNS Server]": the entries of a sending not yet
// sent, optionally after recovering the list's recipients the sending never logged. They run on the
// caller's context and return when their window closes.
void ResendEmail(ui::WindowContext &context, const QString &mode, const QString &sendOid, const QString &listOid);
void ResendEmail_Direct(
    ui::WindowContext &context, const QString &mode, const QString &sendOid, const QString &listOid);
std::unique_ptr<ui::WindowManager> makeResendEmail(
    ui::WindowContext &context, bool direct, const QString &mode, const QString &sendOid, const QString &listOid);
namespace kmcrm
{
void setDirectWindowsForTest(const QString &flagFolder, int requestTimeoutMs);
}
