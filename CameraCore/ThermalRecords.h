#pragma once
// Byte records the thermal camera driver exchanges with the camera for its
// measuring rules and thermometry set-up, built and read at fixed byte
// offsets (little-endian, as the camera's SDK lays them out).
//
// Rule set (kDvrRuleSetSize bytes): 32-bit size, 16-bit preset number 1,
// then kDvrRuleCount entries of kDvrRuleEntrySize bytes from
// kDvrRuleEntriesAt; entry j describes rule number j + 1. A region i of detection d (d 0 or 1) maps to
// entry d * 10 + i, rule d * 10 + i + 1: detection 0's rectangles become
// point rules, detection 1's area rules. Only region indices 0..9 have an
// entry of their own; higher ones get no rule.

#include "platform/thermal/ThermalNetSdk.h"

#include <QString>


class CammerSingleton;

namespace thermal {

constexpr int kRulesPerDetection = 10;
constexpr int kRuleDetections = 2;
constexpr int kStatusSize = 8192;


inline int ruleNumber(int detect, int region)
{
    return detect * kRulesPerDetection + region + 1;
}

// Condition of the rule-set requests: size 72, channel, preset 1.
void fillRuleCondition(unsigned char* record, int channel);
// A zeroed rule set with its size and preset number.
void clearRuleSet(unsigned char* record);
// The measuring-mode record: size 68, mode byte 1.
void fillMeasuringMode(unsigned char* record);
// Changes the bytes of the set-up in a basic thermometry record the camera
// returned (or a zero one); every other byte stays.
void applyBasicThermometry(unsigned char* record);
// Condition of the compression request of the main stream of a channel.
void fillCompressionCondition(unsigned char* record, int channel);
// The resolution code of a compression answer: the 32-bit value at byte 36
// when it is 255 or more, else the byte at 9.
int resolutionCode(const unsigned char* answer);

// Writes the measuring rules of the temperature rectangles (function 9,
// shape kind 1) of detections 0 and 1 into a rule set read from the camera.
// Rectangles are taken in picture pixels (the view's image geometry) and
// normalised by the picture size. Entries no region fills keep their bytes.
// Regions from index 10 on are left out and logged. Returns the number of
// entries written.
int writeRules(const CammerSingleton& store, int width, int height, int distance, unsigned char* ruleSet);

} // namespace thermal
