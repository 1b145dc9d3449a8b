/*
 * Defines the process-wide live-object counters, which all start at zero.
 */
#include "NetCore/zaf_debugreport.h"

std::atomic<int> zaf_debugreport::remainCliReactor{0};
std::atomic<int> zaf_debugreport::remainSocket{0};
std::atomic<int> zaf_debugreport::remainSession{0};
