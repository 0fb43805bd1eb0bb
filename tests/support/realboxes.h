#pragma once

// Answers the real message boxes (QMessageBox) that a program started through ui::startProgram
// shows, as a user would: each box that opens is read and its button pressed, the next queued
// answer or else the box's escape button.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <deque>

namespace testsupport
{

class RealBoxes
{
public:
    RealBoxes()
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answerShown(); });
        m_poll.start();
    }

    RealBoxes &answer(QMessageBox::StandardButton button)
    {
        m_answers.push_back(button);
        return *this;
    }
    // The texts of the boxes shown, in order.
    const QStringList &texts() const { return m_texts; }
    const QStringList &titles() const { return m_titles; }

private:
    void answerShown()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        m_texts.append(box->text());
        m_titles.append(box->windowTitle());
        QAbstractButton *button = nullptr;
        if (!m_answers.empty()) {
            button = box->button(m_answers.front());
            m_answers.pop_front();
        }
        if (!button)
            button = box->escapeButton() ? box->escapeButton() : box->defaultButton();
        if (button)
            button->click();
        else
            box->done(QMessageBox::Cancel);
    }

    QTimer m_poll;
    std::deque<QMessageBox::StandardButton> m_answers;
    QStringList m_texts;
    QStringList m_titles;
};

} // namespace testsupport
