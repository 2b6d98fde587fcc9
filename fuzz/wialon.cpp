// Answers of the Wialon Hosting service (JSON texts from outside) and request form bodies.
#include "services/requestform.h"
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
    vnt::wialon::parsePoll(answer, &failure);
    vnt::parseFormBody(bytes);
    return 0;
}
