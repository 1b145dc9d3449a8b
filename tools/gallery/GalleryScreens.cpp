// The gallery's screens: the main window with 1, 4 and 8 views, the zoom
// controls, the menu bar, the status strip, the region editor, the kit's
// boxes and pads, and the screens of the settings layer (with the network
// dialog and its card dialogs) and the records (statistics and temperature
// chart).

#include "tools/gallery/Gallery.h"

#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "inspection/InspectionTexts.h"
#include "mainwindow/CycleTexts.h"
#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/ViZiDorivo.h"
#include "records/StatisticsExport.h"
#include "records/StatisticsWidget.h"
#include "records/TemperatureChartWidget.h"
#include "settings/CustomIONameWidget.h"
#include "settings/IOWidget.h"
#include "settings/NetworkManager.h"
#include "settings/NetworkSettingDialog.h"
#include "settings/Network_CardItem.h"
#include "settings/Network_CardItem_SetDia.h"
#include "settings/ParamMap.h"
#include "settings/UpdateTexts.h"
#include "settings/VersionDownloadDialog.h"
#include "settings/v_SelectBox.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/UpdateOutcomeRecord.h"
#include "startup/WizardPara.h"
#include "startup/WriteFailureTexts.h"
#include "widgets/CComp_ProgressDialog.h"
#include "widgets/ChooseBox.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"
#include "widgets/PasswordBox.h"
#include "widgets/PasswordDialog.h"
#include "widgets/WarnBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <functional>

#include <map>
#include <memory>

