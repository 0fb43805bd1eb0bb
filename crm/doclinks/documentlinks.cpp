/*
 * Shows a form's document links in a two-column tree and lets the user add files, take links off
 * and open them. Row i of the tree stands for element i of the form's entry vector, so a change
 * goes into the vector first and show() then rebuilds the tree from it. New files wait in the
 * vector without an OID, which is how removal and opening tell them from stored ones. build() has
 * to run before the buttons' actions, since these read the tree.
 */
#include "crm/doclinks/documentlinks.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTreeWidget>

#include <algorithm>

using namespace kmdata;

namespace
{

void noFileSelected()
{
    rt::message(QStringLiteral("No file selected."), rt::kInformationWindow, rt::Icon::Exclamation);
}

} // namespace

DocumentLinkList::DocumentLinkList(
    abc::Context &db, CDOCLINKOBJ &docs, std::vector<CDOCLINKOBJ::Entry> &entries, Hooks hooks)
    : m_db(db)
    , m_docs(docs)
    , m_entries(entries)
    , m_hooks(std::move(hooks))
{
}

void DocumentLinkList::build(QWidget *parent, QBoxLayout *into)
{
    m_list = new QTreeWidget(parent);
    m_list->setObjectName(QStringLiteral("Documents"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({ QStringLiteral("File Name"), QStringLiteral("Full File Name") });
    into->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    m_hooks.button(
        QStringLiteral("AddDocument"), QStringLiteral("Add"), [this] { add(); }, buttons);
    m_hooks.button(
        QStringLiteral("RemoveDocument"), QStringLiteral("Remove"), [this] { remove(); }, buttons);
    m_hooks.button(
        QStringLiteral("OpenDocument"), QStringLiteral("Open"), [this] { open(); }, buttons);
    into->addLayout(buttons);
}

void DocumentLinkList::show()
{
    if (!m_list)
        return;
    // Read before clear() drops the current item. The row number is kept, not the entry: after row
    // 1 of rows 0 to 3 is removed, row 1 is highlighted again and holds the former row 2; after
    // the last row is removed, nothing is.
    const int keep = highlighted();
    m_list->clear();
    for (const CDOCLINKOBJ::Entry &entry : m_entries)
        new QTreeWidgetItem(m_list, { rt::clip(entry.FILE_NAME.str()), rt::clip(entry.FOLDER1.str()) });
    if (keep >= 0 && keep < m_list->topLevelItemCount())
        m_list->setCurrentItem(m_list->topLevelItem(keep));
}

int DocumentLinkList::highlighted() const
{
    // A current item can be unselected, so both are asked; -1 stands for no row.
    QTreeWidgetItem *item = m_list->currentItem();
    return item && item->isSelected() ? m_list->indexOfTopLevelItem(item) : -1;
}

void DocumentLinkList::add()
{
    const std::optional<QStringList> chosen
        = rt::chooseOpenFiles(QStringLiteral("Choose File(s)"), m_hooks.folder(), QStringLiteral("All files|*.*"));
    if (!chosen)
        return;
    for (const QString &path : *chosen) {
        CDOCLINKOBJ::Entry entry;
        const QFileInfo file(path);
        entry.FILE_NAME = file.fileName();
        entry.FOLDER1 = QDir::toNativeSeparators(file.absoluteFilePath());
        // The search needs the vector already in file name order, ignoring case. An equal name
        // goes after the present one: "b.txt" added to "A.txt", "B.txt", "c.txt" lands at position
        // 2.
        const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry,
            [](const CDOCLINKOBJ::Entry &a, const CDOCLINKOBJ::Entry &b) {
                return QString::compare(a.FILE_NAME.str(), b.FILE_NAME.str(), Qt::CaseInsensitive) < 0;
            });
        m_entries.insert(at, entry);
    }
    show();
}

void DocumentLinkList::remove()
{
    const int row = highlighted();
    if (row < 0) {
        noFileSelected();
        return;
    }
    const CDOCLINKOBJ::Entry entry = m_entries[std::size_t(row)];
    // An entry with a blank OID skips the hook and just leaves the vector.
    if (!entry.OID.isBlank() && !m_hooks.removeStored(entry))
        return;
    m_entries.erase(m_entries.begin() + row);
    show();
}

// The stored row's path and way of opening; an entry not stored yet opens by its path through the
// desktop.
void DocumentLinkList::open()
{
    const int row = highlighted();
    if (row < 0) {
        noFileSelected();
        return;
    }
    const CDOCLINKOBJ::Entry &entry = m_entries[std::size_t(row)];
    QString path = entry.FOLDER1.str();
    std::uint8_t method = 0;
    abc::FileManager &docs = Access_KM_DOCS(m_db);
    if (!entry.OID.isBlank() && !GV_CHKOPEN.OPENFILE(docs)) {
        docs.clearBuffer();
        KM_DOCS_RECORD(m_db).OID = entry.OID;
        // If the file cannot be opened or the record is not found, the path in the list and method
        // 0 stay in use.
        if (docs.fetch("PK_OID").ok()) {
            path = KM_DOCS_RECORD(m_db).FOLDER1.str();
            method = std::uint8_t(KM_DOCS_RECORD(m_db).OPEN_METHOD);
        }
    }
    m_docs.OPENDOCUMENT(QString(), path, method, m_list->window());
}
