// NTC frames in a byte stream: the frame parser, the "answer is whole" test of the Bluetooth
// read, and the simulated terminal's request parser (state requests and ЗКТ commands in text).
#include "link/devicesim.h"
#include "link/readercycle.h"
#include "link/terminalprotocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const vnt::NtcParseResult r = vnt::parseNtcFrame(bytes);
    if (r.status == vnt::NtcParseStatus::Ok && (r.frameSize > bytes.size() || !vnt::ntcFrameComplete(bytes)))
        std::abort();
    vnt::xorOf(bytes, int(size % 7) - 3, int(size) - 5);
    vnt::sim::frameFromCommandText(QString::fromLatin1(bytes));
    vnt::sim::Config config;
    config.device = size % 2 ? vnt::sim::Config::Device::Zkt : vnt::sim::Config::Device::Crane;
    vnt::sim::Simulator sim(config);
    sim.onBytes(bytes, 0);
    return 0;
}
