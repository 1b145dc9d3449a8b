#pragma once
// Where and how the thermal camera driver logs in: the device address
// pattern ("%1" stands for the third number of the local address the camera
// is searched from, e.g. "192.168.%1.64"), the port, the user and the
// password. Settings of the installation (keys "thermalAddressPattern",
// "thermalPort", "thermalUser", "thermalPassword" of platform.json, read
// with the other platform settings); the code holds no address or
// credential. Without a pattern or a user no login is tried.

#include <QString>

struct ThermalLoginSettings {
    QString addressPattern;
    quint16 port = 8000;
    QString user;
    QString password;

    // The current values of the platform settings.
    static ThermalLoginSettings current();
    // True when a pattern and a user are set.
    bool usable() const;
    // The device address for a local address ("a.b.c.d"): the pattern with
    // its "%1" replaced by c; empty when the local address is no IPv4 text.
    QString deviceAddress(const QString& localAddress) const;
};
