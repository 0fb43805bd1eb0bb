// One walk over every form of the suite, on Insert and on Change of a fixture record, as the user
// reaches each from the menu: the focus starts on the first entry field, Esc, Enter, Enter saves
// nothing, no two tabs or buttons share an Alt letter, and an OK the form refuses says so. Beside
// it, one over every form of a stored record with another workstation at work on the same data.

#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "platform/rt/messages.h"
#include "platform/ui/entryfield.h"
#include "platform/ui/htmleditor.h"
#include "shell/agentlogin.h"
#include "shell/mainframe.h"
#include "shell/startup.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "tests/support/formwalk.h"
#include "tests/shell/shellfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

class FormWalkTest : public testsupport::FirstStarted
{
protected:
    void SetUp() override
    {
        FirstStarted::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(logIn());
        startLibraries(false);
        programs.emplace(dir.filePath(QStringLiteral("no-such-program")));
        ASSERT_NO_THROW(testsupport::addWalkFixtures());
    }

    void TearDown() override
    {
        programs.reset();
        endLibraries(false);
    }

    std::optional<testsupport::NoOutsidePrograms> programs;
};

TEST_F(FormWalkTest, EveryFormStartsOnItsFirstFieldTakesEscAndEnterAsMeantAndGivesEachLetterOneControl)
{
    MainFrame frame;
    frame.setUp();
    frame.show();
    // A dialog of its own (a printer or file choice) is closed at once.
    testsupport::ModalCloser closer;

    QStringList focus, letters, saved, silent;
    testsupport::FormWalk walk(frame);
    const auto keys = [&](testsupport::FormVisit &v) {
        QWidget &window = *v.form.window();
        const testsupport::StoredTables opened = walk.tables();
        QWidget *first = ui::firstEntryField(window);
        // A stored article or message opens in its text, where the user goes on writing.
        const bool inText = v.request == ui::ChangeRecord
            && (v.form.procedure() == u"UpdateKnowledgebase" || v.form.procedure() == u"UpdateMessageHtml")
            && qobject_cast<ui::HtmlEditor *>(window.focusWidget());
        if (first && window.focusWidget() != first && !inText)
            focus << QStringLiteral("%1: on %2, not %3")
                         .arg(v.path, testsupport::describeWidget(window.focusWidget()), testsupport::describeWidget(first));
        for (const QString &shared : testsupport::sharedAltLetters(window))
            letters << QStringLiteral("%1: %2").arg(v.path, shared);
        // Esc, Enter, Enter: a box that a key brings up takes the next key as it closes.
        int shown = messages.count();
        bool boxUp = false;
        for (const Qt::Key key : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Return }) {
            if (!v.form.isOpen())
                break;
            if (std::exchange(boxUp, false))
                continue;
            testsupport::pressKey(window, key);
            boxUp = messages.count() > shown;
            shown = messages.count();
        }
        // The clipboard import keeps its label mapping after every Insert or Change of it, confirmed
        // or not: a setting of the window, not a record the user was entering.
        if (v.form.procedure() == u"GetMappingRecord2")
            return;
        // What the form wrote as it opened (its number, its code table's defaults) is not saved.
        v.whenClosed = [&walk, &saved, opened, path = v.path] {
            if (const QStringList changes = walk.tables().addedSince(opened); !changes.isEmpty())
                saved << path + QStringLiteral(": ") + changes.join(QStringLiteral("; "));
        };
    };
    // OK on a new record left blank: refused, it says so or takes the user to what is missing.
    const auto blankOk = [&](testsupport::FormVisit &v) {
        QWidget &window = *v.form.window();
        if (!v.form.isEnabled(QStringLiteral("OK")) || !v.form.isVisible(QStringLiteral("OK")))
            return;
        // Clicked, as the mouse does: the button takes the focus first.
        QWidget *ok = v.form.control(QStringLiteral("OK"));
        ok->setFocus(Qt::MouseFocusReason);
        const int shown = messages.count();
        v.form.press(QStringLiteral("OK"));
        if (v.form.isOpen() && messages.count() == shown && window.focusWidget() == ok)
            silent << v.path;
    };
    walk.onInsert(keys).onInsert(blankOk).onChange(keys);
    walk.run();
    closer.stop();
    testsupport::closeWindowsBeside(frame);
    frame.mdiArea()->closeAllSubWindows();
    frame.close();

    EXPECT_GT(walk.visited().size(), 100) << walk.visited().join(u'\n').toStdString();
    // Every form met on Insert was met on Change of a fixture record too.
    QStringList insertOnly;
    for (const auto &[procedure, requests] : walk.forms())
        if (!requests.count(ui::ChangeRecord))
            insertOnly << procedure;
    EXPECT_TRUE(insertOnly.isEmpty()) << "never opened on Change: " << insertOnly.join(QStringLiteral(", ")).toStdString()
                                      << "\npresses that opened no form:\n" << walk.unreached().join(u'\n').toStdString();
    EXPECT_TRUE(focus.isEmpty()) << "the focus starts elsewhere:\n" << focus.join(u'\n').toStdString();
    EXPECT_TRUE(letters.isEmpty()) << "letters shared:\n" << letters.join(u'\n').toStdString();
    EXPECT_TRUE(saved.isEmpty()) << "Esc, Enter, Enter saved:\n" << saved.join(u'\n').toStdString();
    EXPECT_TRUE(silent.isEmpty()) << "OK refused without a word:\n" << silent.join(u'\n').toStdString();
}


