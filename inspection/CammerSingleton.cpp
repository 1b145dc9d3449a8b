/*
 * Keeps one camera's inspection regions in memory and stores them as text rows of a parameter
 * table, one "detect" row per detection and one row per region. Loading reads the region count
 * first and then that many region rows, checks each row completely before taking it over, and
 * derives the image rectangle and mask from the geometry. Saving writes several stores in one
 * transaction, so either the whole batch is stored or the previous rows remain. All database work
 * goes through the main window's single query object, which is why statements are finished before
 * the next one starts. The text layout written by regionText must stay in step with what
 * loadRegion parses.
 */
#include "inspection/CammerSingleton.h"

#include "Static/ScreenGeometry.h"
#include "inspection/CammerViewData.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace {

// Missing and Failed are kept apart because loadDetection creates a missing row, while a failed
// read marks the store unreadable.
enum class Lookup { Found, Missing, Failed };

constexpr int kFileErrorText = 0; // "Camera parameter file error!"

QSqlQuery* mainQuery(const char* what)
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (!win) {
        qCritical() << "region store:" << what << "needs the main window's parameter database";
        return nullptr;
    }
    return &win->paramQuery;
}

// One text shared by all stores, holding the latest failure of loading or saving. saveAll clears
// it first, so it is empty after a successful save.
QString& failureText()
{
    static QString text;
    return text;
}

void logFailure(const QSqlQuery& q, const QString& table, const QString& what)
{
    failureText() = QStringLiteral("region store %1: %2 failed: %3").arg(table, what, q.lastError().text());
    qCritical().noquote() << failureText();
}

Lookup selectValue(QSqlQuery& q, const QString& table, const QString& name, QString* value)
{
    // A table name cannot be a bound value, so it is put into the SQL text; the row name is bound.
    if (!q.prepare(QStringLiteral("select value from %1 where name = ?").arg(table))) {
        logFailure(q, table, QStringLiteral("reading row '%1'").arg(name));
        return Lookup::Failed;
    }
    q.addBindValue(name);
    if (!q.exec()) {
        logFailure(q, table, QStringLiteral("reading row '%1'").arg(name));
        return Lookup::Failed;
    }
    const bool found = q.next();
    if (found && value)
        *value = q.value(0).toString();
    // Ends the select so that the shared query holds no open cursor when the next statement,
    // possibly a write, is prepared. The value has been copied out by then.
    q.finish();
    return found ? Lookup::Found : Lookup::Missing;
}

// Leaves the statement active on success, because writeRow still reads the number of affected
// rows. The caller has to call finish().
bool execBound(QSqlQuery& q, const QString& table, const QString& sql, const QVariantList& values,
               const QString& what)
{
    if (!q.prepare(sql)) {
        logFailure(q, table, what);
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        logFailure(q, table, what);
        return false;
    }
    return true;
}

// Updates row `name`, inserting it when the table has none.
bool writeRow(QSqlQuery& q, const QString& table, const QString& name, const QString& value)
{
    const QString what = QStringLiteral("writing row '%1'").arg(name);
    if (!execBound(q, table, QStringLiteral("update %1 set value = ? where name = ?").arg(table), {value, name},
                   what))
        return false;
    // Zero affected rows means that no row has this name yet, and the insert below creates it. The
    // number is read before finish() ends the statement.
    const int changed = q.numRowsAffected();
    q.finish();
    if (changed > 0)
        return true;
    if (!execBound(q, table, QStringLiteral("insert into %1 (name, value) values (?, ?)").arg(table),
                   {name, value}, what))
        return false;
    q.finish();
    return true;
}

