#pragma once

// What the two HTML mail composers share: the initial document of each mode, the storing of a
// written mail with its body and attachment parts, the copies of forwarded attachments, and the
// window itself (addresses, subject, the editing pages, the header and attachment tabs).

#include "platform/store/error.h"
#include "platform/ui/window.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace abc
{
class Context;
}

namespace ui
{
class HtmlPages;
}

class QLineEdit;
class QTreeWidget;

namespace composer
{

// The head every composed document starts with, its three lines each ending in CR LF.
QString htmlHead();
// Plain text as HTML: the markup characters escaped, each line break a "<br>".
QString plainTextAsHtml(const QString &text);
// The document a new mail starts with: mode 1 and 3 the body as HTML (wrapped in the head unless
// it holds "<HTML"), mode 2 the plain body quoted below "Original Message follows", any other the
// signature (blank for none) or an empty body.
QString initialHtml(int mode, const QString &body, const QString &signature);
// The signature of the CRM options when it is to be used, else blank.
QString optionSignature();
// The character set a mail gets when none was chosen.
QString defaultCharset();

// A mail as the composer stores it.
struct ComposedMail {
    QString OID;
    bool insert = true;
    QString TO_LIST;
    QString CC_LIST;
    QString BCC_LIST;
    QString SUBJ;
    QString MAIL_FROM;
    QString REPLY_TO;
    QString charset;
    std::int32_t FOLDER_LOC = 0;
    QString FLAG1;
    QString html;
    QStringList attachments; // full paths
};

// Writes the mail into a store (mailstore::WorkgroupStore or PersonalStore) in one transaction:
// the header (added, or the stored one changed), its "H" part (rewritten when there is one) and
// one "A" part per attachment path (parts of paths no longer listed removed, listed ones kept).
// Anything that fails leaves the store as it was. `newOid` draws the object ids of new parts
// (the system object's when empty).
// `failed` tells which write failed.
enum class StoreStep { None, Header, Body, Attachment };
store::Error storeComposedMail(abc::Context &records, std::int16_t store, const ComposedMail &mail,
    StoreStep *failed = nullptr, const std::function<QString()> &newOid = {});

// Where a forwarded attachment goes in `folder` (ending in a separator): its safe base name, or,
// when a file of that name is there, the name with "(1)" ... "(200)" before the extension, then a
// name no file has. Never a file that exists.
QString forwardTargetPath(const QString &folder, const QString &storedName);

// The composer window. The store's own rules (the account, the folders, the header fields of a
// changed mail, what happens after the save) are the subclass's.
class MailComposer : public ui::WindowManager
{
public:
    struct Setup {
        std::int16_t store = 0;
        QString procedure;
        QString newTitle;
        QString changeTitle;
        bool draftBox = false;
        bool draftFlag = false; // the box's state at open
        QString attachmentError; // the text of a failed attachment part
    };

    MailComposer(ui::WindowContext &context, Setup setup, int mode, QString body, QString subject, QString recipients);
    ~MailComposer() override;

    rt::Level Init() override;

    ui::HtmlPages *pages() const { return m_pages; }
    QStringList attachments() const;
    const ComposedMail &mail() const { return m_mail; }

protected:
    // Before the window is built: false keeps it from opening (no account).
    virtual bool prepare() = 0;
    // Fills m_mail for a new mail (addresses, folder) or, in mode 9, from the store's record
    // buffer with its parts.
    virtual void primeNew() = 0;
    virtual void loadChanged() = 0;
    // Completes m_mail from the window on OK (the folder of a draft).
    virtual void completeMail() { }
    // Whether the mail as written may be stored; false (after saying why) keeps the window open.
    virtual bool acceptable() { return true; }
    // After the mail was stored.
    virtual void stored() { }

    int mode() const { return m_mode; }
    bool changing() const { return m_mode == 9; }
    bool draftChecked() const;
    void setAttachments(const QStringList &paths);
    abc::Context &records() const;
    // Takes the sender (m_from, m_replyTo) from the user's default account; false when there is
    // none. Only the names and addresses: the composer keeps none of the account's passwords.
    bool takeDefaultSender();

    ComposedMail m_mail;
    QString m_from;
    QString m_replyTo;
    QString m_body;
    QString m_subject;
    QString m_recipients;
    // Mode 9's stored body.
    QString m_storedHtml;

private:
    void buildWindow();
    void lookUpAddresses();
    void addAttachments();
    void removeAttachments();
    void ok();

    Setup m_setup;
    int m_mode = 0;
    ui::HtmlPages *m_pages = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_subjectEdit = nullptr;
    QTreeWidget *m_files = nullptr;
};

} // namespace composer
