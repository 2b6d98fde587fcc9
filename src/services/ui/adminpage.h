#pragma once
// The administrator page: Wialon Hosting maintenance (login, token list, logout, a report export
// test) and the editor of scrambled key files.

#include "services/ui/servicehost.h"

#include <QWidget>

class QPlainTextEdit;

namespace vnt {

class WialonLive;

class AdminPage : public QWidget
{
    Q_OBJECT
public:
    AdminPage(const ServiceHost &host, QWidget *parent = nullptr);

    // Loads cmdWialon.vnt from the program folder when it is first needed.
    void Button1Click(); // "Авторизация"
    void Button5Click(); // "Список токенов"
    void Button4Click(); // "Завершение сессии"
    void Button3Click(); // "Загрзука отчета"
    void Button2Click(); // "Открыть файл"
    void Button6Click(); // "Сохранить файл"

    WialonLive *live() const { return m_live; }
    // File dialogs, replaceable in tests: (filter, save?) -> path, empty = cancelled.
    std::function<QString(const QString &filter, bool save)> pickKeyFile;

private:
    bool ready();
    QStringList keyLines() const;

    ServiceHost m_host;
    WialonLive *m_live = nullptr;
    QString m_userId;
    QPlainTextEdit *m_memo1 = nullptr;
    QPlainTextEdit *m_memo2 = nullptr;
};

// A shortened token for display: the first and last four characters.
QString maskedToken(const QString &token);

} // namespace vnt
