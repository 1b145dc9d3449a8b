// A child of the namespace probing test. It moves itself into a network and
// a mount namespace of its own, mounts a sysfs of that namespace in a
// temporary folder, makes a veth pair there and measures the receiving end
// with the card manager while it sends traffic into the other end. It
// prints "SKIP <why>" (exit 77) where namespaces cannot be made, a "FAIL
// <what>" line for every check that fails, and "END" last. Everything it
// made goes with the process: the namespaces have no name and nothing else
// refers to them.

#include "platform/PlatformPaths.h"
#include "settings/NetworkManager.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

int failures = 0;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void skip(const std::string& why)
{
    say("SKIP " + why);
    say("END");
    std::_Exit(77);
}

void check(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        say("FAIL " + what);
    }
}

std::string ipTool()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}

// Runs the ip tool in this process's namespaces; its exit code.
int ip(const std::vector<std::string>& args)
{
    static const std::string tool = ipTool();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// UDP datagrams to an address behind the sending end of the pair.
void sendTraffic(int count, int size)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.77.0.9", &to.sin_addr);
    const std::vector<char> payload(size_t(size), 'x');
    for (int i = 0; i < count; ++i)
        ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::close(fd);
}

// Five ticks; the first of them reads the counters (every fifth tick does).
stu_speedinfo measure(NetworkManager& m, const QString& name)
{
    for (int i = 0; i < 5; ++i)
        m.speedTick();
    return m.speeds.value(name);
}

} // namespace

int main(int argc, char** argv)
{
    if (ipTool().empty())
        skip("the ip tool (iproute2) is not installed");
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        skip(std::string("network namespaces cannot be made here: unshare: ") + std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        skip(std::string("mounts cannot be made private: ") + std::strerror(errno));
    char folder[] = "/tmp/mm-netprobe-XXXXXX";
    if (!::mkdtemp(folder))
        skip("no temporary folder");
    const QString root = QString::fromLocal8Bit(folder);
    QDir().mkpath(root + QStringLiteral("/sys"));
    QDir().mkpath(root + QStringLiteral("/netplan"));
    if (::mount("sysfs", (root + QStringLiteral("/sys")).toLocal8Bit().constData(), "sysfs", 0, nullptr) != 0) {
        QDir(root).removeRecursively();
        skip(std::string("no sysfs of the namespace: mount: ") + std::strerror(errno));
    }

    QApplication app(argc, argv);
    const bool made = ip({"link", "add", "mmv0", "type", "veth", "peer", "name", "mmv1"}) == 0 &&
                      ip({"link", "set", "dev", "mmv0", "addrgenmode", "none"}) == 0 &&
                      ip({"link", "set", "dev", "mmv1", "addrgenmode", "none"}) == 0 &&
                      ip({"addr", "add", "10.77.0.1/24", "dev", "mmv0"}) == 0 &&
                      ip({"link", "set", "mmv1", "up"}) == 0 && ip({"link", "set", "mmv0", "up"}) == 0;
    QFile mac(root + QStringLiteral("/sys/class/net/mmv1/address"));
    if (!made || !mac.open(QIODevice::ReadOnly)) {
        mac.close();
        ::umount2((root + QStringLiteral("/sys")).toLocal8Bit().constData(), MNT_DETACH);
        QDir(root).removeRecursively();
        skip("no veth pair could be made in the namespace");
    }
    const std::string peer = mac.readAll().trimmed().toStdString();
    mac.close();
    ip({"neigh", "add", "10.77.0.9", "lladdr", peer, "dev", "mmv0", "nud", "permanent"});

    PlatformPaths& paths = PlatformPaths::instance();
    paths.set(QStringLiteral("sysRoot"), root + QStringLiteral("/sys"));
    paths.set(QStringLiteral("procRoot"), QStringLiteral("/proc"));
    paths.set(QStringLiteral("netplanDir"), root + QStringLiteral("/netplan"));
    QFile wired(root + QStringLiteral("/netplan/netplan_prejson.txt"));
    wired.open(QIODevice::WriteOnly);
    wired.write(R"({"netcard_info": [{"name": "mmv1"}]})");
    wired.close();

    NetworkManager& m = *NetworkManager::getInstance();
    check(m.cards.size() == 1, "the card file's veth end is a present card");
    check(NetworkManager::presentInterfaces().contains(QStringLiteral("mmv0")), "both ends are listed");
    check(!NetworkManager::isWifi(QStringLiteral("mmv1")), "a veth end is no Wi-Fi card");

    measure(m, QStringLiteral("mmv1")); // from 0 to whatever came so far
    stu_speedinfo quiet = measure(m, QStringLiteral("mmv1"));
    check(!quiet.active, "no traffic: inactive, got " + quiet.speed.toStdString());

    sendTraffic(250, 1000); // about 250 kB within the window
    stu_speedinfo busy = measure(m, QStringLiteral("mmv1"));
    check(busy.active, "traffic: active");
    check(busy.speed.endsWith(QLatin1String("kb/s")) && busy.speed.chopped(4).toDouble() >= 97.0,
          "traffic: about 100 kb/s, got " + busy.speed.toStdString());

    // Traffic is counted at the next reading tick; then the sending end goes
    // down: the receiving end loses its carrier and is inactive at the very
    // next tick, which reads no counters.
    sendTraffic(100, 1000);
    m.speedTick();
    check(m.speeds.value(QStringLiteral("mmv1")).active, "traffic again: active");
    ip({"link", "set", "mmv0", "down"});
    m.speedTick();
    check(!m.speeds.value(QStringLiteral("mmv1")).active, "peer down: inactive at the next tick");
    ip({"link", "set", "mmv0", "up"});
    m.speedTick();
    check(m.speeds.contains(QStringLiteral("mmv0")), "the sending end has an entry too");

    ::umount2((root + QStringLiteral("/sys")).toLocal8Bit().constData(), MNT_DETACH);
    QDir(root).removeRecursively();
    say(failures ? "DONE with failures" : "DONE");
    say("END");
    return failures ? 1 : 0;
}
