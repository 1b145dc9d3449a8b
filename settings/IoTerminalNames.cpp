/*
 * Looks up the display text of IO terminals and machine functions, and keeps stored function
 * numbers inside their tables. All four lookups pass through one template that checks the row and
 * takes the column from the global gLan at the moment of the call, so a text fetched earlier does
 * not follow a change of language. The two checking functions share a helper that needs no table,
 * just the row count.
 */
#include "settings/IoTerminalNames.h"

#include "startup/Globals.h"

#include <QDebug>

// The printed number is not the row index: 2 is left out, so row 1 reads "Input 3" and row 7
// "Input 9".
const char* const gCustomInputName[kIoTerminals][4] = {
    {"输入 1", "Input 1", "", "入力 1"}, {"输入 3", "Input 3", "", "入力 3"},
    {"输入 4", "Input 4", "", "入力 4"}, {"输入 5", "Input 5", "", "入力 5"},
    {"输入 6", "Input 6", "", "入力 6"}, {"输入 7", "Input 7", "", "入力 7"},
    {"输入 8", "Input 8", "", "入力 8"}, {"输入 9", "Input 9", "", "入力 9"},
};

// Here 3 is left out instead, so row 1 reads "Output 2" and row 2 "Output 4".
const char* const gCustomOutputName[kIoTerminals][4] = {
    {"输出 1", "Output 1", "", "出力 1"}, {"输出 2", "Output 2", "", "出力 2"},
    {"输出 4", "Output 4", "", "出力 4"}, {"输出 5", "Output 5", "", "出力 5"},
    {"输出 6", "Output 6", "", "出力 6"}, {"输出 7", "Output 7", "", "出力 7"},
    {"输出 8", "Output 8", "", "出力 8"}, {"输出 9", "Output 9", "", "出力 9"},
};

// Stored settings hold the row number, so moving or inserting a row gives existing settings
// another function.
const char* const gInName[kInputFunctions][4] = {
    {"开模到位", "Mol op", "開模到位", "Mol op"},
    {"安全门关", "clo door", "安全門關", "clo door"},
    {"安全门开", "op door", "安全門開", "op door"},
    {"顶针退", "Thim O", "頂針退", "Thim O"},
    {"顶针进", "Thim I", "頂針進", "Thim I"},
    {"开模阀", "Mol val", "開模閥", "Mol val"},
    {"机械手", "Manip", "機械手", "Manip"},
    {"复位键", "Res but", "復位鍵", "Res but"},
    {"滑块退", "Slid back", "滑塊退", "Slid back"},
    {"机手上行", "Mac up", "機手上行", "Mac up"},
    {"中子A进", "Neu A I", "中子A進", "Neu A I"},
    {"中子A退", "Neu A O", "中子A退", "Neu A O"},
    {"中子B进", "Neu B I", "中子B進", "Neu B I"},
    {"中子B退", "Neu B O", "中子B退", "Neu B O"},
    {"中子C进", "Neu C I", "中子C進", "Neu C I"},
    {"中子C退", "Neu C O", "中子C退", "Neu C O"},
};

// The same rule of fixed rows holds here. "中子A进" is row 2 in this table but row 10 in gInName, so
// an input number and an output number cannot be exchanged.
const char* const gOutName[kOutputFunctions][4] = {
    {"允许合模", "Al clam", "允許合模", "Al clam"},
    {"允许顶针", "Al thim", "允許頂針", "Al thim"},
    {"中子A进", "Neu A I", "中子A進", "Neu A I"},
    {"中子A退", "Neu A O", "中子A退", "Neu A O"},
    {"中子B进", "Neu B I", "中子B進", "Neu B I"},
    {"中子B退", "Neu B O", "中子B退", "Neu B O"},
    {"中子C进", "Neu C I", "中子C進", "Neu C I"},
    {"中子C退", "Neu C O", "中子C退", "Neu C O"},
    {"允许绞牙", "Al thread", "允許絞牙", "Al thread"},
    {"允许旋转", "Rot", "允許旋轉", "Rot"},
    {"允许左移", "L shift", "允許左移", "L shift"},
    {"允许右移", "R shift", "允許右移", "R shift"},
    {"允许移模", "Mov mol", "允許移模", "Mov mol"},
    {"机手动作", "Mac mov", "機手動作", "Mac mov"},
};

namespace IoTerminalNames {

namespace {

// Rows is deduced from the table passed in, so the bound checked is that table's own.
template <int Rows>
QString cell(const char* const (&table)[Rows][4], int row)
{
    if (row < 0 || row >= Rows || gLan < 0 || gLan >= 4)
        return QString();
    return QString::fromUtf8(table[row][gLan]);
}

int checked(int function, int rows, int parameter, const char* what)
{
    if (function >= 0 && function < rows)
        return function;
    // The parameter number is used for this message alone.
    qCritical().noquote() << QStringLiteral("parameter %1: %2 function %3 names no function, row 0 is used")
                                 .arg(parameter)
                                 .arg(QLatin1String(what))
                                 .arg(function);
    return 0;
}

} // namespace

QString inputTerminal(int terminal) { return cell(gCustomInputName, terminal); }
QString outputTerminal(int terminal) { return cell(gCustomOutputName, terminal); }
QString inputFunction(int function) { return cell(gInName, function); }
QString outputFunction(int function) { return cell(gOutName, function); }

int checkedInputFunction(int function, int parameter)
{
    return checked(function, kInputFunctions, parameter, "input");
}

int checkedOutputFunction(int function, int parameter)
{
    return checked(function, kOutputFunctions, parameter, "output");
}

} // namespace IoTerminalNames
