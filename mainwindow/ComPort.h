#pragma once
// The serial port of the IO board and the two calls that use it: ComInit
// opens and configures it (115200 baud, 8 data bits, no parity, 1 stop bit,
// no flow control), ComSend writes one host frame. The device name is the
// serial device pattern of the installation ("/dev/ttyS%1" by default) with
// gisCOM in place of %1.

#include <QString>

class Posix_QextSerialPort;

// The one serial port object of the process, created by ComInit.
extern Posix_QextSerialPort* gpCom;

// The device name for the serial port number `number`.
QString ioBoardDeviceName(int number);

// Creates (or re-targets) gpCom and opens it; a crash writes to it
// (ComPrepareCrashWord). An open failure is logged and
// returned; the port then stays closed and ComSend fails until it is opened.
bool ComInit();

// Opens gpCom again with the same settings (after ComInit, when it failed or
// the line was lost). Logs a failure only when logFailure is set.
bool ComReopen(bool logFailure);

// One host frame from the low byte of command and the low 16 bits of value,
// written with one write call; false when the port is closed or the write failed.
bool ComSend(int command, int value);

// The word a crash of the program leaves at the board (CrashWrite), and the
// one its sentinel writes when the monitor can no longer act (SentinelLink):
// one frame for both, made now, so that either only writes it.
void ComPrepareCrashWord(int word);

// The safe word (the output word with the clamp interlock on) as a word of
// its own: the board's first word once the port is open, and its last word
// at the program's end. The line gets at most kSafeWordWriteMs for each wait
// to take the frame, so a stuck line cannot hold the caller. Only while no
// other thread writes the port (before the polling thread starts, or on it).
// Logged with `occasion` either way; false when it was not sent.
enum class SafeWordPlace { First, Last };
constexpr int kSafeWordWriteMs = 100;
bool ComSendSafeWord(int word, SafeWordPlace place, const QString& occasion);
