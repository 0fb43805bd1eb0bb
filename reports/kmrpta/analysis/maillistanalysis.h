#pragma once

// Q_AnalysisEmailList: the contact analysis of the contacts a mailing list reaches.

#include "objects/filters/selectionrun.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class CCONTACTCRITERIA;
class QLineEdit;

namespace kmrpta
{

// Writes the work rows of the given contacts, in order, through the criteria object's row writers;
// a contact that no longer exists is left out.
class RecipientRun : public kmcrm::SelectionRun
{
public:
    RecipientRun(CCONTACTCRITERIA &criteria, QStringList contacts);
    bool step(kmcrm::RunMonitor &monitor) override;
    std::int16_t finish() override;
    int written() const { return m_written; }

private:
    CCONTACTCRITERIA &m_k;
    QStringList m_contacts;
    int m_next = 0;
    int m_written = 0;
    bool m_started = false;
    bool m_begun = false;
    bool m_failed = false;
};

class MailListAnalysisWindow : public ui::WindowManager
{
public:
    explicit MailListAnalysisWindow(ui::WindowContext &context);
    ~MailListAnalysisWindow() override;
    rt::Level Init() override;

    CCONTACTCRITERIA &criteria() { return *m_criteria; }

private:
    // The list by its typed name, else (or `always`) the lookup: false when nothing was picked.
    bool lookUp(bool always);
    void analyse();

    std::unique_ptr<CCONTACTCRITERIA> m_criteria;
    QLineEdit *m_name = nullptr;
    QString m_oid;
};

// The dispatcher's procedure of code 202.
ReportCommand mailListAnalysisCommand();

} // namespace kmrpta
