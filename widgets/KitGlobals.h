#pragma once
// Shared instances of the widget kit. The main window creates them; the kit
// re-creates a pad that has been destroyed.

#include <QDialog>
#include <QPointer>

class ChooseBox;
class NumberInput;
class NumCharInput;
class PasswordBox;
class WarnBox;

extern NumberInput* gpNumPad;       // the on-screen number pad
extern NumCharInput* gpNumCharPad;  // the on-screen keyboard
extern WarnBox* gpWarnBox;          // the shared message box
extern ChooseBox* gpChooseBox;      // the shared yes/no box (750 x 370)
extern PasswordBox* gpPasswordBox;  // the shared login box

// The open network settings dialog, into which edits with flag 0x20 place
// their pad. Tracked, so it reads null once the dialog is destroyed.
extern QPointer<QDialog> gpNetDialog;
