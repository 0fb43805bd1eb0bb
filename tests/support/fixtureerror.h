#pragma once

// A fixture's failure to lay its folders or rows. It is thrown, so that a bench reports it without a
// test framework; in a test, the framework fails the test that threw it and prints the text.

#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"

#include <stdexcept>
#include <string>

namespace testsupport
{

class FixtureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Inserts the record in the table's buffer, or throws with the table and the record layer's words.
inline void insertOrThrow(abc::FileManager &fm)
{
    const store::Error e = fm.insert();
    if (!e.ok())
        throw FixtureError(
            std::string(fm.info().label()) + ": " + e.text().toStdString() + " " + e.driverText.toStdString());
}

} // namespace testsupport
