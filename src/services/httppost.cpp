#include "services/httppost.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace vnt {

QByteArray HttpAnswer::header(const QByteArray &name) const
{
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
    case QNetworkReply::OperationCanceledError: return QStringLiteral("Сервер не ответил вовремя");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("Ошибка защищенного соединения (сертификат сервера не принят)");
    default: return QStringLiteral("Ошибка сети: ") + qtText;
    }
}

BlockingPoster::BlockingPoster(int timeoutMs) : m_nam(std::make_unique<QNetworkAccessManager>()), m_timeoutMs(timeoutMs) {}

BlockingPoster::~BlockingPoster() = default;

HttpAnswer BlockingPoster::post(const QUrl &url, const QByteArray &formBody, const std::function<bool()> &cancelled)
{
    HttpAnswer a;
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_nam->post(req, formBody);
    QEventLoop loop;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancelled && cancelled())
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(m_timeoutMs);
    if (cancelled)
        poll.start(100);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    poll.stop();

    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.headers = reply->rawHeaderPairs();
    const auto err = reply->error();
    if (timedOut) {
        a.transportError = true;
        a.error = QStringLiteral("Сервер не ответил за %1 с").arg(m_timeoutMs / 1000);
    } else if (err != QNetworkReply::NoError && a.status == 0) {
        a.transportError = true;
        a.error = transportErrorText(err, reply->errorString());
    } else if (a.status < 200 || a.status > 299) {
        a.error = QStringLiteral("Сервер ответил кодом HTTP %1").arg(a.status);
    } else {
        a.ok = true;
    }
    delete reply;
    return a;
}

} // namespace vnt
