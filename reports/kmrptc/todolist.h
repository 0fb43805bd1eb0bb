#pragma once

#include "reports/kmrpta.h"

#include <QString>

#include <memory>

namespace report
{
class ReportProcedure;
}

// The to-do list (R_ToDo): the to-dos ("TDO" activities) of one user, by priority then subject,
// whatever their status.
std::unique_ptr<report::ReportProcedure> makeToDoList(const QString &userId);

// The dispatcher's procedure of code 50: the logged-in user's list, without a prompt.
ReportCommand toDoListCommand();
