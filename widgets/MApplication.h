#pragma once
// The program's one QApplication. It sees every event before any widget
// does and applies the touch rules of TouchGate.

#include <QApplication>

class TouchGate;

class MApplication : public QApplication {
public:
    MApplication(int& argc, char** argv);
    ~MApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Stops a running long press (the network-settings screens call it).
    void manualStopTscTimeup();

    TouchGate* touchGate() const { return gate_; }

    static MApplication* _instance;

private:
    TouchGate* gate_ = nullptr;
};
