#include "services/ui/servicespanel.h"

#include "base/settings.h"
#include "base/ui/widgets.h"
#include "base/colors.h"
#include "reports/ui/vnt_setrpt.h"
#include "services/keyfile.h"
#include "services/ui/vnt_api_w.h"
#include "services/ui/vnt_keyset.h"
#include "services/ui/vnt_tloadrptw.h"
#include "services/wialonlive.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vnt {

QString mainImageName(int index)
{
    static const char *const names[] = {
        "ui_button_bg", "ui_button_bg_sel", "ui_start", "ui_stop64", "ui_bton64", "ui_btoff64",
        "ui_crane64_off", "ui_crane64_on", "ui_crane64_stop", "ui_wialon64", "ui_glonass64", "ui_rp64_5",
        "ui_map64", "ui_fortmonitor64", "ui_gelios64", "ui_ag64",
    };
    if (index < 0 || index >= int(std::size(names)))
        return {};
    return QString::fromLatin1(names[index]);
}

namespace {

const QString kNotConnected = QStringLiteral("Устройство не подключено");

struct IndicatorInfo
{
    const char *rect, *glyph, *title;
};
IndicatorInfo indicatorInfo(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::Wialon: return {"Rectangle_API_WIALON", "Glyph_API_WIALON", "Wialon Hosting"};
    case ServiceKind::Glonass: return {"Rectangle_API_GLONASS", "Glyph_API_GS", "ГЛОНАССSoft"};
    case ServiceKind::FortMonitor: return {"Rectangle_API_FM", "Glyph_API_FM", "Fort Monitor"};
    case ServiceKind::Gelios: return {"Rectangle_API_Gelios", "Glyph_API_Gelios", "Gelios"};
    case ServiceKind::AvtoGraf: return {"Rectangle_API_AG", "Glyph_API_AG", "АвтоГРАФ"};
    }
    return {"", "", ""};
}

ClickableFrame *buttonRow(QWidget *parent, const QString &rectName, const QString &glyphName, const QString &image,
                          const QString &title, ClickableImage **glyph)
{
    auto *r = new ClickableFrame(rectName, parent);
    r->setFillColor(QColor(0x3a, 0x3a, 0x3a));
    r->setCursor(Qt::PointingHandCursor);
    r->setFixedHeight(56);
    auto *h = new QHBoxLayout(r);
    h->setContentsMargins(6, 2, 6, 2);
    auto *g = new ClickableImage(glyphName, image, 44, r);
    g->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *l = new QLabel(title, r);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(g);
    h->addWidget(l, 1);
    if (glyph)
        *glyph = g;
    return r;
}

} // namespace

ServicesPanel::ServicesPanel(const ServiceHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("Layout_API"));
    m_live = new WialonLive(this);
    buildUi();
    askReport = [this](ReportRequest &r) { return defaultAskReport(r); };
}

ServicesPanel::~ServicesPanel()
{
    if (m_download)
        m_download->requestInterruption();
}

void ServicesPanel::buildUi()
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    for (int k = 0; k < kServiceCount; ++k) {
        const ServiceKind kind = ServiceKind(k);
        const IndicatorInfo info = indicatorInfo(kind);
        Indicator &ind = m_ind[size_t(k)];
        ind.rect = buttonRow(this, QString::fromLatin1(info.rect), QString::fromLatin1(info.glyph),
                             mainImageName(serviceLogoImage(kind)), QString::fromUtf8(info.title), &ind.glyph);
        ind.rect->setToolTip(kNotConnected);
        ind.glyph->setTag(0);
        connect(ind.rect, &ClickableFrame::clicked, this, [this, kind] {
            if (kind == ServiceKind::Wialon)
                Rectangle_API_WIALONClick();
            else
                Rectangle_API_OtherClick(kind);
        });
        v->addWidget(ind.rect);
    }
    v->addSpacing(8);
    m_keys = buttonRow(this, QStringLiteral("Rectangle_API_Seting"), QStringLiteral("Image_API_Seting"), QStringLiteral("ui_key"),
                       QStringLiteral("Настройка доступа"), nullptr);
    connect(m_keys, &ClickableFrame::clicked, this, [this] { Image_API_SetingClick(); });
    v->addWidget(m_keys);
    m_report = buttonRow(this, QStringLiteral("Rectangle_API_RPT"), QStringLiteral("Image_API_RPT"), QStringLiteral("ui_rpt"),
                         QStringLiteral("Загрузка отчета"), nullptr);
    connect(m_report, &ClickableFrame::clicked, this, [this] { Image_API_RPTClick(); });
    v->addWidget(m_report);
    v->addStretch();
}

