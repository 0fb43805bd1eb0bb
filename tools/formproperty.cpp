/*
 * Shows and edits one control of a form design at a time, on a copy held in m_entry. The design
 * window calls showEntry, which replaces that copy, enables the editors its kind allows and fills
 * them in. An edit goes the other way: its handler changes m_entry and calls store, which emits
 * applied with the whole entry. Picking a list row only emits chosen; the copy changes when
 * showEntry is called again. Filling the editors from code sets off none of these handlers, since
 * they listen to signals that Qt sends for user actions.
 */
#include "tools/formproperty.h"

#include "platform/rt/messages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{

// The font style as a control keeps it: the weight, with italic and underline as flags.
constexpr int kItalic = 0x1000;
// The flags are single bits above the weight, which stays below 0x1000, so one int holds both:
// bold italic is 0x1000 + 700 = 4796.
constexpr int kUnderline = 0x2000;
constexpr int kStrikeOut = 0x4000;

// With a validator set, Qt holds back editingFinished while the text is empty or out of range, so
// the handlers connected to it get a number to convert. The validator belongs to the edit and goes
// with it.
QLineEdit *numberEntry(const QString &name, int low, int high, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setValidator(new QIntValidator(low, high, e));
    e->setMaximumWidth(90);
    return e;
}

void refuse(const QString &text)
{
    rt::message(text, QString(), rt::Icon::Exclamation);
}

} // namespace

