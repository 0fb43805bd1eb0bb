/*
 * Reads and writes the bodies of knowledge base articles, lists the articles linked to a group,
 * and searches articles by text in short steps. Lookups share the record buffers of the context
 * they are given, so each one clears the buffer, sets the key fields and then fetches. The search
 * keeps a context of its own, because its place in the article table must last from one step to
 * the next. It reads articles ahead in batches, rules out bodies that cannot match with one query
 * for each batch, and then tests the queued articles one by one until its time is spent.
 */
#include "desk/knowledgebase.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/mail/htmlmail.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/table.h"

#include <QElapsedTimer>

#include <algorithm>
#include <deque>

namespace kb
{

namespace
{

const QString kTopicField = QStringLiteral("Topic");
const QString kTextField = QStringLiteral("Topic text");

// Topics that differ only in case are ordered by an exact comparison, which keeps the order
// definite: "Fax" and "fax" tie in the first test, then "Fax" comes first because capitals have
// lower codes.
bool topicBefore(const Topic &a, const Topic &b)
{
    const int c = QString::compare(a.topic, b.topic, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.topic < b.topic;
}

} // namespace

QString newArticleDocument()
{
    return QStringLiteral("<HTML><HEAD>\r\n"
                          "<META NAME=\"GENERATOR\" Content=\"KESTROVA HTML EDITOR\">\r\n"
                          "<TITLE></TITLE></HEAD>\r\n"
                          "<BODY></BODY>\r\n"
                          "</HTML>");
}

// An empty result means either that the article has no body or that the read failed; only the
// error tells them apart. A missing row is therefore turned into no error. The error pointer may
// be null.
std::optional<QByteArray> readBody(abc::Context &db, const QString &article, store::Error *error)
{
    abc::FileManager &bodies = kmdata::Access_HV_NOTE_MEMO(db);
    store::Error e = GV_CHKOPEN.OPENFILE(bodies);
    std::optional<QByteArray> body;
    if (!e) {
        auto &memo = bodies.rec<kmdata::HV_NOTE_MEMO_Record>();
        bodies.clearBuffer();
        memo.SOID = article;
        memo.MEMO_TYPE = 1;
        e = bodies.fetch("PK_SOID");
        if (!e)
            body = memo.BLOB1;
        else if (e.code == store::RecordNotFound)
            e = {};
    }
    if (error)
        *error = e;
    return body;
}

// A fetch decides between insert and update, and a failure other than "not found" stops before
// anything is written. The text type is used only for a new row; an existing one keeps its own.
store::Error writeBody(abc::Context &db, const QString &article, const QByteArray &html, const char *textType)
{
    abc::FileManager &bodies = kmdata::Access_HV_NOTE_MEMO(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(bodies))
        return e;
    auto &memo = bodies.rec<kmdata::HV_NOTE_MEMO_Record>();
    bodies.clearBuffer();
    memo.SOID = article;
    memo.MEMO_TYPE = 1;
    const store::Error found = bodies.fetch("PK_SOID");
    if (found && found.code != store::RecordNotFound)
        return found;
    if (found) {
        bodies.clearBuffer();
        memo.OID = GV_CSYSTEM.GETOID(2);
        memo.SOID = article;
        memo.TEXT_TYPE = textType;
        memo.MEMO_TYPE = 1;
        memo.BLOB1 = html;
        return bodies.insert();
    }
    // The successful fetch left the stored row in the buffer, so replacing the body alone keeps
    // the other fields as they were.
    memo.BLOB1 = html;
    return bodies.update();
}

QString bodyText(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// Works in two passes: it first collects the ids of the linked articles, then fetches each one and
// inserts it in topic order. A blank group gives an empty list without opening a table. On an
// error the topics gathered so far are returned with it.
std::vector<Topic> articlesLinkedTo(
    abc::Context &db, const QString &groupOid, std::int16_t linkType, store::Error *error)
{
    std::vector<Topic> topics;
    const auto fail = [&](const store::Error &e) {
        if (error)
            *error = e;
        return topics;
    };
    if (error)
        *error = {};
    if (rt::clip(groupOid).isEmpty())
        return topics;
    abc::FileManager &links = kmdata::Access_KM_LINK2(db);
    abc::FileManager &notes = kmdata::Access_HV_NOTES(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(links))
        return fail(e);
    if (store::Error e = GV_CHKOPEN.OPENFILE(notes))
        return fail(e);
    auto &link = links.rec<kmdata::KM_LINK2_Record>();
    auto &note = notes.rec<kmdata::HV_NOTES_Record>();
    const QString group = rt::clip(groupOid).toUpper();
    std::vector<QString> owners;
    links.clearBuffer();
    link.OID2 = groupOid;
    // Positions on the first link of the group. Reading on does not stop at the group's last link,
    // so the loop compares the group id itself.
    links.setFrom(links.info().keyIndex("DK_OID2"), 1);
    for (;;) {
        const store::Error e = links.next();
        if (e.code == store::RecordNotAvailable || (!e && rt::clip(link.OID2.str()).toUpper() != group))
            break;
        if (e)
            return fail(e);
        if (link.TYPE1 == linkType)
            owners.push_back(link.OID1.str());
    }
    for (const QString &owner : owners) {
        notes.clearBuffer();
        note.OID = owner;
        const store::Error e = notes.fetch("PK_OID");
        // A link whose article no longer exists is passed over and does not fail the list.
        if (e.code == store::RecordNotFound)
            continue;
        if (e)
            return fail(e);
        const Topic t { note.SUBJECT1.str(), note.OID.str() };
        // upper_bound places a topic after its equals, so the list stays sorted and equal entries
        // keep the order of their links.
        topics.insert(std::upper_bound(topics.begin(), topics.end(), t, topicBefore), t);
    }
    return topics;
}

// Both sides are clipped and put in upper case, so case does not count. A blank search text
// matches everything in each of the three modes.
bool textMatches(const QString &text, const QString &search, Match mode)
{
    const QString t = rt::clip(text).toUpper();
    const QString s = rt::clip(search).toUpper();
    switch (mode) {
    case Match::Contains:
        return t.contains(s);
    case Match::StartsWith:
        // The text is cut or padded to the length of the search. "Printer" against "pri" becomes
        // "PRI" and matches; "Pr" becomes "PR" with a blank and does not.
        return t.leftJustified(s.size(), u' ', true) == s;
    case Match::EndsWith:
        return t.size() >= s.size() && t.endsWith(s);
    }
    return false;
}

struct Search::Private {
    abc::Context db { kmdata::registry() };
    QString text;
    Match mode = Match::Contains;
    bool topic = false;
    bool body = false;
    bool started = false;
    // Articles read ahead of the test, and how the read ended once it has.
    struct Article {
        QString topic;
        rt::Date created = 0;
        QString oid;
        // Starts as true, so an article that no query has ruled out gets its body read.
        bool mayHold = true; // its body may hold the text
    };
    std::deque<Article> ahead;
    bool ended = false;
    store::Error endError;

    void readAhead();
    void markBodies(std::size_t from);
};

// Queues up to 64 more articles, continuing from the place where the last batch stopped. The end
// of the table, an error and the first article of another module all set the ended flag, but only
// a real error is kept in endError.
void Search::Private::readAhead()
{
    abc::FileManager &notes = kmdata::Access_HV_NOTES(db);
    auto &note = notes.rec<kmdata::HV_NOTES_Record>();
    const std::size_t from = ahead.size();
    while (ahead.size() - from < 64) {
        const store::Error e = notes.next();
        if (e.code == store::RecordNotAvailable) {
            ended = true;
            break;
        }
        if (e) {
            ended = true;
            endError = e;
            break;
        }
        const QString module = rt::clip(note.NOTE_MODULE.str());
        if (module.compare(kModule, Qt::CaseInsensitive) != 0) {
            ended = true;
            break;
        }
        // The test above ignores case and this one does not: a module name that differs only in
        // case is skipped without ending the read, since exact matches may still follow it.
        if (module != kModule)
            continue;
        ahead.push_back({ note.SUBJECT1.str(), note.DATE_CREATED, note.OID.str() });
    }
    markBodies(from);
}

// One query for the whole batch replaces a body read for each article. It only narrows the choice:
// when it is not needed or cannot be run, the marks stay true and the search is slower but finds
// the same.
void Search::Private::markBodies(std::size_t from)
{
    // A body part that holds the text in upper case has it in the whole stored body too, found
    // there without regard to case: only those bodies are read and tested.
    const QString pattern = rt::clip(text).toUpper();
    if (!body || pattern.isEmpty() || from >= ahead.size())
        return;
    abc::FileManager &bodies = kmdata::Access_HV_NOTE_MEMO(db);
    if (!GV_CHKOPEN.OPENFILE(bodies).ok())
        return;
    std::vector<store::Value> oids;
    for (std::size_t i = from; i < ahead.size(); ++i)
        oids.push_back(ahead[i].oid);
    const int soid = bodies.columnOf("SOID");
    using Condition = store::Condition;
    const Condition where = Condition::join(Condition::Kind::And,
        { Condition::compare(bodies.columnOf("MEMO_TYPE"), Condition::Cmp::Eq, std::int64_t(1)),
            Condition::match(Condition::Kind::Contains, bodies.columnOf("BLOB1"), pattern, false) });
    std::vector<store::SliceRow> found;
    if (!bodies.table()->matchingInMeeting(bodies.info().keyIndex("PK_SOID"), soid, oids, where, { soid }, found).ok())
        return; // every body is read
    // The marks are cleared only once the query has succeeded; clearing them earlier would lose
    // matches when it fails.
    for (std::size_t i = from; i < ahead.size(); ++i)
        ahead[i].mayHold = false;
    for (const store::SliceRow &row : found) {
        const QString owner = store::asText(row.values[std::size_t(soid)]);
        for (std::size_t i = from; i < ahead.size(); ++i)
            if (store::compareNoCase(ahead[i].oid, owner) == 0)
                ahead[i].mayHold = true;
    }
}

Search::Search(const QString &text, Match mode, bool topic, bool body)
    : d(std::make_unique<Private>())
{
    d->text = text;
    d->mode = mode;
    d->topic = topic;
    d->body = body;
}

Search::~Search() = default;

// Tests at least one article however small the budget, so repeated calls always reach the end.
// True means "call again", not that more articles are certain: the call that handles the last one
// may still answer true, and the next then finishes.
bool Search::step(int budgetMs)
{
    if (m_finished)
        return false;
    abc::FileManager &notes = kmdata::Access_HV_NOTES(d->db);
    auto &note = notes.rec<kmdata::HV_NOTES_Record>();
    // Answers false so that step() can return it directly. Hits already found are kept, with or
    // without an error.
    const auto finish = [&](const store::Error &e) {
        m_error = e;
        m_finished = true;
        return false;
    };
    if (!d->started) {
        d->started = true;
        if (store::Error e = GV_CHKOPEN.OPENFILE(notes))
            return finish(e);
        notes.clearBuffer();
        note.NOTE_MODULE = kModule;
        // The position is set once; later steps read on from it.
        notes.setFrom(notes.info().keyIndex("DK_NOTE_MODULE"), 1);
    }
    QElapsedTimer clock;
    clock.start();
    do {
        if (d->ahead.empty() && !d->ended)
            d->readAhead();
        // A read error is reported only when the queue is empty, so the articles read before it
        // are still tested.
        if (d->ahead.empty())
            return finish(d->endError);
        const Private::Article article = std::move(d->ahead.front());
        d->ahead.pop_front();
        ++m_articles;
        m_lastTopic = article.topic;
        // The matched field is filled in on each stored copy, as one article can give two hits,
        // one for its topic and one for its text.
        const SearchHit hit { article.topic, article.created, QString(), article.oid };
        if (d->topic && textMatches(article.topic, d->text, d->mode)) {
            m_hits.push_back(hit);
            m_hits.back().field = kTopicField;
        }
        if (d->body && article.mayHold) {
            store::Error bodyError;
            const std::optional<QByteArray> body = readBody(d->db, hit.oid, &bodyError);
            if (bodyError)
                return finish(bodyError);
            // This test decides. The query looked for the text anywhere in the stored document, so
            // a word that stands only in the head passes there but not here, and "starts with" and
            // "ends with" are checked only at this point.
            if (body && textMatches(CHTMLMAIL::GETBODYPART(bodyText(*body)), d->text, d->mode)) {
                m_hits.push_back(hit);
                m_hits.back().field = kTextField;
            }
        }
    } while (clock.elapsed() < budgetMs);
    return true;
}

// Blocks until the search has finished. The 1000 is the length of one step, not a limit on the
// whole search.
void Search::run()
{
    while (step(1000)) { }
}

} // namespace kb
