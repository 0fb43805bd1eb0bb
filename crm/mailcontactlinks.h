#pragma once

// Links the mails of the work-group store to the contacts whose addresses they come from (or, for
// mails written here, go to): the links that narrow the mail centre's member-group tabs.

#include "platform/rt/date.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
}

namespace kmcrm
{

// One mail at a time, so a window can show each and stay responsive. Each mail received in the
// range loses its old links and gets one per contact address that matches (of the addresses
// chosen, 1 to 5), in one unit; a link that exists already is refreshed.
class MailContactLinker
{
public:
    // Asked after a link could not be written: true goes on, false stops.
    using OnError = std::function<bool()>;
    MailContactLinker(abc::Context &db, rt::Date from, rt::Date to, std::array<bool, 5> addresses, OnError onError);

    // The mails counted and read (on the first step); false when nothing is left or it stopped.
    bool step(ui::Progress &progress);
    int linksMade() const { return m_links; }

private:
    struct Mail {
        QString oid;
        QString address;
        QString subject;
        rt::Date date = 0;
    };
    void load(ui::Progress &progress);
    bool link(const Mail &mail);

    abc::Context &m_db;
    rt::Date m_from;
    rt::Date m_to;
    std::array<bool, 5> m_use;
    OnError m_onError;
    bool m_loaded = false;
    bool m_stopped = false;
    std::vector<Mail> m_mails;
    std::size_t m_next = 0;
    int m_links = 0;
};

// "Build Contacts Email link" on a context of its own.
void BuildEmailContact();

} // namespace kmcrm
