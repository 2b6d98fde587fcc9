#pragma once
// The left panel's API page: the five service indicators, the access keys button and the report
// button; the Wialon Hosting connection, its live poll and its downloads. The main window owns one
// and calls it from its handlers (the exchange switch, Timer_API).

#include "services/objectlist.h"
#include "services/ui/autographselect.h"
#include "services/ui/vnt_api_w.h"
#include "services/ui/servicehost.h"
#include "services/servicedriver.h"
#include "services/wialon.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>
#include <functional>

class QLabel;
class QThread;

namespace vnt {

class ClickableFrame;
class ClickableImage;


// ImageList_Main picture of an index (the indicators' glyph pictures).
QString mainImageName(int index);

class ServicesPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ServicesPanel(const ServiceHost &host, QWidget *parent = nullptr);
    ~ServicesPanel() override;

    // Loads cmdWialon.vnt from the program folder; false (with the reason in the status) when missing.
    bool loadTemplates();

    ServiceSelection selection(ServiceKind kind) const { return m_selection[size_t(kind)]; }
    bool anySelected() const;
    bool connected(ServiceKind kind) const;
    ReportRequest &reportRequest(ServiceKind kind) { return m_request[size_t(kind)]; }
    QStringList reportTemplates() const { return m_templateList; }
    QString wialonAddress() const { return m_wialonAddress; }
    // The live exchange's abandon time-out (10 s; tests shorten it).
    void setLiveTimeoutMs(int ms) { m_liveTimeoutMs = ms; }
    bool liveRunning() const { return m_liveThread != nullptr; }
    TForm_WialonAPI *wialonDialog() const { return m_wialonDialog; }
    TForm_API_AG *autographDialog() const { return static_cast<TForm_API_AG *>(m_agDialog.data()); }
    TForm_ObjectSelect *fortMonitorDialog() const { return m_fortDialog; }
    TForm_ObjectSelect *geliosDialog() const { return m_geliosDialog; }
    TForm_ObjectSelect *glonassDialog() const { return m_glonassDialog; }
    QThread *downloadThread() const { return m_download; }

    // Replaces the report period dialog (tests); returns false when the user closed it.
    std::function<bool(ReportRequest &)> askReport;

    // ---- handlers ----
    void Rectangle_API_WIALONClick();
    void Rectangle_API_OtherClick(ServiceKind kind);
    void Rectangle_API_GeliosClick();
    void Image_API_SetingClick();
    void Image_API_RPTClick();

    // ---- the exchange switch in the API mode and Timer_API ----
    bool startExchange();  // false when no service has a selected object
    void stopExchange();
    void Timer_APITimer();

private:
    struct Indicator
    {
        ClickableFrame *rect = nullptr;
        ClickableImage *glyph = nullptr;
    };
    void buildUi();
    bool connectGuard(ServiceKind kind);
    void setIndicator(ServiceKind kind, int image, int tag, const QString &hint);
    void openSelectDialog(ServiceKind kind, QPointer<TForm_ObjectSelect> &dialog,
                          const std::function<TForm_ObjectSelect *()> &make);
    // A confirmed object of a service (other than Wialon) and its disconnect.
    void onServiceConfirm(ServiceKind kind, const ServiceSelection &sel, int glyph, const QString &hint);
    void onServiceDisconnect(ServiceKind kind);
    void startLive(ServiceKind kind);
    void liveRefused(const QString &text);
    bool defaultAskReport(ReportRequest &request);
    QStringList keyLines(ServiceKind kind) const;
    QString addressOf(ServiceKind kind) const;

    ServiceHost m_host;
    std::array<Indicator, kServiceCount> m_ind{};
    ClickableFrame *m_keys = nullptr;
    ClickableFrame *m_report = nullptr;
    std::array<ServiceSelection, kServiceCount> m_selection{};
    std::array<ReportRequest, kServiceCount> m_request{};
    CommandTemplateFile m_templates;
    QString m_wialonAddress = wialon::kDefaultAddress;
    QStringList m_templateList;
    QPointer<TForm_WialonAPI> m_wialonDialog;
    QPointer<TForm_ObjectSelect> m_agDialog;
    QPointer<TForm_ObjectSelect> m_fortDialog;
    QPointer<TForm_ObjectSelect> m_geliosDialog;
    QPointer<TForm_ObjectSelect> m_glonassDialog;
    QPointer<QThread> m_download;
    QPointer<QThread> m_liveThread;
    std::optional<ServiceKind> m_liveKind;
    int m_liveGeneration = 0;
    int m_liveTimeoutMs = kLiveAbandonMs;
    StaleRule m_stale;
    bool m_staleShown = false;
    bool m_exchange = false;
};

} // namespace vnt
