#pragma once

// The message rules of a receive, apart from its POP3 session: the logged-in user's enabled rules
// and the receive exclude list, the conditions tested on a received mail and the ten actions. The
// mail's own store and the run's error list belong to the receive run, which passes them in; what
// the actions write besides (contacts, list entries, outgoing mails, jobs) goes through the
// context's tables.

#include "mail/receive/receivedfiles.h"
#include "objects/mail/msgrule.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace abc
{
class Context;
}
namespace net
{
struct ReceivedMail;
}

namespace mailreceive
{

// The received mail as the rules see it: before the download only its headers.
struct RuleMail {
    const net::ReceivedMail *mail = nullptr;
    qint64 bytes = 0; // its size on the server
    QString oid; // the OID its work-group copy gets; forward and redirect jobs name it
    const std::vector<NamedPart> *files = nullptr; // its parts under their attachment-folder names
};

// The account the mail came in by: its POP3 user, and the sender of forwards.
struct RuleAccount {
    QString user;
    QString userName;
    QString email;
    QString replyTo;
};

// What the rules need of the receive run.
class RuleHost
{
public:
    virtual ~RuleHost() = default;
    // Stores the received mail as the account says, its work-group copy in `folder`. `again`: a
    // second copy of a mail this evaluation has just stored (a copy rule); any other store of a
    // mail that a store holds already adds nothing.
    virtual void storeReceivedMail(std::int32_t folder, bool again) = 0;
    // A line of the run's error list.
    virtual void addError(const QString &text) = 0;
};

enum class RuleStage {
    BeforeDownload, // on the headers: only "Delete message from server" and "Do not download from server" act
    AfterDownload, // on the whole mail: every other action
};

// What the rules decided at one stage.
struct RuleOutcome {
    bool matched = false; // some rule matched: the mail is stored only by its actions
    bool deleteOnServer = false;
    bool skipDownload = false;
};

class ReceiveRules
{
public:
    // `rules` holds the rules (USERCQ, USERAQ, EXCLUDELISTQ) and the work-group folder numbers.
    ReceiveRules(abc::Context &context, CMSGRULEOBJ &rules, RuleHost &host);

    RuleAccount account;
    QString attachmentDir; // where forward jobs keep their copies of the attachments
    qint64 maxFileSize = 2048000; // the largest attachment a forward passes on

    // The user's enabled rules into USERCQ and USERAQ, only their switched-on rows, in ascending
    // sequence; the receive exclude list into EXCLUDELISTQ.
    void load(const QString &userOid);

    // Whether the sender text is on the exclude list: an entry equal to its first 80 characters, or
    // contained in it in any letter case. A blank entry excludes nobody.
    bool ISEXCLUDED(const QString &sender) const;

    // Tests every enabled condition on the mail and runs, rule by rule in ascending sequence, the
    // actions of each rule with a condition that holds (rules that share a sequence act as one).
    // Before the download the body is not known and the after-download actions do nothing; after
    // it, "Delete message from server" and "Do not download from server" do nothing.
    RuleOutcome ApplyMessageRules(RuleStage stage, const RuleMail &mail);

private:
    using Sequence = rt::Dec<11, 0>;

    bool holds(const CMSGRULEOBJ::Condition &c, RuleStage stage) const;
    void RunRuleActions(RuleStage stage, const Sequence &seq, bool &stored, RuleOutcome &outcome);

    QString conditionNameFor(const Sequence &seq) const;
    QString ruleText(const Sequence &seq, const CMSGRULEOBJ::Action &a) const;
    void error(const QString &text) { m_host.addError(text); }
    QString newOid() const;
    const net::ReceivedMail &received() const;
    const std::vector<NamedPart> &files() const;

    void runProgram(const CMSGRULEOBJ::Action &a, const Sequence &seq);
    QString senderAddress() const;
    QString findOrMakeContact();
    void AddSenderToMailList(const QString &list);
    void RemoveSenderFromMailList(const QString &list);

    bool answerable() const;
    bool findTemplate(const QString &name, const QString &oid);
    QString contactRecipient(const CMSGRULEOBJ::Action &a, const Sequence &seq);
    struct OutPart;
    bool writeOutgoing(const QString &from, const QString &replyTo, const QString &organization, const QString &subject,
        const QString &to, const std::vector<OutPart> &parts, std::int32_t bytes);
    void sendTemplate(const QString &to, const QString &organization);
    void ReplyWithMessage(const CMSGRULEOBJ::Action &a, const Sequence &seq);
    void RedirectToContact(const CMSGRULEOBJ::Action &a, const Sequence &seq);
    void ForwardToContact(const CMSGRULEOBJ::Action &a, const Sequence &seq);
    void CreateForwardJob(const CMSGRULEOBJ::Action &a, const Sequence &seq);
    void CreateRedirectJob(const CMSGRULEOBJ::Action &a, const Sequence &seq);

    abc::Context &m_ctx;
    CMSGRULEOBJ &m_rules;
    RuleHost &m_host;
    const RuleMail *m_mail = nullptr; // during ApplyMessageRules
};

// The contacts (HV_MADDR SOID) with an e-mail address row of this address.
std::vector<QString> contactsOfAddress(abc::Context &context, const QString &address);

} // namespace mailreceive
