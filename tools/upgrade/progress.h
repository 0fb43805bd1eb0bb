#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QDialog;
class QLabel;

namespace upgrade
{

// The progress window of a step: its caption, the fixed line ?STRING1 and the lines ?MSG1 and
// ?MSG2. Without a display (a program with no widgets) it keeps the texts only.
class Progress
{
public:
    Progress();
    ~Progress();

    void open(const QString &caption, const QString &text, int width = 60);
    void setText(const QString &text);
    void setMsg1(const QString &text);
    void setMsg2(const QString &text);
    // Lets the window repaint and answer.
    void yield();
    void close();

    bool isOpen() const { return m_open; }
    // Every window opened in this process, as "caption/text", in order: the steps that ran.
    static QStringList &opened();
    QString caption() const { return m_caption; }
    QString msg1() const { return m_msg1; }
    QString msg2() const { return m_msg2; }

private:
    void show(QLabel *label, const QString &text);

    std::unique_ptr<QDialog> m_window;
    QLabel *m_text = nullptr;
    QLabel *m_line1 = nullptr;
    QLabel *m_line2 = nullptr;
    bool m_open = false;
    QString m_caption, m_msg1, m_msg2;
};

} // namespace upgrade
