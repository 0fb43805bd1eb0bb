#pragma once

#include "platform/rt/messages.h"

#include <memory>

class QMessageBox;
class QWidget;

namespace ui
{

// Shows the message service's boxes as QMessageBox and its file choices as QFileDialog. A call
// from another thread is carried out on the GUI thread, and the caller waits for the answer.
class MessageBoxPresenter : public rt::MessagePresenter
{
public:
    rt::Button present(const rt::MessageRequest &request) override;
    std::optional<QString> chooseFile(const rt::FileChoiceRequest &request) override;

    // The box for a request, not yet shown: title, text with "|" as line breaks, icon, buttons and
    // default button.
    static std::unique_ptr<QMessageBox> makeBox(const rt::MessageRequest &request, QWidget *parent = nullptr);
    // "Text files|*.txt;*.csv|All files|*.*" -> "Text files (*.txt *.csv);;All files (*)".
    static QString dialogFilter(const QString &filter);
    // Where the dialog of a file choice starts: the suggested name in the request's folder (a name
    // that is a path already is taken as it is), else the folder.
    static QString startPath(const rt::FileChoiceRequest &request);
};

// Installs one MessageBoxPresenter for the process (the programs call this once at start).
void installMessageBoxPresenter();

} // namespace ui