// Every form opened on Change of a stored record, as another workstation shares the installation:
// Cancel, and Esc where it closes the form, leave every table as stored; a record another
// workstation deleted meanwhile is refused at OK in plain words and nothing of it comes back; and
// another's change to a part of the record (a phone, an address, a document's line, a user's
// database access) that the form left alone is still there after its OK.
// The tables after a form closed without saving, but for what is not the record's and stays: the
// user log's entry of the list's button (the rights check records each use of a function), and
// the default codes a code table gets the first time a form that offers them opens (an activity's
// priorities and types), added once for every workstation.
testsupport::StoredTables asStored(testsupport::StoredTables now, const testsupport::StoredTables &before)
{
    now.rows.erase(QStringLiteral("USERLOG"));
    if (before.rows.count(QStringLiteral("USERLOG")))
        now.rows[QStringLiteral("USERLOG")] = before.rows.at(QStringLiteral("USERLOG"));
    const QString codes = QStringLiteral("KM_CTRL");
    if (now.rows.count(codes)) {
        const QStringList was = before.rows.count(codes) ? before.rows.at(codes) : QStringList();
        now.rows[codes].removeIf([&](const QString &row) {
            // OID|TYPE1|CODESTR|...
            return !was.contains(row) && !CCTRLOBJ::defaultCodes(row.section(u'|', 1, 1)).empty();
        });
        if (now.rows[codes].isEmpty())
            now.rows.erase(codes);
    }
    return now;
}

