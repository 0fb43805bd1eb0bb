#include "platform/ui/form.h"

#include "platform/rt/errorclass.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/entryfield.h"
#include "platform/ui/record.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace ui
{

namespace
{

struct Binding {
    enum Kind { Entry, Check, Choice };
    Kind kind = Entry;
    QString name;
    QString prompt;
    QString picture;
    bool required = false;
    QWidget *widget = nullptr;
    QFormLayout *layout = nullptr;
    QString on;
    QString off;
    QStringList values;
    // An entry's text as it last showed the buffer, and whether the user typed in it since: an entry
    // the user left alone never writes its text back, so a picture that shows fewer places than the
    // field holds never cuts the stored value. `stored` is the field as it was then: a buffer that
    // changed beneath the entry (a failed save's reads in the same file clear it) takes the entry's
    // text again.
    QString shown;
    QString stored;
    bool edited = false;
    // A typed text the buffer refused (a number its field does not hold): it stays in the entry,
    // whatever the form shows again, until the user types another or code gives the field a value,
    // and the refusal is told once for it.
    QString refused;
};

// The history key in an entry.
class HistoryKey : public QObject
{
public:
    HistoryKey(QObject *parent, std::function<void()> recall)
        : QObject(parent)
        , m_recall(std::move(recall))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Apostrophe && (key->modifiers() & Qt::ControlModifier)) {
                m_recall();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_recall;
};

// A field's button is usable while its field is: enabled and not read-only.
class FollowField : public QObject
{
public:
    FollowField(QWidget *field, QWidget *button)
        : QObject(field)
        , m_button(button)
    {
        field->installEventFilter(this);
        follow(field);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ReadOnlyChange)
            follow(static_cast<QWidget *>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    void follow(QWidget *field)
    {
        const auto *edit = qobject_cast<QLineEdit *>(field);
        if (m_button)
            m_button->setEnabled(field->isEnabled() && !(edit && edit->isReadOnly()));
    }
    QPointer<QWidget> m_button;
};

bool isPlainText(const QString &picture)
{
    const rt::PictureKind kind = rt::pictureKind(picture);
    return kind == rt::PictureKind::String || kind == rt::PictureKind::Invalid;
}

// An entry holding a number (as its picture reads it), whatever its size.
bool isNumberEntry(const Binding &b)
{
    if (b.kind != Binding::Entry || rt::pictureKind(b.picture) != rt::PictureKind::Number)
        return false;
    return rt::deformatNumber(static_cast<QLineEdit *>(b.widget)->text(), b.picture).has_value();
}

// A prompt as messages name its field: "&Price:" is "Price".
QString promptName(const QString &prompt)
{
    QString name = prompt;
    name.remove(QLatin1Char('&'));
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

// What a number field holds, as its range message gives it; empty when it is not bounded.
QString rangeOf(const FieldInfo &info)
{
    if (info.kind == FieldInfo::Integer && info.bounded())
        return QStringLiteral("%1 .. %2").arg(info.low).arg(info.high);
    if (info.kind == FieldInfo::Decimal && info.width > 0)
        return rt::digitsRange(info.width, info.places);
    return QString();
}

} // namespace

struct FormWindow::Private {
    std::vector<Binding> bindings;
    QFormLayout *form = nullptr;
    QFormLayout *into = nullptr; // where new entries go, when not `form`
    QBoxLayout *buttons = nullptr;
    QAbstractButton *ok = nullptr;
    QAbstractButton *cancel = nullptr;
    QString recordName;
    QString adding;
    QString changing;
    QStringList before; // the buffer as it was when the form opened
    QStringList loaded; // a changed record as stored when the form read it
    QStringList guarded; // fields changed through the form's own controls (guardField)
    struct Named {
        QString field; // "PRICE[3]", as the record layer names a refused value's field
        QString prompt;
        QPointer<QWidget> control;
    };
    std::vector<Named> named; // the form's own controls of fields (nameControl)
    abc::RecordParts parts;
    bool completed = false;

    QFormLayout *target() const { return into ? into : form; }

    Binding *find(const QString &name)
    {
        for (Binding &b : bindings)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return &b;
        return nullptr;
    }
};

FormWindow::FormWindow(WindowContext &context, const QString &procedure, RecordFile &file)
    : WindowManager(context, procedure)
    , m_file(file)
    , f(std::make_unique<Private>())
{
    f->form = new QFormLayout;
    layout()->addLayout(f->form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    layout()->addLayout(buttons);
    f->buttons = buttons;
    // OK and Cancel close the window's column, below whatever the form adds after its fields.
    keepAtBottom(buttons);
    f->ok = addButton(
        QStringLiteral("OK"), QStringLiteral("&OK"),
        [this] {
            if (request() == ViewRecord) {
                post(RequestCancelled);
                return;
            }
            TakeCompleted();
        },
        buttons);
    f->cancel = addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(RequestCancelled); }, buttons);
    if (auto *ok = qobject_cast<QPushButton *>(f->ok))
        ok->setDefault(true);
}

FormWindow::~FormWindow() = default;

void FormWindow::setRecordName(const QString &name)
{
    f->recordName = name;
}

void FormWindow::setTitles(const QString &adding, const QString &changing)
{
    f->adding = adding;
    f->changing = changing;
}

QString FormWindow::actionMessage() const
{
    switch (request()) {
    case InsertRecord:
        return f->adding.isEmpty() ? QStringLiteral("Adding a ") + f->recordName + QStringLiteral(" Record")
                                   : f->adding;
    case ChangeRecord:
        return f->changing.isEmpty() ? QStringLiteral("Changing a ") + f->recordName + QStringLiteral(" Record")
                                     : f->changing;
    default:
        return QStringLiteral("View Record");
    }
}

QWidget *FormWindow::addField(const QString &prompt, const QString &field, const QString &picture, bool required)
{
    Binding b;
    b.kind = Binding::Entry;
    b.name = field;
    b.prompt = prompt;
    const int index = m_file.record().indexOf(field);
    b.picture = !picture.isEmpty() ? picture
        : index >= 0               ? defaultPicture(m_file.record().field(index))
                                   : QStringLiteral("@s20");
    b.required = required;
    auto *edit = new QLineEdit(window());
    edit->setObjectName(field);
    if (rt::pictureKind(b.picture) == rt::PictureKind::String) {
        edit->setMaxLength(rt::pictureWidth(b.picture));
        // A long text entry shows up to 40 of its characters: a small form otherwise showed a
        // 40-character description a dozen characters wide.
        const int shown = std::min(rt::pictureWidth(b.picture), 40) * edit->fontMetrics().averageCharWidth() + 12;
        if (shown > edit->sizeHint().width())
            edit->setMinimumWidth(shown);
    } else if (rt::pictureKind(b.picture) == rt::PictureKind::Number)
        edit->setAlignment(Qt::AlignRight);
    else if (rt::pictureKind(b.picture) == rt::PictureKind::KeyIn)
        edit->setInputMask(rt::keyInInputMask(b.picture));
    b.widget = edit;
    b.layout = f->target();
    b.layout->addRow(prompt, edit);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this] {
        if (f->ok && request() != ViewRecord)
            f->ok->setEnabled(requiredFilled());
    });
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this, edit] {
        for (Binding &bound : f->bindings)
            if (bound.widget == edit)
                bound.edited = true;
    });
    edit->installEventFilter(new HistoryKey(edit, [this, field] { recallHistory(field); }));
    checkAsDate(edit, [this, field] {
        const Binding *bound = f->find(field);
        return bound && rt::pictureKind(bound->picture) == rt::PictureKind::Date ? bound->picture : QString();
    });
    watch(edit);
    f->bindings.push_back(b);
    return edit;
}

