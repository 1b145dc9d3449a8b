#pragma once
// The texts of face login: the face dialogs, the menu bar's face button, the
// settings screen's face controls and the main window's request to verify.
// Rows of their own beside the common text table, in the four languages; the
// table gets them with its common rows, and the first text asked for adds
// them where the table was filled without them.

#include <QString>

namespace faceTexts {

enum Id : int {
    kTitle = 681,
    kNoFace,
    kNotEnrolled,
    kSuccess,
    kAlreadyEnrolled,
    kEnrolled,
    kEnrolFailed,
    kAskEnrol,
    kModelUnavailable,
    kRecognise,
    kEnrol,
    kRemove,
    kClear,
    kClose,
    kUsePassword,
    kCancel,
    kLimitReached,
    kNoneEnrolled,
    kDeleted,
    kAskClear,
    kCleared,
    kClearFailed,
    kFaceItem,
    kAskDelete,
    kDeleteTitle,
    kNoCamera,
    kVerifyFirst,
    kVerifyButton,
    kLogOut,
    kEnableFaceLogin,
    kEnrolNoSpace,
    kDeleteFailed,
    kLast = kDeleteFailed
};

// Adds the rows to the text table where they are missing.
void install();
// The text of `id` in the language in use.
QString text(Id id);

inline QString title() { return text(kTitle); }
inline QString noFace() { return text(kNoFace); }
inline QString notEnrolled() { return text(kNotEnrolled); }
inline QString success() { return text(kSuccess); }
inline QString alreadyEnrolled() { return text(kAlreadyEnrolled); }
inline QString enrolled() { return text(kEnrolled); }
inline QString enrolFailed() { return text(kEnrolFailed); }
// The face could not be stored: the disk is full.
inline QString enrolNoSpace() { return text(kEnrolNoSpace); }
// The face file could not be removed.
inline QString deleteFailed() { return text(kDeleteFailed); }
inline QString askEnrol() { return text(kAskEnrol); }
// The descriptor models could not be loaded: face login falls back to the password.
inline QString modelUnavailable() { return text(kModelUnavailable); }

inline QString recognise() { return text(kRecognise); }
inline QString enrol() { return text(kEnrol); }
inline QString remove() { return text(kRemove); }
inline QString clear() { return text(kClear); }
inline QString close() { return text(kClose); }
inline QString usePassword() { return text(kUsePassword); }
inline QString cancel() { return text(kCancel); }
inline QString limitReached() { return text(kLimitReached); } // %1: the most faces
inline QString noneEnrolled() { return text(kNoneEnrolled); }
inline QString deleted() { return text(kDeleted); }
inline QString askClear() { return text(kAskClear); }
inline QString cleared() { return text(kCleared); }
inline QString clearFailed() { return text(kClearFailed); }
inline QString faceItem() { return text(kFaceItem); }   // %1: the face's number
inline QString askDelete() { return text(kAskDelete); } // %1: the face's number
inline QString deleteTitle() { return text(kDeleteTitle); }
inline QString noCamera() { return text(kNoCamera); }
// The main window while face login is on and nobody is verified.
inline QString verifyFirst() { return text(kVerifyFirst); }
// The menu bar's face button, before and after a verification.
inline QString verifyButton() { return text(kVerifyButton); }
inline QString logOut() { return text(kLogOut); }
// The settings screen's check box for face login.
inline QString enableFaceLogin() { return text(kEnableFaceLogin); }

} // namespace faceTexts
