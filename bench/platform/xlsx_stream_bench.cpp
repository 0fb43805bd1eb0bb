// A list of 100,000 rows of 15 columns written straight into an .xlsx file, a row at a time, as
// lists sent to the spreadsheet are: prints the write time and the peak memory. No bare side: no
// database is read.
#include "platform/office/workbook.h"
#include "platform/office/xlsxfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kRows = 100000;
    constexpr int kColumns = 15;
    QTemporaryDir dir;

    QElapsedTimer timer;
    timer.start();
    office::XlsxStreamWriter writer;
    QString problem = writer.open(dir.filePath(QStringLiteral("stream.xlsx")));
    std::vector<std::pair<int, office::CellValue>> row;
    for (int r = 0; r < kRows && problem.isEmpty(); ++r) {
        row.clear();
        for (int c = 0; c < kColumns; ++c) {
            const QString value = c % 3 == 0 ? QString::number(r * 1.25 + c, 'f', 2)
                                             : QStringLiteral("Contact %1 field %2").arg(r).arg(c);
            row.emplace_back(c, office::CellValue::fromEntry(value));
        }
        problem = writer.writeRow(r, row);
    }
    if (problem.isEmpty())
        problem = writer.close();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    std::printf("xlsx_stream_100k_rows_ms %lld\n", static_cast<long long>(timer.elapsed()));
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("xlsx_stream_peak_rss_mb %ld\n", usage.ru_maxrss / 1024);
    return 0;
}
