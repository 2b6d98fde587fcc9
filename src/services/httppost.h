#pragma once
// The HTTP exchange of the service clients. One request at a time, waited for (worker threads and
// headless tools); each thread owns its own poster (and with it its own QNetworkAccessManager).
//
// Every exchange is bounded: an answer larger than the request's limit is cut off and fails,
// a request that has not finished within the time-out is abandoned, redirects are followed only
// within the same origin (scheme, host and port), so a token or password never reaches another
// server, and certificate errors are failures, never ignored.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace vnt {

// Answer size limits: JSON calls are small; report exports may be large.
constexpr qint64 kJsonAnswerLimit = 16ll * 1024 * 1024;
constexpr qint64 kExportAnswerLimit = 256ll * 1024 * 1024;

struct HttpRequest
{
    QUrl url;
    QByteArray method = "POST";  // "POST" or "GET"
    QByteArray contentType = "application/x-www-form-urlencoded";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 maxBytes = kJsonAnswerLimit;
};

struct HttpAnswer
{
    bool ok = false;           // transport worked and the status was 2xx
    bool transportError = false; // no answer: time-out, refused, dropped connection
    bool tooLarge = false;
    bool redirectRefused = false; // a redirect to another origin was not followed
    int status = 0;
    QByteArray body;
    QString error;             // Russian text when !ok
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
    QString text() const { return QString::fromUtf8(body); }
};

class BlockingPoster
{
public:
    explicit BlockingPoster(int timeoutMs = 30000);
    ~BlockingPoster();
    BlockingPoster(const BlockingPoster &) = delete;
    BlockingPoster &operator=(const BlockingPoster &) = delete;

    // `cancelled` is asked every 100 ms; when it says yes the request is aborted.
    HttpAnswer send(const HttpRequest &request, const std::function<bool()> &cancelled = {});
    HttpAnswer post(const QUrl &url, const QByteArray &formBody, const std::function<bool()> &cancelled = {});
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

private:
    std::unique_ptr<QNetworkAccessManager> m_nam;
    int m_timeoutMs;
};

// Prepares a network request the way every service request is sent (same-origin redirects only).
void prepareServiceRequest(QNetworkRequest &request, const HttpRequest &r);
// The answer of a finished reply; `timedOut`/`tooLarge` say why it was aborted, if it was.
HttpAnswer answerOfReply(QNetworkReply *reply, bool timedOut, bool tooLarge, int timeoutMs, qint64 maxBytes);

// The Russian text of a failed transfer; never holds the request body.
QString transportErrorText(int networkError, const QString &qtText);

// A server's text made fit for a status line or a log: control characters become blanks, runs of
// blanks one blank, and a text longer than `maxChars` is cut with "…".
QString shortServerText(const QString &text, int maxChars = 300);

// True for an address that sends secrets in the clear: plain http:// to anything but this computer.
bool isInsecureAddress(const QUrl &url);
// The visible warning for such an address (empty when the address is fine).
QString insecureAddressWarning(const QString &address);

} // namespace vnt
