#pragma once

#include "objects/documents/doclink.h"

#include <QString>

#include <functional>
#include <vector>

class QBoxLayout;
class QTreeWidget;
class QWidget;

namespace abc
{
class Context;
}

// The "Document Links:" list of the contact and company forms with its "Add", "Remove" and "Open"
// buttons, over the form's list of documents. What is added is written by the form's save; what a
// stored entry's removal does is the form's own.
class DocumentLinkList
{
public:
    struct Hooks {
        // Makes a button of the form into the layout.
        std::function<void(const QString &name, const QString &text, std::function<void()>, QBoxLayout *)> button;
        // Where the file dialog opens.
        std::function<QString()> folder;
        // A stored document taken off the list; false keeps it listed (the user has been told why).
        std::function<bool(const CDOCLINKOBJ::Entry &)> removeStored;
    };

    DocumentLinkList(abc::Context &db, CDOCLINKOBJ &docs, std::vector<CDOCLINKOBJ::Entry> &entries, Hooks hooks);

    // The list (named "Documents") and its buttons, into the layout.
    void build(QWidget *parent, QBoxLayout *into);
    void show();

    void add();
    void remove();
    void open();

private:
    int highlighted() const;

    abc::Context &m_db;
    CDOCLINKOBJ &m_docs;
    std::vector<CDOCLINKOBJ::Entry> &m_entries;
    Hooks m_hooks;
    QTreeWidget *m_list = nullptr;
};
