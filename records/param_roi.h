#pragma once
// The result of one inspected region as the detection report sends it.

struct param_roi {
    int camera = 0;           // camera number, from 0
    int detect = 0;           // detection, from 0
    int roi_id = 0;           // region index within the detection
    int algorithm_type = 0;   // function code
    int algorithm_result = 0; // measured value
    int algorithm_premin = 0; // lower limit
    int algorithm_premax = 0; // upper limit
    int is_alarm = 0;         // the region's OK byte: 1 OK, 0 NG
};
