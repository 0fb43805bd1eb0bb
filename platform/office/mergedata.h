#pragma once

// The data file of the word-processor merges and of the contact export to delimited text: a line
// of quoted titles, then a line of quoted values a record.

#include "platform/office/mailmerge.h"

#include <QChar>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

namespace office
{

struct MergeDataFormat {
    // One character; a blank (or none) puts the quoted texts directly after one another.
    QChar separator = u'\t';
    // After every text, so that each line ends with a separator; else between texts only.
    bool trailing = false;
    bool hasSeparator() const { return !separator.isNull() && separator != u' '; }
};

// The titles a data file names: those of `titles` up to the first blank one, each clipped.
QStringList mergeDataTitles(const QStringList &titles);

// One line: each text clipped, cut to `width` when that is above 0, in double quotes with a quote
// inside written twice, separated as the format says. No line end, and never cut: a cut line
// would shift the columns of the data source.
QString mergeDataRecord(const QStringList &texts, const MergeDataFormat &format, int width = 0);

// The data file: the lines as UTF-8, each ending with CR LF.
class MergeDataWriter
{
public:
    explicit MergeDataWriter(MergeDataFormat format = {})
        : m_format(format)
    {
    }
    // Creates or empties the file. Empty on success, else why, for the user.
    QString open(const QString &path);
    bool writeTitles(const QStringList &titles);
    bool writeValues(const QStringList &values, int width);
    // Empty when everything was written, else why.
    QString close();

private:
    bool writeLine(const QString &line);
    MergeDataFormat m_format;
    QFile m_file;
    bool m_failed = false;
};

// The records of the data text as its separator splits them: the first line names the fields.
// The format a data text is written in, read from its first line: the character that follows the
// first quoted title (none when the next title's quote follows at once; TAB when the line holds
// only one title).
MergeDataFormat detectMergeDataFormat(const QString &text);
MergeData parseMergeData(const QString &text, const MergeDataFormat &format = {});
std::optional<MergeData> readMergeData(const QString &path, const MergeDataFormat &format, QString *error = nullptr);

} // namespace office
