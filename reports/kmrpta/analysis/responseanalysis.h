#pragma once

// Q_AnalysisResponse: the response to one broadcast message. The send log is walked by key in
// slices, reading only the fields the counts need; the message's activities are counted beforehand
// per contact and response type by one grouped statement, so each log entry costs one look-up, not
// a walk over every activity of the message.

#include "platform/rt/decimal.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class QTimer;
class QTreeWidget;

namespace abc
{
class Context;
class SliceReader;
} // namespace abc

namespace kmrpta
{

struct ResponseTypeRow {
    QString description; // the "MD4" code's, blank when there is none
    std::int32_t count = 0;
    rt::Decimal percent = rt::Decimal::fromScaled(0, 2);
};

struct ResponseFigures {
    std::int32_t LISTTOTAL = 0, LISTSEND = 0, LISTNOTSEND = 0, RESTOTAL = 0, RESUNIQUE = 0;
    rt::Decimal RESTOTALPCTG = rt::Decimal::fromScaled(0, 2);
    rt::Decimal RESUNIQUEPCTG = rt::Decimal::fromScaled(0, 2);
    std::map<QString, ResponseTypeRow> types; // by response type, ascending
    QString lastContact; // the name of the last entry's contact
};

// "(" rate "%)" with the rate in "@n_6.2".
QString rateText(const rt::Decimal &rate);

// The analysis of one message, step by step.
class ResponseCounter
{
public:
    explicit ResponseCounter(abc::Context &db);
    ~ResponseCounter();
    ResponseCounter(const ResponseCounter &) = delete;
    ResponseCounter &operator=(const ResponseCounter &) = delete;

    // Reads the message and its activities; false when the message cannot be read.
    bool start(const QString &messageOid);
    // Counts up to `entries` further log entries; false once the log of the message has ended.
    bool step(int entries);
    // The rates and the type descriptions and percentages of the counts so far.
    void update();

    const ResponseFigures &figures() const { return m_figures; }
    const QString &messageName() const { return m_messageName; }

private:
    abc::Context &m_db;
    QString m_oid;
    QString m_messageName;
    // Activities per contact, by response type.
    QHash<QString, std::map<QString, std::int32_t>> m_responses;
    std::unique_ptr<abc::SliceReader> m_log;
    int m_logSoid = -1, m_logContact = -1, m_logStat = -1;
    ResponseFigures m_figures;
    bool m_positioned = false;
    bool m_done = false;
};

class ResponseAnalysisWindow : public ui::WindowManager
{
public:
    ResponseAnalysisWindow(ui::WindowContext &context, QString messageOid);
    ~ResponseAnalysisWindow() override;

    rt::Level Init() override;
    void Kill() override;

    bool running() const { return m_running; }

private:
    void slice();
    void show();

    QString m_oid;
    std::unique_ptr<ResponseCounter> m_counter;
    QTimer *m_timer = nullptr;
    QTreeWidget *m_types = nullptr;
    bool m_running = false;
};

// The dispatcher's procedure of code 200: the message OID is the caller's second string.
ReportCommand responseAnalysisCommand();

} // namespace kmrpta
