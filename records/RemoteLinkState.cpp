#include "records/RemoteLinkState.h"

#include "startup/Globals.h"

int remoteLinkStateTextId(int gate)
{
    switch (gate) {
    case -1: return 605;
    case -2: return 603;
    case -3: return 604;
    case -4: return 606;
    default: return 607;
    }
}

QString remoteLinkStateText(int gate)
{
    return tr_id(remoteLinkStateTextId(gate));
}
