#pragma once

#include "platform/abc/recordparts.h"
#include "platform/ui/record.h"
#include "platform/ui/window.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QFormLayout;

namespace ui
{

// An update form (FormClass): edits the record in its file's buffer for the request in
// GLOBALREQUEST and leaves its response in GLOBALRESPONSE.
// - Insert primes the buffer; change edits the record the list put there; delete asks "Confirm
//   Delete" and deletes without opening the window; view shows the record read-only.
// - The entries show the buffer's fields through their pictures; the buffer is written only when
//   OK passes validation (required fields, pictures, the table's field checks, TakeCompleted);
//   Cancel puts the buffer back as it was.
// - OK stays disabled while a required field is blank.
// - The history key (Ctrl+') in an entry or check box copies that field from the last record this
//   form saved on the context.
// - The title is "Adding a <name> Record", "Changing a <name> Record" or "View Record".
// The history key (Ctrl+') in `field` calls `recall`: for windows that keep a history of their own.
void onHistoryKey(QWidget *field, std::function<void()> recall);

class FormWindow : public WindowManager
{
public:
    FormWindow(WindowContext &context, const QString &procedure, RecordFile &file);
    ~FormWindow() override;

    RecordFile &file() const { return m_file; }

    // Set-up, in Init (before calling FormWindow::Init, which opens the record):
    // the record's name for the titles ("System User").
    void setRecordName(const QString &name);
    // Whole titles by request, for forms whose titles do not follow the rule.
    void setTitles(const QString &adding, const QString &changing);
    // An entry bound to a field (named like the field): prompt, picture (the field's own when
    // empty), required.
    QWidget *addField(
        const QString &prompt, const QString &field, const QString &picture = QString(), bool required = false);
    // A check box bound to a text field holding `onValue` or `offValue` ("Y"/"N").
    QWidget *addCheck(const QString &prompt, const QString &field, const QString &onValue, const QString &offValue);
    // A drop list bound to a field: the texts shown and the values stored.
    QWidget *addChoice(
        const QString &prompt, const QString &field, const QStringList &texts, const QStringList &values);
    // A button at the right of a field's entry (a calendar beside a date); usable while the
    // entry is.
    QAbstractButton *addFieldButton(
        const QString &field, const QString &name, const QString &text, std::function<void()> action);
    // Where the entries added from now on go (a tab's page); nullptr puts back the form's own.
    void setFieldLayout(QFormLayout *layout);
    void setRequired(const QString &field, bool required);
    // A field the user changes through a control of the form's own rather than a bound entry:
    // another writer's change to it refuses the save as it does for a bound entry's field.
    void guardField(const QString &field);
    // Names a control of the form's own that shows `field` (its `element`, 1-based, of an array; 0
    // for a plain field): a save the record layer refuses for a value of it that does not fit names
    // `prompt` and puts the focus there.
    void nameControl(const QString &field, int element, const QString &prompt, QWidget *control);
    void setPicture(const QString &field, const QString &picture);
    // The picture the entry bound to `field` shows it with; empty when no entry is.
    QString picture(const QString &field) const;

    // The action message: the title for the request.
    QString actionMessage() const;

    // Hooks.
    rt::Level Init() override;
    // OK: checks and writes the record; Benign when it was written (the window then closes).
    // A form with checks of its own overrides it, shows its message, puts the focus on the
    // control, returns Notify, and calls this one when its checks pass.
    virtual rt::Level TakeCompleted();
    // A record is known by the entries that name it: true when one of `fields` holds more than
    // blanks; else "A value for <first entry> is required." and the cursor goes to that entry.
    bool named(const QStringList &fields);
    // The writes of one OK, as one unit: the base inserts or updates the record. A form that writes
    // more with its record overrides it, begins a unit of work, calls this one for the record, writes
    // the rest and commits, and answers the first failure (`reported` set when it told the user
    // itself). The form ends "completed" only when every write of it succeeded; otherwise it shows
    // the error and stays open with what was typed.
    virtual FileResult SaveRecord();
    // Runs after insert priming, before the window shows (members prime their own fields here).
    virtual void PrimeFields() { }
    // Runs when a refused change has put the record as stored now in the buffer and the bound
    // entries, or the parts another writer changed into the form's values: members show their own
    // controls of it again.
    virtual void ShowStored() { }
    // The rows that belong to the record (its addresses, numbers, e-mail addresses ...), as the form
    // read them: a change writes a part only where the form changed it, and refuses one another
    // writer changed meanwhile ("Record Changed"), showing it as stored. The form's objects read
    // the parts through it while the form opens for a change; the form settles them once it shows
    // what it read.
    abc::RecordParts &parts();

    // Entries to buffer and back. updateBuffer writes only the entries changed since they last
    // showed the buffer (typed in, or given another text by code): an untouched entry leaves its
    // field as it is, whatever places its picture shows, and so does one that does not read as its
    // picture. A typed text the field refuses stays in its entry (updateEntries leaves it until the
    // field is given another value) and updateBuffer answers false; a number the field cannot hold
    // is told at once, naming the field and what it holds ("Range Error"), once for each text.
    bool updateBuffer();
    void updateEntries();
    // The history key in a field.
    void recallHistory(const QString &field);

    // Puts the buffer back when the form did not complete; a form's own Kill calls it.
    void Kill() override;
    void unscripted() override;

protected:
    bool canClose() override;

private:
    struct Private;
    bool requiredFilled() const;
    // The fields another writer may not change while the form is open (record() indexes).
    std::vector<int> ownFields() const;
    // After a refused change: the record as stored now, in the buffer and the controls.
    void showStored();
    // The record as the user knows it ("contact 000123"); "" when the form cannot name it.
    QString knownAs();
    // One of the messages about the record, named when the form can name it.
    void throwAbout(rt::ERRORCLASS &err, int fileMessage, int namedMessage);
    // Tells that another user changed the record since the form read it.
    void throwChanged(rt::ERRORCLASS &err);
    // Tells that another user deleted it.
    void throwDeleted(rt::ERRORCLASS &err);
    // A change whose record another writer deleted since the form read it.
    bool recordGone();
    void updateEntryField(void *binding);
    // Tells why the entry's text was refused and puts the focus on it.
    void refuseEntry(void *binding);
    // A save the record layer refused for a value that does not fit its field: told, naming the
    // field by its entry or named control, with the focus there. False for another failure.
    bool refusedValue(const FileResult &r);
    bool updateBufferField(void *binding);

    RecordFile &m_file;
    std::unique_ptr<Private> f;
};

} // namespace ui
