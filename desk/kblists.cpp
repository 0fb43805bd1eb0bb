// The knowledge-base lists: every article by topic or date, and the articles of one section,
// keyword, contact or company.

#include "desk/kblists.h"

#include "objects/contacts/privaterule.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/kblinks.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/htmleditor.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/contacts.h"
#include "sys/overwrite.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QTableWidget>

namespace kb
{

namespace
{

// HV_NOTES is shared with notes of other modules, so the lists need this test to show articles
// only.
bool isArticle(const ui::RowView &row)
{
    return rt::clip(row.text(QStringLiteral("NOTE_MODULE"))) == kModule;
}

} // namespace

// The position of an entry matters: the plain list reads entry 0 and the factories at the end pick
// 1 to 4 by number. The three rights stand in the order insert, change, delete, and both window
// classes index them that way. A link type of 0 marks the list that is not grouped.
const std::array<ViewKind, 5> &views()
{
    static const std::array<ViewKind, 5> all = { {
        { QStringLiteral("BrowseKnowledgebase"), QStringLiteral("Knowledgebase"), 0, PreLink::None,
            { 1431, 1432, 1433 } },
        { QStringLiteral("BrowseKnowledgebaseBySection"), QStringLiteral("Knowledgebase by Section"), kblink::Section,
            PreLink::Section, { 1441, 1442, 1443 } },
        { QStringLiteral("BrowseKnowledgebaseByKeyword"), QStringLiteral("Knowledgebase by Keyword"), kblink::Keyword,
            PreLink::Keyword, { 1451, 1452, 1453 } },
        { QStringLiteral("BrowseKnowledgebaseByContact"), QStringLiteral("Knowledgebase by Contact"), kblink::Contact,
            PreLink::Contact, { 1461, 1462, 1463 } },
        { QStringLiteral("BrowseKnowledgebaseByCompany"), QStringLiteral("Knowledgebase by Company"), kblink::Company,
            PreLink::Company, { 1471, 1472, 1473 } },
    } };
    return all;
}

// The refusal message is shown here, so a caller that gets false has only to stop.
bool actionAllowed(std::int32_t actionRight)
{
    if (accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), actionRight)))
        return true;
    OverWrite2(QString(), QString(), noAccessText());
    return false;
}

void showAtDesignedSize(ui::WindowManager &window, const QSize &designed)
{
    // Width and height are widened separately: a size hint of 900 by 500 with a designed size of
    // 820 by 640 gives 900 by 640. A surrounding sub-window then gets at least 912 by 676.
    const QSize size = window.window()->sizeHint().expandedTo(designed);
    window.window()->resize(size);
    // In the frame's area the sub-window carries the size.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window.window()->parentWidget()))
        sub->resize(sub->sizeHint().expandedTo(size + QSize(12, 36)));
}

void previewArticle(abc::Context &db, const QString &article, ui::HtmlView &view)
{
    // When no body comes back the view is given an empty document, so the article shown before
    // does not stay on screen beside another topic.
    const std::optional<QByteArray> body = readBody(db, article);
    view.setDocumentHtml(body ? bodyText(*body) : QString());
}

} // namespace kb

// The plain list.

KnowledgebaseList::KnowledgebaseList(ui::WindowContext &context)
    : WindowManager(context, QStringLiteral("BrowseKnowledgebase"))
    , m_rows(kmdata::Relate_HV_NOTES(kmsys::records(context)))
    , m_browse(*this, m_rows, m_rows)
{
}

