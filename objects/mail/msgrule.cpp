/*
 * Loads a rule's conditions and actions into CQ and AQ, adds an entry for each code that has no
 * row, and saves either list in one transaction. Both kinds share KM_MRULD, told apart by REC_TYPE
 * "C" or "A", and go through one reader and one writer. The load calls take a rule id, but saving
 * files new rows under RULE.OID, so RULE has to hold the same rule by then. The code also finds or
 * creates the system folders, whose numbers ADDRESSTEXT relies on, and holds the word and address
 * text helpers.
 */
#include "objects/mail/msgrule.h"

#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"

#include <array>

using namespace kmdata;

namespace
{

// A text's position plus one is the code stored in PRO_TYPE, so moving a line would give saved
// rules another meaning: the Subject text is code 1, the Body text code 5.
const char *const kConditionTexts[CMSGRULEOBJ::kConditions] = {
    "The Subject field contains specific words",
    "The To field contains specific words",
    "The From field contains specific words",
    "The Cc field contains specific words",
    "The Body field contains specific words",
    "Message is over a certain size",
};

// Numbered like the conditions, from 1: "Delete message from server" is code 3.
const char *const kActionTexts[CMSGRULEOBJ::kActions] = {
    "Move to specified folder (workgroup)",
    "Copy to specified folder (workgroup)",
    "Delete message from server",
    "Reply with message (workgroup)",
    "Forward message (workgroup)",
    "Do not download from server",
    "Add to mailing list",
    "Remove from mailing list",
    "Run external program",
    "Redirect message",
};

// The member pointer lets one loop set the right folder number field for each name.
struct SystemFolder {
    const char *name;
    const char *nextLevel;
    std::int32_t CMSGRULEOBJ::*member;
};

const std::array<SystemFolder, 4> kSystemFolders { {
    { "Inbox-General", "000001", &CMSGRULEOBJ::INBOX_FNO },
    { "Outbox", "000002", &CMSGRULEOBJ::OUTBOX_FNO },
    { "Sent Items", "000003", &CMSGRULEOBJ::SENTITEMS_FNO },
    { "Deleted Items", "000004", &CMSGRULEOBJ::DELETEDITEMS_FNO },
} };

const QString kRuleDetailError = QStringLiteral("Error in updating km_mruld record|");

// Reads the rule's rows of one kind in code order; `take` gets each.
template <class Take> void readRuleRows(abc::Context &context, const QString &ruleOid, const char *kind, Take take)
{
    abc::FileManager &fm = Access_KM_MRULD(context);
    KM_MRULD_Record &row = KM_MRULD_RECORD(context);
    // The buffer is primed with the rule, the kind and code 0, so the walk begins before the row
    // with code 1.
    fm.clearBuffer();
    row.SOID = ruleOid;
    row.REC_TYPE = QString::fromLatin1(kind);
    row.PRO_TYPE = 0;
    fm.setFrom(fm.info().keyIndex("PK_SOID"));
    while (fm.next().ok()) {
        // The key runs on into other kinds and other rules, so both parts are compared and the
        // first mismatch ends the walk.
        if (!kmcrm::sameKey(row.SOID.str(), ruleOid) || !kmcrm::sameKey(row.REC_TYPE.str(), QString::fromLatin1(kind)))
            break;
        take(row);
    }
}

} // namespace

CMSGRULEOBJ::CMSGRULEOBJ(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CMSGRULEOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    bool ok = openTable(Access_KM_MRUL(context()));
    // Each open is called before `&& ok`, so all three tables are tried even after one fails.
    ok = openTable(Access_KM_MRULD(context())) && ok;
    ok = openTable(Access_KM_MEXCL(context())) && ok;
    return ok ? 0 : 1;
}

QString CMSGRULEOBJ::CONDITIONTEXT(std::int16_t code)
{
    return code >= 1 && code <= kConditions ? QString::fromLatin1(kConditionTexts[code - 1]) : QString();
}

QString CMSGRULEOBJ::ACTIONTEXT(std::int16_t code)
{
    return code >= 1 && code <= kActions ? QString::fromLatin1(kActionTexts[code - 1]) : QString();
}

