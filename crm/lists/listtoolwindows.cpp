/*
 * Provides four tool windows for mail lists: splitting one by size, merging several, filtering by
 * two rules and filtering against an exclude list. Each lays out its fields in build(); run()
 * checks them, settles the target list where one is named, and passes the input to a listtools
 * function through runWork(). The work uses the context that runWork() hands it, while checks and
 * lookups made by the window use records(). Afterwards report() gets the result and the user is
 * told the count. Lists are passed on by OID; names serve for typing and display.
 */
#include "crm/lists/listtoolwindows.h"

#include "mail/lists/listtoolbase.h"

#include "objects/lists/listtools.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mexh.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/maillookups.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <functional>

namespace kmcrm
{

namespace
{

using namespace kmdata;

// --- Splitter ------------------------------------------------------------------------------------

class SplitterWindow : public ListToolWindow
{
public:
    explicit SplitterWindow(ui::WindowContext &context)
        : ListToolWindow(context, QStringLiteral("MailList_Splitter"), QStringLiteral("Mail List Splitter"),
            QStringLiteral("kestrova.chm::messages/ListSplitter.htm"))
    {
    }

protected:
    void build() override
    {
        mailListField(addRow(QStringLiteral("Input List:")), QStringLiteral("INPUT_LIST"), m_input);
        m_perList = addEntry(addRow(QStringLiteral("Entry per list:")), QStringLiteral("ENTRY_PER_LIST"), 7);
        // 0 has to pass the validator because it is the starting text; run() turns it down.
        m_perList->setValidator(new QIntValidator(0, 1000000, m_perList));
        m_perList->setText(QStringLiteral("0"));
        m_output = addEntry(addRow(QStringLiteral("Output list:")), QStringLiteral("OUTPUT_LIST"), 30);
        layout()->addWidget(
            new QLabel(QStringLiteral("The list number will be appended to  the output list"), window()));
        layout()->addWidget(new QLabel(QStringLiteral("name starting with 0001"), window()));
    }

    void run() override
    {
        // The evaluation stops at the first blank field, output before input, so one press shows
        // one message at most.
        if (blank(m_output, QStringLiteral("Output list is blank."))
            || blank(m_input.edit, QStringLiteral("Input list is blank.")))
            return;
        // An empty or unreadable text gives 0 here, so the check below catches that as well.
        const int perList = m_perList->text().toInt();
        // One list per entry is never what was meant: the field starts at 0.
        if (perList < 1) {
            rt::message(
                QStringLiteral("Entry per list must be at least 1."), rt::kInformationWindow, rt::Icon::Warning);
            m_perList->setFocus();
            return;
        }
        // Read out before the work starts: the lambda uses these locals and not the fields, so it
        // touches no widget.
        const QString input = m_input.oid();
        const QString base = m_output->text();
        const listtools::RunResult result
            = runWork(QStringLiteral("Splitting Mail List"), [&](abc::Context &db, const listtools::Progress &p) {
                  return listtools::splitList(db, input, perList, base, p);
              });
        report(result);
        // With a stop text no total is shown. The second box follows only if an entry was counted
        // or more than one list created, so a stop at the very start shows just its reason.
        if (!result.stop.isEmpty()) {
            rt::message(result.stop, rt::kInformationWindow, rt::Icon::Hand);
            if (result.count > 0 || result.created.size() > 1)
                rt::message(QStringLiteral("Error in process."));
            return;
        }
        status(QStringLiteral("Total Process: ") + QString::number(result.count));
        rt::message(QStringLiteral("Spitting Process done."));
    }

private:
    ListField m_input;
    QLineEdit *m_perList = nullptr;
    QLineEdit *m_output = nullptr;
};

// --- Merger --------------------------------------------------------------------------------------

class MergeWindow : public ListToolWindow
{
public:
    explicit MergeWindow(ui::WindowContext &context)
        : ListToolWindow(context, QStringLiteral("MailList_Merge"), QStringLiteral("Mail List Merger"),
            QStringLiteral("kestrova.chm::messages/ListMerger.htm"))
    {
    }

protected:
    void build() override
    {
        mailListField(addRow(QStringLiteral("List:")), QStringLiteral("INPUT_LIST"), m_input);
        layout()->addWidget(new QLabel(QStringLiteral("Lists to be merged"), window()));
        m_lists = new QListWidget(window());
        m_lists->setObjectName(QStringLiteral("LIST1"));
        layout()->addWidget(m_lists);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("INSERT"), QStringLiteral("Insert"), [this] { insert(); }, buttons);
        // Deleting a QListWidgetItem also takes it out of its list widget. With no current item
        // this deletes a null pointer, which does nothing.
        addButton(
            QStringLiteral("DELETE"), QStringLiteral("Delete"), [this] { delete m_lists->currentItem(); }, buttons);
        layout()->addLayout(buttons);
        mailListField(addRow(QStringLiteral("Save to list:")), QStringLiteral("OUTPUT_LIST"), m_output, false);
    }

