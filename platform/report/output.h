#pragma once

#include "platform/report/error.h"
#include "platform/report/pagefile.h"

#include <QList>
#include <QString>
#include <QStringList>

class QPrinter;

namespace report
{

// The page as plain text: runs placed in lines by their position, columns by their left edge (or
// right edge for right-aligned runs), so columns stay readable in a monospace viewer.
QString pageToText(const Page &page);
// Every page, separated by form feeds.
Result<QString> pagesToText(const PageSet &pages);
// One HTML document with a positioned block per page; every text is escaped.
Result<QString> pagesToHtml(const PageSet &pages, const QString &title);

// The previewer's outputs, in-process.
Error writePdf(const PageSet &pages, const QString &path, const QString &title);
Error writeHtml(const PageSet &pages, const QString &path, const QString &title);
Error writeText(const PageSet &pages, const QString &path);
// Sends the pages to the printer in the set's order, each page on a sheet of its own size.
Error printPages(QPrinter &printer, const PageSet &pages, const QString &title);

enum class PictureType { Jpg, Bmp, Png };
// "JPG", "BMP", "PNG" (any case); nullopt for another.
std::optional<PictureType> pictureTypeFromText(const QString &text);

struct PictureFiles {
    QStringList written;
    QList<Error> errors; // one a page that failed; the others are still written
};
// Picture files of the pages: folder + name + "." + type for a single page, else folder + name +
// the page's number among the selected pages as four digits + "." + type (Picture0001.jpg ...).
PictureFiles savePictures(
    const PageSet &pages, const QString &folder, const QString &name, PictureType type, int dpi = 150);

// The page list file the outputs and the archive read: the page files one a line, in the folder of
// the first page, named "Cnv", a number from 1 to 99999 and ".txt". Fax lists are fax.h's.
Result<QString> writePageList(const PageSet &pages);

} // namespace report