rt::Level KnowledgebaseList::Init()
{
    // Stops before any control is built when the table behind the list could not be opened.
    if (!m_rows.openResult().ok())
        return rt::Level::Notify;
    GV_CHKOPEN.openShown(kmdata::Access_HV_NOTE_MEMO(kmsys::records(context())));
    setTitle(kb::views()[0].title);
    setHelpTopic(kb::kHelpTopic);
    const QString datePicture = GV_CSYSTEM.FM.DT.str();
    // Tabs and sort orders are added in the same sequence: By Topic goes with DK_NOTE_MODULE, By
    // Date Created with DK_DATE_CREATED. Keep the two in step when adding one.
    m_browse.addTab(QStringLiteral("&By Topic"));
    m_browse.addTab(QStringLiteral("By Date Created"));
    m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NOTE_MODULE"))
                              .range({ kb::kModule })
                              .where(kb::isArticle)
                              .locate(ui::LocatorKind::Incremental, QStringLiteral("SUBJECT1")));
    // This order has no module range, unlike the one above, so the isArticle filter alone keeps
    // the other notes out.
    m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE_CREATED"))
                              .where(kb::isArticle)
                              .locate(ui::LocatorKind::Incremental, QStringLiteral("DATE_CREATED"), datePicture));
    m_browse.setFindPrompt(QStringLiteral("Find:"));
    m_browse.addColumn(QStringLiteral("Topic"), QStringLiteral("SUBJECT1"), QStringLiteral("@s80"));
    m_browse.addColumn(QStringLiteral("Created by"), QStringLiteral("CREATED_BY"), QStringLiteral("@s15"));
    m_browse.addColumn(QStringLiteral("Date created"), QStringLiteral("DATE_CREATED"), datePicture);
    m_browse.addColumn(QStringLiteral("Time created"), QStringLiteral("TIME_CREATED"), QStringLiteral("@t3"));
    m_browse.addColumn(QStringLiteral("Last updated by"), QStringLiteral("LAST_UPDATED_BY"), QStringLiteral("@s15"));
    m_browse.addColumn(QStringLiteral("Date last updated"), QStringLiteral("DATE_LAST_UPDATED"), datePicture);
    m_browse.addColumn(QStringLiteral("Time last updated"), QStringLiteral("TIME_LAST_UPDATED"), QStringLiteral("@t3"));
    m_browse.setButtons(true, true, true);
    m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateKnowledgebase(c); });
    m_browse.open();
    // The viewer is created after the list is opened. A selection event that arrives earlier finds
    // no viewer and is ignored by preview, which is why Init calls preview itself at the end.
    m_preview = new ui::HtmlView;
    m_preview->setObjectName(QStringLiteral("DHTMLVIEW"));
    layout()->addWidget(m_preview, 1);
    kb::showAtDesignedSize(*this, QSize(820, 640));
    preview();
    return rt::Level::Benign;
}

rt::Level KnowledgebaseList::TakeAccepted(const QString &control)
{
    const auto &rights = kb::views()[0].rights;
    // Turns the button name into an index into the rights: Delete gives 2, which selects right
    // 1433. Other controls give -1 and pass without a check.
    const int action = control == u"Insert" ? 0 : control == u"Change" ? 1 : control == u"Delete" ? 2 : -1;
    if (action < 0)
        return rt::Level::Benign;
    return kb::actionAllowed(rights[action]) ? rt::Level::Benign : rt::Level::Notify;
}

rt::Level KnowledgebaseList::TakeFieldEvent(const QString &control, ui::FieldEvent event)
{
    if (control == u"List" && event == ui::FieldEvent::NewSelection)
        preview();
    return rt::Level::Benign;
}

void KnowledgebaseList::preview()
{
    if (!m_preview)
        return;
    const ui::RowId id = m_browse.highlightedId();
    // Loads the highlighted row first, because the OID used below is read from the record buffer.
    // An empty list or a row that cannot be read clears the viewer.
    if (m_browse.highlighted() < 0 || !m_rows.load(id).ok()) {
        m_preview->setDocumentHtml(QString());
        return;
    }
    kb::previewArticle(kmsys::records(context()), rt::clip(m_rows.record().text(QStringLiteral("OID"))), *m_preview);
}

// The grouped views.

KnowledgebaseGroupView::KnowledgebaseGroupView(ui::WindowContext &context, const kb::ViewKind &kind)
    : WindowManager(context, kind.procedure)
    , m_kind(kind)
    , m_rows(kind.linkType == kblink::Contact    ? kmdata::Relate_KM_CONTACT(kmsys::records(context))
              : kind.linkType == kblink::Company ? kmdata::Relate_KM_COMPANY(kmsys::records(context))
                                                 : kmdata::Relate_KM_CTRL(kmsys::records(context)))
    , m_browse(*this, m_rows, m_rows)
{
}

