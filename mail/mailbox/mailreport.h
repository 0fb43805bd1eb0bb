#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace report
{
class ReportProcedure;
}

// The report of one plain-text mail: a head with its subject, sent date, recipients and sender,
// then the body line by line, shown in the report previewer. R_Email_Personal reads the personal
// mailbox, R_Email the e-mail centre's store; the layout is the same.
void R_Email_Personal(const QString &messageText, const QString &messageOid);
void R_Email(const QString &messageText, const QString &messageOid);

// The report itself (store 1 personal mailbox, 0 e-mail centre), for the frame or a test run.
std::unique_ptr<report::ReportProcedure> makeMailReport(
    std::int16_t store, const QString &messageText, const QString &messageOid);

// The body as the report prints it: its lines, each long one broken at word boundaries into lines
// of at most 150 characters.
QStringList mailReportLines(const QString &text);
