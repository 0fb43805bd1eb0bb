#include "objects/documents/doclink.h"

#include "data/dictionary/tables/km_link.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "util/shell.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

using namespace kmdata;

namespace
{

constexpr std::int16_t kOrdinaryUser = 101;
constexpr std::int16_t kCompanyDocument = 100;

// The program to run: an absolute path as it is, a bare name from the search path.
QString resolveProgram(const QString &program)
{
    const QString name = rt::clip(program).trimmed();
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    if (name.contains(u'/'))
        return QFileInfo(name).absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

// A web address stays as it is; a file is handed on by its absolute path, so that a name beginning
// with "-" is never taken for an option.
QString fileArgument(const QString &file)
{
    const QString f = rt::clip(file);
    const QUrl url(f, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1 && !url.isLocalFile() && f.contains(QLatin1String("://")))
        return f;
    return QFileInfo(f).absoluteFilePath();
}

} // namespace

CDOCLINKOBJ::CDOCLINKOBJ(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CDOCLINKOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    return openTable(Access_KM_DOCS(context())) ? 0 : 1;
}

bool CDOCLINKOBJ::visible(const KM_DOCS_Record &doc) const
{
    const CVQXSYSTEM &system = SYSOBJ ? *SYSOBJ : GV_CSYSTEM;
    return kmcrm::documentVisible(system.UP.USER_TYPE, system.UP.USERID.str(), doc.ACCESS1, doc.CREATED_BY.str());
}

bool kmcrm::documentVisible(std::int16_t userType, const QString &userId, std::int16_t access, const QString &createdBy)
{
    return userType != kOrdinaryUser || access != 1 || rt::clip(createdBy) == rt::clip(userId);
}

void CDOCLINKOBJ::LOADCONTACTDOCS(const QString &contactOid)
{
    abc::FileManager &docs = Access_KM_DOCS(context());
    KM_DOCS_Record &doc = KM_DOCS_RECORD(context());
    docs.clearBuffer();
    doc.CONTACT_OID = contactOid;
    docs.setFrom(docs.info().keyIndex("DK_CONTACT_OID"));
    while (docs.next().ok() && kmcrm::sameKey(doc.CONTACT_OID, contactOid)) {
        if (!visible(doc))
            continue;
        Entry entry;
        static_cast<KM_DOCS_Record &>(entry) = doc;
        insertSorted(CONTACTDOCQ, entry);
    }
}

void CDOCLINKOBJ::LOADCOMPANYDOCS(const QString &companyOid)
{
    abc::FileManager &links = Access_KM_LINK(context());
    openTable(links);
    COMPANYDOCQ.clear();
    KM_LINK_Record &link = KM_LINK_RECORD(context());
    // The links first: reading a document must not move the links' own reading.
    std::vector<rt::Text<32>> documents;
    links.clearBuffer();
    link.OID2 = companyOid;
    links.setFrom(links.info().keyIndex("DK_OID2"));
    while (links.next().ok() && kmcrm::sameKey(link.OID2, companyOid)) {
        if (link.TYPE1 == kCompanyDocument)
            documents.push_back(link.OID1);
    }
    abc::FileManager &docs = Access_KM_DOCS(context());
    KM_DOCS_Record &doc = KM_DOCS_RECORD(context());
    for (const rt::Text<32> &oid : documents) {
        docs.clearBuffer();
        doc.OID = oid;
        if (!docs.fetch("PK_OID").ok() || !visible(doc))
            continue;
        Entry entry;
        static_cast<KM_DOCS_Record &>(entry) = doc;
        entry.KM_LINK_OID1 = oid;
        insertSorted(COMPANYDOCQ, entry);
    }
}

std::int16_t CDOCLINKOBJ::OPENDOCUMENT(
    const QString &program, const QString &file, std::uint8_t useProgram, QObject *window)
{
    // Without a program (the forms never give one) the desktop opens the file with its own program.
    if (useProgram == 0 || rt::clip(program).trimmed().isEmpty())
        return VQXAPI_SHELLEXECUTE(window, QStringLiteral("Open"), file, QString(), QString(), 1) > 32 ? 0 : 1;

    const QString path = resolveProgram(program);
    // A blank file starts the program on its own, as "program " did.
    const QStringList arguments = rt::clip(file).isEmpty() ? QStringList() : QStringList { fileArgument(file) };
    const rt::ProcessResult r = path.isEmpty() ? rt::ProcessResult { rt::ProcessError::NotFound, 0, 0, {}, {},
        QStringLiteral("The program ") + rt::clip(program) + QStringLiteral(" was not found.") }
                                               : rt::startDetached(path, arguments);
    if (r.ok())
        return 0;
    rt::message(
        QStringLiteral("Unable to open the document.|") + r.errorText, rt::kInformationWindow, rt::Icon::Exclamation);
    return 1;
}

void CDOCLINKOBJ::insertSorted(std::vector<Entry> &list, const Entry &entry)
{
    const auto at = std::upper_bound(
        list.begin(), list.end(), entry, [](const Entry &a, const Entry &b) { return a.FILE_NAME < b.FILE_NAME; });
    list.insert(at, entry);
}
