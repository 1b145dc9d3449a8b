#pragma once
// Puts the camera drivers of this build at discovery's disposal: each make's
// prototype factory under its bit, so that CheckCameraID searches the makes
// in their fixed order. Called once at start-up, before discovery.

#include <QString>

void RegisterCameraDrivers();

// The simulated devices that stand in for the makers' cameras, read from
// the layout file of the installation folder when there is one (see
// VirtualCameraBus::load). Returns the number of devices plugged.
int LoadSimulatedCameraLayout(const QString& path);