bool ServicesPanel::loadTemplates()
{
    QString error;
    if (!m_templates.load(QDir(m_host.programDir()).filePath(wialon::kTemplateFile), &error)) {
        m_host.setStatus(error);
        return false;
    }
    m_live->setTemplates(m_templates);
    return true;
}

bool ServicesPanel::anySelected() const
{
    for (const auto &s : m_selection)
        if (!s.id.isEmpty())
            return true;
    return false;
}

bool ServicesPanel::connected(ServiceKind kind) const
{
    return m_ind[size_t(kind)].glyph->tag() == 1;
}

QStringList ServicesPanel::keyLines(ServiceKind kind) const
{
    return readKeyFileLines(kind, m_host.keyPath(kind), m_host.scrambleMask);
}

void ServicesPanel::setIndicator(ServiceKind kind, int image, int tag, const QString &hint)
{
    Indicator &ind = m_ind[size_t(kind)];
    ind.glyph->setImage(mainImageName(image));
    ind.glyph->setProperty("imageIndex", image);
    ind.glyph->setTag(tag);
    ind.rect->setToolTip(hint);
}

bool ServicesPanel::connectGuard(ServiceKind kind)
{
    if (m_host.exchangeOn()) {
        m_host.showMessage(QStringLiteral("Перед подключением к удаленному серверу, отключите текущий обмен днными!"));
        return false;
    }
    if (m_host.keyPath(kind) == kNoKey) {
        if (m_host.askYesNo(QStringLiteral("Не выбран файл ключа \"") + keyFileInfo(kind).askPattern +
                            QStringLiteral("\"!\nПродолжить?")))
            Image_API_SetingClick();
        return false;
    }
    return true;
}

void ServicesPanel::Rectangle_API_WIALONClick()
{
    if (!connectGuard(ServiceKind::Wialon))
        return;
    if (!connected(ServiceKind::Wialon) || !m_wialonDialog) {
        if (m_wialonDialog)
            m_wialonDialog->deleteLater();
        auto *d = new TForm_WialonAPI(m_host, keyLines(ServiceKind::Wialon), m_wialonAddress, m_host.window);
        d->onConfirm = [this](const ServiceSelection &s, int glyph, const QString &hint) { onWialonConfirm(s, glyph, hint); };
        d->onDisconnect = [this] { onWialonDisconnect(); };
        d->onSearchDone = [this](const QStringList &templates, const QString &address) {
            m_templateList = templates;
            m_wialonAddress = address;
        };
        m_wialonDialog = d;
    }
    m_wialonDialog->open();
}

void ServicesPanel::Rectangle_API_OtherClick(ServiceKind kind)
{
    if (!connectGuard(kind))
        return;
    m_host.showMessage(QStringLiteral("Подключение к этой системе мониторинга пока недоступно в данной версии программы."));
}

void ServicesPanel::onWialonConfirm(const ServiceSelection &sel, int glyph, const QString &hint)
{
    m_selection[size_t(ServiceKind::Wialon)] = sel;
    setIndicator(ServiceKind::Wialon, glyph, 1, hint);
    for (ServiceKind k : indicatorsDisabledOnConnect(ServiceKind::Wialon))
        m_ind[size_t(k)].rect->setEnabled(false);
    m_keys->setEnabled(false);
    m_host.setStatus(sel.name);
    m_host.setCraneName(sel.name);
}

void ServicesPanel::onWialonDisconnect()
{
    setIndicator(ServiceKind::Wialon, serviceLogoImage(ServiceKind::Wialon), 0, kNotConnected);
    m_selection[size_t(ServiceKind::Wialon)].id.clear();
    for (ServiceKind k : indicatorsDisabledOnConnect(ServiceKind::Wialon))
        m_ind[size_t(k)].rect->setEnabled(true);
    m_keys->setEnabled(true);
}

void ServicesPanel::Image_API_SetingClick()
{
    auto *d = new TForm_VNT_Key(m_host, m_host.window);
    d->open();
}

// ---------------------------------------------------------------- live

bool ServicesPanel::startExchange()
{
    if (!anySelected())
        return false;
    m_exchange = true;
    if (!selection(ServiceKind::Wialon).id.isEmpty()) {
        m_host.timerApi->setInterval(2000);
        connectWialon();
    }
    return true;
}

