#pragma once

#include "desk/knowledgebase.h"
#include "platform/ui/browse.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"

#include <QSize>

#include <array>
#include <cstdint>
#include <vector>

class QTableWidget;

namespace ui
{
class HtmlView;
} // namespace ui

namespace kb
{

// What tells the five lists apart: the plain list first, then the views by section, keyword,
// contact and company.
struct ViewKind {
    QString procedure;
    QString title;
    std::int16_t linkType = 0;
    PreLink preLink = PreLink::None;
    std::array<std::int32_t, 3> rights {}; // insert, change, delete
};
const std::array<ViewKind, 5> &views();

// Asks the right of an action; on refusal shows the no-access box and answers false.
bool actionAllowed(std::int32_t actionRight);

// Sizes a list window as designed, or larger when its controls need it.
void showAtDesignedSize(ui::WindowManager &window, const QSize &designed);

// Shows an article's body in a viewer (empty when it has none).
void previewArticle(abc::Context &db, const QString &article, ui::HtmlView &view);

} // namespace kb

// BrowseKnowledgebase: every article by topic or by date created, with a preview.
class KnowledgebaseList : public ui::WindowManager
{
public:
    explicit KnowledgebaseList(ui::WindowContext &context);

    rt::Level Init() override;
    rt::Level TakeAccepted(const QString &control) override;
    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override;

    ui::BrowseClass &browse() { return m_browse; }
    ui::HtmlView *viewer() const { return m_preview; }

private:
    void preview();

    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    ui::HtmlView *m_preview = nullptr;
};

// The articles of one section, keyword, contact or company: the group list, the topic list of
// the selected group and a preview.
class KnowledgebaseGroupView : public ui::WindowManager
{
public:
    KnowledgebaseGroupView(ui::WindowContext &context, const kb::ViewKind &kind);

    rt::Level Init() override;
    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override;

    ui::BrowseClass &groups() { return m_browse; }
    QStringList topics() const;
    int selectedTopic() const;
    void selectTopic(int row);
    QString previewText() const;

private:
    void groupChanged();
    void rebuild();
    void showPosition(int row);
    void previewRow(int row);
    bool readSelected();
    void callForm(std::int32_t request, kb::PreLink preLink);
    void insertArticle();
    void changeArticle();
    void deleteArticle();

    const kb::ViewKind &m_kind;
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    QString m_group;
    std::vector<kb::Topic> m_articles;
    QTableWidget *m_topics = nullptr;
    ui::HtmlView *m_preview = nullptr;
};
