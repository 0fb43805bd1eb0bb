#pragma once

#include <QString>

#include <array>
#include <optional>

class CCONTACTOBJ;

namespace kmdata
{
struct KM_CONTACT_Record;
}

namespace ui
{
class WindowContext;
}

// UpdateContacts: the contact profile form on the context's KM_CONTACT buffer, for the request in
// its GLOBALREQUEST: 1 adds a contact (the form primes the buffer and proposes the next id of the
// contact series), 2 changes and 6 views the contact the caller read into the buffer, 3 deletes it
// after the record layer's confirmation, with everything that hangs off it. OK writes the contact
// and all its records in one unit, or nothing. GLOBALRESPONSE holds 1 when the contact was saved or
// deleted, else 2; after a save the buffer holds the saved contact.
void UpdateContacts(ui::WindowContext &context);

// The 30 pairs of a multi-field copy: catalogue field numbers as text, and the values that go there.
struct MultiCopyFields {
    static constexpr int kPairs = 30;
    std::array<QString, kPairs> codes;
    std::array<QString, kPairs> values;
    // Whether all 30 values are blank.
    bool empty() const;
};

// The process's multi-field copy buffer as it stands now.
MultiCopyFields multiCopyBuffer();

// Pastes multi-field copy pairs into a contact being edited: every pair whose code and value are
// both non-blank, in entry order, into its target (the row's fields in `record`, the numbers,
// e-mail addresses and addresses in `contact`'s objects, the company name shown). A value is cut to
// its target's width; dates are read with `datePicture`, and a text that is no date leaves the
// field as it was; codes outside the table are passed over.
void pasteMultiCopyFields(const MultiCopyFields &fields, CCONTACTOBJ &contact, kmdata::KM_CONTACT_Record &record,
    QString &companyName, const QString &datePicture);

// A prefilled insert belongs to the call that asks for it: its pairs are kept on the context the
// form runs on and taken (and cleared) by the first insert there, so a window opening at the same
// time, or a later copy, never changes what this one pastes.
void setContactPrefill(ui::WindowContext &context, const MultiCopyFields &fields);
std::optional<MultiCopyFields> takeContactPrefill(ui::WindowContext &context);
