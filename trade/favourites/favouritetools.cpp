/*
 * Provides two windows on the favourites: one searches them by text or by creation date and opens
 * a chosen hit, the other imports a bookmark file exported by a browser. Both build their controls
 * in Init and leave the record work to searchFavourites and importBookmarkFile, which report
 * progress through a callback. The callbacks update a status text and let pending events run, with
 * user input held back. The search window keeps its hits in a vector parallel to the rows of its
 * result list. The make functions return a window for the caller to run; their namesakes also run
 * it.
 */
#include "trade/favourites/favouritetools.h"

#include "data/framestatus.h"
#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/favourites/favouritewindows.h"
#include "trade/objects/favourites.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Lets the status text repaint during a long loop. Clicks and keys stay queued until later, so the
// user cannot start a second search or import, or press Close, in the middle of the first.
void letOthersRun()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

// ---- Q_WebFavorite --------------------------------------------------------------------------

class SearchWindow : public ui::WindowManager
{
public:
    explicit SearchWindow(ui::WindowContext &context)
        : WindowManager(context, s("Q_WebFavorite"))
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(s("Search for Favorite Web Sites"));
        auto *choices = new QGridLayout;
        layout()->addLayout(choices);
        auto *fields = new QVBoxLayout;
        choices->addWidget(new QLabel(s("Search in:"), window()), 0, 0, Qt::AlignTop);
        choices->addLayout(fields, 0, 1);
        // The order fixes the indexes used in dateMode and startSearch: 0 description, 1 command,
        // 2 notes, 3 date created. A new box put in between would shift them.
        for (const auto &[name, text] :
            { std::pair { "Description", "&Description" }, std::pair { "Command", "Co&mmand" },
                std::pair { "Notes", "&Notes" }, std::pair { "DateCreated", "Date c&reated" } }) {
            auto *box = new QCheckBox(s(text), window());
            box->setObjectName(s(name));
            fields->addWidget(box);
            m_boxes.push_back(box);
        }
        m_boxes[0]->setChecked(true);
        QObject::connect(m_boxes[3], &QCheckBox::toggled, window(), [this](bool on) { dateMode(on); });

        m_match = new QComboBox(window());
        m_match->setObjectName(s("Match"));
        // The order matters: startSearch turns the position plus one into a FavouriteMatch, so
        // "Contains" gives 1, "Starts with" 2 and "Ends with" 3.
        m_match->addItems({ s("Contains"), s("Starts with"), s("Ends with") });
        choices->addWidget(new QLabel(s("Match:"), window()), 1, 0);
        choices->addWidget(m_match, 1, 1);

        m_text = new QLineEdit(window());
        m_text->setObjectName(s("SearchString"));
        m_text->setMaxLength(50);
        auto *textLabel = new QLabel(s("Search &string:"), window());
        textLabel->setBuddy(m_text);
        choices->addWidget(textLabel, 2, 0);
        choices->addWidget(m_text, 2, 1);

        auto *dates = new QHBoxLayout;
        m_from = new QLineEdit(window());
        m_from->setObjectName(s("DateFrom"));
        m_to = new QLineEdit(window());
        m_to->setObjectName(s("DateTo"));
        for (QLineEdit *d : { m_from, m_to }) {
            d->setMaxLength(12);
            watch(d);
            checkAsDate(d, favouriteDatePicture);
        }
        dates->addWidget(m_from);
        dates->addWidget(new QLabel(s("to"), window()));
        dates->addWidget(m_to);
        dates->addStretch();
        choices->addWidget(new QLabel(s("From:"), window()), 3, 0);
        choices->addLayout(dates, 3, 1);
        addButton(
            s("StartSearch"), s("S&tart Search"), [this] { startSearch(); }, dates);

