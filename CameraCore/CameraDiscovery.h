#pragma once
// Camera discovery at start-up: every make selected in gUseCameraType is
// asked for its connected cameras, in a fixed order; the cameras land in
// cameraList, one prototype driver per searched make in cameraInterfaceMap,
// and the makes that found cameras in cameraTypeList. Then cameraList is put
// in the order of the serial numbers saved in SN.db (gSerialNB), so that the
// cameras whose serials were saved take the first camera numbers, in the
// order of their saved numbers.
//
// Each make's driver supplies its prototype through a factory registered
// under the make's bit; a make without a driver in this build finds nothing.

#include "CameraCore/CameraInterface.h"

#include <QString>

#include <functional>

// Makes to search, as bits; the main window sets 700 (0x2BC) before discovery.
extern int gUseCameraType;

enum CameraMakeBit : int {
    CAMERA_MAKE_HIK = 0x08,      // Hikvision industrial cameras
    CAMERA_MAKE_MIND = 0x04,     // MindVision cameras
    CAMERA_MAKE_ANALOG = 0x20,   // USB cameras
    CAMERA_MAKE_ZUVO = 0x80,     // network smart cameras
    CAMERA_MAKE_DO3THINK = 0x200 // Do3think cameras
};

// Makes a new prototype driver of one make, in its default state.
using CameraPrototypeFactory = std::function<CameraInterface*()>;

// Sets the factory of the make with that bit (one of CameraMakeBit); an
// empty factory removes it. False for a bit that names no make.
bool RegisterCameraMake(int bit, CameraPrototypeFactory factory);
bool HasCameraMake(int bit);

// The whole discovery; called once by the main window's constructor.
void CheckCameraID();

// Search one make: its prototype's FindCameras() appended to cameraList, a
// cameraTypeList entry when it found any, the prototype registered under its
// key whether or not it found any. Always true.
bool findHikCamera();
bool findMindCamera();
bool findAnalogCameraUseOpencv();
bool findZuvoCamera();
bool findDo3ThinkCamera();

// Re-orders cameraList by gSerialNB: for k = 7 down to 0 every camera whose
// identity equals entry k moves to the front. An empty entry matches every
// camera without an identity.
void sortCamera();

// Count of the first cameraTypeList entry with that driver key; 0 when none.
int getCameraTypeCount(QString iid);