namespace {

// Parameters a screen changes for its picture, put back by restore().
std::map<int, int> saved;

// Changes a parameter of the live record and remembers what it was. Only the first value is kept:
// two calls for the same number before a restore() still bring back the value from before the
// gallery touched it.
void set(int n, int value)
{
    if (!saved.count(n))
        saved[n] = gpWPara->p(n);
    gpWPara->p(n) = value;
}

// Puts the remembered values back and forgets them, so a second call does nothing and the next
// set() remembers afresh. An entry that uses set() needs a closer that ends up here, directly or
// through grid().
void restore()
{
    for (const auto& p : saved)
        gpWPara->p(p.first) = p.second;
    saved.clear();
}

// All views in the grid, no screen open.
void grid(ViZiDorivo& w)
{
    // Because this undoes every set() so far, an opener that starts from the grid must call grid()
    // first and set() afterwards.
    restore();
    w.showState = 0;
    w.loginLevel = 0;
    // shownCamera is the index of a single view, or the number of cameras for the grid; with 8
    // cameras 0 shows the first one alone and 8 shows all.
    w.shownCamera = numCamera;
    w.ChangeCammer();
    w.ioStrip->show();
    w.ioStrip->raise();
    w.menuBar->hide();
}

// Returns the window and not the screen, so the picture shows the screen in place with whatever is
// around it. A null screen is passed on as null, which shootAll() counts as a failure.
QWidget* shown(QWidget* screen, ViZiDorivo& w)
{
    if (!screen)
        return nullptr;
    screen->show();
    screen->raise();
    return &w;
}

// Accepts null because closers also run after an opener that found no screen.
void hide(QWidget* screen)
{
    if (screen)
        screen->hide();
}

// The IO pages with a function on every terminal (differentFunctions), or
// with the functions of the live record again.
void terminalFunctions(ViZiDorivo& w, bool differentFunctions)
{
    // The cast gives null for a missing screen as well as for one of another class, and the
    // function then does nothing. Callers that depend on the change check the screens themselves.
    auto* settings = qobject_cast<WizardParaWidget*>(w.settingsScreen);
    if (!settings || !settings->ioWidget)
        return;
    IOWidget* page = settings->ioWidget;
    // The made-up functions are all different: inputs get 0, 2, 4 up to 14 and outputs 6 to 13.
    // The other case reads the live record, so restore() has to come first where set() has changed
    // it.
    for (int i = 0; i < 8; ++i) {
        page->setInputFunction(i, differentFunctions ? 2 * i : gpWPara->p(IOWidget::kParamInputFunction + i));
        page->setOutputFunction(i, differentFunctions ? i + 6 : gpWPara->p(IOWidget::kParamOutputFunction + i));
    }
    page->ResetIOName();
    if (auto* names = qobject_cast<CustomIONameWidget*>(w.ioNameScreen))
        names->init();
}

// The update download dialog over a listing of three product lines, the
// first with two pages of packages; `box` adds one of its boxes.
std::unique_ptr<VersionDownloadDialog> gDownload;
// Made over gDownload and therefore released before it: a Qt parent deletes its children, and this
// pointer would then be left with a dead box.
std::unique_ptr<v_SelectBox> gDownloadBox;

// A negative boxType shows the dialog alone and never calls boxText, which may then be empty.
// Otherwise the text is made at this moment and not at registration.
QWidget* downloadDialog(ViZiDorivo& w, int boxType, const std::function<QString()>& boxText)
{
    // The listing is filled in here by hand, so its contents are the same for every picture.
    // packageLists runs parallel to categories: 8 packages for the first line, 2 for the second, 1
    // for the third.
    UpdateServerReader listing{QString()};
    listing.categories = {QStringLiteral("line-A"), QStringLiteral("line-B"), QStringLiteral("line-C")};
    const QList<QStringList> names = {
        {"V17.3.0.1.tar.gz", "V17.3.0.1.tar", "V17.2.9.rar", "v17.2.8.tar.gz", "v17.2.8.tar", "V17.2.7.rar",
         "V17.2.6.rar", "V17.2.5.rar"},
        {"V17.1.4.tar.gz", "V17.1.4.tar"},
        {"V17.0.9.rar"}};
    for (const QStringList& list : names) {
        stu_packageInfos p;
        p.names = list;
        // urls and checksums get one entry per name, so that the same index finds all three.
        for (const QString& n : list) {
            p.urls << QStringLiteral("http://update.invalid/monitor/") + n;
            p.checksums << QString();
        }
        listing.packageLists << p;
    }
    gDownload = std::make_unique<VersionDownloadDialog>(&w, listing);
    // The qualified call goes straight to the base class's show(), past any show() the dialog
    // class declares itself.
    gDownload->QDialog::show();
    gDownload->raise();
    if (boxType >= 0) {
        gDownloadBox = std::make_unique<v_SelectBox>(gDownload->width() / 2 - 375, gDownload->height() / 2 - 185,
                                                     gDownload.get(), boxType);
        gDownloadBox->setText(boxText());
        gDownloadBox->show();
    }
    return gDownload.get();
}

void closeDownloadDialog(ViZiDorivo&)
{
    // The box goes before the dialog it stands on.
    gDownloadBox.reset();
    gDownload.reset();
}

// Owned here between opener and closer, as the registry only receives a plain pointer.
std::unique_ptr<CComp_ProgressDialog> gProgress;

// The network dialog over a card tree of its own (three cards, two of them
// with traffic), so the pictures do not depend on the PC that takes them.
struct NetworkScene {
    std::unique_ptr<NetworkSettingDialog> dialog;
    // Declared after the dialog it is made over, so it is also destroyed before it.
    std::unique_ptr<Network_CardItem_SetDia> card;
    // The path settings from before the scene, by key; closeNetwork() writes them back.
    QMap<QString, QString> saved;
};
NetworkScene network;

// Creates missing parent folders. Opening with WriteOnly alone empties an existing file, so the
// second writing of the tree leaves nothing of the first.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

// Writes a small copy of the kernel's network files under gallery-net: the counter table of
// /proc/net/dev, and flags, carrier and received bytes for each card under /sys/class/net. It is
// called again with a larger count to make the traffic grow.
void writeNetworkTree(quint64 rxBytes)
{
    const QString root = QDir(QStringLiteral("gallery-net")).absolutePath();
    QByteArray dev = "Inter-|   Receive\n face |bytes    packets\n    lo: 100 1 0 0 0 0 0 0 100 1\n";
    for (const char* name : {"enp2s0", "enp3s0", "wlp4s0"}) {
        dev += QByteArray("  ") + name + ": " + QByteArray::number(rxBytes) + " 10 0 0 0 0 0 0 2000 20\n";
        const QString base = root + QStringLiteral("/sys/class/net/") + QLatin1String(name);
        // In the kernel's interface flags 0x1003 is up, broadcast and multicast, so all three
        // cards count as switched on, also the one without a carrier.
        writeFile(base + QStringLiteral("/flags"), "0x1003\n");
        // qstrcmp() gives 0 for equal names, so enp3s0 gets carrier 0, an unplugged cable, and the
        // other two get 1.
        writeFile(base + QStringLiteral("/carrier"), qstrcmp(name, "enp3s0") ? "1\n" : "0\n");
        // enp2s0 gets the full count and the others a fortieth: 3400000 against 85000 bytes. The
        // table in /proc/net/dev has the full count for each card.
        writeFile(base + QStringLiteral("/statistics/rx_bytes"),
                  QByteArray::number(qstrcmp(name, "enp2s0") ? rxBytes / 40 : rxBytes) + "\n");
    }
    writeFile(root + QStringLiteral("/proc/net/dev"), dev);
}

// Builds the whole scene in a fixed order: remember the real paths, point them at the copy, write
// the files, and only then create the dialog and run the ticks that read them. Whoever calls it
// must end with closeNetwork(), or the program keeps reading the made-up cards.
NetworkSettingDialog* openNetwork()
{
    PlatformPaths& paths = PlatformPaths::instance();
    // Has to precede the two set() calls below; afterwards the values read would be the gallery's
    // own folders.
    for (const char* key : {"procRoot", "sysRoot"})
        network.saved.insert(QLatin1String(key), paths.value(QLatin1String(key)));
    const QString root = QDir(QStringLiteral("gallery-net")).absolutePath();
    paths.set(QStringLiteral("procRoot"), root + QStringLiteral("/proc"));
    paths.set(QStringLiteral("sysRoot"), root + QStringLiteral("/sys"));
    // All counters start at 0, which gives the first tick its starting point.
    writeNetworkTree(0);
    // The two wired cards are described in one file and the wireless card in another. The names
    // match the folders of the tree, which is how a description and its counters come together.
    writeFile(paths.netplanDir() + QStringLiteral("/netplan_prejson.txt"), R"({"netcard_info": [
        {"name": "enp2s0", "mac": "00:1b:21:3a:4c:10", "address": "192.168.1.100", "netmask": "255.255.255.0",
         "gateway": "192.168.1.1", "dns": "192.168.1.1", "isdhcp": false, "ispriority": true,
         "describe": "Plant network", "describe_netplan": "static"},
        {"name": "enp3s0", "mac": "00:1b:21:3a:4c:11", "address": "10.10.0.2", "netmask": "255.255.255.0",
         "gateway": "0.0.0.0", "dns": "0.0.0.0", "isdhcp": false, "describe": "Cameras"}]})");
    writeFile(paths.netplanDir() + QStringLiteral("/wifi_prejson.txt"), R"({"netcard_info": [
        {"name": "wlp4s0", "mac": "7c:b2:7d:01:02:03", "address": "172.20.4.31", "netmask": "255.255.252.0",
         "gateway": "172.20.4.1", "dns": "172.20.4.1", "isdhcp": true, "iswifi": true, "use": false,
         "hotname": "Workshop", "passwd": "mould-2024", "describe": "Office Wi-Fi"}]})");
    network.dialog = std::make_unique<NetworkSettingDialog>(nullptr);
    // The global gets the dialog that network.dialog owns.
    gpNetDialog = network.dialog.get();
    NetworkManager* manager = NetworkManager::getInstance();
    // This tick finds the counters at 0, and the six ticks after the rewrite find them at their
    // higher values. Calling the ticks directly makes the pictures independent of real time.
    manager->speedTick();
    writeNetworkTree(3400000);
    // Five ticks read the counters; one more finds the unplugged card.
    for (int i = 0; i < 6; ++i)
        manager->speedTick();
    network.dialog->slotTimeout_ChKState();
    network.dialog->show();
    return network.dialog.get();
}

