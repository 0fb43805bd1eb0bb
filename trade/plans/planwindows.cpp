/*
 * Provides the windows for maintaining marketing plans: the plan list, the plan form with its grid
 * of steps, the step form and a small schedule dialog. The list opens the plan form, which opens
 * the step form, which opens the schedule dialog; each is run by a free function at the end.
 * Windows pass data through the shared record buffers of the database context, and signal what to
 * do and how it ended through GLOBALREQUEST and GLOBALRESPONSE. Code that opens another window
 * therefore sets the request first and restores it afterwards. Steps are tied to a plan by its OID
 * and ordered by their step number, and their dates are always computed from today.
 */
#include "trade/plans/planwindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_mkts.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/record.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "reports/kmrpta.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/maillookups.h"
#include "sys/records.h"
#include "trade/objects/marketingplan.h"
#include "trade/plans/plancontacts.h"
#include "trade/plans/planfields.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kmtrade
{

namespace
{

// Converts byte by byte as Latin-1, so literals passed here must not hold UTF-8 text beyond ASCII,
// or each byte would become a character of its own.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kPlanHelp = s("kestrova.chm::Main_Menu/MarketingPlan.htm");
const QString kReminder = s("Marketing plan has been deployed, editing the steps |may affect the actions of the plan "
                            "that been assigned|to contacts");
const QString kMoveFailed = s("Unable to move item.|Error: ");
// The position decides the stored kind: entry k gets radio id k + 1, which is saved in TYPE1.
// "Send a letter" at index 2 is thus kind 3, and reordering the list would put wrong captions on
// steps already saved.
const QStringList kKinds = { s("Send an email"), s("Send a fax"), s("Send a letter"), s("Print mailing label"),
    s("Make a phone call") };

// Holds the one function behind the list's Perform button. It is returned by reference so that
// setMarketingPlanPerform can replace it and perform() sees the change; being a local static, it
// is built on first use, even if that happens during program start.
std::function<void()> &performStarter()
{
    static std::function<void()> start;
    return start;
}

// Read at each call, so a window opened later follows a changed setting; a file-level constant
// would be fixed at program start.
QString datePicture()
{
    return GV_CSYSTEM.datePicture();
}

// The tab sheet takes ownership of the page and the page owns its layout, so callers only fill the
// returned form and never delete it.
QFormLayout *page(QTabWidget *sheet, const QString &caption)
{
    auto *w = new QWidget(sheet);
    auto *form = new QFormLayout(w);
    sheet->addTab(w, caption);
    return form;
}

// --- "Schedule Marketing Step" ---

class MarketingPlanScheduleWindow : public ui::WindowManager
{
public:
    // Keeps references to the caller's four values, which must outlive the window. Init only reads
    // them and complete() is the one place that writes them, so cancelling leaves the caller's
    // schedule as it was.
    MarketingPlanScheduleWindow(ui::WindowContext &context, std::int16_t &months, std::int16_t &weeks,
        std::int16_t &days, std::int16_t &rule)
        : WindowManager(context, s("MarketingPlanSchedule"))
        , m_months(months)
        , m_weeks(weeks)
        , m_days(days)
        , m_rule(rule)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Schedule Marketing Step"));
        auto *form = new QFormLayout;
        layout()->addLayout(form);
        const auto spin = [&](const char *name, const char *prompt, std::int16_t value) {
            auto *box = new QSpinBox(window());
            box->setObjectName(s(name));
            // The range also bounds what is loaded: a stored 1200 shows as 999, and OK would then
            // write 999 back. It keeps the later casts to 16 bits lossless as well.
            box->setRange(-999, 999);
            box->setValue(value);
            form->addRow(s(prompt), box);
            // Connected after setValue on purpose of order: an earlier connection would run work()
            // while later boxes and the labels are still null.
            QObject::connect(box, &QSpinBox::valueChanged, window(), [this] { work(); });
            return box;
        };
        m_mth = spin("MTH1", "Months:", m_months);
        m_week = spin("WEEK1", "Weeks:", m_weeks);
        m_day = spin("DAY1", "Days:", m_days);
        form->addRow(new QLabel(s("If step date falls on weekend:")));
        m_ruleGroup = new QButtonGroup(window());
        const char *rules[] = { "Don't adjust", "Move step to next Monday", "Move step backward to Friday" };
        // The button ids 0 to 2 are the rule values themselves, handed unchanged to
        // marketingStepDate and back to the caller.
        for (int r = 0; r < 3; ++r) {
            auto *radio = new QRadioButton(s(rules[r]), window());
            radio->setObjectName(s("RULE") + QString::number(r));
            m_ruleGroup->addButton(radio, r);
            form->addRow(radio);
        }
        // A stored rule outside 0 to 2 selects "Don't adjust", so a value of 7 comes back as 0
        // after OK.
        if (QAbstractButton *b = m_ruleGroup->button(m_rule >= 0 && m_rule <= 2 ? m_rule : 0))
            b->setChecked(true);
        QObject::connect(m_ruleGroup, &QButtonGroup::idClicked, window(), [this] { work(); });
        m_today = label("TODAY_STR");
        form->addRow(s("Today is:"), m_today);
        auto *computed = new QHBoxLayout;
        m_computed = label("COMPUTED_STR");
        m_diff = label("DIFF_STR");
        computed->addWidget(m_computed);
        computed->addWidget(m_diff);
        form->addRow(s("Computed date from today is:"), computed);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        if (auto *ok = qobject_cast<QPushButton *>(addButton(s("OK"), s("OK"), [this] { complete(); }, buttons)))
            ok->setDefault(true);
        addButton(s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        // The first computation has to wait until all boxes, radios and labels exist, since work()
        // uses every one of them.
        work();
        return rt::Level::Benign;
    }

private:
    QLabel *label(const char *name)
    {
        auto *l = new QLabel(window());
        l->setObjectName(s(name));
        return l;
    }

    // checkedId() gives -1 when no button is checked; that counts as rule 0.
    int rule() const { return std::max(0, m_ruleGroup->checkedId()); }

    // Recomputes the preview from the controls, not from the caller's values, so it shows what OK
    // would store. It runs after every change of a box or radio and takes today anew each time.
    void work()
    {
        const rt::Date today = GV_CSYSTEM.KM.SYSDT;
        const rt::Date date = marketingStepDate(today, m_mth->value(), m_week->value(), m_day->value(), rule());
        m_today->setText(marketingDayAndDate(today, datePicture()).left(30));
        std::int32_t days = 0;
        QString diff;
        GV_CTERMS.DAYSDIFF(today, date, days, diff);
        m_diff->setText(diff.left(25));
        m_computed->setText(marketingDayAndDate(date, datePicture()));
    }

    // Copies the controls into the caller's variables before posting completion, so the values are
    // in place when run() returns.
    void complete()
    {
        m_months = std::int16_t(m_mth->value());
        m_weeks = std::int16_t(m_week->value());
        m_days = std::int16_t(m_day->value());
        m_rule = std::int16_t(rule());
        post(ui::RequestCompleted);
    }

    std::int16_t &m_months;
    std::int16_t &m_weeks;
    std::int16_t &m_days;
    std::int16_t &m_rule;
    QSpinBox *m_mth = nullptr;
    QSpinBox *m_week = nullptr;
    QSpinBox *m_day = nullptr;
    QButtonGroup *m_ruleGroup = nullptr;
    QLabel *m_today = nullptr;
    QLabel *m_computed = nullptr;
    QLabel *m_diff = nullptr;
};

// --- the step form ---

// One of the step form's message and document entries: what it looks up and where, and the OID it
// remembers for the step.
struct DocumentEntry {
    QString name; // MAIL_MSG, FAX_DOC, LETTER_DOC
    std::int16_t kind = StepEmail;
    QLineEdit *entry = nullptr;
    QAbstractButton *lookup = nullptr;
    QLabel *prompt = nullptr;
    // Kept for each entry separately, so switching the kind to fax and back to email does not lose
    // the message chosen before. Only the OID of the final kind reaches the record.
    QString oid;
};

// Edits one step in the KM_MKTS buffer. The base form handles the plain fields; this class adds
// the kind, the three document entries, which share the single MSG_OID field, and the schedule. An
// insert goes through its own write() so that the step number can be settled at the last moment.
class UpdateMarketingStepWindow : public ui::FormWindow
{
public:
    UpdateMarketingStepWindow(ui::WindowContext &context, ui::UnitTableRows &rows, const QString &planOid)
        : FormWindow(context, s("UpdateMarketingStep"), rows)
        , m_db(kmsys::records(context))
        , m_rows(rows)
        , m_planOid(planOid)
    {
        // The hook captures this window, so rows must not write after the window is gone.
        // UpdateMarketingStep keeps both as locals of the same call.
        rows.write = [this](bool adding) { return write(adding); };
    }

    rt::Level Init() override
    {
        for (abc::FileManager *f : { &kmdata::Access_KM_MSG(m_db), &kmdata::Access_KM_DOCS(m_db),
                 &kmdata::Access_USER_SYS(m_db), &kmdata::Access_A_KM_MKTS(m_db) })
            if (GV_CHKOPEN.OPENFILE(*f))
                return rt::Level::Notify;
        setTitles(s("Adding a Marketing Step Record"), s("Changing a Marketing Step Record"));
        setHelpTopic(kPlanHelp);
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        QFormLayout *general = page(sheet, s("&General"));
        setFieldLayout(general);
        addField(s("Plan Step:"), s("STEP1"), s("@s5"), true);
        addField(s("Action:"), s("ACTION1"), s("@s20"));
        addField(s("Description:"), s("DESC1"), s("@s80"));
        auto *kinds = new QVBoxLayout;
        m_kind = new QButtonGroup(window());
        for (int k = 0; k < kKinds.size(); ++k) {
            auto *radio = new QRadioButton(kKinds.at(k), window());
            radio->setObjectName(s("TYPE1_") + QString::number(k + 1));
            m_kind->addButton(radio, k + 1);
            kinds->addWidget(radio);
        }
        general->addRow(s("Type:"), kinds);
        QObject::connect(m_kind, &QButtonGroup::idClicked, window(), [this](int kind) { kindChanged(kind); });
        // The vector must have its final size before addDocumentEntry runs: the lookup buttons
        // capture references to its elements, and a later growth would move the elements and leave
        // those references dangling.
        m_documents.resize(3);
        const std::pair<const char *, std::int16_t> documents[] = { { "MAIL_MSG", StepEmail }, { "FAX_DOC", StepFax },
            { "LETTER_DOC", StepLetter } };
        for (int i = 0; i < 3; ++i) {
            m_documents[i].name = s(documents[i].first);
            m_documents[i].kind = documents[i].second;
        }
        const char *prompts[] = { "Email message:", "Fax Document:", "Letter document:" };
        const int widths[] = { 40, 60, 60 };
        for (int i = 0; i < 3; ++i)
            addDocumentEntry(general, m_documents[i], s(prompts[i]), widths[i]);
        auto *schedule = new QHBoxLayout;
        m_schedule = new QLabel(window());
        m_schedule->setObjectName(s("SCHEDULE_STR"));
        schedule->addWidget(m_schedule, 1);
        QAbstractButton *when = addButton(s("Schedule"), s("..."), [this] { editSchedule(); }, schedule);
        when->setToolTip(s("Schedule date"));
        general->addRow(s("Schedule:"), schedule);
        addField(s("User:"), s("STEP_BY"), s("@s15"));
        addUserLookup(*this, s("STEP_BY"));
        addField(s("Time:"), s("TIME1"), s("@t04"));
        setFieldLayout(nullptr);
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign || request() == ui::DeleteRecord)
            return level;
        const kmdata::KM_MKTS_Record &rec = kmdata::KM_MKTS_RECORD(m_db);
        // Remembers the number found in the buffer after the base Init, so write() can tell a
        // proposal left alone from a number the user typed. It stays empty for every request but
        // an insert.
        m_proposed = request() == ui::InsertRecord ? rt::clip(rec.STEP1.str()) : QString();
        // MSG_OID belongs to whichever kind the step has, so it is given only to the matching
        // entry; the other entries start without an OID. For kinds with no document nothing is
        // loaded.
        for (DocumentEntry &d : m_documents)
            if (rec.TYPE1 == d.kind) {
                d.oid = rt::clip(rec.MSG_OID.str());
                d.entry->setText(marketingStepDocument(m_db, d.kind, d.oid));
            }
        // button() returns null for a TYPE1 that is no kind, leaving all radios unchecked;
        // TakeCompleted then stores kind 1 unless the user picks one.
        if (QAbstractButton *b = m_kind->button(rec.TYPE1))
            b->setChecked(true);
        const bool view = request() == ui::ViewRecord;
        for (QAbstractButton *b : m_kind->buttons())
            b->setEnabled(!view);
        when->setEnabled(!view);
        enableDocuments();
        showSchedule();
        return level;
    }

    // Prepares a new step: SOID ties it to the plan, without which the plan's step list would not
    // find it, and the number is only a proposal that write() may raise.
    void PrimeFields() override
    {
        kmdata::KM_MKTS_Record &rec = kmdata::KM_MKTS_RECORD(m_db);
        rec.SOID = m_planOid;
        rec.STEP1 = nextMarketingStepNumber(m_db, m_planOid);
        rec.TYPE1 = StepEmail;
        rec.TIME1 = rt::clockNow();
    }

    // Checks the user or document entry just accepted before the base class handles it. Returning
    // Notify stops there, so a rejected entry never reaches the base handling.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"STEP_BY" && !acceptUserField(*this, control))
            return rt::Level::Notify;
        for (DocumentEntry &d : m_documents)
            if (control == d.name && !acceptDocument(d))
                return rt::Level::Notify;
        return FormWindow::TakeAccepted(control);
    }

    rt::Level TakeCompleted() override
    {
        // The entries must be in the record before the check and before TYPE1 and MSG_OID are set,
        // as those two are not bound fields and are filled by hand here.
        updateBuffer();
        if (!acceptUserField(*this, s("STEP_BY")))
            return rt::Level::Notify;
        kmdata::KM_MKTS_Record &rec = kmdata::KM_MKTS_RECORD(m_db);
        rec.TYPE1 = std::int16_t(std::max(1, m_kind->checkedId()));
        // Cleared first so that a kind without a document stores none. An email step changed to a
        // phone call matches no entry in the loop and is saved with an empty MSG_OID, although its
        // entry still remembers the message.
        rec.MSG_OID.clear();
        for (const DocumentEntry &d : m_documents)
            if (rec.TYPE1 == d.kind)
                rec.MSG_OID = d.oid;
        return FormWindow::TakeCompleted();
    }

private:
    // The caller passes an element of m_documents, not a temporary: the lookup button keeps a
    // reference to it for the life of the window.
    void addDocumentEntry(QFormLayout *form, DocumentEntry &d, const QString &prompt, int width)
    {
        auto *row = new QHBoxLayout;
        d.entry = new QLineEdit(window());
        d.entry->setObjectName(d.name);
        d.entry->setMaxLength(width);
        // Caps the minimum width at 40 characters; the 60-character entries still accept their
        // full length but do not force the form wider.
        d.entry->setMinimumWidth(d.entry->fontMetrics().averageCharWidth() * std::min(width, 40));
        row->addWidget(d.entry, 1);
        d.lookup = addButton(d.name + s("_LOOKUP"), s("..."), [this, &d] { chooseDocument(d, QString()); }, row);
        d.prompt = new QLabel(prompt, window());
        form->addRow(d.prompt, row);
        watch(d.entry);
    }

    // Rewrites the chosen kind's text from its remembered OID, so text and OID agree again. A name
    // typed earlier but never resolved is replaced by this.
    void kindChanged(int kind)
    {
        for (DocumentEntry &d : m_documents)
            if (d.kind == kind)
                d.entry->setText(marketingStepDocument(m_db, d.kind, d.oid));
        enableDocuments();
    }

    // At most one entry is usable, the one of the checked kind; for labels and phone calls, and
    // whenever the step is only viewed, all three are disabled.
    void enableDocuments()
    {
        const bool view = request() == ui::ViewRecord;
        const int kind = m_kind->checkedId();
        for (DocumentEntry &d : m_documents) {
            const bool on = !view && kind == d.kind;
            d.entry->setEnabled(on);
            d.lookup->setEnabled(on);
            d.prompt->setEnabled(on);
        }
    }

    // The typed name is looked up; one that is no message or document opens the selection.
    // Emptying the entry forgets the OID: the step would otherwise send what its form no longer shows.
    bool acceptDocument(DocumentEntry &d)
    {
        const QString text = rt::clip(d.entry->text());
        if (text.isEmpty()) {
            d.oid.clear();
            return true;
        }
        abc::FileManager &file = d.kind == StepEmail ? kmdata::Access_KM_MSG(m_db) : kmdata::Access_KM_DOCS(m_db);
        // Empties the whole buffer before the key fields are set, so that values left from an
        // earlier lookup cannot take part in this one.
        file.clearBuffer();
        bool found = false;
        if (d.kind == StepEmail) {
            auto &msg = kmdata::KM_MSG_RECORD(m_db);
            msg.SRC_MODULE = s("MCR");
            msg.MSG_NAME = text;
            found = file.fetch("DK_SRC_MODULE").ok();
            if (found)
                d.oid = rt::clip(msg.OID.str());
        } else {
            auto &doc = kmdata::KM_DOCS_RECORD(m_db);
            doc.DESC1 = text;
            found = file.fetch("PK_DESC1").ok();
            if (found)
                d.oid = rt::clip(doc.OID.str());
        }
        if (found)
            return true;
        // Not found by its exact name: the selection opens with the typed text, and a choice made
        // there fills both the OID and the entry.
        if (chooseDocument(d, text))
            return true;
        // Nothing was chosen, so the old OID must go, or the step would be saved with a document
        // other than the one named in the entry. The false result makes TakeAccepted return Notify
        // with the focus back on the entry.
        d.oid.clear();
        d.entry->setFocus();
        return false;
    }

    // Lets the user pick a message or document. The typed text travels in the name field of the
    // record buffer, and the choice comes back in that same buffer. When the selection is not
    // completed, the entry and its OID are left untouched.
    bool chooseDocument(DocumentEntry &d, const QString &typed)
    {
        ui::WindowContext &c = context();
        const std::int32_t request = c.GLOBALREQUEST();
        c.GLOBALREQUEST() = ui::SelectRecord;
        if (d.kind == StepEmail) {
            kmdata::KM_MSG_RECORD(m_db).MSG_NAME = typed;
            Valid_MailMessage(c);
        } else {
            kmdata::KM_DOCS_RECORD(m_db).DESC1 = typed;
            Valid_DocumentLinks(c);
        }
        // Restored before the response is tested, so both ways out leave the request as the step
        // form had it; request-dependent code would otherwise see SelectRecord.
        c.GLOBALREQUEST() = request;
        if (c.GLOBALRESPONSE() != ui::RequestCompleted)
            return false;
        if (d.kind == StepEmail) {
            d.oid = rt::clip(kmdata::KM_MSG_RECORD(m_db).OID.str());
            d.entry->setText(rt::clip(kmdata::KM_MSG_RECORD(m_db).MSG_NAME.str()));
        } else {
            d.oid = rt::clip(kmdata::KM_DOCS_RECORD(m_db).OID.str());
            d.entry->setText(rt::clip(kmdata::KM_DOCS_RECORD(m_db).DESC1.str()));
        }
        return true;
    }

    // The dialog gets references to the record's own fields and changes them only on OK. Its
    // result can be ignored, because after Cancel showSchedule() just shows the same schedule
    // again.
    void editSchedule()
    {
        updateBuffer();
        kmdata::KM_MKTS_Record &rec = kmdata::KM_MKTS_RECORD(m_db);
        MarketingPlanSchedule(context(), rec.NMONTHS, rec.NWEEKS, rec.NDAYS, rec.ADD_DAY);
        showSchedule();
    }

    void showSchedule()
    {
        const rt::Date today = GV_CSYSTEM.KM.SYSDT;
        m_schedule->setText(marketingDaysText(today, marketingStepDate(today, kmdata::KM_MKTS_RECORD(m_db))));
    }

    // A new step keeps the number the form proposed only while no other step took it meanwhile:
    // the highest number is read again inside the unit that adds the step.
    ui::FileResult write(bool adding)
    {
        // A change keeps its number and needs no renumbering, so it skips the unit below.
        if (!adding)
            return m_rows.updateRow();
        kmdata::KM_MKTS_Record &rec = kmdata::KM_MKTS_RECORD(m_db);
        abc::FileManager &steps = kmdata::Access_KM_MKTS(m_db);
        store::Transaction unit(m_db.session(), { steps.fileName() });
        if (!unit.ok())
            return ui::fileResult(unit.error());
        // If the form proposed 3 and another user saved a step 3 meanwhile, the number is computed
        // again and the new step moves on. A number the user typed differs from the proposal and
        // is kept as typed, leaving a clash to the result of insertRow().
        if (rt::clip(rec.STEP1.str()) == m_proposed)
            rec.STEP1 = nextMarketingStepNumber(m_db, rt::clip(rec.SOID.str()));
        const ui::FileResult written = m_rows.insertRow();
        // Leaves before commit(), so the failed insert is reported and nothing of this unit is
        // committed.
        if (!written.ok())
            return written;
        return ui::fileResult(unit.commit());
    }

    abc::Context &m_db;
    ui::UnitTableRows &m_rows;
    QString m_planOid;
    QString m_proposed;
    QButtonGroup *m_kind = nullptr;
    QLabel *m_schedule = nullptr;
    std::vector<DocumentEntry> m_documents;
};