TEST_F(FormWalkTest, EveryChangeFormLeavesTheStoredRecordAsItWasAndKeepsWhatAnotherStationDid)
{
    MainFrame frame;
    frame.setUp();
    frame.show();
    testsupport::ModalCloser closer;

    testsupport::FormWalk walk(frame);
    testsupport::OtherStation other;
    QStringList cancelled, escaped, deleted, lost, refused;
    const auto line = [](const QString &path, const QStringList &what) -> QString {
        return path + QStringLiteral(": ") + what.join(QStringLiteral("; "));
    };
    // The form's record: its table's registry index and its row id; -1 for a form of no stored row.
    const auto recordOf = [&other](testsupport::FormVisit &v) {
        auto *form = dynamic_cast<ui::FormWindow *>(&v.form);
        return form ? other.rowOf(form->file()) : std::pair<int, store::RowId> { -1, 0 };
    };

    // Closed by `close`; every table then as before the press that opened the form.
    const auto leavesAsStored = [&walk, &line](QStringList *faults, std::function<bool(testsupport::FormVisit &)> close) {
        return [&walk, &line, faults, close](testsupport::FormVisit &v) {
            // The clipboard import's label mapping is a setting of the window (see above).
            if (v.form.procedure() == u"GetMappingRecord2" || !close(v))
                return;
            if (v.form.isOpen()) {
                *faults << v.path + QStringLiteral(": still open");
                return;
            }
            v.whenClosed = [&walk, &line, faults, before = v.before, path = v.path] {
                if (const QStringList changes = asStored(walk.tables(), before).changesFrom(before); !changes.isEmpty())
                    *faults << line(path, changes);
            };
        };
    };
    const auto cancel = leavesAsStored(&cancelled, [](testsupport::FormVisit &v) {
        return v.form.press(QStringLiteral("Cancel"));
    });
    // Where Esc does not close the form (a document's form says to use Cancel), there is nothing
    // more to see than Cancel shows.
    const auto escape = leavesAsStored(&escaped, [](testsupport::FormVisit &v) {
        testsupport::pressKey(*v.form.window(), Qt::Key_Escape);
        if (!v.form.isOpen())
            return true;
        v.form.press(QStringLiteral("Cancel"));
        return false;
    });

    // The other station deletes the record while the form is open; it is put back after.
    const auto deletedMeanwhile = [&](testsupport::FormVisit &v) {
        const auto [table, rowid] = recordOf(v);
        if (table < 0 || other.heldElsewhere(table, rowid))
            return;
        std::vector<testsupport::StoredRow> taken;
        std::set<int> reached;
        if (const store::Error e = other.drop(table, rowid, taken, &reached)) {
            deleted << v.path + QStringLiteral(": the other station could not delete it: ") + e.text();
            return;
        }
        // The tables of the record and its cascades (the rest is the Cancel's, above).
        testsupport::TableReader::Rows gone = other.reader().rows(&reached);
        const int shown = messages.count();
        v.form.press(QStringLiteral("OK"));
        const QString told = messages.count() > shown ? messages.last().text : QString();
        if (!v.form.isOpen())
            deleted << v.path + QStringLiteral(": OK saved it") + (told.isEmpty() ? QString() : QStringLiteral(" (") + told + u')');
        else if (told.isEmpty())
            deleted << v.path + QStringLiteral(": OK refused without a word");
        else if (!testsupport::inPlainWords(told, {dir.path(), GV_CSYSTEM.KM.DATAPATH.str()}))
            deleted << v.path + QStringLiteral(": not in plain words: ") + told;
        v.form.press(QStringLiteral("Cancel"));
        v.whenClosed = [&, gone, taken, reached, path = v.path]() mutable {
            QStringList changed;
            testsupport::TableReader::Rows now = other.reader().rows(&reached);
            for (int index : reached)
                if (now[index] != gone[index])
                    changed << QString::fromLatin1(kmdata::registry().at(index).label());
            if (!changed.isEmpty())
                deleted << path + QStringLiteral(": written after the delete: ") + changed.join(QStringLiteral(", "));
            if (const store::Error e = other.putBack(taken))
                deleted << path + QStringLiteral(": the record could not be put back: ") + e.text();
        };
    };

    // The other station marks every part of the record; the form's OK of what it showed keeps them.
    const auto partsKept = [&](testsupport::FormVisit &v) {
        const auto [table, rowid] = recordOf(v);
        if (table < 0 || other.heldElsewhere(table, rowid))
            return;
        const std::vector<testsupport::StoredRow> parts = other.partsOf(table, rowid);
        if (parts.empty())
            return;
        std::vector<std::vector<int>> marked(parts.size());
        for (size_t i = 0; i < parts.size(); ++i)
            if (const store::Error e = other.mark(parts[i], marked[i]))
                lost << v.path + QStringLiteral(": the other station could not change ") + parts[i].label()
                        + QStringLiteral(": ") + e.text();
        // The user changes a text of the record's own first, so that the form has a change to write;
        // one the form does not take (a code it looks up) is put back.
        const store::TableDef &def = kmdata::registry().at(table).store;
        QString typed, was;
        for (int c = 0; c < def.columnCount && typed.isEmpty(); ++c) {
            const QString name = QString::fromLatin1(def.columns[c].name);
            auto *entry = v.form.window()->findChild<QLineEdit *>(name);
            bool keyed = false;
            for (int k = 0; k < def.keyCount; ++k)
                for (int p = 0; p < def.keys[k].partCount; ++p)
                    keyed = keyed || def.keys[k].parts[p].column == c;
            if (def.columns[c].type != store::ColumnType::Text || keyed || !entry || !entry->isEnabled()
                || entry->isReadOnly() || entry->text().size() >= entry->maxLength())
                continue;
            was = entry->text();
            if (v.form.setFieldText(name, was.trimmed() + u'2'))
                typed = name;
        }
        int shown = messages.count();
        v.form.press(QStringLiteral("OK"));
        if (v.form.isOpen() && !typed.isEmpty()) {
            v.form.setFieldText(typed, was);
            shown = messages.count();
            v.form.press(QStringLiteral("OK"));
        }
        if (v.form.isOpen()) {
            refused << v.path + QStringLiteral(": ") + (messages.count() > shown ? messages.last().text : QStringLiteral("no box"));
            v.form.press(QStringLiteral("Cancel"));
        }
        v.whenClosed = [&, parts, marked, path = v.path] {
            QStringList gone;
            for (size_t i = 0; i < parts.size(); ++i) {
                const store::TableDef &def = kmdata::registry().at(parts[i].table).store;
                store::Row now;
                if (other.get(parts[i].table, parts[i].rowid, now)) {
                    gone << parts[i].label() + QStringLiteral(" removed");
                    continue;
                }
                QStringList columns;
                for (int c : marked[i])
                    if (now[size_t(c)] != store::Value(testsupport::OtherStation::markOf(def.columns[c])))
                        columns << QString::fromLatin1(def.columns[c].name);
                if (!columns.isEmpty())
                    gone << parts[i].label() + u' ' + columns.join(u',');
                if (const store::Error e = other.put(parts[i]))
                    gone << parts[i].label() + QStringLiteral(" not put back: ") + e.text();
            }
            if (!gone.isEmpty())
                lost << line(path, gone);
        };
    };

    using Tables = testsupport::FormWalk::Tables;
    walk.onChange(cancel, Tables::Before).onChange(escape, Tables::Before).onChange(partsKept).onChange(deletedMeanwhile);
    walk.run();
    closer.stop();
    testsupport::closeWindowsBeside(frame);
    frame.mdiArea()->closeAllSubWindows();
    frame.close();

    EXPECT_GT(walk.visited().size(), 100) << walk.visited().join(u'\n').toStdString();
    EXPECT_TRUE(cancelled.isEmpty()) << "Cancel changed:\n" << cancelled.join(u'\n').toStdString();
    EXPECT_TRUE(escaped.isEmpty()) << "Esc changed:\n" << escaped.join(u'\n').toStdString();
    EXPECT_TRUE(deleted.isEmpty()) << "a record deleted meanwhile:\n" << deleted.join(u'\n').toStdString();
    EXPECT_TRUE(lost.isEmpty()) << "another station's change of a part lost:\n" << lost.join(u'\n').toStdString();
    EXPECT_TRUE(refused.isEmpty()) << "OK of what the form showed refused:\n" << refused.join(u'\n').toStdString();
}

} // namespace

