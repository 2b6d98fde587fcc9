#pragma once
// Gelios: the selection dialog and its object search thread. An entry's hint is the object's
// device text ("ЛИР-90С", "ЗКТ" or the object's whole JSON text), which the filter searches; the
// picked object is named by its title.

#include "services/ui/objectselect.h"
#include "services/ui/vnt_api_w.h"

#include <QStringList>

namespace vnt {

class TForm_GeliosAPI : public TForm_ObjectSelect
{
    Q_OBJECT
public:
    TForm_GeliosAPI(const ServiceHost &host, QStringList keyLines, QWidget *parent = nullptr);

protected:
    QString caption() const override { return QStringLiteral("Подключение к Gelios"); }
    QString serviceLine() const override { return QStringLiteral("Gelios Hosting – платформа мониторинга"); }
    QString firstLogLine() const override { return QStringLiteral("Подключение к Gelios Hosting..."); }
    QThread *createSearch(int generation) override;
    ServiceSelection selectionOf(const QListWidgetItem *item) const override;

private:
    QStringList m_keyLines;
};

class TThread_FindObjGelios : public TThread_FindObjAPI
{
    Q_OBJECT
public:
    TThread_FindObjGelios(QPointer<TForm_ObjectSelect> dialog, int generation, QStringList keyLines, QString programDir)
        : TThread_FindObjAPI(ServiceKind::Gelios, std::move(dialog), generation, std::move(keyLines), QString(),
                             std::move(programDir))
    {
    }
};

} // namespace vnt
