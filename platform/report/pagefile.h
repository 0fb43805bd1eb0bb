#pragma once

#include "platform/report/error.h"
#include "platform/report/page.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

namespace report
{

// Page files: one page a file, a fixed header ("KMRPAGE", format version, payload length, CRC-32 of
// the payload) followed by the page. A reader refuses a newer version or a damaged file with a clear
// error and never trusts a count it has not checked against the payload.
inline constexpr int kPageFormatVersion = 1;
inline constexpr const char *kPageFileSuffix = ".kpg";

QByteArray encodePage(const Page &page);
// The CRC-32 (IEEE) the header carries for the payload.
quint32 pageChecksum(QByteArrayView payload);
Result<Page> decodePage(const QByteArray &bytes, const QString &nameForMessages = QString());

// Writes atomically (a crash leaves the old file or none, never half a page).
Error writePageFile(const QString &path, const Page &page);
Result<Page> readPageFile(const QString &path);

// A run's private folder of page files (mode 0700) under the user's spool root. The folder and
// every file in it go when the last owner lets go, unless it was kept.
class SpoolFolder
{
public:
    ~SpoolFolder();
    SpoolFolder(const SpoolFolder &) = delete;
    SpoolFolder &operator=(const SpoolFolder &) = delete;

    static Result<std::shared_ptr<SpoolFolder>> create();
    // Where run folders are made: $XDG_CACHE_HOME/kestrova/pages (mode 0700).
    static QString root();
    // Removes run folders under root() left over from runs that ended more than `hours` ago (a crash).
    // Only our own folders ("run-" and six characters) and the page and list files in them are touched.
    static int purgeStale(int hours = 24);

    const QString &path() const { return m_path; }
    QString pagePath(int number) const; // page000001.kpg ...
    void keep() { m_keep = true; }

private:
    explicit SpoolFolder(QString path)
        : m_path(std::move(path))
    {
    }
    QString m_path;
    bool m_keep = false;
};

// The finished pages of a report, in page order: what a run hands over to the previewer, the
// outputs and the archive. Copies share the same folder.
class PageSet
{
public:
    PageSet() = default;
    PageSet(std::shared_ptr<SpoolFolder> folder, QStringList files)
        : m_folder(std::move(folder))
        , m_files(std::move(files))
    {
    }
    // Page files that are somewhere else (an archive's), not owned by the set.
    static PageSet fromFiles(QStringList files) { return PageSet(nullptr, std::move(files)); }
    // The page files of a folder in page order (page000001.kpg ...), not owned by the set.
    static PageSet fromFolder(const QString &folder);

    int count() const { return int(m_files.size()); }
    bool isEmpty() const { return m_files.isEmpty(); }
    const QStringList &files() const { return m_files; }
    QString file(int index) const { return m_files.value(index); }
    Result<Page> page(int index) const; // 0-based
    // Deletes the page's file (only a file of our own folder) and takes it out of the set.
    void removePage(int index);
    const std::shared_ptr<SpoolFolder> &folder() const { return m_folder; }
    // The same pages in another order or with repeats (copies, a selection).
    PageSet withFiles(QStringList files) const { return PageSet(m_folder, std::move(files)); }

private:
    std::shared_ptr<SpoolFolder> m_folder;
    QStringList m_files;
};

// Turns the first text run of each page that reads "Page xxxxx of xxxxx" into "Page n of m",
// centred in the same 19 characters, and writes the page back.
Error numberPages(const PageSet &pages);

} // namespace report
