// The region editor's template library: showing and browsing the stored
// templates, the last NG pictures and the OK/NG record pictures, adding the
// shown picture as a template and deleting templates.

#include "inspection/DrawROIWidget.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerWidget.h"
#include "inspection/RecordPictures.h"
#include "inspection/RegionEditorHost.h"
#include "platform/SmallFile.h"
#include "Static/PixelConvert.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/ComboBox.h"
#include "widgets/PasswordDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

#include <algorithm>

namespace {

QString templatePath(int c, int d, int n)
{
    return QStringLiteral("./cammer%1%2/template%3.bmp").arg(c + 1).arg(d + 1).arg(n);
}

bool validDetection(int d)
{
    return d >= 0 && d < std::clamp(gDNum, 0, 8);
}

} // namespace

void DrawROIWidget::GetTempTIme(int c, int d, int n)
{
    const QFileInfo file(templatePath(c, d, n));
    gTempTime = file.exists() ? file.lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")) : QString();
}

void DrawROIWidget::showTemplate(CammerWidget& v)
{
    const int d = window_->editDetection;
    const int t = v.templateShown;
    if (!validDetection(d) || t < 0 || t >= int(v.templates[d].size()))
        return;
    const std::vector<uchar>& picture = v.templates[d][t];
    v.showStill(picture);
    GetTempTIme(window_->shownCamera, d, t);
    if (gisColor && int(picture.size()) >= v.pixelCount * 4 && int(v.reducedImage.size()) >= v.pixelCount) {
        int* pixels = reinterpret_cast<int*>(const_cast<uchar*>(picture.data()));
        if (gisGrayHue)
            RGBA2Gray(v.reducedImage.data(), pixels, v.imageWidth, v.imageHeight);
        else
            RGBA2Hue(v.reducedImage.data(), pixels, v.imageWidth, v.imageHeight);
    }
    v.update();
}

void DrawROIWidget::SlotTempLast()
{
    browse(-1);
}

void DrawROIWidget::SlotTempNext()
{
    browse(1);
}

void DrawROIWidget::browse(int step)
{
    CammerWidget* v = shownView();
    const int d = window_->editDetection;
    if (!v || v->templateShown < 0 || v->templateShown >= gTempNum || !validDetection(d))
        return;
    switch (gSource) {
    case 0: {
        const int slotCount = std::min(gTempNum, int(v->templateValid[d].size()));
        int t = v->templateShown;
        for (int k = 0; k < slotCount; ++k) {
            t = (t + step + slotCount) % slotCount;
            if (v->templateValid[d][t] == 1) {
                v->templateShown = t;
                showTemplate(*v);
                return;
            }
        }
        break;
    }
    case 1:
        v->update();
        break;
    case 2: {
        const int n = std::min(v->ngFrameNext[d], int(CammerWidget::kNgFrames));
        if (n <= 0)
            v->ngFrameShown = 0;
        else
            v->ngFrameShown = (std::clamp(v->ngFrameShown, 0, n - 1) + step + n) % n;
        v->showStill(v->ngFrames[d][v->ngFrameShown]);
        v->update();
        break;
    }
    case 3:
    case 4: {
        RecordPictures& pictures = recordPictures();
        if (pictures.pictureCount <= 0)
            return;
        pictures.pictureIndex = (std::clamp(pictures.pictureIndex, 0, pictures.pictureCount - 1) + step
                                 + pictures.pictureCount)
            % pictures.pictureCount;
        LoadPic();
        v->update();
        break;
    }
    default:
        break;
    }
}

void DrawROIWidget::LoadPic()
{
    RecordPictures& pictures = recordPictures();
    pictures.pictureCamera = cameraBox->currentIndex();
    if (pictures.pictureCamera < 0 || pictures.pictureCamera >= numCamera)
        pictures.pictureCamera = 0;
    pictures.pictureDetection = detectBox->currentIndex();
    if (!validDetection(pictures.pictureDetection))
        pictures.pictureDetection = 0;
    QFileInfoList files;
    if (host_) {
        const QDir folder(host_->recordFolder(pictures.pictureCamera, pictures.pictureDetection, pictures.pictureOK));
        files = folder.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
    }
    pictures.pictureCount = int(files.size());
    if (files.isEmpty()) {
        pictures.pictureIndex = 0;
        pictures.pictureName.clear();
        return;
    }
    pictures.pictureIndex = std::clamp(pictures.pictureIndex, 0, pictures.pictureCount - 1);
    const QFileInfo& file = files[pictures.pictureIndex];
    pictures.pictureName = file.fileName().chopped(4);
    const QImage picture(file.absoluteFilePath());
    if (picture.isNull())
        qWarning().noquote() << "record picture" << file.absoluteFilePath() << "cannot be read";
    else
        pictures.picture = picture;
}

int DrawROIWidget::templateSlotFor(CammerWidget& v, int d)
{
    const int slotCount = std::min(gTempNum, int(v.templateValid[d].size()));
    if (v.templateCount[d] < gTempNum) {
        for (int t = 0; t < slotCount; ++t) {
            if (v.templateValid[d][t] == 0)
                return t;
        }
        qWarning() << "camera" << v.cameraNo + 1 << "detection" << d + 1 << "counts" << v.templateCount[d]
                   << "templates but has no free slot: the oldest file is replaced";
    }
    // Library full: the oldest file other than the reference template.
    const QDir folder(v.detectionFolder(d));
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("template*.bmp")}, QDir::Files,
                                                     QDir::Time | QDir::Reversed);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (name == QLatin1String("template0.bmp"))
            continue;
        bool ok = false;
        const int number = name.mid(8, name.size() - 12).toInt(&ok);
        if (!ok || number <= 0) {
            qWarning().noquote() << "template library" << folder.path() << ": file" << name << "is not a template";
            continue;
        }
        if (number >= gTempNum) {
            // Left from a larger library: it goes, and the last slot is reused.
            if (QFile::remove(file.absoluteFilePath()))
                SmallFile::syncFolder(file.absolutePath());
            return gTempNum - 1;
        }
        return number;
    }
    return -1;
}

