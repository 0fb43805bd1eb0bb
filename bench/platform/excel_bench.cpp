// An export of 32,000 rows (about the most a 16-bit row number reaches) of 15 columns through the
// spreadsheet object, written to a file: prints the fill time, the write time and the peak memory.
// No bare side: no database is read.
#include "data/excel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr short kRows = 32000;
    constexpr short kColumns = 15;
    QTemporaryDir dir;

    CVQXEXCEL xl;
    xl.INIT();
    xl.CREATEDOCUMENT();
    QElapsedTimer timer;
    timer.start();
    for (short r = 0; r < kRows; ++r) {
        for (short c = 1; c <= kColumns; ++c) {
            const QString value = c % 3 == 0 ? QString::number(r * 1.25 + c, 'f', 2)
                                             : QStringLiteral("Contact %1 field %2").arg(r).arg(c);
            xl.ASSIGNCELLVALUE(1, short(r + 1), c, value);
        }
    }
    xl.COLUMNSELECT(1, QStringLiteral("A:O"));
    xl.AUTOFITCOLUMN();
    std::printf("excel_fill_ms %lld\n", static_cast<long long>(timer.restart()));
    xl.SAVEAS(dir.filePath(QStringLiteral("bench.xlsx")));
    std::printf("excel_write_ms %lld\n", static_cast<long long>(timer.elapsed()));
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("excel_peak_rss_mb %ld\n", usage.ru_maxrss / 1024);
    return 0;
}