QWidget *FormWindow::addCheck(
    const QString &prompt, const QString &field, const QString &onValue, const QString &offValue)
{
    Binding b;
    b.kind = Binding::Check;
    b.name = field;
    b.prompt = prompt;
    b.on = onValue;
    b.off = offValue;
    auto *check = new QCheckBox(prompt, window());
    check->setObjectName(field);
    b.widget = check;
    b.layout = f->target();
    b.layout->addRow(QString(), check);
    check->installEventFilter(new HistoryKey(check, [this, field] { recallHistory(field); }));
    watch(check);
    f->bindings.push_back(b);
    return check;
}

QWidget *FormWindow::addChoice(
    const QString &prompt, const QString &field, const QStringList &texts, const QStringList &values)
{
    Binding b;
    b.kind = Binding::Choice;
    b.name = field;
    b.prompt = prompt;
    b.values = values;
    auto *combo = new QComboBox(window());
    combo->setObjectName(field);
    for (int i = 0; i < texts.size(); ++i)
        combo->addItem(texts.at(i), values.value(i));
    b.widget = combo;
    b.layout = f->target();
    b.layout->addRow(prompt, combo);
    watch(combo);
    f->bindings.push_back(b);
    return combo;
}

QAbstractButton *FormWindow::addFieldButton(
    const QString &field, const QString &name, const QString &text, std::function<void()> action)
{
    Binding *b = f->find(field);
    if (!b)
        return nullptr;
    int row = -1;
    QFormLayout::ItemRole role;
    b->layout->getWidgetPosition(b->widget, &row, &role);
    if (row < 0)
        return nullptr;
    b->layout->removeWidget(b->widget);
    auto *box = new QHBoxLayout;
    box->addWidget(b->widget, 1);
    b->layout->setLayout(row, QFormLayout::FieldRole, box);
    QAbstractButton *button = addButton(name, text, std::move(action), box);
    new FollowField(b->widget, button);
    return button;
}

