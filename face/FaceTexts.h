/*
 * Hands the face dialogs their wording through inline functions, each building its QString from a
 * literal, so several sources can include them without clashing at link time. Some texts hold a %1
 * that the caller must fill with arg() before showing them.
 */
#pragma once
// The face dialogs' own texts: fixed Chinese texts, the same in every
// language setting.

#include <QString>

namespace faceTexts {

inline QString title() { return QStringLiteral("人脸识别"); }
inline QString noFace() { return QStringLiteral("未找到人脸"); }
inline QString notEnrolled() { return QStringLiteral("人脸未注册"); }
inline QString success() { return QStringLiteral("成功"); }
inline QString alreadyEnrolled() { return QStringLiteral("人脸已注册"); }
inline QString enrolled() { return QStringLiteral("注册成功"); }
inline QString enrolFailed() { return QStringLiteral("注册失败"); }
inline QString askEnrol() { return QStringLiteral("检测到人脸是否进行注册"); }
// The descriptor models could not be loaded: face login falls back to the password.
inline QString modelUnavailable() { return QStringLiteral("人脸模型不可用，请使用密码"); }

inline QString recognise() { return QStringLiteral("识别"); }
inline QString enrol() { return QStringLiteral("注册"); }
inline QString remove() { return QStringLiteral("删除"); }
inline QString clear() { return QStringLiteral("清空"); }
inline QString close() { return QStringLiteral("关闭"); }
inline QString usePassword() { return QStringLiteral("启用密码"); }
inline QString cancel() { return QStringLiteral("取消"); }
// %1 takes the number of people at which enrolment stops; without arg() the marker itself would be
// displayed.
inline QString limitReached() { return QStringLiteral("人脸注册已达上限%1人无法注册"); }
inline QString noneEnrolled() { return QStringLiteral("暂无注册人脸"); }
inline QString deleted() { return QStringLiteral("删除成功"); }
inline QString askClear() { return QStringLiteral("确定清空人脸库"); }
inline QString cleared() { return QStringLiteral("清空成功"); }
inline QString clearFailed() { return QStringLiteral("清空失败"); }
// The two leading spaces are part of the text, so arg(3) gives "  人脸3" with its indent.
inline QString faceItem() { return QStringLiteral("  人脸%1"); }
// Filled with the number of the chosen face: arg(3) asks "确定删除人脸3".
inline QString askDelete() { return QStringLiteral("确定删除人脸%1"); }
inline QString deleteTitle() { return QStringLiteral("人脸删除"); }
inline QString noCamera() { return QStringLiteral("未找到摄像头"); }

} // namespace faceTexts