void CMSGRULEOBJ::LOADCONDITIONS(const QString &ruleOid)
{
    CQ.clear();
    // One slot more than there are codes, so that a code can be the index itself; slot 0 is
    // unused.
    std::array<bool, kConditions + 1> seen {};
    readRuleRows(context(), ruleOid, "C", [&](const KM_MRULD_Record &row) {
        Condition c;
        c.MATCH_CASE = row.MATCH_CASE;
        c.MATCH_WHOLE = row.MATCH_WHOLE;
        c.WORD_FOUND = row.WORD_FOUND;
        c.WORDS = row.WORDS;
        c.ADDR = row.ADDR;
        c.STAT = row.STAT;
        c.PRO_TYPE = row.PRO_TYPE;
        c.OID = row.OID;
        c.COND_NAME = CONDITIONTEXT(row.PRO_TYPE);
        CQ.push_back(c);
        // A row with a code outside the range still goes into CQ, with an empty name, but it must
        // not index `seen`.
        if (row.PRO_TYPE >= 1 && row.PRO_TYPE <= kConditions)
            seen[row.PRO_TYPE] = true;
    });
    // Missing codes are added after the stored rows, so CQ is not in code order as a whole: stored
    // codes 2 and 5 give 2, 5, 1, 3, 4 and onwards.
    for (std::int16_t code = 1; code <= kConditions; ++code) {
        if (seen[code])
            continue;
        Condition c;
        c.COND_NAME = CONDITIONTEXT(code);
        c.PRO_TYPE = code;
        c.OID = newOid();
        CQ.push_back(c);
    }
}

void CMSGRULEOBJ::LOADACTIONS(const QString &ruleOid)
{
    AQ.clear();
    std::array<bool, kActions + 1> seen {};
    readRuleRows(context(), ruleOid, "A", [&](const KM_MRULD_Record &row) {
        Action a;
        a.FOLDER_LOC = row.FOLDER_LOC;
        a.WORDS = row.WORDS;
        a.ADDR = row.ADDR;
        a.STAT = row.STAT;
        a.PRO_TYPE = row.PRO_TYPE;
        a.OID = row.OID;
        a.OID1 = row.OID1;
        a.OID2 = row.OID2;
        a.ACT_NAME = ACTIONTEXT(row.PRO_TYPE);
        AQ.push_back(a);
        if (row.PRO_TYPE >= 1 && row.PRO_TYPE <= kActions)
            seen[row.PRO_TYPE] = true;
    });
    // Gives the user interface's full range of actions even for a rule with no rows; the added
    // entries get a new id but are not in the table until SAVEACTIONS.
    for (std::int16_t code = 1; code <= kActions; ++code) {
        if (seen[code])
            continue;
        Action a;
        a.ACT_NAME = ACTIONTEXT(code);
        a.PRO_TYPE = code;
        a.OID = newOid();
        AQ.push_back(a);
    }
}

std::int16_t CMSGRULEOBJ::SAVECONDITIONS()
{
    return saveRows(true);
}

std::int16_t CMSGRULEOBJ::SAVEACTIONS()
{
    return saveRows(false);
}

