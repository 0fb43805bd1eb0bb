/*
 * Gives a line edit a context menu of its own that works on its selection and ends with the form's
 * items. offerEntryMenu ties the hooks to the entry, and each right click builds a new menu from
 * the state at that moment and waits until it closes.
 */
#include "crm/contacts/entrymenu.h"

#include "objects/contacts/contactrules.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>

#include <memory>

namespace kmcrm
{

namespace
{

void showEntryMenu(QLineEdit *edit, const QPoint &at, const EntryMenuHooks &hooks)
{
    // The selection is read as the menu opens: the menu takes the focus, and what the user saw
    // selected is what Copy and Cut take and where Paste goes.
    const TextSelection selection
        = selectionOf(edit->cursorPosition(), edit->selectionStart(), int(edit->selectedText().size()));
    const QString copied = copiedText(edit->text(), selection);
    const bool view = hooks.viewOnly && hooks.viewOnly();
    // An end below 1 means that nothing is selected, which turns off Cut and Copy.
    const bool selected = selection.end >= 1;
    const bool editable = !view && !edit->isReadOnly();
    // Qt does not emit textEdited for setText, so the form learns of a cut or paste through this
    // hook.
    const auto changed = [edit, &hooks] {
        if (hooks.changed)
            hooks.changed(edit);
    };

    QMenu menu(edit->window());
    menu.addAction(QStringLiteral("Cut"), edit,
            [&] {
                QApplication::clipboard()->setText(copied);
                edit->setText(cutText(edit->text(), selection));
                changed();
            })
        ->setEnabled(selected && editable);
    menu.addAction(QStringLiteral("Copy"), edit, [&] { QApplication::clipboard()->setText(copied); })
        ->setEnabled(selected && !view);
    menu.addAction(QStringLiteral("Paste"), edit,
            [&] {
                edit->setText(
                    pastedText(edit->text(), selection, QApplication::clipboard()->text(), edit->maxLength()));
                changed();
            })
        ->setEnabled(editable && !QApplication::clipboard()->text().isEmpty());
    menu.addAction(QStringLiteral("Close"));
    if (hooks.more)
        for (const EntryMenuItem &item : hooks.more())
            menu.addAction(item.text, edit, item.action)->setEnabled(item.enabled);
    // The actions refer to locals of this function, so the menu has to run and close before it
    // returns.
    menu.exec(at);
}

} // namespace

void offerEntryMenu(QLineEdit *edit, EntryMenuHooks hooks)
{
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    // The hooks are shared with the connection, which ends with the entry, so they live exactly as
    // long as they can be called.
    QObject::connect(edit, &QWidget::customContextMenuRequested, edit,
        [edit, hooks = std::make_shared<EntryMenuHooks>(std::move(hooks))](
            const QPoint &at) { showEntryMenu(edit, edit->mapToGlobal(at), *hooks); });
}

} // namespace kmcrm
