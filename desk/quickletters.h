#pragma once

// Quick letters: HV_NOTES rows of module "MCS" whose RTF text (HV_NOTE_MEMO, MEMO_TYPE 1,
// TEXT_TYPE 'R') is written in the word processor docpad; the list with its preview, the form
// and the edit-letter action.

#include "platform/ui/browse.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTextEdit;
class QWidget;

namespace letters
{

inline const QString kModule = QStringLiteral("MCS");
inline const QString kHelpTopic = QStringLiteral("kestrova.chm::Main_Menu\\DocCenter\\quickletter.htm");

// Shows RTF in a read-only text view; not RTF, or nothing, shows an empty view.
void showRtf(QTextEdit &view, const QByteArray &rtf);

} // namespace letters

// BrowseLetter: the letters by name or by date created, with a preview of the selected one.
class QuickLetterList : public ui::WindowManager
{
public:
    explicit QuickLetterList(ui::WindowContext &context);

    rt::Level Init() override;
    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override;

    ui::BrowseClass &browse() { return m_browse; }
    QTextEdit *preview() const { return m_preview; }

private:
    void showPreview();
    void editLetter();

    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    QTextEdit *m_preview = nullptr;
};

// UpdateLetter: the letter's name and who created and last changed it. A delete removes the
// letter's send-log rows, links, body and row in one unit.
class QuickLetterForm : public ui::FormWindow
{
public:
    QuickLetterForm(ui::WindowContext &context, ui::TableRows &rows);

    rt::Level Init() override;
    rt::Level TakeCompleted() override;
    ui::FileResult SaveRecord() override;

private:
    QString letterOid() const;
    void removeLetter();
};

// The form on the caller's context: the request in GLOBALREQUEST, the letter in the HV_NOTES
// buffer (primed for an insert), the response left in GLOBALRESPONSE.
void UpdateLetter(ui::WindowContext &context);

// The edit-letter action on the letter in the context's HV_NOTES buffer: docpad edits a private
// copy of the text, which is stored back only when docpad saved it and ended normally. The
// waiting window takes no input while docpad runs.
void EditQuickLetter(ui::WindowContext &context, QWidget *waiting = nullptr);

std::unique_ptr<ui::WindowManager> makeBrowseLetter(ui::WindowContext &context);