// Builds the window from top to bottom: the list of groups, the topics of the highlighted group,
// the preview and the article buttons. The files behind the topics and the preview must open
// first, otherwise the window is refused before anything is built.
rt::Level KnowledgebaseGroupView::Init()
{
    if (!m_rows.openResult().ok())
        return rt::Level::Notify;
    abc::Context &db = kmsys::records(context());
    for (abc::FileManager *fm :
        { &kmdata::Access_HV_NOTES(db), &kmdata::Access_HV_NOTE_MEMO(db), &kmdata::Access_KM_LINK2(db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return rt::Level::Notify;
    setTitle(m_kind.title);
    setHelpTopic(kb::kHelpTopic);
    switch (m_kind.linkType) {
    case kblink::Contact:
        // Contacts are the one group kind with a row filter: privateVisible decides from the
        // PRIVATE flag, who entered the contact and the current user id whether it is listed.
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NAME1"))
                                  .where([](const ui::RowView &row) {
                                      return kmcrm::privateVisible(row.text(QStringLiteral("PRIVATE")),
                                          row.text(QStringLiteral("ENTERED_BY")), GV_CSYSTEM.UP.USERID.str());
                                  })
                                  .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME1")));
        m_browse.setFindPrompt(QStringLiteral("Find contact:"));
        m_browse.addColumn(QStringLiteral("Contact Name"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        break;
    case kblink::Company:
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_COMPANY_NAME"))
                                  .locate(ui::LocatorKind::Incremental, QStringLiteral("COMPANY_NAME")));
        m_browse.setFindPrompt(QStringLiteral("Find  company:"));
        m_browse.addColumn(QStringLiteral("Company Name"), QStringLiteral("COMPANY_NAME"), QStringLiteral("@s40"));
        break;
    default: {
        // Sections and keywords share the KM_CTRL table and the same key; only the range value
        // separates them, MC3 for sections and MC4 for keywords.
        const bool sections = m_kind.linkType == kblink::Section;
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_TYPEDESC"))
                                  .range({ sections ? QStringLiteral("MC3") : QStringLiteral("MC4") })
                                  .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1"))
                                  .typedOnList());
        m_browse.addColumn(sections ? QStringLiteral("Knowledgebase Section") : QStringLiteral("Knowledgebase Keyword"),
            QStringLiteral("DESC1"), QStringLiteral("@s40"));
        break;
    }
    }
    // The browse lists groups, not articles, so its own update buttons are off. The Insert, Change
    // and Delete buttons added further down work on the selected topic.
    m_browse.setButtons(false, false, false);
    m_browse.open();

    m_topics = new QTableWidget(0, 1);
    m_topics->setObjectName(QStringLiteral("KBLIST"));
    m_topics->setHorizontalHeaderLabels({ QStringLiteral("Topic") });
    m_topics->horizontalHeader()->setStretchLastSection(true);
    m_topics->verticalHeader()->hide();
    m_topics->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_topics->setSelectionMode(QAbstractItemView::SingleSelection);
    m_topics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout()->addWidget(m_topics, 1);
    // Serves moves made by the user or through selectTopic. The refill code blocks this signal and
    // calls previewRow itself. A row of -1 means no current cell, and the viewer is left alone.
    QObject::connect(m_topics, &QTableWidget::currentCellChanged, window(), [this](int row, int, int, int) {
        if (row >= 0)
            previewRow(row);
    });
    // Activating a topic presses the Change button instead of calling changeArticle directly, so
    // both ways in take the same route.
    QObject::connect(m_topics, &QTableWidget::cellActivated, window(), [this](int, int) {
        if (!m_articles.empty())
            press(QStringLiteral("Change"));
    });
    m_preview = new ui::HtmlView;
    m_preview->setObjectName(QStringLiteral("DHTMLVIEW"));
    layout()->addWidget(m_preview, 1);
    auto *buttons = new QHBoxLayout;
    addButton(
        QStringLiteral("Insert"), QStringLiteral("&Insert"), [this] { insertArticle(); }, buttons);
    addButton(
        QStringLiteral("Change"), QStringLiteral("&Change"), [this] { changeArticle(); }, buttons);
    addButton(
        QStringLiteral("Delete"), QStringLiteral("&Delete"), [this] { deleteArticle(); }, buttons);
    buttons->addStretch();
    layout()->addLayout(buttons);
    kb::showAtDesignedSize(*this, QSize(640, 720));
    // Has to come last: the selection made while the list opened was skipped because the topic
    // table did not exist, and showPosition needs both the table and the viewer.
    groupChanged();
    return rt::Level::Benign;
}

rt::Level KnowledgebaseGroupView::TakeFieldEvent(const QString &control, ui::FieldEvent event)
{
    // The list's first selection comes while Init builds it, before the topic list exists.
    if (control == u"List" && event == ui::FieldEvent::NewSelection && m_topics)
        groupChanged();
    return rt::Level::Benign;
}

QStringList KnowledgebaseGroupView::topics() const
{
    QStringList out;
    for (const kb::Topic &t : m_articles)
        out << t.topic;
    return out;
}

int KnowledgebaseGroupView::selectedTopic() const
{
    return m_topics ? m_topics->currentRow() : -1;
}

// Signals are not blocked here, so a change of row also updates the preview through
// currentCellChanged.
void KnowledgebaseGroupView::selectTopic(int row)
{
    m_topics->setCurrentCell(row, 0);
}

QString KnowledgebaseGroupView::previewText() const
{
    return m_preview ? m_preview->toPlainText() : QString();
}

void KnowledgebaseGroupView::groupChanged()
{
    // Cleared first so that an empty list or a row that fails to load leaves no group, not the
    // previous one. The OID is copied out because the later steps use it without reading the
    // group's buffer again.
    m_group.clear();
    if (m_browse.highlighted() >= 0 && m_browse.loadHighlighted())
        m_group = rt::clip(m_rows.record().text(QStringLiteral("OID")));
    rebuild();
    showPosition(0);
}

// Reads the article list again and refills the table, but neither selects a row nor updates the
// preview. Callers follow it with showPosition, which does both.
void KnowledgebaseGroupView::rebuild()
{
    store::Error e;
    m_articles = kb::articlesLinkedTo(kmsys::records(context()), m_group, m_kind.linkType, &e);
    // m_articles already holds the new list while the table still has the old rows, so a
    // current-cell signal during the refill could preview the wrong article. The blocker lasts
    // until the method returns.
    const QSignalBlocker block(m_topics);
    m_topics->clearContents();
    m_topics->setRowCount(static_cast<int>(m_articles.size()));
    // Table row i shows m_articles[i]. The preview and readSelected use the row number as an index
    // on that basis, so the table must not be sorted or filtered on its own.
    for (int i = 0; i < static_cast<int>(m_articles.size()); ++i)
        m_topics->setItem(i, 0, new QTableWidgetItem(rt::clip(m_articles[i].topic)));
}

void KnowledgebaseGroupView::showPosition(int row)
{
    if (m_articles.empty()) {
        m_preview->setDocumentHtml(QString());
        return;
    }
    // Happens, for example, when the last of five topics loses its link in the form: row 4 is
    // asked for, but only rows 0 to 3 remain.
    if (row < 0 || row >= static_cast<int>(m_articles.size()))
        return; // the viewer keeps what it showed
    {
        // With the signal blocked the preview is drawn once, by the call below. That call is also
        // needed when the row is already current, since Qt then sends no change signal.
        const QSignalBlocker block(m_topics);
        m_topics->setCurrentCell(row, 0);
    }
    previewRow(row);
}

void KnowledgebaseGroupView::previewRow(int row)
{
    if (row >= 0 && row < static_cast<int>(m_articles.size()))
        kb::previewArticle(kmsys::records(context()), m_articles[row].oid, *m_preview);
}

// Fetches the selected note into the shared HV_NOTES buffer, where the form called next finds it.
// False means that no topic is selected or the note could not be read, and the callers then open
// no form.
bool KnowledgebaseGroupView::readSelected()
{
    const int row = selectedTopic();
    if (row < 0 || row >= static_cast<int>(m_articles.size()))
        return false;
    abc::FileManager &notes = kmdata::Access_HV_NOTES(kmsys::records(context()));
    notes.clearBuffer();
    notes.rec<kmdata::HV_NOTES_Record>().OID = m_articles[row].oid;
    return notes.fetch("PK_OID").ok();
}

// The request travels through the context, not as an argument, so it is set right before the form
// and reset right after it; otherwise the next window could take it for its own. The HV_NOTES
// buffer must be prepared beforehand, by PRIMEFIELDS for an insert or by readSelected for a change
// or delete.
void KnowledgebaseGroupView::callForm(std::int32_t request, kb::PreLink preLink)
{
    ui::WindowContext &c = context();
    c.GLOBALREQUEST() = request;
    UpdateKnowledgebase(c, preLink);
    c.GLOBALREQUEST() = ui::NoRequest;
}

void KnowledgebaseGroupView::insertArticle()
{
    if (!kb::actionAllowed(m_kind.rights[0]))
        return;
    // Noted before the form runs, because rebuild refills the table. With nothing selected it
    // falls back to 0, so the first article inserted into an empty group is shown at once.
    const int noted = selectedTopic() < 0 ? 0 : selectedTopic();
    // The group row goes back into its buffer: a new article starts linked to it.
    const bool linked = !m_group.isEmpty() && m_browse.loadHighlighted();
    kmdata::Access_HV_NOTES(kmsys::records(context())).PRIMEFIELDS();
    // Without a loaded group row there is nothing to link to, so the form is told to start with no
    // link.
    callForm(ui::InsertRecord, linked ? m_kind.preLink : kb::PreLink::None);
    rebuild();
    showPosition(noted);
}

void KnowledgebaseGroupView::changeArticle()
{
    if (!kb::actionAllowed(m_kind.rights[1]))
        return;
    // The row number is kept, not the article: if an edit moves the article to another place in
    // the list, whatever now stands at this row is selected.
    const int row = selectedTopic();
    if (!readSelected())
        return;
    callForm(ui::ChangeRecord, kb::PreLink::None);
    rebuild();
    showPosition(row);
}

void KnowledgebaseGroupView::deleteArticle()
{
    if (!kb::actionAllowed(m_kind.rights[2]))
        return;
    const int row = selectedTopic();
    if (!readSelected())
        return;
    callForm(ui::DeleteRecord, kb::PreLink::None);
    rebuild();
    // Moves to the topic above: from row 3 to row 2, while row 0 stays at 0. If the list is now
    // empty, showPosition clears the viewer instead.
    showPosition(qMax(0, row - 1));
}

std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebase(ui::WindowContext &context)
{
    return std::make_unique<KnowledgebaseList>(context);
}

// This factory and the three below differ only in the index into kb::views(): 1 section, 2
// keyword, 3 contact, 4 company. Reordering that table without changing these numbers would open
// the wrong view.
std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebaseBySection(ui::WindowContext &context)
{
    return std::make_unique<KnowledgebaseGroupView>(context, kb::views()[1]);
}

std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebaseByKeyword(ui::WindowContext &context)
{
    return std::make_unique<KnowledgebaseGroupView>(context, kb::views()[2]);
}

std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebaseByContact(ui::WindowContext &context)
{
    return std::make_unique<KnowledgebaseGroupView>(context, kb::views()[3]);
}

// The link type of the chosen entry does the rest: it makes the constructor read KM_COMPANY, Init
// pick the company columns and rebuild look for company links.
std::unique_ptr<ui::WindowManager> makeBrowseKnowledgebaseByCompany(ui::WindowContext &context)
{
    return std::make_unique<KnowledgebaseGroupView>(context, kb::views()[4]);
}
