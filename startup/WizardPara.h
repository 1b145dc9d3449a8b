#pragma once
// The system parameter record: parameter N is the 32-bit slot N. Slots 0..181
// and 207..309 are integers; the 100-byte password occupies the room of slots
// 182..206. Copied by assignment and compared byte by byte as a whole.

#include <QString>

#include <cstddef>
#include <cstdint>

class WizardPara {
public:
    static constexpr int kLowSlots = 182;     // parameters 0..181
    static constexpr int kFirstHighSlot = 207;
    static constexpr int kHighSlots = 103;    // parameters 207..309
    static constexpr int kLastSlot = 309;
    static constexpr int kPasswordSize = 100; // NUL-terminated, at most 99 bytes

    WizardPara();
    ~WizardPara() = default;
    WizardPara(const WizardPara&) = default;
    WizardPara& operator=(const WizardPara&) = default;

    bool operator==(const WizardPara& other) const;
    bool operator!=(const WizardPara& other) const { return !(*this == other); }

    // Parameter N. N in 182..206 or outside 0..309 names no integer: reads give
    // 0 and writes go to a scratch slot, with a logged error.
    int32_t& p(int n);
    int32_t p(int n) const;
    static bool isIntSlot(int n) { return (n >= 0 && n < kLowSlots) || (n >= kFirstHighSlot && n <= kLastSlot); }

    QString passwordText() const;             // UTF-8 (Latin-1 where the bytes are no UTF-8)
    bool setPasswordText(const QString& text); // false (and unchanged) above 99 bytes

    // Storage in PARAM.db / SN.db / sysadd.txt, through the main window's
    // queries (ViZiDorivoBase::instance()). SaveDatatoFile writes the 21 rows
    // in one transaction, creating a missing row; false (logged, nothing
    // written) on any failure. LoadDatafromFile also sets gLan, gDNum, gaName,
    // gSerialNB and parameters 117 and 307; false when a database could not
    // be read (the record is still repaired and usable). SaveAddFile writes
    // parameter 307 to sysadd.txt. SaveChkDBItem makes sure a row exists.
    bool SaveDatatoFile();
    bool LoadDatafromFile();
    bool SaveAddFile();
    bool SaveChkDBItem(const QString& name);

    // The mode-dependent fields, on load (fromLoad) or when settings are accepted.
    void applyDerivedFields(bool fromLoad);

    int32_t low[kLowSlots];
    char password[kPasswordSize];
    int32_t high[kHighSlots];
};

static_assert(sizeof(WizardPara) == 1240, "WizardPara is stored and compared as 1240 bytes");
static_assert(offsetof(WizardPara, password) == 728, "password starts at slot 182");
static_assert(offsetof(WizardPara, high) == 828, "slot 207 starts at byte 828");

extern WizardPara* gpWPara;
// Parameter n of the live record; 0 while there is none (before the
// start-up loads it).
inline int param(int n)
{
    return gpWPara ? gpWPara->p(n) : 0;
}
// Display names of inputs 0..3 and outputs 0..3 (entries 8..17 unused), set by
// LoadDatafromFile from name.txt or the text table.
constexpr int kIoNameCount = 18;
extern QString gaName[kIoNameCount];
// Text ids of the default names of the eight IO points by machine mode 0..2,
// used when there is no name.txt.
extern const int kIoNameTextIds[3][8];
extern WizardPara* gpWParaBak;