// The card dialog goes first because it was made over the network dialog. The paths follow last,
// when no dialog of the scene is left.
void closeNetwork()
{
    network.card.reset();
    network.dialog.reset();
    for (auto it = network.saved.begin(); it != network.saved.end(); ++it)
        PlatformPaths::instance().set(it.key(), it.value());
}

// The card dialog of one card of the scene, as its modify button opens it.
QWidget* openCard(const QString& name)
{
    // The scene must stand before the card is looked up, since the names asked for exist in its
    // files and not necessarily on this PC. The card dialog itself is returned, so the picture
    // shows it without the network dialog behind it.
    openNetwork();
    const stu_netinfo info = NetworkManager::getInstance()->readNetInfo().value(name);
    network.card = std::make_unique<Network_CardItem_SetDia>(info, network.dialog.get());
    network.card->show();
    return network.card.get();
}

// A message in the shared message box: its text made when it is shown, in
// the screen's language of that moment.
GalleryScreen messageBox(const QString& name, std::function<QString()> text)
{
    // The text function is copied into the entry, which outlives this call. The box is the
    // program's shared one, so the closer only hides it and the next entry uses it again.
    return {name,
            [text](ViZiDorivo&) -> QWidget* {
                gpWarnBox->setText(text());
                gpWarnBox->show();
                return gpWarnBox;
            },
            [](ViZiDorivo&) { gpWarnBox->hide(); }};
}

// The box the start shows for an update's installation that did not end
// well, by the window's own path: the installer's record is written into the
// demo installation, and the window reads and shows it.
GalleryScreen updateOutcome(const QString& name, const QByteArray& record)
{
    const QString folder = QStringLiteral(".");
    return {name,
            [folder, record](ViZiDorivo& w) -> QWidget* {
                // A record that cannot be written gives null and fails the entry, instead of
                // picturing a box for some older record.
                return SmallFile::write(UpdateOutcomeRecord::path(folder), record) ? w.showUpdateOutcome() : nullptr;
            },
            [folder](ViZiDorivo& w) {
                // There is no box when the opener failed, hence the test.
                if (w.updateOutcomeBox())
                    w.updateOutcomeBox()->hide();
                QString error;
                // Without the removal the next start of this demo installation would find the
                // gallery's record and report an update that never took place.
                UpdateOutcomeRecord::remove(folder, &error);
            }};
}

QByteArray outcomeRecord(UpdateOutcomeRecord::Outcome outcome, UpdateOutcomeRecord::Reason reason,
                         const char* package, const char* detail,
                         PackageCheck::Refusal refusal = PackageCheck::Refusal::None)
{
    // Fills the fields shared by the simple outcomes. Entries that also tell of a newer package or
    // of one set aside build their Record themselves and encode it there.
    return UpdateOutcomeRecord::encode({outcome, reason, QLatin1String(package), QString::fromUtf8(detail), refusal});
}

} // namespace

