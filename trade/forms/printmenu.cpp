/*
 * Shows a window with one button per print choice and a Close button, and starts the chosen print
 * through the reports library's dispatcher. runPrintMenu builds the window from the given menu and
 * runs it; Init lays out the buttons, and each hands its own command to print, which adds the
 * document's number and code. print does not close the menu itself, so another print can follow.
 */
#include "trade/forms/printmenu.h"

#include "data/dispatchers.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"

#include <QBoxLayout>
#include <QDialog>

#include <utility>

namespace kmtrade
{

namespace
{

class PrintMenuWindow : public ui::WindowManager
{
public:
    PrintMenuWindow(ui::WindowContext &context, DocumentPrints menu)
        : WindowManager(context, menu.procedure)
        , m_menu(std::move(menu))
    {
    }

    rt::Level Init() override
    {
        setTitle(m_menu.title);
        setHelpTopic(m_menu.helpTopic);
        QDialog *w = window();
        if (m_menu.minimumWidth > 0)
            w->setMinimumWidth(m_menu.minimumWidth);
        // Replaces the pixel minimum above when both are given.
        if (m_menu.minimumChars > 0)
            w->setMinimumWidth(w->fontMetrics().averageCharWidth() * m_menu.minimumChars);
        auto *buttons = new QVBoxLayout;
        // The command is copied into the lambda, since `choice` ends with its turn of the loop.
        for (const PrintChoice &choice : m_menu.choices)
            addButton(
                QString::fromLatin1(choice.name), QString::fromLatin1(choice.text),
                [this, command = choice.command] { print(command); }, buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        // Done after the buttons are laid out, so that the size hint covers them.
        if (m_menu.openingWidth > 0)
            w->resize(w->sizeHint().expandedTo(QSize(m_menu.openingWidth, 0)));
        return rt::Level::Benign;
    }

private:
    void print(std::int16_t command)
    {
        // The report windows run by themselves; a build without the second reports library says so.
        if (LibraryDispatcher kmrptb = libraryDispatcher(QStringLiteral("kmrptb")))
            kmrptb(m_menu.number, m_menu.code, command);
        else
            commandNotAvailable();
    }

    DocumentPrints m_menu;
};

} // namespace

void runPrintMenu(ui::WindowContext &context, DocumentPrints menu)
{
    PrintMenuWindow window(context, std::move(menu));
    window.run();
}

} // namespace kmtrade
