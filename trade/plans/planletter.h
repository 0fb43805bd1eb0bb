#pragma once

#include "platform/rt/date.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class CCONTFILTEROBJ;
class CVQXSYSTEM;
class QObject;

namespace abc
{
class Context;
}
namespace ui
{
class Progress;
class WindowContext;
} // namespace ui

namespace kmtrade
{

// One letter to produce: the action, its contact and the letter document its step names.
struct PlanLetter {
    QString action;
    QString contact;
    QString document;
};

// The user's pending letter actions dated first..last, in date order (a contact that is gone
// still has its entry; it gives no letter). `progress` hears "Read " and the contact of each action
// read, then "Read ", the count and the name of each letter found; a cancelled progress stops the
// reading after the action in hand. Why the actions could not be read goes into `failure`.
std::vector<PlanLetter> MarketingPlanLetterData(abc::Context &db, const QString &user, rt::Date first, rt::Date last,
    ui::Progress *progress = nullptr, QString *failure = nullptr);

// The merge fields of the letters, in catalogue order: the general fields, the business address
// below 120, Phone1, Fax1, Email1 and the user string fields; at most 100.
struct MergeField {
    QString name;
    std::int16_t number = 0;
};
std::vector<MergeField> planLetterMergeFields(CCONTFILTEROBJ &catalogue);

struct PlanLetterOutcome {
    QStringList produced; // the actions whose letter was made
    QStringList problems; // why the word processor made no letter
    QString failure; // what ended the run early
};

// Merges each letter from a data file of its own, printed or left open; the data file is removed
// after each. `status` hears the status line.
PlanLetterOutcome MarketingPlanLetterMerge(abc::Context &db, CVQXSYSTEM &system, const std::vector<PlanLetter> &letters,
    bool print, QObject *window, const std::function<void(const QString &)> &status = {});

// Marks the actions done; empty, or why not.
QString markPlanLettersDone(abc::Context &db, const QStringList &actions);

// "Marketing Plan - Letter": the user's pending letter actions of first..last into the mail-merge
// text file, or merged from their letter documents and printed or left open.
void MarketingPlanLetter(ui::WindowContext &context, rt::Date first, rt::Date last);

} // namespace kmtrade
