// vnt-sim: serves the station's serial reader (and the ЗКТ tuning tool) from a pseudo-terminal or
// a real serial port. See usage() for the command line.

#include "link/devicesim.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The signal handler sets this flag, while the write loop and the main loop read it. volatile
// sig_atomic_t is the type the C standard allows a handler to write.
volatile std::sig_atomic_t g_stop = 0;

// The handler only sets the flag; the main loop sees it after poll returns, at the latest after
// its 200 ms timeout.
void onSignal(int)
{
    g_stop = 1;
}

// Printed to stdout for --help, and to stderr before the errors for an unknown argument or a
// missing device.
const char *kUsage = R"(usage:
  vnt-sim crane [--port PATH] [--seed N] [--step-per-request]
  vnt-sim zkt --link ntc|rs485 [--port PATH] [--seed N] [--address HEX] [--step-per-request]

Without --port a pseudo-terminal is created (raw mode); the path of its slave side is printed
as the first line on stdout. With --port the named serial device is opened (115200 baud for the
NTC link, 19200 for RS485, 8N1, raw). The simulator serves until SIGINT or SIGTERM.

Requests are collected from the received bytes; garbage and frames with wrong check bytes are
skipped.

crane   An NTC terminal carrying a crane limiter. Each NTC state request
        (40 4E 54 43 00 00 00 00 01 00 00 00 03 00 54 4F 2A 3F 41) is answered with a 275-byte NTC
        frame (receiver 1, sender 0, payload 259 bytes, both checksums) whose crane words at
        block bytes 96..123 follow a 130-second lift cycle: setup mode (KOC_hi bit 3 clear) for
        5 s, boom raised 10 -> 60 degrees, extended 10.5 -> 25 m, slewed left to 90 degrees, 4 t
        hoisted (M about 90 %), boom lowered to 54 degrees (M above 100 %, ERR 7: the cut-off
        relay K1 drops and the lowering stops), raised back to 60 degrees, load set down, slewed
        back, retracted and lowered. Radius = L*cos(angle) + 0.5 m. The inputs follow the ЛИР
        captions: D1 hoist up, D2 hoist down, D3 slew left, D4 slew right, D5 boom down, D6 boom
        up, D7 extend, D8 retract. Relays are held on while their motions are allowed: K1 drops
        in an overload, K2 from M >= 90 %; K3 is on while any motion is commanded.

zkt --link ntc
        An NTC terminal carrying a ЗКТ unit. State requests get a 147-byte NTC frame with the level
        (u16 LE) at byte 100, the status at 104 and the threshold (u16 LE) at 108, over a
        60-second cycle: body raised, a power line approached (level up to about 2200 against
        the threshold 1500: bit 3, and bit 2 while the body is up). Commands arrive as the text
        "*!UC RS485,<HEX>" in an NTC frame and are answered with "*@UC RS485,<HEX>" in an NTC
        frame (receiver 1, sender 0).

zkt --link rs485
        A ЗКТ unit on its RS485 bus. Frames are 31, address, code, values, CRC-8/MAXIM. The unit
        answers its own address and the default address 55 (0x37):
          10  read settings -> 21 bytes: 31 addr 10 00, serial u32 LE, firmware major, minor,
              address (byte 10), D1 setting, threshold u16 LE, delay, 5 zero bytes, CRC
          06  read state    -> 9 bytes: 31 addr 06 status level(u16 LE) threshold(u16 LE) CRC
          0D D1 setting (0/1), 0E delay (<= 30), 0F serial (u32 LE), 13 threshold / 10,
          14 address (1..254) -> 31 addr code result CRC (result 0 = done, 1 = value refused)
          36 / 38 test relay K2 on / off, 4B / 52 test input D1 on / off, 72 back to work
              -> 31 addr (a two-byte acknowledgement)
        The same command set is served in --link ntc mode through the text form.
        The unit's settings and test outputs are printed on stderr at start and after every
        command that changes them ("zkt: address 55 (0x37), serial ..., threshold 1230, ...").
        Addresses are printed in decimal, as the station's tuning dialog shows them, with the
        byte on the wire in hexadecimal beside it.

