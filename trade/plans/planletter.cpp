/*
 * Collects a user's open letter actions of a date range, merges a Word letter for each and, if
 * asked, marks the actions done. The window gathers the list with MarketingPlanLetterData, passes
 * it to MarketingPlanLetterMerge and hands the ids of the produced letters to markPlanLettersDone;
 * its first option skips all three and leaves the work to MarketingPlanMarkDone. Errors travel as
 * text, and an empty string means success. Marking comes after merging, so an action whose letter
 * failed stays open and is collected again by the next run.
 */
#include "trade/plans/planletter.h"

#include "objects/filters/criteria.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/office/mergedata.h"
#include "platform/office/wordole.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "sys/records.h"
#include "util/tempnames.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "trade/objects/marketingplan.h"
#include "trade/plans/markdone.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The error text of QFile is appended after the closing bar.
const char *const kClearFailed = "Unable to clear mail merge data.|Procese aborted.|";

// The range is fixed when the window is built. OK runs accepted(), and each of its paths ends by
// posting RequestCompleted, even after a cancelled collection or a failed merge.
class MarketingPlanLetterWindow : public ui::WindowManager
{
public:
    MarketingPlanLetterWindow(ui::WindowContext &context, rt::Date first, rt::Date last)
        : WindowManager(context, s("MarketingPlanLetter"))
        , m_first(first)
        , m_last(last)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Marketing Plan - Letter"));
        setHelpTopic(s("kestrova.chm::Main_Menu/MarketingPlanLetter.htm"));
        m_options = new QButtonGroup(window());
        // The position of a text is its button id, and accepted() decides by that number: 1 and 3
        // print, 1 and 2 mark as done. Reordering or inserting a text means changing those tests
        // too.
        const char *texts[] = { "Mark action as done, generate mail merge text file",
            "Mark action as done, print letter using MS Word", "Mark action as done, preview letter using MS Word",
            "Leave action as not done, print letter using MS Word",
            "Leave action as not done, preview letter using MS Word" };
        for (int i = 0; i < 5; ++i) {
            auto *radio = new QRadioButton(s(texts[i]), window());
            radio->setObjectName(s("UPDATEOPTION%1").arg(i));
            m_options->addButton(radio, i);
            layout()->addWidget(radio);
        }
        m_options->button(0)->setChecked(true);
        layout()->addWidget(new QLabel(s("Note: Use preview only if number of letters is small i.e. less than 10."), window()));
        layout()->addWidget(new QLabel(s("Print option will use default printer set in windows control panel."), window()));
        m_status = new QLabel(window());
        m_status->setObjectName(s("MSG1"));
        layout()->addWidget(m_status);
        addOkCancel(*this, [this] { accepted(); });
        window()->resize(460, 260);
        return WindowManager::Init();
    }

