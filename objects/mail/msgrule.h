#pragma once

// The e-mail rules of a user's mail account: the fixed vocabulary of conditions and actions, the
// conditions and actions of one rule (KM_MRULD rows), and the four system folders of the e-mail
// centre (KM_MFOLDER), with the small text helpers the mail lists and filters share.

#include "data/dictionary/tables/km_mrul.h"
#include "objects/bizobject.h"
#include "platform/rt/decimal.h"

#include <cstdint>
#include <vector>

class CMSGRULEOBJ : public kmcrm::BizObject
{
public:
    static constexpr int kConditions = 6;
    static constexpr int kActions = 10;

    struct Condition {
        // Wide enough for the whole of the longest text (41 characters).
        rt::Text<48> COND_NAME;
        std::uint8_t MATCH_CASE = 0;
        std::uint8_t MATCH_WHOLE = 1;
        std::uint8_t WORD_FOUND = 1;
        rt::Text<512> WORDS;
        rt::Text<1024> ADDR;
        std::int16_t STAT = 0;
        std::int16_t PRO_TYPE = 0;
        rt::Text<32> OID;
        rt::Dec<11, 0> SEQ;
    };
    struct Action {
        rt::Text<40> ACT_NAME;
        rt::Text<1> TYPE1;
        std::int32_t FOLDER_LOC = 0;
        rt::Text<512> WORDS;
        rt::Text<1024> ADDR;
        std::int16_t STAT = 0;
        std::int16_t PRO_TYPE = 0;
        rt::Text<32> OID;
        rt::Text<32> OID1;
        rt::Text<32> OID2;
        rt::Dec<11, 0> SEQ;
    };
    struct ExcludedAddress {
        rt::Text<80> PE_ADDRESS;
    };

    explicit CMSGRULEOBJ(abc::Context &context);

    std::uint8_t KMMSGRULELOADED = 0;
    // The rule worked on: SAVECONDITIONS and SAVEACTIONS write for its OID.
    kmdata::KM_MRUL_Record RULE;
    std::int32_t INBOX_FNO = 0;
    std::int32_t OUTBOX_FNO = 0;
    std::int32_t SENTITEMS_FNO = 0;
    std::int32_t DELETEDITEMS_FNO = 0;
    std::vector<Condition> CQ;
    std::vector<Action> AQ;
    std::vector<Condition> USERCQ;
    std::vector<Action> USERAQ;
    std::vector<ExcludedAddress> EXCLUDELISTQ;

    // Keeps the system object and opens KM_MRUL, KM_MRULD and KM_MEXCL. 0, or 1 when one could
    // not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);

    // The text of a condition (1-6) or action (1-10) code; blank for any other.
    static QString CONDITIONTEXT(std::int16_t code);
    static QString ACTIONTEXT(std::int16_t code);

    // The rule's stored conditions (actions) in code order, then each missing code in code order
    // with the defaults of a new entry and a new object id: always all six (ten) entries.
    void LOADCONDITIONS(const QString &ruleOid);
    void LOADACTIONS(const QString &ruleOid);
    // Writes CQ (AQ) for RULE.OID in one transaction: an entry's row is found by its OID and
    // changed, or added under that same OID, so saving twice never adds a row twice. A failed
    // write keeps nothing of the save; it is reported ("Error in updating km_mruld record|") and
    // gives 1. 0 when written.
    std::int16_t SAVECONDITIONS();
    std::int16_t SAVEACTIONS();

    // Finds or creates the four system folders and sets their numbers. The look-up and the adds
    // run in one write transaction taken before the look-up, so two workstations never create the
    // same folder twice nor draw the same number; a number is kept only when its folder is there.
    void CREATEDEFAULTFOLDERS();
    // The number of the first folder of that name (any owner) whose TYPE1 is `type`; 0 when none.
    std::int32_t FINDFOLDER(const QString &type, const QString &folderName);
    // The address text a mail list shows: the To list for the Outbox and Sent Items, and for
    // Deleted Items with status "2" or "3"; else the From text.
    QString ADDRESSTEXT(
        const QString &status, const QString &fromText, const QString &toList, std::int32_t folder) const;

    // Whether the words (each cut to `size` characters; at most the first 100 looked at) are
    // found in `text` as the flags ask: `contains` 1 for found, 0 for not found; `allWords` 1 for
    // every non-blank word, 0 for any. Case-insensitive substring search.
    static std::int16_t MATCHWORDS(const QString &text, std::int16_t count, std::int16_t size, const QStringList &words,
        std::uint8_t allWords, std::uint8_t contains);
    // Mode 1: the address of an address text ("Name" <a@b>); mode 2: its display name; any other
    // mode: blank.
    static QString PARSEADDRESS(std::uint8_t mode, const QString &text);

    static QStringList systemFolderNames();

private:
    std::int16_t saveRows(bool conditions);
};
