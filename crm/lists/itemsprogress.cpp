#include "crm/lists/itemsprogress.h"

#include "objects/contacts/userfields.h"
#include "platform/ui/progresspanel.h"

#include <QDialog>

std::int16_t saveItemsWithProgress(CFLDGRPOBJ &group, QWidget *parent)
{
    // No Cancel: the items are written in one transaction that cannot stop half way.
    ui::ProgressDialog window(parent, QStringLiteral("ProcessingWindow"), { 3, false, false }, QString());
    window.dialog()->setWindowTitle(QStringLiteral("Processing....."));
    window.dialog()->show();
    auto previous = group.progress;
    group.progress = [&](const QString &text) {
        // Painted at once: no events are handled while the items' transaction is open.
        window.panel().paintLine(0, text);
    };
    const std::int16_t result = group.SAVEITEMS();
    group.progress = previous;
    window.close();
    return result;
}
