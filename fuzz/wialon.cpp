// Answers of the Wialon Hosting service (JSON texts from outside), request form bodies, the texts
// the driver shows from them and the file names a server offers.
#include "crane/cranestate.h"
#include "services/httppost.h"
#include "services/requestform.h"
#include "services/servicedriver.h"
#include "services/wialon.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString answer = QString::fromUtf8(bytes);
    QString failure;
    vnt::wialon::parseLogin(answer, &failure);
    vnt::wialon::parseUnits(answer, &failure);
    vnt::wialon::parseLastMessageTime(answer);
    vnt::wialon::parseTemplateList(answer);
    vnt::wialon::parseResource(answer, QStringLiteral("VNT"));
    vnt::wialon::parseUnitDevice(answer);
    if (const auto poll = vnt::wialon::parsePoll(answer, &failure)) {
        QByteArray frame;
        vnt::CraneState state;
        vnt::ChartWindow window{};
        int current = 0;
        vnt::applyCraneSample(*poll, frame, state, window, current);
    }
    vnt::wialon::errorCode(answer);
    vnt::wialon::errorBodyText(answer);
    vnt::wialon::tokenListLines(answer);
    vnt::shortServerText(answer, 300);
    vnt::acceptableReportName(answer);
    vnt::parseFormBody(bytes);
    return 0;
}
