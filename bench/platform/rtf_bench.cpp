// A letter of 2,000,000 characters read from RTF and written back, against building the same
// document through QTextCursor: prints the rates and how the read compares with the build.
#include "bench/benchaim.h"
#include "platform/office/rtf.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

// One document goes through three timed steps: built with a cursor, written to RTF, and read back
// into a second document. Each timer.restart() closes one step and opens the next, so anything
// placed between two of them is charged to the later step. The run fails if the text does not
// survive the round trip, and only then are the figures printed.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int kCharacters = 2'000'000;
    const QString line = QStringLiteral("Dear customer, our offer of the month: caf\u00e9 machines at 20% off. ");

    // The reference: the document built through a cursor, paragraphs alternating in format.
    QElapsedTimer timer;
    timer.start();
    QTextDocument built;
    {
        QTextCursor cursor(&built);
        QTextCharFormat plain;
        plain.setFontFamilies({ QStringLiteral("Liberation Serif") });
        plain.setFontPointSize(11);
        QTextCharFormat bold = plain;
        bold.setFontWeight(QFont::Bold);
        int paragraph = 0;
        // The length is tested once per paragraph, so the document ends up to one paragraph over
        // the target.
        while (built.characterCount() < kCharacters) {
            // A new document already has one empty block, so a block is inserted only from the
            // second paragraph on. The increment also makes the labels start at "Item 1".
            if (paragraph++)
                cursor.insertBlock();
            cursor.insertText(QStringLiteral("Item %1: ").arg(paragraph), bold);
            for (int i = 0; i < 10; ++i)
                cursor.insertText(line, plain);
        }
    }
    // Raised to at least 1 ms because the step times are used as divisors below.
    const qint64 buildMs = std::max<qint64>(1, timer.restart());

    const QByteArray rtf = office::writeRtf(built);
    const qint64 writeMs = std::max<qint64>(1, timer.restart());

    QTextDocument read;
    office::readRtf(rtf, read);
    const qint64 readMs = std::max<qint64>(1, timer.restart());
    // Compares the text only; a lost font or bold run would not show here. The read time is
    // already taken, so the comparison is not part of it.
    if (read.toPlainText() != built.toPlainText()) {
        std::fprintf(stderr, "the letter read back differs\n");
        return 1;
    }
    const double chars = built.characterCount();
    std::printf("rtf_letter_characters %d\n", built.characterCount());
    std::printf("rtf_letter_bytes %lld\n", static_cast<long long>(rtf.size()));
    std::printf("rtf_cursor_build_ms %lld\n", static_cast<long long>(buildMs));
    std::printf("rtf_write_ms %lld\n", static_cast<long long>(writeMs));
    std::printf("rtf_read_ms %lld\n", static_cast<long long>(readMs));
    // Characters per millisecond divided by 1000 gives millions per second: 2,000,000 characters
    // in 500 ms print 4.00.
    std::printf("rtf_write_mchars_per_s %.2f\n", chars / writeMs / 1000.0);
    std::printf("rtf_read_mchars_per_s %.2f\n", chars / readMs / 1000.0);
    benchaim::ratioTo("letter read from RTF against building it with a text cursor", double(readMs),
        "QTextCursor alone", double(buildMs), benchaim::kBulk);
    return 0;
}