void ServicesPanel::connectWialon()
{
    const ServiceSelection sel = selection(ServiceKind::Wialon);
    const QStringList lines = keyLines(ServiceKind::Wialon);
    m_live->setAddress(wialon::addressFromKey(lines, m_wialonAddress));
    m_host.setStatus(QStringLiteral("Подключение к ") + sel.name + QStringLiteral("..."));
    m_host.setLiveDecor(true);
    m_connecting = true;
    m_live->connectUnit(lines.value(0), sel.id, [this](const WialonLive::Connected &c) {
        m_connecting = false;
        if (!m_exchange)
            return;
        if (!c.ok) {
            // The next tick tries again; the window goes on.
            finishTick(false, c.error);
            return;
        }
        m_host.setUpDevice(c.device);
        Timer_APITimer();
    });
}

void ServicesPanel::Timer_APITimer()
{
    m_host.timerApi->stop();
    if (!m_exchange)
        return;
    const ServiceSelection sel = selection(ServiceKind::Wialon);
    if (!sel.id.isEmpty()) {
        if (m_live->session().isEmpty()) {
            if (!m_connecting)
                connectWialon();
            return;
        }
        m_polling = true;
        m_live->poll(sel.id, [this](const WialonLive::Polled &p) {
            m_polling = false;
            if (!m_exchange)
                return;
            if (p.result)
                m_host.applyPoll(*p.result);
            finishTick(bool(p.result), p.error);
        });
        return;
    }
    finishTick(true, QString());
}

void ServicesPanel::finishTick(bool ok, const QString &error)
{
    m_host.redraw();
    if (ok)
        m_host.setStatus(QStringLiteral("Ответ сервера ") + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    else
        m_host.setStatus(QStringLiteral("Нет ответа сервера Wialon (") +
                         QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("): ") + error);
    if (m_exchange)
        m_host.timerApi->start();
}

void ServicesPanel::stopExchange()
{
    m_exchange = false;
    m_host.timerApi->stop();
    const ServiceSelection sel = selection(ServiceKind::Wialon);
    if (!sel.id.isEmpty()) {
        const QString name = sel.name;
        m_live->disconnectSession([this, name](const QString &answer) {
            if (m_exchange)
                return;
            m_host.setStatus(answer);
            QTimer::singleShot(1500, this, [this, name] {
                if (!m_exchange)
                    m_host.setStatus(name);
            });
        });
        m_host.setLiveDecor(false);
    }
}

// ---------------------------------------------------------------- reports

bool ServicesPanel::defaultAskReport(ReportRequest &request)
{
    // The active service: the first connected one, in the order the report request tests them.
    ServiceKind active = ServiceKind::Wialon;
    for (ServiceKind k : {ServiceKind::Wialon, ServiceKind::FortMonitor, ServiceKind::Glonass, ServiceKind::Gelios,
                          ServiceKind::AvtoGraf}) {
        if (connected(k)) {
            active = k;
            break;
        }
    }
    TForm_VNT_SetRPT d(active == ServiceKind::Wialon, m_templateList, selection(active).name, m_host.window);
    if (d.exec() != QDialog::Accepted) {
        // Closing clears every service's request.
        for (ReportRequest &r : m_request)
            r = ReportRequest{};
        request = ReportRequest{};
        return false;
    }
    const ReportSettings chosen = d.settings();
    request.kind = chosen.kind;
    request.start = chosen.start;
    request.end = chosen.end;
    request.templateName = chosen.templateName;
    return true;
}

void ServicesPanel::Image_API_RPTClick()
{
    bool any = false;
    for (int k = 0; k < kServiceCount; ++k)
        any = any || connected(ServiceKind(k));
    if (!any) {
        m_host.showMessage(QStringLiteral("Выберете кран для загрузки отчета!"));
        return;
    }
    if (m_download) {
        m_host.showMessage(QStringLiteral("Загрузка отчета уже выполняется."));
        return;
    }
    ReportRequest &request = m_request[size_t(ServiceKind::Wialon)];
    request = ReportRequest{};
    askReport(request);
    if (!connected(ServiceKind::Wialon) || request.kind == 0)
        return;
    auto *t = new TThread_LoadRPTWialon(this, m_host, keyLines(ServiceKind::Wialon), m_wialonAddress,
                                        selection(ServiceKind::Wialon), request);
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    m_download = t;
    m_host.setLoadAnimation(true);
    t->start(QThread::NormalPriority);
}

} // namespace vnt
