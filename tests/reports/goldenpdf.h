#pragma once

// A report's pages as pdftotext lays their text out, against a golden file (rewritten when the
// environment says KM_UPDATE_GOLDEN=1).
#include "platform/report/output.h"
#include "platform/report/pagefile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstdlib>
#include <optional>

// A text that shows the clock's time of day ("9:05", "9:05 AM", "9:05:33"), within a few minutes of
// now: before 10 o'clock it is a digit narrower than after, and pdftotext then lays the whole page's
// columns out apart. Written with two-digit hours, the text is as wide at any hour.
inline bool isClockText(const QString &text)
{
    static const QRegularExpression kTime(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})(:\\d{2})?( ?[AP]M)?\\s*$"));
    const QRegularExpressionMatch m = kTime.match(text);
    if (!m.hasMatch())
        return false;
    int hour = m.captured(1).toInt();
    if (!m.captured(4).isEmpty())
        hour = hour % 12 + (m.captured(4).trimmed() == QLatin1String("PM") ? 12 : 0);
    const int shown = hour * 60 + m.captured(2).toInt();
    const int now = QTime::currentTime().msecsSinceStartOfDay() / 60000;
    const int apart = std::abs(shown - now);
    return std::min(apart, 24 * 60 - apart) <= 5;
}

// The pages with the clock's times of day written with two-digit hours, as page files in `dir`.
inline report::PageSet withSteadyClock(const report::PageSet &pages, const QTemporaryDir &dir)
{
    static const QRegularExpression kOneDigitHour(QStringLiteral("^(\\s*)(\\d):"));
    QStringList files;
    for (int i = 0; i < pages.count(); ++i) {
        auto page = pages.page(i);
        if (!page.ok())
            return pages;
        for (report::TextRun &t : page->texts)
            if (isClockText(t.text))
                if (const QRegularExpressionMatch m = kOneDigitHour.match(t.text); m.hasMatch())
                    t.text.insert(m.capturedStart(2), QLatin1Char('0'));
        const QString file = dir.filePath(QStringLiteral("page%1.kmp").arg(i));
        if (report::writePageFile(file, *page))
            return pages;
        files.append(file);
    }
    return report::PageSet::fromFiles(files);
}

// The text of the pages, line ends trimmed; nothing when pdftotext is not installed or fails (the
// failure is reported).
inline std::optional<QString> pdfLayoutText(const report::PageSet &given)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    const report::PageSet pages = withSteadyClock(given, dir);
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    if (report::writePdf(pages, pdf, QString())) {
        ADD_FAILURE() << "the pages do not write as a PDF";
        return std::nullopt;
    }
    QProcess proc;
    proc.start(pdftotext, { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    if (!proc.waitForFinished(30000) || proc.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed";
        return std::nullopt;
    }
    QStringList lines = QString::fromUtf8(proc.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (QString &l : lines)
        while (l.endsWith(QLatin1Char(' ')))
            l.chop(1);
    return lines.join(QLatin1Char('\n'));
}

// The run's date and time, at the ends of the title lines, are the clock's: masked before comparing.
inline QString clockMasked(QString text)
{
    text.replace(QRegularExpression(QStringLiteral("(Date|Time)(\\s*:?\\s*)\\d[\\d/:]*( ?[AP]M)?$"),
                     QRegularExpression::MultilineOption),
        QStringLiteral("\\1\\2CLOCK"));
    return text;
}

inline void expectGoldenText(const QString &text, const QString &path)
{
    QFile f(path);
    if (qEnvironmentVariableIntValue("KM_UPDATE_GOLDEN")) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(text, QString::fromUtf8(f.readAll()));
}
