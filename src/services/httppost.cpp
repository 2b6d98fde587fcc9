/*
 * Runs one HTTP request at a time and waits for it. `send` builds a `QNetworkRequest` with
 * `prepareServiceRequest`, runs a local event loop until the reply finishes, times out, is
 * cancelled or grows past its size limit, and then `answerOfReply` turns the reply into an
 * `HttpAnswer`. The remaining functions turn server and Qt error texts into short Russian messages
 * and flag addresses that send secrets without encryption.
 */
#include "services/httppost.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace vnt {

QByteArray HttpAnswer::header(const QByteArray &name) const
{
    // The first header whose name matches, ignoring case. An absent header gives an empty array.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString transportErrorText(int networkError, const QString &qtText)
{
    switch (networkError) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("Соединение отклонено сервером");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("Сервер закрыл соединение");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("Сервер не найден");
    case QNetworkReply::TimeoutError:
    // An aborted reply reports `OperationCanceledError`, so it shares the time-out text.
    case QNetworkReply::OperationCanceledError: return QStringLiteral("Сервер не ответил вовремя");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("Ошибка защищенного соединения (сертификат сервера не принят)");
    default: return QStringLiteral("Ошибка сети: ") + shortServerText(qtText, 200);
    }
}

QString shortServerText(const QString &text, int maxChars)
{
    QString out;
    // Room for `maxChars` + 1 characters is enough: the loop stops as soon as the output exceeds
    // `maxChars`.
    out.reserve(qMin<qsizetype>(text.size(), maxChars + 1));
    bool blank = false;
    for (const QChar c : text) {
        const bool space = c.isSpace() || c.category() == QChar::Other_Control;
        if (space) {
            // Blanks before the first visible character are dropped, and a blank is written only
            // when another visible character follows. For example, "  a \n\n b  " becomes "a b".
            blank = !out.isEmpty();
            continue;
        }
        if (blank) {
            out += QLatin1Char(' ');
            blank = false;
        }
        out += c;
        if (out.size() > maxChars)
            break;
    }
    // At most `maxChars` characters are kept, followed by "…". A text of exactly `maxChars`
    // characters is left uncut.
    if (out.size() > maxChars) {
        out.truncate(maxChars);
        out += QStringLiteral("…");
    }
    return out;
}

bool isInsecureAddress(const QUrl &url)
{
    // Any scheme other than http, including https, counts as not insecure here.
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return false;
    const QHostAddress a(host);
    return a.isNull() || !a.isLoopback();
}

QString insecureAddressWarning(const QString &address)
{
    if (!isInsecureAddress(QUrl(address)))
        return {};
    return QStringLiteral("Внимание: адрес сервера ") + QUrl(address).host() +
           QStringLiteral(" указан без шифрования (http://), ключ доступа передается открытым текстом. "
                          "Укажите в файле ключа адрес https://");
}

void prepareServiceRequest(QNetworkRequest &req, const HttpRequest &r)
{
    req.setUrl(r.url);
    if (r.method == "POST")
        req.setHeader(QNetworkRequest::ContentTypeHeader, r.contentType);
    for (const auto &h : r.headers)
        req.setRawHeader(h.first, h.second);
    // A redirect may only stay on the same scheme, host and port: the form carries the token.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
}

HttpAnswer answerOfReply(QNetworkReply *reply, bool timedOut, bool tooLarge, int timeoutMs, qint64 maxBytes)
{
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.headers = reply->rawHeaderPairs();
    // An aborted reply is closed; reading it would only print a warning.
    if (!tooLarge && reply->isOpen())
        a.body = reply->read(maxBytes + 1);
    const auto err = reply->error();
    // The checks run in priority order: size, then time-out, then redirect, then transport error,
    // then HTTP status. An aborted reply is explained by the flag that caused the abort, not by
    // Qt's cancel error.
    if (tooLarge || a.body.size() > maxBytes) {
        a.tooLarge = true;
        a.body.clear();
        // The limit is shown in whole megabytes. For example, `kJsonAnswerLimit` (16·1024·1024)
        // shows as 16.
        a.error = QStringLiteral("Ответ сервера слишком велик (более %1 МБ), прием прерван").arg(maxBytes / (1024 * 1024));
    } else if (timedOut) {
        a.transportError = true;
        a.error = QStringLiteral("Сервер не ответил за %1 с").arg(timeoutMs / 1000);
    } else if (err == QNetworkReply::InsecureRedirectError || (a.status >= 300 && a.status < 400)) {
        a.redirectRefused = true;
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        a.error = QStringLiteral("Сервер перенаправил запрос на другой адрес") +
                  (target.isValid() ? QStringLiteral(" (") + reply->url().resolved(target).host() +
                                          QLatin1Char(':') + QString::number(reply->url().resolved(target).port()) + QLatin1Char(')')
                                    : QString()) +
                  QStringLiteral("; запрос туда не отправлен");
    } else if (err != QNetworkReply::NoError && a.status == 0) {
        a.transportError = true;
        a.error = transportErrorText(err, reply->errorString());
    } else if (a.status < 200 || a.status > 299) {
        a.error = QStringLiteral("Сервер ответил кодом HTTP %1").arg(a.status);
    } else {
        a.ok = true;
    }
    return a;
}

BlockingPoster::BlockingPoster(int timeoutMs) : m_nam(std::make_unique<QNetworkAccessManager>()), m_timeoutMs(timeoutMs) {}

BlockingPoster::~BlockingPoster() = default;

HttpAnswer BlockingPoster::post(const QUrl &url, const QByteArray &formBody, const std::function<bool()> &cancelled)
{
    HttpRequest r;
    r.url = url;
    r.body = formBody;
    return send(r, cancelled);
}

HttpAnswer BlockingPoster::send(const HttpRequest &r, const std::function<bool()> &cancelled)
{
    QNetworkRequest req;
    prepareServiceRequest(req, r);
    // Every method other than GET is sent as POST with the request body.
    QNetworkReply *reply = r.method == "GET" ? m_nam->get(req) : m_nam->post(req, r.body);
    QEventLoop loop;
    bool timedOut = false, tooLarge = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Setting `timedOut` before aborting lets `answerOfReply` tell a time-out from a cancel.
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancelled && cancelled())
            reply->abort();
    });
    // An answer past its limit is never held whole: the transfer stops as soon as it is too big.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > r.maxBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(m_timeoutMs);
    // The 100 ms cancel check runs only when a cancel callback is given.
    if (cancelled)
        poll.start(100);
    // A reply that has already finished would never emit `finished` again, so the loop is skipped
    // to avoid waiting for the full time-out.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    poll.stop();
    HttpAnswer a = answerOfReply(reply, timedOut, tooLarge, m_timeoutMs, r.maxBytes);
    // Deleted directly once the answer is built, since the reply is not used after this.
    delete reply;
    return a;
}

} // namespace vnt
