#include "sys/autono.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_company.h"
#include "data/dictionary/tables/a_km_contact.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/store/session.h"

#include <QThread>

#include <limits>
#include <mutex>

namespace
{

constexpr std::int64_t kLargestCounter = std::numeric_limits<std::int32_t>::max();

void copyTemplate(kmdata::SYS_ANO_Record &to, const kmdata::SYS_ANO1_Record &from)
{
    to.COMPANY = from.COMPANY;
    to.SRC_MODULE = from.SRC_MODULE;
    to.DESC = from.DESC;
    to.STR = from.STR;
    to.TOKEN = from.TOKEN;
    to.P_TOKEN = from.P_TOKEN;
    to.POS1 = from.POS1;
    to.POS2 = from.POS2;
    to.NUM = from.NUM;
    to.AUTO = from.AUTO;
    to.SYSTEM1 = from.SYSTEM1;
    to.SYSTEM2 = from.SYSTEM2;
    to.SYSTEM3 = from.SYSTEM3;
}

void defaultSeries(kmdata::SYS_ANO_Record &san, const QString &company, const QString &module)
{
    san.COMPANY = company;
    san.SRC_MODULE = module;
    san.DESC = module;
    san.STR = "######";
    san.TOKEN = "@k######k";
    san.P_TOKEN = "@p######p";
    san.POS1 = 1;
    san.POS2 = 6;
    san.AUTO = "Y";
}

// The template's literal prefix as a number carries it: blanks inside it drop out.
QString prefixOf(const QString &str, int pos1)
{
    QString prefix;
    for (int i = 0; i < pos1 - 1 && i < str.size(); ++i)
        if (str.at(i) != u' ')
            prefix += str.at(i);
    return prefix;
}

std::int64_t largestFor(int width)
{
    std::int64_t top = 1;
    for (int i = 0; i < width; ++i)
        top *= 10;
    return std::min(top - 1, kLargestCounter);
}

void unreadable(abc::FileManager &file)
{
    GV_CTERMS.ERRMSG(
        2, QStringLiteral("Unable to read automatic number record.|You have to key in the number manually."), &file);
}

} // namespace

void GETAUTONO(abc::Context &context, const QString &module, const QString &company, std::int16_t mode, QString &number,
    QString &picture, std::int16_t &error, int numberWidth, int pictureWidth)
{
    abc::FileManager &series = kmdata::Access_SYS_ANO(context);
    auto &san = series.rec<kmdata::SYS_ANO_Record>();
    error = 0;
    if (store::Error e = GV_CHKOPEN.OPENFILE(series, QStringLiteral("S"))) {
        error = 1;
        return;
    }
    series.clearBuffer();
    san.COMPANY = company;
    san.SRC_MODULE = module;
    store::Error e = series.fetch("SRC_MODULE_KEY");
    if (e && e.code != 35) {
        unreadable(series);
        error = 1;
        return;
    }
    if (e) {
        abc::FileManager &templates = kmdata::Access_SYS_ANO1(context);
        auto &sa1 = templates.rec<kmdata::SYS_ANO1_Record>();
        bool found = false;
        if (GV_CHKOPEN.OPENFILE(templates, QStringLiteral("S")).ok()) {
            templates.clearBuffer();
            sa1.COMPANY = company;
            sa1.SRC_MODULE = module;
            found = templates.fetch("SRC_MODULE_KEY").ok();
        }
        series.clearBuffer();
        if (found)
            copyTemplate(san, sa1);
        else
            defaultSeries(san, company, module);
        // Another workstation may have made the series meanwhile: the number is built all the same.
        // The number comes from the template in the buffer, so a series that could not be stored
        // is said and still builds it.
        if (const store::Error e = series.insert(); e && e.code != store::DuplicateKey)
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add automatic number record."), &series);
    }

    if (san.POS1 <= 0)
        number = QStringLiteral("1");
    picture = san.TOKEN.str().left(pictureWidth);
    if (san.AUTO == "N") {
        error = 1;
        return;
    }
    if (mode != 0 && mode != 1 && mode != 3)
        return;
    // A template that breaks the one-run-of-'#' rule cannot build numbers: they are keyed in.
    if (san.POS1 <= 0 || san.POS2 < san.POS1 || san.POS2 > 10) {
        error = 1;
        return;
    }
    const int width = san.POS2 - san.POS1 + 1;
    const QString str = san.STR.str().leftJustified(10, u' ');
    const QString prefix = prefixOf(str, san.POS1);

    QString counterText;
    if (mode == 3) {
        counterText = QStringLiteral("9999999999");
    } else {
        std::int64_t counter = 1;
        if (mode == 0) {
            // The counter stands where the built number holds it: after the prefix as built.
            const QString digits = number.mid(prefix.size(), width).trimmed();
            bool numeric = !digits.isEmpty();
            for (QChar c : digits)
                numeric = numeric && c.isDigit() && c.unicode() < 128;
            if (numeric) {
                counter = digits.toLongLong() + 1;
                if (counter > largestFor(width)) {
                    GV_CTERMS.ERRMSG(4,
                        QStringLiteral("The number series ") + rt::clip(module)
                            + QStringLiteral(" has reached its last number.|You have to key in the number manually."));
                    error = 1;
                    return;
                }
            }
        }
        counterText = QString::number(counter).rightJustified(10, u'0');
    }
    const QString built = prefix + counterText.right(width) + rt::clip(str.mid(san.POS2));
    number = built.left(numberWidth);
}

