/*
 * Works through one user's open plan actions of one kind in a date range and marks each as done.
 * eachPlanAction() reads actions with their steps and hands them to the visitor in
 * markPlanActionsDone(), which writes a mail-merge line or inserts a phone activity, then sets the
 * status to Y. Names and contact values of the merge file are two lists matched by position, so
 * they must change together. Records pass through buffers shared by a database context: clear,
 * fill the key, fetch, then read or write. MarketingPlanMarkDone() is the interactive entry, which
 * gathers the settings and runs the pass behind a progress window.
 */
#include "trade/plans/markdone.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/contact.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/office/mergedata.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/lookups/controlcodes.h"
#include "sys/records.h"
#include "trade/objects/marketingplan.h"
#include "util/tempnames.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <vector>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The order here is the column order of the data file, and markDoneContactValues() pushes its
// values in the same sequence. A token added, dropped or moved needs the same change there, and in
// the 17 used for the empty line.
const char *const kTokens[] = { "[[NAME]]", "[[COMPANY_NAME]]", "[[CONTACT_ID]]", "[[INFORMAL_NAME]]",
    "[[JOB_TITLE]]", "[[PREFIX]]", "[[FAX1]]", "[[PHONE1]]", "[[ADDRESS1]]", "[[ADDRESS2]]", "[[ADDRESS3]]",
    "[[ADDRESS4]]", "[[ADDRESS5]]", "[[CITY]]", "[[ZIPCODE]]", "[[STATE]]", "[[COUNTRY]]" };
// Governs both the names and the values, so USERSTR must hold at least this many entries: 17
// tokens and 40 user strings make the 57 columns.
constexpr int kUserStrings = 40;
constexpr int kUserStringWidth = 50;

// Shared by the title line and the writer, so that both use the same separator.
office::MergeDataFormat commaFormat()
{
    office::MergeDataFormat f;
    f.separator = u',';
    return f;
}

// The width is applied to the raw value and the clip comes second, so blanks within the first
// `width` characters count towards it.
QString cut(const QString &value, int width)
{
    return rt::clip(value.left(width));
}

} // namespace

QString MergeFieldName(const QString &token)
{
    // Two characters go at each end without a check that they are brackets: "[[CITY]]" has 8, so
    // mid(2, 4) gives "CITY".
    return rt::clip(token.mid(2, token.size() - 4).left(40));
}

QStringList markDoneFieldNames()
{
    QStringList names;
    for (const char *token : kTokens)
        names << MergeFieldName(s(token));
    // Padded to two digits, so 1 gives USERSTRING01 and 40 gives USERSTRING40. The names count
    // from 1 while the array counts from 0: USERSTRING01 is filled from USERSTR[0].
    for (int i = 1; i <= kUserStrings; ++i)
        names << MergeFieldName(s("[[USERSTRING%1]]").arg(i, 2, 10, QChar(u'0')));
    return names;
}

QString markDoneTitleLine()
{
    return office::mergeDataRecord(markDoneFieldNames(), commaFormat());
}

