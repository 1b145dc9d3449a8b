// Entry point of every test executable: a Qt application on the offscreen
// platform with the test seams in place.

#include "tests/support/TestSeams.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    prepareTestProcess(argc, argv);
    QApplication app(argc, argv);
    installTestSeams();
    return RUN_ALL_TESTS();
}
