/*
 * Sends a set of pages by fax through a separate program. sendFax has writeFaxList draw each page
 * as a black and white bitmap in the fax folder and name the bitmaps in a text file, one path a
 * line, then starts the program with that list. The files stay behind on success, because the
 * program may read them after the call returns. Each sendFax therefore ends with purgeOldFaxLists,
 * which removes lists from earlier days with their pages and recognises both by the name patterns
 * kept here.
 */
#include "platform/report/fax.h"

#include "platform/report/render.h"
#include "platform/rt/registry.h"
#include "platform/rt/text.h"

#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace report
{

namespace
{

// Must keep matching the names writeFaxList gives its lists, "fax1.txt" to "fax99999.txt"; a list
// outside the pattern would never be purged.
const QRegularExpression &listName()
{
    static const QRegularExpression re(
        QStringLiteral("^fax\\d{1,5}\\.txt$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Page names hold a random number and the page number, at least one digit each, hence two digits
// or more. The other endings cover files of the same stem next to the bitmap.
const QRegularExpression &pageName()
{
    static const QRegularExpression re(
        QStringLiteral("^c\\d{2,10}\\.(bmp|fax|emf|apf|jpg)$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Opens a new file of a name made by `name`, never one that exists (another fax may still read
// it). Empty when no free name was found.
QString createNew(QFile &file, const QString &folder, const std::function<QString()> &name)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        file.setFileName(folder + QLatin1Char('/') + name());
        // NewOnly makes the test and the creation one step, so two programs cannot both take a
        // name. On success the file is left open for writing.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        // Only a taken name is worth another try. Any other failure, such as a full disk, would
        // repeat, so it ends the search and the caller reads the reason from the file.
        if (!file.exists())
            return QString();
    }
    return QString();
}

int random(int low, int high)
{
    // bounded() leaves out its upper end, so one is added to make both ends possible results.
    return int(QRandomGenerator::global()->bounded(low, high + 1));
}

// A waited run: the caller's windows are painted meanwhile; a program still running after `waitMs`
// is stopped.
rt::ProcessResult runBounded(const QString &program, const QStringList &arguments, const QString &folder, int waitMs)
{
    rt::ProcessResult r = rt::checkProgram(program);
    if (!r.ok())
        return r;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    // A program that asks for input gets an end of file at once instead of waiting until the time
    // is up.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start never sends finished(), so without this the loop would run
    // until the timer ends it. Other errors are followed by finished() or leave the program
    // running.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    process.start();
    timer.start(waitMs);
    // A start can fail inside start() itself. The quit() sent then comes before the loop runs and
    // has no effect, so exec() would wait for the whole time. The loop also handles the user's
    // input, so other code of the application may run before this function returns.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    r.exitCode = -1;
    if (process.error() == QProcess::FailedToStart) {
        r.error = rt::ProcessError::FailedToStart;
        r.errorText = QStringLiteral("Unable to start %1: %2").arg(program, process.errorString());
        return r;
    }
    r.pid = process.processId();
    // Still running here means that the timer ended the loop. This is settled before the crash
    // test because a killed program also counts as crashed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        r.error = rt::ProcessError::TimedOut;
        r.errorText = QStringLiteral("The fax program %1 did not finish in %2 seconds and was stopped.")
                          .arg(program)
                          .arg((waitMs + 999) / 1000);
        return r;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        r.error = rt::ProcessError::Crashed;
        r.errorText = QStringLiteral("The fax program %1 ended abnormally.").arg(program);
        return r;
    }
    r.exitCode = process.exitCode();
    return r;
}

} // namespace

// Keeps the digits, slashes and a leading "+", and drops blanks, hyphens, brackets, dots and any
// later "+": "+12 (34) 5-6" gives "+123456". Any other character refuses the whole number, and so
// does a text without a digit; both give an empty text.
QString dialledFaxNumber(const QString &number)
{
    const QString text = number.trimmed();
    QString dialled = text.startsWith(u'+') ? QStringLiteral("+") : QString();
    bool digit = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digit = true;
            dialled += c;
        } else if (c == u'/') {
            dialled += c;
        } else if (!QStringLiteral(" +-().").contains(c)) {
            return QString();
        }
    }
    return digit ? dialled : QString();
}

QString faxProgram()
{
    // The fax program does not come with the system: the options command finds it the same way.
    return rt::outsideProgramPath(QStringLiteral("faxdispatch"));
}

Error checkFaxProgram()
{
    const rt::ProcessResult check = rt::checkProgram(faxProgram());
    // A path that is not absolute and a file that is not there both mean that the program is not
    // installed, and get the same message. Other failures add their own reason on a new line.
    switch (check.error) {
    case rt::ProcessError::None:
        return Error {};
    case rt::ProcessError::NotAbsolute:
    case rt::ProcessError::NotFound:
        return makeError(kFaxMissingText, QStringLiteral("Message"));
    default:
        return makeError(
            QStringLiteral("Unable to start the fax program.|") + check.errorText, QStringLiteral("Message"));
    }
}

int faxWaitSeconds()
{
    // The fallback of 0 lies outside the accepted range, so a missing setting and a senseless one
    // both end at the default. The upper bound of one day, 86400 seconds, also keeps the
    // milliseconds computed in sendFax within an int.
    const qint64 seconds = rt::Registry(QStringLiteral("Fax")).number(QStringLiteral("WaitSeconds"), 0);
    return seconds >= 1 && seconds <= 24 * 3600 ? int(seconds) : kDefaultFaxWaitSeconds;
}

// Only names the folder; writeFaxList creates it.
QString faxFolder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    return cache + QStringLiteral("/kestrova/fax");
}

Result<QString> writeFaxList(const PageSet &pages, const FaxProgress &progress)
{
    if (pages.isEmpty())
        return makeError(QStringLiteral("Unable to create report list file."), QStringLiteral("Message"));
    const QString folder = faxFolder();
    if (!QDir().mkpath(folder))
        return makeError(
            QStringLiteral("Unable to create report list text file.|Unable to create the folder ") + folder,
            QStringLiteral("Message"));
    // Faxed pages can be confidential, so other users of the machine get no access to the folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QFile list;
    const QString name = createNew(list, folder,
        []() -> QString { return QStringLiteral("fax") + QString::number(random(1, 99999)) + QStringLiteral(".txt"); });
    if (name.isEmpty())
        return makeError(
            QStringLiteral("Unable to create report list text file.|") + list.errorString(), QStringLiteral("Message"));
    QStringList written;
    // Every failure after the list was created goes through here, so that no half list and no
    // stray bitmap is left. Bitmaps without a list would never be found by the purge.
    const auto fail = [&](const Error &e) -> Result<QString> {
        list.close();
        QFile::remove(name);
        for (const QString &bitmap : written)
            QFile::remove(bitmap);
        return e;
    };
    const int n = pages.count();
    for (int a = 1; a <= n; ++a) {
        if (progress)
            progress(a, n);
        const Result<Page> page = pages.page(a - 1);
        if (!page.ok())
            return fail(page.error());
        // Names of at most eight characters before the ending, as the fax program takes them.
        const int top = a < 100 ? 99999 : 9999;
        QFile bitmap;
        // Page 5 gives at most "c999995.bmp", page 99 "c9999999.bmp" and page 100 "c9999100.bmp".
        // Different pages can arrive at one name, as 52 with page 7 and 5 with page 27 both give
        // "c527.bmp"; createNew then draws another number.
        const QString path = createNew(bitmap, folder, [&]() -> QString {
            return QLatin1Char('c') + QString::number(random(1, top)) + QString::number(a) + QStringLiteral(".bmp");
        });
        if (path.isEmpty())
            return fail(fileError(QStringLiteral("Unable to create fax page file "), folder, bitmap.errorString()));
        // Noted before the image is saved, so that a bitmap that fails half way is removed too.
        written << path;
        // A fax has only black and white; dithering turns greys and colours into patterns of dots
        // instead of losing them to one side.
        const QImage image
            = renderPage(page.value(), kFaxDpi).convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither);
        if (!image.save(&bitmap, "BMP") || !bitmap.flush())
            return fail(fileError(QStringLiteral("Unable to create fax page file "), path, bitmap.errorString()));
        bitmap.close();
        if (list.write(path.toUtf8() + '\n') < 0)
            return fail(makeError(QStringLiteral("Unable to create report list text file.|") + list.errorString(),
                QStringLiteral("Message")));
    }
    // Writes are buffered, so a full disk may show only here.
    if (!list.flush())
        return fail(makeError(QStringLiteral("Unable to create report list text file.|") + list.errorString(),
            QStringLiteral("Message")));
    list.close();
    return name;
}

