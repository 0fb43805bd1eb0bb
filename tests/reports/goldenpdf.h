#pragma once

// A report's pages as pdftotext lays their text out, against a golden file (rewritten when the
// environment says KM_UPDATE_GOLDEN=1).
#include "platform/report/output.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The text of the pages, line ends trimmed; nothing when pdftotext is not installed or fails (the
// failure is reported).
inline std::optional<QString> pdfLayoutText(const report::PageSet &pages)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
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