void FormWindow::setFieldLayout(QFormLayout *layout)
{
    f->into = layout;
}

void FormWindow::setRequired(const QString &field, bool required)
{
    if (Binding *b = f->find(field))
        b->required = required;
    if (f->ok && isOpen() && request() != ViewRecord)
        f->ok->setEnabled(requiredFilled());
}

void FormWindow::guardField(const QString &field)
{
    f->guarded.append(field);
}

void FormWindow::nameControl(const QString &field, int element, const QString &prompt, QWidget *control)
{
    const QString name = element > 0 ? field + u'[' + QString::number(element) + u']' : field;
    f->named.push_back({ name, prompt, control });
}

void FormWindow::refuseEntry(void *binding)
{
    Binding &b = *static_cast<Binding *>(binding);
    const QString prompt = promptName(b.prompt);
    const int index = m_file.record().indexOf(b.name);
    const QString range = index >= 0 && isNumberEntry(b) ? rangeOf(m_file.record().field(index)) : QString();
    if (!range.isEmpty()) {
        // A number beyond what the field holds.
        errors().SETFIELD(prompt);
        errors().ThrowMessage(rt::Msg::FieldOutOfRange, range);
    } else {
        rt::message(
            QStringLiteral("The value of %1 is not valid.").arg(prompt), rt::kInformationWindow, rt::Icon::Exclamation);
    }
    b.widget->setFocus();
}

bool FormWindow::refusedValue(const FileResult &r)
{
    if (r.code != rt::FileErrorCode::ValueOutOfRange || r.key.isEmpty())
        return false;
    // The field, and the element of an array ("PRICE[3]").
    QString field = r.key;
    int element = 0;
    if (const qsizetype open = field.indexOf(u'['); open > 0) {
        element = field.mid(open + 1).chopped(1).toInt();
        field = field.left(open);
    }
    QString prompt;
    QWidget *where = nullptr;
    for (const Private::Named &n : f->named)
        if (n.field.compare(r.key, Qt::CaseInsensitive) == 0) {
            prompt = n.prompt;
            where = n.control;
        }
    if (!where && element <= 1)
        if (const Binding *b = f->find(field)) {
            prompt = promptName(b->prompt);
            where = b->widget;
        }
    if (prompt.isEmpty())
        prompt = r.key;
    const int index = m_file.record().indexOf(field);
    const QString range = index >= 0 ? rangeOf(m_file.record().field(index)) : QString();
    errors().SETFIELD(prompt);
    errors().ThrowMessage(rt::Msg::FieldOutOfRange, range);
    if (where)
        where->setFocus();
    return true;
}

