#pragma once
// АвтоГРАФ: the selection dialog and its object search thread. Its entries are identified by
// the device's GUID (the entry's hint, which the filter matches); the name is the entry's title.

#include "services/ui/objectselect.h"
#include "services/ui/vnt_api_w.h"

#include <QStringList>

namespace vnt {

class TForm_API_AG : public TForm_ObjectSelect
{
    Q_OBJECT
public:
    TForm_API_AG(const ServiceHost &host, QStringList keyLines, QWidget *parent = nullptr);

protected:
    QString caption() const override { return QStringLiteral("Подключение к АвтоГРАФ"); }
    QString serviceLine() const override { return QStringLiteral("АвтоГРАФ – платформа мониторинга"); }
    QString firstLogLine() const override { return QStringLiteral("Подключение к АвтоГРАФ..."); }
    QThread *createSearch(int generation) override;
    ServiceSelection selectionOf(const QListWidgetItem *item) const override;
    void closingStep() override;

private:
    QStringList m_keyLines;
};

class TThread_FindObjAG : public TThread_FindObjAPI
{
    Q_OBJECT
public:
    TThread_FindObjAG(QPointer<TForm_ObjectSelect> dialog, int generation, QStringList keyLines,
                      QString programDir)
        : TThread_FindObjAPI(ServiceKind::AvtoGraf, std::move(dialog), generation, std::move(keyLines),
                             QString(), std::move(programDir))
    {
    }
};

} // namespace vnt
