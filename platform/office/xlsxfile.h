#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace office
{

class Workbook;
struct CellValue;

// Writes the workbook as an .xlsx file at `path` (replacing the file there). The writer's own
// scratch files go to the user's private temporary folder. Returns an empty text on success,
// else what went wrong, for the user.
QString writeXlsx(const Workbook &workbook, const QString &path);

// Writes one sheet straight into an .xlsx file, a row at a time in ascending order, holding only
// the row being written: for lists too long to keep as a Workbook. The file is written beside
// `path` and put there by close(); a writer destroyed or discarded before that leaves nothing.
class XlsxStreamWriter
{
public:
    XlsxStreamWriter();
    ~XlsxStreamWriter();
    XlsxStreamWriter(const XlsxStreamWriter &) = delete;
    XlsxStreamWriter &operator=(const XlsxStreamWriter &) = delete;

    // Each returns an empty text on success, else what went wrong, for the user.
    QString open(const QString &path);
    // Row and columns from 0; a row must come after every row written before.
    QString writeRow(int row, const std::vector<std::pair<int, CellValue>> &cells);
    // May be set at any time before close().
    void setColumnWidth(int column, double width);
    QString close();
    void discard();
    bool isOpen() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace office
