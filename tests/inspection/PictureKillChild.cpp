// picture_kill_child <operation> <installation folder> <step>: builds the
// view of one camera in the folder (which loads its pictures), runs one
// picture operation and kills itself (SIGKILL, by its own process id) once
// the given step that changes a stored file is done; with step 0 it runs to
// the end and prints "steps <n>". Operations:
//   retrain   the re-train picture of the mould detection (the frame becomes
//             its template 0),
//   add       the frame added as template 2 of detection 1 ("Add As Temp"),
//   resample  re-sampling of both detections: the extra templates go, the
//             ignore masks are cleared, the frame becomes each reference.

#include "inspection/CammerWidget.h"
#include "tests/inspection/PictureKillRig.h"
#include "tests/support/KillAtStep.h"

#include <QApplication>
#include <QDir>

#include <algorithm>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4 || !QDir::setCurrent(QString::fromLocal8Bit(argv[2])))
        return 2;
    const QByteArray op(argv[1]);
    PictureKillRig::Globals globals;
    CammerWidget* view = globals.makeView();
    if (!view->cameraOpened)
        return 3;
    PictureKillRig::Globals::deliver(PictureKillRig::newFrame());
    view->UpdateImage();
    KillAtStep::arm(argv[3]);

    bool ok = true;
    if (op == "retrain") {
        view->SaveReTrainImage(1);
        ok = !view->picturesDamaged();
    } else if (op == "add") {
        view->templates[0][2] = view->rawFrame;
        ok = view->storeTemplate(0, 2);
    } else if (op == "resample") {
        for (int d = 0; d < 2; ++d) {
            view->dropExtraTemplates(d);
            std::fill(view->ignoreMask[d].begin(), view->ignoreMask[d].end(), uchar(0));
            ok = view->SaveIgnorePoint(d) && ok;
            view->newReference[d] = 1;
            view->SaveReTrainImage(d);
        }
    } else {
        return 2;
    }
    KillAtStep::disarm();
    KillAtStep::printSteps();
    delete view;
    return ok ? 0 : 1;
}
