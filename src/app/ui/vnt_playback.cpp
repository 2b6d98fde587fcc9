// The update tick (live and playback), the chart hand-off, the record counter, the progress bar
// and the map switch of the main window.
#include "app/ui/vnt_main.h"

#include "base/colors.h"

#include "base/ui/widgets.h"
#include "crane/playback.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"
#include "crane/ui/mappage.h"
#include "link/terminalprotocol.h"
#include "reports/ui/liverecording.h"
#include "zkt/ui/truckview.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

namespace vnt {

void TForm_VNT_Main::Timer_UpDataTimer()
{
    if (liveMode())
        liveTick();
    else if (activeMode() == ActiveMode::Rpt)
        playbackTick();
}

void TForm_VNT_Main::liveTick()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (m_receivedCount > 0) {
        m_timerUpData->stop();
        // A terminal (NTC or Bluetooth) relays the unit's block; on a bare RS485 bus the unit's
        // own 9-byte answer arrives.
        const bool terminal = activeMode() == ActiveMode::Bluetooth || m_portSettings.linkKind != kLinkRs485;
        const int count = m_receivedCount;
        m_receivedCount = 0;
        // Only whole, intact frames become the current sample; anything else leaves the last
        // good one on screen and says so in the status line.
        const LiveLinkGate::Outcome verdict =
            m_liveGate.take(m_receiveBuffer, count, terminal ? kLinkNtc : kLinkRs485, m_deviceTypeCode, now);
        if (verdict.accepted) {
            if (verdict.recovered)
                showNoData(false);
            m_frameCopy = m_receiveBuffer.left(kCraneFrameSize);
            if (!isZktCode(m_deviceTypeCode)) {
                FillFromFrame(m_crane, m_frameCopy);
                ComputeChartValues(m_crane, m_chartValues);
                m_charts->AppendLiveChartPoints(m_chartValues);
                m_craneView->ShowCraneState(m_crane, {&m_errorTable, &m_chartWindow, m_currentFrame,
                                                      m_analysisFileKind, true});
                m_recording->craneSample(m_crane);
            } else if (DecodeZktBlock(m_zkt, m_frameCopy, count, terminal)) {
                ZktChartValues(m_zkt, m_chartValues);
                m_charts->AppendLiveChartPoints(m_chartValues);
                m_truckView->ShowZktState(m_zkt);
                m_recording->zktSample(m_zkt);
            }
        } else {
            setStatus(verdict.status);
        }
        m_timerUpData->start();
    }
    if (m_liveGate.becameStale(now)) {
        showNoData(true);
        setStatus(m_liveGate.staleStatus());
    }
}

void TForm_VNT_Main::showNoData(bool noData)
{
    // One stale state for every source (USB, Bluetooth, a service): the pictures and the
    // progress fill grey out together with "НЕТ ДАННЫХ".
    m_craneView->setStale(noData);
    m_truckView->setStale(noData);
    if (exchangeOn())
        setProgressColor(noData ? kColorGrey : kColorGreen);
}

