#pragma once
// The two ways the face dialog is opened (GUI thread).

// Face management from the system operations: enrol, delete and clear
// faces. Returns when the dialog has been closed; false when no face camera
// could be opened (the caller reports "no camera found").
bool OpenFaceManagement();

// One face verification of the operator: true when a face matched, false
// when the operator chose the password, the models are unavailable or no
// face camera could be opened ("no camera found" is shown then).
bool VerifyOperatorFace();
