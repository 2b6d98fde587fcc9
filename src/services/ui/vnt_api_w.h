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

// The object search: logs in with the key file's token, lists the units with the age of their last
// message, collects the server's report templates and ends its session.
class TThread_FindObjWialon : public QThread
{
    Q_OBJECT
public:
    TThread_FindObjWialon(QPointer<TForm_ObjectSelect> dialog, int generation, QStringList keyLines, QString address,
                          QString programDir);

protected:
    void run() override;

private:
    QPointer<TForm_ObjectSelect> m_dialog;
    int m_generation;
    QStringList m_keyLines;
    QString m_address;
    QString m_programDir;
};

} // namespace vnt
