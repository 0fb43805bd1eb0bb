#pragma once

// A report's pages for previewer tests: a private spool folder with `count` pages, each saying
// which page it is.

#include "platform/report/pagefile.h"

#include <QString>

#include <gtest/gtest.h>

namespace previewer_test
{

inline report::Page bodyPage(int number)
{
    report::Page page = report::makePage(report::Orientation::Portrait);
    report::TextRun run;
    run.box = { 500, 500, 4000, 200 };
    run.text = QStringLiteral("Body of page %1").arg(number);
    page.texts.push_back(run);
    return page;
}

inline report::PageSet makePages(int count)
{
    auto folder = report::SpoolFolder::create();
    EXPECT_TRUE(folder.ok());
    QStringList files;
    for (int n = 1; n <= count; ++n) {
        const QString path = folder.value()->pagePath(n);
        EXPECT_FALSE(report::writePageFile(path, bodyPage(n)).isError());
        files << path;
    }
    return report::PageSet(folder.value(), files);
}

} // namespace previewer_test
