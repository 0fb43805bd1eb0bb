#pragma once

#include <QTabWidget>

#include <utility>
#include <vector>

class QComboBox;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace ui
{

class HtmlEditor;
class HtmlView;

// The three pages of an HTML composing window: the editor with its toolbar (typeface, size and
// the editing commands), the HTML source and a preview. The toolbar follows the format at the
// caret. Edits made on the source page win over the editor: leaving the page, or reading the
// document while it is shown, takes the source as the document when it was changed there.
class HtmlPages : public QTabWidget
{
    Q_OBJECT
public:
    static constexpr int kEditPage = 0;
    static constexpr int kSourcePage = 1;
    static constexpr int kPreviewPage = 2;

    HtmlPages(
        const QString &editTitle, const QString &sourceTitle, const QString &previewTitle, QWidget *parent = nullptr);

    HtmlEditor *editor() const { return m_editor; }
    QPlainTextEdit *source() const { return m_source; }
    HtmlView *preview() const { return m_preview; }
    QWidget *toolbar() const { return m_toolbar; }
    // The edit page's rows: toolbar, then the editor; a window puts rows of its own in between.
    QVBoxLayout *editLayout() const { return m_editLayout; }

    void setDocumentHtml(const QString &html);
    // The document as it stands, the source page's text when that was changed.
    QString documentHtml();
    void setReadOnly(bool readOnly);
    // Shows the states at the caret on the toolbar.
    void readState();

private:
    void buildToolbar();
    void pageChanged(int index);
    void takeSource();

    QVBoxLayout *m_editLayout = nullptr;
    QWidget *m_toolbar = nullptr;
    QComboBox *m_faces = nullptr;
    QComboBox *m_sizes = nullptr;
    HtmlEditor *m_editor = nullptr;
    QPlainTextEdit *m_source = nullptr;
    HtmlView *m_preview = nullptr;
    std::vector<std::pair<QToolButton *, int>> m_toggles;
    int m_previous = kEditPage;
    QString m_shownSource;
};

} // namespace ui
