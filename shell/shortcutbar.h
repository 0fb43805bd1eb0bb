#pragma once

#include <QDockWidget>

class CMENUBUILDER;
class QTreeWidget;

namespace kmsys
{
class ChatPanel;
}

// The navigation pane: the user's shortcut list, where a left-button click runs the shortcut's
// command, and "Users", the chat with the other copies logged in to this installation.
class ShortCutBar : public QDockWidget
{
public:
    ShortCutBar(CMENUBUILDER &builder, QWidget *parent = nullptr);

    QTreeWidget *list() const { return m_list; }
    kmsys::ChatPanel *chat() const { return m_chat; }
    // Runs the shortcut in that row; one whose item is no longer in the tree does nothing.
    void runRow(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    CMENUBUILDER &m_builder;
    QTreeWidget *m_list = nullptr;
    kmsys::ChatPanel *m_chat = nullptr;
};
