/*
 * Builds the administrator page: a Wialon group of four buttons, a key-file group of two, Memo1
 * for the request sent or the key text being edited, and read-only Memo2 for answers and errors.
 * The Wialon buttons share one WialonLive object: Button1 logs in and stores the session and user
 * id, Button5 uses that user id, and Button4 clears the session. Before Button1 and Button3 post,
 * ready() reloads the command templates and the address. Key files are read and written scrambled
 * with the host's mask.
 */
#include "services/ui/adminpage.h"

#include "base/scrambledtextfile.h"
#include "base/textcodec.h"
#include "reports/reportfiles.h"
#include "services/keyfile.h"
#include "services/servicedriver.h"
#include "services/wialonlive.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

// Eight characters or fewer become "****" so that no part is shown; longer tokens keep four
// characters at each end, e.g. "abcdefghijkl" -> "abcd…ijkl".
QString maskedToken(const QString &token)
{
    if (token.size() <= 8)
        return QStringLiteral("****");
    return token.left(4) + QStringLiteral("…") + token.right(4);
}

AdminPage::AdminPage(const ServiceHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("Layout_ADMIN"));
    m_live = new WialonLive(this);
    auto *h = new QHBoxLayout(this);
    auto *buttons = new QVBoxLayout;
    auto *wialonBox = new QGroupBox(QStringLiteral(" Wialon "), this);
    auto *wv = new QVBoxLayout(wialonBox);
    auto add = [this](QVBoxLayout *to, QWidget *parent, const char *name, const QString &caption, void (AdminPage::*fn)()) {
        auto *b = new QPushButton(caption, parent);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, fn);
        to->addWidget(b);
    };
    add(wv, wialonBox, "Button1", QStringLiteral("Авторизация"), &AdminPage::Button1Click);
    add(wv, wialonBox, "Button5", QStringLiteral("Список токенов"), &AdminPage::Button5Click);
    add(wv, wialonBox, "Button4", QStringLiteral("Завершение сессии"), &AdminPage::Button4Click);
    add(wv, wialonBox, "Button3", QStringLiteral("Загрзука отчета"), &AdminPage::Button3Click);
    auto *keyBox = new QGroupBox(QStringLiteral(" Key (FM,GS)"), this);
    auto *kv = new QVBoxLayout(keyBox);
    add(kv, keyBox, "Button2", QStringLiteral("Открыть файл"), &AdminPage::Button2Click);
    add(kv, keyBox, "Button6", QStringLiteral("Сохранить файл"), &AdminPage::Button6Click);
    buttons->addWidget(wialonBox);
    buttons->addWidget(keyBox);
    buttons->addStretch();
    h->addLayout(buttons);
    m_memo1 = new QPlainTextEdit(this);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo2 = new QPlainTextEdit(this);
    m_memo2->setObjectName(QStringLiteral("Memo2"));
    m_memo2->setReadOnly(true);
    h->addWidget(m_memo1, 1);
    h->addWidget(m_memo2, 1);

    // The default picker opens the standard open or save dialog in the host's working folder;
    // tests may replace pickKeyFile after construction.
    pickKeyFile = [this](const QString &filter, bool save) {
        return save ? QFileDialog::getSaveFileName(this, QString(), m_host.workingDir(), filter, nullptr)
                    : QFileDialog::getOpenFileName(this, QString(), m_host.workingDir(), filter, nullptr);
    };
}

QStringList AdminPage::keyLines() const
{
    return readKeyFileLines(ServiceKind::Wialon, m_host.keyPath(ServiceKind::Wialon), m_host.scrambleMask);
}

bool AdminPage::ready()
{
    // Loads the templates on every call, so an edited template file takes effect on the next
    // click; a load failure is shown in Memo2 and stops the action.
    CommandTemplateFile templates;
    QString error;
    if (!templates.load(QDir(m_host.programDir()).filePath(wialon::kTemplateFile), &error)) {
        m_memo2->setPlainText(error);
        return false;
    }
    m_live->setTemplates(templates);
    m_live->setAddress(wialon::addressFromKey(keyLines(), wialon::kDefaultAddress));
    return true;
}

void AdminPage::Button1Click()
{
    m_memo1->clear();
    m_memo2->clear();
    if (!ready())
        return;
    QString request;
    // The old session is dropped first, so the login is posted without one.
    m_live->setSession(QString());
    // The token is the first key line; an unread key gives an empty token. On a failed request the
    // callback shows the transport error plus a shortened server text, always with the token
    // hidden.
    m_live->post(wialon::CmdLogin, {{QStringLiteral("<TKN>"), keyLines().value(0)}}, [this](const HttpAnswer &a) {
        m_memo2->setPlainText(m_live->hideToken(a.ok ? a.text() : a.error + QLatin1Char('\n') + shortServerText(a.text())));
        QString failure;
        // Only an answer that parses as a login sets the session and user id; otherwise the
        // session stays empty and the previous user id stays.
        if (const auto login = wialon::parseLogin(a.text(), &failure)) {
            m_live->setSession(login->eid);
            m_userId = login->userId;
        }
    }, &request);
    m_memo1->setPlainText(request);
}

