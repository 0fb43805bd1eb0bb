// Every right that the code checks has its function row in the seed: without one, nobody but the
// built-in ids could ever be granted it.
#include "desk/kblists.h"
#include "desk/kmdesk.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptc/kmrptc.h"
#include "sys/kmsys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace
{

// The folders of the programs and libraries (tests and benchmarks check nothing).
const QStringList kSourceFolders
    = { QStringLiteral("platform"), QStringLiteral("data"), QStringLiteral("util"), QStringLiteral("sys"),
          QStringLiteral("shell"), QStringLiteral("crm"), QStringLiteral("mail"), QStringLiteral("relay"),
          QStringLiteral("desk"), QStringLiteral("trade"), QStringLiteral("reports"), QStringLiteral("tools") };

// Files whose check asks a right held in a table rather than written at the call; the table is
// compared with the seed below (the kmsys dispatcher: kmsysCommandRight; the kmpost, kmtrade and
// kmdesk and kmcrm dispatchers' in their own tests against dispatch_codes.tsv; the report dispatcher's
// below), the lookup frame the rights of its member descriptions, the knowledge-base
// lists the rights of their view table (compared below).
const QSet<QString> kTableDriven = { QStringLiteral("sys/dispatch/kmsys.cpp"), QStringLiteral("reports/kmrpta/kmrpta.cpp"),
    QStringLiteral("sys/lookups/lookup.cpp"), QStringLiteral("mail/dispatch/kmpost.cpp"), QStringLiteral("trade/dispatch/kmtrade.cpp"),
    QStringLiteral("desk/kmdesk.cpp"), QStringLiteral("desk/kblists.cpp"), QStringLiteral("crm/dispatch/kmcrmdispatch.cpp"),
    QStringLiteral("reports/kmrptb/kmrptb.cpp"), QStringLiteral("reports/kmrptc/kmrptc.cpp"), QStringLiteral("trade/jobs/runjobs.cpp"),
    QStringLiteral("trade/ledger/invoicewindows.cpp"), QStringLiteral("trade/ledger/receiptwindows.cpp"),
    QStringLiteral("trade/forms/formparts.h"), QStringLiteral("trade/forms/formparts.cpp"),
    QStringLiteral("trade/products/productwindows.cpp"), QStringLiteral("trade/accounts/accountwindows.cpp") };

// The calls that ask a right, and which of their arguments is the right.
const std::pair<const char *, int> kRightCalls[]
    = { { "\\bCHECKACCESS2\\s*\\(", 1 }, { "\\bguardedButton\\s*\\(", 0 }, { "\\blookupGuardedButton\\s*\\(", 2 } };

struct Scan {
    std::map<int, QString> rights; // right -> where it is checked
    QStringList unread; // checks whose right is neither a number nor a named constant
};

QString sourceRoot()
{
    const char *root = std::getenv("KM_SOURCE_DIR");
    return QString::fromUtf8(root ? root : ".");
}

QString withoutLineComments(const QString &text)
{
    static const QRegularExpression comment(QStringLiteral("//[^\\n]*"));
    return QString(text).replace(comment, QString());
}

// The rights asked of CHECKACCESS2, or of the trade forms' guarded buttons, in the sources under
// `root`: a number, or a constant named at the call and defined with a number anywhere in the sources.
Scan scanSources(const QString &root)
{
    std::map<QString, QString> files;
    for (const QString &folder : kSourceFolders) {
        QDirIterator it(root + u'/' + folder, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                files[QDir(root).relativeFilePath(path)] = withoutLineComments(QString::fromUtf8(file.readAll()));
        }
    }
    std::map<QString, int> constants;
    static const QRegularExpression definition(
        QStringLiteral("\\b(k\\w+|\\w*RIGHT\\w*)\\s*(?:=|\\{)\\s*(\\d+)\\s*[;},]"),
        QRegularExpression::CaseInsensitiveOption);
    for (const auto &[path, text] : files)
        for (auto m = definition.globalMatch(text); m.hasNext();) {
            const auto d = m.next();
            constants[d.captured(1)] = d.captured(2).toInt();
        }

    Scan scan;
    for (const auto &[pattern, argument] : kRightCalls) {
        const QRegularExpression call(QString::fromLatin1(pattern));
        for (const auto &[path, text] : files) {
            if (path.startsWith(QStringLiteral("sys/checkaccess.")))
                continue;
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const auto c = m.next();
                // The arguments up to the closing parenthesis, split at their own commas.
                int depth = 1;
                qsizetype end = c.capturedEnd();
                while (end < text.size() && depth > 0) {
                    depth += text.at(end) == u'(' ? 1 : text.at(end) == u')' ? -1 : 0;
                    ++end;
                }
                const QString args = text.mid(c.capturedEnd(), end - c.capturedEnd() - 1);
                QStringList parts;
                int level = 0;
                qsizetype from = 0;
                for (qsizetype i = 0; i < args.size(); ++i) {
                    level += args.at(i) == u'(' ? 1 : args.at(i) == u')' ? -1 : 0;
                    if (args.at(i) == u',' && level == 0) {
                        parts << args.mid(from, i - from);
                        from = i + 1;
                    }
                }
                parts << args.mid(from);
                const QString where = path + u':' + QString::number(text.left(c.capturedStart()).count(u'\n') + 1);
                const QString expr = parts.value(argument).trimmed();
                const QString name = expr.section(QStringLiteral("::"), -1);
                bool isNumber = false;
                const int number = expr.toInt(&isNumber);
                if (isNumber)
                    scan.rights.emplace(number, where);
                else if (kTableDriven.contains(path))
                    continue; // a variable there is the table's right, not a constant that shares its name
                else if (constants.count(name))
                    scan.rights.emplace(constants.at(name), where);
                else
                    scan.unread << where + QStringLiteral(": ") + expr;
            }
        }
    }
    return scan;
}