std::vector<int> FormWindow::ownFields() const
{
    RecordAccess &rec = m_file.record();
    std::vector<int> own;
    for (const Binding &b : f->bindings) {
        const auto *edit = qobject_cast<const QLineEdit *>(b.widget);
        const int i = rec.indexOf(b.name);
        if (i >= 0 && b.widget->isEnabled() && !(edit && edit->isReadOnly()))
            own.push_back(i);
    }
    if (request() != ViewRecord)
        for (const QString &field : f->guarded)
            if (const int i = rec.indexOf(field); i >= 0)
                own.push_back(i);
    return own;
}

void FormWindow::showStored()
{
    if (m_file.load(m_file.position()).ok()) {
        f->loaded = m_file.record().snapshot();
        m_file.keepRead();
    }
    updateEntries();
    ShowStored();
}

void FormWindow::setPicture(const QString &field, const QString &picture)
{
    if (Binding *b = f->find(field)) {
        // Shown again through the new picture.
        updateBufferField(b);
        b->picture = picture;
        updateEntryField(b);
    }
}

QString FormWindow::picture(const QString &field) const
{
    const Binding *b = f->find(field);
    return b && b->kind == Binding::Entry ? b->picture : QString();
}

bool FormWindow::requiredFilled() const
{
    for (const Binding &b : f->bindings) {
        if (!b.required || !b.widget->isEnabled())
            continue;
        if (auto *edit = qobject_cast<QLineEdit *>(b.widget); edit && edit->text().trimmed().isEmpty())
            return false;
        if (auto *combo = qobject_cast<QComboBox *>(b.widget); combo && combo->currentIndex() < 0)
            return false;
    }
    return true;
}

void FormWindow::updateEntryField(void *binding)
{
    Binding &b = *static_cast<Binding *>(binding);
    const QString value = m_file.record().text(b.name);
    switch (b.kind) {
    case Binding::Entry: {
        auto *edit = static_cast<QLineEdit *>(b.widget);
        // A refused typed value stays while the field beneath it has not been given another.
        if (!b.refused.isNull() && edit->text() == b.refused && value == b.stored)
            break;
        b.refused = QString();
        QString shown = rt::FORMAT(value, b.picture);
        if (isPlainText(b.picture)) {
            while (shown.endsWith(QLatin1Char(' ')))
                shown.chop(1);
        } else {
            shown = shown.trimmed();
        }
        edit->setText(shown);
        b.shown = shown;
        b.stored = value;
        b.edited = false;
        break;
    }
    case Binding::Check:
        static_cast<QCheckBox *>(b.widget)->setChecked(value.trimmed() == b.on.trimmed());
        break;
    case Binding::Choice: {
        auto *combo = static_cast<QComboBox *>(b.widget);
        combo->setCurrentIndex(b.values.indexOf(value.trimmed()));
        break;
    }
    }
}

