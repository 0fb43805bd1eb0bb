#pragma once

// What the journal, product and company list tests share: the first company's database open to the
// reports, and golden pages read with the run's clock blanked.
#include "data/system.h"
#include "platform/report/output.h"
#include "platform/rt/date.h"
#include "reports/kmrpta.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/reports/goldenpdf.h"

class ListsInstallation : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
    }
};

// The pages' text, the date and time of the run replaced, against the golden file `name`.
inline void expectGoldenPages(const report::PageSet &pages, const char *name)
{
    std::optional<QString> text = pdfLayoutText(pages);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    expectGoldenText(clockMasked(*text), QStringLiteral(KM_REPORTS_GOLDEN_DIR "/") + QLatin1String(name));
}
