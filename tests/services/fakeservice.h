#pragma once
// Runs vnt-fake-services for a test: starts it on a free port of 127.0.0.1, writes a Wialon key
// file pointing at it, switches its faults and stops it at the end.

#include "support/testutil.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

namespace vnt::test {

inline QString toolPath(const QString &name)
{
    return QFileInfo(QStringLiteral(VNT_SIM_PATH)).dir().filePath(name);
}

inline const QString kFakeToken = QStringLiteral("fake0demo0token0vnt");

class FakeService
{
public:
    ~FakeService()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool start(const QStringList &extra = {})
    {
        m_process.start(toolPath(QStringLiteral("vnt-fake-services")), extra);
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray out;
        const bool ok = waitFor([&] {
            out += m_process.readAllStandardOutput();
            return out.contains('\n');
        }, 15000);
        if (!ok)
            return false;
        m_out = out;
        // The first line names the Wialon fake; the fakes of the other services follow it.
        const QList<QByteArray> words = out.left(out.indexOf('\n')).trimmed().split(' ');
        m_url = words.size() > 1 ? QString::fromUtf8(words.at(1)) : QString();
        return m_url.startsWith(QLatin1String("http://127.0.0.1:"));
    }

    QString url() const { return m_url; }

    // The address the fake of `service` ("gelios", …) printed on its line.
    QString serviceUrl(const QString &service)
    {
        const QByteArray prefix = service.toUtf8() + ' ';
        QString found;
        waitFor([&] {
            m_out += m_process.readAllStandardOutput();
            for (const QByteArray &line : m_out.split('\n'))
                if (line.startsWith(prefix) && line.endsWith('/'))
                    found = QString::fromUtf8(line.mid(prefix.size()).trimmed());
            return !found.isEmpty();
        }, 15000);
        return found;
    }

    // Writes W<name>.key with the token and the fake's address; returns its path.
    QString writeKey(const QString &dir, const QString &token = kFakeToken, const QString &name = QStringLiteral("W1.key")) const
    {
        const QString path = QDir(dir).filePath(name);
        writeFileBytes(path, (token + QStringLiteral("\r\n") + m_url + QStringLiteral("\r\n")).toUtf8());
        return path;
    }

    // `extra` adds query items: "after=2" (drop-session), "name=..." (cd-name, percent-encoded).
    bool setFault(const QString &fault, const QString &extra = QString())
    {
        return control(QStringLiteral("/fake/fault"), QStringLiteral("set=") + fault + (extra.isEmpty() ? QString() : QLatin1Char('&') + extra)) ==
               fault.toUtf8();
    }

    // The fake's counters: logins, failedLogins, failedLoginsLastMinute, requests, sessions,
    // otherOriginRequests.
    QJsonObject stats()
    {
        return QJsonDocument::fromJson(control(QStringLiteral("/fake/stats"), QString())).object();
    }

private:
    QByteArray control(const QString &path, const QString &query)
    {
        QUrl u(m_url);
        u.setPath(path);
        u.setQuery(query);
        QNetworkAccessManager nam;
        QNetworkReply *r = nam.get(QNetworkRequest(u));
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = r->error() == QNetworkReply::NoError ? r->readAll() : QByteArray();
        delete r;
        return body;
    }

    QProcess m_process;
    QString m_url;
    QByteArray m_out;
};

struct ToolRun
{
    int exitCode = -1;
    QString out, err;
};

// Runs vnt-report with the arguments and waits (generously: the machine may be loaded).
inline ToolRun runReport(const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(toolPath(QStringLiteral("vnt-report")), args);
    ToolRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        r.err = QStringLiteral("vnt-report did not finish");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace vnt::test
