#pragma once
// Runs vnt-fake-services for a test and talks to its ГЛОНАССSoft fake: its address, the vehicle IDs
// its demo key lists, a scrambled key file for it, its counters and fault switches.

#include "base/scrambledtextfile.h"
#include "fakeservice.h"
#include "services/keyfile.h"

#include <gtest/gtest.h>

namespace vnt::test {

// vnt-fake-services with its ГЛОНАССSoft address and the IDs its demo key lists.
class GlonassFake
{
public:
    ~GlonassFake()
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
        if (!waitFor([&] {
                out += m_process.readAllStandardOutput();
                return out.contains("glonass ") && out.endsWith('\n');
            }, 15000))
            return false;
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> w = line.trimmed().split(' ');
            if (w.size() >= 4 && w.at(0) == "glonass") {
                url = QString::fromUtf8(w.at(1));
                ids = QString::fromUtf8(w.at(3)).split(QLatin1Char(','));
            }
        }
        return url.startsWith(QLatin1String("http://127.0.0.1:"));
    }
    // A scrambled G key: login, password, address, the vehicle IDs.
    QString writeKey(const QString &dir, const QString &password = QStringLiteral("fake0demo0pass")) const
    {
        const QString path = QDir(dir).filePath(QStringLiteral("G1.key"));
        const QStringList lines = QStringList{QStringLiteral("demo"), password, url} + ids;
        EXPECT_TRUE(writeKeyFile(path, lines.join(QStringLiteral("\r\n")), kDefaultScrambleMask));
        return path;
    }
    QJsonObject stats() { return QJsonDocument::fromJson(get(QStringLiteral("/fake/stats"), {})).object(); }
    QByteArray get(const QString &path, const QString &query)
    {
        QUrl u(url);
        u.setPath(path);
        u.setQuery(query);
        QNetworkAccessManager nam;
        QNetworkReply *r = nam.get(QNetworkRequest(u));
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = r->readAll();
        delete r;
        return body;
    }

    QString url;
    QStringList ids;

private:
    QProcess m_process;
};

} // namespace vnt::test