void TForm_VNT_Main::playbackTick()
{
    m_timerUpData->stop();
    if (!m_playback)
        return;
    const int n = m_playback->frameCount();
    const int last = m_playback->lastFrame();
    const bool decoded = m_playback->decodeRecord(m_currentFrame, m_crane);
    if (!decoded && !m_playback->decodeError().isEmpty()) {
        // A record the source cannot read (a report field that is not a number): playback stops
        // here and says where.
        setStatus(m_playback->decodeError());
        setComment(QStringLiteral("Запись № ") + QString::number(m_currentFrame));
        showMessage(m_playback->decodeError());
        return;
    }
    int columns = kChartWindowColumns;
    if (!isZktCode(m_deviceTypeCode)) {
        // Until a record of this file has decoded there is no sample of it to show: the view says
        // so instead of showing zeros (or another source's values) under the file's name.
        m_playbackHasSample = m_playbackHasSample || decoded;
        m_craneView->ShowCraneState(m_crane,
                                    {&m_errorTable, &m_chartWindow, m_currentFrame, m_analysisFileKind, false});
        if (!m_playbackHasSample)
            showNoData(true);
        columns = FillPlaybackWindow(*m_playback, m_currentFrame, m_crane, m_chartWindow);
    } else if (auto *zktSource = dynamic_cast<ZktRecordSource *>(m_playback.get())) {
        const bool zktDecoded = zktSource->decodeZktRecord(m_currentFrame, m_zkt);
        if (!zktDecoded && !zktSource->zktDecodeError().isEmpty()) {
            // As for crane records: playback stops at a line it cannot read and says where.
            setStatus(zktSource->zktDecodeError());
            setComment(QStringLiteral("Запись № ") + QString::number(m_currentFrame));
            showMessage(zktSource->zktDecodeError());
            return;
        }
        m_playbackHasSample = m_playbackHasSample || zktDecoded;
        m_truckView->ShowZktState(m_zkt);
        if (!m_playbackHasSample)
            showNoData(true);
        columns = FillZktPlaybackWindow(*zktSource, m_currentFrame, last + 1, m_chartWindow);
    } else {
        columns = 0; // a crane file has no ЗКТ samples to chart
    }
    m_charts->DrawChartsFromWindow(m_chartWindow, m_currentFrame, columns);
    ShowProgress(m_currentFrame, n);
    setComment(QStringLiteral("Запись № ") + QString::number(m_currentFrame));
    {
        const QSignalBlocker block(m_counter);
        m_counter->setValue(m_currentFrame);
    }
    if (m_counter->isEnabled() || m_currentFrame >= last)
        return;
    ++m_currentFrame;
    m_timerUpData->start();
}

void TForm_VNT_Main::setPlaybackSource(std::unique_ptr<RecordSource> source, int analysisFileKind)
{
    m_playback = std::move(source);
    m_analysisFileKind = analysisFileKind;
    m_currentFrame = 1;
    m_lastProgress = -1;
    // A new file starts from a clean sample: nothing of the previous file (or of the live link)
    // may show under its name.
    m_crane = CraneState{};
    m_zkt = ZktState{};
    m_chartValues = ChartValues{};
    clearChartWindow(m_chartWindow);
    m_playbackHasSample = false;
    const int last = m_playback ? m_playback->lastFrame() : 0;
    const QSignalBlocker block(m_counter);
    m_counter->setRange(1, qMax(1, last));
    m_counter->setValue(1);
    m_maxCounter->setText(QStringLiteral("1...") + QString::number(qMax(1, last)));
}

void TForm_VNT_Main::ComboBox_SpeedChange()
{
    m_timerUpData->setInterval(speedIntervalMs(m_speed->currentIndex()));
}

void TForm_VNT_Main::NumberBox_CounterKADRChange()
{
    if (!m_counter->isEnabled() || activeMode() != ActiveMode::Rpt || !m_playback)
        return;
    m_currentFrame = m_counter->value();
    Timer_UpDataTimer();
}

void TForm_VNT_Main::ShowProgress(int a, int b)
{
    // Nothing to do when the bar already shows this record; it is drawn again when something
    // else (a service download) has used the bar meanwhile.
    if (a == m_lastProgress && !m_reportProgressShown && m_fillA == a && m_fillB == b &&
        progressColor() == kColorGreen)
        return;
    m_lastProgress = a;
    m_progressTotal = b;
    // While a report is built the bar shows its progress; the playback position is put back when
    // the report ends (restorePlaybackProgress).
    if (m_reportProgressShown)
        return;
    setProgressColor(kColorGreen);
    setFillShare(a, b);
}

void TForm_VNT_Main::showReportProgress(int percent)
{
    m_reportProgressShown = true;
    setProgressColor(kColorGreen);
    setFillShare(qBound(0, percent, 100), 100);
}