    // Adds the chosen list to those to be merged, once it is found in KM_MAILLIST and is not there
    // yet. The row shows the name from the record and keeps the OID under Qt::UserRole, where the
    // duplicate check and run() read it.
    void insert()
    {
        if (blank(m_input.edit, QStringLiteral("Input list is blank.")))
            return;
        const QString name = rt::clip(m_input.edit->text());
        abc::FileManager &lists = Access_KM_MAILLIST(records());
        KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(records());
        const bool opened = GV_CHKOPEN.OPENFILE(lists).ok();
        lists.clearBuffer();
        l.OID = m_input.oid();
        // An empty OID, a file that cannot be opened and a missing record all end in the same
        // message.
        if (m_input.oid().isEmpty() || !opened || !lists.fetch("PK_OID").ok()) {
            rt::message(QStringLiteral("No such list.|") + name, rt::kInformationWindow, rt::Icon::Warning);
            return;
        }
        // Compared by OID, so two lists with the same name can both be chosen.
        for (int i = 0; i < m_lists->count(); ++i)
            if (m_lists->item(i)->data(Qt::UserRole).toString() == m_input.oid()) {
                rt::message(
                    QStringLiteral("List already selected.|") + name, rt::kInformationWindow, rt::Icon::Warning);
                return;
            }
        auto *item = new QListWidgetItem(l.LIST_NAME.str());
        item->setData(Qt::UserRole, m_input.oid());
        int at = 0;
        // Rows are kept in OID order, not by name: with "A1" and "A5" present, "A3" stops at row 1
        // and goes between them. An OID above the others runs to the end and is appended.
        while (at < m_lists->count() && m_lists->item(at)->data(Qt::UserRole).toString() < m_input.oid())
            ++at;
        m_lists->insertItem(at, item);
    }

