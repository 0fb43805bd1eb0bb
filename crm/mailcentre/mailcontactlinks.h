#pragma once

// Links the mails of the work-group store to the contacts whose addresses they come from (or, for
// mails written here, go to): the links that narrow the mail centre's member-group tabs.

#include "platform/rt/date.h"

#include <QHash>
#include <QString>
#include <QStringList>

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

// Rebuilds the links of every mail received in a range in one pass over the mail store: each such
// mail loses its old links and gets one per contact address that matches (of the addresses
// chosen, 1 to 5); a link that exists already is refreshed. The mails are written a batch at a
// time, one unit each, on a context the caller owns (a worker's own).
class MailContactLinker
{
public:
    // Asked after a link or a unit could not be written: true goes on, false stops.
    using OnError = std::function<bool()>;
    MailContactLinker(abc::Context &db, rt::Date from, rt::Date to, std::array<bool, 5> addresses, OnError onError);

    // Mails in range written per unit.
    void setBatchSize(int mails);
    // The whole build: the bar counts every mail of the store, the text is the mail's subject.
    // Returns when done, stopped by the error answer or cancelled; what was committed stays.
    void run(ui::Progress &progress);

    // Links added and committed.
    int linksMade() const { return m_links; }
    bool stopped() const { return m_stopped; }

private:
    struct Mail;
    struct Unit;
    // The contacts owning each address (as written), in the address key's order.
    using Owners = QHash<QString, QStringList>;
    // The links each mail has now, by its case-folded id.
    using OldLinks = QHash<QString, std::vector<std::int64_t>>;
    void writeBatch(const Mail *first, const Mail *last, ui::Progress &progress);
    bool findOwners(const Mail *first, const Mail *last, Owners &owners);
    bool findOldLinks(const Mail *first, const Mail *last, OldLinks &old);
    bool writeSet(const Mail *first, const Mail *last, const Owners &owners, const OldLinks &old, Unit &unit);
    bool linkMail(const Mail &mail, const QStringList &owners, const std::vector<std::int64_t> &oldLinks, Unit &unit);
    bool begin(Unit &unit);
    bool commit(Unit &unit);
    bool ask();

    abc::Context &m_db;
    rt::Date m_from;
    rt::Date m_to;
    std::array<bool, 5> m_use;
    OnError m_onError;
    int m_batch = 2000;
    QString m_user;
    rt::Date m_stamp = 0;
    bool m_stopped = false;
    int m_links = 0;
};

// "Build Contacts Email link" on a context of its own.
void BuildEmailContact();

} // namespace kmcrm
