#pragma once
// The names of the IO board's configurable terminals and of the machine
// functions that can be wired to them, in the four languages (columns as in
// the text table: simplified Chinese, English, traditional Chinese,
// Japanese). A terminal's function is stored as the row of its function.

#include <QString>

constexpr int kIoTerminals = 8;       // configurable input terminals, and output terminals
constexpr int kInputFunctions = 16;   // rows of gInName
constexpr int kOutputFunctions = 14;  // rows of gOutName

extern const char* const gCustomInputName[kIoTerminals][4];
extern const char* const gCustomOutputName[kIoTerminals][4];
extern const char* const gInName[kInputFunctions][4];
extern const char* const gOutName[kOutputFunctions][4];

namespace IoTerminalNames {

// The text of a row in the current language (gLan); empty for a row outside the table.
QString inputTerminal(int terminal);
QString outputTerminal(int terminal);
QString inputFunction(int function);
QString outputFunction(int function);

// A stored function that names no row becomes row 0, with a logged error.
int checkedInputFunction(int function, int parameter);
int checkedOutputFunction(int function, int parameter);

} // namespace IoTerminalNames
