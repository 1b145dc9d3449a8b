#pragma once
// The settings screen's controls as data: for every parameter control its
// page, kind, place, label, range or items and the parameter it shows. The
// screen builds its pages, loads them (WizardParaInit) and reads them back
// (accept) by looping over this table; the tests loop over the same table.

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class WizardPara;

namespace ParamMap {

enum Page { Common = 0, Camera = 1, Unused = 2, IO = 3, Advance = 4, Record = 5 };

enum class Kind { Edit, Check, Combo };

// How a control's value is stored in its parameter.
enum class Encoding {
    Plain,         // the value as it stands
    CheckedIsZero  // checked stores 0, unchecked -1; shown checked when parameter + 1 is non-zero
};

// When a control is shown, beyond its page.
enum class Shown {
    Always,
    Factory,          // only while "Display factory param" (parameter 168) is checked
    NotDisplayAll,    // only while "Display all the parameters" is unchecked
    TwoMouldMachines  // only while the machine-type selector shows 1 or 2
};

constexpr int kUnitSeconds = 540;
constexpr int kParamDisplayAll = 149;
constexpr int kParamFactory = 168;
constexpr int kParamMachineType = 171;  // what the selector writes; accept copies it to 170
constexpr int kParamScreenOff = 121;
constexpr int kParamSpeed = 122;

// Items of the IO-port selector: fixed texts, not text ids.
constexpr int kComPortItems = -1;

struct Control {
    Kind kind;
    Page page;
    int x, y, width, height;
    int textId;         // label (edit and check boxes)
    int param;          // parameter N; for per-camera controls the camera 0 one (N + c)
    int lower = 0, upper = 0;
    int type = 0;       // edit boxes: 0 integer, 2 value / divisor
    int divisor = 1;
    int unitId = 0;     // unit text id, 0 none
    bool use0 = false;  // 0 is accepted below the range
    bool perCamera = false;
    bool readBack = true;  // accept reads the control into the copy (the camera values write as they change)
    Shown shown = Shown::Always;
    Encoding encoding = Encoding::Plain;
    QVector<int> items{}; // combo boxes: item text ids, or {kComPortItems}
    // Camera edit boxes: the setter of the camera view that the value goes to
    // (a name for the tests and the reader; the screen connects by index).
    const char* setter = nullptr;
};

// Every parameter control of the screen, page by page in the order of the screen.
const std::vector<Control>& controls();

// The parameter a control shows for the selected camera.
inline int parameterOf(const Control& c, int camera) { return c.perCamera ? c.param + camera : c.param; }

// The value a control shows for a stored parameter value, and the value it stores.
int shownValue(const Control& c, int stored);
int storedValue(const Control& c, int shown);

// The texts of a combo box's items in the current language.
QStringList itemTexts(const Control& c);

} // namespace ParamMap
