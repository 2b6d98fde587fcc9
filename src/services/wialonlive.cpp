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
    ++m_generation;
    m_eid.clear();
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

void WialonLive::post(int n, const wialon::Fills &fills, std::function<void(const HttpAnswer &)> done, QString *requestText)
{
    RequestForm form;
    wialon::Fills all = fills;
    for (const auto &f : fills)
        if (f.first == QLatin1String("<TKN>"))
            m_token = f.second;
    if (!m_eid.isEmpty())
        all.append({QStringLiteral("<eidW>"), m_eid});
    const bool built = wialon::buildRequest(m_templates, n, all, form);
    if (requestText)
        *requestText = hideToken(form.text());
    if (!built) {
        HttpAnswer a;
        a.error = QStringLiteral("В файле команд cmdWialon.vnt нет команды %1").arg(n);
        QTimer::singleShot(0, this, [done, a] { done(a); });
        return;
    }
    QNetworkRequest req{QUrl(m_address)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_nam->post(req, form.formBody());
    m_inFlight.append(reply);
    const quint64 generation = m_generation;
    auto timedOut = std::make_shared<bool>(false);
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(m_timeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, timedOut, done] {
        m_inFlight.removeAll(reply);
        reply->deleteLater();
        if (generation != m_generation)
            return; // an answer for a connection that no longer exists
        HttpAnswer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.headers = reply->rawHeaderPairs();
        if (*timedOut) {
            a.transportError = true;
            a.error = QStringLiteral("Сервер не ответил за %1 с").arg(m_timeoutMs / 1000);
        } else if (reply->error() != QNetworkReply::NoError && a.status == 0) {
            a.transportError = true;
            a.error = transportErrorText(reply->error(), reply->errorString());
        } else if (a.status < 200 || a.status > 299) {
            a.error = QStringLiteral("Сервер ответил кодом HTTP %1").arg(a.status);
        } else {
            a.ok = true;
        }
        done(a);
    });
}

void WialonLive::connectUnit(const QString &token, const QString &objectId, std::function<void(const Connected &)> done)
{
    reset();
    m_token = token;
    auto fail = [this, done](const QString &text) {
        Connected c;
        c.error = text;
        if (!m_token.isEmpty())
            c.error.replace(m_token, QStringLiteral("***"));
        done(c);
    };
    if (!wialon::tokenUsable(token)) {
        QTimer::singleShot(0, this, [fail] { fail(QStringLiteral("В файле ключа нет токена доступа (строка 1)")); });
        return;
    }
    post(wialon::CmdLogin, {{QStringLiteral("<TKN>"), token}}, [this, objectId, done, fail](const HttpAnswer &a) {
        if (!a.ok)
            return fail(a.error);
        QString failure;
        const auto login = wialon::parseLogin(a.text(), &failure);
        if (!login) {
            const QString err = wialon::errorBodyText(a.text());
            return fail(err.isEmpty() ? failure : err);
        }
        m_eid = login->eid;
        post(wialon::CmdUnitData, {{QStringLiteral("<eidW>"), m_eid}, {QStringLiteral("<objID>"), objectId}},
             [done, fail](const HttpAnswer &d) {
                 if (!d.ok)
                     return fail(d.error);
                 Connected c;
                 c.ok = true;
                 c.device = wialon::parseUnitDevice(d.text());
                 done(c);
             });
    });
}

void WialonLive::poll(const QString &objectId, std::function<void(const Polled &)> done)
{
    post(wialon::CmdLastMessages,
         {{QStringLiteral("<eidW>"), m_eid},
          {QStringLiteral("<lastTime>"), QString::number(LocalNowSeconds())},
          {QStringLiteral("<objID>"), objectId},
          {QStringLiteral("<countMSG>"), QString::number(wialon::kPollMessages)}},
         [done](const HttpAnswer &a) {
             Polled p;
             if (!a.ok) {
                 p.error = a.error;
             } else {
                 p.result = wialon::parsePoll(a.text(), &p.error);
             }
             done(p);
         });
}

void WialonLive::disconnectSession(std::function<void(const QString &)> done)
{
    if (m_eid.isEmpty()) {
        reset();
        QTimer::singleShot(0, this, [done] { done(QString()); });
        return;
    }
    const QString eid = m_eid;
    reset(); // the polls of this session are over; the logout answer still arrives below
    const quint64 generation = m_generation;
    post(wialon::CmdLogout, {{QStringLiteral("<eidW>"), eid}}, [this, generation, done](const HttpAnswer &a) {
        if (generation == m_generation)
            done(a.ok ? a.text() : a.error);
    });
}

} // namespace vnt