// The whitespace-separated numbers of a row text, read front to back.
class Numbers {
public:
    // Splits at the space character and drops empty parts, so the trailing space that regionText
    // leaves after a polygon does no harm.
    explicit Numbers(const QString& text)
        : tokens_(text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {}

    bool atEnd() const { return next_ >= tokens_.size(); }
    // The next number; false when there is none or it is no integer.
    bool read(qint64* out)
    {
        if (atEnd())
            return false;
        bool ok = false;
        // The position moves on even when the word is no number. loadDetection relies on this: it
        // replaces a bad extra word by 0 and goes on with the following one.
        const qint64 v = tokens_[next_++].toLongLong(&ok);
        if (!ok)
            return false;
        *out = v;
        return true;
    }
    bool readInt(int* out)
    {
        qint64 v = 0;
        // Reading 64 bits first makes a number outside the int range fail instead of wrapping to
        // some other value.
        if (!read(&v) || v < INT_MIN || v > INT_MAX)
            return false;
        *out = int(v);
        return true;
    }

private:
    QStringList tokens_;
    int next_ = 0;
};

QString regionName(int d, int i)
{
    return QStringLiteral("ROI%1-%2").arg(d).arg(i);
}

void clampX(int* v) { CheckInRange(v, 1); }
void clampY(int* v) { CheckInRange(v, 0); }

} // namespace

CammerSingleton::CammerSingleton(int no) : cameraNo(no)
{
    std::fill(std::begin(roiCount), std::end(roiCount), 0);
    std::fill(std::begin(minWH), std::end(minWH), 0);
    std::fill(std::begin(sensitivity), std::end(sensitivity), 0);
    std::fill(std::begin(area), std::end(area), 0);
    std::fill(std::begin(function), std::end(function), 0);
    std::fill(std::begin(shapeKind), std::end(shapeKind), int(KindRect));
    std::fill(std::begin(outputNo), std::end(outputNo), 0);
    std::memset(extraWords, 0, sizeof(extraWords));
}

// Valid once finishShape has computed the image rectangle for the current geometry. Kinds other
// than rectangle and ring, unknown ones included, give the polygon's rectangle.
QRect CammerSingleton::imageRectOf(int d, int i) const
{
    const int s = slot(d, i);
    switch (shapeKind[s]) {
    case KindRect:
        return rects[s].imageRect;
    case KindRing:
        return circles[s].imageRect;
    default:
        return polygons[s].imageRect;
    }
}

