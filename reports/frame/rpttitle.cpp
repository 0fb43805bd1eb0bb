#include "reports/frame/rpttitle.h"

#include "platform/ui/window.h"
#include "util/sysinfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{

class TitleWindow : public ui::WindowManager
{
public:
    TitleWindow(ui::WindowContext &context, const QString &title)
        : ui::WindowManager(context, QStringLiteral("EditTitle"))
        , m_title(title)
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ui::WindowManager::Init(); l != rt::Level::Benign)
            return l;
        window()->setWindowTitle(QStringLiteral("Report Properties"));
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Report title:"), window()));
        m_entry = new QLineEdit(m_title, window());
        m_entry->setObjectName(QStringLiteral("RPT_TITLE"));
        m_entry->setMaxLength(60);
        m_entry->setMinimumWidth(m_entry->fontMetrics().averageCharWidth() * 62);
        row->addWidget(m_entry);
        layout()->addLayout(row);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        addButton(QStringLiteral("OK"), QStringLiteral("&OK"), [this] {
            m_confirmed = m_entry->text();
            close();
        }, buttons);
        addButton(QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [this] { close(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

    // The text confirmed with OK; null when the window was cancelled or closed.
    const QString &confirmed() const { return m_confirmed; }

private:
    QString m_title;
    QLineEdit *m_entry = nullptr;
    QString m_confirmed;
};

} // namespace

CRPTTITLE::CRPTTITLE()
{
    QString detail;
    QString family;
    VQXAPI_GETVER(detail, family);
    WINVER = family;
}

std::int16_t CRPTTITLE::EDITTITLE(ui::WindowContext &context)
{
    TitleWindow window(context, RPT_TITLE.str().trimmed());
    window.run();
    if (!window.confirmed().isNull())
        RPT_TITLE = window.confirmed();
    return 0;
}