PropertyBox::PropertyBox(const QString &formType, QWidget *designWindow)
    : QWidget(designWindow, Qt::Tool)
    , m_formType(formType.trimmed())
{
    setObjectName(QStringLiteral("PropertyBox"));
    setWindowTitle(QStringLiteral("Property"));
    // Closing the window deletes it, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Description"), this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("Description"));
    m_list->setMinimumHeight(160);
    layout->addWidget(m_list, 1);
    // itemClicked comes from the mouse, so the setCurrentRow call in showEntry does not report the
    // row back as chosen.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(m_list->row(item)); });

    auto *form = new QFormLayout;
    m_control = new QLabel(this);
    m_control->setObjectName(QStringLiteral("Control"));
    form->addRow(QStringLiteral("Control:"), m_control);
    auto *textRow = new QHBoxLayout;
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("Text"));
    m_text->setMaxLength(255);
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QStringLiteral("Browse"));
    m_browse->setMaximumWidth(30);
    textRow->addWidget(m_text, 1);
    textRow->addWidget(m_browse);
    form->addRow(QStringLiteral("Text:"), textRow);
    layout->addLayout(form);
    connect(m_text, &QLineEdit::editingFinished, this, &PropertyBox::textEdited);
    connect(m_browse, &QPushButton::clicked, this, &PropertyBox::browseImage);

    auto *position = new QGroupBox(QStringLiteral("Position - Top left corner:"), this);
    auto *positionRow = new QHBoxLayout(position);
    m_x = numberEntry(QStringLiteral("X"), 0, 999999, position);
    m_y = numberEntry(QStringLiteral("Y"), 0, 99999, position);
    positionRow->addWidget(new QLabel(QStringLiteral("X:"), position));
    positionRow->addWidget(m_x);
    positionRow->addWidget(new QLabel(QStringLiteral("Y:"), position));
    positionRow->addWidget(m_y);
    layout->addWidget(position);
    // Each position entry is paired with the member it edits, so one handler body serves both.
    // editingFinished also comes when the focus merely leaves, hence the comparison: without it,
    // tabbing through would emit applied for nothing.
    for (auto [edit, value] : { std::pair { m_x, &DesignControl::xpos }, std::pair { m_y, &DesignControl::ypos } })
        connect(edit, &QLineEdit::editingFinished, this, [this, edit = edit, value = value] {
            if (edit->text().toInt() == m_entry.*value)
                return;
            m_entry.*value = edit->text().toInt();
            store();
        });

    auto *size = new QGroupBox(QStringLiteral("Control size:"), this);
    m_sizeGroup = size;
    auto *sizeRow = new QHBoxLayout(size);
    m_width = numberEntry(QStringLiteral("Width"), -999999, 999999, size);
    m_height = numberEntry(QStringLiteral("Height"), -999999, 999999, size);
    sizeRow->addWidget(new QLabel(QStringLiteral("Width:"), size));
    sizeRow->addWidget(m_width);
    sizeRow->addWidget(new QLabel(QStringLiteral("Height:"), size));
    sizeRow->addWidget(m_height);
    layout->addWidget(size);
    connect(m_width, &QLineEdit::editingFinished, this,
        [this] { sizeEdited(m_width, m_entry.width, QStringLiteral("Width cannot be negative value")); });
    connect(m_height, &QLineEdit::editingFinished, this,
        [this] { sizeEdited(m_height, m_entry.height, QStringLiteral("Height cannot be negative value")); });

    auto *just = new QGroupBox(QStringLiteral("Justification:"), this);
    m_justificationGroup = just;
    auto *justRow = new QHBoxLayout(just);
    m_justification = new QButtonGroup(this);
    // The number of each choice is both the value stored in the entry and the button's id in the
    // group, which lets display find the button from the stored value.
    const std::pair<const char *, int> choices[] = { { "Default", 0 }, { "Left", 12 }, { "Right", 11 }, { "Center", 13 } };
    for (const auto &[text, code] : choices) {
        auto *b = new QRadioButton(QString::fromLatin1(text), just);
        b->setObjectName(QString::fromLatin1(text));
        m_justification->addButton(b, code);
        justRow->addWidget(b);
    }
    layout->addWidget(just);
    connect(m_justification, &QButtonGroup::idClicked, this, [this](int code) {
        m_entry.justification = code;
        store();
    });

    auto *flags = new QHBoxLayout;
    m_active = new QCheckBox(QStringLiteral("Active"), this);
    m_active->setObjectName(QStringLiteral("Active"));
    m_endOfPage = new QCheckBox(QStringLiteral("End of page"), this);
    m_endOfPage->setObjectName(QStringLiteral("EndOfPage"));
    m_linePrompt = new QLabel(QStringLiteral("Line:"), this);
    m_line = numberEntry(QStringLiteral("Line"), 0, 99, this);
    m_line->setMaximumWidth(40);
    flags->addWidget(m_active);
    flags->addWidget(m_endOfPage);
    flags->addStretch(1);
    flags->addWidget(m_linePrompt);
    flags->addWidget(m_line);
    layout->addLayout(flags);
    connect(m_active, &QCheckBox::clicked, this, [this](bool on) {
        m_entry.stat = on ? 1 : 0;
        store();
    });
    connect(m_endOfPage, &QCheckBox::clicked, this, [this](bool on) {
        m_entry.endOfPage = on;
        store();
    });
    connect(m_line, &QLineEdit::editingFinished, this, [this] {
        if (m_line->text().toInt() == m_entry.lineNo)
            return;
        m_entry.lineNo = m_line->text().toInt();
        store();
    });

    auto *buttons = new QHBoxLayout;
    auto *font = new QPushButton(QStringLiteral("Font"), this);
    font->setObjectName(QStringLiteral("Font"));
    // Apply only takes the focus, so the entry being edited is taken.
    auto *apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("Apply"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Close"));
    buttons->addWidget(font);
    buttons->addStretch(1);
    buttons->addWidget(apply);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(font, &QPushButton::clicked, this, &PropertyBox::chooseFont);
    connect(apply, &QPushButton::clicked, apply, [apply] { apply->setFocus(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    resize(360, 560);
    setUp();
}

QLineEdit *PropertyBox::field(const QString &name) const
{
    return findChild<QLineEdit *>(name);
}

// m_entry has to be replaced before setUp and display, which both read it. The list is refilled
// only when the descriptions differ, so stepping from control to control leaves its items in
// place.
void PropertyBox::showEntry(const QStringList &descriptions, int current, const DesignControl &entry)
{
    if (descriptions != m_descriptions) {
        m_descriptions = descriptions;
        m_list->clear();
        m_list->addItems(descriptions);
    }
    m_row = current;
    m_entry = entry;
    // The current entry's own row, also where several share its description.
    m_list->setCurrentRow(current);
    setUp();
    display();
}

// Checks the row against the descriptions last shown, since a row without an entry must not reach
// the design window. The current entry is not touched here.
void PropertyBox::choose(int row)
{
    if (row < 0 || row >= m_descriptions.size()) {
        rt::message(QStringLiteral("Unable to retrieve list box item."), rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    Q_EMIT chosen(row);
}

void PropertyBox::setUp()
{
    struct Row {
        const char *title;
        bool text, browse, size, justification, active, endOfPage, line;
    };
    // By kind 1 to 6; "End of page" follows the form type, "Line:" the section and the form type.
    static const Row rows[] = {
        { "Property - Data Field", true, false, false, true, true, false, true },
        { "Property - String", true, false, false, true, false, true, false },
        { "Property - Line", true, false, true, false, false, true, false },
        { "Property - Box", true, false, true, false, false, true, false },
        { "Property - MEMO Data Field", false, false, true, false, true, false, true },
        { "Property - Image", true, true, true, false, false, true, false },
    };
    // Cleared and disabled first, because both the early return and a control outside section 4
    // rely on this state.
    m_control->clear();
    m_line->setEnabled(false);
    m_linePrompt->setEnabled(false);
    if (m_entry.kind < 1 || m_entry.kind > 6) {
        setWindowTitle(QStringLiteral("Property"));
        for (QWidget *w : std::initializer_list<QWidget *> { m_text, m_browse, m_sizeGroup, m_justificationGroup, m_active, m_endOfPage })
            w->setEnabled(false);
        return;
    }
    const Row &r = rows[m_entry.kind - 1];
    setWindowTitle(QString::fromLatin1(r.title));
    m_text->setEnabled(r.text);
    m_browse->setEnabled(r.browse);
    m_sizeGroup->setEnabled(r.size);
    m_justificationGroup->setEnabled(r.justification);
    m_active->setEnabled(r.active);
    // Both conditions count: a string (kind 2) gets it on form type 40 only, and a data field
    // (kind 1) on no type.
    m_endOfPage->setEnabled(r.endOfPage && m_formType == u"40");
    // Just kinds 1 and 5 have the line flag. In section 4 they are marked as detail lines, but the
    // line number can be edited only where IsMultiLineForm accepts the form type; a type that is
    // no number is passed as 0.
    if (r.line && m_entry.section == 4) {
        m_control->setText(QStringLiteral("Detail Line"));
        const bool multi = IsMultiLineForm(m_formType.toInt());
        m_line->setEnabled(multi);
        m_linePrompt->setEnabled(multi);
    }
}

void PropertyBox::display()
{
    m_text->setText(m_entry.textLine);
    m_x->setText(QString::number(m_entry.xpos));
    m_y->setText(QString::number(m_entry.ypos));
    m_width->setText(QString::number(m_entry.width));
    m_height->setText(QString::number(m_entry.height));
    if (QAbstractButton *b = m_justification->button(m_entry.justification))
        b->setChecked(true);
    m_active->setChecked(m_entry.stat == 1);
    m_endOfPage->setChecked(m_entry.endOfPage);
    m_line->setText(QString::number(m_entry.lineNo));
}

// Takes over the text once it differs from the entry. A data field's text must start with @, so
// "N10" becomes "@N10"; the cut to 255 keeps a full-length text within the entry's limit after the
// @ is added. For kinds 2 to 4 the first 130 characters also become the description that is sent
// along.
void PropertyBox::textEdited()
{
    QString text = m_text->text();
    if (text == m_entry.textLine || m_entry.kind < 1)
        return;
    // The entry is corrected before the message, so the focus leaving for the box finds nothing new.
    const bool noPicture = m_entry.kind == 1 && !text.startsWith(u'@');
    if (noPicture) {
        text = QString(u'@' + text).left(255);
        m_text->setText(text);
    }
    m_entry.textLine = text;
    if (noPicture)
        refuse(QStringLiteral("For data field text format must begin with @"));
    // A string, line or box is listed by its text.
    if (m_entry.kind >= 2 && m_entry.kind <= 4)
        m_entry.desc = text.left(130);
    store();
}

// The value parameter refers to a member of m_entry. With a stored height of 500, typing -200 puts
// 500 back for a box, while a line (kind 3) stores -200.
void PropertyBox::sizeEdited(QLineEdit *edit, int &value, const QString &refusal)
{
    const int v = edit->text().toInt();
    if (v == value)
        return;
    // A line may run up or to the left; nothing else has a negative size.
    if (v < 0 && m_entry.kind != 3) {
        // The old number is put back before the message opens, so the focus leaving for it finds
        // no difference and does not raise the refusal again.
        edit->setText(QString::number(value));
        refuse(refusal);
        edit->setFocus();
        return;
    }
    value = v;
    store();
}

void PropertyBox::browseImage()
{
    rt::FileChoiceRequest request;
    request.title = QStringLiteral("Select A Image File");
    request.fileName = m_entry.textLine;
    request.filter = QStringLiteral("JPG|*.jpg|GIF|*.gif|BMP|*.bmp|All Files|*.*");
    const std::optional<QString> file = rt::chooseFile(request);
    if (!file)
        return;
    // Written to the entry directly, because setText does not raise editingFinished and textEdited
    // will not run.
    m_entry.textLine = *file;
    m_text->setText(*file);
    store();
}

void PropertyBox::chooseFont()
{
    // Fields the entry leaves unset, an empty typeface or a size of 0, keep the application's
    // default font.
    QFont current;
    if (!m_entry.typeface.isEmpty())
        current.setFamily(m_entry.typeface);
    if (m_entry.fontSize > 0)
        current.setPointSize(m_entry.fontSize);
    // The remainder drops the flags and leaves the weight: 4796 % 4096 = 700, which is bold.
    current.setBold(m_entry.fontStyle % kItalic >= 700);
    current.setItalic(m_entry.fontStyle & kItalic);
    current.setUnderline(m_entry.fontStyle & kUnderline);
    current.setStrikeOut(m_entry.fontStyle & kStrikeOut);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this, QStringLiteral("Select Font"));
    if (!ok)
        return;
    m_entry.typeface = f.family();
    m_entry.fontSize = f.pointSize();
    // Only two weights are written back, so a stored 600, shown as not bold, becomes 400 unless
    // bold is picked. Bold with underline gives 700 | 0x2000 = 8892.
    m_entry.fontStyle = (f.bold() ? 700 : 400) | (f.italic() ? kItalic : 0) | (f.underline() ? kUnderline : 0)
        | (f.strikeOut() ? kStrikeOut : 0);
    store();
}