// Layout: six settings, then a vertex count, then the geometry. Rectangles and rings write 0 as
// the count. An unknown kind ends after the six settings, and loadRegion expects no count for it
// either.
QString CammerSingleton::regionText(int d, int i) const
{
    const int s = slot(d, i);
    QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 ")
                       .arg(minWH[s])
                       .arg(sensitivity[s])
                       .arg(area[s])
                       .arg(function[s])
                       .arg(shapeKind[s])
                       .arg(outputNo[i]);
    switch (shapeKind[s]) {
    case KindRect: {
        const QRect& r = rects[s].rect;
        // Stores corners, not a size; right and bottom are QRect's inclusive edges, so setCoords
        // restores the same rectangle on loading.
        text += QStringLiteral("0 %1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
        break;
    }
    case KindRing: {
        const Circle& c = circles[s];
        // The inner radius goes into the upper 16 bits: inner 10 and outer 20 give 655380. The
        // product is computed in 64 bits because an inner radius of 32768 or more would overflow
        // an int.
        const qint64 packed = qint64(c.innerRadius) * 65536 + c.radius;
        text += QStringLiteral("0 %1 %2 %3").arg(c.centerX).arg(c.centerY).arg(packed);
        break;
    }
    case KindPolygon: {
        const RePolygon& p = polygons[s];
        const int n = std::clamp(p.count, 0, RePolygon::kMaxPoints);
        text.reserve(text.size() + 8 + n * 12);
        text += QString::number(n) + QLatin1Char(' ');
        for (int k = 0; k < n; ++k) {
            text += QString::number(p.points[k].x()) + QLatin1Char(' ');
            text += QString::number(p.points[k].y()) + QLatin1Char(' ');
        }
        break;
    }
    default:
        break;
    }
    return text;
}

QString CammerSingleton::lastSaveError()
{
    return failureText();
}

bool CammerSingleton::SaveDatatoFile()
{
    CammerSingleton* self = this;
    return saveAll(&self, 1) < 0;
}

// Returns -1 on success, otherwise the index of the store that failed. Failures that concern the
// whole batch, such as no database, no transaction or a failed commit, return 0.
int CammerSingleton::saveAll(CammerSingleton* const* stores, int count)
{
    failureText().clear();
    if (count <= 0)
        return -1;
    QSqlQuery* q = mainQuery("saving");
    if (!q) {
        failureText() = QStringLiteral("region store %1: no parameter database").arg(stores[0]->tableName());
        return 0;
    }
    const QString first = stores[0]->tableName();
    q->finish();
    // In SQLite this takes the write lock at once, so a database locked by another writer is
    // noticed here, before a row has been changed.
    if (!q->exec(QStringLiteral("begin immediate"))) {
        logFailure(*q, first, QStringLiteral("starting the save"));
        return 0;
    }
    int failed = -1;
    for (int k = 0; k < count && failed < 0; ++k) {
        for (int d = 0; d < kDetections && failed < 0; ++d) {
            if (!stores[k]->saveDetection(*q, d))
                failed = k;
        }
    }
    if (failed < 0 && !q->exec(QStringLiteral("commit"))) {
        logFailure(*q, first, QStringLiteral("committing the save"));
        // A failed commit is treated like a failed row, so the rollback below also ends this
        // transaction.
        failed = 0;
    }
    if (failed >= 0) {
        q->finish();
        if (!q->exec(QStringLiteral("rollback")))
            logFailure(*q, first, QStringLiteral("rolling the save back"));
        QStringList tables;
        for (int k = 0; k < count; ++k)
            tables << stores[k]->tableName();
        qCritical().noquote() << QStringLiteral("region stores %1: regions not saved; the tables keep their previous rows")
                                     .arg(tables.join(QLatin1Char(',')));
    } else {
        // Cleared after the commit alone, and for the whole batch: from here the tables hold what
        // the stores hold, whatever an earlier load could not read.
        for (int k = 0; k < count; ++k)
            stores[k]->unreadable = false;
    }
    q->finish();
    return failed;
}

// Stops at the first failing row and leaves the undoing to saveAll's rollback, so it has to run
// inside that transaction.
bool CammerSingleton::saveDetection(QSqlQuery& q, int d)
{
    const QString table = tableName();
    const int count = std::clamp(roiCount[d], 0, kRegions);
    QString detect = QString::number(count);
    for (int k = 0; k < kExtraWords; ++k)
        detect += QLatin1Char(' ') + QString::number(extraWords[d][k]);
    if (!writeRow(q, table, QStringLiteral("detect%1").arg(d), detect))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!writeRow(q, table, regionName(d, i), regionText(d, i)))
            return false;
    }
    // Removes the rows of regions beyond the count, so that with a count of 3 no row from index 3
    // upwards stays behind. Deleting a row that does not exist is no error.
    for (int i = count; i < kRegions; ++i) {
        if (!execBound(q, table, QStringLiteral("delete from %1 where name = ?").arg(table), {regionName(d, i)},
                       QStringLiteral("deleting row '%1'").arg(regionName(d, i))))
            return false;
        q.finish();
    }
    return true;
}

void CammerSingleton::LoadDatafromFile(CammerViewData* view)
{
    QSqlQuery* q = mainQuery("loading");
    // Without a database the loop below still runs, to set the region counts to 0. With one, the
    // flag starts as false and loadDetection raises it when a detection cannot be read.
    unreadable = q == nullptr;
    if (!view)
        qCritical() << "region store: loading without a camera view; no region masks are built";
    for (int d = 0; d < kDetections; ++d) {
        roiCount[d] = 0;
        if (q && loadDetection(*q, d, view)) {
            for (int i = 0; i < roiCount[d]; ++i)
                loadRegion(*q, d, i, view);
        }
    }
}

