#include "widgets/KitGlobals.h"

NumberInput* gpNumPad = nullptr;
NumCharInput* gpNumCharPad = nullptr;
QPointer<QDialog> gpNetDialog;
