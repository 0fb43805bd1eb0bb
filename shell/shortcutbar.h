#pragma once

#include <QDockWidget>

class CMENUBUILDER;
class QTreeWidget;

// The navigation pane: the user's shortcut list; a left-button click runs the shortcut's command.
// The original's LAN chat among running copies is not offered: its peers are unauthenticated.
class ShortCutBar : public QDockWidget
{
public:
    ShortCutBar(CMENUBUILDER &builder, QWidget *parent = nullptr);

    QTreeWidget *list() const { return m_list; }
    // Runs the shortcut in that row; one whose item is no longer in the tree does nothing.
    void runRow(int row);

private:
    CMENUBUILDER &m_builder;
    QTreeWidget *m_list = nullptr;
};
