// RS485 answers: the init answer that gives the bus address, state answers, and the request
// parser of the simulated unit on the same bus.
#include "link/devicesim.h"
#include "link/livegate.h"
#include "link/terminalprotocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    vnt::busAddressFromInitAnswer(bytes);
    const vnt::AnswerCheck check = vnt::checkBusAnswer(bytes, int(size));
    if (check.ok && !vnt::crc8MaximValid(bytes.left(vnt::kBusStateAnswerSize)))
        std::abort();
    vnt::sim::Config config;
    config.device = vnt::sim::Config::Device::Zkt;
    config.link = vnt::sim::Config::Link::Rs485;
    vnt::sim::Simulator sim(config);
    sim.onBytes(bytes, 0);
    sim.onBytes(bytes.left(int(size / 2)), 3.0);
    return 0;
}
