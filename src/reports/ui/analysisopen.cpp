#include "reports/ui/analysisopen.h"

#include "base/handover.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QThread>
#include <QTreeView>

namespace vnt {

namespace {

// Reads through a large report in the background (the long step of an open); its progress goes
// to the GUI thread by hand-over, and an interruption request stops it at the next block.
class TThread_IndexRPT : public QThread
{
public:
    TThread_IndexRPT(AnalysisFileOpener::LongStep step, QObject *target, std::function<void(int permille)> show)
        : m_step(std::move(step)), m_target(target), m_show(std::move(show))
    {
    }

protected:
    void run() override
    {
        m_step([this](qint64 done, qint64 total) {
            const int permille = total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 1000;
            if (permille != m_shown) {
                m_shown = permille;
                const auto show = m_show;
                handOver(m_target, [show, permille] { show(permille); });
            }
            return !isInterruptionRequested();
        });
    }

private:
    AnalysisFileOpener::LongStep m_step;
    QPointer<QObject> m_target;
    std::function<void(int)> m_show;
    int m_shown = -1;
};

} // namespace

AnalysisFileOpenUi::AnalysisFileOpenUi(AnalysisHost host, QObject *parent)
    : QObject(parent), m_host(std::move(host))
{
    QWidget *window = m_host.window;
    m_ask = [window](const QString &text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("VNT"), text, QMessageBox::Yes | QMessageBox::No, window);
        box.setTextFormat(Qt::PlainText); // the format name comes from the file
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
}

namespace {

// The report filters list only their own kind, never the partner files of a set. The dialog's own
// filter parser accepts only ASCII patterns inside the parentheses, so the two report filters
// read "(*.csv)" there and this proxy narrows them to the report's name pattern ("?" stands for
// the blank, which separates patterns in a filter).
class ReportNameProxy : public QSortFilterProxyModel
{
public:
    ReportNameProxy(QFileDialog *dialog) : QSortFilterProxyModel(dialog), m_dialog(dialog) {}

    void refresh()
    {
        const int kind = int(AnalysisFileOpenUi::dialogFilters().indexOf(m_dialog->selectedNameFilter())) + 1;
        const QString pattern = AnalysisFileOpenUi::namePattern(kind);
        m_name = pattern.isEmpty() ? QRegularExpression()
                                   : QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                                        QRegularExpression::CaseInsensitiveOption);
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (!m_name.isValid() || m_name.pattern().isEmpty())
            return true;
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        if (!files || files->isDir(index))
            return true;
        return m_name.match(files->fileName(index)).hasMatch();
    }

private:
    QFileDialog *m_dialog;
    QRegularExpression m_name;
};

} // namespace

QString AnalysisFileOpenUi::namePattern(int kind)
{
    switch (kind) {
    case AnalysisWialonTrace: return QStringLiteral("*Трассировка?сообщений*.csv");
    case AnalysisSensors: return QStringLiteral("*Датчики*.csv");
    default: return {};
    }
}