    void run() override
    {
        if (blank(m_output.edit, QStringLiteral("Save to list is blank.")))
            return;
        // The target is settled before the work starts; an empty OID means that it could be
        // neither found nor added.
        const QString output = listtools::findOrCreateList(records(), m_output.edit->text());
        if (output.isEmpty()) {
            rt::message(QStringLiteral("Unable to add output maillist list."), rt::kInformationWindow, rt::Icon::Hand);
            return;
        }
        QStringList oids;
        // The OIDs go over in row order, which insert() keeps sorted.
        for (int i = 0; i < m_lists->count(); ++i)
            oids << m_lists->item(i)->data(Qt::UserRole).toString();
        const listtools::RunResult result = runWork(QStringLiteral("Merging Mail Lists"),
            [&](abc::Context &db, const listtools::Progress &p) { return listtools::mergeLists(db, oids, output, p); });
        report(result);
        if (!result.stop.isEmpty())
            rt::message(result.stop, rt::kInformationWindow, rt::Icon::Hand);
        status(QStringLiteral("Total records process: ") + QString::number(result.count));
        rt::message(QStringLiteral("Merging  Process done.|Total records processed: ") + QString::number(result.count));
    }

private:
    ListField m_input;
    ListField m_output;
    QListWidget *m_lists = nullptr;
};

// --- Filter --------------------------------------------------------------------------------------

class FilterWindow : public ListToolWindow
{
public:
    explicit FilterWindow(ui::WindowContext &context)
        : ListToolWindow(context, QStringLiteral("MailList_Filter"), QStringLiteral("Mail List Filter"),
            QStringLiteral("kestrova.chm::messages/ListFilter.htm"))
    {
    }

protected:
    // One pair of logic and words fields serves both rules: the current row of RULE_ENTRY decides
    // which element of m_rule they show, and an edit is stored there at once, without a separate
    // button.
    void build() override
    {
        mailListField(addRow(QStringLiteral("Input List:")), QStringLiteral("INPUT_LIST"), m_input);
        layout()->addWidget(new QLabel(QStringLiteral("Remove entry if:"), window()));
        m_rules = new QListWidget(window());
        m_rules->setObjectName(QStringLiteral("RULE_ENTRY"));
        m_rules->addItems({ QStringLiteral("Email address"), QStringLiteral("Contact name") });
        layout()->addWidget(m_rules);
        m_logic = new QComboBox(window());
        m_logic->setObjectName(QStringLiteral("CUR_LOGIC"));
        m_logic->addItems(
            { QStringLiteral("Contains"), QStringLiteral("Does not contain"), QStringLiteral("Is exactly") });
        QHBoxLayout *r = addRow(QString());
        r->addWidget(m_logic);
        m_words = addEntry(r, QStringLiteral("CUR_WORDS"), 255);
        // Set before the row handler is connected, so the handler does not run here; m_current
        // starts at 1 to match this row.
        m_rules->setCurrentRow(1);
        QObject::connect(m_rules, &QListWidget::currentRowChanged, m_rules, [this](int at) {
            if (at < 0)
                return;
            // Has to change before the two fields are filled, because their signals write into
            // m_rule[m_current]. Going from row 1 to row 0 with m_current still at 1 would copy
            // rule 0 over rule 1.
            m_current = at;
            // The rule's logic counts from 1 and the combo box from 0: "Does not contain" is index
            // 1 and logic 2.
            m_logic->setCurrentIndex(m_rule[at].logic - 1);
            m_words->setText(m_rule[at].words);
        });
        QObject::connect(
            m_logic, &QComboBox::currentIndexChanged, m_logic, [this](int at) { m_rule[m_current].logic = at + 1; });
        QObject::connect(
            m_words, &QLineEdit::textChanged, m_words, [this](const QString &t) { m_rule[m_current].words = t; });
        m_removeBox = new QCheckBox(QStringLiteral("Save removed to:"), window());
        m_removeBox->setObjectName(QStringLiteral("CHK_REMOVE"));
        QHBoxLayout *rr = addRow(QString());
        rr->addWidget(m_removeBox);
        mailListField(rr, QStringLiteral("REMOVE_LIST"), m_remove, false);
        m_outputBox = new QCheckBox(QStringLiteral("Save results to:"), window());
        m_outputBox->setObjectName(QStringLiteral("CHK_OUTPUT"));
        QHBoxLayout *ro = addRow(QString());
        ro->addWidget(m_outputBox);
        mailListField(ro, QStringLiteral("OUTPUT_LIST"), m_output, false);
        // Each target field follows its check box and starts disabled, as the boxes start
        // unchecked. The lambda captures the pointer by value; it outlasts the loop because the
        // fields are members of the window.
        for (auto [box, field] : { std::pair { m_removeBox, &m_remove }, std::pair { m_outputBox, &m_output } }) {
            field->edit->setEnabled(false);
            field->button->setEnabled(false);
            QObject::connect(box, &QCheckBox::toggled, box, [field](bool on) {
                field->edit->setEnabled(on);
                field->button->setEnabled(on);
            });
        }
    }

