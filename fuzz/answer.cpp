// A live terminal answer as the update tick sees it: the frame checks, then the crane decode
// and everything drawn from the sample.
#include "crane/cranestate.h"
#include "crane/tables.h"
#include "link/livegate.h"
#include "link/terminalprotocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char *>(data), qsizetype(size));
    const int count = int(qMin<size_t>(size, 1024));
    for (const QString &device : {QString(), vnt::kZktCode}) {
        const vnt::AnswerCheck check = vnt::checkAnswer(block, count, vnt::kLinkNtc, device);
        if (check.ok != check.reason.isEmpty())
            std::abort();
        // Anything the check lets through is also a whole frame to the stream parser.
        if (check.ok && vnt::parseNtcFrame(block).status != vnt::NtcParseStatus::Ok)
            std::abort();
    }
    vnt::CraneState state;
    vnt::FillFromFrame(state, block.left(vnt::kCraneFrameSize));
    vnt::ComputeChartValues(state);
    vnt::craneTexts(state);
    vnt::boomDrawAngle(state.AL);
    vnt::ropeGeometry(state.AL);
    vnt::slewDrawAngle(state.G);
    vnt::needleDrawAngle(state.M);
    return 0;
}
