#pragma once

#include <QString>

#include <initializer_list>

namespace abc
{
class Context;
}
namespace report
{
class ReportLayout;
class ReportWriter;
} // namespace report

// The priority as the activity reports print it: DESC3 of its "MD9" control record cut to 5
// characters, or the bare code when there is none.
class PriorityCodes
{
public:
    explicit PriorityCodes(abc::Context &db);
    QString text(const QString &priority);

private:
    abc::Context &m_db;
    bool m_open = false;
};

// What every report of the library sets when it opens: the company, the title, today and the
// clock; the named date fields print in the user's date picture.
void openReportHeading(report::ReportWriter &w, report::ReportLayout &layout, const QString &title,
    std::initializer_list<const char *> dateFields);
