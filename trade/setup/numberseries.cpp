/*
 * Lists the SYS_ANO number series in a browse and edits one of them in a form, with the format
 * rule kept in a plain function apart from both. checkNumberFormat trims and judges the typed
 * format and returns an outcome with the values derived from it; the form's checkFormat copies
 * those into the record buffer or shows the refusal. The browse opens the form through
 * UpdateAutoNo, and the two meet in the records of one context instead of passing a record along.
 * The form turns away requests other than change and view, so series are neither added nor deleted
 * here.
 */
#include "trade/setup/numberseries.h"

#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>

namespace kmtrade
{

namespace
{

// The form layout an entry of the form stands in.
QFormLayout *fieldsLayout(QWidget *entry)
{
    if (!entry || !entry->parentWidget())
        return nullptr;
    // The parent may hold several form layouts, nested ones included, so they are asked in turn;
    // indexOf answers -1 for an entry the layout does not hold. When none holds it the caller gets
    // null and must place its row elsewhere.
    for (QFormLayout *form : entry->parentWidget()->findChildren<QFormLayout *>())
        if (form->indexOf(entry) >= 0)
            return form;
    if (auto *form = qobject_cast<QFormLayout *>(entry->parentWidget()->layout()); form && form->indexOf(entry) >= 0)
        return form;
    return nullptr;
}

const QString kHelpTopic = QStringLiteral("kestrova.chm::ControlCode/AutoNumber.htm");
// The test against this list is case-sensitive, so a small letter is refused. The blank is absent
// because checkNumberFormat passes over blanks before it looks here.
const QString kFormatCharacters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-#");

} // namespace

// Quotes bad or run, so it depends on checkNumberFormat having filled them for that outcome. For
// INV###A## the second line of the text is ###A##, which shows where the counter is interrupted.
QString NumberFormat::message() const
{
    switch (outcome) {
    case BadCharacter:
        return QStringLiteral("The character ") + bad + QStringLiteral(" is not a valid number format character.");
    case NoRun:
        return QStringLiteral("There is NO numeric number in the format.");
    case BrokenRun:
        return QStringLiteral("There is character(s) in the numeric number sequence \r\n") + run;
    case Accepted:
        break;
    }
    return QString();
}

// Returns at the first refusal, so fields of later stages keep their defaults. INV### gives pos1
// 4, pos2 6, run ###, token @kINV###k and pToken @pINV###p. An empty or blank text ends as NoRun
// with both positions 0.
NumberFormat checkNumberFormat(const QString &str)
{
    NumberFormat f;
    qsizetype lead = 0;
    while (lead < str.size() && str.at(lead) == u' ')
        ++lead;
    // Leading blanks go before the cut, so they do not use up the ten characters: two blanks
    // followed by ABCDEF#### keep the whole format. Text beyond the tenth character is dropped
    // before it is judged.
    f.str = str.mid(lead).left(10);
    for (const QChar c : f.str) {
        if (c == u' ')
            continue;
        if (!kFormatCharacters.contains(c)) {
            f.outcome = NumberFormat::BadCharacter;
            f.bad = c;
            return f;
        }
    }
    const qsizetype first = f.str.indexOf(u'#');
    const qsizetype last = f.str.lastIndexOf(u'#');
    // The indexes count from 0 and are -1 when there is no "#", so adding 1 gives both the 1-based
    // position and the 0 that stands for none.
    f.pos1 = std::int16_t(first + 1);
    f.pos2 = std::int16_t(last + 1);
    if (first < 0) {
        f.outcome = NumberFormat::NoRun;
        return f;
    }
    f.run = f.str.mid(first, last - first + 1);
    // A blank has passed the character test but still breaks the run: "## #" is refused here,
    // while a blank outside the run is accepted.
    for (const QChar c : f.run)
        if (c != u'#') {
            f.outcome = NumberFormat::BrokenRun;
            return f;
        }
    // The tokens leave blanks out but the positions count them: "A ##" has positions 3 and 4 and
    // the token @kA##k.
    QString body;
    for (const QChar c : f.str)
        if (c != u' ')
            body += c;
    f.token = QStringLiteral("@k") + body + u'k';
    f.pToken = QStringLiteral("@p") + body + u'p';
    return f;
}

// The clipped flag is compared exactly, so a small y or an empty flag shows as Unknown.
QString autoNumberText(const QString &autoFlag)
{
    const QString a = rt::clip(autoFlag);
    return a == u"Y" ? QStringLiteral("Yes") : a == u"N" ? QStringLiteral("No") : QStringLiteral("Unknown");
}

namespace
{

class BrowseAutoNoWindow : public ui::WindowManager
{
public:
    explicit BrowseAutoNoWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseAutoNo"))
        , m_rows(kmdata::Relate_SYS_ANO(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(QStringLiteral("System Automatic Numbers"));
        setHelpTopic(kHelpTopic);
        m_browse.addTab(QStringLiteral("&By Description"));
        m_browse.addTab(QStringLiteral("&Inventory"));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DESC_KEY"))
                .range({ QStringLiteral("999") })
                .locate(ui::LocatorKind::Step, QStringLiteral("DESC")));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DESC_KEY"))
                .range({ QStringLiteral("999") })
                .where([](const ui::RowView &row) {
                    // Plain text comparison, inclusive at both ends: SM1 lies between SAI and SZO
                    // and is listed, SA1 is not because the digit 1 sorts before the letter I.
                    const QString code = rt::clip(row.text(QStringLiteral("SRC_MODULE")));
                    return code >= u"SAI" && code <= u"SZO";
                })
                .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC")));
        m_browse.addColumn(QStringLiteral("Description"), QStringLiteral("DESC"), QStringLiteral("@s40"));
        m_browse.addColumn(QStringLiteral("Number format"), QStringLiteral("STR"), QStringLiteral("@s10"));
        const QString autoHeader = QStringLiteral("Use automatic number?");
        m_browse.addColumn(
            autoHeader, [](const ui::RowView &row) { return autoNumberText(row.text(QStringLiteral("AUTO"))); },
            QFontMetrics(window()->font()).horizontalAdvance(autoHeader) + 16);
        m_browse.addColumn(QStringLiteral("Entry picture token"), QStringLiteral("TOKEN"), QStringLiteral("@s30"));
        // Matches the form, whose Init accepts a change or a view and nothing else.
        m_browse.setButtons(false, true, false);
        m_browse.setUpdateProcedure(UpdateAutoNo);
        m_browse.open();
        return rt::Level::Benign;
    }

private:
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

// AUTO is not bound through addField: Init loads the two radio buttons from the record by hand and
// TakeCompleted writes them back. A flag other than Y or N leaves both buttons off, and it stays
// in the record unless the user picks one.
class UpdateAutoNoWindow : public ui::FormWindow
{
public:
    UpdateAutoNoWindow(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, QStringLiteral("UpdateAutoNo"), rows)
    {
    }

