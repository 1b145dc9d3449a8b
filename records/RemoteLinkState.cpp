/*
 * Maps the link's gate value to a text id and looks it up in the text table, after adding the one
 * row the link brings itself.
 */
#include "records/RemoteLinkState.h"

#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"

int remoteLinkStateTextId(int gate, bool helperSilent)
{
    // Silence outranks the gate: gate -3 with a silent helper gives 720, not 604.
    if (helperSilent)
        return kTextHelperSilent;
    switch (gate) {
    case -1: return 605;
    case -2: return 603;
    case -3: return 604;
    case -4: return 606;
    default: return 607;
    }
}

void installRemoteLinkTexts()
{
    static const TextTableRow kRows[] = {{kTextHelperSilent, "联网程序无应答", "Networking program does not answer",
                                          "連網程式無回應", "ネットワークプログラムが応答しません"}};
    addTextRows(kRows, 1);
}

QString remoteLinkStateText(int gate, bool helperSilent)
{
    installRemoteLinkTexts();
    return tr_id(remoteLinkStateTextId(gate, helperSilent));
}
