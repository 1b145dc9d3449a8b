#pragma once
// The state of the remote-monitor link as the operator reads it: the text
// for a value of the send gate (ZAF_NETMN::isAllowSnd), or the text that the
// helper program takes connections but does not answer.

#include <QString>

// The helper program accepts the link but has not answered its heartbeats.
constexpr int kTextHelperSilent = 720;

// Text id: -1 "Networking program not started", -2 "Unsuccessful
// communication with PPy", -3 "Failed to connect to the server", -4 "This
// machine is not registered on the server", anything else "Connection
// successful"; kTextHelperSilent while the helper does not answer.
int remoteLinkStateTextId(int gate, bool helperSilent = false);
// That text in the current language.
QString remoteLinkStateText(int gate, bool helperSilent = false);
// Adds the link's own rows to the text table where they are missing.
void installRemoteLinkTexts();
