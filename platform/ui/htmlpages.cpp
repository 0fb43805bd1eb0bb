/*
 * Holds one HTML document behind three tabs: the editor owns it, and the source and preview pages
 * are filled from it when they come up. Changing tabs runs pageChanged, which first hands text
 * typed on the source page back to the editor and then fills the page being entered. m_shownSource
 * remembers the source text as the box last gave it, so a plain comparison tells whether the user
 * changed it. Toolbar clicks reach the editor as numbered commands, and readState brings the
 * format at the cursor back to the buttons and boxes.
 */
#include "platform/ui/htmlpages.h"

#include "platform/ui/htmleditor.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QIcon>
#include <QPlainTextEdit>
#include <QToolButton>

namespace ui
{

HtmlPages::HtmlPages(const QString &editTitle, const QString &sourceTitle, const QString &previewTitle, QWidget *parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("EditSheet"));
    auto *edit = new QWidget(this);
    m_editLayout = new QVBoxLayout(edit);
    buildToolbar();
    m_toolbar->setParent(edit);
    m_editLayout->addWidget(m_toolbar);
    m_editor = new HtmlEditor(edit);
    m_editor->setObjectName(QStringLiteral("Editor"));
    m_editLayout->addWidget(m_editor, 1);
    // The three addTab calls must keep this order, because kEditPage, kSourcePage and kPreviewPage
    // are the indexes 0, 1 and 2 they produce.
    addTab(edit, editTitle);

    m_source = new QPlainTextEdit(this);
    m_source->setObjectName(QStringLiteral("Source"));
    addTab(m_source, sourceTitle);
    m_preview = new HtmlView(this);
    m_preview->setObjectName(QStringLiteral("Preview"));
    addTab(m_preview, previewTitle);

    // activated comes only from the user's choice, not from setCurrentIndex, so readState can move
    // the boxes without sending a command back to the editor.
    connect(m_faces, &QComboBox::activated, this, [this](int) {
        m_editor->execCommand(HtmlCommand::SetFontName, 0, m_faces->currentText().left(32));
        m_editor->focusDocument();
    });
    connect(m_sizes, &QComboBox::activated, this, [this](int) {
        // The item's data is a point size and the editor wants an HTML size: choosing 18 sends 5.
        m_editor->setHtmlFontSize(htmlSizeOfPointSize(m_sizes->currentData().toInt()));
        m_editor->focusDocument();
    });
    // Connected after the pages are in: adding the first tab already emits currentChanged, and
    // pageChanged uses m_editor and the other pages.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { pageChanged(index); });
    connect(m_editor, &HtmlEditor::formatChanged, this, [this] { readState(); });
}

void HtmlPages::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    auto *tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    m_faces = new QComboBox(m_toolbar);
    m_faces->setObjectName(QStringLiteral("Typeface"));
    m_faces->setToolTip(QStringLiteral("Typeface selection"));
    m_faces->addItems(installedTypefaces());
    tools->addWidget(m_faces);
    m_sizes = new QComboBox(m_toolbar);
    m_sizes->setObjectName(QStringLiteral("FontSize"));
    m_sizes->setToolTip(QStringLiteral("font size"));
    for (int html = 1; html <= 7; ++html)
        m_sizes->addItem(QString::number(pointSizeOfHtmlSize(html)), pointSizeOfHtmlSize(html));
    // Index 2 is HTML size 3, shown as 12, which is the size of text that has none of its own.
    m_sizes->setCurrentIndex(2);
    tools->addWidget(m_sizes);
    struct Tool {
        const char *name;
        const char *tip;
        const char *icon; // the desktop theme's name
        const char *label; // shown when the theme has no such icon
        int command;
        int option;
        bool toggles;
    };
    using C = int;
    namespace H = HtmlCommand;
    // One row makes one button, in this order. Rows with toggles set become checkable and go into
    // m_toggles, so their command must be one whose on or off state queryStatus can tell.
    const Tool toolList[] = { { "Delete", "Delete", "edit-delete", "Del", C(H::Delete), 0, false },
        { "Copy", "Copy", "edit-copy", "Copy", C(H::Copy), 0, false },
        { "Cut", "Cut", "edit-cut", "Cut", C(H::Cut), 0, false },
        { "Paste", "Paste", "edit-paste", "Paste", C(H::Paste), 0, false },
        { "Bold", "Bold", "format-text-bold", "B", C(H::Bold), 0, true },
        { "Italic", "Italic", "format-text-italic", "I", C(H::Italic), 0, true },
        { "Underline", "Underline", "format-text-underline", "U", C(H::Underline), 0, true },
        { "AlignLeft", "Left align paragraph", "format-justify-left", "Left", C(H::JustifyLeft), 0, true },
        { "AlignCenter", "Centers paragraph", "format-justify-center", "Centre", C(H::JustifyCenter), 0, true },
        { "AlignRight", "Right-align paragraph", "format-justify-right", "Right", C(H::JustifyRight), 0, true },
        { "OrderedList", "Insert ordered list", "format-list-ordered", "1.", C(H::OrderedList), 0, true },
        { "UnorderedList", "Insert unordered list", "format-list-unordered", "*", C(H::UnorderedList), 0, true },
        { "Indent", "Increase Indent", "format-indent-more", ">>", C(H::Indent), 0, false },
        { "Outdent", "Decrease Indent", "format-indent-less", "<<", C(H::Outdent), 0, false },
        { "FontDialog", "Font selection dialog", "preferences-desktop-font", "Font", C(H::FontDialog), 0, false },
        { "Find", "Find text", "edit-find", "Find", C(H::Find), 1, false },
        { "Undo", "Undo", "edit-undo", "Undo", C(H::Undo), 1, false },
        { "Redo", "Redo", "edit-redo", "Redo", C(H::Redo), 1, false },
        { "Hyperlink", "Hyperlink", "insert-link", "Link", C(H::Hyperlink), 1, false },
        { "Image", "Insert image", "insert-image", "Image", C(H::Image), 1, false } };
    const auto dress = [](QToolButton *b, const char *icon, const char *label) {
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(icon));
        if (themed.isNull())
            b->setText(QString::fromLatin1(label));
        else
            b->setIcon(themed);
    };
    for (const Tool &t : toolList) {
        auto *b = new QToolButton(m_toolbar);
        b->setObjectName(QString::fromLatin1(t.name));
        b->setToolTip(QString::fromLatin1(t.tip));
        dress(b, t.icon, t.label);
        b->setCheckable(t.toggles);
        // Copied out of the row because toolList is gone by the time the button is clicked.
        const int command = t.command;
        const int option = t.option;
        connect(b, &QToolButton::clicked, this, [this, command, option] {
            m_editor->execCommand(command, option);
            m_editor->focusDocument();
            // A click flips a checkable button by itself, whatever the command did. Reading the
            // states again puts it right, for example when "Left" is clicked on a paragraph that
            // stays left-aligned.
            readState();
        });
        if (t.toggles)
            m_toggles.push_back({ b, command });
        tools->addWidget(b);
    }
    // Made outside the list because it calls printDocument and has no command number.
    auto *print = new QToolButton(m_toolbar);
    print->setObjectName(QStringLiteral("Print"));
    print->setToolTip(QStringLiteral("Print"));
    dress(print, "document-print", "Print");
    connect(print, &QToolButton::clicked, this, [this] { m_editor->printDocument(); });
    tools->addWidget(print);
    tools->addStretch();
}

