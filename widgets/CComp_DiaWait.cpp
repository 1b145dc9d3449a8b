#include "widgets/CComp_DiaWait.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {
constexpr int kMinimumShowMs = 100;
} // namespace

QThreadPool& CComp_DiaWait::workPool()
{
    struct Pool : QThreadPool {
        Pool() { setMaxThreadCount(4); }
    };
    static Pool pool;
    return pool;
}

CComp_DiaWait::CComp_DiaWait(std::function<void()> function, QWidget* parent)
    : QDialog(parent), function_(std::move(function))
{
    setFixedSize(64, 64);
    auto* label = new QLabel(this);
    label->setPixmap(QPixmap(QStringLiteral("./images/wait.png")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    future_ = QtConcurrent::run(&workPool(), [this]() {
        QThread::msleep(kMinimumShowMs);
        if (function_)
            function_();
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    });
}

CComp_DiaWait::~CComp_DiaWait()
{
    future_.waitForFinished();
}

void CComp_DiaWait::showWhile(const std::function<void()>& work)
{
    CComp_DiaWait wait(nullptr, nullptr);
    wait.show();
    // The spinner is painted before the GUI thread turns to the work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (work)
        work();
}

void CComp_DiaWait::finish()
{
    workDone_ = true;
    if (isVisible())
        accept();
}

void CComp_DiaWait::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The work may have ended before the dialog was shown (its notice then
    // found nothing to close): close as soon as the dialog's loop runs.
    if (workDone_)
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
}
