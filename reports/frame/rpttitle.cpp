/*
 * Lets the user edit a report's title in a modal window, and turns a printer paper code into a
 * paper size. EDITTITLE runs a TitleWindow on a copy of RPT_TITLE and writes the title back only
 * when the window ends with a confirmed text. PAPERSIZE needs no object: it picks a row of the
 * constant table, and paperValue brings each side to the unit asked for in integer arithmetic.
 */
#include "reports/frame/rpttitle.h"

#include "platform/ui/window.h"
#include "util/sysinfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdint>
#include <iterator>

namespace
{

// Half away from zero, for the non-negative values of the paper table.
std::int64_t divRound(std::int64_t n, std::int64_t d)
{
    // Doubling both terms adds the half without a fraction: 5 / 2 gives (10 + 2) / 4 = 3.
    return (2 * n + d) / (2 * d);
}

struct PaperRow {
    bool mm;
    int width;
    int height;
};

// Codes 1 to 41: inch rows in thousandths of an inch, millimetre rows in millimetres.
constexpr PaperRow kPapers[] = { { false, 8500, 11000 }, { false, 8500, 11000 }, { false, 11000, 17000 },
    { false, 17000, 11000 }, { false, 8500, 14000 }, { false, 5500, 8500 }, { false, 7250, 10500 }, { true, 297, 420 },
    { true, 210, 297 }, { true, 210, 297 }, { true, 148, 210 }, { true, 250, 354 }, { true, 182, 257 },
    { false, 8500, 13000 }, { true, 215, 275 }, { false, 10000, 14000 }, { false, 11000, 17000 },
    { false, 8500, 11000 }, { false, 3875, 8875 }, { false, 4125, 9500 }, { false, 4500, 10375 },
    { false, 4750, 11000 }, { false, 5000, 11500 }, { false, 10000, 10000 }, { false, 10000, 10000 },
    { false, 10000, 10000 }, { true, 110, 220 }, { true, 162, 229 }, { true, 324, 458 }, { true, 229, 324 },
    { true, 114, 162 }, { true, 114, 229 }, { true, 250, 353 }, { true, 176, 250 }, { true, 176, 125 },
    { true, 110, 230 }, { false, 3875, 7500 }, { false, 3625, 6500 }, { false, 14875, 11000 }, { false, 8500, 12000 },
    { false, 8500, 13000 } };

// The value in ten-thousandths of its unit, as the decimal working value holds it.
long paperValue(bool mm, int stated, int unit)
{
    // Millimetres to thousandths of an inch, to four places: mm / 25.4 * 1000.
    std::int64_t v = mm ? divRound(std::int64_t(stated) * 100000000, 254) : std::int64_t(stated) * 10000;
    // A side of 210 mm is held as 82677165 here; times 254 / 10000 it rounds to 2100000, which
    // gives back exactly 210.
    if (unit == 1)
        v = divRound(v * 254, 10000); // * 25.4 / 1000, to four places
    // The four places are cut off, not rounded: 82677165 gives 8267 thousandths, and an 8500 row
    // in unit 1 is 2159000, so 215.
    return long(v / 10000);
}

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
        // The base class goes first; on any level but Benign the window gets no controls and the
        // caller gets that level.
        if (rt::Level l = ui::WindowManager::Init(); l != rt::Level::Benign)
            return l;
        window()->setWindowTitle(QStringLiteral("Report Properties"));
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Report title:"), window()));
        m_entry = new QLineEdit(m_title, window());
        m_entry->setObjectName(QStringLiteral("RPT_TITLE"));
        // The same length as RPT_TITLE holds, so a confirmed title fits.
        m_entry->setMaxLength(60);
        m_entry->setMinimumWidth(m_entry->fontMetrics().averageCharWidth() * 62);
        row->addWidget(m_entry);
        layout()->addLayout(row);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        // OK alone fills m_confirmed, and does so before close(), so the text is there for
        // EDITTITLE once run() has returned.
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
    // The test is for null, not for empty: null means OK was never used, while an empty text that
    // was confirmed replaces the title.
    if (!window.confirmed().isNull())
        RPT_TITLE = window.confirmed();
    return 0;
}

CRPTTITLE::PaperSize CRPTTITLE::PAPERSIZE(int code, int unit)
{
    if (code < 1 || code > int(std::size(kPapers)))
        return {};
    // Codes start at 1 and the array at 0: code 9 reads kPapers[8], 210 by 297 mm, which is 8267
    // by 11692 thousandths of an inch.
    const PaperRow &row = kPapers[code - 1];
    return { paperValue(row.mm, row.width, unit), paperValue(row.mm, row.height, unit) };
}
