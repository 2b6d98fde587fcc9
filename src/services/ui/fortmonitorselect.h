#pragma once
// Fort Monitor: the selection dialog (its search runs the shared search thread on the Fort Monitor
// client).

#include "services/ui/objectselect.h"

#include <QStringList>

namespace vnt {

class TForm_FortAPI : public TForm_ObjectSelect
{
    Q_OBJECT
public:
    TForm_FortAPI(const ServiceHost &host, QStringList keyLines, QWidget *parent = nullptr);

protected:
    QString caption() const override { return QStringLiteral("Подключение к крану Fort Monitor"); }
    QString serviceLine() const override { return QStringLiteral("Fort Monitor – система мониторинга транспорта"); }
    QString firstLogLine() const override { return QStringLiteral("Подключение к Fort Monitor..."); }
    bool showsIp() const override { return true; }
    QThread *createSearch(int generation) override;
    // Fort Monitor shows "Crane64_on" for any connected object.
    int connectedGlyph(const QListWidgetItem *) const override { return 7; }

private:
    QStringList m_keyLines;
};

} // namespace vnt
