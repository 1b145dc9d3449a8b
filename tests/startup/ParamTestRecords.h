#pragma once
// Sample parameter records for the storage tests and the crash-test child.

#include "startup/WizardPara.h"

#include <QMap>
#include <QString>

// A record that survives save + load unchanged byte for byte: every stored
// field is set from `seed` inside its repair range and the mode-dependent
// fields are derived. Sets gLan as the record's language.
WizardPara sampleRecord(int seed, int mode);

// The 21 row texts that saving `rec` writes, by row name.
QMap<QString, QString> rowTextsOf(const WizardPara& rec);