bool FormWindow::updateBufferField(void *binding)
{
    Binding &b = *static_cast<Binding *>(binding);
    RecordAccess &rec = m_file.record();
    switch (b.kind) {
    case Binding::Entry: {
        const QString shown = static_cast<QLineEdit *>(b.widget)->text();
        // Untouched since it showed the buffer (by the user or by code setting its text): the
        // buffer keeps its value, with every place the field stores.
        if (!b.edited && shown == b.shown && rec.text(b.name) == b.stored)
            return true;
        // What was typed is read whole; the field's own scale decides what is kept of it.
        const auto written = [&](const QString &value) {
            if (!rec.setText(b.name, value)) {
                b.edited = true;
                return false;
            }
            b.shown = shown;
            b.stored = rec.text(b.name);
            b.edited = false;
            b.refused = QString();
            return true;
        };
        if (isPlainText(b.picture))
            return written(shown);
        bool ok = true;
        QString value;
        switch (rt::pictureKind(b.picture)) {
        case rt::PictureKind::Date:
            value = QString::number(rt::deformatDate(shown, b.picture, &ok));
            break;
        case rt::PictureKind::Time:
            value = QString::number(rt::deformatTime(shown, b.picture, &ok));
            break;
        case rt::PictureKind::Number: {
            const std::optional<rt::Decimal> n = rt::deformatNumber(shown, b.picture);
            ok = n.has_value();
            value = n ? n->toString() : QString();
            break;
        }
        default:
            value = rt::DEFORMAT(shown, b.picture);
            break;
        }
        if (ok)
            return written(value);
        b.edited = true;
        return false;
    }
    case Binding::Check:
        return rec.setText(b.name, static_cast<QCheckBox *>(b.widget)->isChecked() ? b.on : b.off);
    case Binding::Choice: {
        const int i = static_cast<QComboBox *>(b.widget)->currentIndex();
        return i < 0 || rec.setText(b.name, b.values.value(i));
    }
    }
    return true;
}

void FormWindow::updateEntries()
{
    for (Binding &b : f->bindings)
        updateEntryField(&b);
}

bool FormWindow::updateBuffer()
{
    bool all = true;
    for (Binding &b : f->bindings) {
        if (updateBufferField(&b) || b.kind != Binding::Entry)
            continue;
        all = false;
        // The text stays in the entry; a number its field does not hold is told once for each text
        // (the other refusals OK tells, as the entries' own checks do when they are left).
        const QString typed = static_cast<QLineEdit *>(b.widget)->text();
        const bool told = b.refused == typed && !b.refused.isNull();
        b.refused = typed;
        const int index = m_file.record().indexOf(b.name);
        if (!told && isNumberEntry(b) && index >= 0 && !rangeOf(m_file.record().field(index)).isEmpty())
            refuseEntry(&b);
    }
    return all;
}

void onHistoryKey(QWidget *field, std::function<void()> recall)
{
    field->installEventFilter(new HistoryKey(field, std::move(recall)));
}

void FormWindow::recallHistory(const QString &field)
{
    const QStringList history = context().history(procedure());
    Binding *b = f->find(field);
    const int index = m_file.record().indexOf(field);
    if (!b || index < 0 || index >= history.size() || !b->widget->isEnabled())
        return;
    if (auto *edit = qobject_cast<QLineEdit *>(b->widget); edit && !edit->isReadOnly()) {
        QString shown = rt::FORMAT(history.at(index), b->picture);
        edit->setText(isPlainText(b->picture) ? shown.trimmed() : shown.trimmed());
    } else if (auto *check = qobject_cast<QCheckBox *>(b->widget); check && b->kind == Binding::Check) {
        check->setChecked(rt::clip(history.at(index)) == rt::clip(b->on));
    }
}

rt::Level FormWindow::Init()
{
    const std::int32_t req = request();
    if (req == DeleteRecord) {
        // A delete asks once and never shows the window.
        if (errors().Throw(rt::Msg::ConfirmDelete) == rt::Level::Benign) {
            const FileResult r = m_file.remove();
            if (r.ok())
                setResponse(RequestCompleted);
            else
                errors().ThrowFile(rt::Msg::DeleteFailed, m_file.label(), rt::FileError::of(r.code, r.text));
        }
        return rt::Level::Notify;
    }
    if (req != InsertRecord && req != ChangeRecord && req != ViewRecord)
        return rt::Level::Notify;
    f->before = m_file.record().snapshot();
    if (req == ChangeRecord && m_file.position() != 0 && m_file.load(m_file.position()).ok()) {
        // What the save weighs another writer's changes against: the buffer may carry the
        // caller's changes already.
        f->loaded = m_file.record().snapshot();
        m_file.keepRead();
        m_file.record().restore(f->before);
    }
    if (req == InsertRecord) {
        m_file.prime();
        PrimeFields();
    }
    updateEntries();
    setTitle(actionMessage());
    if (req == ViewRecord) {
        for (const Binding &b : f->bindings) {
            if (auto *edit = qobject_cast<QLineEdit *>(b.widget))
                edit->setReadOnly(true);
            else
                b.widget->setEnabled(false);
        }
        f->ok->setEnabled(true);
    } else {
        f->ok->setEnabled(requiredFilled());
        // The cursor starts in the first entry field Tab reaches, bound or not: the buttons come first
        // in the focus chain, so without this a form whose OK waits for a required field opened with
        // the focus on Cancel.
        if (QWidget *first = firstEntryField(*window()))
            first->setFocus();
    }
    return rt::Level::Benign;
}

