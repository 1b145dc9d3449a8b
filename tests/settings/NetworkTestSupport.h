#pragma once
// Fixture of the network-card tests: a temporary installation folder holding
// the netplan and network folders and a fake proc and sys tree (interfaces,
// their flags, carrier and received bytes), PlatformPaths pointed at it, the
// card manager emptied, and the machine seam recording.

#include "settings/NetCardInfo.h"
#include "settings/NetworkManager.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"

#include <QJsonArray>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    RecordingSystemPort& port() { return RecordingSystemPort::current(); }
    NetworkManager& manager() { return *NetworkManager::getInstance(); }

    // "<proc>/net/dev" listing these interfaces ("lo" first, as the kernel does).
    void writeProcNetDev(const QStringList& names, quint64 rxBytes = 1000);
    // "<sys>/class/net/<name>" with its flags (hex), carrier and received bytes.
    void writeSysInterface(const QString& name, unsigned flags, bool carrier, quint64 rxBytes, bool wireless = false);
    void setRxBytes(const QString& name, quint64 rxBytes);
    // A card file with these card objects (JSON text of the array).
    void writeWired(const QByteArray& arrayJson);
    void writeWifi(const QByteArray& arrayJson);
    QByteArray wiredText() const;
    QByteArray wifiText() const;
    // The "netcard_info" array of a card file.
    QJsonArray cardArray(const QByteArray& text) const;

    // A valid static wired card.
    static stu_netinfo wiredCard(const QString& name);
    static stu_netinfo wifiCard(const QString& name);

    ScopedInstallDir dir;
    QMap<QString, QString> savedPaths_;
};
