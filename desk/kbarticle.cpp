// The knowledge-base article form.

#include "desk/kbarticle.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/htmleditor.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/controlcodes.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>

#include <utility>

namespace
{

// Joins the error's own words and the driver's into one string: text "Locked" with driver text
// "42" gives "Locked (42)", and an empty driver text gives no brackets.
QString errorWords(const store::Error &e)
{
    return e.driverText.isEmpty() ? e.text() : e.text() + QStringLiteral(" (") + e.driverText + u')';
}

// Point sizes offered in the size list. buildSheet stores each one as its item's data as well as
// its label; the size handler reads that data back, and syncToolbar searches it to select the
// matching item.
const int kPointSizes[] = { 8, 10, 12, 14, 18, 24, 36 };

// A toolbar button shows the theme's picture for its command where the theme has one, else its label.
void setToolIcon(QToolButton *button)
{
    // Pairs a button's object name with a freedesktop theme icon name. A button whose name is
    // missing here keeps its text label.
    static const std::pair<const char *, const char *> icons[]
        = { { "HTMLDELETE", "edit-delete" }, { "HTMLCOPY", "edit-copy" }, { "HTMLCUT", "edit-cut" },
              { "HTMLPASTE", "edit-paste" }, { "FONTBOLD", "format-text-bold" }, { "FONTITALIC", "format-text-italic" },
              { "FONTUNDERLINE", "format-text-underline" }, { "FONTJUSTIFY1", "format-justify-left" },
              { "FONTJUSTIFY2", "format-justify-center" }, { "FONTJUSTIFY3", "format-justify-right" },
              { "INDENT", "format-indent-more" }, { "OUTDENT", "format-indent-less" },
              { "ORDERLIST1", "format-list-ordered" }, { "ORDERLIST2", "format-list-unordered" },
              { "BTNFONT", "preferences-desktop-font" }, { "BTNFIND", "edit-find" }, { "BTNUNDO", "edit-undo" },
              { "BTNREDO", "edit-redo" }, { "BTNLINK", "insert-link" }, { "BTNIMAGE", "insert-image" },
              { "BTNPRINT", "document-print" } };
    for (const auto &[name, icon] : icons)
        if (button->objectName() == QLatin1String(name)) {
            // fromTheme gives a null icon when the theme lacks the name. The button is switched to
            // icon-only after that test, as it would otherwise show neither picture nor label.
            const QIcon picture = QIcon::fromTheme(QString::fromLatin1(icon));
            if (!picture.isNull()) {
                button->setIcon(picture);
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            }
        }
}

} // namespace

// Ties the record form, the editor and the article's link queues together. Init fills the stored
// body and the queues, the user edits those copies in memory, and SaveRecord writes body, links
// and row in one transaction. m_storedText and m_storedBytes keep the body as last read, to tell
// whether the user or another station changed it. The pre-link is only stored here and is used
// when a new article is opened.
KnowledgebaseForm::KnowledgebaseForm(ui::WindowContext &context, ui::TableRows &rows, kb::PreLink preLink)
    : FormWindow(context, QStringLiteral("UpdateKnowledgebase"), rows)
    , m_links(kmsys::records(context))
    , m_preLink(preLink)
{
}

KnowledgebaseForm::~KnowledgebaseForm() = default;

// The key that joins the row to its body and links, read from the record buffer at each call, so
// the buffer must hold the article in hand.
QString KnowledgebaseForm::articleOid() const
{
    return rt::clip(file().record().text(QStringLiteral("OID")));
}

