/*
 * Turns the reason a package was refused into the id of a text that can be shown to the user. The
 * wordings are constant rows in the language order of gaLanStr, with long ones broken by \r\n
 * inside the text. Asking for an id also puts the rows into the shared table, so the id can be
 * passed to tr_id straight away.
 */
#include "startup/PackageRefusalTexts.h"

#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kRefusalRows[] = {
    {kTextPackageDamaged, "更新包不完整或已损坏", "The package is incomplete or damaged", "更新包不完整或已損壞",
     "パッケージが不完全か破損しています"},
    {kTextPackageInconsistent, "更新包的结构前后不一致", "The package's headers disagree\r\nwith each other",
     "更新包的結構前後不一致", "パッケージの構造が一致しません"},
    {kTextPackageUnsafeName, "更新包含有指向安装目录之外的文件名", "The package holds a file name\r\noutside the installation",
     "更新包含有指向安裝目錄之外的檔名", "パッケージにインストール先の\r\n外を指すファイル名があります"},
    {kTextPackageLink, "更新包含有链接或特殊文件", "The package holds links or special files", "更新包含有連結或特殊檔案",
     "パッケージにリンクか\r\n特殊ファイルがあります"},
    {kTextPackageTooLarge, "更新包解压后过大", "The package unpacks to too much data", "更新包解壓後過大",
     "パッケージの展開後の\r\nデータが多すぎます"},
    {kTextPackageEmpty, "更新包是空的", "The package is empty", "更新包是空的", "パッケージが空です"},
    {kTextPackageUnsupported, "更新包的格式无法校验", "The package's format cannot be checked", "更新包的格式無法校驗",
     "パッケージの形式を検査できません"},
    {kTextPackageNameClash, "更新包含有重名的文件\r\n或同名的文件与文件夹", "The package holds a name twice,\r\nor a file and a folder of one name",
     "更新包含有重名的檔案\r\n或同名的檔案與資料夾", "パッケージに同じ名前の\r\nファイルやフォルダがあります"},
    {kTextPackageBadName, "更新包含有过长或\r\n带控制字符的文件名", "The package holds a file name that is\r\ntoo long or holds control characters",
     "更新包含有過長或\r\n帶控制字元的檔名", "パッケージに長すぎるか制御文字を\r\n含むファイル名があります"},
    {kTextPackageSpecialMode, "更新包含有带setuid、setgid\r\n或sticky位的文件", "The package holds files with\r\nsetuid, setgid or sticky bits",
     "更新包含有帶setuid、setgid\r\n或sticky位元的檔案", "パッケージにsetuid・setgid・\r\nstickyビット付きのファイルがあります"},
    {kTextPackageDatabaseCompanion, "更新包含有数据库的日志文件", "The package holds a database's\r\njournal or log file",
     "更新包含有資料庫的日誌檔案", "パッケージにデータベースの\r\nジャーナルかログがあります"},
    {kTextPackageKeptName, "更新包含有监控程序\r\n自用的文件名", "The package holds a name\r\nthe monitor keeps for itself",
     "更新包含有監控程式\r\n自用的檔名", "パッケージに監視プログラムが\r\n自分で使う名前があります"},
};
// clang-format on

} // namespace

void installPackageRefusalTexts()
{
    addTextRows(kRefusalRows, int(sizeof(kRefusalRows) / sizeof(kRefusalRows[0])));
}

// The ids are not one unbroken run (957 is not among them), so each reason is mapped by name and
// not by an offset. Refusal::Link gives 953, which tr_id shows as "The package holds links or
// special files" when gLan is 1.
int refusalTextId(PackageCheck::Refusal refusal)
{
    using PackageCheck::Refusal;
    // Comes before the switch so that the rows are offered to the table whichever case returns; it
    // runs on every call.
    installPackageRefusalTexts();
    switch (refusal) {
    // 0 is also a valid row index of gaLanStr, so a caller has to test for it before it looks up a
    // text.
    case Refusal::None: return 0;
    case Refusal::Damaged: return kTextPackageDamaged;
    case Refusal::Inconsistent: return kTextPackageInconsistent;
    case Refusal::UnsafeName: return kTextPackageUnsafeName;
    case Refusal::Link: return kTextPackageLink;
    case Refusal::TooLarge: return kTextPackageTooLarge;
    case Refusal::Empty: return kTextPackageEmpty;
    case Refusal::Unsupported: return kTextPackageUnsupported;
    case Refusal::NameClash: return kTextPackageNameClash;
    case Refusal::BadName: return kTextPackageBadName;
    case Refusal::SpecialMode: return kTextPackageSpecialMode;
    case Refusal::DatabaseCompanion: return kTextPackageDatabaseCompanion;
    case Refusal::KeptName: return kTextPackageKeptName;
    }
    // Reached only by a value that matches no case; the caller then sees the same 0 as for no
    // refusal.
    return 0;
}
