#pragma once
// The screen gallery: a picture of every screen and dialog of the monitor,
// taken from the real main window of a demo installation. Each screen is
// one entry of a small registry: a name and a function that opens it on the
// running window and returns the widget to picture. A screen that cannot be
// opened (no widget) fails the gallery.
//
// A new screen adds itself by one entry in the list of its part (see
// GalleryScreens.cpp, and call the part's add function from the program).

#include <QString>
#include <QVector>

#include <functional>

class QWidget;
class ViZiDorivo;

struct GalleryScreen {
    QString name; // file name of the picture, without ".png"
    // Opens the screen; the widget returned is pictured (null: it cannot be opened).
    std::function<QWidget*(ViZiDorivo&)> open;
    // Puts the window back as it was for the next screen; may be empty.
    std::function<void(ViZiDorivo&)> close;
};

namespace Gallery {

QVector<GalleryScreen>& screens();
void add(GalleryScreen screen);

// The screens of the main window and of the widget kit.
void addMainWindowScreens();
// The screens of the settings layer and of the records.
void addSettingsScreens();
// The face login dialogs.
void addFaceScreens();

// Opens each screen in turn, writes <folder>/<name>.png and closes it again.
// Returns the names of the screens that could not be opened or written.
QStringList shootAll(ViZiDorivo& window, const QString& folder);

} // namespace Gallery
