#include "trade/plans/planletter.h"

#include "data/system.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "trade/objects/marketingplan.h"
#include "trade/plans/markdone.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

class MarketingPlanLetterWindow : public ui::WindowManager
{
public:
    MarketingPlanLetterWindow(ui::WindowContext &context, rt::Date first, rt::Date last)
        : WindowManager(context, s("MarketingPlanLetter"))
        , m_first(first)
        , m_last(last)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Marketing Plan - Letter"));
        setHelpTopic(s("kestrova.chm::Main_Menu/MarketingPlanLetter.htm"));
        m_options = new QButtonGroup(window());
        const char *texts[] = { "Mark action as done, generate mail merge text file",
            "Mark action as done, print letter using MS Word", "Mark action as done, preview letter using MS Word",
            "Leave action as not done, print letter using MS Word",
            "Leave action as not done, preview letter using MS Word" };
        for (int i = 0; i < 5; ++i) {
            auto *radio = new QRadioButton(s(texts[i]), window());
            radio->setObjectName(s("UPDATEOPTION%1").arg(i));
            m_options->addButton(radio, i);
            layout()->addWidget(radio);
        }
        m_options->button(0)->setChecked(true);
        layout()->addWidget(new QLabel(s("Note: Use preview only if number of letters is small i.e. less than 10."), window()));
        layout()->addWidget(new QLabel(s("Print option will use default printer set in windows control panel."), window()));
        m_status = new QLabel(window());
        m_status->setObjectName(s("MSG1"));
        layout()->addWidget(m_status);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        if (auto *ok = qobject_cast<QPushButton *>(addButton(s("OK"), s("OK"), [this] { accepted(); }, buttons)))
            ok->setDefault(true);
        addButton(s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        window()->resize(460, 260);
        return WindowManager::Init();
    }

private:
    void accepted()
    {
        const int option = std::max(0, m_options->checkedId());
        const QString end = QString::number(m_last);
        const QString start = QString::number(m_first);
        if (option == 0)
            MarketingPlanMarkDone(end, start, StepLetter, 1);
        post(ui::RequestCompleted);
    }

    rt::Date m_first;
    rt::Date m_last;
    QButtonGroup *m_options = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace

void MarketingPlanLetter(ui::WindowContext &context, rt::Date first, rt::Date last)
{
    MarketingPlanLetterWindow window(context, first, last);
    window.run();
}

} // namespace kmtrade
