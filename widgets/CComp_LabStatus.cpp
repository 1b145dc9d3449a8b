/*
 * Shows a state by swapping a running animation and two still pictures in one label, starting out
 * busy.
 */
#include "widgets/CComp_LabStatus.h"

#include <QMovie>

CComp_LabStatus::CComp_LabStatus(QWidget* parent)
    : QLabel(parent),
      busyMovie_(new QMovie(QStringLiteral(":/wait.gif"), QByteArray(), this)),
      donePicture_(QStringLiteral(":/right.png")),
      failedPicture_(QStringLiteral(":/error.png"))
{
    setFixedSize(35, 35);
    setStatus(Busy);
}

void CComp_LabStatus::setStatus(STATUS status)
{
    switch (status) {
    case Busy:
        setMovie(busyMovie_);
        busyMovie_->start();
        break;
    case Failed:
        // Stopped so that the animation does not keep running unseen behind the picture.
        busyMovie_->stop();
        setPixmap(failedPicture_);
        break;
    case Done:
        busyMovie_->stop();
        setPixmap(donePicture_);
        break;
    }
    status_ = status;
    // Setting a status also reveals a label that was hidden.
    show();
}