void DrawROIWidget::SlotAddTemp()
{
    const bool alarmLive = alarmState() && gSource == 1;
    CammerWidget* v = shownView();
    const int shown = window_->shownCamera;
    if (alarmLive) {
        if (shown == numCamera || (v && v->resultOK != 0)) {
            message(107);
            return;
        }
        if (host_ && !host_->safetyDoorOpened() && param(144) != 0) {
            message(195);
            return;
        }
    }
    if (gTempNum <= 1) {
        message(258);
        return;
    }
    static PasswordDialog* dialog = nullptr;
    if (!accessGranted(142, dialog))
        return;
    const int d = alarmLive ? window_->currentDetect : window_->editDetection;
    if (!ask(tr_id(108)))
        return;
    // In the alarm the template clears it through the re-check, which saves
    // the drawing first: a save that fails stops here, nothing added.
    if (alarmLive && !SlotSaveData())
        return;
    const bool sourceFits = alarmState() ? (gSource == 1 || gSource == 2)
        : window_->showState == 3       ? gSource == 2
                                        : true;
    v = shownView();
    if (!v || !sourceFits || !validDetection(d) || !validDetection(window_->editDetection))
        return;
    const int slot = templateSlotFor(*v, d);
    if (slot < 0 || slot >= int(v->templates[d].size())) {
        // Nothing may be replaced: the library stays as it is.
        qWarning() << "camera" << shown + 1 << "detection" << d + 1
                   << ": the template library is full and holds no replaceable file; nothing added";
        return;
    }
    const std::vector<uchar>& source = gSource == 1 ? v->workImage
                                                    : v->ngFrames[window_->editDetection][v->ngFrameShown];
    std::vector<uchar>& target = v->templates[d][slot];
    if (source.size() != target.size()) {
        qWarning() << "camera" << shown + 1 << ": the picture to add has no frame; template" << slot << "kept";
        return;
    }
    // The file first: a picture that cannot be written is not added, and
    // the library in memory stays what the disk holds.
    const std::vector<uchar> previous = target;
    target = source;
    if (!v->storeTemplate(d, slot)) {
        target = previous;
        v->tellPictureNotSaved();
        return;
    }
    window_->InsertRecord(tr_id(109).arg(shown + 1));
    if (v->templateValid[d][slot] == 0 && v->templateCount[d] < gTempNum) {
        v->templateValid[d][slot] = 1;
        ++v->templateCount[d];
    }
    ZAF_NETMN::getInstance()->syncTempList(
        QJsonObject{{QStringLiteral("camera"), v->cameraNo}, {QStringLiteral("detect"), d}});
    if (gSource == 1) {
        const int k = window_->currentDetect;
        if (v->engine)
            v->engine->VarTrain(k);
        v->noCheck[d] = true;
        if (k >= 0 && k < 8 && window_->pictureCodes[shown][k] == 3)
            window_->pictureCodes[shown][k] = 5;
        SlotReCheck();
    } else {
        retrainPending[shown] = true;
    }
}

void DrawROIWidget::SlotTempDeleteCur()
{
    CammerWidget* v = shownView();
    if (!v)
        return;
    if (v->templateShown == 0) {
        message(68);
        return;
    }
    if (!ask(tr_id(69)))
        return;
    v = shownView();
    const int d = window_->editDetection;
    if (!v || !validDetection(d))
        return;
    const int t = v->templateShown;
    if (t <= 0 || t >= int(v->templateValid[d].size()) || v->templateValid[d][t] != 1)
        return;
    const int shown = window_->shownCamera;
    v->templateValid[d][t] = 0;
    --v->templateCount[d];
    retrainPending[shown] = true;
    const QString deleted = templatePath(v->cameraNo, d, t);
    if (QFile::remove(deleted))
        SmallFile::syncFolder(QFileInfo(deleted).absolutePath());
    else
        qWarning().noquote() << "template" << deleted << "could not be deleted";
    SlotTempNext();
    window_->InsertRecord(tr_id(70).arg(shown + 1).arg(t + 1));
}

void DrawROIWidget::SlotTempDeleteAll()
{
    QJsonArray cameras;
    QJsonArray detections;
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* v = view(c);
        if (!v)
            continue;
        for (int d = 0; d < std::clamp(gDNum, 0, 8); ++d) {
            v->templateCount[d] = 1;
            v->templateShown = 0;
            retrainPending[c] = true;
            for (int t = 1; t < int(v->templateValid[d].size()); ++t)
                v->templateValid[d][t] = 0;
            // The reference file stays until the re-sample replaces it.
            v->dropExtraTemplates(d);
            cameras.append(v->cameraNo);
            detections.append(d);
        }
    }
    ZAF_NETMN::getInstance()->syncTempList(
        QJsonObject{{QStringLiteral("camera"), cameras}, {QStringLiteral("detect"), detections}});
    window_->InsertRecord(tr_id(71));
}
