#pragma once

// No widget: the window-free libraries speak of requests as the lists and forms do.

#include <QStringView>

#include <cstdint>
#include <span>

namespace ui
{

// The request a list hands its form through GLOBALREQUEST, and the response it gets back in
// GLOBALRESPONSE.
enum Request : std::int32_t {
    NoRequest = 0,
    InsertRecord = 1,
    ChangeRecord = 2,
    DeleteRecord = 3,
    SelectRecord = 4,
    ViewRecord = 6,
};

enum Response : std::int32_t {
    NoResponse = 0,
    RequestCompleted = 1,
    RequestCancelled = 2,
};

// One request letter of a form command and the request it asks.
struct RequestLetter {
    char16_t letter;
    Request request;
};

// The request that a command's first string asks, by the command's own letters: the letter is one
// upper-case character compared exactly, trailing blanks aside; anything else, the empty string
// and lower case included, asks a change.
inline Request requestOfLetter(QStringView text, std::span<const RequestLetter> letters)
{
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    if (text.size() == 1)
        for (const RequestLetter &l : letters)
            if (text.front() == QChar(l.letter))
                return l.request;
    return ChangeRecord;
}

} // namespace ui
