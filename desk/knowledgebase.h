#pragma once

// The knowledge base: articles (HV_NOTES rows of module "MCR") with an HTML body (HV_NOTE_MEMO,
// MEMO_TYPE 1) and links to sections, keywords, contacts and companies (KM_LINK2, see kblinks.h);
// the article form, the five lists and the search.

#include "platform/rt/date.h"
#include "platform/store/error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace abc
{
class Context;
} // namespace abc

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kb
{

inline const QString kModule = QStringLiteral("MCR");
inline const QString kHelpTopic = QStringLiteral("kestrova.chm::Main_Menu\\kb\\knowledgebase.htm");

// The document a new article starts with.
QString newArticleDocument();

// The article's body as stored; nothing when it has no body row.
std::optional<QByteArray> readBody(abc::Context &db, const QString &article, store::Error *error = nullptr);
// Writes the body, adding the row (MEMO_TYPE 1, TEXT_TYPE 'H' or the one given) when it is
// missing. Quick letters share the rows with TEXT_TYPE 'R'.
store::Error writeBody(abc::Context &db, const QString &article, const QByteArray &html, const char *textType = "H");
// The stored bytes as text.
QString bodyText(const QByteArray &bytes);

// An article as the lists show it.
struct Topic {
    QString topic;
    QString oid;
};
// The articles linked to a group record by links of one kind, in topic order; links whose article
// is gone are left out. Reads only the group's links.
std::vector<Topic> articlesLinkedTo(
    abc::Context &db, const QString &groupOid, std::int16_t linkType, store::Error *error = nullptr);

// What a grouped view hands the article form: the kind of group record, left in its buffer, that a
// new article starts linked to.
enum class PreLink { None = 0, Section = 1, Contact = 2, Company = 3, Keyword = 4 };

// The search's match modes, as the mode list numbers them.
enum class Match { Contains = 1, StartsWith = 2, EndsWith = 3 };
// Whether a field's text matches: both without trailing blanks and in upper case; "Starts with"
// compares the text as if padded with blanks, "Ends with" needs the text at least as long.
bool textMatches(const QString &text, const QString &search, Match mode);

struct SearchHit {
    QString topic;
    rt::Date created = 0;
    QString field; // "Topic" or "Topic text"
    QString oid;
};

// One search over every article, run a slice at a time so that windows stay live. It reads with
// a database connection of its own.
class Search
{
public:
    Search(const QString &text, Match mode, bool topic, bool body);
    ~Search();
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;

    // Reads articles until `budgetMs` has passed (at least one); false once every article is read.
    bool step(int budgetMs);
    // Runs to the end.
    void run();
    bool finished() const { return m_finished; }
    int articles() const { return m_articles; }
    const QString &lastTopic() const { return m_lastTopic; }
    const std::vector<SearchHit> &hits() const { return m_hits; }
    const store::Error &error() const { return m_error; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool m_finished = false;
    int m_articles = 0;
    QString m_lastTopic;
    std::vector<SearchHit> m_hits;
    store::Error m_error;
};

} // namespace kb

// The article form, on the caller's context: the request in GLOBALREQUEST (insert, change,
// delete), the article in the HV_NOTES buffer (primed for an insert), the response left in
// GLOBALRESPONSE. `preLink` names the group record whose buffer a new article starts linked to.
void UpdateKnowledgebase(ui::WindowContext &context, kb::PreLink preLink = kb::PreLink::None);

// The lists and the search, each a window of its own context.
std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebase(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebaseBySection(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebaseByKeyword(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebaseByContact(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebaseByCompany(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeQ_Knowledgebase(ui::WindowContext &context);
