#pragma once
// The region store of one camera: for each of the 8 detections up to 50
// regions, each with its shape, function code, three parameter words and the
// NG output of its position. A record of fixed capacity; a polygon takes
// room for its vertices (up to 8096) only once it has any, so a store holds
// what is used. Stores are copied by assignment (deep), never per frame.
//
// Persisted in table "cammer<camera>" of PARAM.db through the main window's
// query object: rows "detect<d>" (count and eight extra words) and
// "ROI<d>-<i>" (words, function, shape kind, output, geometry), numbers
// separated by single spaces.

#include "inspection/Circle.h"
#include "inspection/ClustomRect.h"
#include "inspection/RePolygon.h"

#include <QRect>
#include <QString>

#include <type_traits>

class CammerViewData;
class QSqlQuery;

class CammerSingleton {
public:
    static constexpr int kDetections = 8;
    static constexpr int kRegions = 50;
    static constexpr int kSlots = kDetections * kRegions;
    static constexpr int kExtraWords = 8;

    enum ShapeKind { KindRect = 1, KindPolygon = 2, KindRing = 4 };

    explicit CammerSingleton(int cameraNo);
    ~CammerSingleton() = default;

    // Writes the whole store into its table in one transaction: every
    // "detect" row, the rows of regions 0..count-1, and no rows of regions
    // beyond the count. False (table unchanged, error logged) when a
    // statement fails.
    bool SaveDatatoFile();
    // Writes `count` stores in one transaction: all or none. The index of
    // the store whose rows could not be written (0 when the transaction
    // itself failed), or -1 when all were written.
    static int saveAll(CammerSingleton* const* stores, int count);
    // Why the last SaveDatatoFile failed (empty after a good one).
    static QString lastSaveError();
    // Reads the table, repairing what it finds (see the .cpp), and rebuilds
    // each region's image geometry and mask with the view's screen scale into
    // the view's roiMasks.
    void LoadDatafromFile(CammerViewData* view);
    // The last load could not read the table (no database, a failed
    // statement, a count that is no count): the regions are missing, not
    // deliberately absent. Cleared by a load or a save that succeeds.
    bool unreadable = false;

    static int slot(int d, int i) { return d * kRegions + i; }
    // The live shape's rectangle in image pixels (shape kind 1 rectangle,
    // 4 ring, anything else the polygon).
    QRect imageRectOf(int d, int i) const;
    QString tableName() const { return QStringLiteral("cammer%1").arg(cameraNo); }
    // The value text of region i of detection d as the table stores it.
    QString regionText(int d, int i) const;
    // Image geometry and mask of the live shape of region i of detection d
    // at the display scale (screen / image): setShowA, setImageRect,
    // UpdateMask. An empty mask for a shape kind that is none of the three.
    cv::Mat rebuildShape(int d, int i, float scaleX, float scaleY);

    int cameraNo;
    int roiCount[kDetections];
    int minWH[kSlots];       // word A
    int sensitivity[kSlots]; // word B
    int area[kSlots];        // word C
    int function[kSlots];
    ClustomRect rects[kSlots];
    Circle circles[kSlots];
    RePolygon polygons[kSlots];
    int shapeKind[kSlots];
    int outputNo[kRegions];  // NG output N1..N4 (0..3) of region position i
    int extraWords[kDetections][kExtraWords];

private:
    bool loadDetection(QSqlQuery& q, int d, CammerViewData* view);
    void loadRegion(QSqlQuery& q, int d, int i, CammerViewData* view);
    void setDefaultRegion(int d, int i);
    void finishShape(int d, int i, CammerViewData* view);
    bool saveDetection(QSqlQuery& q, int d);
};
