#pragma once
// A message with Cancel and OK in the dark dialog look.

#include <QDialog>
#include <QString>

class CComp_SimpMsgBox : public QDialog {
    Q_OBJECT
public:
    CComp_SimpMsgBox(const QString& text, QWidget* parent);
};
