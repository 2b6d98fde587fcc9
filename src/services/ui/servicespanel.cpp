/*
 * The services panel of the main window. Each service has a button row that opens its selection
 * dialog, and the dialog's confirm and disconnect callbacks record the chosen object and set the
 * row's indicator. startExchange chooses one service with a selected object and runs a live thread
 * whose deliveries reach the window only while they belong to the newest running exchange.
 * Timer_APITimer then redraws or shows the stale state. Image_API_RPTClick asks for report
 * settings and starts one download thread for the first connected service. Every change to the
 * window goes through the ServiceHost calls.
 */
#include "services/ui/servicespanel.h"

#include "base/settings.h"
#include "base/ui/widgets.h"
#include "base/colors.h"
#include "reports/ui/vnt_setrpt.h"
#include "services/glonass.h"
#include "services/keyfile.h"
#include "services/ui/fortmonitorselect.h"
#include "services/ui/geliosselect.h"
#include "services/ui/glonassselect.h"
#include "services/ui/vnt_api_w.h"
#include "services/ui/vnt_keyset.h"
#include "services/ui/vnt_tloadrptw.h"
#include "services/serviceregistry.h"
#include "services/ui/vnt_tdataobj.h"

#include <QElapsedTimer>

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

// Maps an image index to its resource name, so the table's order fixes the indexes. An index
// outside the table gives an empty name.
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
// Object names and caption for each service's row; a kind outside the five gives empty strings.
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

// Builds one clickable row with a 44 px glyph and a caption. Both children ignore the mouse, so
// every click reaches the frame's clicked signal. The glyph is handed back through glyph when a
// pointer is given.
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
    // The left panel narrows to 184 px on small screens: long captions go onto a second line
    // rather than being cut.
    l->setWordWrap(true);
    h->addWidget(g);
    h->addWidget(l, 1);
    if (glyph)
        *glyph = g;
    return r;
}

} // namespace

// askReport starts out as the built-in settings dialog.
ServicesPanel::ServicesPanel(const ServiceHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("Layout_API"));
    buildUi();
    askReport = [this](ReportRequest &r) { return defaultAskReport(r); };
}

// Stops are only requested here; each thread deletes itself when it finishes, because finished is
// connected to deleteLater.
ServicesPanel::~ServicesPanel()
{
    if (m_download)
        m_download->requestInterruption();
    if (m_liveThread)
        m_liveThread->requestInterruption();
}

