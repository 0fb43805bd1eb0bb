#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QStringList>

#include <functional>

class QIODevice;
class QMdiArea;
struct AgentCommandLine;

// The agent's frame: a fixed menu of the agent jobs, the system settings and the standard window
// and clipboard entries; status zones as kmmain's frame.
class AgentFrame : public QMainWindow
{
public:
    explicit AgentFrame(QWidget *parent = nullptr);
    QMdiArea *mdiArea() const { return m_mdi; }
    QString statusZone(int zone) const;
    void setClosedHandler(std::function<void()> handler) { m_closed = std::move(handler); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QMdiArea *m_mdi = nullptr;
    class QLabel *m_zones[4] {};
    std::function<void()> m_closed;
};

// The about window: "About " and the product name, "Version " and the version, the web page and
// the sales address as links, and "Close".
class AboutBox : public QDialog
{
public:
    AboutBox(const QString &product, const QString &version, const QString &unused, QWidget *parent = nullptr);
};

// The agent's login loop: the command line logs the user in once without the window; after that,
// and whenever it fails, the login window "Kestrova Automation Agent - Login" is shown. `frame`
// runs the agent's frame (by default until the user closes it).
void AgentLoginLoop(const QStringList &arguments, QIODevice *input = nullptr, std::function<void()> frame = {});

// Runs the agent's frame until the user closes it.
void AgentMainMenu();
