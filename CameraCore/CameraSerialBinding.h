#pragma once
// The serial binding: which camera (by its identity text) takes which camera
// number at the next start. SaveSN writes the eight rows "serialNB0" ..
// "serialNB7" of table sysparam in SN.db (connection "dbT") and gSerialNB.
//
// The binding needs two things owned by higher layers, handed in here:
// the camera number chosen for each camera view (gCamNO of the camera-slot
// screen) and the identity of the camera each open view shows.

#include <QByteArray>

#include <functional>

// clear = 0: every open camera view i (below numCamera) stores the identity
// of its camera under camera number gCamNO[i]; all other numbers get "0".
// Any other value: every number gets "0". Writes the eight rows in one
// transaction with bound values (an identity is data, never SQL) and, once
// SN.db was written, one operation-record line "Save SN %1: %2" per number
// below numCamera; nothing is recorded when it was not.
void SaveSN(int clear);

// The camera numbers chosen per view (8 entries, read when SaveSN runs);
// null: view i keeps number i.
void SetCameraSlotTable(const int* table);
// The identity bytes (up to the zero) of the camera of open view i.
void SetViewIdentitySource(std::function<QByteArray(int view)> source);
