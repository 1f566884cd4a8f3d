#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/Xvfb.h"

namespace quillmore::testing {

// A session bus of the test's own (dbus-daemon) that activates no services, so that no portal
// installed on the machine answers in place of a test's stand-in. Ended with the object;
// address() is empty when it did not start.
class PortalBus {
public:
    PortalBus()
    {
        const QString config = m_folder.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   m_folder.path().toUtf8() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000)) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PortalBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;
    const QString& address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

// A fixture with a bus of its own and two connections to it: `clientBus`, which the code under
// test is given, and `portalBus`, on which the test's stand-in answers as the desktop portal at
// its path. Skips where dbus-daemon is missing; a fixture of its own calls this SetUp first and
// returns when it skipped or failed.
class PortalBusTest : public ::testing::Test {
protected:
    static constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";

    void SetUp() override
    {
        if (!onPath("dbus-daemon")) {
            GTEST_SKIP() << "dbus-daemon is needed (scripts/setup)";
        }
        bus = std::make_unique<PortalBus>();
        ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
        static int count = 0;
        const QString name = QString("portal-test-%1").arg(++count);
        clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus->address(), name + "-client"));
        portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus->address(), name + "-portal"));
        ASSERT_TRUE(clientBus->isConnected());
        ASSERT_TRUE(portalBus->isConnected());
    }
    void TearDown() override
    {
        if (portalBus) {
            portalBus->unregisterObject(kPortalObject, QDBusConnection::UnregisterTree);
            QDBusConnection::disconnectFromBus(portalBus->name());
        }
        if (clientBus) {
            QDBusConnection::disconnectFromBus(clientBus->name());
        }
    }

    std::unique_ptr<PortalBus> bus;
    std::unique_ptr<QDBusConnection> clientBus;
    std::unique_ptr<QDBusConnection> portalBus;
};

} // namespace quillmore::testing