    rt::Level Init() override
    {
        if (request() != ui::ChangeRecord && request() != ui::ViewRecord)
            return rt::Level::Notify;
        setTitles(QString(), QStringLiteral("Changing a Automatic Number Record"));
        setHelpTopic(kHelpTopic);
        addField(QStringLiteral("Desciption:"), QStringLiteral("DESC"), QStringLiteral("@s40"));
        addField(QStringLiteral("Number format:"), QStringLiteral("STR"), QStringLiteral("@s10"));
        auto *radios = new QHBoxLayout;
        m_yes = new QRadioButton(QStringLiteral("Yes"));
        m_yes->setObjectName(QStringLiteral("AUTO_Y"));
        m_no = new QRadioButton(QStringLiteral("No"));
        m_no->setObjectName(QStringLiteral("AUTO_N"));
        auto *group = new QButtonGroup(window());
        group->addButton(m_yes);
        group->addButton(m_no);
        radios->addWidget(m_yes);
        radios->addWidget(m_no);
        radios->addStretch();
        // Between the description and the format, in the fields' own layout.
        if (auto *fields = fieldsLayout(control(QStringLiteral("DESC"))))
            fields->insertRow(1, QStringLiteral("Use automatic number?"), radios);
        else
            layout()->addLayout(radios);
        auto *note = new QLabel(QStringLiteral("Note: Valid format characters are:\n"
                                               "1. Alphabet:  A to Z, 0 to 9\n"
                                               "2. Automatic number: #\n"
                                               "3. Charactes:  / and -\n"
                                               "Wrong format: INV###A##"));
        note->setObjectName(QStringLiteral("FormatNote"));
        layout()->addWidget(note);
        const rt::Level level = FormWindow::Init();
        const QString flag = rt::clip(file().record().text(QStringLiteral("AUTO")));
        m_yes->setChecked(flag == u"Y");
        m_no->setChecked(flag == u"N");
        m_yes->setEnabled(request() != ui::ViewRecord);
        m_no->setEnabled(request() != ui::ViewRecord);
        return level;
    }