void TForm_VNT_Main::restorePlaybackProgress()
{
    m_reportProgressShown = false;
    if (m_lastProgress < 0)
        return;
    setProgressColor(kColorGreen);
    setFillShare(m_lastProgress, m_progressTotal);
}

void TForm_VNT_Main::Rectangle_BGMouseMove(double x)
{
    if (activeMode() != ActiveMode::Rpt || exchangeOn() || !m_playback)
        return;
    // The bar spans records 0..last, so every playable record 1..last lies under some pointer
    // position (the last one at the right end).
    const int last = m_playback->lastFrame();
    if (last < 1)
        return;
    m_pointedFrame = qBound(1, pointedFrame(x, m_progressBg->width(), last + 1), last);
    setComment(m_playback->recordTimeText(m_pointedFrame));
}

void TForm_VNT_Main::Rectangle_BGClick()
{
    if (activeMode() != ActiveMode::Rpt || exchangeOn() || !m_playback)
        return;
    m_currentFrame = qBound(1, m_pointedFrame, qMax(1, m_playback->lastFrame()));
    Timer_UpDataTimer();
}

void TForm_VNT_Main::Rectangle_MapClick()
{
    if (m_tabCrane->currentWidget() == m_tabCMap) {
        m_tabCrane->setCurrentWidget(m_tabCCharts);
        m_craneView->setMapShown(false);
        return;
    }
    QString error;
    const QUrl url = brouterMapUrl(m_crane.coordinates, &error);
    if (!url.isValid()) {
        setStatus(error);
        return;
    }
    m_craneView->setMapShown(true);
    m_mapPage->showPosition(m_crane.coordinates, url);
    m_tabCrane->setCurrentWidget(m_tabCMap);
}

// Puts a file the open-file capability accepted on screen.
void TForm_VNT_Main::applyAnalysisOpened(AnalysisOpenResult &r)
{
    setPlaybackSource(std::move(r.source), r.kind);
    {
        const QSignalBlocker block(m_counter);
        m_counter->setRange(r.firstFrame, std::max(r.firstFrame, r.lastFrame));
        m_counter->setValue(r.firstFrame);
    }
    m_maxCounter->setText(QStringLiteral("1...") + QString::number(r.lastFrame));
    setStatus(r.statusText);
    m_craneName->setText(r.craneName);
    m_labelLir->setText(r.deviceTag);
    m_layoutLir->setVisible(true);

    if (r.loadTables) {
        setErrorTable(r.errorTable);
        m_charts->fillParameterLists(r.chartParameters, r.chart1, r.chart2, r.chart3);
    }
    if (r.captions == InputCaptionSet::Lir)
        m_craneView->setInputCaptions(CraneView::InputCaptions::Lir);
    else if (r.captions == InputCaptionSet::Og2C)
        m_craneView->setInputCaptions(CraneView::InputCaptions::Og2C);

    if (r.showReportButton)
        m_excel->show();
    else if (r.kind == AnalysisOgm240Dump)
        m_excel->hide();
    const bool dump = r.kind >= AnalysisLirDump;
    if (dump || !r.deviceTag.isEmpty()) {
        m_craneView->setMapShown(false);
        if (auto *tabs = findChild<QTabWidget *>(QStringLiteral("TabControl_Crane")))
            tabs->setCurrentIndex(0); // the chart page
        m_craneView->setMapButtonVisible(r.showMapButton);
    }

    setDeviceTypeCode(r.deviceTypeCode);
    if (r.zktView) {
        zktSetUp();
    } else if (auto *draw = findChild<QTabWidget *>(QStringLiteral("TabControl_Draw"))) {
        if (auto *crane = findChild<QWidget *>(QStringLiteral("TabItemD_ACrane")))
            draw->setCurrentWidget(crane);
    }
}

} // namespace vnt
