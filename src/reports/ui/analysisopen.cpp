#include "reports/ui/analysisopen.h"

#include "app/ui/vnt_main.h"
#include "app/ui/widgets.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QTabWidget>

namespace vnt {

AnalysisFileOpenUi::AnalysisFileOpenUi(TForm_VNT_Main *window)
    : QObject(window), m_window(window)
{
    m_ask = [window](const QString &text) {
        return QMessageBox::warning(window, QStringLiteral("VNT"), text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };
}

QStringList AnalysisFileOpenUi::dialogFilters()
{
    // The dialog only understands ASCII patterns: the two report kinds list every .csv file and
    // the open procedure checks the name's word.
    return {
        QStringLiteral("Отчет Wialon (*.csv)"),
        QStringLiteral("Отчет Gelios, FM, ГЛОНАССSoft (*.csv)"),
        QStringLiteral("Файл РП ЛИР-90 (*.rpk *.rps)"),
        QStringLiteral("Файл РП ОГ-2С (*.bin)"),
        QStringLiteral("Файл РП ОГМ240 (*.lgk)"),
        QStringLiteral("Файл ключа (*.key)"),
        QStringLiteral("Все файлы (*)"),
    };
}

void AnalysisFileOpenUi::openFromDialog(int preselectedKind)
{
    if (m_window->exchangeOn())
        m_window->pressExchangeOff();
    auto *openButton = m_window->findChild<ClickableImage *>(QStringLiteral("Image_OpenFILE"));
    QFileDialog dialog(m_window, QStringLiteral("Открыть файл"), m_window->workingDir());
    dialog.setObjectName(QStringLiteral("OpenDialog_Main"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QStringList filters = dialogFilters();
    dialog.setNameFilters(filters);
    if (preselectedKind >= 1 && preselectedKind <= filters.size())
        dialog.selectNameFilter(filters.at(preselectedKind - 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        if (openButton)
            openButton->setTag(0);
        return;
    }
    const int kind = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    openFile(dialog.selectedFiles().constFirst(), kind > 0 ? kind : AnalysisAnyFile);
}

void AnalysisFileOpenUi::openFile(const QString &path, int kind)
{
    m_chosenPath = path;
    m_chosenKind = kind;
    if (auto *openButton = m_window->findChild<ClickableImage *>(QStringLiteral("Image_OpenFILE")))
        openButton->setTag(1);
    m_window->setWorkingDir(QFileInfo(path).absolutePath());
    if (m_window->activeMode() == ActiveMode::Rpt) {
        AnalysisFileOpener::Options options;
        options.programDir = m_window->programDir();
        options.ask = m_ask;
        AnalysisOpenResult result = AnalysisFileOpener(options).open(path, kind);
        if (result.outcome == AnalysisOpenResult::Outcome::Opened)
            apply(result);
        if (!result.message.isEmpty())
            m_window->showMessage(result.message);
    }
    // Whatever was chosen, the current frame is drawn once and the progress bar restarts.
    m_window->Timer_UpDataTimer();
    m_window->ShowProgress(1, 100);
}

void AnalysisFileOpenUi::apply(AnalysisOpenResult &r)
{
    TForm_VNT_Main *w = m_window;
    w->setPlaybackSource(std::move(r.source), r.kind);
    if (auto *counter = w->findChild<QSpinBox *>(QStringLiteral("NumberBox_CounterKADR"))) {
        const QSignalBlocker block(counter);
        counter->setRange(r.firstFrame, std::max(r.firstFrame, r.lastFrame));
        counter->setValue(r.firstFrame);
    }
    if (auto *max = w->findChild<QLabel *>(QStringLiteral("Label_MaxCounterKADR")))
        max->setText(QStringLiteral("1...") + QString::number(r.lastFrame));
    w->setStatus(r.statusText);
    if (auto *name = w->findChild<QLabel *>(QStringLiteral("Label_CraneName")))
        name->setText(r.craneName);
    if (auto *tag = w->findChild<QLabel *>(QStringLiteral("Label_LIR")))
        tag->setText(r.deviceTag);
    if (auto *layout = w->findChild<QWidget *>(QStringLiteral("Layout_LIR")))
        layout->setVisible(true);

    if (r.loadTables) {
        w->setErrorTable(r.errorTable);
        w->chartsPanel()->fillParameterLists(r.chartParameters, r.chart1, r.chart2, r.chart3);
    }
    if (r.captions == InputCaptionSet::Lir)
        w->craneView()->setInputCaptions(CraneView::InputCaptions::Lir);
    else if (r.captions == InputCaptionSet::Og2C)
        w->craneView()->setInputCaptions(CraneView::InputCaptions::Og2C);

    if (auto *excel = w->findChild<QWidget *>(QStringLiteral("Image_Excel"))) {
        if (r.showReportButton)
            excel->show();
        else if (r.kind == AnalysisOgm240Dump)
            excel->hide();
    }
    const bool dump = r.kind >= AnalysisLirDump;
    if (dump || !r.deviceTag.isEmpty()) {
        w->craneView()->setMapShown(false);
        if (auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("TabControl_Crane")))
            tabs->setCurrentIndex(0); // the chart page
        w->craneView()->setMapButtonVisible(r.showMapButton);
    }

    w->setDeviceTypeCode(r.deviceTypeCode);
    if (r.zktView) {
        w->zktSetUp();
    } else if (auto *draw = w->findChild<QTabWidget *>(QStringLiteral("TabControl_Draw"))) {
        if (auto *crane = w->findChild<QWidget *>(QStringLiteral("TabItemD_ACrane")))
            draw->setCurrentWidget(crane);
    }
}

} // namespace vnt
