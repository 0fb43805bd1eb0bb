#pragma once

#include "objects/documents/doclink.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CCONTACTOBJ;
class QBoxLayout;
class QPushButton;

namespace abc
{
class Context;
}

namespace kmdata
{
struct KM_CONTACT_Record;
}

namespace ui
{
class WindowManager;
}

// The contact form's lists: groups, linked documents, secondary companies and related contacts,
// with their buttons. They change in memory; what the user takes off waits in the removed lists
// for the form's save.
class ContactLists
{
public:
    struct Hooks {
        // A button of the form that is not offered in view mode.
        std::function<QPushButton *(const QString &name, const QString &text, std::function<void()>, QBoxLayout *)>
            button;
        // A lookup in select mode; whether it completed.
        std::function<bool(const std::function<void()> &)> select;
        // The contact as the form holds it now.
        std::function<const kmdata::KM_CONTACT_Record &()> record;
        // Where the document dialog opens.
        std::function<QString()> folder;
    };

    ContactLists(ui::WindowManager &window, abc::Context &db, CCONTACTOBJ &contact, CDOCLINKOBJ &docs,
        std::vector<CDOCLINKOBJ::Entry> &removedDocs, Hooks hooks);
    ~ContactLists();
    ContactLists(const ContactLists &) = delete;
    ContactLists &operator=(const ContactLists &) = delete;

    // The groups and documents (a column of "&Details"), the secondary companies, the related contacts.
    void buildDetails(QBoxLayout *column);
    void buildCompanies(QBoxLayout *box);
    void buildRelated(QBoxLayout *box);
    void show();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
