#include "reports/ui/analysisopen.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace vnt {

AnalysisFileOpenUi::AnalysisFileOpenUi(AnalysisHost host, QObject *parent)
    : QObject(parent), m_host(std::move(host))
{
    QWidget *window = m_host.window;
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
    if (m_host.exchangeOn())
        m_host.pressExchangeOff();
    QFileDialog dialog(m_host.window, QStringLiteral("Открыть файл"), m_host.workingDir());
    dialog.setObjectName(QStringLiteral("OpenDialog_Main"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QStringList filters = dialogFilters();
    dialog.setNameFilters(filters);
    if (preselectedKind >= 1 && preselectedKind <= filters.size())
        dialog.selectNameFilter(filters.at(preselectedKind - 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        m_host.setOpenButtonTag(0);
        return;
    }
    const int kind = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    openFile(dialog.selectedFiles().constFirst(), kind > 0 ? kind : AnalysisAnyFile);
}

void AnalysisFileOpenUi::openFile(const QString &path, int kind)
{
    m_chosenPath = path;
    m_chosenKind = kind;
    m_host.setOpenButtonTag(1);
    m_host.setWorkingDir(QFileInfo(path).absolutePath());
    if (m_host.rptModeActive()) {
        AnalysisFileOpener::Options options;
        options.programDir = m_host.programDir();
        options.ask = m_ask;
        AnalysisOpenResult result = AnalysisFileOpener(options).open(path, kind);
        if (result.outcome == AnalysisOpenResult::Outcome::Opened)
            m_host.applyOpened(result);
        if (!result.message.isEmpty())
            m_host.showMessage(result.message);
    }
    // Whatever was chosen, the current frame is drawn once and the progress bar restarts.
    m_host.showCurrentFrame();
}

} // namespace vnt
