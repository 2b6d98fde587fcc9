#pragma once
// Wialon Hosting: the selection dialog and its object search thread.

#include "services/ui/objectselect.h"

#include <QPointer>
#include <QStringList>
#include <QThread>

namespace vnt {

class TForm_WialonAPI : public TForm_ObjectSelect
{
    Q_OBJECT
public:
    // keyLines/address/programDir are copied into every search this dialog starts.
    TForm_WialonAPI(const ServiceHost &host, QStringList keyLines, QString address, QWidget *parent = nullptr);

    void setAddress(const QString &address) { m_address = address; }

protected:
    QString caption() const override { return QStringLiteral("Подключение к крану Wialon"); }
    QString serviceLine() const override { return QStringLiteral("Wialon Hosting – a platform for GPS monitoring"); }
    QString firstLogLine() const override { return QStringLiteral("Подключение к Wialon Hosting..."); }
    bool showsIp() const override { return true; }
    QThread *createSearch(int generation) override;

private:
    QStringList m_keyLines;
    QString m_address;
};

// The object search of any service client (through the driver): logs in with the key file, lists
// the objects with the age of their last message, collects the server's report templates and ends
// its session. Its calls reach the dialog only while it exists and this is its newest search.
class TThread_FindObjAPI : public QThread
{
    Q_OBJECT
public:
    TThread_FindObjAPI(ServiceKind kind, QPointer<TForm_ObjectSelect> dialog, int generation, QStringList keyLines,
                       QString address, QString programDir);

protected:
    void run() override;

private:
    ServiceKind m_kind;
    QPointer<TForm_ObjectSelect> m_dialog;
    int m_generation;
    QStringList m_keyLines;
    QString m_address;
    QString m_programDir;
};

class TThread_FindObjWialon : public TThread_FindObjAPI
{
    Q_OBJECT
public:
    TThread_FindObjWialon(QPointer<TForm_ObjectSelect> dialog, int generation, QStringList keyLines, QString address,
                          QString programDir)
        : TThread_FindObjAPI(ServiceKind::Wialon, std::move(dialog), generation, std::move(keyLines), std::move(address),
                             std::move(programDir))
    {
    }
};

} // namespace vnt
