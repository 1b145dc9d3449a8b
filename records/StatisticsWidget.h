#pragma once
// The statistics screen: a list of days on the left (the current statistics
// day, then the archived days newest first), one tab per camera (all cameras
// first) with one page per detection step, and the Export and Return buttons.
// Created once, without a parent, and kept while the program runs.

#include "widgets/TextSlot.h"

#include <QSqlDatabase>
#include <QWidget>

#include <functional>

class CamereaTabWidget;
class ColorButton;
class QListWidget;
class QListWidgetItem;
class QTabWidget;

class StatisticsWidget : public QWidget {
    Q_OBJECT
public:
    // The single instance, created on first use; null before.
    static StatisticsWidget* instance;
    static StatisticsWidget* getInstance();

    StatisticsWidget();
    ~StatisticsWidget() override;

    // Rebuilds the day list and shows the current day.
    void updateList();
    // Redraws the current page when it shows the current day.
    void checkUpdate();

    // The mounted USB drive, or "" (FindAU); tests replace it.
    static std::function<QString()> findDrive;

    QListWidget* dayList() const { return dayList_; }
    QTabWidget* cameraTabs() const { return tabs_; }
    CamereaTabWidget* cameraTab(int index) const;
    ColorButton* exportButton() const { return export_; }
    ColorButton* returnButton() const { return return_; }

    static TextSlots textSlots();

public slots:
    void UpdateRecord(QListWidgetItem* item);
    void SlotConfirm();
    void SlotExportData();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateCurrentPage();

    QTabWidget* tabs_ = nullptr;
    QListWidget* dayList_ = nullptr;
    ColorButton* return_ = nullptr;
    ColorButton* export_ = nullptr;
    QSqlDatabase archiveDb_;
};
