#pragma once

#include "data/dictionary/tables/km_docs.h"
#include "objects/bizobject.h"

#include <cstdint>
#include <vector>

class QObject;

// The documents linked to a contact (KM_DOCS rows of the contact) or to a company (through
// KM_LINK rows of type 100), without other users' private documents for an ordinary user, and the
// opening of a document.
class CDOCLINKOBJ : public kmcrm::BizObject
{
public:
    // One document: its KM_DOCS row and the link's OID1 (blank for a contact's documents).
    struct Entry : kmdata::KM_DOCS_Record {
        rt::Text<32> KM_LINK_OID1;
    };

    explicit CDOCLINKOBJ(abc::Context &context);

    // Each in order of FILE_NAME.
    std::vector<Entry> COMPANYDOCQ;
    std::vector<Entry> CONTACTDOCQ;
    std::vector<Entry> DOCUMENTQ;

    // Keeps the system object and opens KM_DOCS. 0, or 1 when it could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // Adds the contact's documents to CONTACTDOCQ (the caller empties it first).
    void LOADCONTACTDOCS(const QString &contactOid);
    // Fills COMPANYDOCQ afresh with the company's documents.
    void LOADCOMPANYDOCS(const QString &companyOid);
    // With useProgram 0, or a blank program, the desktop opens the file (or web address) with its own
    // program; else the program runs with the file as its one argument. The program is a path, or a name found on
    // the search path; nothing is ever run through a shell. 0 when started, else 1 (the user has
    // been told why).
    std::int16_t OPENDOCUMENT(const QString &program, const QString &file, std::uint8_t useProgram, QObject *window);

    // Whether the logged-in user may see the document (private ones only their creator, for an
    // ordinary user).
    bool visible(const kmdata::KM_DOCS_Record &doc) const;

private:
    static void insertSorted(std::vector<Entry> &list, const Entry &entry);
};

namespace kmcrm
{
// The privacy rule of the document lists: a private document (access 1) is hidden from an ordinary
// user (type 101) other than its creator; trailing blanks never count.
bool documentVisible(std::int16_t userType, const QString &userId, std::int16_t access, const QString &createdBy);
} // namespace kmcrm
