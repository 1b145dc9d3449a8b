#pragma once
// The Linux input-device list, read to count the USB cameras and to find the
// webcam that face recognition reserves (so that the USB camera driver
// leaves it alone). The list is copied into the file "devices" of the
// working directory by CheckUSBCameraNum; FaceDetectDeviceId reads that copy.

#include <QString>

#include <functional>

// Copies <proc>/bus/input/devices to "devices" and counts its lines that
// name a camera ("Camera" or "WebCam", case ignored); 0 when the copy cannot
// be read.
int CheckUSBCameraNum();

// Position of the face webcam among the camera devices of "devices", found by
// the vendor and product ids of the face settings; -1 when it is not listed
// or the file cannot be read.
int FaceDetectDeviceId();

// The face settings' "vid" and "pid" texts; installed by the face module
// (which creates its settings object on first use). Without it no face
// webcam is known.
void SetFaceCameraIdSource(std::function<void(QString& vid, QString& pid)> source);