    void run() override
    {
        // Both blank checks come before the first findOrCreateList(), so a forgotten name does not
        // leave a new list behind.
        if (m_outputBox->isChecked() && blank(m_output.edit, QStringLiteral("Save result to list is blank.")))
            return;
        if (m_removeBox->isChecked() && blank(m_remove.edit, QStringLiteral("Save removed to list is blank.")))
            return;
        // These stay empty for an unchecked box, and filterList() gets them either way.
        QString results, removed;
        if (m_outputBox->isChecked()) {
            results = listtools::findOrCreateList(records(), m_output.edit->text());
            if (results.isEmpty()) {
                rt::message(
                    QStringLiteral("Unable to add output maillist list."), rt::kInformationWindow, rt::Icon::Hand);
                return;
            }
        }
        if (m_removeBox->isChecked()) {
            removed = listtools::findOrCreateList(records(), m_remove.edit->text());
            if (removed.isEmpty()) {
                rt::message(
                    QStringLiteral("Unable to add removed maillist list."), rt::kInformationWindow, rt::Icon::Hand);
                return;
            }
        }
        const QString input = m_input.oid();
        // Copied so that the work reads the rules as they were at the start, not the array the
        // field handlers write to.
        const listtools::Rule rules[2] = { m_rule[0], m_rule[1] };
        const listtools::RunResult result
            = runWork(QStringLiteral("Filtering Mail List"), [&](abc::Context &db, const listtools::Progress &p) {
                  return listtools::filterList(db, input, rules, results, removed, p);
              });
        report(result);
        status(QStringLiteral("Total records process: ") + QString::number(result.count));
        rt::message(QStringLiteral("Filter process done.|Total records processed: ") + QString::number(result.count));
    }

private:
    ListField m_input, m_remove, m_output;
    QListWidget *m_rules = nullptr;
    QComboBox *m_logic = nullptr;
    QLineEdit *m_words = nullptr;
    QCheckBox *m_removeBox = nullptr;
    QCheckBox *m_outputBox = nullptr;
    // One rule for each row of RULE_ENTRY, in the same order: 0 for the e-mail address, 1 for the
    // contact name.
    listtools::Rule m_rule[2];
    // The row whose rule is being edited. It stays a valid index because the row handler ignores
    // -1.
    int m_current = 1;
};

// --- Exclude filter ------------------------------------------------------------------------------

class ExcludeFilterWindow : public ListToolWindow
{
public:
    explicit ExcludeFilterWindow(ui::WindowContext &context)
        : ListToolWindow(context, QStringLiteral("MailList_ExcludeFilter"), QStringLiteral("Mail List Exclude Filter"),
            QStringLiteral("kestrova.chm::messages/ListExcludeFilter.htm"))
    {
    }

protected:
    void build() override
    {
        mailListField(addRow(QStringLiteral("Input List:")), QStringLiteral("INPUT_LIST"), m_input);
        QHBoxLayout *r = addRow(QStringLiteral("Exclude list:"));
        m_exclude = addEntry(r, QStringLiteral("EXCLUDE_LIST"), 30);
        // Pressing Enter or leaving the field turns the typed name into an OID: a name found under
        // module MCR is taken directly, any other opens the lookup. If the lookup is cancelled,
        // the OID is cleared so that it cannot belong to an earlier name, and the cursor returns
        // to the field. An empty field is left to run(), which turns it down.
        QObject::connect(m_exclude, &QLineEdit::editingFinished, m_exclude, [this] {
            const QString typed = rt::clip(m_exclude->text());
            if (typed.isEmpty())
                return;
            abc::FileManager &fm = Access_KM_MEXH(records());
            KM_MEXH_Record &h = KM_MEXH_RECORD(records());
            const bool opened = GV_CHKOPEN.OPENFILE(fm).ok();
            fm.clearBuffer();
            // Module and name are looked up together, so a list of the same name in another module
            // is not taken.
            h.SRC_MODULE = "MCR";
            h.LIST_NAME = typed;
            if (opened && fm.fetch("PK_SRC_MODULE").ok()) {
                m_excludeOid = h.OID.str();
                return;
            }
            if (!pickExclude()) {
                m_excludeOid.clear();
                m_exclude->setFocus();
            }
        });
        addButton(
            QStringLiteral("CALLLOOKUPEXCLUDE"), QStringLiteral("..."), [this] { pickExclude(); }, r);
        m_outputBox = new QCheckBox(QStringLiteral("Save results to:"), window());
        m_outputBox->setObjectName(QStringLiteral("CHK_OUTPUT"));
        QHBoxLayout *ro = addRow(QString());
        ro->addWidget(m_outputBox);
        mailListField(ro, QStringLiteral("OUTPUT_LIST"), m_output, false);
        m_output.edit->setEnabled(false);
        m_output.button->setEnabled(false);
        QObject::connect(m_outputBox, &QCheckBox::toggled, m_outputBox, [this](bool on) {
            m_output.edit->setEnabled(on);
            m_output.button->setEnabled(on);
        });
    }

