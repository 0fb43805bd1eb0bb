#include "crm/lists/itemsprogress.h"

#include "crm/objects/userfields.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

std::int16_t saveItemsWithProgress(CFLDGRPOBJ &group, QWidget *parent)
{
    QDialog window(parent);
    window.setObjectName(QStringLiteral("ProcessingWindow"));
    window.setWindowTitle(QStringLiteral("Processing....."));
    auto *layout = new QVBoxLayout(&window);
    QLabel *lines[3];
    for (QLabel *&line : lines) {
        line = new QLabel(&window);
        layout->addWidget(line);
    }
    window.show();
    auto previous = group.progress;
    group.progress = [&](const QString &text) {
        // Painted at once: no events are handled while the items' transaction is open.
        lines[0]->setText(text);
        lines[0]->repaint();
    };
    const std::int16_t result = group.SAVEITEMS();
    group.progress = previous;
    window.close();
    return result;
}
