#pragma once
// The ОГ-2С recorder report: the overload ring and the last 3000 operational frames of a .bin
// dump ("OverLoad" and "CiclKadr" lines of the description).

#include "reports/layout.h"
#include "reports/workbook.h"

namespace vnt {

constexpr qint64 kOgEventBase = 8388608;
constexpr int kOgFrames = 262144;
constexpr int kOgOverloads = 2188;
constexpr int kOgLastFrames = 3000;

// The newest frame number by the vote over three (byte, word) copies.
qint64 ogNewestFrame(const uint8_t *copies9);
// The first frame of the last 3000.
qint64 ogStartFrame(qint64 newest);

struct OgEventContext
{
    DumpFile &dump;
    ExcelLink &link;
    ReportProgress &progress;
    QString version; // empty for this dump (no passport block)
    DumpCoverage *coverage = nullptr; // notes the event areas the dump does not hold
};

bool readOgOverloads(OgEventContext &c, QString *error);
bool readOgFrames(OgEventContext &c, QString *error);

} // namespace vnt
