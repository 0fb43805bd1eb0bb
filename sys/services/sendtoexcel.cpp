/*
 * Sends a queue of rows to a spreadsheet in slices, so that a progress window can show the advance
 * and stop it. SF_SENDTOEXCEL prepares the workbook; the progress window's slice then calls
 * RowWriter::step, which sends one row number at a time and returns false when none is left.
 * RowWriter holds references to the queue and the spreadsheet object, so both must outlive it and
 * the queue must not change meanwhile.
 */
#include "sys/services/sendtoexcel.h"

#include "data/excel.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"

#include <algorithm>
#include <numeric>

namespace
{

constexpr short kManual = -4135;
constexpr short kAutomatic = -4105;
// Must match the size of EXCELQUEUE::COLVALUE, which step indexes up to this bound.
constexpr int kColumns = 100;

// Writes the rows in ascending row order, one row number per step, merging the entries that
// share it in queue order; only an index of the queue is kept beside it.
class RowWriter
{
public:
    RowWriter(CVQXEXCEL &xl, const std::vector<EXCELQUEUE> &rows)
        : m_xl(xl)
        , m_rows(rows)
        , m_order(rows.size())
    {
        std::iota(m_order.begin(), m_order.end(), 0u);
        std::stable_sort(m_order.begin(), m_order.end(),
            [&rows](std::uint32_t a, std::uint32_t b) { return rows[a].ROWNO < rows[b].ROWNO; });
        // Rows outside the sheet are left out once, with one message for all of them.
        while (m_next < m_order.size() && m_rows[m_order[m_next]].ROWNO < 1) {
            // The sort has put these entries first. They count as done from the start: with 2 of 5
            // left out, done() begins at 2 and still ends at 5.
            ++m_next;
            ++m_outside;
        }
    }

    qint64 total() const { return qint64(m_order.size()); }
    qint64 done() const { return qint64(m_next); }
    int outside() const { return m_outside; }

    // Writes the next row number; false when none is left.
    bool step()
    {
        if (m_next >= m_order.size())
            return false;
        const std::int32_t rowNo = m_rows[m_order[m_next]].ROWNO;
        // Pointers into the queue, null where no entry has a text. If row 3 is queued as "a", "b"
        // and again as "c", blank, it is sent as "c", "b".
        std::array<const QString *, kColumns> cells {};
        for (; m_next < m_order.size() && m_rows[m_order[m_next]].ROWNO == rowNo; ++m_next) {
            const EXCELQUEUE &entry = m_rows[m_order[m_next]];
            for (int c = 0; c < kColumns; ++c) {
                if (!entry.COLVALUE[std::size_t(c)].isBlank())
                    cells[std::size_t(c)] = &entry.COLVALUE[std::size_t(c)].str();
            }
        }
        std::vector<std::pair<short, QString>> row;
        for (int c = 0; c < kColumns; ++c) {
            if (cells[std::size_t(c)])
                row.emplace_back(short(c + 1), *cells[std::size_t(c)]);
        }
        m_xl.STREAMROW(rowNo, row);
        return true;
    }

private:
    CVQXEXCEL &m_xl;
    const std::vector<EXCELQUEUE> &m_rows;
    std::vector<std::uint32_t> m_order;
    std::size_t m_next = 0;
    int m_outside = 0;
};

} // namespace

void SF_SENDTOEXCEL(short mode, const std::vector<EXCELQUEUE> &rows)
{
    CVQXEXCEL xl;
    xl.INIT();
    xl.SHOWEXCEL(1);
    if (mode == 1)
        xl.STREAMDOCUMENT();
    else
        xl.CREATEDOCUMENT();
    xl.CALCULATION(kManual);

    const std::vector<EXCELQUEUE> none;
    // Any mode but 1 gets the empty queue, so the first step already returns false. Both choices
    // are named vectors, which the writer can refer to without a copy.
    RowWriter writer(xl, mode == 1 ? rows : none);
    ui::WindowContext context;
    ui::ProcessWindow progress(context, QStringLiteral("SF_SendToExcel"), QStringLiteral("Excel Progress..."));
    progress.progress().setRange(writer.total());
    progress.setSlices([&writer](ui::Progress &p) {
        const bool more = writer.step();
        p.setValue(writer.done());
        p.setText(QStringLiteral("Sending row %1 of %2 to the spreadsheet").arg(writer.done()).arg(writer.total()));
        return more;
    });
    progress.run();
    if (progress.progress().isCancelled()) {
        // A cancelled list leaves no half-filled workbook behind, and the message about left-out
        // rows is skipped.
        xl.DISCARDDOCUMENT();
        xl.QUIT();
        return;
    }
    xl.CALCULATION(kAutomatic);
    xl.COLUMNSELECT(1, QStringLiteral("A:Z"));
    xl.AUTOFITCOLUMN();
    xl.RANGESELECT(QStringLiteral("A1:A1"));
    xl.MINIMIZE();
    if (writer.outside() > 0) {
        rt::message(QStringLiteral("%1 row(s) of the list had no row number and were left out of the spreadsheet.")
                        .arg(writer.outside()),
            rt::kInformationWindow, rt::Icon::Exclamation);
    }
}
