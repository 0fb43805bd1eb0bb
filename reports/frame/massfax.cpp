// The previewer's fax outputs: the fax of the report shown and the mass fax of finished pages.
// Both hand their pages over through report::sendFax.
#include "reports/frame/previewer.h"

#include "platform/report/fax.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "sys/lookups/contacts.h"

#include <QCoreApplication>
#include <QLabel>

namespace
{

// The small status window of a fax: a title and one line of text, painted at each change.
class FaxStatus
{
public:
    FaxStatus()
    {
        m_label.setObjectName(QStringLiteral("FaxStatus"));
        m_label.setMargin(20);
        m_label.setMinimumWidth(300);
    }
    void show(const QString &title, const QString &text)
    {
        m_label.setWindowTitle(title);
        m_label.setText(text);
        m_label.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    report::FaxSteps steps(const QString &startTitle, const QString &startText)
    {
        report::FaxSteps s;
        s.converting = [this](int a, int n) {
            show(QStringLiteral("File conversion"), QStringLiteral("Preparing pages %1 of %2").arg(a).arg(n));
        };
        s.starting = [this, startTitle, startText] { show(startTitle, startText); };
        return s;
    }

private:
    QLabel m_label;
};

bool faxProgramReady()
{
    const report::Error e = report::checkFaxProgram();
    if (e)
        rt::message(e.text, e.title);
    return !e;
}

} // namespace

void CRPTPREVIEWER::FAXPAGES()
{
    if (!faxProgramReady())
        return;
    QString picked;
    {
        ui::WindowContext context;
        picked = VALID_CONTACTFAX(context).trimmed();
    }
    // No number picked: the fax program asks for one itself.
    const QString number = report::dialledFaxNumber(picked);
    if (!picked.isEmpty() && number.isEmpty()) {
        rt::message(QStringLiteral("Fax number ") + picked + QStringLiteral(" cannot be dialled."),
            rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    PRINTINGOPTION = 1;
    SELECTPAGES();
    if (TEMPIMAGEQUEUE.isEmpty())
        return;
    report::FaxResult sent;
    {
        FaxStatus status;
        sent = report::sendFax(report::FaxKind::Single, TEMPIMAGEQUEUE, number,
            status.steps(QStringLiteral("Creating fax file....."), QStringLiteral("Starting fax service")));
    }
    if (sent.error) {
        rt::message(sent.error.text, sent.error.title, rt::Icon::Exclamation);
        return;
    }
    TEXTFILENAME = sent.list;
    if (!sent.process.ok())
        rt::message(QStringLiteral("Unable to start the fax program.|") + sent.process.errorText,
            QStringLiteral("Message"), rt::Icon::Exclamation);
}

QString CRPTPREVIEWER::MASSFAX(const report::PageSet &pages, const QString &text)
{
    QString result = QStringLiteral("1=Fail");
    if (!faxProgramReady())
        return result;
    IMAGEQUEUE = pages;
    IMAGECOUNT = pages.count();
    PRINTINGOPTION = 1;
    INIT();
    TEMPIMAGEQUEUE = pages.withFiles(pages.files());
    TEXTFILENAME.clear();
    report::FaxResult sent;
    {
        FaxStatus status;
        sent = report::sendFax(report::FaxKind::Mass, TEMPIMAGEQUEUE, text,
            status.steps(QStringLiteral("Message"), QStringLiteral("Fax process in progress...")));
    }
    TEXTFILENAME = sent.list;
    if (sent.error)
        rt::message(sent.error.text, sent.error.title, rt::Icon::Exclamation);
    else if (sent.process.ok())
        result = QString::number(sent.process.exitCode);
    else if (!sent.list.isEmpty())
        // Timed out (the program was stopped), ended abnormally or never started: no answer of its own.
        rt::message(sent.process.errorText, QStringLiteral("Message"), rt::Icon::Exclamation);
    KILL();
    return result;
}