QSet<int> seededRights(const QString &seedText)
{
    QSet<int> rights;
    const QStringList lines = seedText.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        rights.insert(lines.at(i).section(u'\t', 0, 0).toInt());
    return rights;
}

QString readSeed(const QString &name)
{
    QFile file(sourceRoot() + QStringLiteral("/data/seed/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The rights a column of a seed table names (0 is "no right").
QSet<int> column(const QString &name, const QString &header)
{
    QSet<int> rights;
    const QStringList lines = readSeed(name).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return rights;
    const qsizetype at = lines.first().split(u'\t').indexOf(header);
    for (qsizetype i = 1; i < lines.size() && at >= 0; ++i)
        if (const int r = lines.at(i).split(u'\t').value(at).toInt(); r > 0)
            rights.insert(r);
    return rights;
}

QStringList missing(const std::map<int, QString> &checked, const QSet<int> &seeded)
{
    QStringList out;
    for (const auto &[right, where] : checked)
        if (!seeded.contains(right))
            out << QString::number(right) + QStringLiteral(" (") + where + u')';
    return out;
}

TEST(RightsSeed, EveryRightTheCodeChecksHasItsFunctionRow)
{
    const QSet<int> seeded = seededRights(readSeed(QStringLiteral("sys_function.tsv")));
    ASSERT_GT(seeded.size(), 500);

    const Scan scan = scanSources(sourceRoot());
    EXPECT_TRUE(scan.unread.isEmpty()) << "name the right as a number or a constant: "
                                       << scan.unread.join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(scan.rights.empty());
    std::map<int, QString> checked = scan.rights;
    for (int code = 0; code < 1000; ++code)
        if (const std::int32_t r = kmsysCommandRight(static_cast<std::int16_t>(code)); r > 0)
            checked.emplace(r, QStringLiteral("kmsys command %1").arg(code));
    for (int code = 0; code < 1000; ++code)
        if (const std::int32_t r = kmdeskCommandRight(static_cast<std::int16_t>(code)); r > 0)
            checked.emplace(r, QStringLiteral("kmdesk command %1").arg(code));
    for (const ReportCommandRow &row : kmrptaCommands())
        if (row.right > 0)
            checked.emplace(row.right, QStringLiteral("kmrpta command %1").arg(row.code));
    for (const ReportCommandRow &row : kmrptbCommands())
        if (row.right > 0)
            checked.emplace(row.right, QStringLiteral("kmrptb command %1").arg(row.code));
    for (const ReportCommandRow &row : kmrptcCommands())
        if (row.right > 0)
            checked.emplace(row.right, QStringLiteral("kmrptc command %1").arg(row.code));
    for (const kb::ViewKind &view : kb::views())
        for (std::int32_t r : view.rights)
            checked.emplace(r, view.procedure);
    for (int r : column(QStringLiteral("dispatch_codes.tsv"), QStringLiteral("right")))
        checked.emplace(r, QStringLiteral("dispatch_codes.tsv"));
    for (int r : column(QStringLiteral("menu_sm1.tsv"), QStringLiteral("SYSTEM4")))
        checked.emplace(r, QStringLiteral("menu_sm1.tsv"));
    EXPECT_EQ(missing(checked, seeded).join(QStringLiteral("; ")).toStdString(), "") << "rights without a row";
}

TEST(RightsSeed, ACheckWithoutItsRowOrWithAnUnreadableRightIsFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("crm/lists")));
    QFile file(dir.path() + QStringLiteral("/crm/lists/contacts.cpp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("constexpr std::int32_t kNotesRight = 1013;\n"
               "void f()\n{\n"
               "    // CHECKACCESS2(oid, 9999) in a comment asks nothing\n"
               "    if (accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 1010)))\n"
               "        return;\n"
               "    CHECKACCESS2(oid(),\n        kNotesRight);\n"
               "    CHECKACCESS2(oid, rightOf(button));\n"
               "}\n");
    file.close();

    const Scan scan = scanSources(dir.path());
    ASSERT_EQ(scan.rights.size(), 2u);
    EXPECT_EQ(scan.rights.at(1013).toStdString(), "crm/lists/contacts.cpp:7");
    EXPECT_EQ(scan.unread.join(u'|').toStdString(), "crm/lists/contacts.cpp:9: rightOf(button)");
    const QString seed = QStringLiteral("FUNC_NO\tFUNC_NAME\tLEVEL\tNEXTLVL\n1010\tContact list - Insert\t103\t\n");
    EXPECT_EQ(missing(scan.rights, seededRights(seed)).join(u'|').toStdString(), "1013 (crm/lists/contacts.cpp:7)");
}

} // namespace
