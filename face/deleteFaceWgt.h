#pragma once
// Picks one enrolled face and deletes it after a yes/no question; accepted
// when the face was deleted, rejected when the deletion failed or on cancel.

#include <QDialog>

class ColorButton;
class ComboBox;
class FaceFeatureData;

class deleteFaceWgt : public QDialog {
    Q_OBJECT
public:
    explicit deleteFaceWgt(QWidget* parent, FaceFeatureData* store = nullptr);

    ComboBox* selector() const { return selector_; }
    ColorButton* deleteButton() const { return delete_; }
    ColorButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onDelete();

    FaceFeatureData* store_;
    ComboBox* selector_ = nullptr;
    ColorButton* delete_ = nullptr;
    ColorButton* cancel_ = nullptr;
};
