#pragma once

#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace abc
{
class Context;
} // namespace abc

// The link kinds of KM_LINK2 that file a knowledge-base article or a quick letter.
namespace kblink
{
constexpr std::int16_t Section = 150;
constexpr std::int16_t Contact = 151;
constexpr std::int16_t Company = 152;
constexpr std::int16_t Keyword = 153;
constexpr std::int16_t Last = 154; // the highest kind a note's delete removes
} // namespace kblink

// One entry of a link list: the linked record's name and its OID.
struct KbLinkEntry {
    QString name;
    QString oid;
};
using KbLinkQueue = std::vector<KbLinkEntry>;

// Inserts an entry in ascending order of the name, after the entries of an equal name.
void addSortedLink(KbLinkQueue &queue, const QString &name, const QString &oid);

// The article link set: the four link lists of one note held in memory, loaded from and saved to
// KM_LINK2 through the context's record buffers. Every operation returns the first file error;
// a caller that saves in a transaction rolls back on one.
class CKBLINKOBJ
{
public:
    explicit CKBLINKOBJ(abc::Context &context);

    // Opens HV_NOTES, HV_NOTE_MEMO, KM_CONTACT, KM_COMPANY, KM_CTRL and KM_LINK2.
    store::Error INIT();

    // Replaces a list with the owner's stored links of its kind, in name order. A link whose
    // record is gone is not listed; it stays stored until that list is saved.
    store::Error LOADSECTIONS(const QString &owner) { return load(kblink::Section, SECTIONQ, owner); }
    store::Error LOADKEYWORDS(const QString &owner) { return load(kblink::Keyword, KEYWORDQ, owner); }
    store::Error LOADCONTACTS(const QString &owner) { return load(kblink::Contact, CONTACTLINKQ, owner); }
    store::Error LOADCOMPANIES(const QString &owner) { return load(kblink::Company, COMPANYLINKQ, owner); }

    // Makes the owner's stored links of a kind equal to the list: one link per distinct id, the
    // links already stored left as they are. After a load of the same owner only what the list
    // changed since is written: a link another user added meanwhile stays, and one another user
    // removed that the list still holds from the load stays removed.
    store::Error SAVESECTIONS(const QString &owner) { return save(kblink::Section, SECTIONQ, owner); }
    store::Error SAVEKEYWORDS(const QString &owner) { return save(kblink::Keyword, KEYWORDQ, owner); }
    store::Error SAVECONTACTS(const QString &owner) { return save(kblink::Contact, CONTACTLINKQ, owner); }
    store::Error SAVECOMPANIES(const QString &owner) { return save(kblink::Company, COMPANYLINKQ, owner); }

    // Deletes the owner's links of kinds 150 to 154 and its body; the note itself stays.
    store::Error DELETELINKS(const QString &owner);

    KbLinkQueue SECTIONQ;
    KbLinkQueue KEYWORDQ;
    KbLinkQueue CONTACTLINKQ;
    KbLinkQueue COMPANYLINKQ;

    // The ids the owner has stored links to, of one kind, in key order.
    std::vector<QString> storedLinks(std::int16_t type, const QString &owner, store::Error *error = nullptr);

private:
    store::Error load(std::int16_t type, KbLinkQueue &queue, const QString &owner);
    store::Error save(std::int16_t type, const KbLinkQueue &queue, const QString &owner);
    // The row ids and linked ids of the owner's links of a kind.
    store::Error scan(
        std::int16_t type, const QString &owner, std::vector<std::int64_t> &rows, std::vector<QString> &ids);

    abc::Context &m_context;
    // What each kind's load found stored: the owner and the linked ids (as idKey compares them).
    struct Loaded {
        QString owner;
        std::set<QString> ids;
    };
    std::map<std::int16_t, Loaded> m_loaded;
};
