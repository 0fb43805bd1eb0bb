/*
 * Keeps the texts of a progress window and, when a QApplication is running, shows them in a dialog
 * with three labels. open() sets the state and builds the dialog, the setters change the labels,
 * and yield() handles the pending events so that a long step's new texts get painted. close() ends
 * the window, but the caption and the last two messages stay readable.
 */
#include "tools/upgrade/progress.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace upgrade
{

Progress::Progress() = default;
Progress::~Progress() = default;

QStringList &Progress::opened()
{
    static QStringList windows;
    return windows;
}

void Progress::open(const QString &caption, const QString &text, int width)
{
    opened() << caption + u'/' + text;
    m_caption = caption;
    m_msg1.clear();
    m_msg2.clear();
    m_open = true;
    // The list entry, the caption and the open state are set before this test, so isOpen() and
    // opened() answer the same with no widgets.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    m_window = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    m_window->setObjectName(QStringLiteral("UpgradeProgress"));
    m_window->setWindowTitle(caption);
    m_window->setFont(QFont(QStringLiteral("Verdana")));
    auto *layout = new QVBoxLayout(m_window.get());
    m_text = new QLabel(text);
    m_text->setObjectName(QStringLiteral("STRING1"));
    m_line1 = new QLabel;
    m_line1->setObjectName(QStringLiteral("MSG1"));
    m_line2 = new QLabel;
    m_line2->setObjectName(QStringLiteral("MSG2"));
    for (QLabel *l : { m_text, m_line1, m_line2 }) {
        // The lines hold `width` characters: the window is as wide from the start and never jumps.
        const QFontMetrics metrics(m_window->font());
        l->setMinimumWidth(metrics.averageCharWidth() * width);
        l->setMinimumHeight(metrics.height());
        l->setTextFormat(Qt::PlainText);
        layout->addWidget(l);
    }
    m_window->adjustSize();
    m_window->show();
    yield();
}

void Progress::show(QLabel *label, const QString &text)
{
    if (label)
        label->setText(text);
}

void Progress::setText(const QString &text)
{
    show(m_text, text);
}

void Progress::setMsg1(const QString &text)
{
    m_msg1 = text.left(60);
    show(m_line1, m_msg1);
}

void Progress::setMsg2(const QString &text)
{
    m_msg2 = text.left(60);
    show(m_line2, m_msg2);
}

void Progress::yield()
{
    // Keys and clicks are held back, so the user cannot start anything in the middle of a step.
    if (m_window)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Progress::close()
{
    // The labels are the dialog's children and go with it; their pointers are cleared so that
    // show() skips them.
    m_window.reset();
    m_text = m_line1 = m_line2 = nullptr;
    m_open = false;
}

} // namespace upgrade