int purgeOldFaxLists(const QString &currentList)
{
    const QDir dir(faxFolder());
    const QString current = currentList.isEmpty() ? QString() : QFileInfo(currentList).absoluteFilePath();
    const QFileInfoList entries
        = dir.entryInfoList(QStringList { QStringLiteral("fax*.txt") }, QDir::Files | QDir::NoSymLinks, QDir::Name);
    const QDate today = QDate::currentDate();
    const QString folder = dir.absolutePath();
    int handled = 0;
    // Goes from the last name to the first and stops after 21 lists, which bounds the work added
    // to one fax; the rest is left for later calls.
    for (qsizetype i = entries.size() - 1; i >= 0 && handled < 21; --i) {
        const QFileInfo &entry = entries.at(i);
        // A list changed today is kept, as the fax program may still be reading it.
        if (entry.absoluteFilePath() == current || !listName().match(entry.fileName()).hasMatch()
            || entry.lastModified().date() >= today)
            continue;
        // Counted before the list is opened, so lists that cannot be read use up the limit as
        // well.
        ++handled;
        QFile list(entry.absoluteFilePath());
        if (!list.open(QIODevice::ReadOnly))
            continue;
        while (!list.atEnd()) {
            const QString line = QString::fromUtf8(list.readLine()).trimmed();
            if (line.isEmpty())
                continue;
            const QFileInfo named(line);
            // The lines are only text in a file, so a path outside the fax folder is passed over
            // and nothing there is deleted.
            if (named.absolutePath() != folder)
                continue;
            // Cuts the dot and three letters: "c527.bmp" leaves "c527", from which the names with
            // the other endings are built.
            const QString stem = named.absoluteFilePath().chopped(4);
            const QStringList files
                = { named.absoluteFilePath(), stem + QStringLiteral(".bmp"), stem + QStringLiteral(".fax"),
                      stem + QStringLiteral(".emf"), stem + QStringLiteral(".apf"), stem + QStringLiteral(".jpg") };
            for (const QString &path : files) {
                const QFileInfo f(path);
                if (pageName().match(f.fileName()).hasMatch() && f.isFile() && !f.isSymLink())
                    QFile::remove(path);
            }
        }
        list.close();
        // The list goes last, since it is the only record of which pages belong to it.
        QFile::remove(entry.absoluteFilePath());
    }
    return handled;
}

