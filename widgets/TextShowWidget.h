#pragma once
// A closable text panel (560 x 300): the owner writes into its text view;
// the close button reports sigHideWidget() and hides the panel.

#include <QWidget>

class QPushButton;
class QTextBrowser;

class TextShowWidget : public QWidget {
    Q_OBJECT
public:
    explicit TextShowWidget(QWidget* parent = nullptr);

    QTextBrowser* textBrowser() const { return textBrowser_; }
    QPushButton* closeButton() const { return closeButton_; }

signals:
    void sigHideWidget();

private:
    QTextBrowser* textBrowser_;
    QPushButton* closeButton_;
};
