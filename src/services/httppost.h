#pragma once
// Posting a URL-encoded form and waiting for the answer, for worker threads and headless tools.
// Each thread owns its own poster (and with it its own QNetworkAccessManager). Certificate errors
// are failures; they are never ignored.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace vnt {

struct HttpAnswer
{
    bool ok = false;           // transport worked and the status was 2xx
    bool transportError = false;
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
    HttpAnswer post(const QUrl &url, const QByteArray &formBody, const std::function<bool()> &cancelled = {});
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    std::unique_ptr<QNetworkAccessManager> m_nam;
    int m_timeoutMs;
};

// The Russian text of a failed transfer; never holds the request body.
QString transportErrorText(int networkError, const QString &qtText);

} // namespace vnt
