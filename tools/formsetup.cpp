/*
 * Asks for a few layout settings in small modal dialogs. Each dialog keeps references to the
 * caller's variables, so these must outlive it; the constructor sets up the controls and the
 * accept override writes the results through the references. Cancel goes to reject, which no
 * dialog here overrides, so the variables stay as they were. The static run functions wrap this
 * up: they build the dialog, block until it closes and report whether OK was pressed.
 */
#include "tools/formsetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{

// The edit starts without a parent and gets one when the form layout becomes part of the dialog.
// Its object name is the key under which accept reads it back, so the two strings must match.
QLineEdit *numberEntry(QFormLayout *form, const QString &label, const QString &name, int value, int low, int high)
{
    auto *e = new QLineEdit(QString::number(value));
    e->setObjectName(name);
    e->setValidator(new QIntValidator(low, high, e));
    e->setMaximumWidth(100);
    form->addRow(label, e);
    return e;
}

// accept is virtual, so the OK button reaches the derived dialog's override even though
// QDialog::accept is named here.
void addButtons(QDialog *d, QVBoxLayout *layout)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace

QLineEdit *SetupWindow::entry(const QString &name) const
{
    return findChild<QLineEdit *>(name);
}

// The name must be one given to numberEntry, since the pointer is used untested. Empty text reads
// as 0.
int SetupWindow::value(const QString &name) const
{
    return entry(name)->text().toInt();
}

ReportDetailLine::ReportDetailLine(int, int &blankLine, QWidget *parent)
    : QDialog(parent)
    , m_blankLine(blankLine)
{
    setObjectName(QStringLiteral("ReportDetailLine"));
    setWindowTitle(QStringLiteral("Form Detail Line"));
    auto *layout = new QVBoxLayout(this);
    m_blank = new QCheckBox(QStringLiteral("Print blank line after item line"), this);
    // Only 1 ticks the box; any other stored value shows as unticked and is written back as 0 if
    // OK is pressed without a change.
    m_blank->setChecked(blankLine == 1);
    layout->addWidget(m_blank);
    addButtons(this, layout);
}

// The temporary dialog lasts until exec has returned, and on OK accept has filled blankLine by
// then.
bool ReportDetailLine::run(int formType, int &blankLine, QWidget *parent)
{
    return ReportDetailLine(formType, blankLine, parent).exec() == QDialog::Accepted;
}

void ReportDetailLine::accept()
{
    m_blankLine = m_blank->isChecked() ? 1 : 0;
    QDialog::accept();
}