namespace
{

// What a number of a series looks like: the template's literal prefix (as numbers carry it), its
// counter digits and the literals after them. Case aside, as the keys that hold the numbers compare.
struct SeriesForm {
    QString prefix;
    QString suffix;
    int width = 0;

    // The form of the series GETAUTONO has just read into the context's series buffer.
    static SeriesForm of(abc::Context &context)
    {
        const auto &san = kmdata::Access_SYS_ANO(context).rec<kmdata::SYS_ANO_Record>();
        const QString str = san.STR.str().leftJustified(10, u' ');
        return { prefixOf(str, san.POS1), rt::clip(str.mid(san.POS2)), san.POS2 - san.POS1 + 1 };
    }

    bool holds(const QString &stored) const
    {
        const QString id = rt::clip(stored);
        if (id.size() != prefix.size() + width + suffix.size()
            || !id.startsWith(prefix, Qt::CaseInsensitive) || !id.endsWith(suffix, Qt::CaseInsensitive))
            return false;
        for (QChar c : id.mid(prefix.size(), width))
            if (c < u'0' || c > u'9')
                return false;
        return true;
    }
};

// Whether a record already holds `number`: for contacts any of them, whatever its source module,
// since the id is unique beside the company too; for companies one of the CRM's.
bool numberTaken(abc::FileManager &alias, bool company, const QString &number)
{
    alias.clearBuffer();
    if (company) {
        auto &akmb = alias.rec<kmdata::KM_COMPANY_Record>();
        akmb.SRC_MODULE = "MCR";
        akmb.ACC_CODE = number;
        return alias.fetch("PK_SRC_MODULE").ok();
    }
    auto &akmc = alias.rec<kmdata::KM_CONTACT_Record>();
    akmc.ID_NO = number;
    alias.setFrom(alias.info().keyIndex("PK_ID_NO"), 1);
    return alias.next().ok() && rt::clip(akmc.ID_NO.str()).compare(rt::clip(number), Qt::CaseInsensitive) == 0;
}

} // namespace

bool numberContactCompany(abc::Context &context, std::int16_t kind)
{
    if (kind != 1 && kind != 2)
        return false;
    const bool company = kind == 1;
    const QString series = company ? QStringLiteral("MCS") : QStringLiteral("MCR");
    abc::FileManager &alias = company ? kmdata::Access_A_KM_COMPANY(context) : kmdata::Access_A_KM_CONTACT(context);
    QString work;
    QString picture;
    std::int16_t error = 1;
    bool next = false;
    const bool opened = GV_CHKOPEN.OPENFILE(alias, QStringLiteral("S")).ok();
    if (opened) {
        QString top;
        alias.clearBuffer();
        GETAUTONO(context, series, QStringLiteral("999"), 3, top, picture, error, company ? 15 : 10, 20);
        if (error == 0) {
            // The highest number of the series' own form: an id keyed by hand in another form
            // ("42", "Z1", a stand-in TRAN_NO) says nothing of where the series stands.
            const SeriesForm form = SeriesForm::of(context);
            if (company) {
                auto &akmb = alias.rec<kmdata::KM_COMPANY_Record>();
                akmb.SRC_MODULE = "MCR";
                akmb.ACC_CODE = top;
                alias.setFrom(alias.info().keyIndex("PK_SRC_MODULE"));
                while (alias.previous().ok() && akmb.SRC_MODULE == "MCR") {
                    if (form.holds(akmb.ACC_CODE.str())) {
                        work = akmb.ACC_CODE.str();
                        next = true;
                        break;
                    }
                }
            } else {
                auto &akmc = alias.rec<kmdata::KM_CONTACT_Record>();
                akmc.ID_NO = top;
                akmc.SRC_MODULE = "MCR";
                alias.setFrom(alias.info().keyIndex("PK_ID_NO"));
                while (alias.previous().ok()) {
                    if (akmc.SRC_MODULE == "MCR" && form.holds(akmc.ID_NO.str())) {
                        work = akmc.ID_NO.str();
                        next = true;
                        break;
                    }
                }
            }
        }
    }
    auto &kmb = kmdata::Access_KM_COMPANY(context).rec<kmdata::KM_COMPANY_Record>();
    auto &kmc = kmdata::Access_KM_CONTACT(context).rec<kmdata::KM_CONTACT_Record>();
    const QString tranNo = company ? kmb.TRAN_NO.value().toString(0) : kmc.TRAN_NO.value().toString(0);
    if (!next)
        work = tranNo;
    GETAUTONO(context, series, QStringLiteral("999"), next ? 0 : 1, work, picture, error, 20, 20);
    // A number someone keyed in, or another source module's, is never proposed: the series moves
    // past it (a used-up series says so and ends this).
    while (opened && error == 0 && numberTaken(alias, company, work))
        GETAUTONO(context, series, QStringLiteral("999"), 0, work, picture, error, 20, 20);
    const QString result = error ? tranNo : work;
    if (company)
        kmb.ACC_CODE = result;
    else
        kmc.ID_NO = result;
    return error == 0;
}

