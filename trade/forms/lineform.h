#pragma once

#include "platform/abc/tablerows.h"
#include "platform/ui/form.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QBoxLayout;
class QFormLayout;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace ui
{
class RecordFile;
class WindowContext;
} // namespace ui

namespace kmtrade
{

// The line form of a document (quotation, sales order, purchase order, stock document, invoice,
// receipt allocation, bank book category): its files are opened and its fields built (not for a
// delete, which shows no window), an insert primes the line, and OK on an insert or a change runs
// the line's checks again and then the amount question before the line is written. Each form fills
// in its own fields and rules through the hooks.
class DocumentForm;

class LineForm : public ui::FormWindow
{
public:
    struct Frame {
        Frame(const QString &topic)
            : helpTopic(topic)
        {
        }
        QString helpTopic;
        QString adding = QStringLiteral("Record Will Be Added");
        QString changing = QStringLiteral("Record Will Be Changed");
        // The line's amount entry, asked about against "QNTY" x "PRICE"; none for a line without
        // quantity and price to weigh its amount against.
        QString amountField = QStringLiteral("EXTENDED");
    };

    LineForm(ui::WindowContext &context, const QString &procedure, ui::RecordFile &rows, Frame frame);

    rt::Level Init() override;
    void PrimeFields() override { primeLine(); }
    rt::Level TakeCompleted() override;

protected:
    // The files the line needs and what the form reads before its fields are built; false refuses
    // the form (it has said why).
    virtual bool preparing() { return true; }
    virtual void buildFields() = 0;
    // The form's own controls once the record shows.
    virtual void showLine() { }
    // An insert's line: its document, its number after the document's last.
    virtual void primeLine() = 0;
    // OK's checks of an insert or a change, taking the form's own controls into the line; false
    // keeps the form open with the focus where the check put it.
    virtual bool lineAccepted() { return true; }
    // The amount question, after the checks: by default a line whose amount is still 0 while
    // quantity x price is not (the automatic amount is off, or the amount was cleared) is not
    // saved without it; an amount the user typed stays unquestioned, as the option off promises.
    // False when the user goes back to the amount (Yes), which then has the focus.
    virtual bool amountAgreed();
    // The write once everything is accepted.
    virtual rt::Level saveLine() { return FormWindow::TakeCompleted(); }

    void focus(const char *control);
    // The document form whose draft keeps this line, if the one open keeps one.
    DocumentForm *draft();
    // An insert's number: after the open document's last line (its draft's, where it keeps one),
    // else after the last stored (`stored`) when the line form opens on its own.
    std::int16_t nextNumber(const std::function<std::int16_t()> &stored);
    // The line's writes through `rows`: into the open document's draft where it keeps one
    // (`toDraft`; a delete takes line `number` out of it), else at once by `stored` and `erased`.
    // A number the draft has for another line is refused as the key refuses it; a changed line
    // given another number takes its rows along.
    void writeThrough(ui::UnitTableRows &rows, std::function<ui::FileResult(DocumentForm &)> toDraft,
        std::function<std::int16_t()> number, std::function<ui::FileResult(bool adding)> stored,
        std::function<ui::FileResult()> erased);
    // The line's detailed description at the end of `box`: `ruler` above a plain text named `name`,
    // both in a fixed font; Tab leaves the text for the next field, and a view shows it read only.
    QPlainTextEdit *addDescription(QBoxLayout *box, const QString &name, const QString &ruler);
    // The tabs "Sheet" at the end of the form with their first page `title`, whose rows take the
    // fields from now on (setFieldLayout).
    struct Sheet {
        QTabWidget *tabs = nullptr;
        QWidget *page = nullptr;
        QFormLayout *rows = nullptr;
    };
    Sheet addSheet(const QString &title);
    // A page `title` of `tabs` holding the detailed description (addDescription).
    QPlainTextEdit *addDescriptionPage(
        QTabWidget *tabs, const QString &title, const QString &name, const QString &ruler);
    // The product lookup: true with the product chosen in the PRODUCT buffer; cancelled, false with
    // the focus back on "PROD_CODE".
    bool productChosen();
    // The amount as typed, rounded to cents.
    void roundAmount();

private:
    bool documentOpen();
    // A new line whose controls and record are as the form opened it.
    bool nothingEntered();

    Frame m_frame;
    std::function<std::int16_t()> m_number; // the line's number in its buffer
    std::int16_t m_openedNumber = 0; // a changed line's number as it opened
    QStringList m_primed; // a new line's record as primed
    QStringList m_shown; // its controls as they opened
};

} // namespace kmtrade