// --- the plan form ---

class UpdateMarketingPlanWindow : public ui::FormWindow
{
public:
    UpdateMarketingPlanWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : FormWindow(context, s("UpdateMarketingPlan"), rows)
        , m_db(kmsys::records(context))
    {
        // Routes the deletion of a plan through deleteMarketingPlan in place of the rows' own
        // erase.
        rows.erase = [this] { return ui::fileResult(deleteMarketingPlan(m_db)); };
    }

    // Empty until Init has passed the base Init, and for a delete request; UpdateMarketingPlan
    // relies on that to see whether steps could have been added at all.
    const QString &planOid() const { return m_planOid; }

    rt::Level Init() override
    {
        for (abc::FileManager *f : { &kmdata::Access_KM_MKTS(m_db), &kmdata::Access_KM_MKTA(m_db),
                 &kmdata::Access_USER_SYS(m_db), &kmdata::Access_KM_MSG(m_db), &kmdata::Access_KM_DOCS(m_db) })
            if (GV_CHKOPEN.OPENFILE(*f))
                return rt::Level::Notify;
        if (request() == ui::ChangeRecord && kmdata::KM_MKTP_RECORD(m_db).DEPLOYED == 1)
            rt::message(kReminder, s("Reminder"), rt::Icon::Exclamation);
        setTitles(s("Adding a Marketing Plan Record"), s("Changing a Marketing Plan Record"));
        setHelpTopic(kPlanHelp);
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet, 1);
        QFormLayout *general = page(sheet, s("&General"));
        setFieldLayout(general);
        addField(s("Plan Name:"), s("PLAN_NAME"), s("@s30"), true);
        addField(s("Date created:"), s("DATE_CREATED"), datePicture());
        addCalendarButton(*this, s("DATE_CREATED"));
        addField(s("Description:"), s("DESC1"), s("@s500"));
        buildSteps(general);
        QFormLayout *record = page(sheet, s("&Record"));
        setFieldLayout(record);
        addField(s("Created by:"), s("CREATED_BY"), s("@s15"));
        addField(s("Update by:"), s("UPDATE_BY"), s("@s15"));
        addUserLookup(*this, s("UPDATE_BY"));
        addField(s("Date updated:"), s("DATE_UPDATED"), datePicture());
        addCalendarButton(*this, s("DATE_UPDATED"));
        addCheck(s("Plan Deployed"), s("DEPLOYED"), s("1"), s("0"));
        setFieldLayout(nullptr);
        addButton(s("Help"), s("&Help"), [this] { help(); });
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign || request() == ui::DeleteRecord)
            return level;
        kmdata::KM_MKTP_Record &rec = kmdata::KM_MKTP_RECORD(m_db);
        // Taken for new plans too, since steps can be inserted before the plan itself is saved and
        // need its OID as their SOID.
        m_planOid = rt::clip(rec.OID.str());
        // The stamps go straight into the buffer, so updateEntries() has to follow for the form to
        // show them; otherwise a later updateBuffer() would put the old entries back over them.
        rec.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
        rec.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        rec.TIME_UPDATED = rt::clockNow();
        updateEntries();
        const bool view = request() == ui::ViewRecord;
        // The names must match those given in buildSteps; a name that finds no control is skipped
        // silently and its button would stay enabled.
        for (const char *name : { "InsertStep", "ChangeStep", "DeleteStep", "MoveDown", "MoveUp" })
            if (QWidget *w = control(s(name)))
                w->setEnabled(!view);
        fillSteps(QString());
        window()->setMinimumSize(720, 480);
        return level;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"UPDATE_BY" && !acceptUserField(*this, control))
            return rt::Level::Notify;
        return FormWindow::TakeAccepted(control);
    }

    rt::Level TakeCompleted() override
    {
        updateBuffer();
        if (!acceptUserField(*this, s("UPDATE_BY")))
            return rt::Level::Notify;
        return FormWindow::TakeCompleted();
    }