        m_results = new QTreeWidget(window());
        m_results->setObjectName(s("Results"));
        m_results->setRootIsDecorated(false);
        m_results->setHeaderLabels({ s("Description"), s("Command"), s("Date Created") });
        m_results->setColumnWidth(0, 34 * window()->fontMetrics().averageCharWidth());
        m_results->setColumnWidth(1, 44 * window()->fontMetrics().averageCharWidth());
        layout()->addWidget(m_results, 1);
        // Goes through the button named "Explorer", added further down, so a double click and the
        // button share one path to openSelected.
        QObject::connect(m_results, &QTreeWidget::itemDoubleClicked, window(), [this] { press(s("Explorer")); });

        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        buttons->addWidget(new QLabel(s("Record found:"), window()));
        m_found = new QLabel(s("0"), window());
        m_found->setObjectName(s("RecordFound"));
        buttons->addWidget(m_found);
        buttons->addStretch();
        addButton(
            s("Explorer"), s("&Open Site"), [this] { openSelected(); }, buttons);
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        // Sets the opening state by hand, since the date box starts unticked and sends no signal.
        // It touches the boxes, the match list and the three entries, so all of them must exist by
        // now.
        dateMode(false);
        window()->resize(std::max(window()->sizeHint().width(), 720), std::max(window()->sizeHint().height(), 460));
        return WindowManager::Init();
    }

