#pragma once

#include "sys/lookups/lookup.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <vector>

namespace ui
{
class WindowContext;
} // namespace ui

// The CRM contacts (KM_CONTACT of module "MCR") as the other features pick them. Each lookup runs
// modally on the caller's context; with GLOBALREQUEST set to select a completed response leaves the
// chosen contact in that context's KM_CONTACT buffer. Another user's private contact is never listed.

// One marked contact of Valid_Contact_Selective; fields a caller adds after these stay blank.
struct ContactSelected {
    QString ID_NO;
    QString NAME1;
    QString OID;
};
using CONTACTSELECTEDQUEUE = std::vector<ContactSelected>;

void Valid_Contact(ui::WindowContext &context);
// The first fax number of the contact highlighted when OK is pressed (20 characters); blank when
// the list is empty or the contact has none.
QString Valid_ContactFax(ui::WindowContext &context);
// Recipient pickers: `recipients` is the comma-separated list the caller holds; the answer is the
// chosen addresses joined by ", " when the window is closed with Close, else empty.
QString Valid_ContactEmail(ui::WindowContext &context, const QString &recipients);
QString Valid_ContactEmailAddr(ui::WindowContext &context, const QString &recipients);
// Marks contacts into the caller's queue: one entry per contact id, in name order.
void Valid_Contact_Selective(ui::WindowContext &context, CONTACTSELECTEDQUEUE &selected);
// Asked before the contact in the context's KM_CONTACT buffer is deleted: 1 marked inactive,
// 2 delete it, 3 cancelled, 0 closed otherwise or the contact could not be marked.
std::int16_t ContactConfirmDelete(ui::WindowContext &context);

// The names other libraries bind them by.
inline void VALID_CONTACT(ui::WindowContext &c)
{
    Valid_Contact(c);
}
inline QString VALID_CONTACTFAX(ui::WindowContext &c)
{
    return Valid_ContactFax(c);
}
inline QString VALID_CONTACTEMAIL(ui::WindowContext &c, const QString &r)
{
    return Valid_ContactEmail(c, r);
}
inline QString VALID_CONTACTEMAILADDR(ui::WindowContext &c, const QString &r)
{
    return Valid_ContactEmailAddr(c, r);
}
inline void VALID_CONTACT_SELECTIVE(ui::WindowContext &c, CONTACTSELECTEDQUEUE &q)
{
    Valid_Contact_Selective(c, q);
}
inline std::int16_t CONTACTCONFIRMDELETE(ui::WindowContext &c)
{
    return ContactConfirmDelete(c);
}

namespace kmsys
{

// The recipient string split at commas: at most 100 values of at most 100 characters, leading
// blanks dropped, blank values left out.
QStringList splitRecipients(const QString &recipients);
// The chosen addresses joined by ", ", trailing blanks dropped, as many whole addresses as fit.
QString joinRecipients(const QStringList &addresses);
constexpr int kRecipientsWidth = 8096;
// Whether one more address still fits whole into the joined result.
bool recipientFits(const QStringList &addresses, const QString &address);

// The marked contacts with the set of their ids: adds keep one entry per id, in name order.
class ContactQueue
{
public:
    explicit ContactQueue(CONTACTSELECTEDQUEUE &queue);
    // Adds a contact unless its id is held; call sortByName() after a batch of adds.
    bool add(const QString &id, const QString &name, const QString &oid);
    void sortByName();
    void removeAt(int index);
    void clear();

private:
    CONTACTSELECTEDQUEUE &m_queue;
    std::set<QString> m_ids;
};

LookupMember contactMember(ui::WindowContext &context, bool withEmail);
LookupMember contactFaxMember(ui::WindowContext &context);
LookupMember contactSelectiveMember(ui::WindowContext &context);
LookupMember contactEmailMember(ui::WindowContext &context);

} // namespace kmsys