bool FormWindow::named(const QStringList &fields)
{
    const Binding *first = nullptr;
    for (const QString &field : fields) {
        const Binding *b = f->find(field);
        if (!b)
            continue;
        if (!first)
            first = b;
        if (auto *edit = qobject_cast<QLineEdit *>(b->widget); edit && !edit->text().trimmed().isEmpty())
            return true;
    }
    if (!first)
        return true;
    QString prompt = first->prompt;
    prompt.remove(QLatin1Char('&'));
    if (prompt.endsWith(QLatin1Char(':')))
        prompt.chop(1);
    errors().SETFIELD(prompt.trimmed());
    errors().Throw(rt::Msg::FieldRequired);
    first->widget->setFocus();
    return false;
}

rt::Level FormWindow::TakeCompleted()
{
    rt::ERRORCLASS &err = errors();
    for (Binding &b : f->bindings) {
        if (!b.widget->isEnabled())
            continue;
        if (b.required) {
            auto *edit = qobject_cast<QLineEdit *>(b.widget);
            if (edit && edit->text().trimmed().isEmpty()) {
                err.SETFIELD(b.prompt);
                err.Throw(rt::Msg::FieldRequired);
                b.widget->setFocus();
                return rt::Level::Notify;
            }
        }
        if (!updateBufferField(&b)) {
            if (b.kind == Binding::Entry)
                b.refused = static_cast<QLineEdit *>(b.widget)->text();
            refuseEntry(&b);
            return rt::Level::Notify;
        }
    }
    if (m_file.validateFields(true) != 0)
        return rt::Level::Notify;
    // Before a change is written by a file that cannot guard it: false (and the record as stored
    // shown) when another writer changed a field the user can change here since the form read it.
    const auto keepsStoredChanges = [&]() -> bool {
        RecordAccess &rec = m_file.record();
        QStringList edited = rec.snapshot();
        if (!m_file.load(m_file.position()).ok()) {
            // Gone or unreadable: the write itself tells why.
            rec.restore(edited);
            return true;
        }
        const QStringList now = rec.snapshot();
        if (now.size() != f->loaded.size() || edited.size() != now.size()) {
            rec.restore(edited);
            return true;
        }
        // The fields the user can change here are the form's own: one that another station or window
        // changed since the form read it refuses the save, and the form shows the record as stored now.
        std::vector<bool> own(std::size_t(now.size()), false);
        for (int i : ownFields())
            if (i < now.size())
                own[std::size_t(i)] = true;
        for (int i = 0; i < now.size(); ++i) {
            if (own[std::size_t(i)] && now.at(i) != f->loaded.at(i)) {
                f->loaded = now;
                m_file.keepRead();
                updateEntries();
                ShowStored();
                throwChanged(err);
                return false;
            }
        }
        // The rest is moved by others (stock quantities, a posting's marks, a run's counts): what the
        // form did not change itself is written back as it is stored now, not as it was read.
        for (int i = 0; i < now.size(); ++i)
            if (!own[std::size_t(i)] && edited.at(i) == f->loaded.at(i))
                edited[i] = now.at(i);
        rec.restore(edited);
        return true;
    };
    const bool adding = request() == InsertRecord;
    // A record another user deleted is never written again: not even its parts.
    if (recordGone()) {
        throwDeleted(err);
        return rt::Level::Notify;
    }
    // A change is tested and written by one statement where the file can: another writer's change
    // to a field the user can change here refuses it, and what others move meanwhile in the rest
    // (stock and committed quantities, a posting's marks, a run's counts) stays as they stored it.
    bool guarded = false;
    if (!adding && !f->loaded.isEmpty()) {
        guarded = m_file.guardChange(ownFields());
        if (!guarded && !keepsStoredChanges())
            return rt::Level::Notify;
    }
    const FileResult r = SaveRecord();
    if (guarded)
        m_file.dropGuard();
    if (!r.ok()) {
        // Deleted while the save ran: the write that found it gone wrote nothing of it.
        if (!adding && !r.reported && r.code == rt::FileErrorCode::RecordNotFound && recordGone()) {
            throwDeleted(err);
            return rt::Level::Notify;
        }
        if (r.code == rt::FileErrorCode::RecordChangedByAnotherStation && f->parts.showStored()) {
            // A part another writer changed: it shows as stored, what was typed elsewhere stays.
            ShowStored();
            if (!r.reported)
                throwChanged(err);
            return rt::Level::Notify;
        }
        if (guarded && r.code == rt::FileErrorCode::RecordChangedByAnotherStation) {
            showStored();
            if (!r.reported)
                throwChanged(err);
            return rt::Level::Notify;
        }
        if (refusedValue(r))
            return rt::Level::Notify;
        if (r.code == 40)
            err.ThrowMessage(rt::Msg::DuplicateKey, r.key);
        else if (!r.reported)
            err.ThrowFile(
                adding ? rt::Msg::AddFailed : rt::Msg::PutFailed, m_file.label(), rt::FileError::of(r.code, r.text));
        return rt::Level::Notify;
    }
    context().setHistory(procedure(), m_file.record().snapshot());
    f->completed = true;
    post(RequestCompleted);
    return rt::Level::Benign;
}