std::int16_t CMSGRULEOBJ::saveRows(bool conditions)
{
    abc::FileManager &fm = Access_KM_MRULD(context());
    KM_MRULD_Record &row = KM_MRULD_RECORD(context());
    const QString kind = conditions ? QStringLiteral("C") : QStringLiteral("A");
    const std::size_t count = conditions ? CQ.size() : AQ.size();
    store::Error failure;
    {
        store::Transaction tx(context().session(), { fm.fileName() });
        failure = tx.error();
        // The first failure stops the loop and also skips the commit below.
        for (std::size_t i = 0; i < count && failure.ok(); ++i) {
            // A reference, so an id drawn here stays in the list entry as well as going into the
            // row.
            rt::Text<32> &oid = conditions ? CQ[i].OID : AQ[i].OID;
            if (oid.isBlank())
                oid = newOid();
            fm.clearBuffer();
            row.OID = oid;
            // A row that is found keeps its SOID and whatever fields are not assigned below; one
            // that is not found starts from a cleared buffer.
            const bool found = fm.fetch("PK_OID").ok();
            if (!found) {
                // A new row keeps its entry's id, so that the next save finds it.
                fm.clearBuffer();
                row.OID = oid;
                row.SOID = RULE.OID;
            }
            row.REC_TYPE = kind;
            if (conditions) {
                const Condition &c = CQ[i];
                row.MATCH_CASE = c.MATCH_CASE;
                row.MATCH_WHOLE = c.MATCH_WHOLE;
                row.WORD_FOUND = c.WORD_FOUND;
                row.WORDS = c.WORDS;
                row.ADDR = c.ADDR;
                row.STAT = c.STAT;
                row.PRO_TYPE = c.PRO_TYPE;
            } else {
                const Action &a = AQ[i];
                row.FOLDER_LOC = a.FOLDER_LOC;
                row.WORDS = a.WORDS;
                row.ADDR = a.ADDR;
                row.STAT = a.STAT;
                row.PRO_TYPE = a.PRO_TYPE;
                row.OID1 = a.OID1;
                row.OID2 = a.OID2;
            }
            failure = found ? fm.update() : fm.insert();
        }
        if (failure.ok())
            failure = tx.commit();
    }
    if (failure.ok())
        return 0;
    // Told once the transaction has let go of the write lock.
    report(kRuleDetailError, failure);
    return 1;
}

QStringList CMSGRULEOBJ::systemFolderNames()
{
    QStringList names;
    for (const SystemFolder &f : kSystemFolders)
        names << QString::fromLatin1(f.name);
    return names;
}

void CMSGRULEOBJ::CREATEDEFAULTFOLDERS()
{
    abc::FileManager &fm = Access_KM_MFOLDER(context());
    KM_MFOLDER_Record &row = KM_MFOLDER_RECORD(context());
    // The numbers are zeroed first so that a table that cannot be opened leaves no old ones
    // behind; 0 stands for an unknown folder.
    for (const SystemFolder &f : kSystemFolders)
        this->*f.member = 0;
    if (!openTable(fm))
        return;
    bool written = false;
    {
        // The write lock comes first: another workstation's look-up waits until these are in.
        store::Transaction tx(context().session(), { fm.fileName() });
        if (tx.ok()) {
            for (const SystemFolder &f : kSystemFolders) {
                const QString name = QString::fromLatin1(f.name);
                // The look-up uses the same record buffer as the insert, so the new row's fields
                // are filled in only after it has returned.
                std::int32_t number = FINDFOLDER(QStringLiteral("1"), name);
                if (number == 0) {
                    fm.PRIMEFIELDS();
                    row.USER_OID = "DEFAULT";
                    row.FOLDER_NAME = name;
                    row.LVL = "000";
                    row.NEXTLVL = QString::fromLatin1(f.nextLevel);
                    row.TYPE1 = "1";
                    row.UPDATE_BY = (SYSOBJ ? *SYSOBJ : GV_CSYSTEM).UP.USERID;
                    row.DATE_UPDATED = rt::today();
                    row.TIME_UPDATED = rt::clockNow();
                    // The number is drawn inside the transaction: highest + 1.
                    number = fm.insert().ok() ? std::int32_t(row.FOLDER_NO.scaled())
                                              : FINDFOLDER(QStringLiteral("1"), name);
                }
                // Holds the number found or newly drawn, or 0 when the insert failed and the
                // second look-up found nothing.
                this->*f.member = number;
            }
            // `written` stays false when the transaction could not start as well as when the
            // commit failed, and both cases lead to the look-up at the end.
            written = tx.commit().ok();
        }
    }
    if (written)
        return;
    // Nothing was written: keep only the numbers of folders that are there.
    for (const SystemFolder &f : kSystemFolders)
        this->*f.member = FINDFOLDER(QStringLiteral("1"), QString::fromLatin1(f.name));
}