private:
    void buildSteps(QFormLayout *general)
    {
        m_steps = new QTreeWidget(window());
        m_steps->setObjectName(s("Steps"));
        m_steps->setRootIsDecorated(false);
        m_steps->setHeaderLabels({ s("Step"), s("Action"), s("Schedule"), s("Days"), s("User"), s("Description"),
            s("Email Message/Fax/Letter") });
        m_steps->setMinimumHeight(160);
        general->addRow(m_steps);
        auto *buttons = new QHBoxLayout;
        const auto arrow = [&](const char *name, const char *icon, const char *tip, int direction) {
            QAbstractButton *b = addButton(s(name), QString(), [this, direction] { move(direction); }, buttons);
            b->setIcon(QIcon::fromTheme(s(icon), window()->style()->standardIcon(
                direction > 0 ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp)));
            b->setToolTip(s(tip));
        };
        arrow("MoveDown", "go-down", "Move Step Down", +1);
        arrow("MoveUp", "go-up", "Move Step Up", -1);
        buttons->addStretch();
        addButton(s("InsertStep"), s("&Insert Step"), [this] { stepForm(ui::InsertRecord); }, buttons);
        addButton(s("ChangeStep"), s("&Change Step"), [this] { stepForm(ui::ChangeRecord); }, buttons);
        addButton(s("DeleteStep"), s("&Delete Step"), [this] { stepForm(ui::DeleteRecord); }, buttons);
        general->addRow(buttons);
        // A double click does not pass through the Change button, so disabling that button is not
        // enough and the view request is tested here again.
        QObject::connect(m_steps, &QTreeWidget::itemDoubleClicked, window(), [this] {
            if (request() != ui::ViewRecord)
                stepForm(ui::ChangeRecord);
        });
    }

    // Each row carries its step number as data in column 0; an empty result means that no row is
    // current.
    QString selectedNumber() const
    {
        const QTreeWidgetItem *item = m_steps->currentItem();
        return item ? item->data(0, Qt::UserRole).toString() : QString();
    }

    // The steps in number order, the highlight on `keep` (else on the first step).
    void fillSteps(const QString &keep)
    {
        m_steps->clear();
        // Read once so that all rows are computed against the same day, even if midnight passes
        // while the list fills.
        const rt::Date today = GV_CSYSTEM.KM.SYSDT;
        QTreeWidgetItem *current = nullptr;
        for (const kmdata::KM_MKTS_Record &step : marketingPlanSteps(m_db, m_planOid)) {
            const rt::Date date = marketingStepDate(today, step);
            auto *item = new QTreeWidgetItem(m_steps,
                { rt::clip(step.STEP1.str()), rt::clip(step.ACTION1.str()),
                    marketingScheduleText(step.NMONTHS, step.NWEEKS, step.NDAYS, step.ADD_DAY),
                    QString::number(date - today), rt::clip(step.STEP_BY.str()), rt::clip(step.DESC1.str()),
                    marketingStepDocument(m_db, step.TYPE1, step.MSG_OID.str()) });
            item->setData(0, Qt::UserRole, rt::clip(step.STEP1.str()));
            // The first row is taken provisionally and a matching one replaces it. With steps 1,
            // 2, 3 and keep "2" the highlight goes from 1 to 2 and stays there; with an empty or
            // vanished number it remains on 1.
            if (!current || rt::clip(step.STEP1.str()).compare(keep, Qt::CaseInsensitive) == 0)
                current = item;
        }
        if (current)
            m_steps->setCurrentItem(current);
        for (int c = 0; c < m_steps->columnCount(); ++c)
            m_steps->resizeColumnToContents(c);
    }

    // Opens the step form for the request. A change or delete first loads the selected step into
    // the buffer, because the form works on whatever record lies there; an insert starts without a
    // selection.
    void stepForm(ui::Request request)
    {
        updateBuffer();
        abc::FileManager &steps = kmdata::Access_KM_MKTS(m_db);
        if (request != ui::InsertRecord) {
            const QString number = selectedNumber();
            if (number.isEmpty())
                return;
            steps.clearBuffer();
            kmdata::KM_MKTS_RECORD(m_db).SOID = m_planOid;
            kmdata::KM_MKTS_RECORD(m_db).STEP1 = number;
            // A true result is an error, for instance when the step has been deleted or renumbered
            // elsewhere; the list is refilled and no form opens.
            if (steps.fetch("PK_STEP")) {
                fillSteps(QString());
                return;
            }
        }
        ui::WindowContext &c = context();
        const std::int32_t kept = c.GLOBALREQUEST();
        c.GLOBALREQUEST() = request;
        UpdateMarketingStep(c, m_planOid);
        c.GLOBALREQUEST() = kept;
        // After a completed form the number comes from the buffer, since the user or write() may
        // have changed it. After a deletion that number is no longer listed and the highlight
        // falls to the first step. Otherwise the old selection is kept.
        fillSteps(c.GLOBALRESPONSE() == ui::RequestCompleted ? rt::clip(kmdata::KM_MKTS_RECORD(m_db).STEP1.str())
                                                             : selectedNumber());
    }

    // The selected step and its neighbour below (+1) or above (-1) exchange their numbers; the first
    // step up and the last down stay where they are.
    void move(int direction)
    {
        QTreeWidgetItem *item = m_steps->currentItem();
        if (!item)
            return;
        const int row = m_steps->indexOfTopLevelItem(item) + direction;
        if (row < 0 || row >= m_steps->topLevelItemCount())
            return;
        const QString selected = item->data(0, Qt::UserRole).toString();
        const QString neighbour = m_steps->topLevelItem(row)->data(0, Qt::UserRole).toString();
        if (const store::Error e = swapMarketingSteps(m_db, m_planOid, neighbour, selected)) {
            rt::message(kMoveFailed + e.text(), rt::kInformationWindow, rt::Icon::Exclamation);
            fillSteps(selected);
            return;
        }
        // After the exchange the moved step bears the neighbour's number. Moving step 2 below 3
        // makes it step 3, so highlighting "3" follows the same step and repeated clicks carry it
        // further.
        fillSteps(neighbour);
    }

    abc::Context &m_db;
    QString m_planOid;
    QTreeWidget *m_steps = nullptr;
};