void HtmlPages::setDocumentHtml(const QString &html)
{
    m_editor->setDocumentHtml(html);
    if (currentIndex() == kSourcePage) {
        m_source->setPlainText(html);
        // Read back from the box, not copied from html: "a\r\nb" comes back as "a\nb", and
        // comparing with the original would look like an edit.
        m_shownSource = m_source->toPlainText();
    }
}

// Not const: on the source page it first moves changed text into the editor, so the answer
// includes what was just typed.
QString HtmlPages::documentHtml()
{
    if (currentIndex() == kSourcePage)
        takeSource();
    return m_editor->documentHtml();
}

void HtmlPages::setReadOnly(bool readOnly)
{
    m_editor->setReadOnly(readOnly);
    m_source->setReadOnly(readOnly);
    m_toolbar->setEnabled(!readOnly && currentIndex() == kEditPage);
}

void HtmlPages::pageChanged(int index)
{
    // The signal gives only the new page, so the one being left is remembered here. m_previous is
    // updated before the early return below, or leaving the source page would go unnoticed.
    const int previous = m_previous;
    m_previous = index;
    m_toolbar->setEnabled(index == kEditPage && !m_editor->isReadOnly());
    if (index == kSourcePage) {
        m_source->setPlainText(m_editor->documentHtml());
        m_shownSource = m_source->toPlainText();
        return;
    }
    // Must come before the preview is filled, or going from source to preview would show the
    // document without the typed changes.
    if (previous == kSourcePage)
        takeSource();
    if (index == kPreviewPage)
        m_preview->setDocumentHtml(m_editor->documentHtml());
}

// The text box shows line ends as it keeps them: an unchanged source leaves the document as it
// was, byte for byte.
void HtmlPages::takeSource()
{
    if (m_source->toPlainText() != m_shownSource)
        m_editor->setDocumentHtml(m_source->toPlainText());
    // The text just taken becomes the new baseline, so a second call without typing leaves the
    // editor alone.
    m_shownSource = m_source->toPlainText();
}

void HtmlPages::readState()
{
    // setChecked does not emit clicked, so showing a state here runs no command.
    for (const auto &[button, command] : m_toggles)
        button->setChecked(m_editor->queryStatus(command) == kHtmlCommandOn);
    const QString face = m_editor->execCommand(HtmlCommand::FontName);
    if (!face.isEmpty() && m_faces->currentText() != face) {
        const int i = m_faces->findText(face);
        // A typeface that is not in the list leaves the box as it was.
        if (i >= 0)
            m_faces->setCurrentIndex(i);
    }
    // A size text of "5" gives 18 points and selects index 4. An empty or unreadable text becomes
    // 0, for which there is no point size, and the box stays.
    const int points = pointSizeOfHtmlSize(m_editor->execCommand(HtmlCommand::FontSize).toInt());
    if (points > 0)
        m_sizes->setCurrentIndex(m_sizes->findData(points));
}

} // namespace ui
