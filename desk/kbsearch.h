#pragma once

#include "desk/knowledgebase.h"
#include "platform/ui/window.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// Q_Knowledgebase: finds articles by a text in their topic, their body or both, reading a slice
// of articles at a time; "Go to" opens the found article.
class KnowledgebaseSearch : public ui::WindowManager
{
public:
    explicit KnowledgebaseSearch(ui::WindowContext &context);
    ~KnowledgebaseSearch() override;

    rt::Level Init() override;
    void Kill() override;

    bool searching() const { return m_search != nullptr; }
    // The result rows as shown: topic, date created, matched field.
    QStringList resultRow(int row) const;
    int resultCount() const;
    void selectResult(int row);

private:
    void start();
    void slice();
    void finish();
    void goTo();

    std::unique_ptr<kb::Search> m_search;
    std::vector<kb::SearchHit> m_hits;
    QTableWidget *m_list = nullptr;
    QCheckBox *m_topic = nullptr;
    QCheckBox *m_text = nullptr;
    QComboBox *m_mode = nullptr;
    QLineEdit *m_string = nullptr;
    QLabel *m_count = nullptr;
    bool m_cursorSet = false;
};
