/*
 * Wraps one ServiceClient and serves as its transport, adding what the client must not do itself:
 * request pacing, cancellation, secret masking, login throttling, the refused-key latch, one
 * re-login on an expired session, and status texts. It also runs the three jobs built on the
 * client: object search, report download and live polling. Every call goes through logIn or
 * withSession, which record the login time and result that loginWaitMs and the live back-off read.
 * The client's requests come back into send, which paces them per driver and, with the system
 * clock, across the whole process.
 */
#include "services/servicedriver.h"

#include "base/textcodec.h"
#include "base/timerules.h"
#include "reports/reportfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <array>
#include <chrono>
#include <mutex>

namespace vnt {

CallStatus CallStatus::ofAnswer(const HttpAnswer &a)
{
    // Checks run in order of precedence: a transport failure or an oversized answer wins over any
    // HTTP status, and only 401 or 403 count as a refused login. Every other failure becomes
    // ServerError with the status.
    if (a.ok)
        return success();
    if (a.transportError)
        return failure(CallResult::NoAnswer, a.error);
    if (a.tooLarge)
        return failure(CallResult::BadAnswer, a.error);
    if (a.status == 401 || a.status == 403)
        return failure(CallResult::AuthRefused, a.error + shortServerText(QStringLiteral(": ") + a.text(), 200), a.status);
    QString text = a.error;
    const QString body = shortServerText(a.text(), 200);
    // A refused redirect keeps only the error text, without the body.
    if (!a.redirectRefused && !body.isEmpty())
        text += QStringLiteral(": ") + body;
    return failure(CallResult::ServerError, text, a.status);
}

DriverClock DriverClock::system(std::function<bool()> cancelled)
{
    DriverClock c;
    c.nowMs = [] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    c.cancelled = cancelled;
    c.processWide = true;
    // Sleeps in slices of at most 50 ms and checks the cancel test before each: 120 ms sleeps 50,
    // 50 and 20 ms, and a cancel ends the wait within one slice.
    c.sleepMs = [cancelled](int ms) {
        for (int left = ms; left > 0 && !(cancelled && cancelled()); left -= 50)
            QThread::msleep(unsigned(qMin(left, 50)));
    };
    return c;
}

ServiceDriver::ServiceDriver(std::unique_ptr<ServiceClient> client, DriverClock clock, int timeoutMs)
    : m_client(std::move(client)), m_clock(std::move(clock)), m_poster(std::make_unique<BlockingPoster>(timeoutMs))
{
    // The driver itself is the client's transport, so every request the client sends comes back
    // through send.
    m_client->attach(this);
}

ServiceDriver::~ServiceDriver() = default;

void ServiceDriver::setTimeoutMs(int ms)
{
    m_poster->setTimeoutMs(ms);
}

bool ServiceDriver::cancelled() const
{
    return m_clock.cancelled && m_clock.cancelled();
}

void ServiceDriver::pause(int ms)
{
    m_clock.sleepMs(ms);
}

namespace {

// A service's pacing rule holds for the whole process: every thread that talks to it (search,
// live data, download, tuning) takes its turn here. A turn is the time a request may start; it is
// taken before waiting, so threads never start two requests within the gap.
struct ServicePacer
{
    std::mutex mutex;
    std::array<qint64, kServiceCount> nextStartMs{};
    std::array<bool, kServiceCount> used{};
};

ServicePacer &pacer()
{
    static ServicePacer p;
    return p;
}

qint64 steadyMs()
{
    using namespace std::chrono;
    return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

HttpAnswer ServiceDriver::send(const HttpRequest &request)
{
    const int gap = m_client->minRequestGapMs();
    // The first rule spaces this driver's own requests, gap after the end of its last one by the
    // driver's clock; it is skipped while m_lastRequestMs is negative.
    if (gap > 0 && m_lastRequestMs >= 0) {
        const qint64 wait = m_lastRequestMs + gap - m_clock.nowMs();
        if (wait > 0)
            m_clock.sleepMs(int(wait));
    }
    // The second rule is shared by every driver of the same service kind and uses the steady clock
    // directly, so it only applies with the system clock. Example with gap 1000: a request at t=0
    // takes turn 0 and sets the next turn to 1000. Another thread asking at t=200 takes turn 1000
    // and sleeps 800 ms.
    if (gap > 0 && m_clock.processWide) {
        const size_t k = size_t(m_client->kind());
        qint64 startAt = 0;
        {
            std::lock_guard<std::mutex> lock(pacer().mutex);
            const qint64 now = steadyMs();
            startAt = pacer().used[k] ? qMax(now, pacer().nextStartMs[k]) : now;
            pacer().used[k] = true;
            pacer().nextStartMs[k] = startAt + gap;
        }
        const qint64 wait = startAt - steadyMs();
        if (wait > 0)
            m_clock.sleepMs(int(wait));
    }
    HttpAnswer a = m_poster->send(request, m_clock.cancelled);
    m_lastRequestMs = m_clock.nowMs();
    if (gap > 0 && m_clock.processWide) {
        // The gap also follows the answer: a slow answer pushes the next turn back.
        std::lock_guard<std::mutex> lock(pacer().mutex);
        const size_t k = size_t(m_client->kind());
        pacer().nextStartMs[k] = qMax(pacer().nextStartMs[k], steadyMs() + gap);
    }
    // A failed request after a cancel is reported as a transport error, which ofAnswer reads as
    // NoAnswer.
    if (!a.ok && cancelled()) {
        a.transportError = true;
        a.error = QStringLiteral("Прервано");
    }
    return a;
}

QString ServiceDriver::masked(const QString &text) const
{
    QString t = text;
    for (const QString &s : m_client->secrets())
        if (s.size() >= 4)
            t.replace(s, QStringLiteral("***"));
    return t;
}

CallStatus ServiceDriver::masked(CallStatus s) const
{
    s.text = masked(s.text);
    return s;
}

qint64 ServiceDriver::loginWaitMs() const
{
    if (m_lastLoginMs < 0)
        return 0;
    // Never logged in means no wait. Otherwise the wait counts from the start of the last attempt:
    // kRenewGapMs after a success, kLoginGapMs after a failure, and never below zero.
    return qMax<qint64>(0, m_lastLoginMs + (m_lastLoginOk ? kRenewGapMs : kLoginGapMs) - m_clock.nowMs());
}

CallStatus ServiceDriver::logIn(ServiceAccount *account)
{
    // Once set, the refusal is returned by every later logIn and withSession, and no method here
    // clears it.
    if (m_refused)
        return m_refusal;
    ++m_loginAttempts;
    // The time is stamped before the call, so a slow login does not shorten the wait that follows.
    m_lastLoginMs = m_clock.nowMs();
    ServiceAccount dummy;
    // Callers that need no account details pass null and get a throwaway account filled instead.
    CallStatus s = masked(m_client->logIn(account ? account : &dummy));
    m_lastLoginOk = s.ok();
    if (s.result == CallResult::AuthRefused || s.result == CallResult::LocalError) {
        // A refused key stays refused: trying it again only gets the address blocked.
        m_refused = true;
        m_refusal = s;
    }
    return s;
}

CallStatus ServiceDriver::withSession(const std::function<CallStatus()> &fn, bool mayWait)
{
    CallStatus s;
    // At most two rounds: the first may find the session expired, forget it and run again with a
    // fresh login. A second expiry is returned as it is.
    for (int round = 0; round < 2; ++round) {
        if (m_refused)
            return m_refusal;
        if (!m_client->hasSession()) {
            const qint64 wait = loginWaitMs();
            if (wait > 0) {
                // Without waiting, the result is the previous round's failure if any, else the
                // last live failure, else a plain SessionExpired.
                if (!mayWait) // the live exchange waits for its next turn
                    return !s.ok() ? s
                           : m_lastFailure.ok() ? CallStatus::failure(CallResult::SessionExpired, QStringLiteral("нет сессии"))
                                                : m_lastFailure;
                m_clock.sleepMs(int(wait));
                if (cancelled())
                    return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Прервано"));
            }
            // A failed login, including one that sets the refusal latch, ends the call without
            // running fn.
            const CallStatus l = logIn(nullptr);
            if (!l.ok())
                return l;
        }
        s = masked(fn());
        if (s.result != CallResult::SessionExpired)
            return s;
        m_client->forgetSession(); // the next round logs in again, once
    }
    return s;
}

QString ServiceDriver::goodStatus() const
{
    return QStringLiteral("Ответ сервера ") + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString ServiceDriver::liveStatus(const CallStatus &s) const
{
    QString text = failureStatus(s);
    const qint64 wait = loginWaitMs();
    if (!m_refused && !m_client->hasSession() && wait > 0)
        text += QStringLiteral("; повторный вход через %1 с").arg((wait + 999) / 1000);
    return text;
}

QString ServiceDriver::failureStatus(const CallStatus &s) const
{
    const QString name = m_client->serviceName();
    const QString at = QStringLiteral(" (") + QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("): ");
    switch (s.result) {
    case CallResult::Ok: return goodStatus();
    case CallResult::NoAnswer: return QStringLiteral("Нет ответа сервера ") + name + at + s.text;
    case CallResult::ServerError:
        return QStringLiteral("Ошибка сервера ") + name + (s.code ? QStringLiteral(" ") + QString::number(s.code) : QString()) + at + s.text;
    case CallResult::BadAnswer: return QStringLiteral("Неверный ответ сервера ") + name + at + s.text;
    case CallResult::SessionExpired: return QStringLiteral("Сессия сервера ") + name + QStringLiteral(" завершена") + at + s.text;
    case CallResult::NotReady: return QStringLiteral("Сервер ") + name + QStringLiteral(" не завершил работу") + at + s.text;
    case CallResult::AuthRefused:
    case CallResult::LocalError:
        return QStringLiteral("Сервер ") + name + QStringLiteral(" отказал в доступе: ") + s.text +
               QStringLiteral(". Обмен остановлен, проверьте файл ключа.");
    case CallResult::Cancelled: return QStringLiteral("Прервано");
    }
    return s.text;
}

// ---- object search ---------------------------------------------------------------------------------

ObjectSearchResult ServiceDriver::searchObjects(ObjectSearchSink &sink)
{
    ObjectSearchResult result;
    auto fail = [&](const CallStatus &s) {
        result.ok = false;
        result.failure = s.result == CallResult::NoAnswer ? s.text + QStringLiteral("\nОшибка подключения!") : s.text;
        return result;
    };
    const QString warning = insecureAddressWarning(m_client->address());
    if (!warning.isEmpty())
        sink.log(warning);
    ServiceAccount account;
    // The first login is direct, so a refused key ends the search at once; only the listing may
    // log in again after an expired session.
    const CallStatus login = logIn(&account);
    if (!login.ok())
        return fail(login);
    sink.showUser(account.userName, account.address);
    sink.log(QStringLiteral("Получение списка объектов пользователя ") + account.userName + QStringLiteral("..."));

    ObjectList list;
    const CallStatus listed = withSession([&] {
        list = ObjectList{};
        return m_client->listObjects(&list);
    }, true);
    if (!listed.ok()) {
        endSession(); // a failed or cancelled search leaves no session open
        return fail(listed);
    }
    const qint64 now = LocalNowSeconds();
    for (const ServiceObject &o : list.objects) {
        // Service times are UTC; the age is computed with local time on both sides.
        ObjectListItem item = makeObjectListItem(o.name, o.id, utcToLocalSeconds(o.lastMessageUtc), now);
        if (!o.hint.isEmpty())
            item.hint = o.hint;
        sink.addEntry(item);
    }
    sink.log(QStringLiteral("Доступно объектов: ") + QString::number(list.itemCount));
    result.templates = list.reportTemplates;
    QString bye;
    // A failed logout only drops the success line; the search still counts as done.
    if (m_client->logOut(&bye).ok())
        sink.log(QStringLiteral("Поиск успешно завершен!"));
    result.ok = true;
    return result;
}

// ---- report download -------------------------------------------------------------------------------

QString serviceReportsDir(const QString &programDir)
{
    return reportsFolder(programDir);
}

QString acceptableReportName(const QString &serverName)
{
    QString name = serverName.trimmed();
    // Only the last part of a path, whichever separator it uses.
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
    for (const QChar c : name)
        if (c.unicode() < 0x20 || QStringLiteral("<>\"|?*").contains(c))
            return {};
    // The suffix test ignores case, so A.PDF passes.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("csv"))
        return {};
    if (QFileInfo(name).completeBaseName().trimmed().isEmpty() || name.startsWith(QLatin1Char('.')))
        return {};
    return name;
}

QString freeFileName(const QString &dir, const QString &name)
{
    const QDir d(dir);
    if (!QFileInfo::exists(d.filePath(name)))
        return name;
    const QFileInfo fi(name);
    // Tries "name (2).ext" up to "name (9999).ext" and gives an empty name when all of them exist.
    // completeBaseName keeps inner dots, so a.b.pdf becomes a.b (2).pdf.
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = fi.completeBaseName() + QStringLiteral(" (%1).").arg(n) + fi.suffix();
        if (!QFileInfo::exists(d.filePath(candidate)))
            return candidate;
    }
    return {};
}

namespace {

class PercentKeeper : public DownloadSink
{
public:
    PercentKeeper(DownloadSink &to, int &percent) : m_to(to), m_percent(percent) {}
    // Records each percent in the result, so a failed download still reports how far it got.
    void progress(const QString &text, int percent) override
    {
        m_percent = percent;
        m_to.progress(text, percent);
    }

private:
    DownloadSink &m_to;
    int &m_percent;
};

} // namespace

DownloadResult ServiceDriver::download(const ReportRequest &request, const ServiceSelection &selection,
                                       const QString &programDir, DownloadSink &sink)
{
    DownloadResult result;
    PercentKeeper progress(sink, result.percent);
    if (request.kind == 0) {
        progress.progress(QStringLiteral("Не выбран тип отчета!"), 0);
        result.failure = QStringLiteral("Не выбран тип отчета!");
        return result;
    }
    const QString dir = serviceReportsDir(programDir);
    if (!QDir().mkpath(dir)) {
        result.failure = QStringLiteral("Не удалось создать папку ") + QDir::toNativeSeparators(dir);
        return result;
    }
    ReportDownload got;
    // The first login is direct, so a refused key stops here. withSession then adds one re-login
    // if the session expires while the report is built.
    CallStatus s = logIn(nullptr);
    if (s.ok())
        s = withSession([&] {
            got = ReportDownload{};
            return m_client->downloadReport(request, selection, progress, &got);
        }, true);
    // The session is closed whether or not the download succeeded.
    endSession();
    if (!s.ok()) {
        result.failure = s.text;
        return result;
    }
    // Everything arrived: only now are files written, each whole through a temporary file, so a
    // failed download never replaces a good file.
    for (const ReportPayload &p : got.files) {
        const QString name = acceptableReportName(p.fileName);
        // The name must already be bare: a name that acceptableReportName changes, trims or strips
        // is refused, not used. A bad name or a failed write stops the loop, and files already
        // written stay listed in result.files.
        if (name.isEmpty() || name != p.fileName) {
            result.failure = QStringLiteral("Недопустимое имя файла отчета: ") + shortServerText(p.fileName, 100);
            return result;
        }
        const QString path = QDir(dir).filePath(name);
        QString error;
        // A table, with lines present, is written as text; anything else is written byte for byte.
        const bool ok = p.lines ? writeReportFile(path, *p.lines, &error) : saveWholeFile(path, p.bytes, &error);
        if (!ok) {
            result.failure = QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + error;
            return result;
        }
        result.files << path;
    }
    progress.progress(QStringLiteral("Загрузка отчетов завершена!"), 100);
    result.analysisKind = got.analysisKind;
    result.ok = true;
    return result;
}

// ---- live ---------------------------------------------------------------------------------------------

CallStatus ServiceDriver::connectLive(const QString &objectId, ObjectModel *model)
{
    const CallStatus s = withSession([&] { return m_client->objectModel(objectId, model); }, false);
    if (s.ok()) {
        m_failures = 0;
        m_nextDelayMs = 0; // the first poll follows at once
    } else {
        m_lastFailure = s;
        ++m_failures;
        // The pause doubles with each failure, starting from one live period, reaches 64 periods
        // at the seventh failure and is capped at kMaxBackoffMs. Failures 1, 2 and 3 give 1, 2 and
        // 4 periods.
        m_nextDelayMs = int(qMin<qint64>(qint64(kLivePeriodMs) << qMin(m_failures - 1, 6), kMaxBackoffMs));
        // It is also at least the time until the next login is allowed, capped the same way.
        m_nextDelayMs = int(qMax<qint64>(m_nextDelayMs, qMin<qint64>(loginWaitMs(), kMaxBackoffMs)));
    }
    return s;
}

LivePoll ServiceDriver::pollLive(const QString &objectId)
{
    LivePoll out;
    LiveSample sample;
    const CallStatus s = withSession([&] {
        sample = LiveSample{};
        return m_client->poll(objectId, &sample);
    }, false);
    if (s.ok()) {
        m_failures = 0;
        // The client's own period applies here, while the back-off below always counts in
        // kLivePeriodMs.
        m_nextDelayMs = m_client->livePeriodMs();
        out.sample = sample;
        out.status = goodStatus();
        return out;
    }
    m_lastFailure = s;
    // A refused key stops the live exchange instead of scheduling another try.
    if (m_refused) {
        out.status = failureStatus(s);
        out.stopped = true;
        return out;
    }
    ++m_failures;
    // A growing pause after failures; a login that is not yet allowed is waited for.
    qint64 delay = qMin<qint64>(qint64(kLivePeriodMs) << qMin(m_failures - 1, 6), kMaxBackoffMs);
    // Unlike connectLive, the login wait counts only when no session is open.
    if (!m_client->hasSession())
        delay = qMax(delay, qMin<qint64>(loginWaitMs(), kMaxBackoffMs));
    m_nextDelayMs = int(delay);
    out.status = liveStatus(s);
    return out;
}

QString ServiceDriver::endSession()
{
    if (!m_client->hasSession())
        return {};
    // The logout goes out even after a cancel, briefly.
    const auto cancelled = m_clock.cancelled;
    const int timeout = m_poster->timeoutMs();
    // The cancel test is cleared and the timeout capped at 5000 ms for the logout only; both are
    // restored afterwards.
    m_clock.cancelled = {};
    m_poster->setTimeoutMs(qMin(timeout, 5000));
    QString answer;
    const CallStatus s = m_client->logOut(&answer);
    m_poster->setTimeoutMs(timeout);
    m_clock.cancelled = cancelled;
    // The session is forgotten even when the logout failed. The result is the server's answer or
    // the failure text, masked.
    m_client->forgetSession();
    return masked(s.ok() ? answer : s.text);
}

} // namespace vnt