// The "detect" row: count and extra words, created when missing. True when
// the detection's regions are to be read.
bool CammerSingleton::loadDetection(QSqlQuery& q, int d, CammerViewData*)
{
    const QString table = tableName();
    const QString name = QStringLiteral("detect%1").arg(d);
    QString text;
    switch (selectValue(q, table, name, &text)) {
    case Lookup::Failed:
        unreadable = true;
        return false;
    case Lookup::Missing:
        roiCount[d] = 0;
        if (execBound(q, table, QStringLiteral("insert into %1 (name, value) values (?, ?)").arg(table),
                      {name, QStringLiteral("0")}, QStringLiteral("creating row '%1'").arg(name)))
            q.finish();
        return false;
    case Lookup::Found:
        break;
    }

    Numbers numbers(text);
    int count = 0;
    // An empty row means 0 regions and is no error; a first word that is not a number makes the
    // row invalid. Extra words missing at the end become 0.
    bool countOk = numbers.atEnd() || numbers.readInt(&count);
    for (int k = 0; k < kExtraWords; ++k) {
        int w = 0;
        if (!numbers.atEnd() && !numbers.readInt(&w)) {
            qWarning().noquote() << QStringLiteral("region store %1: row '%2' holds no number as extra word %3; 0 is used")
                                        .arg(table, name)
                                        .arg(k);
            w = 0;
        }
        extraWords[d][k] = w;
    }
    if (!countOk || count < 0 || count > kRegions) {
        qCritical().noquote() << QStringLiteral("region store %1: row '%2' holds no valid region count ('%3');"
                                                " the detection is loaded without regions")
                                     .arg(table, name, text.left(40));
        if (gpWarnBox) {
            gpWarnBox->setText(tr_id(kFileErrorText));
            // Modal: loading waits here until the box is closed.
            gpWarnBox->exec();
        }
        roiCount[d] = 0;
        unreadable = true;
        return false;
    }
    roiCount[d] = count;
    return true;
}

// Sets the plain fields only. finishShape has to follow, or the image rectangle and mask would
// still belong to the earlier shape.
void CammerSingleton::setDefaultRegion(int d, int i)
{
    const int s = slot(d, i);
    minWH[s] = 3;
    sensitivity[s] = 25;
    area[s] = 100;
    function[s] = 0;
    shapeKind[s] = KindRect;
    outputNo[i] = 0;
    rects[s].rect.setCoords(50, 50, 100, 100);
}

// Passes on the screen scale, then sets the image rectangle, then builds the mask, in this order
// for all three kinds. An unknown kind gives an empty mask.
cv::Mat CammerSingleton::rebuildShape(int d, int i, float sx, float sy)
{
    const int s = slot(d, i);
    switch (shapeKind[s]) {
    case KindRect:
        rects[s].setShowA(sx, sy);
        rects[s].setImageRect();
        return rects[s].UpdateMask();
    case KindRing:
        circles[s].setShowA(sx, sy);
        circles[s].setImageRect();
        return circles[s].UpdateMask();
    case KindPolygon:
        polygons[s].setShowA(sx, sy);
        polygons[s].setImageRect();
        return polygons[s].UpdateMask();
    default:
        return cv::Mat();
    }
}

// Without a view the scale is 1 and the mask is dropped, but the image rectangle is still set. An
// unknown kind returns before the view's mask entry is touched.
void CammerSingleton::finishShape(int d, int i, CammerViewData* view)
{
    const int kind = shapeKind[slot(d, i)];
    if (kind != KindRect && kind != KindRing && kind != KindPolygon)
        return; // no shape, no mask
    const cv::Mat mask = rebuildShape(d, i, view ? view->screenScaleX : 1.0f, view ? view->screenScaleY : 1.0f);
    if (view)
        view->roiMasks[d][i] = mask;
}