Options:
  --port PATH          serve on this serial device instead of a new pseudo-terminal
  --seed N             seed of the small measurement noise (default 1)
  --address HEX        the ЗКТ unit's bus address as the byte on the wire, in hexadecimal
                       (default 37, which the station shows as address 55)
  --step-per-request   scenario time advances one second per state request answered, instead
                       of following the wall clock (deterministic runs for tests)
  --help               this text
)";

speed_t baudConstant(int baud)
{
    // Only 19200 and 115200 are ever passed in; any other value would also map to 115200.
    return baud == 19200 ? B19200 : B115200;
}

// cfmakeraw turns off echo, line editing and byte translation so frames pass unchanged. CLOCAL
// ignores the modem lines and CREAD enables the receiver. VMIN and VTIME of 0 make read return at
// once with whatever is available.
bool makeRaw(int fd, int baud)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, baudConstant(baud));
    cfsetospeed(&tio, baudConstant(baud));
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Loops over partial writes, because the descriptor is non-blocking and a 275-byte frame may go
// out in pieces.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    // A stop request ends the loop early and the function returns false; main ignores the result
    // either way.
    while (left > 0 && !g_stop) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        // When the output is full or the call was interrupted, it waits up to 100 ms for room
        // before retrying. Any other error, and a write of 0 bytes, gives up.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            continue;
        }
        return false;
    }
    return left == 0;
}

