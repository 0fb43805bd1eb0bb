/*
 * Shows the progress of long work as text lines, a bar and counters, in a host window's layout or
 * in a small dialog of its own. ProgressPanel::build makes the chosen parts once, and the setters
 * pass over a part that was not built, so callers need not know which exist. ProgressDialog adds a
 * pressed flag, set by its Cancel button or by closing it. Work on the GUI thread must call
 * cancelPressed regularly, as events are handled there.
 */
#include "platform/ui/progresspanel.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ui
{

namespace
{

// Pads but does not cut: 7 gives "0007" and 12345 stays "12345".
QString fourDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

// Rounds down, so 199 of 200 is 99 and 100 appears only once `done` reaches the total; an unknown
// total gives 0.
qint64 percentOf(qint64 done, qint64 total)
{
    return total > 0 ? std::min<qint64>(100, done * 100 / total) : 0;
}

} // namespace

// Call it once: a second call would append more lines. The widgets belong to `parent`; the panel
// keeps plain pointers, which must not be used after it is gone.
void ProgressPanel::build(QWidget *parent, QBoxLayout *into, const Parts &parts, const CancelButton &cancel)
{
    for (int i = 0; i < parts.lines; ++i) {
        auto *label = new QLabel(parent);
        if (i == 0)
            label->setObjectName(QStringLiteral("Text"));
        into->addWidget(label);
        m_lines.push_back(label);
    }
    if (parts.bar) {
        m_bar = new QProgressBar(parent);
        m_bar->setObjectName(QStringLiteral("Progress"));
        into->addWidget(m_bar);
    }
    QHBoxLayout *row = nullptr;
    if (parts.counters) {
        row = new QHBoxLayout;
        const auto slot = [&](const char *name, const QString &caption, const QString &value) {
            if (!caption.isEmpty())
                row->addWidget(new QLabel(caption, parent));
            auto *label = new QLabel(value, parent);
            label->setObjectName(QString::fromLatin1(name));
            row->addWidget(label);
            return label;
        };
        m_sent = slot("SEND", QStringLiteral("Sent:"), fourDigits(0));
        m_errors = slot("NOTSEND", QStringLiteral("Error:"), fourDigits(0));
        m_percent = slot("PROGRESS_PCTTEXT", QString(), QStringLiteral("0%"));
        // The stretch comes before Cancel is added, which pushes the button to the row's far end.
        row->addStretch();
        into->addLayout(row);
    }
    // Without counters `row` is still null here, and the callback has to place the button itself.
    if (cancel)
        m_cancel = cancel(row);
}

QLabel *ProgressPanel::line(int line) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return line >= 0 && std::size_t(line) < m_lines.size() ? m_lines[std::size_t(line)] : nullptr;
}

void ProgressPanel::setLine(int line, const QString &text)
{
    if (QLabel *label = this->line(line))
        label->setText(text);
}

void ProgressPanel::paintLine(int line, const QString &text)
{
    if (QLabel *label = this->line(line)) {
        label->setText(text);
        label->repaint();
    }
}

void ProgressPanel::clearLines()
{
    for (QLabel *label : m_lines)
        label->clear();
}

void ProgressPanel::setProgress(qint64 done, qint64 total)
{
    if (!m_bar)
        return;
    if (total > 0) {
        m_bar->setRange(0, 1000);
        // The bar takes int values, so qint64 counts are scaled to thousandths: 1 of 3 gives 333.
        // More done than the total stays at 1000.
        m_bar->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
    } else {
        m_bar->setRange(0, 0);
    }
}

void ProgressPanel::setCounters(qint64 sent, qint64 errors, qint64 done, qint64 total)
{
    // The three counter labels are made together, so one test covers them.
    if (!m_sent)
        return;
    m_sent->setText(fourDigits(sent));
    m_errors->setText(fourDigits(errors));
    m_percent->setText(QString::number(percentOf(done, total)) + u'%');
}

ProgressDialog::ProgressDialog(
    QWidget *parent, const QString &objectName, const ProgressPanel::Parts &parts, const QString &cancelText)
    : m_dialog(std::make_unique<QDialog>(parent))
{
    m_dialog->setObjectName(objectName);
    auto *layout = new QVBoxLayout(m_dialog.get());
    ProgressPanel::CancelButton cancel;
    if (!cancelText.isEmpty())
        cancel = [this, layout, cancelText](QBoxLayout *row) -> QAbstractButton * {
            auto *button = new QPushButton(cancelText, m_dialog.get());
            button->setObjectName(QStringLiteral("Cancel"));
            if (row)
                row->addWidget(button);
            else
                layout->addWidget(button, 0, Qt::AlignHCenter);
            QObject::connect(button, &QPushButton::clicked, m_dialog.get(), [this] { m_pressed = true; });
            return button;
        };
    m_panel.build(m_dialog.get(), layout, parts, cancel);
    // Closing the window asks the same question as Cancel.
    QObject::connect(m_dialog.get(), &QDialog::rejected, m_dialog.get(), [this] { m_pressed = true; });
}

// Defined here because the header only declares QDialog, and unique_ptr needs the full type to
// delete it.
ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::open(const QString &title)
{
    m_pressed = false;
    m_dialog->setWindowTitle(title);
    m_panel.clearLines();
    m_dialog->show();
    // Lets the window appear before the caller starts work that blocks the event loop.
    QCoreApplication::processEvents();
}

bool ProgressDialog::cancelPressed()
{
    QCoreApplication::processEvents();
    if (!m_pressed)
        return false;
    // Each press is reported once. Closing the dialog has hidden it, so it is shown again in case
    // the caller goes on; a caller that stops calls close.
    m_pressed = false;
    if (!m_dialog->isVisible())
        m_dialog->show();
    return true;
}

void ProgressDialog::close()
{
    m_dialog->hide();
}

} // namespace ui
