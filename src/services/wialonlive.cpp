/*
 * Sends Wialon commands asynchronously for the administrator page. post builds the form from the
 * command templates, posts it through the network manager and passes the answer to a callback,
 * while a timer and a size check abort replies that run too long or too large. Each reply is
 * tracked in m_inFlight, and the generation counter raised by reset makes answers of earlier
 * sessions drop without calling back. A token seen in a login fill is remembered so request text
 * and errors can hide it.
 */
#include "services/wialonlive.h"

#include "base/timerules.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace vnt {

WialonLive::WialonLive(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this)) {}

WialonLive::~WialonLive()
{
    reset();
}

void WialonLive::reset()
{
    // The generation rises before the aborts, so each aborted reply's finished handler sees a
    // changed generation and drops its answer instead of calling done.
    ++m_generation;
    m_eid.clear();
    // Works on a copy and clears the list first, because finished handlers remove their reply from
    // m_inFlight; null pointers are replies already deleted.
    const auto replies = m_inFlight;
    m_inFlight.clear();
    for (const auto &r : replies)
        if (r)
            r->abort();
}

QString WialonLive::hideToken(const QString &text) const
{
    QString t = text;
    if (!m_token.isEmpty())
        t.replace(m_token, QStringLiteral("***"));
    return t;
}

void WialonLive::post(int n, const wialon::Fills &fills, std::function<void(const HttpAnswer &)> done, QString *requestText,
                      qint64 maxBytes)
{
    RequestForm form;
    wialon::Fills all = fills;
    // The token is remembered from any fill named <TKN>, so later text from any command is hidden
    // too.
    for (const auto &f : fills)
        if (f.first == QLatin1String("<TKN>"))
            m_token = f.second;
    if (!m_eid.isEmpty())
        all.append({QStringLiteral("<eidW>"), m_eid});
    const bool built = wialon::buildRequest(m_templates, n, all, form);
    if (requestText)
        *requestText = hideToken(form.text());
    // Even a missing command answers through done, but on a later event-loop turn, so the callback
    // always comes after post returns.
    if (!built) {
        HttpAnswer a;
        a.error = QStringLiteral("В файле команд cmdWialon.vnt нет команды %1").arg(n);
        QTimer::singleShot(0, this, [done, a] { done(a); });
        return;
    }
    HttpRequest hr;
    hr.url = QUrl(m_address);
    hr.body = form.formBody();
    hr.maxBytes = maxBytes;
    QNetworkRequest req;
    prepareServiceRequest(req, hr);
    QNetworkReply *reply = m_nam->post(req, hr.body);
    m_inFlight.append(reply);
    const quint64 generation = m_generation;
    // The flags are shared, so the abort lambdas can record why a reply ended and the finished
    // handler can pass that to answerOfReply.
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    // Parented to the reply, so the timer is deleted with it.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, maxBytes](qint64 received, qint64) {
        // Aborts only once. With maxBytes 1000, receiving 1500 bytes sets tooLarge and ends the
        // transfer.
        if (received > maxBytes && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
    timer->start(m_timeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, timedOut, tooLarge, maxBytes, done] {
        m_inFlight.removeAll(reply);
        // The reply is released even when its answer is dropped for an old generation.
        reply->deleteLater();
        if (generation != m_generation)
            return; // an answer for a session that no longer exists
        HttpAnswer a = answerOfReply(reply, *timedOut, *tooLarge, m_timeoutMs, maxBytes);
        if (!a.ok)
            a.error = hideToken(a.error);
        done(a);
    });
}

} // namespace vnt
