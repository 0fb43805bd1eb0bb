#include "objects/contacts/requestletters.h"

namespace kmcrm
{

namespace
{

using ui::RequestLetter;

constexpr RequestLetter kContactLetters[]
    = { { u'I', ui::InsertRecord }, { u'C', ui::ChangeRecord }, { u'D', ui::ChangeRecord }, { u'V', ui::ViewRecord } };
// The company form is never opened empty from outside: the caller leaves a company in the buffer.
constexpr RequestLetter kCompanyLetters[]
    = { { u'I', ui::ChangeRecord }, { u'C', ui::ChangeRecord }, { u'D', ui::ChangeRecord }, { u'V', ui::ViewRecord } };
constexpr RequestLetter kDocumentLetters[]
    = { { u'I', ui::InsertRecord }, { u'C', ui::ChangeRecord }, { u'D', ui::DeleteRecord }, { u'V', ui::ViewRecord } };

} // namespace

ui::Request formRequest(std::int16_t command, const QString &letter)
{
    switch (command) {
    case 42:
        return ui::requestOfLetter(letter, kContactLetters);
    case 44:
        return ui::requestOfLetter(letter, kCompanyLetters);
    case 52:
        return ui::requestOfLetter(letter, kDocumentLetters);
    default:
        return ui::NoRequest;
    }
}

} // namespace kmcrm
