#pragma once

// What a mailing list reaches, one record at a time: its entries in key order (MOID, SOID), then
// the members of its member groups in one pass over the memberships from the lowest to the highest
// listed group, each membership tested against the list's groups. Entries and memberships are read
// in batches by key, so whatever a caller writes between two steps never moves the reading.

#include "data/dictionary/tables/km_maildtl.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmcrm
{

// A list's entries in key order (MOID, SOID), `size` at a time; each batch is read whole before the
// caller writes anything, so the reading never meets the rows it adds.
class ListEntryReader
{
public:
    ListEntryReader(abc::Context &db, const QString &listOid, int size = 2000);
    // The next batch; false (and empty) at the end.
    bool nextBatch(std::vector<kmdata::KM_MAILDTL_Record> &batch);

private:
    abc::Context &m_db;
    QString m_list;
    int m_size;
    QString m_last;
    bool m_started = false;
    bool m_done = false;
};

class ListReach
{
public:
    enum class Kind { Contact, Group, Member, Other };
    struct Step {
        Kind kind = Kind::Other;
        QString soid; // the contact's OID (Contact, Member) or the group's (Group)
        QString srcModule; // the entry's source module (blank for a member)
    };

    ListReach(abc::Context &db, const QString &listOid);

    // The next step; false at the end (a read error ends a phase as the end would).
    bool next(Step &step);
    // The next contact the list reaches: a contact entry, or a member of one of its groups, read
    // with the source module of the last contact entry before it. Every contact and group passed
    // counts in processed(). False at the end.
    bool nextContact(Step &step);
    // The contacts and groups read so far: the count the build windows show after "Process: ".
    long processed() const { return m_processed; }

private:
    bool readEntries();
    bool readMembers();

    abc::Context &m_db;
    QString m_list;
    QString m_lastEntry;
    bool m_entriesStarted = false;
    bool m_entriesDone = false;
    std::vector<Step> m_batch;
    std::size_t m_at = 0;
    enum class Phase { Entries, Members, Done } m_phase = Phase::Entries;
    QString m_lastGroup;
    QString m_lastSoid;
    bool m_started = false;
    std::vector<QString> m_groups; // in key order
    long m_processed = 0;
    QString m_srcModule;
};

// The contacts `listOid` reaches, each once, in ascending OID order. Between slices of `sliceMs`
// the build calls `turn` with its progress text; false stops it, `contacts` holding what was
// gathered so far. True when the list was read to the end.
bool collectRecipients(abc::Context &db, const QString &listOid, QStringList &contacts, int sliceMs,
    const std::function<bool(const QString &text)> &turn);

} // namespace kmcrm