private:
    void accepted()
    {
        // checkedId() is -1 when no button is checked, which becomes option 0 here.
        const int option = std::max(0, m_options->checkedId());
        const QString end = QString::number(m_last);
        const QString start = QString::number(m_first);
        if (option == 0) {
            // The end date is passed before the start date.
            MarketingPlanMarkDone(end, start, StepLetter, 1);
            post(ui::RequestCompleted);
            return;
        }
        abc::Context &db = kmsys::records(context());
        // The letters are collected behind a window of their own, which Cancel ends with the run.
        std::vector<PlanLetter> letters;
        {
            ui::ProcessWindow collecting(context(), s("MarketingPlanLetterData"), s("Creating contact action"));
            const QString user = rt::clip(GV_CSYSTEM.UP.USERID.str());
            collecting.setWork([&letters, user, first = m_first, last = m_last](ui::Progress &progress) {
                // The reading gets a context of its own, so it doesn't work in the record buffers
                // of the calling window.
                abc::Context own(kmdata::registry());
                QString failure;
                letters = MarketingPlanLetterData(own, user, first, last, &progress, &failure);
                if (!failure.isEmpty())
                    progress.fail(failure);
            });
            // Anything but a completed collection ends here, with no letter made and no action
            // marked.
            if (collecting.run() != ui::RequestCompleted) {
                post(ui::RequestCompleted);
                return;
            }
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Option 3, for example, prints and skips the marking below, while option 2 leaves the
        // letters open and marks them.
        const PlanLetterOutcome out = MarketingPlanLetterMerge(db, GV_CSYSTEM, letters, option == 1 || option == 3,
            window(), [this](const QString &text) {
                m_status->setText(text.left(40));
                QCoreApplication::processEvents();
            });
        QApplication::restoreOverrideCursor();
        if (!out.failure.isEmpty())
            rt::message(out.failure, rt::kInformationWindow, rt::Icon::Exclamation);
        else if (option == 1 || option == 2) {
            if (const QString why = markPlanLettersDone(db, out.produced); !why.isEmpty())
                rt::message(why, rt::kInformationWindow, rt::Icon::Exclamation);
        }
        if (!out.problems.isEmpty())
            rt::message(out.problems.join(u'|'), rt::kInformationWindow, rt::Icon::Exclamation);
        post(ui::RequestCompleted);
    }

    rt::Date m_first;
    rt::Date m_last;
    QButtonGroup *m_options = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace

// eachPlanAction calls `read` with an action and its step, which may be null. The callback returns
// true to go on, also for an action it skips, and false only on a cancel. Kept are actions with a
// letter step, a contact, a status other than Y and the given user in ACTION_BY. Entries gathered
// before an error are still returned, so the caller has to look at `failure`.
std::vector<PlanLetter> MarketingPlanLetterData(
    abc::Context &db, const QString &user, rt::Date first, rt::Date last, ui::Progress *progress, QString *failure)
{
    std::vector<PlanLetter> out;
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(db);
    const bool named = GV_CHKOPEN.OPENFILE(contacts).ok();
    int count = 0;
    const auto read = [&](const kmdata::KM_MKTA_Record &a, const kmdata::KM_MKTS_Record *step) {
        if (progress && progress->isCancelled())
            return false;
        const QString contact = rt::clip(a.CONTACT_OID.str());
        if (progress)
            progress->setText(QStringLiteral("Read ") + contact);
        if (!step || step->TYPE1 != StepLetter || rt::clip(a.STAT.str()) == u"Y" || contact.isEmpty()
            || rt::clip(a.ACTION_BY.str()) != user)
            return true;
        // A contact that is gone is not counted, but keeps its entry.
        contacts.clearBuffer();
        kmdata::KM_CONTACT_RECORD(db).OID = contact;
        // When the contacts file can't be opened, only the count and the names in the progress
        // text are lost; the entries stay the same.
        if (named && contacts.fetch("PK_OID").ok() && progress)
            progress->setText(QStringLiteral("Read ") + QString::number(++count) + u' '
                + rt::clip(kmdata::KM_CONTACT_RECORD(db).NAME1.str()));
        out.push_back({ rt::clip(a.OID.str()), contact, rt::clip(step->MSG_OID.str()) });
        return true;
    };
    const QString why = eachPlanAction(db, first, last, read);
    if (failure)
        *failure = why;
    return out;
}

// The catalogue is built only if it is still empty, and just its second-level entries are
// considered. The bound in group 2 is exclusive: field 119 is taken, field 120 is not. Names are
// cut to 25 characters.
std::vector<MergeField> planLetterMergeFields(CCONTFILTEROBJ &catalogue)
{
    if (catalogue.FILFIELDQ.empty())
        catalogue.BUILDFIELDQ();
    std::vector<MergeField> out;
    for (const kmcrm::FieldEntry &e : catalogue.FILFIELDQ) {
        if (out.size() >= 100)
            break;
        if (e.TREELEVEL != 2)
            continue;
        const bool taken = e.GRP == 1 || (e.GRP == 2 && e.FIELDNO < 120) || e.FIELDNO == 201 || e.FIELDNO == 221
            || e.FIELDNO == 301 || e.GRP == 6;
        if (taken)
            out.push_back({ rt::clip(e.FIELDNAME.str().left(25)), e.FIELDNO });
    }
    return out;
}

// A contact that doesn't load, or a missing document, skips the letter without a report. A writer
// or Word error goes into `problems` and the loop goes on. Only a failed INIT or a data file that
// can't be removed sets `failure` and ends the run.
PlanLetterOutcome MarketingPlanLetterMerge(abc::Context &db, CVQXSYSTEM &system, const std::vector<PlanLetter> &letters,
    bool print, QObject *window, const std::function<void(const QString &)> &status)
{
    PlanLetterOutcome out;
    const auto say = [&](const QString &text) {
        if (status)
            status(text);
    };
    CCONTACTCRITERIA criteria(db);
    if (criteria.INIT(system) != 0) {
        out.failure = QStringLiteral("Unable to open the contact files. Process aborted.");
        return out;
    }
    // The titles and the values of each letter are both built by walking this list, which keeps
    // the columns of the data file aligned.
    const std::vector<MergeField> fields = planLetterMergeFields(criteria.CONTFILTEROBJ);
    QStringList titles;
    for (const MergeField &f : fields)
        titles << f.name;
    abc::FileManager &documents = kmdata::Access_KM_DOCS(db);
    GV_CHKOPEN.openShown(documents);
    say(QStringLiteral("Starting MS Word..."));
    int count = 0;
    for (const PlanLetter &letter : letters) {
        criteria.LOAD(letter.contact, QStringLiteral("MCR"));
        if (!criteria.KMCONTACTLOADED)
            continue;
        criteria.WRITEROW(2);
        criteria.WRITEUSERFIELDS(2);
        // The cast selects the NAME1 that belongs to CCONTACTOBJ.
        const QString name = rt::clip(static_cast<CCONTACTOBJ &>(criteria).NAME1.str());
        say(QStringLiteral("Process ") + name);
        QStringList values;
        for (const MergeField &f : fields) {
            // Field 1000 is still read with GETFIELDVALUE, 1001 to 1999 with GETUSERFIELDVALUE,
            // and 2000 gives a blank. The blank is written as well, because leaving it out would
            // shift the columns after it.
            const QString v = f.number <= 1000 ? criteria.CONTFILTEROBJ.GETFIELDVALUE(f.number, QStringLiteral("1"))
                : f.number <= 1999             ? criteria.CONTFILTEROBJ.GETUSERFIELDVALUE(f.number, QStringLiteral("1"))
                                               : QString();
            values << v.left(100);
        }
        // A step without its document gives no letter.
        documents.clearBuffer();
        kmdata::KM_DOCS_RECORD(db).OID = letter.document;
        if (letter.document.isEmpty() || !documents.fetch("PK_OID").ok())
            continue;
        const QString path = rt::clip(kmdata::KM_DOCS_RECORD(db).FOLDER1.str());
        const QString dataFile
            = VQXAPI_TEMPFILENAME(system.KM.INSTALL_DIR.str(), QStringLiteral("w"), QStringLiteral("1"), QStringLiteral("csv"));
        // The separator is a tab, although the file name ends in csv.
        office::MergeDataWriter writer({ u'\t', true });
        QString why = writer.open(dataFile);
        if (why.isEmpty() && !(writer.writeTitles(titles) && writer.writeValues(values, 100)))
            why = writer.close();
        else if (why.isEmpty())
            why = writer.close();
        // Whenever the merge runs, the writer has already closed the file, so its content is
        // complete for Word. Any text in `why` skips the merge.
        if (why.isEmpty())
            why = office::runWordMerge(window, 1, path, dataFile, print);
        if (why.isEmpty())
            out.produced << letter.action;
        else
            out.problems << name + QStringLiteral(": ") + why;
        // Skipped letters don't count here: events are handled after the 5th, 10th and every
        // further fifth letter attempted.
        if (++count % 5 == 0)
            QCoreApplication::processEvents();
        // The data file is removed whether or not Word succeeded. If that fails the run stops, but
        // this letter, if it was made, is already in `produced`.
        QFile data(dataFile);
        if (data.exists() && !data.remove()) {
            out.failure = QString::fromLatin1(kClearFailed) + data.errorString();
            break;
        }
    }
    say(QStringLiteral("Process done."));
    return out;
}

// Each action has its own transaction, so those marked before an error stay done. With three ids
// and a failure on the second, the first is committed, the third is not tried and the error text
// is returned.
QString markPlanLettersDone(abc::Context &db, const QStringList &actions)
{
    abc::FileManager &file = kmdata::Access_KM_MKTA(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(file))
        return e.text();
    auto &mka = kmdata::KM_MKTA_RECORD(db);
    for (const QString &oid : actions) {
        store::Transaction unit(db.session(), { file.fileName() });
        store::Error e = unit.error();
        if (e.ok()) {
            // The key goes into a cleared buffer and the fetch fills in the rest, so the update
            // writes back the stored record with only STAT changed.
            file.clearBuffer();
            mka.OID = oid;
            e = file.fetch("PK_OID");
        }
        if (e.ok()) {
            mka.STAT = QStringLiteral("Y");
            e = file.update();
        }
        if (e.ok())
            e = unit.commit();
        if (!e.ok())
            return QStringLiteral("Unable to update record of km_mkta|") + e.text();
    }
    return QString();
}

// The window is a local variable and exists only until run() returns.
void MarketingPlanLetter(ui::WindowContext &context, rt::Date first, rt::Date last)
{
    MarketingPlanLetterWindow window(context, first, last);
    window.run();
}

} // namespace kmtrade