ReportDetailArea::ReportDetailArea(int &height, int &yPosition, QWidget *parent)
    : SetupWindow(parent)
    , m_height(height)
    , m_yPosition(yPosition)
{
    setObjectName(QStringLiteral("ReportDetailArea"));
    setWindowTitle(QStringLiteral("Form Detail Area"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    numberEntry(form, QStringLiteral("Height:"), QStringLiteral("Height"), height, 0, 99999);
    numberEntry(form, QStringLiteral("Y Posistion:"), QStringLiteral("YPosition"), yPosition, 0, 99999);
    layout->addLayout(form);
    addButtons(this, layout);
}

bool ReportDetailArea::run(int &height, int &yPosition, QWidget *parent)
{
    return ReportDetailArea(height, yPosition, parent).exec() == QDialog::Accepted;
}

// The variables are written before the base call, which ends the exec loop that run is waiting in.
void ReportDetailArea::accept()
{
    m_height = value(QStringLiteral("Height"));
    m_yPosition = value(QStringLiteral("YPosition"));
    QDialog::accept();
}

ReportPaperSetup::ReportPaperSetup(LabelPageSetup &page, QWidget *parent)
    : SetupWindow(parent)
    , m_page(page)
{
    setObjectName(QStringLiteral("ReportPaperSetup"));
    setWindowTitle(QStringLiteral("Label Page Setup"));
    auto *layout = new QVBoxLayout(this);
    // Makes a titled box with its own form and adds it to the dialog, so the groups appear in the
    // order of the calls.
    const auto group = [&](const QString &title) {
        auto *box = new QGroupBox(title, this);
        auto *form = new QFormLayout(box);
        layout->addWidget(box);
        return form;
    };
    QFormLayout *paper = group(QStringLiteral("Paper"));
    numberEntry(paper, QStringLiteral("Width:"), QStringLiteral("PaperWidth"), page.PAPERWIDTH, 0, 9999999);
    numberEntry(paper, QStringLiteral("Height:"), QStringLiteral("PaperHeight"), page.PAPERHEIGHT, 0, 9999999);
    // Millimetres have to be converted by hand: a 10 mm margin is 10 / 25.4 = 0.394 inches,
    // entered as 394.
    numberEntry(paper, QStringLiteral("Left Margin:"), QStringLiteral("LeftMargin"), page.PAPERLEFTMARGIN, 0, 9999999);
    numberEntry(paper, QStringLiteral("Top Margin:"), QStringLiteral("TopMargin"), page.PAPERTOPMARGIN, 0, 9999999);
    // A label's width and height are kept as positions, which hold at most 99999.
    QFormLayout *label = group(QStringLiteral("Label"));
    numberEntry(label, QStringLiteral("Width:"), QStringLiteral("LabelWidth"), page.LABELWIDTH, 0, 99999);
    numberEntry(label, QStringLiteral("Height:"), QStringLiteral("LabelHeight"), page.LABELHEIGHT, 0, 99999);
    QFormLayout *gaps = group(QStringLiteral("Distance between labels"));
    numberEntry(gaps, QStringLiteral("Horizontal Gap:"), QStringLiteral("HorizontalGap"), page.LABELHORIZONTALGAP, 0, 9999999);
    numberEntry(gaps, QStringLiteral("Vertical Gap:"), QStringLiteral("VerticalGap"), page.LABELVERTICALGAP, 0, 9999999);
    auto *printerForm = new QFormLayout;
    m_printer = new QComboBox(this);
    m_printer->setObjectName(QStringLiteral("Printer"));
    m_printer->addItems({ QStringLiteral("Laser / InkJet"), QStringLiteral("Dot matrix") });
    // Index 0 stands for every type but 1, matching the way accept turns the index back into a
    // type.
    m_printer->setCurrentIndex(page.PRINTERTYPE == 1 ? 1 : 0);
    printerForm->addRow(QStringLiteral("Printer:"), m_printer);
    layout->addLayout(printerForm);
    layout->addWidget(new QLabel(QStringLiteral("Unit =0.001 inches. Example: 8000 = 8 inches"), this));
    layout->addWidget(new QLabel(QStringLiteral("Conversion: 1 inch = 25.4 mm"), this));
    addButtons(this, layout);
}

bool ReportPaperSetup::run(LabelPageSetup &page, QWidget *parent)
{
    return ReportPaperSetup(page, parent).exec() == QDialog::Accepted;
}

// Writes straight into the caller's structure, touching only the members shown in the dialog.
void ReportPaperSetup::accept()
{
    m_page.PAPERWIDTH = value(QStringLiteral("PaperWidth"));
    m_page.PAPERHEIGHT = value(QStringLiteral("PaperHeight"));
    m_page.PAPERLEFTMARGIN = value(QStringLiteral("LeftMargin"));
    m_page.PAPERTOPMARGIN = value(QStringLiteral("TopMargin"));
    m_page.LABELWIDTH = value(QStringLiteral("LabelWidth"));
    m_page.LABELHEIGHT = value(QStringLiteral("LabelHeight"));
    m_page.LABELHORIZONTALGAP = value(QStringLiteral("HorizontalGap"));
    m_page.LABELVERTICALGAP = value(QStringLiteral("VerticalGap"));
    // Only a dot-matrix printer (1) is told apart; any other type is a laser or ink-jet (0).
    m_page.PRINTERTYPE = m_printer->currentIndex() == 1 ? 1 : 0;
    QDialog::accept();
}

ReportMassMove::ReportMassMove(int &x, int &y, QWidget *parent)
    : SetupWindow(parent)
    , m_x(x)
    , m_y(y)
{
    setObjectName(QStringLiteral("ReportMassMove"));
    setWindowTitle(QStringLiteral("Mass Move "));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Mass move controls by:"), this));
    auto *form = new QFormLayout;
    // Starts at 0 whatever x holds on entry, since a distance is asked for and not a position; 0
    // means no move along that axis. Negative distances are allowed, so -500 is half an inch the
    // opposite way from 500.
    numberEntry(form, QStringLiteral("X Position(horizontal):"), QStringLiteral("X"), 0, -99999, 99999);
    numberEntry(form, QStringLiteral("Y Position(vertical):"), QStringLiteral("Y"), 0, -99999, 99999);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Unit in 1/1000th inch"), this));
    addButtons(this, layout);
}

// Callers may read x and y as distances only after a 1; after a 0 they still hold what was passed
// in.
int ReportMassMove::run(int &x, int &y, QWidget *parent)
{
    return ReportMassMove(x, y, parent).exec() == QDialog::Accepted ? 1 : 0;
}

void ReportMassMove::accept()
{
    m_x = value(QStringLiteral("X"));
    m_y = value(QStringLiteral("Y"));
    QDialog::accept();
}