private:
    // "Date created" ticked: the text choices are cleared and closed, the dates open; and back.
    void dateMode(bool on)
    {
        // Covers the three text boxes and leaves box 3 enabled, as it is the way back. Going back
        // enables the others but does not restore their ticks, so the user has to choose a field
        // again.
        for (int i = 0; i < 3; ++i) {
            if (on)
                m_boxes[i]->setChecked(false);
            m_boxes[i]->setEnabled(!on);
        }
        m_text->clear();
        m_text->setEnabled(!on);
        m_match->setEnabled(!on);
        m_from->setEnabled(on);
        m_to->setEnabled(on);
        // The system date is filled in when both entries are blank, giving a range from that day
        // to the same day. If either one holds something, both are left as they are.
        if (on && m_from->text().trimmed().isEmpty() && m_to->text().trimmed().isEmpty()) {
            m_from->setText(rt::FORMAT(GV_CSYSTEM.KM.SYSDT, favouriteDatePicture()).trimmed());
            m_to->setText(m_from->text());
        }
    }

    // Reads with the picture that dateMode writes with, so a date filled in there comes back as
    // the same day.
    rt::Date dateOf(QLineEdit *entry) const
    {
        return rt::deformatDate(entry->text().trimmed(), favouriteDatePicture());
    }

    void startSearch()
    {
        FavouriteSearch search;
        search.byDate = m_boxes[3]->isChecked();
        search.description = m_boxes[0]->isChecked();
        search.command = m_boxes[1]->isChecked();
        search.notes = m_boxes[2]->isChecked();
        search.text = rt::clip(m_text->text());
        // The list position runs from 0 to 2: "Ends with" is position 2 and becomes FavouriteMatch
        // 3.
        search.match = FavouriteMatch(m_match->currentIndex() + 1);
        // Both checks come before the old results are cleared, so a refused search leaves the list
        // as it was. A date search skips them because dateMode has emptied the text and the ticks.
        if (!search.byDate && search.text.isEmpty()) {
            inform(s("Search string is blank."));
            m_text->setFocus();
            return;
        }
        if (!search.byDate && !search.description && !search.command && !search.notes) {
            inform(s("No search field selected."));
            m_boxes[0]->setFocus();
            return;
        }
        if (search.byDate) {
            search.from = dateOf(m_from);
            search.to = dateOf(m_to);
        }
        // The list and the hits are emptied together, because openSelected uses a row number as an
        // index into m_hits.
        m_results->clear();
        m_hits.clear();
        m_found->setText(s("0"));
        // Events run while m_hits is being filled. That works because letOthersRun holds back user
        // input, so startSearch cannot be entered again and clear the vector.
        const store::Error e = searchFavourites(kmsys::records(context()), search, m_hits, [](const QString &desc) {
            showFrameStatus(desc);
            letOthersRun();
        });
        const QString picture = favouriteDatePicture();
        // Rows are added in the order of m_hits. The command column is cut to 100 characters for
        // display, while opening a site uses the full command from the hit.
        for (const FavouriteHit &hit : m_hits)
            m_results->addTopLevelItem(new QTreeWidgetItem(
                { hit.description, hit.command.left(100), rt::FORMAT(hit.created, picture).trimmed() }));
        if (m_results->topLevelItemCount() > 0)
            m_results->setCurrentItem(m_results->topLevelItem(0));
        m_found->setText(QString::number(m_hits.size()));
        showFrameStatus(s("Search Completed."));
        // Tested after the list is filled, so hits gathered before an error stay visible and can
        // be opened. The error message then takes the place of the closing count.
        if (e) {
            rt::message(e.text(), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        inform(m_hits.empty() ? s("NO record found.") : s("Records found: ") + QString::number(m_hits.size()));
    }

    void openSelected()
    {
        const int row = m_results->currentItem() ? m_results->indexOfTopLevelItem(m_results->currentItem()) : -1;
        // Row -1 stands for no current item, as after a search without hits. The upper test keeps
        // the index inside m_hits.
        if (row < 0 || row >= int(m_hits.size())) {
            inform(s("No record selected."));
            return;
        }
        const FavouriteHit &hit = m_hits[size_t(row)];
        openWebFavorite(*this, hit.command, hit.opt1 == 1);
    }

    std::vector<QCheckBox *> m_boxes;
    QComboBox *m_match = nullptr;
    QLineEdit *m_text = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QTreeWidget *m_results = nullptr;
    QLabel *m_found = nullptr;
    // Row n of m_results shows m_hits[n]. Sorting is not turned on in the list; turning it on
    // would break this match and open the wrong site.
    std::vector<FavouriteHit> m_hits;
};

// ---- ImportFavorite -------------------------------------------------------------------------

class ImportWindow : public ui::WindowManager
{
public:
    explicit ImportWindow(ui::WindowContext &context)
        : WindowManager(context, s("ImportFavorite"))
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Import Internet Explorer Favorites"));
        for (const char *text :
            { "This function will import Internet Explorer Favorites.", "Internet Explorer must be version 5 or above.",
                "OK asks for the bookmark file that the browser exported (HTML)." })
            layout()->addWidget(new QLabel(s(text), window()));
        m_status = new QLabel(window());
        m_status->setObjectName(s("Status"));
        m_status->setMinimumWidth(60 * window()->fontMetrics().averageCharWidth());
        // The progress lines come from the bookmark file, so they are shown as plain text and any
        // markup in them is not rendered.
        m_status->setTextFormat(Qt::PlainText);
        layout()->addWidget(m_status);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        layout()->addLayout(buttons);
        addButton(
            s("OK"), s("OK"), [this] { run(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        return WindowManager::Init();
    }

private:
    void run()
    {
        // The browser's own export stands in for the shell object that made it write "fav.txt".
        rt::FileChoiceRequest ask;
        ask.kind = rt::FileChoiceKind::Open;
        ask.title = s("Bookmark file exported by the browser");
        ask.folder = GV_CSYSTEM.systemFolder();
        ask.fileName = QDir(GV_CSYSTEM.systemFolder()).filePath(s("fav.txt"));
        ask.filter = s("Bookmark files|*.htm;*.html;*.txt|All files|*");
        // No path means that the file choice was cancelled: nothing is read and the window stays
        // open.
        const std::optional<QString> path = rt::chooseFile(ask);
        if (!path)
            return;
        m_status->setText(s("Start import..."));
        BookmarkImport tally;
        QString error;
        store::Error failed;
        // Two kinds of failure come back separately: a false result with `error` filled when the
        // file cannot be opened, and `failed` when a record operation goes wrong. Either one
        // leaves the window open for another try.
        const bool opened
            = importBookmarkFile(kmsys::records(context()), *path, tally, error, failed, [this](const QString &line) {
                  m_status->setText(s("import") + line.left(200));
                  letOthersRun();
              });
        if (!opened) {
            inform(s("Unable to open fav.txt file.|Error: ") + error);
            return;
        }
        if (failed) {
            rt::message(failed.text() + s("|") + failed.file, rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        // Reached when the file was opened and no store error came back. The window then closes
        // with RequestCompleted, where Cancel posts RequestCancelled.
        inform(s("Import done."));
        post(ui::RequestCompleted);
    }

    QLabel *m_status = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeQ_WebFavorite(ui::WindowContext &context)
{
    return std::make_unique<SearchWindow>(context);
}

void Q_WebFavorite(ui::WindowContext &context)
{
    // The window belongs to a temporary that lasts until the end of this statement, so it is
    // destroyed once run() returns.
    makeQ_WebFavorite(context)->run();
}

std::unique_ptr<ui::WindowManager> makeImportFavorite(ui::WindowContext &context)
{
    return std::make_unique<ImportWindow>(context);
}

void ImportFavorite(ui::WindowContext &context)
{
    makeImportFavorite(context)->run();
}

} // namespace kmtrade
