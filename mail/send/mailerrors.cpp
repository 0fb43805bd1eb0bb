/*
 * Shows mail failures in windows that each run on a thread of their own: one lists send errors row
 * by row, the other shows a single collected text. The two functions at the end copy their
 * arguments into a factory, and the window built by it keeps its own copy, so the caller's data
 * may change afterwards. Init then fills the window from that copy once; nothing is written back.
 */
#include "mail/send/mailerrors.h"

#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFont>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace
{

class ErrorListWindow : public ui::WindowManager
{
public:
    ErrorListWindow(ui::WindowContext &context, SendErrorList errors)
        : WindowManager(context, QStringLiteral("ViewMailErrorQ2"))
        , m_errors(std::move(errors))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Broadcast Mail Error"));
        window()->setFont(QFont(QStringLiteral("Verdana"), 8));
        // Made without a parent: adding it to the layout further down hands it to the window,
        // which deletes it.
        auto *list = new QTreeWidget;
        list->setObjectName(QStringLiteral("LIST1"));
        list->setRootIsDecorated(false);
        // The line break in the third label mirrors the cells below it, which hold two
        // descriptions one over the other.
        list->setHeaderLabels(
            { QStringLiteral("To Address"), QStringLiteral("Err Code"), QStringLiteral("Server Error Description\nSystem Error Description") });
        for (const SendErrorEntry &e : m_errors) {
            // Passing the list as parent appends the row and makes the list its owner, so rows
            // keep the order of the errors.
            auto *item = new QTreeWidgetItem(list);
            item->setText(0, e.TO_ADDRESS.str());
            item->setText(1, QString::number(e.ERR_CODE));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            // The two descriptions share one cell, the server's over ours.
            item->setText(2, e.SERVER_ERROR_DESC.str() + u'\n' + e.SYSTEM_ERROR_DESC.str());
        }
        list->header()->resizeSection(0, 220);
        layout()->addWidget(list);
        window()->resize(640, 300);
        addButton(QStringLiteral("CLOSE"), QStringLiteral("Close"), [this] { close(); });
        return rt::Level::Benign;
    }

private:
    SendErrorList m_errors;
};

class ErrorTextWindow : public ui::WindowManager
{
public:
    ErrorTextWindow(ui::WindowContext &context, QString kind, QString text)
        : WindowManager(context, QStringLiteral("ViewMailErrorQ3"))
        , m_kind(std::move(kind))
        , m_text(std::move(text))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Email Receive Error"));
        // The kind is compared exactly, without trimming. Any value other than "1" or "2" keeps
        // the general title set above.
        if (m_kind == QStringLiteral("1"))
            setTitle(QStringLiteral("Email receive error"));
        else if (m_kind == QStringLiteral("2"))
            setTitle(QStringLiteral("Email send error"));
        window()->setFont(QFont(QStringLiteral("Verdana"), 8));
        auto *text = new QPlainTextEdit;
        text->setObjectName(QStringLiteral("ERRSTR"));
        text->setReadOnly(true);
        // Only the first 100000 characters are shown; a longer text is cut without a notice.
        text->setPlainText(m_text.left(100000));
        layout()->addWidget(text);
        window()->resize(640, 320);
        addButton(QStringLiteral("CLOSE"), QStringLiteral("Close"), [this] { close(); });
        return rt::Level::Benign;
    }

private:
    QString m_kind;
    QString m_text;
};

} // namespace

int ViewMailErrorQ2(const SendErrorList &errors)
{
    // Captured by value, since the window may outlive the caller's list. QList shares its data
    // until one side changes it, so the copy is cheap.
    return ui::WindowManager::startThread(
        [errors](ui::WindowContext &c) { return std::make_unique<ErrorListWindow>(c, errors); });
}

int ViewMailErrorQ3(const QString &kind, const QString &text)
{
    return ui::WindowManager::startThread(
        [kind, text](ui::WindowContext &c) { return std::make_unique<ErrorTextWindow>(c, kind, text); });
}