void CammerSingleton::loadRegion(QSqlQuery& q, int d, int i, CammerViewData* view)
{
    const QString table = tableName();
    const QString name = regionName(d, i);
    const int s = slot(d, i);
    QString text;
    const Lookup found = selectValue(q, table, name, &text);
    // A failed read has already been logged by selectValue, so just the missing row is reported
    // here. Either way the region keeps its place in the count, with default settings.
    if (found != Lookup::Found) {
        if (found == Lookup::Missing)
            qWarning().noquote() << QStringLiteral("region store %1: row '%2' is missing; the region gets the default rectangle")
                                        .arg(table, name);
        setDefaultRegion(d, i);
        finishShape(d, i, view);
        return;
    }

    // Reads everything first and takes it over only when the row is whole:
    // a damaged row leaves the region at the default rectangle.
    Numbers numbers(text);
    int a = 0, b = 0, c = 0, func = 0, kind = 0, out = 0, n = 0;
    bool ok = numbers.readInt(&a) && numbers.readInt(&b) && numbers.readInt(&c) && numbers.readInt(&func) &&
              numbers.readInt(&kind) && numbers.readInt(&out);
    const bool hasShape = kind == KindRect || kind == KindRing || kind == KindPolygon;
    if (ok && hasShape)
        ok = numbers.readInt(&n);
    if (!ok) {
        qCritical().noquote() << QStringLiteral("region store %1: row '%2' is damaged ('%3'); the region gets the"
                                                " default rectangle")
                                     .arg(table, name, text.left(60));
        setDefaultRegion(d, i);
        finishShape(d, i, view);
        return;
    }
    // Checked before the vertex list is sized, so a damaged count cannot request a huge
    // allocation. The count word of a rectangle or ring is read but not used.
    if (kind == KindPolygon && (n < 1 || n > RePolygon::kMaxPoints)) {
        qWarning().noquote() << QStringLiteral("region store %1: row '%2' names %3 polygon vertices; the region gets"
                                               " the default rectangle")
                                    .arg(table, name)
                                    .arg(n);
        setDefaultRegion(d, i);
        finishShape(d, i, view);
        return;
    }

    int coords[4] = {};
    QVector<QPoint> vertices;
    qint64 packed = 0;
    if (kind == KindRect) {
        for (int& v : coords)
            ok = ok && numbers.readInt(&v);
    } else if (kind == KindRing) {
        ok = numbers.readInt(&coords[0]) && numbers.readInt(&coords[1]) && numbers.read(&packed);
    } else if (kind == KindPolygon) {
        vertices.resize(n);
        for (int k = 0; k < n && ok; ++k) {
            int x = 0, y = 0;
            ok = numbers.readInt(&x) && numbers.readInt(&y);
            vertices[k] = QPoint(x, y);
        }
    }
    if (!ok) {
        qCritical().noquote() << QStringLiteral("region store %1: the geometry of row '%2' is damaged; the region gets"
                                                " the default rectangle")
                                     .arg(table, name);
        setDefaultRegion(d, i);
        finishShape(d, i, view);
        return;
    }

    // The row is complete from here on. Up to this point just local variables were filled, so an
    // error above could still fall back to the default rectangle without mixing in parts of the
    // row.
    minWH[s] = a;
    sensitivity[s] = b;
    area[s] = c;
    function[s] = func;
    shapeKind[s] = kind;
    // Outputs outside 0 to 3 become 0, so 7 is taken as 0. The index is the region alone, not the
    // slot, so the same region number in different detections shares one entry.
    outputNo[i] = (out >= 0 && out <= 3) ? out : 0;
    if (kind == KindRect) {
        clampX(&coords[0]);
        clampY(&coords[1]);
        clampX(&coords[2]);
        clampY(&coords[3]);
        rects[s].rect.setCoords(coords[0], coords[1], coords[2], coords[3]);
    } else if (kind == KindRing) {
        Circle& ring = circles[s];
        clampX(&coords[0]);
        clampY(&coords[1]);
        ring.centerX = coords[0];
        ring.centerY = coords[1];
        // Keeps the low 32 bits and works unsigned, so the shift below brings in no sign bits.
        // 655380 gives radius 20 and inner radius 10; 2621440020 and its signed 32-bit form
        // -1673527276 both give 20 and 40000.
        const quint32 p = quint32(quint64(packed));
        ring.radius = int(p & 0xFFFFu);
        ring.innerRadius = int(p >> 16);
        // Has to follow the assignments of centre and radii, from which the ring's rectangle is
        // derived, and precede finishShape.
        ring.UpdateRect();
    } else if (kind == KindPolygon) {
        RePolygon& poly = polygons[s];
        for (int k = 0; k < n; ++k) {
            int x = vertices[k].x(), y = vertices[k].y();
            clampX(&x);
            clampY(&y);
            poly.points[k] = QPoint(x, y);
        }
        poly.count = n;
    }
    finishShape(d, i, view);
}
