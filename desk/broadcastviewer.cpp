/*
 * Fetches one KM_MSG record by its OID and lays it out in read-only fields and three tabs: the
 * body, the mail header and the attachment names. ViewbroadcastMessage builds the window on the
 * stack, runs it and passes on its result. Init does the work in order: it finds the record,
 * copies its fields from the file buffer into widgets, then has fillAttachments list the KM_MSGDTL
 * rows that point at the message. When the record can't be reached, Init reports it and returns
 * Notify before a widget is made.
 */
#include "desk/broadcastviewer.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/mailview.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>

namespace
{

// What the window shows of a body.
constexpr int kShownBody = 64000;

class BroadcastMessageViewer : public ui::WindowManager
{
public:
    BroadcastMessageViewer(ui::WindowContext &context, const QString &oid)
        : WindowManager(context, QStringLiteral("ViewbroadcastMessage"))
        , m_db(kmsys::records(context))
        , m_oid(oid)
    {
    }

    rt::Level Init() override
    {
        errors().SetProcedureName(procedure());
        setTitle(QStringLiteral("View Broadcast Email Message"));
        abc::FileManager &msgs = kmdata::Access_KM_MSG(m_db);
        auto &msg = msgs.rec<kmdata::KM_MSG_Record>();
        // A file that won't open and an OID that isn't there both leave found false, so they end
        // in the same message below.
        bool found = GV_CHKOPEN.OPENFILE(msgs).ok();
        if (found) {
            msgs.clearBuffer();
            // The key goes into the cleared buffer before the fetch. On success the record lands
            // in that same buffer, which msg refers to for the rest of Init.
            msg.OID = rt::clip(m_oid);
            found = msgs.fetch("PK_OID").ok();
        }
        if (!found) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("No message record found."), &msgs);
            return rt::Level::Notify;
        }
        auto *head = new QFormLayout;
        head->addRow(QStringLiteral("Message name:"), readOnly(QStringLiteral("MSG_NAME"), msg.MSG_NAME.str()));
        head->addRow(QStringLiteral("Email Subject:"), readOnly(QStringLiteral("SUBJ"), msg.SUBJ.str().left(128)));
        layout()->addLayout(head);

        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("Sheet"));
        auto *bodyPage = new QWidget(sheet);
        auto *bodyLayout = new QVBoxLayout(bodyPage);
        auto *text = new QPlainTextEdit(bodyPage);
        text->setObjectName(QStringLiteral("BodyText"));
        text->setReadOnly(true);
        auto *html = new ui::MailView(bodyPage);
        html->setObjectName(QStringLiteral("BodyHtml"));
        bodyLayout->addWidget(text);
        bodyLayout->addWidget(html);
        const QString type = rt::clip(msg.TEXT_TYPE.str());
        // The cut to 64000 characters comes before the type is looked at, so it holds for plain
        // text and HTML alike.
        const QString body = msg.BODY_TEXT.str().left(kShownBody);
        // One of the two views is hidden and the other filled, so they can share the page. A type
        // other than T or H fills neither.
        if (type == u"T") {
            html->hide();
            text->setPlainText(body);
        } else if (type == u"H") {
            text->hide();
            // The safe view: no scripts, nothing fetched from outside.
            html->showMail(body);
        }
        sheet->addTab(bodyPage, QStringLiteral("Email Body"));

        auto *headerPage = new QWidget(sheet);
        auto *headerLayout = new QFormLayout(headerPage);
        headerLayout->addRow(
            QStringLiteral("From (name):"), readOnly(QStringLiteral("FROM_NAME"), msg.FROM_NAME.str()));
        headerLayout->addRow(
            QStringLiteral("From (address):"), readOnly(QStringLiteral("FROM_ADDR"), msg.FROM_ADDR.str()));
        headerLayout->addRow(QStringLiteral("Reply to:"), readOnly(QStringLiteral("REPLY_TO"), msg.REPLY_TO.str()));
        sheet->addTab(headerPage, QStringLiteral("&Email Header"));

        auto *files = new QTableWidget(0, 1, sheet);
        files->setObjectName(QStringLiteral("Attachments"));
        files->setHorizontalHeaderLabels({ QStringLiteral("File Name") });
        files->setEditTriggers(QAbstractItemView::NoEditTriggers);
        files->horizontalHeader()->setStretchLastSection(true);
        files->verticalHeader()->hide();
        // The table starts with no rows and is filled before it becomes a tab.
        fillAttachments(*files, rt::clip(msg.OID.str()));
        sheet->addTab(files, QStringLiteral("&Attachments"));
        layout()->addWidget(sheet, 1);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { close(); }, buttons);
        layout()->addLayout(buttons);
        // A window narrower than 600 pixels is opened at 720 by 520; a wider one keeps its size.
        if (window()->width() < 600)
            window()->resize(720, 520);
        return WindowManager::Init();
    }

private:
    // Shows the clipped value in a field that can be selected and copied but not typed in. The
    // window is the first parent; a field added to the header page moves to that page, since Qt
    // layouts reparent what they take in.
    QLineEdit *readOnly(const QString &name, const QString &value)
    {
        auto *entry = new QLineEdit(rt::clip(value), window());
        entry->setObjectName(name);
        entry->setReadOnly(true);
        return entry;
    }

    // Starts at the message's OID in DK_SOID order and reads on until SOID differs, which relies
    // on the rows of one message standing together under that key. If the file can't be opened,
    // the tab stays empty without a message.
    void fillAttachments(QTableWidget &files, const QString &oid)
    {
        abc::FileManager &parts = kmdata::Access_KM_MSGDTL(m_db);
        if (!GV_CHKOPEN.OPENFILE(parts).ok())
            return;
        auto &r = parts.rec<kmdata::KM_MSGDTL_Record>();
        parts.clearBuffer();
        r.SOID = oid;
        parts.setFrom(parts.info().keyIndex("DK_SOID"), 1);
        while (parts.next().ok() && rt::clip(r.SOID.str()) == oid) {
            const int row = files.rowCount();
            files.insertRow(row);
            auto *item = new QTableWidgetItem(rt::clip(r.FILE_ATTACH.str()));
            // The row keeps the OID of its detail record, as the file name alone need not be
            // unique.
            item->setData(Qt::UserRole, rt::clip(r.OID.str()));
            files.setItem(row, 0, item);
        }
    }

    abc::Context &m_db;
    QString m_oid;
};

} // namespace

void ViewbroadcastMessage(ui::WindowContext &context, const QString &oid)
{
    BroadcastMessageViewer viewer(context, oid);
    context.GLOBALRESPONSE() = viewer.run();
}
