#pragma once
// The face dialog: the camera picture with the result text, in the
// management view (recognise, enrol, delete, clear, close) or the
// verification view (picture and the way out to the password), as the face
// store's `mode` says when the dialog is made.

#include <QDialog>
#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

class ColorButton;
class FaceFeatureData;

class useCamera : public QDialog {
    Q_OBJECT
public:
    explicit useCamera(QWidget* parent, FaceFeatureData* store = nullptr);

    QString resultText() const { return result_; }
    const QImage& currentFrame() const { return frame_; }
    // The view's buttons, in the order of the column (management) or the
    // password button alone (verification).
    QList<ColorButton*> buttons() const { return buttons_; }

signals:
    void closeFaceWgt();

public slots:
    // Copies the frame's pixels: the worker reuses its frame.
    void changeShow(cv::Mat frame);
    void showResult(QString text);
    void clearResult();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onRecognise();
    void onEnrol();
    void onDelete();
    void onClear();
    ColorButton* addButton(const QString& text, int x, int y, int w, int h);

    FaceFeatureData* store_;
    QImage frame_;
    QString result_;
    QList<ColorButton*> buttons_;
};
