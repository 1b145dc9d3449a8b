#pragma once
// The state of the remote-monitor link as the operator reads it: the text
// for a value of the send gate (ZAF_NETMN::isAllowSnd).

#include <QString>

// Text id: -1 "Networking program not started", -2 "Unsuccessful
// communication with PPy", -3 "Failed to connect to the server", -4 "This
// machine is not registered on the server", anything else "Connection
// successful".
int remoteLinkStateTextId(int gate);
// That text in the current language.
QString remoteLinkStateText(int gate);
