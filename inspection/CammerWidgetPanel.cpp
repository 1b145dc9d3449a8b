// Region editing by touch and the region parameter panel of the camera view
// come with the region editor; until then the panel's controls, which the
// view creates hidden, change nothing.

#include "inspection/CammerWidget.h"

void CammerWidget::SavePolygon() {}
void CammerWidget::SlotCopyArea(QPoint) {}
void CammerWidget::CopyPara() {}
void CammerWidget::SlotMinWH(int) {}
void CammerWidget::SlotSensitivity(int) {}
void CammerWidget::SlotArea(int) {}
void CammerWidget::SlotOutN(int) {}
void CammerWidget::SlotChangeFunc() {}
void CammerWidget::SlotChangeParaShow() {}
void CammerWidget::SlotChangeObject() {}
void CammerWidget::SlotAdd10() {}
void CammerWidget::SlotAdd1() {}
void CammerWidget::SlotSub1() {}
void CammerWidget::SlotSub10() {}
void CammerWidget::SlotSize(int) {}
void CammerWidget::SlotNextROI() {}
void CammerWidget::SlotMove(int, int) {}
void CammerWidget::SlotMoveT() {}
void CammerWidget::SlotMoveB() {}
void CammerWidget::SlotMoveL() {}
void CammerWidget::SlotMoveR() {}
void CammerWidget::SlotMoveAll() {}
