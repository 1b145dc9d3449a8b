#pragma once
// A 35 x 35 status icon: done (tick), busy (animation) or failed (error).

#include <QLabel>
#include <QPixmap>

class QMovie;

class CComp_LabStatus : public QLabel {
public:
    enum STATUS { Done = 0, Busy = 1, Failed = 2 };

    explicit CComp_LabStatus(QWidget* parent = nullptr);

    void setStatus(STATUS status);
    STATUS status() const { return status_; }
    QMovie* busyMovie() const { return busyMovie_; }

private:
    STATUS status_ = Busy;
    QMovie* busyMovie_;
    QPixmap donePicture_;
    QPixmap failedPicture_;
};