FaxResult sendFax(FaxKind kind, const PageSet &pages, const QString &destination, const FaxSteps &steps)
{
    FaxResult result;
    // Set to failed from the start, so that an empty page set or a list that could not be written
    // reads as not started. With no pages result.error is not assigned, and the process result
    // alone tells.
    result.process.error = rt::ProcessError::FailedToStart;
    result.process.exitCode = -1;
    if (!pages.isEmpty()) {
        Result<QString> list = writeFaxList(pages, steps.converting);
        if (!list.ok()) {
            result.error = list.error();
        } else {
            result.list = list.value();
            if (steps.starting)
                steps.starting();
            const QString program = faxProgram();
            const QString number = rt::clip(destination);
            // A single fax is started and left to run by itself; a mass fax is waited for, up to
            // the time set. The list and number are separate arguments, so no shell splits them.
            if (kind == FaxKind::Single) {
                result.process = rt::startDetached(program, { result.list, number }, faxFolder());
            } else {
                result.process = runBounded(
                    program, { QStringLiteral("massfax"), result.list, number }, faxFolder(), faxWaitSeconds() * 1000);
            }
            // A program that timed out or crashed did run and may have sent something, so it
            // counts as started.
            result.started = result.process.ok() || result.process.error == rt::ProcessError::TimedOut
                || result.process.error == rt::ProcessError::Crashed;
        }
    }
    // Runs after failures as well. The current list is passed so that it is kept even when
    // midnight came during the sending and its date is already yesterday's.
    purgeOldFaxLists(result.list);
    return result;
}

} // namespace report
