#pragma once

#include "desk/kblinks.h"
#include "desk/knowledgebase.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"

#include <QByteArray>

#include <array>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

namespace ui
{
class HtmlEditor;
class HtmlView;
} // namespace ui

// UpdateKnowledgebase: the topic, the HTML document (editor, source and preview tabs), the four
// link lists and who created and changed the article. OK writes the article row, its body and
// its links in one unit; a delete removes row, body and links in one unit.
class KnowledgebaseForm : public ui::FormWindow
{
public:
    enum Tab { NormalTab, SourceTab, PreviewTab, FilingTab, PeopleTab, SystemTab };
    enum class LinkKind { Section, Keyword, Contact, Company };

    KnowledgebaseForm(ui::WindowContext &context, ui::TableRows &rows, kb::PreLink preLink);
    ~KnowledgebaseForm() override;

    rt::Level Init() override;
    rt::Level TakeCompleted() override;
    ui::FileResult SaveRecord() override;
    void ShowStored() override;

    ui::HtmlEditor *editor() const { return m_editor; }
    QPlainTextEdit *source() const { return m_source; }
    ui::HtmlView *preview() const { return m_preview; }
    QTabWidget *sheet() const { return m_sheet; }
    KbLinkQueue &queue(LinkKind kind);
    int alignment() const { return m_alignment; }

private:
    QString articleOid() const;
    void buildSheet();
    void showSystem();
    void showLists();
    void setToolbarEnabled(bool on);
    void syncToolbar();
    void tabChanged(int index);
    void addPreLink();
    void addLink(LinkKind kind);
    void removeLink(LinkKind kind);
    QString currentText() const;
    void removeArticle();

    CKBLINKOBJ m_links;
    kb::PreLink m_preLink;
    QString m_storedText;
    QByteArray m_storedBytes;
    // The last save was refused because another user changed the body since it was read.
    bool m_bodyChangedByAnother = false;
    QString m_typefaceName = QStringLiteral("Times New Roman");
    int m_alignment = 0;
    int m_tab = NormalTab;
    QTabWidget *m_sheet = nullptr;
    ui::HtmlEditor *m_editor = nullptr;
    QPlainTextEdit *m_source = nullptr;
    ui::HtmlView *m_preview = nullptr;
    QComboBox *m_typeface = nullptr;
    QComboBox *m_size = nullptr;
    std::vector<QToolButton *> m_toolbar;
    std::array<QListWidget *, 4> m_lists {};
    std::vector<QLabel *> m_system;
};