    // Gives the user the refusal as soon as the entry is accepted. The result is not used here,
    // because TakeCompleted repeats the check and is the step that stops the save.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"STR" && request() == ui::ChangeRecord)
            checkFormat();
        return FormWindow::TakeAccepted(control);
    }

    // A format the rule refuses is never written: the numbering would have no counter to fill.
    rt::Level TakeCompleted() override
    {
        if (request() == ui::ChangeRecord) {
            if (!checkFormat())
                return rt::Level::Notify;
            ui::RecordAccess &rec = file().record();
            if (m_yes->isChecked())
                rec.setText(QStringLiteral("AUTO"), QStringLiteral("Y"));
            else if (m_no->isChecked())
                rec.setText(QStringLiteral("AUTO"), QStringLiteral("N"));
        }
        return FormWindow::TakeCompleted();
    }

private:
    // Needs updateBuffer first, since the format is read from the record and not from the entry. A
    // bad character leaves the record's derived columns alone. A missing or broken run still
    // stores the trimmed text and its positions, but the two tokens keep their earlier values; the
    // false result then keeps TakeCompleted from going on to the base class.
    bool checkFormat()
    {
        updateBuffer();
        ui::RecordAccess &rec = file().record();
        const NumberFormat f = checkNumberFormat(rec.text(QStringLiteral("STR")));
        if (f.outcome == NumberFormat::BadCharacter) {
            QApplication::beep();
            rt::message(f.message(), rt::kInformationWindow, rt::Icon::Information);
            focusFormat();
            return false;
        }
        rec.setText(QStringLiteral("STR"), f.str);
        rec.setText(QStringLiteral("POS1"), QString::number(f.pos1));
        rec.setText(QStringLiteral("POS2"), QString::number(f.pos2));
        if (f.outcome == NumberFormat::Accepted) {
            rec.setText(QStringLiteral("TOKEN"), f.token);
            rec.setText(QStringLiteral("P_TOKEN"), f.pToken);
        }
        // Puts the trimmed text into the entry before the message appears, so the user corrects
        // the text that was judged.
        updateEntries();
        if (f.outcome != NumberFormat::Accepted) {
            rt::message(f.message(), rt::kInformationWindow, rt::Icon::Information);
            focusFormat();
            return false;
        }
        return true;
    }

    void focusFormat()
    {
        if (QWidget *entry = control(QStringLiteral("STR")))
            entry->setFocus();
    }

    QRadioButton *m_yes = nullptr;
    QRadioButton *m_no = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseAutoNo(ui::WindowContext &context)
{
    return std::make_unique<BrowseAutoNoWindow>(context);
}

void BrowseAutoNo(ui::WindowContext &context)
{
    BrowseAutoNoWindow window(context);
    window.run();
}

void UpdateAutoNo(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_SYS_ANO(kmsys::records(context)));
    UpdateAutoNoWindow window(context, rows);
    window.run();
}

} // namespace kmtrade
