#pragma once

// The example database of a fresh installation, logged in, with helpers that write an import file
// and read back what an import made of it.

#include "tests/sys/admin/adminfixture.h"

#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_userfld.h"
#include "objects/contacts/email.h"
#include "platform/ui/process.h"
#include "sys/firststart.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/fieldmap.h"
#include "tests/sys/imports/csvoptions.h"

#include <QFile>

#include <vector>

class ImportInstallation : public AdminInstallation
{
protected:
    void SetUp() override
    {
        AdminInstallation::SetUp();
        logIn("CLERK", "CLERKOID");
        kmsys::seedFieldGroups(ctx);
        for (abc::FileManager *f : { &kmdata::Access_KM_CONTACT(ctx), &kmdata::Access_KM_COMPANY(ctx),
                 &kmdata::Access_HV_ADDRESS(ctx), &kmdata::Access_HV_COMM(ctx), &kmdata::Access_HV_MADDR(ctx),
                 &kmdata::Access_KM_CTRL(ctx), &kmdata::Access_KM_USERFLD(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")).ok());
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    kmsys::ContactImportOptions csv(const QString &path)
    {
        return csvOptions(ctx, path, m_dir.filePath(QStringLiteral("contact.log")));
    }

    static void mapSource(kmsys::ContactImportOptions &o, std::int16_t from, std::int16_t to, const QString &name)
    {
        for (kmsys::MappingRow &row : o.mapping)
            if (row.QFROMNO == from) {
                row.QTONO = to;
                row.QTONAME = name;
            }
    }

    kmsys::ContactImportResult run(const kmsys::ContactImportOptions &o, ui::Progress *progress = nullptr)
    {
        // The import works on a context of its own, as the window's worker does.
        abc::Context own(kmdata::registry());
        return kmsys::importContacts(own, o, progress);
    }

    QStringList logTexts(const kmsys::ContactImportOptions &o)
    {
        QFile f(o.logPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
            out << rt::clip(line.mid(20).remove(u'\r'));
        return out;
    }

    // The contacts of a name, in the order of their TRAN_NO.
    std::vector<kmdata::KM_CONTACT_Record> contactsNamed(const QString &name)
    {
        std::vector<kmdata::KM_CONTACT_Record> out;
        abc::FileManager &f = kmdata::Access_KM_CONTACT(ctx);
        auto &kmc = kmdata::KM_CONTACT_RECORD(ctx);
        f.set(f.info().keyIndex("PK_TRAN_NO"));
        while (f.next().ok())
            if (kmcrm::sameKey(kmc.NAME1.str(), name))
                out.push_back(kmc);
        return out;
    }

    kmdata::KM_CONTACT_Record contact(const QString &name)
    {
        const auto all = contactsNamed(name);
        EXPECT_EQ(all.size(), 1u) << qPrintable(name);
        return all.empty() ? kmdata::KM_CONTACT_Record() : all.front();
    }

    // The owner's satellite row of a type, read by its owner key.
    template <class Table> std::optional<typename Table::Record> satellite(const QString &owner, const QString &type)
    {
        abc::FileManager &f = ctx.access(Table::info());
        auto &r = ctx.record<Table>();
        f.clearBuffer();
        r.SOID = owner;
        r.TYPE1 = type;
        r.SRC_MODULE = "MCR";
        if (!f.fetch("PK_SOID").ok())
            return std::nullopt;
        return r;
    }

    std::optional<kmdata::HV_ADDRESS_Record> address(const QString &owner, const char *type)
    {
        return satellite<kmdata::HV_ADDRESS>(owner, QString::fromLatin1(type));
    }

    std::optional<kmdata::HV_COMM_Record> comm(const QString &owner)
    {
        return satellite<kmdata::HV_COMM>(owner, QStringLiteral("COMM"));
    }

    std::optional<QString> email(const QString &owner, int slot)
    {
        const auto row = satellite<kmdata::HV_MADDR>(owner, QStringLiteral("EMAIL%1").arg(slot));
        return row ? std::optional<QString>(row->E_ADDRESS.str()) : std::nullopt;
    }

    std::optional<kmdata::KM_USERFLD_Record> userFields(const QString &owner)
    {
        return satellite<kmdata::KM_USERFLD>(owner, QStringLiteral("Contact"));
    }
    std::int64_t contacts() { return count(kmdata::Access_KM_CONTACT(ctx)); }
};
