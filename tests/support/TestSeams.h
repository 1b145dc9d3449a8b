#pragma once
// What every test process sets up around its application object: the
// dry-run flag and the offscreen platform before the application exists, and
// for every test a fresh recording system port, a real clock and the loopback
// guard that fails a test reaching past 127/8.

// Call first in main, before the application object is built.
void prepareTestProcess(int& argc, char** argv);

// Call once the application object exists, before running the tests.
void installTestSeams();
