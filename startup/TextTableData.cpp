/*
 * Supplies the rows fillTextTable() loads, with a count taken from the array's size.
 */
#include "startup/TextTableData.h"

const TextTableRow kTextTableRows[] = {
    {0, nullptr, nullptr, nullptr, nullptr},
};
const int kTextTableRowCount = int(sizeof(kTextTableRows) / sizeof(kTextTableRows[0]));