void ServicesPanel::buildUi()
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    // Rows are built in kind order from 0, so m_ind is indexed by the kind's value.
    for (int k = 0; k < kServiceCount; ++k) {
        const ServiceKind kind = ServiceKind(k);
        const IndicatorInfo info = indicatorInfo(kind);
        Indicator &ind = m_ind[size_t(k)];
        ind.rect = buttonRow(this, QString::fromLatin1(info.rect), QString::fromLatin1(info.glyph),
                             mainImageName(serviceLogoImage(kind)), QString::fromUtf8(info.title), &ind.glyph);
        ind.rect->setToolTip(kNotConnected);
        // Tag 0 means not connected; connected() reads this tag.
        ind.glyph->setTag(0);
        // Wialon has its own handler; all other kinds share one.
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

// Reads the template file from the program folder. On failure the reason goes to the status line
// and false is returned.
bool ServicesPanel::loadTemplates()
{
    QString error;
    if (!m_templates.load(QDir(m_host.programDir()).filePath(wialon::kTemplateFile), &error)) {
        m_host.setStatus(error);
        return false;
    }
    return true;
}

// True when any service holds an object ID. Disconnecting clears only the ID, so a name left
// behind does not count.
bool ServicesPanel::anySelected() const
{
    for (const auto &s : m_selection)
        if (!s.id.isEmpty())
            return true;
    return false;
}

// The glyph's tag is the connection flag: 1 after onServiceConfirm, 0 after onServiceDisconnect.
bool ServicesPanel::connected(ServiceKind kind) const
{
    return m_ind[size_t(kind)].glyph->tag() == 1;
}

QString ServicesPanel::addressOf(ServiceKind kind) const
{
    // Only Wialon's address can change, since its search result sets it; the others use their
    // default address.
    return kind == ServiceKind::Wialon ? m_wialonAddress : defaultServiceAddress(kind);
}

// Read from the key file on each call, so a key chosen in the access dialog applies to the next
// dialog or thread.
QStringList ServicesPanel::keyLines(ServiceKind kind) const
{
    return readKeyFileLines(kind, m_host.keyPath(kind), m_host.scrambleMask);
}

void ServicesPanel::setIndicator(ServiceKind kind, int image, int tag, const QString &hint)
{
    Indicator &ind = m_ind[size_t(kind)];
    ind.glyph->setImage(mainImageName(image));
    // The image index is also stored on the glyph as a property next to its name.
    ind.glyph->setProperty("imageIndex", image);
    ind.glyph->setTag(tag);
    ind.rect->setToolTip(hint);
}

// Connecting needs the live exchange off and a key file chosen. Without a key the user may go
// straight to the access dialog, but the click still ends there.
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
    // A connected Wialon dialog is reused as it is. Otherwise any old dialog is deleted later, and
    // a new one starts a fresh search.
    if (!connected(ServiceKind::Wialon) || !m_wialonDialog) {
        if (m_wialonDialog)
            m_wialonDialog->deleteLater();
        auto *d = new TForm_WialonAPI(m_host, keyLines(ServiceKind::Wialon), m_wialonAddress, m_host.window);
        d->onConfirm = [this](const ServiceSelection &s, int glyph, const QString &hint) {
            onServiceConfirm(ServiceKind::Wialon, s, glyph, hint);
        };
        d->onDisconnect = [this] { onServiceDisconnect(ServiceKind::Wialon); };
        // Keeps the templates for the report dialog and the address the search ended with, which
        // addressOf then gives to later dialogs and threads.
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
    switch (kind) {
    case ServiceKind::Glonass:
        // make runs at once inside openSelectDialog, so capturing by reference is enough here.
        openSelectDialog(kind, m_glonassDialog, [&] { return new TForm_GlonassAPI(m_host, keyLines(kind), addressOf(kind), m_host.window); });
        return;
    case ServiceKind::Gelios:
        openSelectDialog(kind, m_geliosDialog, [&] { return new TForm_GeliosAPI(m_host, keyLines(kind), m_host.window); });
        return;
    case ServiceKind::FortMonitor:
        openSelectDialog(kind, m_fortDialog, [&] { return new TForm_FortAPI(m_host, keyLines(kind), m_host.window); });
        return;
    case ServiceKind::AvtoGraf:
        openSelectDialog(kind, m_agDialog, [&] { return new TForm_API_AG(m_host, keyLines(kind), m_host.window); });
        return;
    default:
        break;
    }
    // Any kind without a case, Wialon included, ends with this message.
    m_host.showMessage(QStringLiteral("Подключение к этой системе мониторинга пока недоступно в данной версии программы."));
}

void ServicesPanel::Rectangle_API_GeliosClick()
{
    Rectangle_API_OtherClick(ServiceKind::Gelios);
}

// The selection dialog of a service other than Wialon: a connected object keeps its dialog;
// otherwise every click starts a new search in a new dialog.
void ServicesPanel::openSelectDialog(ServiceKind kind, QPointer<TForm_ObjectSelect> &dialog,
                                     const std::function<TForm_ObjectSelect *()> &make)
{
    if (!connected(kind) || !dialog) {
        if (dialog)
            dialog->deleteLater();
        TForm_ObjectSelect *d = make();
        d->onConfirm = [this, kind](const ServiceSelection &s, int glyph, const QString &hint) {
            onServiceConfirm(kind, s, glyph, hint);
        };
        d->onDisconnect = [this, kind] { onServiceDisconnect(kind); };
        // dialog refers to the panel's own guarded pointer, so the member itself now holds the new
        // dialog.
        dialog = d;
    }
    dialog->open();
}

void ServicesPanel::onServiceConfirm(ServiceKind kind, const ServiceSelection &sel, int glyph, const QString &hint)
{
    // The selection is stored per kind. The glyph the dialog chose replaces the logo, and tag 1
    // marks the kind as connected.
    m_selection[size_t(kind)] = sel;
    setIndicator(kind, glyph, 1, hint);
    if (kind == ServiceKind::AvtoGraf) // the entry's hint is the device's GUID: kept, not shown as a tooltip
        m_ind[size_t(kind)].rect->setToolTip(QString());
    // While connected, the rows named by indicatorsDisabledOnConnect and the access settings row
    // are disabled; disconnecting enables them again.
    for (ServiceKind k : indicatorsDisabledOnConnect(kind))
        m_ind[size_t(k)].rect->setEnabled(false);
    m_keys->setEnabled(false);
    m_host.setStatus(sel.name);
    m_host.setCraneName(sel.name);
}

void ServicesPanel::onServiceDisconnect(ServiceKind kind)
{
    // Restores the logo and the not-connected tooltip. Only the ID is cleared, so the name stays
    // in m_selection.
    setIndicator(kind, serviceLogoImage(kind), 0, kNotConnected);
    m_selection[size_t(kind)].id.clear();
    for (ServiceKind k : indicatorsDisabledOnConnect(kind))
        m_ind[size_t(k)].rect->setEnabled(true);
    m_keys->setEnabled(true);
}

void ServicesPanel::Image_API_SetingClick()
{
    // Not kept anywhere, so each click makes a new access dialog.
    auto *d = new TForm_VNT_Key(m_host, m_host.window);
    d->open();
}

// ---------------------------------------------------------------- live

namespace {

// The order in which the station tries the services (report request, live exchange).
constexpr ServiceKind kServiceOrder[] = {ServiceKind::Wialon, ServiceKind::FortMonitor, ServiceKind::Glonass,
                                         ServiceKind::Gelios, ServiceKind::AvtoGraf};

// Milliseconds on a clock started at the first call. The values only mean something when compared
// with each other.
qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

// Returns false when no service has an object, and then leaves the timer alone. Otherwise the
// exchange is marked on and the timer is started.
bool ServicesPanel::startExchange()
{
    if (!anySelected())
        return false;
    m_exchange = true;
    m_staleShown = false;
    // Starts with the default rule; it is replaced below once the live service is known.
    m_stale.start(monotonicMs());
    m_host.timerApi->setInterval(kLivePeriodMs);
    // One live exchange: the first service in that order that has a selected object.
    m_liveKind.reset();
    for (ServiceKind k : kServiceOrder) {
        if (!selection(k).id.isEmpty()) {
            m_liveKind = k;
            // The picture goes stale after three of the service's poll periods.
            m_stale = StaleRule(k == ServiceKind::Glonass ? glonass::kLivePeriodMs : kLivePeriodMs);
            m_stale.start(monotonicMs());
            startLive(k);
            // Only the first selected service in kServiceOrder gets a live thread; other
            // selections stay idle.
            break;
        }
    }
    m_host.timerApi->start();
    return true;
}

void ServicesPanel::startLive(ServiceKind kind)
{
    const ServiceSelection sel = selection(kind);
    m_host.setStatus(QStringLiteral("Подключение к ") + sel.name + QStringLiteral("..."));
    m_host.setLiveDecor(true);
    // An earlier live thread is only asked to stop; its late deliveries are dropped by the
    // generation check below.
    if (m_liveThread)
        m_liveThread->requestInterruption();
    // For example, the third start makes generation 3, and a thread from start 2 that still
    // delivers finds m_liveGeneration at 3 and is ignored.
    const int generation = ++m_liveGeneration;
    // Only the newest live thread may change the window, and only while the exchange is on.
    auto current = [this, generation] { return generation == m_liveGeneration && m_exchange; };
    TThread_DataObjAPI::Delivery d;
    d.model = [this, current](const ObjectModel &m) {
        if (current())
            m_host.setUpDevice(m);
    };
    d.sample = [this, current](const LiveSample &sample, const QString &status) {
        if (!current())
            return;
        m_host.applyLiveSample(sample);
        // A good sample resets the stale rule and clears the stale state if it was shown.
        m_stale.good(monotonicMs());
        if (m_staleShown) {
            m_staleShown = false;
            m_host.setStale(false);
        }
        m_host.redraw();
        m_host.setStatus(status);
    };
    d.status = [this, current](const QString &status) {
        if (current())
            m_host.setStatus(status);
    };
    d.warning = [this, current](const QString &warning) {
        if (current())
            m_host.setComment(warning);
    };
    d.refused = [this, current](const QString &text) {
        if (current())
            liveRefused(text);
    };
    // ended does not use current(): it acts only after the exchange has stopped, when current()
    // would be false anyway.
    d.ended = [this, generation, name = sel.name](const QString &answer) {
        // The logout answer, then the object's name again, unless a new exchange runs by then.
        if (m_exchange || generation != m_liveGeneration || answer.isEmpty())
            return;
        m_host.setStatus(answer);
        // 1.5 s later the object's name comes back, unless a new exchange has started in the
        // meantime.
        QTimer::singleShot(1500, this, [this, generation, name] {
            if (!m_exchange && generation == m_liveGeneration)
                m_host.setStatus(name);
        });
    };
    // The thread gets the key lines, program folder, address, object ID and m_liveTimeoutMs at
    // creation, along with the delivery callbacks.
    auto *t = new TThread_DataObjAPI(this, kind, keyLines(kind), m_host.programDir(), addressOf(kind), sel.id, m_liveTimeoutMs, d);
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    m_liveThread = t;
    t->start(QThread::NormalPriority);
}

// A refused key switches the exchange off the way the user's switch does when the host provides
// that, and otherwise stops it here. The text is then shown in the status line and in a message
// box.
void ServicesPanel::liveRefused(const QString &text)
{
    if (m_host.switchExchangeOff)
        m_host.switchExchangeOff();
    else
        stopExchange();
    m_host.setStatus(text);
    m_host.showMessage(text);
}

void ServicesPanel::Timer_APITimer()
{
    // The timer is stopped while the handler runs and restarted at its end, so the next tick
    // counts from this one's end.
    m_host.timerApi->stop();
    // Once the exchange is off, the timer is not restarted.
    if (!m_exchange)
        return;
    // A stale picture is not drawn again (drawing would show the old sample as current).
    if (m_stale.stale(monotonicMs())) {
        m_staleShown = true;
        m_host.setStale(true);
    } else {
        m_host.redraw();
    }
    m_host.timerApi->start();
}

void ServicesPanel::stopExchange()
{
    // wasOn stops a second stopExchange from hiding the live decor again.
    const bool wasOn = m_exchange;
    m_exchange = false;
    m_host.timerApi->stop();
    if (m_liveThread) {
        m_liveThread->requestInterruption();
        m_liveThread = nullptr;
    }
    if (m_staleShown) {
        m_staleShown = false;
        m_host.setStale(false);
    }
    // The decor is hidden only if the exchange that stopped had a live service.
    if (wasOn && m_liveKind)
        m_host.setLiveDecor(false);
}

// ---------------------------------------------------------------- reports

bool ServicesPanel::defaultAskReport(ReportRequest &request)
{
    // The active service: the first connected one, in the order the report request tests them.
    ServiceKind active = ServiceKind::Wialon;
    // The same order as kServiceOrder; with nothing connected, Wialon stays the active service.
    for (ServiceKind k : {ServiceKind::Wialon, ServiceKind::FortMonitor, ServiceKind::Glonass, ServiceKind::Gelios,
                          ServiceKind::AvtoGraf}) {
        if (connected(k)) {
            active = k;
            break;
        }
    }
    // The first argument tells the dialog whether Wialon is the active service, the one whose
    // search supplies m_templateList.
    TForm_VNT_SetRPT d(active == ServiceKind::Wialon, m_templateList, selection(active).name, m_host.window);
    if (d.exec() != QDialog::Accepted) {
        // Closing clears every service's request.
        for (ReportRequest &r : m_request)
            r = ReportRequest{};
        request = ReportRequest{};
        return false;
    }
    // Only the kind, the period and the template are copied; the request's other fields keep what
    // the caller set.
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
    // At least one connected service is needed before a report can be asked for.
    for (int k = 0; k < kServiceCount; ++k)
        any = any || connected(ServiceKind(k));
    if (!any) {
        m_host.showMessage(QStringLiteral("Выберете кран для загрузки отчета!"));
        return;
    }
    // Only one download runs at a time.
    if (m_download) {
        m_host.showMessage(QStringLiteral("Загрузка отчета уже выполняется."));
        return;
    }
    // The first connected service in that order gets the report.
    ServiceKind kind = ServiceKind::Wialon;
    for (ServiceKind k : kServiceOrder) {
        if (connected(k)) {
            kind = k;
            break;
        }
    }
    ReportRequest &request = m_request[size_t(kind)];
    request = ReportRequest{};
    // The return value goes unused: a cancelled dialog resets the request, and a kind of 0 stops
    // at the next check.
    askReport(request);
    // connected(kind) is checked again after the dialog, before anything is requested.
    if (!connected(kind) || request.kind == 0)
        return;
    auto *t = new TThread_LoadRPTWialon(this, m_host, kind, keyLines(kind), addressOf(kind), selection(kind), request);
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    m_download = t;
    m_host.setLoadAnimation(true);
    t->start(QThread::NormalPriority);
}

} // namespace vnt