// Returns 0 when there is no such folder and when the table cannot be opened. It overwrites the
// KM_MFOLDER buffer, so a caller must not have unsaved values there.
std::int32_t CMSGRULEOBJ::FINDFOLDER(const QString &type, const QString &folderName)
{
    abc::FileManager &fm = Access_KM_MFOLDER(context());
    KM_MFOLDER_Record &row = KM_MFOLDER_RECORD(context());
    if (!openTable(fm))
        return 0;
    fm.clearBuffer();
    row.FOLDER_NAME = folderName;
    fm.setFrom(fm.info().keyIndex("DK_FOLDER_NAME"));
    while (fm.next().ok()) {
        if (!kmcrm::sameKey(row.FOLDER_NAME.str(), folderName))
            break;
        // Folders of different types may share a name, so rows of another type are passed over:
        // with "Outbox" rows of type "2" and then "1", asking for "1" gives the second one's
        // number.
        if (row.TYPE1 == type)
            return std::int32_t(row.FOLDER_NO.scaled());
    }
    return 0;
}

QString CMSGRULEOBJ::ADDRESSTEXT(
    const QString &status, const QString &fromText, const QString &toList, std::int32_t folder) const
{
    // The test for 0 matters when the system folders have not been set up: their numbers are then
    // 0 and would match a message without a folder.
    if (folder != 0 && (folder == OUTBOX_FNO || folder == SENTITEMS_FNO))
        return rt::clip(toList);
    const QString s = rt::clip(status);
    // In Deleted Items the status decides: "2" and "3" show the to list, any other status the from
    // text.
    if (folder != 0 && folder == DELETEDITEMS_FNO && (s == QLatin1String("2") || s == QLatin1String("3")))
        return toList;
    return fromText;
}

std::int16_t CMSGRULEOBJ::MATCHWORDS(const QString &text, std::int16_t count, std::int16_t size,
    const QStringList &words, std::uint8_t allWords, std::uint8_t contains)
{
    // Both sides are trimmed and put in upper case, so case is ignored. The test is for a
    // substring: "cat" is found in "concatenate".
    const QString haystack = text.trimmed().toUpper();
    // An empty text or a count below 1 gives 0 even when the rule asks for words that are not
    // contained.
    if (haystack.isEmpty() || count < 1)
        return 0;
    int looked = 0;
    int found = 0;
    // The smallest of the three bounds wins, which keeps the index inside the list: a count of 150
    // with 120 words looks at 100.
    const int last = std::min<int>({ int(count), 100, int(words.size()) });
    for (int i = 0; i < last; ++i) {
        // The cut to `size` comes before the trim: with size 4, "invoice" is searched as "INVO". A
        // size of 0 or less uses the whole word.
        const QString word = (size > 0 ? words[i].left(size) : words[i]).trimmed().toUpper();
        if (word.isEmpty())
            continue;
        ++looked;
        if (haystack.contains(word))
            ++found;
    }
    const bool any = found > 0;
    // Blank words are not counted in `looked`, so they cannot spoil an all-words match.
    const bool every = looked > 0 && found == looked;
    if (contains)
        return (allWords ? every : any) ? 1 : 0;
    // The negated forms: with words A and B and a text holding only A, `looked` is 2 and `found`
    // 1, so the result is 1 with `allWords` and 0 without it.
    return (allWords ? !every : !any) ? 1 : 0;
}

// Mode 1 takes the part between the angle brackets and mode 2 the name before them: "Sales" <a>
// gives a and Sales. Text without "<" is returned whole in both modes, and any other mode gives an
// empty result.
QString CMSGRULEOBJ::PARSEADDRESS(std::uint8_t mode, const QString &text)
{
    const qsizetype lt = text.indexOf(u'<');
    QString out;
    if (mode == 1) {
        if (lt < 0) {
            out = text;
        } else {
            const qsizetype gt = text.indexOf(u'>');
            // A ">" that is missing or stands before the "<" leaves the result empty.
            if (gt > lt)
                out = text.mid(lt + 1, gt - lt - 1);
        }
    } else if (mode == 2) {
        if (lt < 0) {
            out = text;
        } else {
            const QString part = text.left(lt);
            const qsizetype q1 = part.indexOf(u'"');
            if (q1 < 0) {
                out = part;
            } else {
                const qsizetype q2 = part.indexOf(u'"', q1 + 1);
                // With no closing quote, the name runs on to the "<".
                out = q2 < 0 ? part.mid(q1 + 1) : part.mid(q1 + 1, q2 - q1 - 1);
            }
        }
    }
    // The cut to 100 characters comes before the clip, so the result is never longer than that.
    return rt::clip(out.left(100));
}