namespace Gallery {

// Only registers the entries; nothing opens until shootAll() runs them one after another. Each
// opener counts on the plain grid, so each closer has to undo what its opener changed, and grid()
// does this for the common fields and the parameters.
void addMainWindowScreens()
{
    add({QStringLiteral("main-1-view"),
         [](ViZiDorivo& w) -> QWidget* {
             w.shownCamera = 0;
             w.ChangeCammer();
             return &w;
         },
         grid});
    add({QStringLiteral("main-4-views"),
         [](ViZiDorivo& w) -> QWidget* {
             // With fewer than four cameras there is nothing true to picture, so the entry fails.
             if (numCamera < 4)
                 return nullptr;
             // The first four cameras as an installation with four would show them.
             const int all = numCamera;
             // ChangeCammer() is to lay out four views, so the global count is lowered for that
             // one call and put back at once, before other code can run with the wrong number.
             numCamera = 4;
             w.shownCamera = 4;
             w.ChangeCammer();
             numCamera = all;
             // The views beyond the fourth are hidden by hand: with 8 cameras those with index 4
             // to 7.
             for (int c = 4; c < all; ++c)
                 hide(w.cameraViews[c]);
             return &w;
         },
         grid});
    add({QStringLiteral("main-8-views"),
         [](ViZiDorivo& w) -> QWidget* {
             // The test is for exactly 8, because the grid shows as many views as there are
             // cameras and the picture would otherwise not match its name.
             if (numCamera != 8)
                 return nullptr;
             grid(w);
             return &w;
         },
         grid});
    // A camera whose mould step judged no region: "not inspected", an NG.
    add({QStringLiteral("main-1-view-not-inspected"),
         [](ViZiDorivo& w) -> QWidget* {
             w.shownCamera = 0;
             w.ChangeCammer();
             w.showState = 1;
             // The result is set straight in the view, as no inspection runs here. update() then
             // asks for a repaint, which takes place while shootAll() lets events run.
             w.cameraViews[0]->notInspected = true;
             w.cameraViews[0]->resultOK = 0;
             w.cameraViews[0]->update();
             return &w;
         },
         [](ViZiDorivo& w) {
             // grid() does not touch these two fields, so they are reset here; otherwise the first
             // camera would look not inspected in the pictures that follow.
             w.cameraViews[0]->notInspected = false;
             w.cameraViews[0]->resultOK = 1;
             grid(w);
         }});
    add({QStringLiteral("zoom-controls"),
         [](ViZiDorivo& w) -> QWidget* {
             w.shownCamera = 0;
             w.ChangeCammer();
             // Sets the pointer position to the middle of the shown picture, so the zoomed part
             // does not depend on where the mouse was last.
             w.lastPointerX = gShowW / 2;
             w.lastPointerY = gShowH / 2;
             w.MEnlargeScale();
             w.MEnlargeScale();
             w.MEnlargeScale();
             return &w;
         },
         [](ViZiDorivo& w) {
             w.MRecovery();
             // Stopped after the zoom has been taken back, so that no late timeout changes a later
             // picture.
             w.zoomTimer->stop();
             grid(w);
         }});
    add({QStringLiteral("menu-bar"),
         [](ViZiDorivo& w) -> QWidget* {
             // Comes before the four set() calls, as grid() restores the parameters and would undo
             // them. It also hides the menu bar, which is why the bar is shown again after it.
             grid(w);
             set(166, 1);
             set(116, 1);
             set(167, 1);
             set(169, 1);
             w.menuBar->show();
             w.menuBar->raise();
             w.menuBar->ShowHide(1);
             return &w;
         },
         grid});
    add({QStringLiteral("status-strip"),
         [](ViZiDorivo& w) -> QWidget* {
             // Makes sure two parameter groups exist in the installation's working folder.
             // mkpath() also succeeds when the folder is already there, so repeated runs are no
             // problem.
             QDir().mkpath(QStringLiteral("paraGroup/default"));
             QDir().mkpath(QStringLiteral("paraGroup/mould-A"));
             set(114, 1);
             set(134, 1);
             set(307, 1);
             w.loginLevel = 1;
             w.cycleTime = 123;
             w.ioStrip->update();
             // Returns the strip alone, so the picture has its size and not the window's.
             return w.ioStrip;
         },
         [](ViZiDorivo& w) {
             // grid() resets the login level but not the cycle time.
             w.cycleTime = 0;
             grid(w);
         }});
    add({QStringLiteral("region-editor"),
         [](ViZiDorivo& w) -> QWidget* {
             w.showState = 3;
             w.ioStrip->hide();
             return shown(w.roiEditor, w);
         },
         [](ViZiDorivo& w) {
             // grid() does not know the region editor, so it is hidden here before the strip and
             // the views come back.
             hide(w.roiEditor);
             grid(w);
         }});
    add(messageBox(QStringLiteral("message-box"), [] { return tr_id(39); }));
    add(messageBox(QStringLiteral("message-no-regions-for-the-mould-check"), [] {
        // The texts are installed before tr_id() asks for one of them. This happens inside the
        // text function, thus each time the box is shown, so the entry does not rely on the
        // program having installed them earlier.
        installCycleTexts();
        return tr_id(kTextNoRegionsForStep).arg(2);
    }));
    add(messageBox(QStringLiteral("message-input-edge-lost"), [] {
        installCycleTexts();
        // The place marker is filled with another translated text, so both parts are in the same
        // language.
        return tr_id(kTextInputEdgeLost).arg(tr_id(301));
    }));
    add(messageBox(QStringLiteral("message-monitor-stopped"), [] {
        installCycleTexts();
        return tr_id(kTextMonitorStopped).arg(QStringLiteral("3.5"));
    }));
    add(messageBox(QStringLiteral("message-templates-damaged"), [] {
        installInspectionTexts();
        return tr_id(kTextTemplatesDamaged).arg(2);
    }));
    add({QStringLiteral("question-box"),
         [](ViZiDorivo&) -> QWidget* {
             gpChooseBox->setText(tr_id(140));
             gpChooseBox->show();
             return gpChooseBox;
         },
         [](ViZiDorivo&) { gpChooseBox->hide(); }});
    add({QStringLiteral("password-box"),
         [](ViZiDorivo&) -> QWidget* {
             gpPasswordBox->show();
             return gpPasswordBox;
         },
         [](ViZiDorivo&) { gpPasswordBox->hide(); }});
    add({QStringLiteral("stop-password-dialog"),
         [](ViZiDorivo&) -> QWidget* {
             // Made at the first opening and kept for later ones. Without a parent it is a
             // top-level window, which is how the closer finds it.
             static PasswordDialog* dialog = new PasswordDialog(nullptr);
             dialog->show();
             return dialog;
         },
         [](ViZiDorivo&) {
             // The pointer is local to the opener, so the closer searches the top-level windows
             // for the dialog's class.
             for (QWidget* top : QApplication::topLevelWidgets()) {
                 if (qobject_cast<PasswordDialog*>(top))
                     top->hide();
             }
         }});
    add({QStringLiteral("number-pad"),
         [](ViZiDorivo&) -> QWidget* {
             // The call comes before gpNumPad is used, since the pads are made on demand.
             ensureKitPads();
             gpNumPad->show();
             return gpNumPad;
         },
         [](ViZiDorivo&) { gpNumPad->hide(); }});
    add({QStringLiteral("keyboard"),
         [](ViZiDorivo&) -> QWidget* {
             ensureKitPads();
             gpNumCharPad->show();
             return gpNumCharPad;
         },
         [](ViZiDorivo&) { gpNumCharPad->hide(); }});
}

// The settings screen shown over the window with the live record as its
// copy; null when the window has none.
WizardParaWidget* showSettings(ViZiDorivo& w)
{
    auto* settings = qobject_cast<WizardParaWidget*>(w.settingsScreen);
    if (!settings)
        return nullptr;
    *gpWParaBak = *gpWPara;
    // The copy above is taken just before showing, so a set() meant to be seen on the settings
    // pages has to precede the call of this function. The screen itself is returned, not the
    // window; callers that want the whole window pictured return it themselves.
    shown(settings, w);
    return settings;
}

// Registers the settings and records entries. Many closers only hide their screen, as the grid
// underneath was left alone; those whose opener used set() also call restore() or grid().
void addSettingsScreens()
{
    add({QStringLiteral("settings"),
         [](ViZiDorivo& w) -> QWidget* {
             // Brings the copy up to date before the screen appears, so that leftovers of an
             // earlier entry do not show.
             if (gpWParaBak)
                 *gpWParaBak = *gpWPara;
             return shown(w.settingsScreen, w);
         },
         [](ViZiDorivo& w) { hide(w.settingsScreen); }});
    // The advanced page: the remaining system settings and face login.
    add({QStringLiteral("settings-advanced"),
         [](ViZiDorivo& w) -> QWidget* {
             // Null when the window has no settings screen; it is then returned as it is and fails
             // the entry.
             WizardParaWidget* settings = showSettings(w);
             if (settings)
                 settings->setCurrentPage(ParamMap::Advance);
             return settings;
         },
         [](ViZiDorivo& w) {
             // The screen lives on between entries and keeps its page, so it is turned back to the
             // common page for the next one.
             if (auto* settings = qobject_cast<WizardParaWidget*>(w.settingsScreen))
                 settings->setCurrentPage(ParamMap::Common);
             hide(w.settingsScreen);
         }});
    add({QStringLiteral("settings-simple-display"),
         [](ViZiDorivo& w) -> QWidget* {
             // The factory controls are on, so that the picture shows which
             // of them the simple display hides; the second camera is shown.
             set(ParamMap::kParamFactory, 1);
             // After set(), so that the copy taken inside already has the factory value.
             WizardParaWidget* settings = showSettings(w);
             if (!settings)
                 return nullptr;
             settings->setCurrentPage(ParamMap::Camera);
             if (numCamera > 1)
                 settings->SlotChangeCamera();
             settings->SlotChangeShowMode();
             // Confirms that the simple display is on; otherwise the ordinary page would be
             // pictured under this name.
             return settings->simpleDisplay() == 1 ? &w : nullptr;
         },
         [](ViZiDorivo& w) {
             hide(w.settingsScreen);
             grid(w);
         }});
    add({QStringLiteral("record-page"),
         [](ViZiDorivo& w) -> QWidget* {
             WizardParaWidget* settings = showSettings(w);
             if (!settings)
                 return nullptr;
             settings->SlotToRecord();
             return &w;
         },
         [](ViZiDorivo& w) { hide(w.settingsScreen); }});
    add({QStringLiteral("help"), [](ViZiDorivo& w) { return shown(w.helpScreen, w); },
         [](ViZiDorivo& w) { hide(w.helpScreen); }});
    add({QStringLiteral("camera-slots"), [](ViZiDorivo& w) { return shown(w.cameraSlotScreen, w); },
         [](ViZiDorivo& w) { hide(w.cameraSlotScreen); }});
    add({QStringLiteral("io-assignment"),
         [](ViZiDorivo& w) -> QWidget* {
             auto* settings = qobject_cast<WizardParaWidget*>(w.settingsScreen);
             // Checked before the first set(), so a window without the IO page fails the entry
             // with the parameters unchanged.
             if (!settings || !settings->ioWidget)
                 return nullptr;
             // Four detections, each driving the next output, the last two
             // triggered by the third input.
             const int owners[8] = {0, 1, 2, 3, -1, -1, -1, -1};
             const int triggers[8] = {0, 1, 2, 2, 0, 0, 0, 0};
             set(IOWidget::kParamCount, 4);
             // Each of the three blocks has eight consecutive parameters, one per row. i % 3 gives
             // the last block 0, 1, 2, 0, 1, 2, 0, 1, so that all three values appear.
             for (int i = 0; i < 8; ++i) {
                 set(IOWidget::kParamOwner + i, owners[i]);
                 set(IOWidget::kParamTrigger + i, triggers[i]);
                 set(IOWidget::kParamCut + i, i % 3);
             }
             // The parameters are set before the page is initialised, and the varied terminal
             // functions are put on it afterwards. showSettings() then copies the changed record
             // before the IO page opens over the settings.
             settings->ioWidget->initIOWidget();
             terminalFunctions(w, true);
             showSettings(w);
             settings->SlotShowIOWidget();
             return &w;
         },
         [](ViZiDorivo& w) {
             if (auto* settings = qobject_cast<WizardParaWidget*>(w.settingsScreen)) {
                 settings->ioWidget->hide();
                 hide(settings);
             }
             // First the parameters, then the functions: the second call takes its values from the
             // live record, which has to be the original again.
             restore();
             terminalFunctions(w, false);
         }});
    add({QStringLiteral("terminal-functions"),
         [](ViZiDorivo& w) -> QWidget* {
             auto* settings = qobject_cast<WizardParaWidget*>(w.settingsScreen);
             // Both screens are needed: one holds the functions and the other lists them.
             if (!settings || !qobject_cast<CustomIONameWidget*>(w.ioNameScreen))
                 return nullptr;
             *gpWParaBak = *gpWPara;
             terminalFunctions(w, true);
             settings->SlotShowCustomIONameWidget();
             // The slot decides itself whether the page opens, so what counts is that it is
             // visible. A page that stayed closed fails the entry.
             return w.ioNameScreen->isVisible() ? &w : nullptr;
         },
         [](ViZiDorivo& w) {
             hide(w.ioNameScreen);
             // No restore() is needed before this, as the opener changed the pages without set().
             terminalFunctions(w, false);
         }});
    add({QStringLiteral("hardware"), [](ViZiDorivo& w) { return shown(w.hardwareScreen, w); },
         [](ViZiDorivo& w) { hide(w.hardwareScreen); }});
    add({QStringLiteral("network-settings"), [](ViZiDorivo&) -> QWidget* { return openNetwork(); },
         [](ViZiDorivo&) { closeNetwork(); }});
    add({QStringLiteral("network-card"), [](ViZiDorivo&) { return openCard(QStringLiteral("enp2s0")); },
         [](ViZiDorivo&) { closeNetwork(); }});
    // The scene is built anew for each network entry, because closeNetwork() takes it down
    // completely after the one before.
    add({QStringLiteral("network-wifi-card"), [](ViZiDorivo&) { return openCard(QStringLiteral("wlp4s0")); },
         [](ViZiDorivo&) { closeNetwork(); }});
    add({QStringLiteral("statistics"),
         [](ViZiDorivo& w) -> QWidget* {
             set(169, 0);
             // The statistics switch is on only for the call that opens the screen and gets its
             // old value back at once, while the parameter set above stays changed until grid()
             // restores it.
             const int used = gisUseStatistics;
             gisUseStatistics = 1;
             w.SlotShowStatisticsWidget();
             gisUseStatistics = used;
             // Null if the slot made no widget, which fails the entry. The widget is pictured
             // itself, not the window.
             return StatisticsWidget::instance;
         },
         [](ViZiDorivo& w) {
             hide(StatisticsWidget::instance);
             grid(w);
         }});
    // -1 asks for no box, so the empty text function is never called.
    add({QStringLiteral("update-download"), [](ViZiDorivo& w) { return downloadDialog(w, -1, {}); },
         closeDownloadDialog});
    add({QStringLiteral("update-download-question"),
         [](ViZiDorivo& w) { return downloadDialog(w, 2, [] { return tr_id(kTextUpdateAskDownload); }); },
         closeDownloadDialog});
    add({QStringLiteral("update-download-done"),
         [](ViZiDorivo& w) { return downloadDialog(w, 1, [] { return tr_id(kTextUpdateDownloaded); }); },
         closeDownloadDialog});
    add(messageBox(QStringLiteral("update-listing-too-deep"), [] {
        installUpdateTexts();
        return tr_id(kTextUpdateListingTooDeep);
    }));
    add({QStringLiteral("update-download-backup-failed"),
         [](ViZiDorivo& w) {
             // The message has two parts: the failed download, without a refusal by the package
             // check, and the disk's reason, here a full disk.
             return downloadDialog(w, 1, [] {
                 return withWriteFailure(failureText(kTextUpdateDownloadFailed, PackageCheck::Refusal::None),
                                         WriteFailure{WriteFailure::Reason::NoSpace, QString()}, true);
             });
         },
         closeDownloadDialog});
    add({QStringLiteral("usb-export-progress"),
         [](ViZiDorivo& w) -> QWidget* {
             gProgress = std::make_unique<CComp_ProgressDialog>(&w);
             // simplified() turns line breaks and runs of spaces in the translated text into
             // single spaces, which leaves one line.
             gProgress->showWork(tr_id(326).simplified());
             // A fixed value; no export runs behind the dialog.
             gProgress->setValue(40);
             return gProgress.get();
         },
         [](ViZiDorivo&) { gProgress.reset(); }});
    add(messageBox(QStringLiteral("usb-update-failed"), [] {
        installUpdateTexts();
        return tr_id(kTextUpdateCopyFailed);
    }));
    add(messageBox(QStringLiteral("usb-update-not-a-package"), [] {
        installUpdateTexts();
        return tr_id(kTextUpdateNotAPackage);
    }));
    add(messageBox(QStringLiteral("usb-update-refused-unsafe-name"),
                   [] { return failureText(kTextUpdateCopyFailed, PackageCheck::Refusal::UnsafeName); }));
    add(messageBox(QStringLiteral("usb-update-refused-name-clash"),
                   [] { return failureText(kTextUpdateCopyFailed, PackageCheck::Refusal::NameClash); }));
    add(messageBox(QStringLiteral("usb-update-refused-database-companion"),
                   [] { return failureText(kTextUpdateCopyFailed, PackageCheck::Refusal::DatabaseCompanion); }));
    add(messageBox(QStringLiteral("usb-update-refused-kept-name"),
                   [] { return failureText(kTextUpdateCopyFailed, PackageCheck::Refusal::KeptName); }));
    add(messageBox(QStringLiteral("factory-reset-refused-special-mode"), [] {
        ParaGroupSwap::installTexts();
        // The three arguments are put in together, so a percent sign inside one of them is not
        // taken for a place marker. The result has the action, the group in quotes and a cross on
        // one line and the reason on the next.
        return QStringLiteral("%1 \"%2\" \u2715\n%3").arg(tr_id(551).simplified(), QStringLiteral("default"),
                                                        tr_id(refusalTextId(PackageCheck::Refusal::SpecialMode)));
    }));
    add(messageBox(QStringLiteral("factory-reset-no-space"), [] {
        ParaGroupSwap::installTexts();
        return QStringLiteral("%1 \"%2\" \u2715\n%3").arg(tr_id(551).simplified(), QStringLiteral("default"),
                                                        tr_id(ParaGroupSwap::kTextNoSpace));
    }));
    add(messageBox(QStringLiteral("usb-update-file-too-large"), [] {
        return withWriteFailure(failureText(kTextUpdateCopyFailed, PackageCheck::Refusal::None),
                                WriteFailure{WriteFailure::Reason::FileTooLarge, QString()});
    }));
    add(messageBox(QStringLiteral("usb-export-no-space"), [] {
        StatisticsExport::installTexts();
        return withWriteFailure(tr_id(kTextStatisticsExportFailed), WriteFailure{WriteFailure::Reason::NoSpace, QString()});
    }));
    add(messageBox(QStringLiteral("group-backup-no-space"), [] {
        ParaGroupSwap::installTexts();
        return QStringLiteral("%1 \"%2\" \u2715\n%3").arg(tr_id(182).simplified(), QStringLiteral("mould-7"),
                                                        tr_id(ParaGroupSwap::kTextNoSpace));
    }));
    add(messageBox(QStringLiteral("group-restore-write-failed"), [] {
        // The reason comes from the general write failure texts here and not from those of the
        // group swap, so it is the former that are installed.
        installWriteFailureTexts();
        return QStringLiteral("%1 \"%2\" \u2715\n%3").arg(tr_id(183).simplified(), QStringLiteral("mould-7"),
                                                        tr_id(kTextCannotWrite));
    }));
    add(messageBox(QStringLiteral("group-restore-parameters-damaged"), [] {
        ParaGroupSwap::installTexts();
        return QStringLiteral("%1 \"%2\" \u2715\n%3").arg(tr_id(183).simplified(), QStringLiteral("mould-7"),
                                                        tr_id(ParaGroupSwap::kTextParametersDamaged));
    }));
    add(messageBox(QStringLiteral("group-restore-pending-read-only"), [] {
        // Both sets are installed because the message joins a text from each.
        installWriteFailureTexts();
        ParaGroupSwap::installTexts();
        return QString(tr_id(ParaGroupSwap::kTextRestorePending)).replace(QStringLiteral("%1"), QStringLiteral("mould-7"))
               + QLatin1Char('\n') + tr_id(kTextReadOnly);
    }));
    add(messageBox(QStringLiteral("group-restore-unfinished-at-start"), [] {
        ParaGroupSwap::installTexts();
        // replace() leaves a text without the marker as it is, where arg() would print a warning.
        return QString(tr_id(ParaGroupSwap::kTextSwapUnfinished)).replace(QStringLiteral("%1"), QStringLiteral("mould-7"));
    }));
    using UpdateOutcomeRecord::Outcome;
    using UpdateOutcomeRecord::Reason;
    // The record is encoded now, at registration, but written to disk only when the entry opens.
    // The outcome entries can therefore all use the same file, one after the other.
    add(updateOutcome(QStringLiteral("update-refused-at-start"),
                      outcomeRecord(Outcome::Refused, Reason::None, "newupdate.zip",
                                    "the zip archive has no end record: it is cut short",
                                    PackageCheck::Refusal::Damaged)));
    add(updateOutcome(QStringLiteral("update-refused-not-set-aside-at-start"),
                      outcomeRecord(Outcome::RefusedPending, Reason::None, "newupdate.tar.xz",
                                    "lib/libcore.so.2 is a hard link to lib/libcore.so.1",
                                    PackageCheck::Refusal::Link)));
    // Differs from the refusal before it in the outcome, which says that the refused package is
    // still pending.
    add(updateOutcome(QStringLiteral("update-no-room-at-start"),
                      outcomeRecord(Outcome::Unfinished, Reason::NoRoom, "newupdate.tar.gz",
                                    "the package does not fit the disk: up to pkg/f299, the entries need 302 blocks "
                                    "of 4096 bytes and 302 inodes; the disk has 256 blocks and 1000 inodes free")));
    add(updateOutcome(QStringLiteral("update-unreadable-at-start"),
                      outcomeRecord(Outcome::Unfinished, Reason::Unreadable, "newupdate.rar",
                                    "the package cannot be read: Input/output error")));
    add(updateOutcome(QStringLiteral("update-installed-not-removed-at-start"),
                      outcomeRecord(Outcome::InstalledUnfinished, Reason::ReadOnly, "newupdate.tar.gz",
                                    "the package cannot be removed: Read-only file system")));
    // The function is called on the spot and passes on its bytes. It tells of two packages: one
    // whose installation cannot be finished, and a newer one that was refused and set aside.
    add(updateOutcome(QStringLiteral("update-unfinished-newer-refused-at-start"), [] {
        UpdateOutcomeRecord::Record r{Outcome::Unfinished, Reason::None, QStringLiteral("newupdate.tar.gz"),
                                      QStringLiteral("its installation had begun and cannot be finished: the gzip "
                                                     "stream is cut short"),
                                      PackageCheck::Refusal::Damaged};
        r.newerPackage = QStringLiteral("newupdate.zip");
        r.newerSetAside = true;
        r.newerRefusal = PackageCheck::Refusal::Link;
        r.newerDetail = QStringLiteral("entry 3 (pkg/lnk) is a symbolic link to /etc");
        return UpdateOutcomeRecord::encode(r);
    }()));
    add(updateOutcome(QStringLiteral("update-unfinished-newer-not-installed-at-start"), [] {
        UpdateOutcomeRecord::Record r{Outcome::Unfinished, Reason::None, QStringLiteral("newupdate.tar.gz"),
                                      QStringLiteral("its installation had begun and cannot be finished: the gzip "
                                                     "stream is cut short"),
                                      PackageCheck::Refusal::Damaged};
        r.newerPackage = QStringLiteral("newupdate.zip");
        // Here the newer package was not refused but left uninstalled, so it has a reason of its
        // own in place of a refusal.
        r.newerUnfinished = true;
        r.newerReason = Reason::NoRoom;
        r.newerDetail = QStringLiteral("the package does not fit the disk with the room held for finishing it");
        return UpdateOutcomeRecord::encode(r);
    }()));
    add(updateOutcome(QStringLiteral("update-installed-another-set-aside-at-start"), [] {
        UpdateOutcomeRecord::Record r{Outcome::Installed, Reason::None, QStringLiteral("newupdate.zip"), QString()};
        // The installation went well and has no detail to tell; the box is due to the other
        // package listed here.
        r.setAside = QStringList{QStringLiteral("newupdate.tar.gz")};
        return UpdateOutcomeRecord::encode(r);
    }()));
    // JSON cut off in the middle of a value, which cannot be parsed. The window must still come up
    // with a box for it, or the entry fails.
    add(updateOutcome(QStringLiteral("update-record-damaged-at-start"), QByteArray("{\"outcome\": \"refu")));
    add({QStringLiteral("temperature-chart"),
         [](ViZiDorivo& w) -> QWidget* {
             set(169, 0);
             w.SlotShowTemperatureChart();
             // The widget serves only as proof that the chart opened; the whole window is
             // pictured.
             return TemperatureChartWidget::instance ? &w : nullptr;
         },
         [](ViZiDorivo& w) {
             // The chart is hidden before grid() restores the parameter that the opener set.
             hide(TemperatureChartWidget::instance);
             grid(w);
         }});
}

} // namespace Gallery