QStringList markDoneContactValues(abc::Context &db, CVQXSYSTEM &system, const QString &contactOid)
{
    CCONTACTOBJ contact(db);
    QStringList values;
    // Even when the contact object cannot be set up the answer has all 57 entries, so that the
    // line keeps its columns.
    if (contact.INIT(system) != 0) {
        while (values.size() < 17 + kUserStrings)
            values << QString();
        return values;
    }
    contact.LOAD(contactOid, s("MCR"));
    const bool found = contact.KMCONTACTLOADED != 0;
    // The company is taken from the context's buffer and not fetched here. It counts only when its
    // OID equals the contact's own non-blank COM_OID; otherwise a record left there by another
    // contact could lend its name to this line.
    const kmdata::KM_COMPANY_Record &company = kmdata::KM_COMPANY_RECORD(db);
    const bool hasCompany = found && !rt::clip(contact.COM_OID.str()).isEmpty()
        && rt::clip(company.OID.str()) == rt::clip(contact.COM_OID.str());
    // Each call adds exactly one value, an empty one when the contact was not found, so the
    // positions stay in step with the names.
    const auto v = [&](const QString &value, int width) { values << (found ? cut(value, width) : QString()); };
    // From here on the calls follow kTokens one by one, though the names differ: ID_NO fills
    // CONTACT_ID, NICK_NAME fills INFORMAL_NAME and TITLE fills PREFIX.
    v(contact.NAME1.str(), 40);
    v(hasCompany ? company.COMPANY_NAME.str() : QString(), 40);
    v(contact.ID_NO.str(), 10);
    v(contact.NICK_NAME.str(), 20);
    v(contact.JOB_TITLE.str(), 20);
    v(contact.TITLE.str(), 15);
    v(contact.COMMDEV.FAX1.str(), 25);
    v(contact.COMMDEV.PHONE1.str(), 25);
    const CADDRESSOBJ &a = contact.BIZADDR;
    for (const QString &line : { a.ADDRESS1.str(), a.ADDRESS2.str(), a.ADDRESS3.str(), a.ADDRESS4.str(), a.ADDRESS5.str() })
        v(line, 40);
    v(a.CITY.str(), 30);
    v(a.ZIPCODE.str(), 10);
    v(a.STATE.str(), 20);
    v(a.COUNTRY_NAME.str(), 40);
    for (int i = 0; i < kUserStrings; ++i)
        v(contact.USERFLDOBJ.USERSTR[std::size_t(i)].str(), kUserStringWidth);
    return values;
}

QString eachPlanAction(abc::Context &db, rt::Date first, rt::Date last, const PlanActionVisit &visit)
{
    abc::FileManager &actions = kmdata::Access_KM_MKTA(db);
    abc::FileManager &steps = kmdata::Access_KM_MKTS(db);
    for (abc::FileManager *f : { &actions, &steps })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e.text();
    // A reversed range is no failure, just nothing to visit. The files are opened first, so an
    // open error is reported even then.
    if (first > last)
        return QString();
    // Joins an action to the step whose SOID is the action's PLAN_OID and whose STEP1 is the same.
    // An action without such a step still arrives, with `found` false.
    store::Table::Partner partner;
    partner.other = steps.table();
    partner.on = { { actions.info().fieldIndex("PLAN_OID"), steps.info().fieldIndex("SOID") },
        { actions.info().fieldIndex("STEP1"), steps.info().fieldIndex("STEP1") } };
    const int byDate = actions.info().keyIndex("DK_DATE");
    std::vector<store::Table::Paired> page;
    store::Table::Paired after;
    bool started = false;
    // The first read has no starting row, later ones go on behind the last row seen. Only an empty
    // page ends the reading normally: 450 actions come as 200, 200 and 50, and a fourth read finds
    // nothing.
    for (;;) {
        if (const store::Error e = actions.table()->pairedRange(partner, byDate, store::Value(std::int64_t(first)),
                store::Value(std::int64_t(last)), started ? &after : nullptr, 200, page);
            !e.ok())
            return e.text();
        if (page.empty())
            return QString();
        started = true;
        // Copied out of the page, because the next read refills `page` while it still needs this
        // row as its starting point.
        after = page.back();
        for (const store::Table::Paired &p : page) {
            // Decoded into locals and not into the shared buffers, so a visitor can fetch and
            // update through the KM_MKTA buffer without changing the action it was handed.
            kmdata::KM_MKTA_Record action;
            actions.info().fromRow(p.row, &action);
            kmdata::KM_MKTS_Record step;
            if (p.found)
                steps.info().fromRow(p.partner, &step);
            // A stop by the visitor answers the same empty text as a normal end, so the visitor
            // has to record its own reason.
            if (!visit(action, p.found ? &step : nullptr))
                return QString();
        }
    }
}

QString markDoneDataFile()
{
    return VQXAPI_TEMPFILENAME(GV_CSYSTEM.KM.INSTALL_DIR.str(), s("mailmerge"), s("2"), s("txt"));
}

