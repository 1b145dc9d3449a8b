/*
 * Decides which addresses the process may use and supplies its network settings, from one instance
 * built at first use. The guard lets everything through unless loopbackOnly is set; then the
 * address must be loopback, or the calling thread must be inside a namespace vouched for earlier.
 * Vouched namespaces sit in one mutex-guarded set shared by all threads. loadPorts overwrites
 * built-in ports, so it has to run before they are used.
 */
#include "platform/NetPolicy.h"

#include "platform/PlatformPaths.h"
#include "platform/SystemPort.h"

#include <QDebug>

#include <mutex>
#include <set>

#include <sys/stat.h>

namespace {
// The inode number is the same for every thread in a namespace, so it serves as its identity; 0
// means the lookup failed.
quint64 namespaceOf(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return 0;
    return quint64(st.st_ino);
}

std::mutex gTrustedMutex;
std::set<quint64> gTrusted;
} // namespace

NetPolicy::NetPolicy()
{
    // A dry run (the demo, every test) never reaches past this machine.
    loopbackOnly = SystemPort::dryRunRequested();
    modbusAddress = QHostAddress(loopbackOnly ? QHostAddress::LocalHost : QHostAddress::Any);
    // The main thread's namespace: the one the process started in.
    startNamespace_ = namespaceOf("/proc/self/ns/net");
}

NetPolicy& NetPolicy::instance()
{
    static NetPolicy policy;
    return policy;
}

QString NetPolicy::updateServerUrl() const
{
    QString host = updateServerHost;
    if (host.isEmpty())
        host = PlatformPaths::instance().value(QStringLiteral("updateServerHost"));
    if (host.isEmpty())
        return QString();
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2%3").arg(host).arg(updateServerPort).arg(updateServerPath);
}

void NetPolicy::loadPorts()
{
    const PlatformPaths& paths = PlatformPaths::instance();
    const auto take = [&paths](const char* key, quint16* port, bool anyAllowed) {
        const QString text = paths.value(QLatin1String(key));
        if (text.isEmpty())
            return;
        bool ok = false;
        const uint value = text.toUInt(&ok);
        // The range is checked before narrowing to 16 bits, where 65537 would turn into 1.
        if (!ok || value > 65535 || (value == 0 && !anyAllowed)) {
            qWarning().noquote() << QStringLiteral("platform.json: %1 \"%2\" is no port; %3 is kept").arg(QLatin1String(key), text).arg(*port);
            return;
        }
        *port = quint16(value);
    };
    take("helperPort", &helperPort, false);
    take("modbusPort", &modbusPort, true);
    take("updateServerPort", &updateServerPort, false);
}

QString NetPolicy::subnetBroadcast(const QString& ip, const QString& mask) const
{
    QHostAddress a(ip);
    QHostAddress m(mask);
    if (a.protocol() != QAbstractSocket::IPv4Protocol || m.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    return QHostAddress(a.toIPv4Address() | ~m.toIPv4Address()).toString();
}

bool NetPolicy::isLoopback(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return (address.toIPv4Address() >> 24) == 127;
    return address == QHostAddress::LocalHostIPv6;
}

bool NetPolicy::permits(const QHostAddress& address, const char* what) const
{
    if (!loopbackOnly || isLoopback(address) || inTrustedNamespace())
        return true;
    const QString msg = QStringLiteral("network guard: %1 to %2 refused outside loopback")
                            .arg(QLatin1String(what), address.toString());
    qCritical().noquote() << msg;
    if (onViolation)
        onViolation(msg);
    return false;
}

bool NetPolicy::permits(const QString& address, const char* what) const
{
    // Text that is no numeric address, such as a host name, becomes a null address and so does not
    // count as loopback.
    return permits(QHostAddress(address), what);
}

quint64 NetPolicy::threadNamespace()
{
    return namespaceOf("/proc/thread-self/ns/net");
}

bool NetPolicy::trustOwnNamespace()
{
    const quint64 ns = threadNamespace();
    // Trusting the start namespace or that of process 1 would lift the loopback rule for ordinary
    // threads; an unknown one cannot be told from these.
    if (ns == 0 || startNamespace_ == 0 || ns == startNamespace_ || ns == namespaceOf("/proc/1/ns/net")) {
        qCritical() << "network guard: this thread is not in a network namespace of its own";
        return false;
    }
    std::lock_guard<std::mutex> lock(gTrustedMutex);
    gTrusted.insert(ns);
    return true;
}

void NetPolicy::forgetOwnNamespaces()
{
    std::lock_guard<std::mutex> lock(gTrustedMutex);
    gTrusted.clear();
}

bool NetPolicy::inTrustedNamespace() const
{
    {
        // With nothing vouched for, the /proc lookup is skipped; otherwise it runs without the
        // lock held.
        std::lock_guard<std::mutex> lock(gTrustedMutex);
        if (gTrusted.empty())
            return false;
    }
    const quint64 ns = threadNamespace();
    if (ns == 0 || ns == startNamespace_)
        return false;
    std::lock_guard<std::mutex> lock(gTrustedMutex);
    return gTrusted.count(ns) > 0;
}