// --- the plan list ---

class BrowseMarketingPLanWindow : public ui::WindowManager
{
public:
    explicit BrowseMarketingPLanWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseMarketingPLan"))
        , m_db(kmsys::records(context))
        , m_rows(kmdata::Relate_KM_MKTP(m_db))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        for (abc::FileManager *f : { &kmdata::Access_KM_MKTS(m_db), &kmdata::Access_KM_MKTA(m_db) })
            if (GV_CHKOPEN.OPENFILE(*f))
                return rt::Level::Notify;
        setTitle(s("Marketing Plans"));
        setHelpTopic(kPlanHelp);
        // Tabs and sort orders are added in the same sequence, name then date; keep both lists in
        // step when adding one.
        m_browse.addTab(s("By Plan Name"));
        m_browse.addTab(s("By Date Created"));
        m_browse.addSortOrder(
            ui::SortOrder::on(s("PK_PLAN_NAME")).locate(ui::LocatorKind::Incremental, s("PLAN_NAME"), s("@s30")));
        m_browse.addSortOrder(ui::SortOrder::on(s("DK_DATE")).locate(
            ui::LocatorKind::Incremental, s("DATE_CREATED"), datePicture()));
        m_browse.setFindPrompt(s("Find:"));
        m_browse.addColumn(s("Plan Name"), s("PLAN_NAME"), s("@s30"));
        m_browse.addColumn(
            s("Date created"), [](const ui::RowView &row) { return planDateText(row.text(s("DATE_CREATED")).toInt()); },
            90);
        m_browse.addColumn(
            s("Deployed"),
            [](const ui::RowView &row) {
                const QString d = row.text(s("DEPLOYED")).trimmed();
                // Anything but 0 or 1, such as an empty value, is shown as blank rather than as
                // "No".
                return d == u"1" ? s("Yes") : d == u"0" ? s("No") : QString();
            },
            60);
        m_browse.addColumn(
            s("Description"), [](const ui::RowView &row) { return row.text(s("DESC1")).left(80); }, 400);
        m_browse.setButtons(true, true, true);
        // The update procedure receives only the context, so it learns from GLOBALREQUEST whether
        // to insert, change or delete.
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateMarketingPlan(c); });
        m_browse.open();
        auto *buttons = new QHBoxLayout;
        addButton(s("Assign"), s("Assign"), [this] { assign(); }, buttons);
        // Started from a plain factory function, so the new thread's window carries no reference
        // to this one and may outlive it.
        addButton(
            s("Contacts"), s("Contacts"), [] { ui::WindowManager::startThread(&makeMarketingPlanContact); }, buttons);
        addButton(s("Perform"), s("Perform"), [] { perform(); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        window()->resize(760, 480);
        return rt::Level::Benign;
    }

    // Asks the user's right before the base class handles the button; a refusal returns Notify and
    // the command does not run. The names here must equal the control names, or a button would go
    // unchecked. Controls not listed pass straight on.
    rt::Level TakeAccepted(const QString &control) override
    {
        const std::pair<const char *, std::int32_t> guarded[] = { { "Insert", 1610 }, { "Change", 1611 },
            { "Delete", 1612 }, { "Contacts", 1614 }, { "Perform", 1615 } };
        for (const auto &[name, right] : guarded)
            if (control == QLatin1String(name) && !kmsys::lookupAccess(right))
                return rt::Level::Notify;
        return WindowManager::TakeAccepted(control);
    }

    ui::BrowseClass &browse() { return m_browse; }

private:
    // The reports library asks the assign right itself.
    void assign()
    {
        // Brings the highlighted plan into the record buffer, from which its name and OID are read
        // below; with no row to load, nothing happens.
        if (!m_browse.loadHighlighted())
            return;
        const kmdata::KM_MKTP_Record &plan = kmdata::KM_MKTP_RECORD(m_db);
        const CommandCaption caption(s("Assign"));
        KMRPTA(rt::clip(plan.PLAN_NAME.str()), rt::clip(plan.OID.str()), 105);
        m_browse.resetFromFile();
    }

    // Needs no window state, only the registered function. While none is registered the
    // std::function is empty, and calling it would throw, hence the test before start().
    static void perform()
    {
        const CommandCaption caption(s("Perform"));
        if (const std::function<void()> &start = performStarter())
            start();
        else
            commandNotAvailable();
    }

    // The order of these members matters: they are built as declared, m_rows from m_db and
    // m_browse from m_rows.
    abc::Context &m_db;
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

} // namespace

