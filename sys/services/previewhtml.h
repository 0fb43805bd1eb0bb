#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "Preview Html": an HTML text (mode 0) or an HTML file (mode 1) shown read-only; any other mode
// shows an empty page. The page is untrusted (mail bodies): nothing it names is loaded, neither
// from the network nor from local files, and its links are not followed. Returns when the user
// closes the window.
void PREVIEWHTML(short mode, const QString &html);
std::unique_ptr<ui::WindowManager> makePreViewHtml(ui::WindowContext &context, short mode, const QString &html);

// The about box, "About Kestrova Solo". The three texts are not used.
void KestrovaAboutBox(const QString &unused1, const QString &unused2, const QString &unused3);
std::unique_ptr<ui::WindowManager> makeKestrovaAboutBox(ui::WindowContext &context);

// The maker's addresses the about box links to: settings under the registry's "About" subkey
// ("WebSite", "SalesMail", "SupportMail"), with defaults.
struct MakerAddresses {
    QString web;
    QString sales;
    QString support;
};
MakerAddresses makerAddresses();
