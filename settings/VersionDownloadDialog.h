#pragma once
// The update download dialog: the packages of the update server in up to
// three columns of buttons, one column per category of the server, seven
// buttons per page. A chosen package is downloaded into the installation
// (after a back-up of it) behind a progress dialog and installed at the next
// start. The server is read once, when the dialog is built.

#include "platform/WriteFailure.h"
#include "settings/PackageCheck.h"
#include "settings/UpdateServerReader.h"

#include <QDialog>
#include <QVector>

class ColorButton;
class QButtonGroup;
class QTimer;

class VersionDownloadDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPageSize = 7;

    explicit VersionDownloadDialog(QWidget* parent);
    // Reads `baseUrl` instead of the configured update server.
    VersionDownloadDialog(QWidget* parent, const QString& baseUrl);
    // Shows a listing read before (pictures of the dialog).
    VersionDownloadDialog(QWidget* parent, const UpdateServerReader& listing);

    bool reachable() const { return reader_.reachable; }
    // The text that tells why the dialog is not shown (a listing of the
    // server refused, the server not reachable), 0 when it can be shown.
    int refusalText() const;
    const UpdateServerReader& server() const { return reader_; }
    int pageCount(int column) const { return column < pageCounts_.size() ? pageCounts_[column] : 0; }
    int currentPage(int column) const { return column < pages_.size() ? pages_[column] : 0; }
    QButtonGroup* packageGroup(int column) const { return column < groups_.size() ? groups_[column] : nullptr; }
    QButtonGroup* lastPageButtons() const { return lastPage_; }
    QButtonGroup* nextPageButtons() const { return nextPage_; }
    ColorButton* exitButton() const { return exit_; }

    // The installation the package is written into (the installation path
    // of the platform settings).
    static QString installDir();

    void show(int column);
    void vhide(int column);
    void setEnable(bool enable);
    // Downloads one package behind the progress dialog; true when written.
    bool downloadPackage(const QString& name);
    // Why the last download's package was refused, None when it was not.
    PackageCheck::Refusal lastRefusal() const { return refusal_; }

public slots:
    void slotToLastPage(int column);
    void slotToNextPage(int column);
    void acceptDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void askDownload(const QString& name);

    UpdateServerReader reader_;
    PackageCheck::Refusal refusal_ = PackageCheck::Refusal::None;
    WriteFailure failure_;         // why the last download could not be written
    bool backupFailed_ = false;    // its back-up of the installation was not made
    QVector<QString> shownCategories_;
    QVector<QButtonGroup*> groups_;
    QVector<int> pages_;
    QVector<int> pageCounts_;
    QButtonGroup* lastPage_ = nullptr;
    QButtonGroup* nextPage_ = nullptr;
    ColorButton* exit_ = nullptr;
    QTimer* timer_ = nullptr;
};