void AdminPage::Button5Click()
{
    QString request;
    // Uses the user id of the last good login; before any login it is empty.
    m_live->post(wialon::CmdTokens, {{QStringLiteral("<userId>"), m_userId}}, [this](const HttpAnswer &a) {
        m_memo2->setPlainText(m_live->hideToken(a.ok ? a.text() : a.error));
        // The names of the tokens are the tokens themselves: they are shown shortened.
        QJsonDocument doc = QJsonDocument::fromJson(a.body);
        // Any answer that is not a JSON array stays as shown above.
        if (!doc.isArray())
            return;
        const QJsonArray list = doc.array();
        // In the raw text every "h" value is replaced by "…", while Memo1 gets the list built from
        // a copy whose "h" values went through maskedToken.
        m_memo2->setPlainText(m_live->hideToken(a.text()).replace(QRegularExpression(QStringLiteral("\"h\":\"[^\"]*\"")),
                                                                   QStringLiteral("\"h\":\"…\"")));
        m_memo1->appendPlainText(QString());
        QJsonArray masked;
        for (const auto &v : list) {
            QJsonObject o = v.toObject();
            o.insert(QStringLiteral("h"), maskedToken(o.value(QStringLiteral("h")).toString()));
            masked.append(o);
        }
        for (const QString &line : wialon::tokenListLines(QString::fromUtf8(QJsonDocument(masked).toJson())))
            m_memo1->appendPlainText(line);
    }, &request);
    m_memo1->setPlainText(request);
}

void AdminPage::Button4Click()
{
    QString request;
    m_live->post(wialon::CmdLogout, {}, [this](const HttpAnswer &a) {
        // The session is cleared whatever the answer, so later posts go without a session until
        // Button1 runs again.
        m_memo2->appendPlainText(a.ok ? a.text() : a.error);
        m_live->setSession(QString());
    }, &request);
    m_memo1->appendPlainText(request);
}

void AdminPage::Button3Click()
{
    if (!ready())
        return;
    QString request;
    // The last argument, kExportAnswerLimit, is the answer size limit for this export.
    m_live->post(
        wialon::CmdExportCsv,
        {{QStringLiteral("<Format_RPT>"), QStringLiteral("2")},
         {QStringLiteral("<Name_RPT>"), wialon::jsonStringLiteral(QStringLiteral("ЛИР-90 (КОНТРОЛЬ)"))}},
        [this](const HttpAnswer &a) {
            if (!a.ok) {
                m_memo2->appendPlainText(a.error);
                return;
            }
            // A transport success can still carry an error body from the server; it is shown
            // shortened with the token hidden, and nothing is written.
            const QString err = wialon::errorBodyText(a.text());
            if (!err.isEmpty()) {
                m_memo2->appendPlainText(shortServerText(m_live->hideToken(err)));
                return;
            }
            // The server names the file; only its base name is taken, only a .pdf or .csv is
            // accepted, it goes into the reports folder and never replaces a file there.
            QString offered = QString::fromUtf8(a.header("Content-Disposition"));
            // Strips the quotes and the fixed prefix, e.g. attachment; filename="report.csv" ->
            // report.csv; any other header form is left as it came and judged by
            // acceptableReportName.
            offered.remove(QLatin1Char('"'));
            offered.remove(QStringLiteral("attachment; filename="));
            const QString name = acceptableReportName(offered);
            if (name.isEmpty()) {
                m_memo2->appendPlainText(QStringLiteral("Сервер предложил недопустимое имя файла \"") + shortServerText(offered, 100) +
                                         QStringLiteral("\": принимаются только файлы .pdf и .csv. Ничего не записано."));
                return;
            }
            const QString dir = serviceReportsDir(m_host.programDir());
            // When the folder cannot be made, free stays empty and the default error text below is
            // reported; freeFileName picks e.g. "name (2).pdf" when "name.pdf" exists, so no file
            // is replaced.
            const QString free = QDir().mkpath(dir) ? freeFileName(dir, name) : QString();
            QString error = QStringLiteral("нет свободного имени");
            const QString path = QDir(dir).filePath(free);
            if (free.isEmpty() || !saveWholeFile(path, a.body, &error)) {
                m_memo2->appendPlainText(QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path) +
                                         QStringLiteral(": ") + error);
                return;
            }
            m_memo2->appendPlainText(QStringLiteral("Загрузка завершена!"));
            m_memo2->appendPlainText(QDir::toNativeSeparators(path));
            // The written file is opened only when the host provides openDocument.
            if (m_host.openDocument)
                m_host.openDocument(path);
        },
        &request, kExportAnswerLimit);
    m_memo1->appendPlainText(request);
}

void AdminPage::Button2Click()
{
    const QString path = pickKeyFile(QStringLiteral("Файл ключа (*.key)"), false);
    if (path.isEmpty())
        return;
    // Memo1 then holds the unscrambled key text, ready for editing and saving with Button6.
    m_memo1->setPlainText(ReadScrambledText(path, m_host.scrambleMask));
}

void AdminPage::Button6Click()
{
    QString path = pickKeyFile(QStringLiteral("Файл ключа (*.key)"), true);
    if (path.isEmpty())
        return;
    // A name typed without an extension gets .key; a name with any other extension keeps it.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".key");
    QString text = m_memo1->toPlainText();
    // The editor's \n line ends become \r\n in the saved file.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QString error;
    if (!writeKeyFile(path, text, m_host.scrambleMask, &error))
        m_memo2->setPlainText(QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") + error);
    else
        m_memo2->setPlainText(QStringLiteral("Файл ключа сохранен: ") + path);
}

} // namespace vnt
