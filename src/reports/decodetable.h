#pragma once
// The decode table: every valid frame of a record source as CSV (UTF-8, LF, ";"), the output of
// `vnt-report decode`.

#include "crane/cranestate.h"
#include "crane/playback.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace vnt {

// "frame;time;L;R;Q;G;V;AL;P;KOC_hi;KOC_lo;N;GH;M;DV_lo;DV_hi;VR_lo;VR_hi;ERR;CNT;coords\n"
const char *decodeTableHeader();

// One line (with its LF) for a frame decoded into `state`. CNT and coords are written only when
// the source sets them (`withCnt`, `withCoordinates`).
void appendDecodeLine(QByteArray &out, int frame, const CraneState &state, bool withCnt, bool withCoordinates);

struct DecodeTableResult
{
    int frames = 0;      // valid frames written
    QString error;       // the source's decode error that stopped the table (frames before it written)
    bool written = true; // false when writing failed
};

// Writes the header and every valid frame of first..last in order, each decoded into a fresh
// state, so a field the decoder does not set stays empty/zero.
DecodeTableResult writeDecodeTable(RecordSource &source, int first, int last, FILE *out);
// The same into memory (tests).
DecodeTableResult decodeTable(RecordSource &source, int first, int last, QByteArray &out);

} // namespace vnt
