/*
 * Lists the user log in a browse window with one tab by date and one by user id, and shows the
 * number of records below the list. The table's rows feed the browse, which is set up with tabs,
 * sort orders and columns before it is opened. The signals are connected after that, and they keep
 * the find prompt and the count up to date.
 */
#include "sys/admin/userlog.h"

#include "data/dictionary/tables/userlog.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QTabBar>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

namespace
{

// m_browse is built on m_rows, so m_rows has to stay declared before it: members are constructed
// in the order of their declaration.
class BrowseUserLogWindow : public ui::WindowManager
{
public:
    explicit BrowseUserLogWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseUserLog"))
        , m_rows(kmdata::Relate_USERLOG(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        // The result is checked before anything is set up, so a log that did not open ends Init
        // without a browse.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(QStringLiteral("User System Activity Log"));
        setHelpTopic(QStringLiteral("kestrova.chm::tools\\UserSystemActivityLog.htm"));
        // Fetched once, so that the date column and the date locator use the same picture.
        const QString datePicture = GV_CSYSTEM.datePicture();
        m_browse.addTab(QStringLiteral("By Date"));
        m_browse.addTab(QStringLiteral("By User ID"));
        // The sort orders are added in the order of the tabs, date first and user id second; the
        // prompt switch further down counts on tab 1 being the user id.
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DATE_KEY"))
                                  .locate(ui::LocatorKind::Incremental, QStringLiteral("AUDDATE"), datePicture));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("USERID_KEY")).locate(ui::LocatorKind::Incremental));
        m_browse.setFindPrompt(QStringLiteral("Find date:"));
        // Wide enough for a ten-character date in the window's own font, plus 16 pixels of room.
        m_browse.addColumn(QStringLiteral("Date"), QStringLiteral("AUDDATE"), datePicture,
            window()->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 16);
        m_browse.addColumn(QStringLiteral("Time"), QStringLiteral("AUDTIME"), QStringLiteral("@t4"));
        m_browse.addColumn(QStringLiteral("User ID"), QStringLiteral("USERID"), QStringLiteral("@s15"));
        m_browse.addColumn(QStringLiteral("Activity"), QStringLiteral("FUNCDESC"), QStringLiteral("@s50"));
        m_browse.addColumn(QStringLiteral("Comments"), QStringLiteral("MEMO1"), QStringLiteral("@s250"));
        m_browse.setButtons(false, false, false);
        m_browse.open();

        auto *count = new QLabel(window());
        count->setObjectName(QStringLiteral("RecordCount"));
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("No of records:"), window()));
        row->addWidget(count);
        row->addStretch(1);
        layout()->addLayout(row);
        // Qt gives a view a new selection model when a model is set, so the connection is made
        // here, after open(), and not during the set-up.
        if (QTableView *view = m_browse.view()) {
            QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, window(),
                [this] { showCount(); });
            QObject::connect(view, &QAbstractItemView::activated, window(), [this] { showCount(); });
        }
        if (QTabBar *tabs = m_browse.tabs())
            QObject::connect(tabs, &QTabBar::currentChanged, window(), [this](int tab) {
                m_browse.setFindPrompt(tab == 1 ? QStringLiteral("Find User ID:") : QStringLiteral("Find date:"));
            });
        showCount();
        return rt::Level::Benign;
    }

private:
    // Counts the records of the whole log, whichever row or tab is current. The label is found by
    // its object name, so that name has to match the one given in Init. If the count fails, the
    // label keeps its last text.
    void showCount()
    {
        std::int64_t n = 0;
        if (m_rows.openResult().ok() && kmdata::Access_USERLOG(kmsys::records(context())).records(n).ok())
            if (auto *label = qobject_cast<QLabel *>(control(QStringLiteral("RecordCount"))))
                label->setText(QString::number(n));
    }

    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseUserLog(ui::WindowContext &context)
{
    return std::make_unique<BrowseUserLogWindow>(context);
}
