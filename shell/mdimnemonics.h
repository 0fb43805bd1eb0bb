#pragma once

#include <QObject>

class QMenuBar;
class QWidget;

namespace shell
{

// Gives the active document window's own Alt+letter keys ("&Change", a tab's "B&y Description")
// precedence over the main menu's, as the desktop's MDI does; the menu keeps every letter the
// window does not use, and F10 opens the menu whatever window is active.
class MdiMnemonics : public QObject
{
public:
    explicit MdiMnemonics(QMenuBar *menu, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenuBar *m_menu = nullptr;
    bool m_pressPending = false;
};

} // namespace shell