MarkDoneOutcome markPlanActionsDone(abc::Context &db, CVQXSYSTEM &system, const MarkDoneRun &run, ui::Progress *progress)
{
    MarkDoneOutcome out;
    abc::FileManager &actions = kmdata::Access_KM_MKTA(db);
    abc::FileManager &steps = kmdata::Access_KM_MKTS(db);
    abc::FileManager &acts = kmdata::Access_KM_ACT(db);
    // Opened before the output file is created, so a failure here leaves no file behind.
    for (abc::FileManager *f : { &actions, &steps, &acts })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
            out.failure = e.text();
            return out;
        }
    // Phone calls produce no data file, whatever writeFile says.
    const bool writing = run.writeFile && (run.kind == StepFax || run.kind == StepLetter);
    const QString target = run.dataFile.isEmpty() ? markDoneDataFile() : run.dataFile;
    // A private name while the run writes, so that two runs never mix their lines.
    QString privateName;
    office::MergeDataWriter writer(commaFormat());
    if (writing) {
        privateName = VQXAPI_TEMPFILENAME(system.KM.INSTALL_DIR.str(), s("mailmerge"), s("1"), s("txt"));
        if (const QString why = writer.open(privateName); !why.isEmpty()) {
            out.failure = why;
            return out;
        }
        // The writer is closed before the file is removed, as some platforms refuse to delete a
        // file that is still open.
        if (!writer.writeTitles(markDoneFieldNames())) {
            out.failure = writer.close();
            QFile::remove(privateName);
            return out;
        }
    }

    // Progress counts days and not actions. A range of 80000 to 80006 has 7 steps, and an action
    // dated 80002 sets the bar to 3. The widening to 64 bits comes before the subtraction, so that
    // a wide range cannot overflow.
    if (progress && run.last >= run.first)
        progress->setRange(qint64(run.last) - run.first + 1);
    // References to the context's shared buffers: update() and insert() below store what stands in
    // them at that moment.
    auto &mka = kmdata::KM_MKTA_RECORD(db);
    auto &act = kmdata::KM_ACT_RECORD(db);
    // Stands in for a lacking step so that the progress text can be built; the filter below then
    // passes over such an action.
    const kmdata::KM_MKTS_Record none;
    const QString readFailure = eachPlanAction(db, run.first, run.last,
        [&](const kmdata::KM_MKTA_Record &action, const kmdata::KM_MKTS_Record *found) {
            const kmdata::KM_MKTS_Record &step = found ? *found : none;
            if (progress) {
                progress->setValue(qint64(action.ACTION_DATE) - run.first + 1);
                progress->setText(rt::clip(action.OID.str()) + u' ' + rt::clip(step.ACTION1.str()));
            }
            // Answering true passes over the action and goes on. Left alone are actions already
            // done, those without a contact or step, steps of another kind and actions of other
            // users; none of them counts as handled.
            if (rt::clip(action.STAT.str()) == u"Y" || rt::clip(action.CONTACT_OID.str()).isEmpty() || !found
                || step.TYPE1 != run.kind || rt::clip(action.ACTION_BY.str()) != run.user)
                return true;
            // Comes before the marking, so an action is not marked unless the writer took its
            // line.
            if (writing && !writer.writeValues(markDoneContactValues(db, system, action.CONTACT_OID.str()), 0)) {
                out.failure = s("Unable to write the mail merge data file ") + target;
                return false;
            }
            // Ties the new activity and the changed status together. Each step runs only while `e`
            // is still good, so commit is reached only when all before it succeeded.
            store::Transaction unit(db.session(), { actions.fileName(), acts.fileName() });
            store::Error e = unit.error();
            if (e.ok() && run.kind == StepPhoneCall) {
                // Cleared first, so that no field of the previous activity carries over into this
                // one.
                acts.clearBuffer();
                act.OID = system.GETOID(2);
                // The activity keeps the planned date and time; the moment of the run goes into
                // DATE_UPDATED and TIME_UPDATED.
                act.ACTIVITY_DATE = action.ACTION_DATE;
                act.ACTIVITY_TIME = action.ACTION_TIME;
                act.ACTIVITY_TYPE = run.activityType;
                act.SRC_MODULE = s("MCR");
                act.PRIORITY = s("1");
                act.SALES_PERSON = action.ACTION_BY;
                act.CONTACT_PERSON = action.CONTACT_OID;
                act.UPDATE_BY = run.user;
                act.DATE_UPDATED = system.KM.SYSDT;
                act.TIME_UPDATED = rt::clockNow();
                act.STAT = s("N");
                act.COMMENTS = step.DESC1.str();
                e = acts.insert();
            }
            if (e.ok()) {
                // The action is fetched again by its key because `action` is only a copy and
                // update() works on the buffer. Just STAT is changed, so the other fields keep
                // what the table holds now.
                actions.clearBuffer();
                mka.OID = action.OID;
                e = actions.fetch("PK_OID");
            }
            if (e.ok()) {
                mka.STAT = s("Y");
                e = actions.update();
            }
            if (e.ok())
                e = unit.commit();
            if (!e.ok()) {
                out.failure = e.text();
                return false;
            }
            ++out.handled;
            return !(progress && progress->isCancelled());
        });
    // After a stop by the visitor readFailure is empty and the visitor's own reason already
    // stands, so the first cause is the one reported.
    if (out.failure.isEmpty())
        out.failure = readFailure;
    if (writing) {
        const QString why = writer.close();
        if (out.failure.isEmpty() && !why.isEmpty())
            out.failure = why;
        // QFile::rename() does not replace an existing file, so the old target has to go first.
        // This also runs after a failed or cancelled pass, which keeps the lines of actions
        // already marked.
        QFile::remove(target);
        if (QFile::rename(privateName, target))
            out.dataFile = target;
        else {
            if (out.failure.isEmpty())
                out.failure = s("Unable to create ") + target;
            QFile::remove(privateName);
        }
    }
    return out;
}

