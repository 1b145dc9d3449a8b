#pragma once
// A scratch zone database and local time file of the Debian kind below a
// folder: "<root>/zoneinfo/Europe/Berlin" and "<root>/zoneinfo/Asia/Shanghai"
// (small files, each of its own content), and "<root>/etc/localtime", a link
// to the Berlin file. Tests point the settings zoneinfoDir and localtimeFile
// at it, never at the machine's own.

#include <QByteArray>
#include <QString>

class ZoneLayout {
public:
    explicit ZoneLayout(const QString& root);

    // Whether the layout was made.
    bool ok() const { return ok_; }
    QString zoneinfoDir() const;
    QString localtime() const;
    // The clean absolute path of a zone's file.
    QString zoneFile(const QString& zone) const;
    // What the scratch zone file of `zone` holds.
    static QByteArray contentOf(const QString& zone);

    // Makes the local time file a link to `zone` again (the test's own step).
    bool pointTo(const QString& zone) const;
    // Points the settings zoneinfoDir and localtimeFile at the layout.
    void useInSettings() const;

    // The target of the link `path` as stored in it; empty when `path` is no
    // link.
    static QString linkTarget(const QString& path);

private:
    QString root_;
    bool ok_ = false;
};