QString FormWindow::knownAs()
{
    // The record's name: the form's own, else the one its changing title gives ("Changing a
    // Contact Record").
    QString name = f->recordName;
    if (name.isEmpty()) {
        static const QRegularExpression title(QStringLiteral("^Changing an? (.+?)(?: Record)?$"));
        if (const QRegularExpressionMatch m = title.match(f->changing); m.hasMatch())
            name = m.captured(1).simplified();
    }
    QStringList values;
    for (int i : m_file.identifyingFields())
        if (const QString v = m_file.record().text(i).trimmed(); !v.isEmpty())
            values.append(v);
    if (name.isEmpty() || values.isEmpty())
        return QString();
    return name.toLower() + QLatin1Char(' ') + values.join(QLatin1Char(' '));
}

void FormWindow::throwAbout(rt::ERRORCLASS &err, int fileMessage, int namedMessage)
{
    const QString known = knownAs();
    if (known.isEmpty())
        err.ThrowFile(fileMessage, m_file.label());
    else
        err.ThrowMessage(namedMessage, known);
}

void FormWindow::throwChanged(rt::ERRORCLASS &err)
{
    throwAbout(err, rt::Msg::RecordChanged, rt::Msg::RecordChangedNamed);
}

void FormWindow::throwDeleted(rt::ERRORCLASS &err)
{
    throwAbout(err, rt::Msg::RecordDeleted, rt::Msg::RecordDeletedNamed);
}

bool FormWindow::recordGone()
{
    return request() == ChangeRecord && m_file.stillStored().code == rt::FileErrorCode::RecordNotFound;
}

abc::RecordParts &FormWindow::parts()
{
    return f->parts;
}

FileResult FormWindow::SaveRecord()
{
    return request() == InsertRecord ? m_file.insert() : m_file.update();
}

void FormWindow::Kill()
{
    // A form that did not complete leaves the buffer as it found it.
    if (!f->completed && !f->before.isEmpty() && request() != DeleteRecord)
        m_file.record().restore(f->before);
    WindowManager::Kill();
}

void FormWindow::unscripted()
{
    post(RequestCancelled);
}

bool FormWindow::canClose()
{
    return true;
}

} // namespace ui