namespace
{

class GetActivityTypeWindow : public ui::WindowManager
{
public:
    // `type` is held by reference and written only when OK is accepted, so the caller's string
    // must outlive the window.
    GetActivityTypeWindow(ui::WindowContext &context, const QString &title, QString &type)
        : WindowManager(context, s("GetActivityType"))
        , m_title(title)
        , m_result(type)
    {
    }

    rt::Level Init() override
    {
        setTitle(m_title.isEmpty() ? s("Activity") : m_title);
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(s("Activity type for phone call:"), window()));
        m_type = new QLineEdit(window());
        m_type->setObjectName(s("G_ACTIVITY_TYPE"));
        m_type->setMaxLength(10);
        row->addWidget(m_type);
        auto *lookup = new QToolButton(window());
        lookup->setObjectName(s("LookupType"));
        lookup->setText(s("..."));
        QObject::connect(lookup, &QToolButton::clicked, window(), [this] { lookUp(); });
        row->addWidget(lookup);
        layout()->addLayout(row);
        watch(m_type, [this] { typeAccepted(); });
        addOkCancel(*this, [this] { accepted(); });
        window()->resize(380, 110);
        return WindowManager::Init();
    }

private:
    abc::Context &db() { return kmsys::records(context()); }

    bool pick(const QString &typed)
    {
        // Without a selection the field keeps its text. With one, the code is picked up from the
        // shared KM_CTRL buffer and cut to the 10 characters the field allows.
        if (!context().selectWith([&] { Valid_KmControlCode(context(), typed, s("MD3")); }))
            return false;
        m_type->setText(rt::clip(kmdata::KM_CTRL_RECORD(db()).CODESTR.str()).left(10));
        return true;
    }

    // A blank entry is let be; an unknown code opens the selection with it.
    bool typeAccepted()
    {
        const QString typed = rt::clip(m_type->text());
        if (typed.isEmpty())
            return true;
        abc::FileManager &codes = kmdata::Access_KM_CTRL(db());
        // OPENFILE tests true on an error, so the lookup runs only with the file open. If it
        // cannot be opened or the code is unknown, control falls through to the selection list.
        if (!GV_CHKOPEN.OPENFILE(codes)) {
            codes.clearBuffer();
            kmdata::KM_CTRL_RECORD(db()).TYPE1 = s("MD3");
            kmdata::KM_CTRL_RECORD(db()).CODESTR = typed;
            if (codes.fetch("PK_TYPE1").ok())
                return true;
        }
        if (pick(typed))
            return true;
        m_type->setFocus();
        return false;
    }

