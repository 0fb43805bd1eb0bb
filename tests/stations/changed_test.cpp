#include "data/dictionary/tables/km_contact.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "stationsfixture.h"
#include "sys/records.h"

namespace
{

class ContactForm : public ui::FormWindow
{
public:
    ContactForm(ui::WindowContext &ctx, ui::RecordFile &file)
        : FormWindow(ctx, QStringLiteral("UpdateStationContact"), file)
    {
    }
    rt::Level Init() override
    {
        setRecordName(QStringLiteral("Contact"));
        addField("&ID:", "ID_NO", "@s10");
        addField("&Name:", "NAME1", "@s40");
        return FormWindow::Init();
    }
};

// A contact changed on another station while it is open in a form here: the save is refused with
// a clear message, the form shows the contact as it is stored now, and nothing is overwritten; a
// save after that keeps both changes.
TEST_F(StationsTest, ASaveOverAnotherStationsChangeIsRefusedAndShowsTheCurrentValues)
{
    useExampleDatabase();
    ui::WindowContext window;
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(kmsys::records(window));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    contacts.PRIMEFIELDS();
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    kmc.OID = GV_CSYSTEM.GETOID(2);
    kmc.ID_NO = "H1";
    kmc.NAME1 = "Held";
    ASSERT_TRUE(contacts.insert().ok());
    ui::TableRows rows(kmdata::Relate_KM_CONTACT(kmsys::records(window)));
    ASSERT_TRUE(rows.load(contacts.position()).ok());

    ui::ScriptedWindows windows;
    windows.on("UpdateStationContact", [&](ui::WindowManager &f) {
        f.setFieldText("ID_NO", "MINE");
        QProcess other;
        other.setProcessEnvironment(office.station(QStringLiteral("station2")));
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(worker(), { QStringLiteral("renamecontact"), QStringLiteral("Held"), QStringLiteral("Theirs") });
        ASSERT_TRUE(other.waitForFinished(30000));
        ASSERT_EQ(other.exitCode(), 0);
        f.press("OK");
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("was changed by another user")))
            << boxes.last().text.toStdString();
        EXPECT_EQ(f.fieldText("NAME1"), QStringLiteral("Theirs"));
        // The form now holds what is stored: the user's change goes on top of the other's.
        f.setFieldText("ID_NO", "MINE");
        f.press("OK");
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    ContactForm form(window, rows);
    EXPECT_EQ(form.run(), ui::RequestCompleted);
    contacts.clearBuffer();
    kmc.NAME1 = "Theirs";
    ASSERT_TRUE(contacts.fetch("DK_NAME1").ok());
    EXPECT_EQ(kmc.ID_NO.str(), QStringLiteral("MINE"));
}

} // namespace
