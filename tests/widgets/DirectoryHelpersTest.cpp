// The desktop test and the directory listers.

#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"
#include "widgets/DirectoryHelpers.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
// Checks the desktop test and the two directory listers without starting a real command. A test
// scripts the result of an exact command line on the recording port, calls the helper, then
// compares what it returns. getProDirInfo is run on a real folder instead and must leave the port
// untouched.
RecordingSystemPort& port() { return RecordingSystemPort::current(); }
const QString kDesktopCommand = QStringLiteral("exec: bash -c echo $XDG_SESSION_TYPE");
} // namespace

TEST(DesktopTest, OnlyAnX11SessionCountsAsDesktop)
{
    struct Case {
        QByteArray output;
        int exitCode;
        bool desktop;
    };
    // The output must be exactly x11 up to an optional newline or NUL: blanks, capitals or an
    // earlier line make it false, and so does a failed exit code beside the right text. The NUL
    // case passes its length, 3 + 1 + 7 = 11, because QByteArray would otherwise stop at the NUL.
    const Case cases[] = {
        {"x11\n", 0, true},
        {"x11", 0, true},
        {QByteArray("x11\0garbage", 11), 0, true},
        {"wayland\n", 0, false},
        {"\n", 0, false},
        {"", 0, false},
        {"x11 \n", 0, false},
        {"X11\n", 0, false},
        {"tty\nx11\n", 0, false},
        {"x11\n", -1, false},  // the shell did not start or did not end in time
    };
    for (const Case& c : cases) {
        // Drops the previous case's call, so that calls() below holds exactly one command.
        port().clear();
        SystemResult r;
        r.output = c.output;
        r.exitCode = c.exitCode;
        port().expect(kDesktopCommand, r);
        EXPECT_EQ(isDesktop_Platform(), c.desktop) << c.output.constData();
        EXPECT_EQ(port().calls(), QStringList{kDesktopCommand});
    }
}

TEST(DirectoryListing, SubDirectoriesWithoutAnyShell)
{
    ScopedInstallDir dir;
    EXPECT_EQ(getProDirInfo(dir.path()), QString());
    ASSERT_TRUE(dir.write(QStringLiteral("file.txt"), "x"));
    EXPECT_EQ(getProDirInfo(dir.path()), QString());

    for (const char* sub : {"group2", "default", ".hidden", "x; touch pwned", "$(reboot)"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(QLatin1String(sub)));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("default")), dir.file(QStringLiteral("alias"))));
    // The names come back sorted, each ended by a semicolon. The plain file, the hidden folder and
    // the link to a folder are left out, and shell characters stay plain text.
    EXPECT_EQ(getProDirInfo(dir.path()), QStringLiteral("$(reboot);default;group2;x; touch pwned;"));
    EXPECT_EQ(getProDirInfo(dir.file(QStringLiteral("missing"))), QString());
    EXPECT_EQ(getProDirInfo(QString()), QString());
    EXPECT_TRUE(port().calls().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("pwned"))));
}

TEST(DirectoryListing, RecursiveListingBecomesOneMemberPerFolder)
{
    SystemResult ls;
    // A line ending in a colon opens a folder's section and a blank line ends it. The folder with
    // a colon inside its name yields no member.
    ls.output = ".:\nPARAM.db\nparaGroup\n\n./paraGroup:\ndefault\n\n./paraGroup/default:\nPARAM.db\nSN.db\n\n"
                "./odd:name:\nx\n";
    port().expect(QStringLiteral("exec: env -C /root/bin-ZAD ls -R"), ls);
    const QJsonObject o = QJsonDocument::fromJson(getStrDirInfo(QStringLiteral("/root/bin-ZAD")).toUtf8()).object();
    EXPECT_EQ(o.keys(), (QStringList{".", "./paraGroup", "./paraGroup/default"}));
    // Each entry is preceded by a newline, so a value starts with one and does not end with one.
    EXPECT_EQ(o.value(QStringLiteral(".")).toString(), QStringLiteral("\nPARAM.db\nparaGroup"));
    EXPECT_EQ(o.value(QStringLiteral("./paraGroup/default")).toString(), QStringLiteral("\nPARAM.db\nSN.db"));

    port().expect(QStringLiteral("exec: env -C /nowhere ls -R"));
    EXPECT_EQ(getStrDirInfo(QStringLiteral("/nowhere")), QString());
}
