#pragma once

#include <QObject>

class QWidget;

namespace shell
{

// Gives the active document window's own Alt+letter keys ("&Change", a tab's "B&y Description")
// precedence over the main menu's, as the desktop's MDI does; the menu keeps every letter the
// window does not use.
class MdiMnemonics : public QObject
{
public:
    explicit MdiMnemonics(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_pressPending = false;
};

} // namespace shell
