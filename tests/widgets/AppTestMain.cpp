// Entry point of the application-object tests: the program's own
// application object instead of a plain QApplication, with the test seams.

#include "tests/support/TestSeams.h"
#include "widgets/MApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    prepareTestProcess(argc, argv);
    MApplication app(argc, argv);
    installTestSeams();
    return RUN_ALL_TESTS();
}
