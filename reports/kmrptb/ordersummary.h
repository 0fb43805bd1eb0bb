#pragma once

// The sales-order summary of the stock and order reports. The trade library uses it for the
// approval status's text; the sales-order analyses build on it.

#include <QString>

#include <cstdint>

namespace abc
{
class Context;
}

class CORDERSUMMARY
{
public:
    explicit CORDERSUMMARY(abc::Context &context);

    // Starts the object: output goes to the work table until a report says otherwise.
    void INIT();
    // Opens the tables the summary reads; 0, or the error of the first that does not open.
    int OPENFILES();
    void KILL();

    // The text of an order's approval status (ORD:SYSTEM7).
    static QString APPROVALTEXT(std::int16_t status);

    std::uint8_t USEWFILE = 0;

private:
    abc::Context &m_context;
};
