#pragma once
// ГЛОНАССSoft: the vehicle selection dialog (the shared dialog with the ГЛОНАССSoft texts), whose
// search lists the vehicles of the key file through the ГЛОНАССSoft client.

#include "services/ui/objectselect.h"

#include <QStringList>

namespace vnt {

class TForm_GlonassAPI : public TForm_ObjectSelect
{
    Q_OBJECT
public:
    TForm_GlonassAPI(const ServiceHost &host, QStringList keyLines, QString address, QWidget *parent = nullptr);

protected:
    QString caption() const override { return QStringLiteral("Подключение к крану ГЛОНАССSoft"); }
    QString serviceLine() const override { return QStringLiteral("ГЛОНАССsoft– система мониторинга транспорта"); }
    QString firstLogLine() const override { return QStringLiteral("Подключение к ГЛОНАССSoft..."); }
    QThread *createSearch(int generation) override;

private:
    QStringList m_keyLines;
    QString m_address;
};

} // namespace vnt
