// A window that a modal box opens as its next step, run as the user meets it: the box is modal
// over the frame, and the window it opens must go over the box and take the keys.
#include "tests/support/steps.h"
#include "tests/sys/admin/adminfixture.h"

#include "crm/companies/companymore.h"
#include "crm/contacts/contactlist.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/admin/clearuserfield.h"
#include "sys/kmsys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

using testsupport::whenReady;

namespace
{

// Puts a frame with an MDI area behind the boxes under test, so that a window opening in the frame
// by mistake can be told from one opening as a dialog. The user SALES is logged in and granted the
// right to clear user fields.
class MoreSteps : public AdminInstallation
{
protected:
    void SetUp() override
    {
        AdminInstallation::SetUp();
        KMSYS_INIT(nullptr, nullptr);
        const QString oid = addUser("SALES", "pw");
        logIn("SALES", oid);
        grant(oid, kmsys::kClearUserFieldRight, QStringLiteral("Yes"), QString());
        // An ASSERT inside a helper only leaves that helper, so failures from the steps above are
        // picked up here, before any window is shown.
        ASSERT_FALSE(HasFailure());
        frame.setCentralWidget(area);
        frame.show();
        ui::WindowManager::setFrameArea(area);
    }
    void TearDown() override
    {
        // The area is registered through a static call and goes away with the frame, so the
        // registration is dropped while the area still exists.
        ui::WindowManager::setFrameArea(nullptr);
        AdminInstallation::TearDown();
    }

    QMainWindow frame;
    // Owned by the frame once setCentralWidget has taken it, so it is not deleted here.
    QMdiArea *area = new QMdiArea;
};

// Finds a visible window by object name, whether it stands on its own or sits inside an MDI
// subwindow. Null means that it is not on screen yet, or no longer.
QWidget *shown(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible())
            return top;
        for (QMdiSubWindow *sub : top->findChildren<QMdiSubWindow *>())
            if (sub->widget() && sub->widget()->objectName() == name && sub->isVisible())
                return sub->widget();
    }
    return nullptr;
}

void sendEscape(QWidget *window)
{
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
}

} // namespace

TEST_F(MoreSteps, ClearUserFieldFromMoreFunctionsIsModalOverTheBoxAndEscClosesOnlyIt)
{
    const std::pair<const char *, std::pair<const char *, void (*)(ui::WindowContext &)>> boxes[] = {
        { "CompanyProfileMore", { "ClearUserField", &CompanyProfileMore } },
        { "ContactProfileMore", { "ClearUserFields", &ContactProfileMore } },
    };
    for (const auto &[boxName, step] : boxes) {
        SCOPED_TRACE(boxName);
        const auto &[button, run] = step;
        bool overTheBox = false;
        bool inTheFrame = true;
        bool boxStays = false;
        // QPointer turns null when its widget is destroyed, which the later stages count on when
        // they test these.
        QPointer<QWidget> box;
        QPointer<QWidget> clearing;
        int stage = 0;
        bool done = false;
        // Set up before run is called, because the modal box holds that call until it is closed.
        // Returning false asks for another poll; stage remembers how far the steps have come.
        whenReady([&] {
            switch (stage) {
            case 0:
                box = QApplication::activeModalWidget();
                if (!box || box->objectName() != QLatin1String(boxName))
                    return false;
                stage = 1;
                // The click opens a second modal window and may not return until that closes.
                // Queued on a timer, it lets this poll end, so the next one can look at the new
                // window.
                QTimer::singleShot(0, box, [&] { box->findChild<QAbstractButton *>(QLatin1String(button))->click(); });
                return false;
            case 1:
                clearing = shown(QStringLiteral("ClearUserField"));
                if (!clearing && messages.count() == 0)
                    return false;
                if (!clearing) { // refused: nothing to go over the box
                    stage = 2;
                    return false;
                }
                overTheBox = QApplication::activeModalWidget() == clearing->window();
                inTheFrame = qobject_cast<QMdiSubWindow *>(clearing->parentWidget()) != nullptr;
                // Sent to whichever window is modal, as a real key press would be. If the box were
                // still on top it would be the one to close, and boxStays would come out false.
                sendEscape(QApplication::activeModalWidget());
                stage = 2;
                return false;
            default:
                if (clearing && clearing->isVisible()) {
                    if (box && box->isVisible())
                        return false;
                    // The Esc closed the box instead: the window it opened is closed here.
                    if (auto *dialog = qobject_cast<QDialog *>(clearing.data()))
                        dialog->reject();
                    done = true;
                    return true;
                }
                // Read before the Esc below, which closes the box and so lets run return.
                boxStays = box && box->isVisible() && QApplication::activeModalWidget() == box;
                if (box)
                    sendEscape(box);
                done = true;
                return true;
            }
        });
        ui::WindowContext context;
        run(context);
        // run may come back before the last stage has been polled, so events are pumped until it
        // has.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'\n').toStdString();
        EXPECT_TRUE(overTheBox);
        EXPECT_FALSE(inTheFrame);
        EXPECT_TRUE(boxStays);
    }
}