    // Lets the user choose an exclude list and takes its name and OID from the KM_MEXH buffer,
    // where the lookup leaves the chosen record. False means that nothing was chosen; the field
    // and the OID then keep what they had.
    bool pickExclude()
    {
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_ExcludeList(context());
        if (context().GLOBALRESPONSE() != ui::RequestCompleted)
            return false;
        const KM_MEXH_Record &h = KM_MEXH_RECORD(records());
        // Setting the text from code does not emit editingFinished, so this starts no second
        // lookup.
        m_exclude->setText(h.LIST_NAME.str());
        m_excludeOid = h.OID.str();
        return true;
    }

    void run() override
    {
        if (m_outputBox->isChecked() && blank(m_output.edit, QStringLiteral("Save result to list is blank.")))
            return;
        if (blank(m_exclude, QStringLiteral("Exclude list is blank.")))
            return;
        QString results;
        if (m_outputBox->isChecked()) {
            results = listtools::findOrCreateList(records(), m_output.edit->text());
            if (results.isEmpty()) {
                rt::message(
                    QStringLiteral("Unable to add output maillist list."), rt::kInformationWindow, rt::Icon::Hand);
                return;
            }
        }
        const QString input = m_input.oid();
        const QString exclude = m_excludeOid;
        const listtools::RunResult result
            = runWork(QStringLiteral("Creating exlude list"), [&](abc::Context &db, const listtools::Progress &p) {
                  return listtools::excludeFilter(db, input, exclude, results, p);
              });
        report(result);
        status(QStringLiteral("Total records process: ") + QString::number(result.count));
        rt::message(QStringLiteral("Filter process done.|Total records processed: ") + QString::number(result.count));
    }

private:
    ListField m_input, m_output;
    QLineEdit *m_exclude = nullptr;
    // The OID that goes with the name in m_exclude, set by the typed-name lookup and by
    // pickExclude(). run() passes this on, not the text, so code that changes the text has to keep
    // the two in step.
    QString m_excludeOid;
    QCheckBox *m_outputBox = nullptr;
};

} // namespace

// This factory and the three below only construct the window; the caller owns it and has to run
// it.
std::unique_ptr<ui::WindowManager> makeMailListSplitter(ui::WindowContext &context)
{
    return std::make_unique<SplitterWindow>(context);
}
std::unique_ptr<ui::WindowManager> makeMailListMerge(ui::WindowContext &context)
{
    return std::make_unique<MergeWindow>(context);
}
std::unique_ptr<ui::WindowManager> makeMailListFilter(ui::WindowContext &context)
{
    return std::make_unique<FilterWindow>(context);
}
std::unique_ptr<ui::WindowManager> makeMailListExcludeFilter(ui::WindowContext &context)
{
    return std::make_unique<ExcludeFilterWindow>(context);
}

} // namespace kmcrm