QStringList AnalysisFileOpenUi::dialogFilters()
{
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

QFileDialog *AnalysisFileOpenUi::createDialog(int kind, const QString &preselectedPath)
{
    QString folder = m_host.workingDir();
    if (!preselectedPath.isEmpty())
        folder = QFileInfo(preselectedPath).absolutePath();
    auto *dialog = new QFileDialog(m_host.window, QStringLiteral("Открыть файл"), folder);
    dialog->setObjectName(QStringLiteral("OpenDialog_Main"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setViewMode(QFileDialog::Detail);
    const QStringList filters = dialogFilters();
    dialog->setNameFilters(filters);
    auto *proxy = new ReportNameProxy(dialog);
    dialog->setProxyModel(proxy);
    connect(dialog, &QFileDialog::filterSelected, proxy, [proxy] { proxy->refresh(); });
    if (auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        connect(types, &QComboBox::currentIndexChanged, proxy, [proxy] { proxy->refresh(); });
    if (kind < 1 || kind > filters.size())
        kind = AnalysisWialonTrace;
    dialog->selectNameFilter(filters.at(kind - 1));
    proxy->refresh();
    if (!preselectedPath.isEmpty())
        dialog->selectFile(QFileInfo(preselectedPath).fileName());

    // Large enough for report names ("КС-45717_Идентификация  2024.01.31 10-15-07.csv") to show
    // whole, within the screen.
    QSize size(1000, 620);
    if (QScreen *screen = m_host.window ? m_host.window->screen() : nullptr) {
        const QSize room = screen->availableGeometry().size() * 0.9;
        size = size.boundedTo(room);
    }
    dialog->resize(size);
    if (auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        // Most of the width for the name; size and type narrow; the date takes the rest.
        QHeaderView *header = tree->header();
        const int w = size.width() - 100; // the side bar
        header->resizeSection(0, std::max(300, w * 56 / 100));
        header->resizeSection(1, w * 10 / 100);
        header->resizeSection(2, w * 12 / 100);
        header->setStretchLastSection(true);
    }
    return dialog;
}

void AnalysisFileOpenUi::openFromDialog(int preselectedKind, const QString &preselectedPath)
{
    if (m_busy)
        return;
    if (m_host.exchangeOn())
        m_host.pressExchangeOff();
    const int kind = preselectedKind > 0 ? preselectedKind : (m_host.reportKind ? m_host.reportKind() : 0);
    std::unique_ptr<QFileDialog> dialog(createDialog(kind, preselectedPath));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        m_host.setOpenButtonTag(0);
        return;
    }
    const int chosen = int(dialogFilters().indexOf(dialog->selectedNameFilter())) + 1;
    const int chosenKind = chosen > 0 ? chosen : AnalysisAnyFile;
    if (m_host.setReportKind)
        m_host.setReportKind(chosenKind); // the next dialog starts on it (kept in VNT.ini)
    openFile(dialog->selectedFiles().constFirst(), chosenKind);
}

bool AnalysisFileOpenUi::runLong(const QString &what, qint64 bytes, const AnalysisFileOpener::LongStep &step)
{
    if (bytes < m_workerThreshold) {
        step({});
        return true;
    }
    // A large report: read it in a worker while a modal progress box keeps the window painting
    // and lets the user cancel.
    QProgressDialog box(m_host.window);
    box.setObjectName(QStringLiteral("Progress_OpenFILE"));
    box.setWindowTitle(QStringLiteral("VNT"));
    auto *label = new QLabel(&box);
    label->setTextFormat(Qt::PlainText);
    label->setText(what + QStringLiteral("…"));
    box.setLabel(label);
    box.setCancelButtonText(QStringLiteral("Отмена"));
    box.setRange(0, 1000);
    box.setWindowModality(Qt::ApplicationModal);
    box.setMinimumDuration(0);
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.setValue(0);
    box.show();

    QPointer<QProgressDialog> shown(&box);
    TThread_IndexRPT thread(step, this, [shown](int permille) {
        if (shown)
            shown->setValue(permille);
    });
    QEventLoop loop;
    connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    connect(&box, &QProgressDialog::canceled, &thread, [&thread] { thread.requestInterruption(); });
    thread.start();
    if (m_progressWatch)
        m_progressWatch(&box);
    if (!thread.isFinished())
        loop.exec();
    thread.wait(); // it has ended its run(); this only joins it
    if (m_progressWatch)
        m_progressWatch(nullptr);
    return !thread.isInterruptionRequested();
}

void AnalysisFileOpenUi::openFile(const QString &path, int kind)
{
    if (m_busy)
        return;
    m_busy = true;
    m_host.setOpenButtonTag(1);
    m_host.setWorkingDir(QFileInfo(path).absolutePath());
    if (m_host.rptModeActive()) {
        AnalysisFileOpener::Options options;
        options.programDir = m_host.programDir();
        options.ask = m_ask;
        options.runLong = [this](const QString &what, qint64 bytes, const AnalysisFileOpener::LongStep &step) {
            return runLong(what, bytes, step);
        };
        AnalysisOpenResult result = AnalysisFileOpener(options).open(path, kind);
        if (result.outcome == AnalysisOpenResult::Outcome::Opened) {
            // Only a file that is now on display becomes the report button's file.
            m_chosenPath = path;
            m_chosenKind = result.kind;
            m_host.applyOpened(result);
        }
        if (!result.message.isEmpty())
            m_host.showMessage(result.message);
    }
    // Whatever was chosen, the current frame is drawn once.
    m_host.showCurrentFrame();
    m_busy = false;
}

} // namespace vnt
