#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace abc
{
class Context;
}

namespace kmcrm
{
class MarkPass;
}

namespace ui
{
class Progress;
class WindowContext;
class WindowManager;
} // namespace ui

// The contact list "Contact Profiles" (BrowseContacts): nine tabs over the CRM contacts, the
// user's own field view in place of the standard columns, marks, and the way to the contact form,
// the company form, the notes viewer, mail and the web. Started on a context of its own.
std::unique_ptr<ui::WindowManager> makeBrowseContacts(ui::WindowContext &context);

// "View Contacts By Company" (ViewContactByCompany): the CRM companies and the contacts of the one
// selected, in name or job-title order.
std::unique_ptr<ui::WindowManager> makeViewContactByCompany(ui::WindowContext &context);

// "Contact Profile - More Functions" (ContactProfileMore), modal on the caller's context.
void ContactProfileMore(ui::WindowContext &context);
// Asks nothing: clears the mark of every marked contact of every source module, with progress and
// Cancel. True when it ran to its end.
bool ClearMarkedCOntact(ui::WindowContext &context);

// The work of ClearMarkedCOntact, a batch at a time on buffers of its own: only the marked
// contacts are read (name order), each batch is one unit of work, so Cancel keeps what was cleared
// and leaves the rest marked; a failed write rolls its batch back, stops and is reported.
class ContactMarkClearer
{
public:
    explicit ContactMarkClearer(abc::Context &db, int batch = 200);
    ~ContactMarkClearer();
    ContactMarkClearer(const ContactMarkClearer &) = delete;
    ContactMarkClearer &operator=(const ContactMarkClearer &) = delete;

    // Clears the next batch; false when nothing is left, or on cancel or failure.
    bool step(ui::Progress &progress);
    std::int64_t cleared() const { return m_cleared; }
    bool failed() const { return m_failed; }

private:
    bool start(ui::Progress &progress);

    abc::Context &m_db;
    int m_batch;
    std::unique_ptr<kmcrm::MarkPass> m_pass;
    std::int64_t m_cleared = 0;
    bool m_failed = false;
    bool m_done = false;
};

namespace kmcrm
{

// The address the mail icon opens: "mailto:" and the address, encoded, nothing appended.
QUrl contactMailUrl(const QString &address);
// The address the web icon opens: http and https only (a bare host gets "http://"); nothing for
// a blank address, one without ".", or another scheme.
std::optional<QUrl> contactWebUrl(const QString &address);

// How the list hands an address to the desktop (tests put their own in).
using LinkOpener = std::function<void(const QUrl &)>;
void setContactLinkOpener(LinkOpener opener);

} // namespace kmcrm
