#pragma once
// A styled progress dialog in the dark dialog look.

#include <QProgressDialog>

class CComp_ProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    explicit CComp_ProgressDialog(QWidget* parent);
};
