#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace ui
{

// What every long run shows: its text lines, a progress bar, the counter slots "Sent:" and "Error:"
// (four digits) with the percentage done, and Cancel. A window chooses the parts it shows.
class ProgressPanel
{
public:
    struct Parts {
        int lines = 1;
        bool bar = true;
        bool counters = false;
    };
    // Makes the Cancel button into `row` (nullptr: where the window puts its buttons).
    using CancelButton = std::function<QAbstractButton *(QBoxLayout *row)>;

    // Lays the parts into `into`; no Cancel when `cancel` is empty. The first line is named "Text",
    // the bar "Progress", the counters "SEND", "NOTSEND" and "PROGRESS_PCTTEXT".
    void build(QWidget *parent, QBoxLayout *into, const Parts &parts, const CancelButton &cancel);

    void setLine(int line, const QString &text);
    // A line painted at once, for work that handles no events while it runs.
    void paintLine(int line, const QString &text);
    void clearLines();
    // `done` of `total`; a total of 0 shows a busy bar.
    void setProgress(qint64 done, qint64 total);
    void setCounters(qint64 sent, qint64 errors, qint64 done, qint64 total);

    QLabel *line(int line) const;
    QAbstractButton *cancelButton() const { return m_cancel; }

private:
    std::vector<QLabel *> m_lines;
    QProgressBar *m_bar = nullptr;
    QLabel *m_sent = nullptr;
    QLabel *m_errors = nullptr;
    QLabel *m_percent = nullptr;
    QAbstractButton *m_cancel = nullptr;
};

// The progress panel in a small window of its own, for work that runs on the GUI thread and asks
// between its slices whether Cancel was pressed (which is also when the window repaints). Closing
// the window counts as Cancel.
class ProgressDialog
{
public:
    // No Cancel when `cancelText` is empty: the work cannot stop.
    ProgressDialog(
        QWidget *parent, const QString &objectName, const ProgressPanel::Parts &parts, const QString &cancelText);
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog &) = delete;
    ProgressDialog &operator=(const ProgressDialog &) = delete;

    // Shows the window under `title` with empty lines.
    void open(const QString &title);
    ProgressPanel &panel() { return m_panel; }
    const ProgressPanel &panel() const { return m_panel; }
    // Lets the window repaint and answer; true when Cancel was pressed since the last call.
    bool cancelPressed();
    void close();

    QDialog *dialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<QDialog> m_dialog;
    ProgressPanel m_panel;
    bool m_pressed = false;
};

} // namespace ui
