#pragma once

#include <QToolBar>

#include <cstdint>
#include <memory>
#include <vector>

class CMENUBUILDER;
class QMainWindow;
class QToolButton;

namespace ui
{
class WindowContext;
}

// User event kmsys posts to the toolbar window after the user changed the toolbar list.
constexpr int kToolbarListChanged = 1187;

// The toolbar window: one flat icon button per entry of the user's toolbar list, docked at the top
// or the bottom of the frame, on a context (thread) of its own whose number is kept in
// GV_THREAD_TOOLBAR1. Where it was docked carries over to its next start (registry subkey
// "Toolbar1": "Docked" 2 top, 8 bottom, and "xPos").
class ToolbarWin1 : public QToolBar
{
public:
    static constexpr int kFirstX = 6;
    static constexpr int kButtonStep = 22;
    static constexpr int kButtonWidth = 24;
    static constexpr int kButtonHeight = 22;

    // Builds the buttons and docks itself in `frame` as the registry says; `frameWidth` is the
    // frame's width as the frame recorded it.
    ToolbarWin1(CMENUBUILDER &builder, QMainWindow *frame, int frameWidth);
    ~ToolbarWin1() override;

    int threadNo() const;
    // Reloads the user's list and builds the buttons again (user event 1187).
    void rebuild();
    // Runs the command of the button with that control number; a button whose item is not loaded
    // does nothing.
    void press(std::int32_t control);
    // Writes "xPos" and "Docked"; the frame calls it as it closes.
    void savePosition();

    const std::vector<QToolButton *> &buttons() const { return m_buttons; }
    int rowWidth() const { return m_width; }
    std::int32_t firstControl() const { return m_firstControl; }

private:
    void buildButtons();

    CMENUBUILDER &m_builder;
    QMainWindow *m_frame;
    QWidget *m_row = nullptr;
    std::unique_ptr<ui::WindowContext> m_context;
    std::vector<QToolButton *> m_buttons;
    std::int32_t m_firstControl = 1;
    std::int32_t m_lastControl = 0;
    std::int32_t m_nextControl = 1;
    int m_nextX = kFirstX;
    int m_width = kFirstX;
    bool m_saved = false;
};
