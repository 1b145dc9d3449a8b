#pragma once
// A styled progress dialog in the dark dialog look.

#include <QProgressDialog>

#include <functional>

class CComp_ProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    explicit CComp_ProgressDialog(QWidget* parent);

    // Shows the dialog for a job: `label`, no cancel button, a wide bar at 0.
    void showWork(const QString& label);
    static constexpr int kWorkWidth = 560;

    // Reports progress in percent (0 to 100); callable from any thread.
    using Progress = std::function<void(int percent)>;
    // Runs `work` on a worker thread of the wait dialog's pool while a
    // progress dialog with `label` shows the figure the work reports, and
    // returns the work's result once it has returned. The screen keeps
    // painting and the cycle goes on meanwhile; the dialog has no cancel.
    static bool runWork(const QString& label, const std::function<bool(const Progress&)>& work, QWidget* parent);
};