// Handles a delete request without building a window. For the other requests it builds the
// controls, runs the base Init, then fills in the record, body and links. Returning Notify ends
// the set-up early.
rt::Level KnowledgebaseForm::Init()
{
    errors().SetProcedureName(procedure());
    setHelpTopic(kb::kHelpTopic);
    setTitles(QStringLiteral("Adding a Knowledgebase Record"), QStringLiteral("Changing a Knowledgebase Record"));
    abc::Context &db = kmsys::records(context());
    // Deletion comes before m_links.INIT() and the controls, so removeArticle opens the link
    // tables itself and must not touch the editor or the lists, which do not exist on this path.
    if (request() == ui::DeleteRecord) {
        removeArticle();
        return rt::Level::Notify;
    }
    if (store::Error e = m_links.INIT()) {
        rt::message(QStringLiteral("Unable to open the knowledge base.|") + errorWords(e));
        return rt::Level::Notify;
    }
    addField(QStringLiteral("Topic:"), QStringLiteral("SUBJECT1"), QStringLiteral("@s80"));
    buildSheet();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    addButton(
        QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
    layout()->addLayout(buttons);

    // The topic field, the sheet and the buttons are made before the base set-up runs. A level
    // other than Benign is handed straight back, before the record is stamped or a body read.
    const rt::Level level = FormWindow::Init();
    if (level != rt::Level::Benign)
        return level;
    ui::RecordAccess &rec = file().record();
    // User, date and time are taken once, so a new article's created and last-updated stamps are
    // identical. They go into the record as the form opens, not at the moment of saving.
    const QString user = GV_CSYSTEM.UP.USERID.str();
    const QString today = QString::number(GV_CSYSTEM.KM.SYSDT);
    const QString now = QString::number(rt::clockNow());
    if (request() == ui::InsertRecord) {
        rec.setText(QStringLiteral("NOTE_MODULE"), kb::kModule);
        rec.setText(QStringLiteral("CREATED_BY"), user);
        rec.setText(QStringLiteral("DATE_CREATED"), today);
        rec.setText(QStringLiteral("TIME_CREATED"), now);
        // A new article starts from a template document, kept as the stored text and bytes. If the
        // user leaves it alone, SaveRecord still writes it, because an insert counts as a changed
        // body.
        m_storedText = kb::newArticleDocument();
        m_storedBytes = m_storedText.toUtf8();
        addPreLink();
    } else {
        // The body's read error is held in e and reported with the link errors below. Text and
        // bytes are both kept: the text is compared with the editor's, the bytes with what the
        // table holds at save time.
        store::Error e;
        if (const std::optional<QByteArray> body = kb::readBody(db, articleOid(), &e)) {
            m_storedBytes = *body;
            m_storedText = kb::bodyText(*body);
        }
        const QString oid = articleOid();
        // The braced list runs the four loads before the loop looks at a result, and e from the
        // body read stands last. The first error found is shown and ends the set-up, so an article
        // is not opened for editing with part of its links or body missing.
        for (const store::Error &loaded : { m_links.LOADKEYWORDS(oid), m_links.LOADSECTIONS(oid),
                 m_links.LOADCONTACTS(oid), m_links.LOADCOMPANIES(oid), e })
            if (loaded) {
                rt::message(QStringLiteral("Unable to read the knowledgebase record.|") + errorWords(loaded));
                return rt::Level::Notify;
            }
    }
    // Viewing leaves the last-updated stamps as stored; inserting and changing replace them in the
    // record buffer.
    if (request() != ui::ViewRecord) {
        rec.setText(QStringLiteral("LAST_UPDATED_BY"), user);
        rec.setText(QStringLiteral("DATE_LAST_UPDATED"), today);
        rec.setText(QStringLiteral("TIME_LAST_UPDATED"), now);
    }
    m_editor->setDocumentHtml(m_storedText);
    // A stored article opens in its text; a new one on its topic, the first field.
    if (request() != ui::InsertRecord)
        m_editor->focusDocument();
    // Raises width and height separately to at least 760 by 560: a size hint of 700 by 600 becomes
    // 760 by 600.
    window()->resize(window()->sizeHint().expandedTo(QSize(760, 560)));
    showLists();
    showSystem();
    syncToolbar();
    return rt::Level::Benign;
}

// Builds the tab sheet and fills the member pointers that the other methods use: the editor,
// source and preview widgets, the toolbar, the link lists and the system labels. It must run
// before showLists, showSystem and syncToolbar.
void KnowledgebaseForm::buildSheet()
{
    m_sheet = new QTabWidget;
    m_sheet->setObjectName(QStringLiteral("SHEETEDIT"));
    layout()->addWidget(m_sheet, 1);

    // "&Normal Edit": typeface, size, the toolbar and the editor.
    auto *normal = new QWidget;
    auto *normalLayout = new QVBoxLayout(normal);
    auto *bar = new QHBoxLayout;
    m_typeface = new QComboBox;
    m_typeface->setObjectName(QStringLiteral("FONTNAME"));
    m_typeface->setToolTip(QStringLiteral("Typeface selection"));
    m_typeface->addItems(ui::installedTypefaces());
    // As wide as a usual typeface name, not the longest one installed.
    m_typeface->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_typeface->setMinimumContentsLength(20);
    m_size = new QComboBox;
    m_size->setObjectName(QStringLiteral("FONTSIZE"));
    m_size->setToolTip(QStringLiteral("font size"));
    for (int size : kPointSizes)
        m_size->addItem(QString::number(size), size);
    bar->addWidget(m_typeface);
    bar->addWidget(m_size);
    m_editor = new ui::HtmlEditor;
    m_editor->setObjectName(QStringLiteral("DHTMLEDIT"));
    // A document that names no font shows in the editor's starting typeface and size.
    m_editor->document()->setDefaultFont(QFont(m_typefaceName, 12));
    // Makes one toolbar button bound to an editor command number and its option, and adds it to
    // m_toolbar so that setToolbarEnabled reaches it.
    const auto command
        = [this](const QString &name, const QString &label, int number, int option, bool checkable = false) {
              auto *button = new QToolButton;
              button->setObjectName(name);
              button->setText(label);
              button->setToolTip(label);
              // Needs the object name set above, since the icon is looked up by that name.
              setToolIcon(button);
              button->setCheckable(checkable);
              button->setAutoRaise(true);
              // A click toggles a checkable button by itself, whatever the command did to the
              // text. syncToolbar then sets the button to the state the document reports, and the
              // focus goes back to the text so typing can go on.
              watch(button, [this, number, option] {
                  m_editor->execCommand(number, option);
                  m_editor->focusDocument();
                  syncToolbar();
              });
              m_toolbar.push_back(button);
              return button;
          };
    namespace cmd = ui::HtmlCommand;
    // The order here is the order on screen, and INDENT marks where the second row begins. A
    // button placed before it joins the typeface row, one placed after it the paragraph row.
    QToolButton *buttons[] = {
        command(QStringLiteral("HTMLDELETE"), QStringLiteral("Delete"), cmd::Delete, 0),
        command(QStringLiteral("HTMLCOPY"), QStringLiteral("Copy"), cmd::Copy, 0),
        command(QStringLiteral("HTMLCUT"), QStringLiteral("Cut"), cmd::Cut, 0),
        command(QStringLiteral("HTMLPASTE"), QStringLiteral("Paste"), cmd::Paste, 0),
        command(QStringLiteral("FONTBOLD"), QStringLiteral("Bold"), cmd::Bold, 0, true),
        command(QStringLiteral("FONTITALIC"), QStringLiteral("Italic"), cmd::Italic, 0, true),
        command(QStringLiteral("FONTUNDERLINE"), QStringLiteral("Underline"), cmd::Underline, 0, true),
        command(QStringLiteral("FONTJUSTIFY1"), QStringLiteral("Left align paragraph"), cmd::JustifyLeft, 0, true),
        command(QStringLiteral("FONTJUSTIFY2"), QStringLiteral("Centers paragraph"), cmd::JustifyCenter, 0, true),
        command(QStringLiteral("FONTJUSTIFY3"), QStringLiteral("Right-align paragraph"), cmd::JustifyRight, 0, true),
        command(QStringLiteral("INDENT"), QStringLiteral("Increase Indent"), cmd::Indent, 0),
        command(QStringLiteral("OUTDENT"), QStringLiteral("Decrease Indent"), cmd::Outdent, 0),
        command(QStringLiteral("ORDERLIST1"), QStringLiteral("Insert ordered list"), cmd::OrderedList, 0, true),
        command(QStringLiteral("ORDERLIST2"), QStringLiteral("Insert unordered list"), cmd::UnorderedList, 0, true),
        command(QStringLiteral("BTNFONT"), QStringLiteral("Font selection dialog"), cmd::FontDialog, 0),
        command(QStringLiteral("BTNFIND"), QStringLiteral("Find text"), cmd::Find, 1),
        command(QStringLiteral("BTNUNDO"), QStringLiteral("Undo"), cmd::Undo, 1),
        command(QStringLiteral("BTNREDO"), QStringLiteral("Redo"), cmd::Redo, 1),
        command(QStringLiteral("BTNLINK"), QStringLiteral("Hyperlink"), cmd::Hyperlink, 1),
        command(QStringLiteral("BTNIMAGE"), QStringLiteral("Insert image"), cmd::Image, 1),
    };
    // Printing goes through printDocument rather than a command number, so this button is made
    // without the helper. It still joins m_toolbar to be enabled and disabled with the rest.
    auto *print = new QToolButton;
    print->setObjectName(QStringLiteral("BTNPRINT"));
    print->setText(QStringLiteral("Print"));
    print->setToolTip(QStringLiteral("Print"));
    setToolIcon(print);
    print->setAutoRaise(true);
    watch(print, [this] { m_editor->printDocument(); });
    m_toolbar.push_back(print);
    // The editing commands beside the typeface, the paragraph and insert commands below them: one
    // row would be wider than a 1024-pixel screen.
    auto *paragraph = new QHBoxLayout;
    QHBoxLayout *row = bar;
    // The ten buttons from HTMLDELETE to FONTJUSTIFY3 go beside the typeface. INDENT switches the
    // row, so it and the nine after it go below, followed by Print.
    for (QToolButton *b : buttons) {
        if (b->objectName() == QLatin1String("INDENT"))
            row = paragraph;
        row->addWidget(b);
    }
    paragraph->addWidget(print);
    bar->addStretch();
    paragraph->addStretch();
    normalLayout->addLayout(bar);
    normalLayout->addLayout(paragraph);
    normalLayout->addWidget(m_editor, 1);
    // QComboBox emits activated when the user picks an item, not when code sets the index, so
    // syncToolbar can move the selection without sending a font command back to the editor.
    QObject::connect(m_typeface, &QComboBox::activated, window(), [this](int) {
        m_editor->execCommand(ui::HtmlCommand::SetFontName, 0, rt::clip(m_typeface->currentText()));
        m_editor->focusDocument();
    });
    QObject::connect(m_size, &QComboBox::activated, window(), [this](int index) {
        // The item's data is the point size, which is converted to an HTML font size before the
        // editor gets it.
        m_editor->setHtmlFontSize(ui::htmlSizeOfPointSize(m_size->itemData(index).toInt()));
        m_editor->focusDocument();
    });
    // Lets the buttons and font lists follow the document when its format changes other than
    // through the toolbar.
    QObject::connect(m_editor, &ui::HtmlEditor::formatChanged, window(), [this] { syncToolbar(); });
    // tabChanged compares the tab index with NormalTab, SourceTab and PreviewTab, so these pages
    // must be added in the order those constants are numbered.
    m_sheet->addTab(normal, QStringLiteral("&Normal Edit"));

    // "HTM&L Source" (its own letter: "&Help" takes H) and "&Preview".
    m_source = new QPlainTextEdit;
    m_source->setObjectName(QStringLiteral("HTMLSRC"));
    m_source->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_sheet->addTab(m_source, QStringLiteral("HTM&L Source"));
    m_preview = new ui::HtmlView;
    m_preview->setObjectName(QStringLiteral("OLEHTMLPREVIEW"));
    m_sheet->addTab(m_preview, QStringLiteral("&Preview"));

    // The link lists.
    const auto linkList
        = [this](QGridLayout *grid, int column, const QString &name, const QString &header, LinkKind kind) {
              auto *label = new QLabel(header);
              auto *list = new QListWidget;
              list->setObjectName(name);
              auto *row = new QHBoxLayout;
              addButton(
                  QStringLiteral("ADD") + name, QStringLiteral("Add"), [this, kind] { addLink(kind); }, row);
              addButton(
                  QStringLiteral("REMOVE") + name, QStringLiteral("Remove"), [this, kind] { removeLink(kind); }, row);
              row->addStretch();
              grid->addWidget(label, 0, column);
              grid->addWidget(list, 1, column);
              grid->addLayout(row, 2, column);
              // The list is filed under the numeric value of its kind, which is how showLists,
              // addLink and removeLink reach it.
              m_lists[static_cast<int>(kind)] = list;
          };
    auto *filing = new QWidget;
    auto *filingGrid = new QGridLayout(filing);
    linkList(filingGrid, 0, QStringLiteral("SECTIONLIST"), QStringLiteral("Section"), LinkKind::Section);
    linkList(filingGrid, 1, QStringLiteral("KEYWORDLIST"), QStringLiteral("Keyword"), LinkKind::Keyword);
    m_sheet->addTab(filing, QStringLiteral("&Section/Keyword"));
    auto *people = new QWidget;
    auto *peopleGrid = new QGridLayout(people);
    linkList(peopleGrid, 0, QStringLiteral("CONTACTLIST"), QStringLiteral("Contact Name"), LinkKind::Contact);
    linkList(peopleGrid, 1, QStringLiteral("COMPANYLIST"), QStringLiteral("Company Name"), LinkKind::Company);
    m_sheet->addTab(people, QStringLiteral("Con&tact/Company"));

    // "S&ystem": who created and last changed the article, and when.
    auto *system = new QWidget;
    auto *fields = new QFormLayout(system);
    // showSystem fills these labels by position, so this order must match that of its values
    // array.
    const std::pair<const char *, const char *> shown[]
        = { { "CREATED_BY", "Created by:" }, { "DATE_CREATED", "Date created:" }, { "TIME_CREATED", "Time created:" },
              { "LAST_UPDATED_BY", "Last updated by:" }, { "DATE_LAST_UPDATED", "Date last updated:" },
              { "TIME_LAST_UPDATED", "Time last updated:" } };
    for (const auto &[field, prompt] : shown) {
        auto *value = new QLabel;
        value->setObjectName(QStringLiteral("SHOW_") + QString::fromLatin1(field));
        fields->addRow(QString::fromLatin1(prompt), value);
        m_system.push_back(value);
    }
    m_sheet->addTab(system, QStringLiteral("S&ystem"));

    // Connected last on purpose: QTabWidget emits currentChanged when its first page is added, and
    // tabChanged would then run before the source and preview widgets exist.
    m_tab = NormalTab;
    QObject::connect(m_sheet, &QTabWidget::currentChanged, window(), [this](int index) { tabChanged(index); });
}

// Writes the six stamps to the System tab, dates in the system's date picture and times in @t3. It
// shows the record as it stands when called, so for an insert or a change that includes the stamps
// Init has just set.
void KnowledgebaseForm::showSystem()
{
    const ui::RecordAccess &rec = file().record();
    const QString date = GV_CSYSTEM.FM.DT.str();
    const QString time = QStringLiteral("@t3");
    const QString values[]
        = { rec.text(QStringLiteral("CREATED_BY")), rt::FORMAT(rec.text(QStringLiteral("DATE_CREATED")), date),
              rt::FORMAT(rec.text(QStringLiteral("TIME_CREATED")), time), rec.text(QStringLiteral("LAST_UPDATED_BY")),
              rt::FORMAT(rec.text(QStringLiteral("DATE_LAST_UPDATED")), date),
              rt::FORMAT(rec.text(QStringLiteral("TIME_LAST_UPDATED")), time) };
    // Runs to the number of labels built in buildSheet, so a label added there needs a value here
    // or the index passes the end of the array.
    for (std::size_t i = 0; i < m_system.size(); ++i)
        m_system[i]->setText(values[i].trimmed());
}

// Switches the toolbar buttons and both font lists together. tabChanged turns them off for the
// source and preview pages, where the editor they act on is not in view.
void KnowledgebaseForm::setToolbarEnabled(bool on)
{
    for (QToolButton *b : m_toolbar)
        b->setEnabled(on);
    m_typeface->setEnabled(on);
    m_size->setEnabled(on);
}

// Reads the format state from the editor and copies it to the buttons and font lists. The data
// flows one way, from document to controls, so it can be called after a command or a format
// change.
void KnowledgebaseForm::syncToolbar()
{
    if (!m_editor)
        return;
    namespace cmd = ui::HtmlCommand;
    const auto on = [this](int command) { return m_editor->queryStatus(command) == ui::kHtmlCommandOn; };
    const std::pair<const char *, int> checks[] = { { "FONTUNDERLINE", cmd::Underline }, { "FONTBOLD", cmd::Bold },
        { "FONTITALIC", cmd::Italic }, { "ORDERLIST1", cmd::OrderedList }, { "ORDERLIST2", cmd::UnorderedList } };
    for (const auto &[name, command] : checks)
        if (auto *b = qobject_cast<QAbstractButton *>(control(QString::fromLatin1(name))))
            b->setChecked(on(command));
    // Takes the first alignment that is on, as 1 left, 2 centre, 3 right, or 0 for none. The loop
    // below checks the FONTJUSTIFY button with that number and clears the others, so at most one
    // is down; 0 clears the three.
    m_alignment = on(cmd::JustifyLeft) ? 1 : on(cmd::JustifyCenter) ? 2 : on(cmd::JustifyRight) ? 3 : 0;
    for (int i = 1; i <= 3; ++i)
        if (auto *b = qobject_cast<QAbstractButton *>(control(QStringLiteral("FONTJUSTIFY") + QString::number(i))))
            b->setChecked(m_alignment == i);
    const QString face = m_editor->execCommand(cmd::FontName);
    // An empty answer leaves the last known typeface showing.
    if (!face.isEmpty()) {
        m_typefaceName = face;
        // MatchFixedString ignores case, so "arial" finds "Arial". When nothing matches, findText
        // gives -1, which clears the selection and lets the placeholder set below show the name.
        const QSignalBlocker block(m_typeface);
        // A typeface the screen has not got still names itself.
        m_typeface->setCurrentIndex(m_typeface->findText(face, Qt::MatchFixedString));
        m_typeface->setPlaceholderText(face);
    }
    // An answer that is not a number turns into 0 before the conversion, and a result of 0 or less
    // leaves the size list as it was. A size not in the list gives index -1, which shows no
    // selection.
    const int size = ui::pointSizeOfHtmlSize(m_editor->execCommand(cmd::FontSize).toInt());
    if (size > 0) {
        const QSignalBlocker block(m_size);
        m_size->setCurrentIndex(m_size->findData(size));
    }
}

// Moves the text between editor, source and preview as the user changes tabs. The tab being left
// decides which side holds the newer text, so m_tab is read before it is replaced.
void KnowledgebaseForm::tabChanged(int index)
{
    const int left = m_tab;
    m_tab = index;
    // Source text goes back to the editor only if it was edited. Merely looking at the source does
    // not reload the document.
    const bool fromSource = left == SourceTab && m_source->document()->isModified();
    switch (index) {
    case NormalTab:
        setToolbarEnabled(true);
        if (left == SourceTab && m_editor->busy()) {
            m_sheet->setCurrentIndex(SourceTab);
            return;
        }
        if (fromSource)
            m_editor->setDocumentHtml(m_source->toPlainText());
        break;
    case SourceTab:
        if (m_editor->busy()) {
            rt::message(QStringLiteral("HTML control not ready."), QStringLiteral("Error"), rt::Icon::Exclamation);
            m_sheet->setCurrentIndex(NormalTab);
            m_editor->focusDocument();
            return;
        }
        // Fills the source from the editor and then clears the modified flag, so that only what
        // the user types from here on counts as an edit.
        m_source->setPlainText(m_editor->documentHtml());
        m_source->document()->setModified(false);
        setToolbarEnabled(false);
        break;
    case PreviewTab:
        setToolbarEnabled(false);
        if (left == SourceTab && m_editor->busy()) {
            rt::message(QStringLiteral("HTML control not ready."), QStringLiteral("Error"), rt::Icon::Exclamation);
            m_sheet->setCurrentIndex(SourceTab);
            return;
        }
        // Must come before the preview is filled, because the preview takes its text from the
        // editor and would otherwise show the document without the source edits.
        if (fromSource)
            m_editor->setDocumentHtml(m_source->toPlainText());
        m_preview->setDocumentHtml(m_editor->documentHtml());
        break;
    default:
        break;
    }
}

// Maps a link kind to its queue in m_links and returns it by reference, so callers change the
// queue that SaveRecord later writes. Company leaves the switch and is answered by the last
// return, which also gives every path a value.
KbLinkQueue &KnowledgebaseForm::queue(LinkKind kind)
{
    switch (kind) {
    case LinkKind::Section:
        return m_links.SECTIONQ;
    case LinkKind::Keyword:
        return m_links.KEYWORDQ;
    case LinkKind::Contact:
        return m_links.CONTACTLINKQ;
    case LinkKind::Company:
        break;
    }
    return m_links.COMPANYLINKQ;
}

// Rebuilds the four lists from their queues in queue order, so a list row and a queue index mean
// the same entry; removeLink depends on that.
void KnowledgebaseForm::showLists()
{
    for (LinkKind kind : { LinkKind::Section, LinkKind::Keyword, LinkKind::Contact, LinkKind::Company }) {
        QListWidget *list = m_lists[static_cast<int>(kind)];
        // Read before clear(), which drops the selection. The row is then held within the new
        // count: with three entries and row 2 removed, row 2 becomes 1. With no selection, -1
        // becomes 0.
        const int row = list->currentRow();
        list->clear();
        for (const KbLinkEntry &entry : queue(kind))
            list->addItem(rt::clip(entry.name));
        if (list->count() > 0)
            list->setCurrentRow(qBound(0, row, list->count() - 1));
    }
}

// Links a new article to the record the form was opened from. It reads whatever row is in the
// KM_CTRL, KM_CONTACT or KM_COMPANY buffer, so the caller must have the right row there before the
// form opens.
void KnowledgebaseForm::addPreLink()
{
    abc::Context &db = kmsys::records(context());
    switch (m_preLink) {
    case kb::PreLink::Section:
    case kb::PreLink::Keyword: {
        const auto &ctrl = kmdata::Access_KM_CTRL(db).rec<kmdata::KM_CTRL_Record>();
        // Sections and keywords are both KM_CTRL rows, told apart here only by the queue they go
        // to. The name is cut to its first 30 characters, as in addLink.
        addSortedLink(m_preLink == kb::PreLink::Section ? m_links.SECTIONQ : m_links.KEYWORDQ,
            ctrl.DESC1.str().left(30), ctrl.OID.str());
        break;
    }
    case kb::PreLink::Contact: {
        const auto &kmc = kmdata::Access_KM_CONTACT(db).rec<kmdata::KM_CONTACT_Record>();
        addSortedLink(m_links.CONTACTLINKQ, kmc.NAME1.str(), kmc.OID.str());
        break;
    }
    case kb::PreLink::Company: {
        const auto &kmb = kmdata::Access_KM_COMPANY(db).rec<kmdata::KM_COMPANY_Record>();
        addSortedLink(m_links.COMPANYLINKQ, kmb.COMPANY_NAME.str(), kmb.OID.str());
        break;
    }
    case kb::PreLink::None:
        break;
    }
}

// Runs a lookup window and takes the chosen row from that table's buffer into the queue. Nothing
// is stored until SaveRecord writes the queues.
void KnowledgebaseForm::addLink(LinkKind kind)
{
    ui::WindowContext &c = context();
    abc::Context &db = kmsys::records(c);
    // The lookup is asked to select through GLOBALREQUEST and answers through GLOBALRESPONSE. The
    // request is reset afterwards so that a later window does not start with a selection request
    // left over.
    c.GLOBALREQUEST() = ui::SelectRecord;
    switch (kind) {
    case LinkKind::Section:
    case LinkKind::Keyword:
        Valid_KmControlDesc(c, QString(), kind == LinkKind::Section ? QStringLiteral("MC3") : QStringLiteral("MC4"));
        break;
    case LinkKind::Contact:
        Valid_Contact(c);
        break;
    case LinkKind::Company:
        Valid_CompanyProfile(c);
        break;
    }
    const bool chosen = c.GLOBALRESPONSE() == ui::RequestCompleted;
    c.GLOBALREQUEST() = ui::NoRequest;
    // Without a choice the table buffer may hold an unrelated row, so it is not read. The focus
    // returns to the Add button that was pressed.
    if (!chosen) {
        if (QWidget *button = control(QStringLiteral("ADD") + m_lists[static_cast<int>(kind)]->objectName()))
            button->setFocus();
        return;
    }
    if (kind == LinkKind::Contact) {
        const auto &kmc = kmdata::Access_KM_CONTACT(db).rec<kmdata::KM_CONTACT_Record>();
        addSortedLink(queue(kind), kmc.NAME1.str(), kmc.OID.str());
    } else if (kind == LinkKind::Company) {
        const auto &kmb = kmdata::Access_KM_COMPANY(db).rec<kmdata::KM_COMPANY_Record>();
        addSortedLink(queue(kind), kmb.COMPANY_NAME.str(), kmb.OID.str());
    } else {
        const auto &ctrl = kmdata::Access_KM_CTRL(db).rec<kmdata::KM_CTRL_Record>();
        addSortedLink(queue(kind), ctrl.DESC1.str().left(30), ctrl.OID.str());
    }
    showLists();
}

// Drops the selected entry from the queue and redraws. The stored link stays until the article is
// saved.
void KnowledgebaseForm::removeLink(LinkKind kind)
{
    KbLinkQueue &q = queue(kind);
    // An empty queue has to leave here: the upper bound below would be -1, under the lower bound
    // of 0. The messages are indexed by kind and must follow the numbering of LinkKind.
    if (q.empty()) {
        static const QString empty[]
            = { QStringLiteral("No Section to remove."), QStringLiteral("No keyword to remove."),
                  QStringLiteral("No contact to remove."), QStringLiteral("No company to remove.") };
        rt::message(empty[static_cast<int>(kind)]);
        return;
    }
    QListWidget *list = m_lists[static_cast<int>(kind)];
    const int row = qBound(0, list->currentRow(), static_cast<int>(q.size()) - 1);
    q.erase(q.begin() + row);
    showLists();
}

QString KnowledgebaseForm::currentText() const
{
    // Edits made in the source tab win when OK is pressed there.
    if (m_tab == SourceTab)
        return m_source->toPlainText();
    return m_editor->documentHtml();
}

// A view request completes without checking or saving. Otherwise the editor must be ready, since
// SaveRecord reads the text from it, and the topic check must pass before the base carries on.
rt::Level KnowledgebaseForm::TakeCompleted()
{
    if (request() == ui::ViewRecord) {
        post(ui::RequestCompleted);
        return rt::Level::Benign;
    }
    if (m_editor->busy()) {
        rt::message(QStringLiteral("Html editor control not ready."), rt::kInformationWindow, rt::Icon::Exclamation);
        return rt::Level::Notify;
    }
    if (!named({ QStringLiteral("SUBJECT1") }))
        return rt::Level::Notify;
    return FormWindow::TakeCompleted();
}

// The body and the links are written in the unit that writes the article row.
ui::FileResult KnowledgebaseForm::SaveRecord()
{
    const QString text = currentText();
    // An untouched article keeps its stored bytes, and a changed one's body is written only when
    // the user changed it: then never over another user's change of it since it was read.
    const bool changing = request() == ui::ChangeRecord;
    // An insert always writes its body. A change writes only when the text differs from the text
    // last read: if just the topic was edited, the body is neither compared nor written, and only
    // links and row are saved.
    const bool bodyChanged = !changing || text != m_storedText;
    const QByteArray body = text == m_storedText ? m_storedBytes : rt::clip(text).toUtf8();
    abc::Context &db = kmsys::records(context());
    store::Transaction unit(db.session(), { kmdata::Access_HV_NOTE_MEMO(db).fileName() });
    const QString oid = articleOid();
    // One error variable runs through the save. Each step is skipped once it is set, so the first
    // failure is the one reported and the commit is not reached.
    store::Error e = unit.error();
    if (!e && changing && bodyChanged) {
        const std::optional<QByteArray> stored = kb::readBody(db, oid, &e);
        // Compares the bytes stored now with those read earlier; a missing body counts as empty. A
        // difference means another user saved in between, so the save is refused before anything
        // is written, and the flag tells ShowStored to reload the body.
        m_bodyChangedByAnother = !e && stored.value_or(QByteArray()) != m_storedBytes;
        if (m_bodyChangedByAnother)
            return ui::FileResult { rt::FileErrorCode::RecordChangedByAnotherStation,
                rt::fileErrorText(rt::FileErrorCode::RecordChangedByAnotherStation), {} };
    }
    if (!e && bodyChanged)
        e = kb::writeBody(db, oid, body);
    for (auto save :
        { &CKBLINKOBJ::SAVEKEYWORDS, &CKBLINKOBJ::SAVESECTIONS, &CKBLINKOBJ::SAVECONTACTS, &CKBLINKOBJ::SAVECOMPANIES })
        if (!e)
            e = (m_links.*save)(oid);
    ui::FileResult r;
    if (!e) {
        // The row goes last, after body and links, and the commit follows only if it was accepted.
        // A refused row returns its own result, without the message below. The OID was read before
        // this point, so it must already be in the record buffer.
        r = FormWindow::SaveRecord();
        if (!r.ok())
            return r;
        e = unit.commit();
    }
    if (e) {
        rt::message(QStringLiteral("Unable to create knowledgebase record.|") + errorWords(e));
        return ui::fileResult(e, true);
    }
    return r;
}

void KnowledgebaseForm::ShowStored()
{
    // The body as stored now, after a save refused over another user's change of it; what was
    // typed in it stays when only the row was changed.
    if (!std::exchange(m_bodyChangedByAnother, false))
        return;
    store::Error e;
    const std::optional<QByteArray> body = kb::readBody(kmsys::records(context()), articleOid(), &e);
    // If the read fails, the stored copies and the typed text stay as they were. The next save
    // then compares with the old bytes and is refused again if the body still differs.
    if (e)
        return;
    // The fresh bytes become the new base for comparison, so a further save is measured against
    // the other user's version instead of being refused for the same change. The text in the
    // editor is replaced.
    m_storedBytes = body.value_or(QByteArray());
    m_storedText = kb::bodyText(m_storedBytes);
    m_editor->setDocumentHtml(m_storedText);
}

// Asks for confirmation, then deletes links and row in one transaction. Declining returns with no
// response set, so the caller does not see a completed request.
void KnowledgebaseForm::removeArticle()
{
    if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
        return;
    abc::Context &db = kmsys::records(context());
    store::Error e = m_links.INIT();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    store::Transaction unit(db.session());
    if (!e)
        e = unit.error();
    if (!e)
        e = m_links.DELETELINKS(articleOid());
    if (!e) {
        // A failed row delete is turned into a store::Error, so that it shares the commit check
        // and the report below with the other steps.
        const ui::FileResult r = file().remove();
        if (!r.ok())
            e = store::Error::of(r.code, file().label(), r.text);
    }
    if (!e)
        e = unit.commit();
    // Reached on success and failure alike, and before the error is shown, so the wait cursor does
    // not stay up over the message.
    QApplication::restoreOverrideCursor();
    if (e) {
        // Undoes the link deletion if a later step failed, so the article does not remain without
        // its links.
        unit.rollback();
        errors().ThrowFile(rt::Msg::DeleteFailed, file().label(), rt::FileError::of(e.code, e.driverText));
        return;
    }
    // Set only after the commit, so a completed response means the article is gone from the
    // tables.
    setResponse(ui::RequestCompleted);
}

void UpdateKnowledgebase(ui::WindowContext &context, kb::PreLink preLink)
{
    // Declared before the form, which is given it by reference, so it is destroyed after the form.
    ui::TableRows rows(kmdata::Relate_HV_NOTES(kmsys::records(context)));
    KnowledgebaseForm form(context, rows, preLink);
    form.run();
}
