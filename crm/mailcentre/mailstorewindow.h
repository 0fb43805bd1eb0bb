#pragma once

// What the work-group mail client and the mail centre share: the store's files and system
// folders, the preview of the mail shown, the pop-up and the actions that read a mail by its OID.

#include "objects/mail/msgrule.h"
#include "platform/ui/window.h"

#include <QString>

#include <cstdint>
#include <functional>

class QBoxLayout;
class QPlainTextEdit;
class QPoint;
class QPushButton;
class QStackedWidget;

namespace ui
{
class BrowseClass;
class MailView;
class TableRows;
} // namespace ui

namespace store
{
struct Error;
}

namespace kmcrm
{

class MailStoreWindow : public ui::WindowManager
{
protected:
    MailStoreWindow(ui::WindowContext &context, const QString &procedure, qsizetype previewChars);

    // Opens the mail files and makes sure the system folders exist; false when a file would not open.
    bool openStore();

    // The row of command buttons, which run `runCommand` by their names; the centre's tips differ
    // a little and it has "Configure tab" and "Build contact link" besides.
    void addCommandRow(bool centre);
    // The list's Date, Time, From and Subject columns, `units` dialog units wide each; `address` gives
    // the third column's text from the mail's TYPE1, MAIL_FROM, TO_LIST and FOLDER_LOC.
    using AddressText = std::function<QString(const QString &, const QString &, const QString &, std::int32_t)>;
    void addMailColumns(ui::BrowseClass &browse, const ui::TableRows &rows, const int (&units)[4], AddressText address);
    // The attachment button over the text and HTML views, in one widget.
    QWidget *buildPreview(QWidget *parent);
    // The "H" part first (an empty one shows nothing), else the "T" part; a blank OID clears it.
    void preview(const QString &oid, bool attachment);
    // The pop-up of the mail list; "Empty Folder" only where the window allows it.
    void popup(QWidget *list, const QPoint &at, bool emptyEnabled);
    virtual void runCommand(const QString &name, bool fromPopup) = 0;

    // Properties, Print and Preview act on the mail read last; true when `name` was one of them.
    bool messageCommand(const QString &name);
    void receive();
    // Reads a mail into the context's buffer.
    bool fetchMail(const QString &oid, store::Error *error = nullptr);
    // "Unable to read email record." with the error and the file.
    void readFailed(const store::Error &error);
    // Moves a mail to Deleted Items, or, when it lies there, asks `confirmation` and removes it with
    // its parts and their files. true when the mail left the list.
    bool deleteMail(const QString &oid, const QString &confirmation);
    // Asks for a folder and files the mail there; true when it was written (`to` the folder).
    bool moveMail(const QString &oid, std::int32_t &to);
    // The composer in reply mode: the HTML body part, else the plain text previewed.
    void reply(const QString &oid, const QString &subject, const QString &recipient);

    abc::Context &m_db;
    CMSGRULEOBJ m_folders;
    QString m_lastOid; // the mail read last, which Properties, Print and Preview name
    QString m_shownText;
    QString m_attachmentOid;

private:
    qsizetype m_previewChars;
    std::uint32_t m_htmlSize = 0;
    QPushButton *m_attach = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPlainTextEdit *m_text = nullptr;
    ui::MailView *m_html = nullptr;
};

// Dialog units across as pixels of the window's font.
int dialogUnitsWide(const QWidget *widget, int units);

} // namespace kmcrm