void GETCONTACTCOMPANYAUTONUMBER(abc::Context &context, std::int16_t kind)
{
    numberContactCompany(context, kind);
}

int addWithAutoNumber(abc::Context &context, std::int16_t kind)
{
    abc::RelationManager &target = kind == 1 ? kmdata::Relate_KM_COMPANY(context) : kmdata::Relate_KM_CONTACT(context);
    return addWithAutoNumber(context, kind, [&target] { return target.insert().code; });
}

int addWithAutoNumber(abc::Context &context, std::int16_t kind, const std::function<int()> &insert)
{
    if (kind != 1 && kind != 2)
        return 0;
    abc::RelationManager &target = kind == 1 ? kmdata::Relate_KM_COMPANY(context) : kmdata::Relate_KM_CONTACT(context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(target.file(), QStringLiteral("S")))
        return e.code;
    // The series' number is read and raised under its lock.
    store::Transaction unit(context.session(), { kmdata::Access_SYS_ANO(context).fileName() });
    if (!unit.ok())
        return unit.error().code;
    auto &kmb = kmdata::Access_KM_COMPANY(context).rec<kmdata::KM_COMPANY_Record>();
    auto &kmc = kmdata::Access_KM_CONTACT(context).rec<kmdata::KM_CONTACT_Record>();
    const bool numbered = numberContactCompany(context, kind);
    if (!numbered) {
        // The fallback code is the TRAN_NO the insert draws: a unique stand-in until then.
        const QString standIn = kind == 1 ? kmb.OID.str() : kmc.OID.str();
        if (kind == 1)
            kmb.ACC_CODE = standIn.isEmpty() ? QStringLiteral("0") : standIn;
        else
            kmc.ID_NO = standIn.isEmpty() ? QStringLiteral("0") : standIn;
    }
    if (const int e = insert())
        return e;
    if (!numbered) {
        if (kind == 1)
            kmb.ACC_CODE = kmb.TRAN_NO.value().toString(0);
        else
            kmc.ID_NO = kmc.TRAN_NO.value().toString(0);
        if (store::Error e = target.update())
            return e.code;
    }
    return unit.commit().code;
}

std::int16_t InitAutoNumbers(abc::Context &context)
{
    abc::FileManager &series = kmdata::Access_SYS_ANO(context);
    abc::FileManager &templates = kmdata::Access_SYS_ANO1(context);
    series.close();
    if (GV_CHKOPEN.OPENFILE(series, QStringLiteral("S")) || GV_CHKOPEN.OPENFILE(templates, QStringLiteral("S")))
        return 1;
    // The check and the copy are one unit: a second first login waits, then finds the series there.
    store::Transaction unit(context.session(), { series.fileName() });
    if (!unit.ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add auto number record for new user database."), &series);
        return 1;
    }
    std::int64_t count = 0;
    if (series.records(count).ok() && count > 0)
        return 0;
    auto &san = series.rec<kmdata::SYS_ANO_Record>();
    auto &sa1 = templates.rec<kmdata::SYS_ANO1_Record>();
    templates.set(templates.info().keyIndex("SRC_MODULE_KEY"));
    while (templates.next().ok()) {
        series.clearBuffer();
        copyTemplate(san, sa1);
        if (series.insert()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add auto number record for new user database."), &series);
            return 1;
        }
    }
    if (unit.commit())
        return 1;
    return 0;
}

namespace kmsys
{

QString generatedCode()
{
    static std::mutex serial;
    static QString last;
    std::lock_guard<std::mutex> lock(serial);
    QString code = GV_CSYSTEM.GETOID(2).str().left(15);
    // Ids drawn within one hundredth of a second share their first 15 characters (date, time and
    // the top of the sequence): the next code waits for the clock to move on.
    for (int i = 0; code == last && i < 50; ++i) {
        QThread::msleep(2);
        code = GV_CSYSTEM.GETOID(2).str().left(15);
    }
    last = code;
    return code;
}

} // namespace kmsys
