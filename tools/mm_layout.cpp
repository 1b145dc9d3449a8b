// mm_layout <dir>: lays out an installation folder for the demo.

#include "tools/DemoLayout.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 || args[1].isEmpty()) {
        std::fprintf(stderr, "usage: mm_layout <installation folder>\n");
        return 2;
    }
    QStringList report;
    QString error;
    const bool ok = DemoLayout::write(args[1], &report, &error);
    for (const QString& line : report)
        std::printf("mm_layout: %s\n", qPrintable(line));
    if (!ok) {
        std::fprintf(stderr, "mm_layout: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
