#pragma once
// Texts of the password change beyond the common text table, in the four
// languages. Installed into gaLanStr before the change shows one (rows
// already filled are left alone).

constexpr int kTextPasswordTooLong = 760;  // the new password is longer than the record's 99 bytes
constexpr int kTextPasswordHoldsNul = 789; // the new password holds a NUL character

void installPasswordTexts();