// Hands the window over without running it; the caller owns it. BrowseMarketingPLan below instead
// runs its own window and returns when that closes.
std::unique_ptr<ui::WindowManager> makeBrowseMarketingPLan(ui::WindowContext &context)
{
    return std::make_unique<BrowseMarketingPLanWindow>(context);
}

void BrowseMarketingPLan(ui::WindowContext &context)
{
    BrowseMarketingPLanWindow window(context);
    window.run();
}

// Expects the request in GLOBALREQUEST. The rows are declared before the window because the window
// holds a reference to them and must be destroyed first.
void UpdateMarketingPlan(ui::WindowContext &context)
{
    ui::UnitTableRows rows(kmdata::Relate_KM_MKTP(kmsys::records(context)));
    UpdateMarketingPlanWindow window(context, rows);
    // Read before run(), as windows opened from the form use the same GLOBALREQUEST.
    const bool adding = context.GLOBALREQUEST() == ui::InsertRecord;
    window.run();
    // Steps saved for a plan whose insert was cancelled would belong to no plan.
    if (adding && window.response() != ui::RequestCompleted && !window.planOid().isEmpty())
        if (const store::Error e = deleteMarketingSteps(kmsys::records(context), window.planOid()))
            GV_CTERMS.showError(QStringLiteral("Unable to delete the steps of the cancelled plan."), e);
}

// The caller sets GLOBALREQUEST and, for a change or delete, loads the step beforehand. The record
// stays in the buffer afterwards, where the plan form reads the final step number.
void UpdateMarketingStep(ui::WindowContext &context, const QString &planOid)
{
    ui::UnitTableRows rows(kmdata::Relate_KM_MKTS(kmsys::records(context)));
    UpdateMarketingStepWindow window(context, rows, planOid);
    window.run();
}

// Returns true only after OK, which is also the only case in which the four values are written.
bool MarketingPlanSchedule(
    ui::WindowContext &context, std::int16_t &months, std::int16_t &weeks, std::int16_t &days, std::int16_t &rule)
{
    MarketingPlanScheduleWindow window(context, months, weeks, days, rule);
    return window.run() == ui::RequestCompleted;
}

// Replaces any earlier function; passing an empty one makes the Perform button report the command
// as not available again.
void setMarketingPlanPerform(std::function<void()> start)
{
    performStarter() = std::move(start);
}

} // namespace kmtrade
