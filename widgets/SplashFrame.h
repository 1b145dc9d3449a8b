#pragma once
// The start-up splash: a rounded panel with a progress bar and one status
// line, stepped by the start-up until 100. SplashFrameInit is the plain
// variant with a bar only and a fixed pause per step.

#include <QPointer>
#include <QSplashScreen>
#include <QString>

class QDialog;
class QProgressBar;

class SplashFrame : public QSplashScreen {
public:
    SplashFrame();

    static QString getStyle();

    // One start-up step: a non-empty text replaces the status line; the bar
    // shows the highest percentage so far (clamped to 0..100); 100 or more
    // removes the panel and ends the stepping.
    void flushstep(int percent, QString text);

    int shownValue() const { return highest_; }

private:
    QPointer<QDialog> panel_;
    QPointer<QProgressBar> bar_;
    int highest_ = 0;
};

class SplashFrameInit : public QSplashScreen {
    Q_OBJECT
public:
    SplashFrameInit();

    void flush();
    void flushstep(int percent);
    void flushstep_plus(int delta);

    int value() const { return value_; }

private:
    void showValue(int value);
    QProgressBar* bar_ = nullptr;
    int value_ = 0;
};
