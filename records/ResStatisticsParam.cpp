#include "records/ResStatisticsParam.h"

ResStatisticsParam* gpResStatisticsParam = nullptr;

ResStatisticsParam::ResStatisticsParam() = default;

void ResStatisticsParam::checkDate() {}
