/*
 * Defines the kit's shared pointers, which are null until something assigns them.
 */
#include "widgets/KitGlobals.h"

NumberInput* gpNumPad = nullptr;
NumCharInput* gpNumCharPad = nullptr;
WarnBox* gpWarnBox = nullptr;
ChooseBox* gpChooseBox = nullptr;
PasswordBox* gpPasswordBox = nullptr;
QPointer<QDialog> gpNetDialog;