    void lookUp()
    {
        if (!pick(rt::clip(m_type->text())))
            m_type->setFocus();
    }

    void accepted()
    {
        // Checked again because OK can be pressed without leaving the field. The check may replace
        // the text with a selected code, so the text is read only afterwards. A blank entry passes
        // the check but not OK.
        if (!typeAccepted())
            return;
        const QString typed = rt::clip(m_type->text());
        if (typed.isEmpty()) {
            m_type->setFocus();
            return;
        }
        m_result = typed;
        post(ui::RequestCompleted);
    }

    QString m_title;
    QString &m_result;
    QLineEdit *m_type = nullptr;
};

} // namespace

void addOkCancel(ui::WindowManager &window, std::function<void()> ok)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // The cast gives null if addButton() returns nothing or another kind of button; then no
    // default is set.
    if (auto *button = qobject_cast<QPushButton *>(window.addButton(s("OK"), s("OK"), std::move(ok), buttons)))
        button->setDefault(true);
    window.addButton(s("Cancel"), s("Cancel"), [&window] { window.post(ui::RequestCancelled); }, buttons);
    window.keepAtBottom(buttons);
    window.layout()->addLayout(buttons);
}

std::int16_t GetActivityType(ui::WindowContext &context, const QString &title, QString &type)
{
    QString chosen;
    GetActivityTypeWindow window(context, title, chosen);
    // `type` is assigned only on success, so a cancelled dialog leaves the caller's value as it
    // was.
    if (window.run() != ui::RequestCompleted || chosen.isEmpty())
        return 1;
    type = chosen;
    return 0;
}

void MarketingPlanMarkDone(const QString &endDate, const QString &startDate, std::int16_t kind, std::int16_t writeFile)
{
    // calling() may give null, and `own` then takes its place. Both are declared here so that the
    // context outlives the windows opened on it.
    ui::WindowContext *calling = ui::WindowContext::calling();
    ui::WindowContext own;
    ui::WindowContext &context = calling ? *calling : own;
    MarkDoneRun run;
    // toInt() answers 0 for text that is no whole number. A start of 80000 with an unreadable end
    // gives last = 0, a reversed range in which nothing is visited.
    run.first = startDate.trimmed().toInt();
    run.last = endDate.trimmed().toInt();
    run.kind = kind;
    run.writeFile = writeFile == 1;
    run.user = rt::clip(GV_CSYSTEM.UP.USERID.str());
    // `run` must be complete before the work below copies it, so the activity type is asked for
    // here; cancelling that dialog ends the call before any action is touched. Other kinds return
    // without a window.
    QString title;
    if (kind == StepFax)
        title = s("Mark marketing steps of fax as done");
    else if (kind == StepLetter)
        title = s("Mark marketing steps of letter as done");
    else if (kind == StepPhoneCall) {
        if (GetActivityType(context, s("Select activity type for phone call"), run.activityType) != 0)
            return;
        title = s("Schedule marketing steps phone call");
    } else
        return;
    // The work captures by value, so a plain outcome would be filled in a copy. The shared pointer
    // brings the result back to the message below.
    auto outcome = std::make_shared<MarkDoneOutcome>();
    ui::ProcessWindow window(context, s("MarketingPlanMarkDone"), title);
    window.setWork([=](ui::Progress &progress) {
        // A context of its own keeps the buffers of the run apart from those the calling window
        // works with.
        abc::Context db(kmdata::registry());
        *outcome = markPlanActionsDone(db, GV_CSYSTEM, run, &progress);
        if (!outcome->failure.isEmpty())
            progress.fail(outcome->failure);
    });
    window.run();
    // Depends on the file alone, so the message also appears when the run failed part way but its
    // file was put in place.
    if (!outcome->dataFile.isEmpty())
        rt::message(s("The mail merge data file is ") + outcome->dataFile, rt::kInformationWindow);
}

} // namespace kmtrade
