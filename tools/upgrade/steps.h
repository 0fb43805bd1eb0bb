#pragma once

// The steps of the upgrade chain, in the chain's order. Each works on its own files and its own
// INI key or log records, reports its own failures and never stops the chain.

#include <QString>

namespace upgrade
{

class Run;

void FixAutoNumbers(Run &run);
void RebuildUserAccess(Run &run);
void ConvertV260SalesOrders(Run &run);
void ConvertV420Memo(Run &run);
void ConvertV425Company(Run &run);
void ConvertV435MailServers(Run &run);
void ConvertV435Invoices(Run &run);
void ConvertV435InvoiceHistory(Run &run);
void ConvertV460Contacts(Run &run);
void ConvertV470Toolbars(Run &run);
void ConvertV475MessageRules(Run &run);
void ConvertV480Contacts(Run &run);
void ConvertV480(Run &run);
void ConvertV485(Run &run);
void ConvertV490(Run &run);
void ConvertV500(Run &run);
void ConvertV505(Run &run);

// The toolbar a user without one is given (201 characters).
QString defaultToolbarList();

} // namespace upgrade
