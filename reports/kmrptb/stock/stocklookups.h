#pragma once

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/reportframe.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/products.h"
#include "sys/records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

// What the stock prompts share: their code lookups (a keyed read for a typed code, its selection
// window started at it otherwise) and their rows.
namespace stocklookups
{

// The selection window with the select request; true when the user chose a row.
inline bool select(ui::WindowContext &c, const std::function<void(ui::WindowContext &)> &open)
{
    c.GLOBALREQUEST() = ui::SelectRecord;
    open(c);
    const bool chosen = c.GLOBALRESPONSE() == ui::RequestCompleted;
    c.GLOBALREQUEST() = ui::NoRequest;
    return chosen;
}

template <class Record, class Field>
CodeLookup codeLookup(ui::WindowContext &c, abc::FileManager &(*access)(abc::Context &), Field Record::*field,
    const char *key, std::function<void(Record &)> prime, std::function<void(ui::WindowContext &)> open)
{
    CodeLookup l;
    l.exists = [&c, access, field, key, prime](const QString &code) {
        abc::FileManager &fm = access(kmsys::records(c));
        if (!GV_CHKOPEN.OPENFILE(fm).ok())
            return false;
        fm.clearBuffer();
        if (prime)
            prime(fm.rec<Record>());
        fm.rec<Record>().*field = code;
        return fm.fetch(key).ok();
    };
    l.pick = [&c, access, field, prime, open](const QString &start) -> std::optional<QString> {
        Record &r = access(kmsys::records(c)).template rec<Record>();
        if (prime)
            prime(r);
        r.*field = start;
        if (!select(c, open))
            return std::nullopt;
        return rt::clip((access(kmsys::records(c)).template rec<Record>().*field).str());
    };
    return l;
}

inline CodeLookup productLookup(ui::WindowContext &c)
{
    return codeLookup<kmdata::PRODUCT_Record>(c, &kmdata::Access_PRODUCT, &kmdata::PRODUCT_Record::PROD_CODE,
        "PROD_CODE_KEY", {}, [](ui::WindowContext &w) { Valid_Product(w); });
}

inline CodeLookup locationLookup(ui::WindowContext &c)
{
    return codeLookup<kmdata::STC_LOC_Record>(c, &kmdata::Access_STC_LOC, &kmdata::STC_LOC_Record::LOCATION,
        "LOCATION_KEY", {}, [](ui::WindowContext &w) { Valid_Location(w); });
}

// Account codes in the account code order, every kind of account.
inline CodeLookup accountLookup(ui::WindowContext &c)
{
    return codeLookup<kmdata::COMPANY_Record>(c, &kmdata::Access_COMPANY, &kmdata::COMPANY_Record::ACC_CODE,
        "ACC_CODE_KEY", {}, [](ui::WindowContext &w) { Valid_Company(w, QString()); });
}

// Group codes of one type ("P" product groups, "D" departments).
inline CodeLookup groupLookup(ui::WindowContext &c, const QString &type)
{
    return codeLookup<kmdata::GROUP_Record>(
        c, &kmdata::Access_GROUP, &kmdata::GROUP_Record::GROUP, "GROUP_KEY",
        [type](kmdata::GROUP_Record &g) { g.TYPE = type; }, [type](ui::WindowContext &w) { Valid_Group(w, type); });
}

// The first or last code in a key's order: a keyed read, no scan.
template <class Record, class Field>
QString endCode(abc::FileManager &table, const char *key, bool last, Field Record::*field)
{
    if (!GV_CHKOPEN.OPENFILE(table).ok())
        return {};
    table.set(table.info().keyIndex(key));
    if (!(last ? table.previous() : table.next()).ok())
        return {};
    return rt::clip((table.template rec<Record>().*field).str());
}

// A code range without its "All" choice: always the entries, starting at `first` and `last`.
inline void fixedRange(ReportPrompt &prompt, ReportPrompt::Range &r, const QString &first, const QString &last)
{
    r.all->hide();
    r.selected->hide();
    prompt.setRangeOption(r.name, QStringLiteral("S"));
    r.from->setText(first);
    r.to->setText(last);
}

// Looks up each entry's code (a blank one only with `blanks`): one not on file opens the selection,
// whose pick takes its place; a cancel puts the focus back on it and gives false.
inline bool acceptEntries(const CodeLookup &lookup, std::initializer_list<QLineEdit *> entries, bool blanks)
{
    for (QLineEdit *entry : entries) {
        const QString code = entry->text().trimmed();
        if ((code.isEmpty() && !blanks) || lookup.exists(code))
            continue;
        if (const std::optional<QString> picked = lookup.pick(code)) {
            entry->setText(*picked);
            continue;
        }
        entry->setFocus();
        return false;
    }
    return true;
}

// A row above the OK and Cancel row, with its label when it has one.
inline QHBoxLayout *promptRow(ui::WindowManager &w, const QString &label)
{
    auto *r = new QHBoxLayout;
    if (!label.isEmpty())
        r->addWidget(new QLabel(label, w.window()));
    w.layout()->insertLayout(std::max(0, w.layout()->count() - 1), r);
    return r;
}

// "Balance as at :" G_DATE1, starting at the system date, with its calendar button.
inline QLineEdit *asAtEntry(ui::WindowManager &w)
{
    QHBoxLayout *r = promptRow(w, QStringLiteral("Balance as at :"));
    QLineEdit *entry = addDateEntry(w, r, QStringLiteral("G_DATE1"), GV_CSYSTEM.KM.SYSDT);
    r->addStretch();
    return entry;
}

} // namespace stocklookups