int fail(const std::string &text)
{
    std::fprintf(stderr, "vnt-sim: %s\n", text.c_str());
    // Exit code 2 is used for argument errors and for setup and runtime failures alike.
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    using vnt::sim::Config;
    Config config;
    std::string port;
    bool haveDevice = false;
    bool haveLink = false;

    // Arguments are read in any order, so the device word may come after its options; a repeated
    // option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The lambda consumes the following argument; when none is left it exits the process with
        // code 2 from inside the loop.
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vnt-sim: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "crane") {
            config.device = Config::Device::Crane;
            haveDevice = true;
        } else if (arg == "zkt") {
            config.device = Config::Device::Zkt;
            haveDevice = true;
        } else if (arg == "--link") {
            const std::string v = value("--link");
            if (v == "ntc")
                config.link = Config::Link::Ntc;
            else if (v == "rs485")
                config.link = Config::Link::Rs485;
            else
                return fail("--link takes ntc or rs485");
            haveLink = true;
        } else if (arg == "--port") {
            port = value("--port");
        } else if (arg == "--seed") {
            char *end = nullptr;
            const char *v = value("--seed");
            // The value is parsed in base 10 and truncated to 32 bits; a trailing character, as in
            // "12x", leaves end on it and is rejected.
            config.seed = uint32_t(std::strtoul(v, &end, 10));
            if (!end || *end)
                return fail("--seed takes a number");
        } else if (arg == "--address") {
            char *end = nullptr;
            const char *v = value("--address");
            // The value is parsed in hexadecimal, so the default "37" is byte 0x37, shown by the
            // station as 55. "FE" (254) is accepted, while "0" and "FF" are refused.
            const unsigned long a = std::strtoul(v, &end, 16);
            if (!end || *end || a == 0 || a > 254)
                return fail("--address takes a hexadecimal bus address 01..FE");
            config.address = uint8_t(a);
        } else if (arg == "--step-per-request") {
            config.stepPerRequest = true;
        } else {
            std::fputs(kUsage, stderr);
            return fail("unknown argument: " + arg);
        }
    }
    if (!haveDevice) {
        std::fputs(kUsage, stderr);
        return fail("name the device: crane or zkt");
    }
    // --link is required for zkt; the crane is accepted without it, but --link rs485 is refused
    // for the crane.
    if (config.device == Config::Device::Zkt && !haveLink)
        return fail("zkt needs --link ntc or --link rs485");
    if (config.device == Config::Device::Crane && config.link == Config::Link::Rs485)
        return fail("the crane is served over the NTC link only");

    // The baud rate follows the link: 19200 for RS485 and 115200 for NTC, as in the usage text.
    const int baud = config.link == Config::Link::Rs485 ? 19200 : 115200;
    int fd = -1;
    int keepSlave = -1;
    std::string path = port;
    if (port.empty()) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        // openpty writes the slave's path into name; that path is what gets printed and what the
        // client opens.
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return fail(std::string("openpty failed: ") + std::strerror(errno));
        // On a pseudo-terminal the results of makeRaw are not checked; for a real port, a failure
        // aborts.
        makeRaw(slave, baud);
        makeRaw(master, baud);
        // Holding the slave open keeps the master readable across the reader's close and
        // reopen (otherwise every poll would report a hang-up).
        keepSlave = slave;
        fd = master;
        path = name;
    } else {
        // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps
        // open from waiting on modem lines.
        fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return fail("cannot open " + port + ": " + std::strerror(errno));
        if (!makeRaw(fd, baud))
            return fail("cannot set up " + port + ": " + std::strerror(errno));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    // Without SA_RESTART, a signal interrupts poll or read with EINTR, so the loop rechecks g_stop
    // promptly.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // The path is printed as the first stdout line and flushed, so a parent process reading a pipe
    // gets it before serving starts.
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    vnt::sim::Simulator sim(config);
    // Scenario time is counted from this moment on the monotonic clock, so changes to the system
    // clock do not shift it.
    const auto start = std::chrono::steady_clock::now();
    char buffer[1024];
    QString unitText = sim.unit().settingsText(); // printed again whenever a command changes it
    // Only the ЗКТ unit's settings are printed at start; the crane prints nothing here.
    if (config.device == Config::Device::Zkt)
        std::fprintf(stderr, "zkt: %s\n", unitText.toUtf8().constData());
    while (!g_stop) {
        pollfd pfd{fd, POLLIN, 0};
        // The 200 ms timeout bounds how long a stop request waits while no bytes arrive.
        const int ready = ::poll(&pfd, 1, 200);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::string("poll failed: ") + std::strerror(errno));
        }
        if (ready == 0)
            continue;
        // A hang-up or error with no data pending means the other side is closed; if data is
        // pending, it is still read and answered.
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (!(pfd.revents & POLLIN)) {
                // Nobody on the other side; wait without spinning.
                ::usleep(100 * 1000);
                continue;
            }
        }
        // At most 1024 bytes are read at a time; a request split across reads is assembled by the
        // simulator, as the usage text describes.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            // EIO is tolerated because a pseudo-terminal master can report it while no slave side
            // is open; it is treated like end of data.
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
                return fail(std::string("read failed: ") + std::strerror(errno));
            // A 50 ms pause keeps a closed or idle peer from turning this into a busy loop.
            if (n == 0 || errno == EIO)
                ::usleep(50 * 1000);
            continue;
        }
        // For example, bytes arriving 12.5 s after start are passed with seconds = 12.5.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const QByteArray reply = sim.onBytes(QByteArray(buffer, int(n)), seconds);
        // An empty reply means the bytes completed no request, for example garbage or a frame with
        // a bad check byte.
        if (!reply.isEmpty())
            writeAll(fd, reply);
        if (config.device == Config::Device::Zkt) {
            const QString now = sim.unit().settingsText();
            // The settings text is compared after every batch and printed only when it changed,
            // giving one stderr line per command that alters the unit.
            if (now != unitText) {
                unitText = now;
                std::fprintf(stderr, "zkt: %s\n", unitText.toUtf8().constData());
            }
        }
    }
    ::close(fd);
    // The held slave is closed after the master; it is open only in pseudo-terminal mode.
    if (keepSlave >= 0)
        ::close(keepSlave);
    return 0;
}
