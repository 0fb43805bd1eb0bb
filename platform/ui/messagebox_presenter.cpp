/*
 * Turns message and file-choice requests into modal Qt dialogs and maps what the user did back to
 * the request's own terms. Both present and chooseFile go through onGuiThread, which decides
 * whether to run the dialog directly or to hand it to the GUI thread and wait. The static helpers
 * work out a dialog's contents without showing anything, so they need no user to run. The class
 * adds no fields of its own, so nothing carries over from one dialog to the next.
 */
#include "platform/ui/messagebox_presenter.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace ui
{

namespace
{

// None becomes NoButton, which is zero and so adds no bit when makeBox joins the buttons.
QMessageBox::StandardButton standardButton(rt::Button b)
{
    switch (b) {
    case rt::Button::Ok:
        return QMessageBox::Ok;
    case rt::Button::Yes:
        return QMessageBox::Yes;
    case rt::Button::No:
        return QMessageBox::No;
    case rt::Button::Cancel:
        return QMessageBox::Cancel;
    case rt::Button::Abort:
        return QMessageBox::Abort;
    case rt::Button::Retry:
        return QMessageBox::Retry;
    case rt::Button::Ignore:
        return QMessageBox::Ignore;
    case rt::Button::None:
        break;
    }
    return QMessageBox::NoButton;
}

// Takes an int because QMessageBox::exec returns one. Whatever is not listed counts as Cancel,
// including Cancel itself.
rt::Button answerOf(int standard)
{
    switch (standard) {
    case QMessageBox::Ok:
        return rt::Button::Ok;
    case QMessageBox::Yes:
        return rt::Button::Yes;
    case QMessageBox::No:
        return rt::Button::No;
    case QMessageBox::Abort:
        return rt::Button::Abort;
    case QMessageBox::Retry:
        return rt::Button::Retry;
    case QMessageBox::Ignore:
        return rt::Button::Ignore;
    default:
        return rt::Button::Cancel;
    }
}

QMessageBox::Icon boxIcon(rt::Icon icon)
{
    switch (icon) {
    case rt::Icon::None:
        return QMessageBox::NoIcon;
    case rt::Icon::Information:
        return QMessageBox::Information;
    case rt::Icon::Exclamation:
    case rt::Icon::Warning:
        return QMessageBox::Warning;
    case rt::Icon::Question:
        return QMessageBox::Question;
    case rt::Icon::Hand:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// The result type must be default-constructible, because on the queued path the result exists
// before f has run.
template <typename F> auto onGuiThread(F f) -> decltype(f())
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, so on the GUI thread f
    // runs directly.
    if (!app || QThread::currentThread() == app->thread())
        return f();
    decltype(f()) result {};
    // The lambda can hold f and result by reference because this frame waits until it has run. The
    // GUI thread must be processing events, or the wait does not end.
    QMetaObject::invokeMethod(
        app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

std::unique_ptr<QMessageBox> MessageBoxPresenter::makeBox(const rt::MessageRequest &request, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(request.title);
    box->setText(request.displayText());
    // Plain text keeps Qt from reading markup into a message that contains angle brackets.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(boxIcon(request.icon));
    QMessageBox::StandardButtons buttons;
    for (rt::Button b : request.buttons.list())
        buttons |= standardButton(b);
    if (buttons == QMessageBox::NoButton)
        buttons = QMessageBox::Ok;
    box->setStandardButtons(buttons);
    // The default and escape buttons are looked up among the box's buttons, so they must be set
    // after setStandardButtons.
    box->setDefaultButton(standardButton(request.effectiveDefault()));
    // Escape answers Cancel where there is one, else No: a Yes/No box closed with Escape gives No.
    // With neither, Qt's own choice of escape button applies.
    if (request.buttons.has(rt::Button::Cancel))
        box->setEscapeButton(QMessageBox::Cancel);
    else if (request.buttons.has(rt::Button::No))
        box->setEscapeButton(QMessageBox::No);
    return box;
}

QString MessageBoxPresenter::dialogFilter(const QString &filter)
{
    if (filter.isEmpty())
        return QString();
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs of label and patterns, so a last label without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            // The single star also matches names without a dot.
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        // For example "Data|*.dat; *.*" becomes "Data (*.dat *)".
        out.append(parts.at(i).trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return out.join(QStringLiteral(";;"));
}

rt::Button MessageBoxPresenter::present(const rt::MessageRequest &request)
{
    return onGuiThread([&] {
        // The box is built, run and destroyed inside the lambda, since widgets belong to the GUI
        // thread.
        std::unique_ptr<QMessageBox> box = makeBox(request, QApplication::activeWindow());
        return answerOf(box->exec());
    });
}

QString MessageBoxPresenter::startPath(const rt::FileChoiceRequest &request)
{
    if (request.fileName.isEmpty())
        return request.folder;
    // A suggested name with its own folder stands as it is: put under the folder again it names
    // no folder at all, and the dialog falls back to the working folder.
    if (request.folder.isEmpty() || QDir::isAbsolutePath(request.fileName))
        return request.fileName;
    return QDir(request.folder).filePath(request.fileName);
}

std::optional<QString> MessageBoxPresenter::chooseFile(const rt::FileChoiceRequest &request)
{
    return onGuiThread([&]() -> std::optional<QString> {
        QWidget *parent = QApplication::activeWindow();
        const QString filter = dialogFilter(request.filter);
        const QString start = startPath(request);
        QString chosen;
        switch (request.kind) {
        case rt::FileChoiceKind::Open:
            chosen = QFileDialog::getOpenFileName(parent, request.title, start, filter);
            break;
        case rt::FileChoiceKind::Save:
            chosen = QFileDialog::getSaveFileName(parent, request.title, start, filter);
            break;
        // Only the folder counts here; the suggested name and the filter are not used.
        case rt::FileChoiceKind::Folder:
            chosen = QFileDialog::getExistingDirectory(parent, request.title, request.folder);
            break;
        // Several paths come back as one string, which the caller splits at the same separator.
        case rt::FileChoiceKind::OpenMany:
            chosen = QFileDialog::getOpenFileNames(parent, request.title, start, filter).join(rt::kPathListSeparator);
            break;
        }
        // Qt gives an empty name, or an empty list that joins to one, when the user cancels.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    });
}

void installMessageBoxPresenter()
{
    // The static object lives until the process exits, and a further call passes the same one
    // again.
    static MessageBoxPresenter presenter;
    rt::setMessagePresenter(&presenter);
}

} // namespace ui
