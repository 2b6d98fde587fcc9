/*
 * Turns a file kind chosen in the open dialog, plus the file itself, into an AnalysisOpenResult
 * that the window applies. open settles the kind for "Все файлы" from the name, then hands CSV
 * reports to openReport and recorder dumps to openDump. Both fill in the result step by step, load
 * the device's tables through loadTablesInto, and set the outcome to Opened only at their very
 * end, so every early return leaves it Refused with a message. Long reads go through
 * Options::runLong when one is given; otherwise they run inline without progress.
 */
#include "reports/analysisfile.h"

#include "base/textcodec.h"
#include "crane/tables.h"
#include "reports/playbacksources.h"
#include "reports/reportfiles.h"

#include <QDir>
#include <QFileInfo>

namespace vnt {

namespace {

// The refusal text used when a device's error or graphics table cannot be read; `tableError` is
// the loader's own explanation.
QString tablesMissingMessage(const QString &fileName, const QString &tableError)
{
    return QStringLiteral("Файл %1 не открыт: не прочитана таблица прибора.\n%2").arg(fileName, tableError);
}

} // namespace

// Position n-1 of this list is kind n of AnalysisFileKind, so reordering or inserting entries
// changes which opener a dialog choice runs.
QStringList analysisFileFilters()
{
    return {
        QStringLiteral("Отчет Wialon (*.csv)|*Трассировка сообщений*"),
        QStringLiteral("Отчет Gelios, FM, ГЛОНАССSoft (*.csv)|*Датчики*"),
        QStringLiteral("Файл РП ЛИР-90 (*.rpk,*.rps)|*.rpk;*.rps"),
        QStringLiteral("Файл РП ОГ-2С (*.bin)|*.bin"),
        QStringLiteral("Файл РП ОГМ240 (*.lgk)|*.lgk"),
        QStringLiteral("Файл ключа (*.key)|*.key"),
        QStringLiteral("Все файлы (*.*)|*.*"),
    };
}

// Extensions are compared on the lowercased name and are tested before the words, so
// "x_Датчики.bin" gives 4. The words are matched on the name as written, with case. A ".key" name
// gives 0.
int analysisKindOfName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString lower = name.toLower();
    if (lower.endsWith(QStringLiteral(".rpk")) || lower.endsWith(QStringLiteral(".rps")))
        return AnalysisLirDump;
    if (lower.endsWith(QStringLiteral(".bin")))
        return AnalysisOg2cDump;
    if (lower.endsWith(QStringLiteral(".lgk")))
        return AnalysisOgm240Dump;
    if (name.contains(QStringLiteral("Трассировка сообщений")))
        return AnalysisWialonTrace;
    if (name.contains(QStringLiteral("Датчики")))
        return AnalysisSensors;
    return 0;
}

AnalysisFileOpener::AnalysisFileOpener(Options options)
    : m_options(std::move(options))
{
}

QString AnalysisFileOpener::wrongTraceNameMessage()
{
    return QStringLiteral("Файл не содержит данных о работе крана! \nОткройте файл с окончанием "
                          "\"*_Трассировка сообщений.csv\".");
}

QString AnalysisFileOpener::wrongSensorsNameMessage()
{
    return QStringLiteral("Файл не содержит данных о работе крана! \nОткройте файл с окончанием \"*_Датчики.csv\".");
}

QString AnalysisFileOpener::noDataForPeriodMessage()
{
    return QStringLiteral("Файл не содержит данных о работе крана за выбранный период! \nНеобходимо выбрать "
                          "другой другой период при создании отчета.");
}

QString AnalysisFileOpener::unknownDeviceMessage()
{
    return QStringLiteral("Тип прибора неизвестен!\nПроверьте файл отчета");
}

QString AnalysisFileOpener::unsupportedFormatQuestion(const QString &formatName)
{
    return QStringLiteral("Формат \"") + formatName + QStringLiteral("\" не подддерживается!\nПродолжить?");
}

QString AnalysisFileOpener::unsupportedFileMessage(const QString &path)
{
    return QStringLiteral("Файл %1 не открыт: такие файлы не анализируются.\nОткрываются отчеты "
                          "\"*_Трассировка сообщений.csv\" и \"*_Датчики*.csv\" и файлы регистраторов "
                          "(*.rpk, *.rps, *.bin, *.lgk).")
        .arg(QFileInfo(path).fileName());
}

AnalysisOpenResult AnalysisFileOpener::open(const QString &path, int kind) const
{
    if (kind == AnalysisAnyFile) {
        // "Все файлы": a file whose name tells its kind opens as that kind; any other file is
        // refused with the reason, never ignored without a word.
        const int named = analysisKindOfName(path);
        // Nothing in the name: the result stays Refused, telling either why the path is not a
        // regular file or that such files are not analysed.
        if (named == 0) {
            AnalysisOpenResult r;
            r.kind = kind;
            QString error;
            r.message = checkRegularFile(path, &error) ? unsupportedFileMessage(path) : error;
            return r;
        }
        kind = named;
    }
    switch (kind) {
    case AnalysisWialonTrace:
    case AnalysisSensors:
        return openReport(path, kind);
    case AnalysisLirDump:
    case AnalysisOg2cDump:
    case AnalysisOgm240Dump:
        return openDump(path, kind);
    // Kind 6 (key file) and any unlisted kind land here and report NotLoaded without touching the
    // file.
    default: {
        AnalysisOpenResult r;
        r.outcome = AnalysisOpenResult::Outcome::NotLoaded;
        r.kind = kind;
        return r;
    }
    }
}

// With table loading switched off this succeeds and leaves r.loadTables false. Both tables must
// load. The fields describing them are written only on success, and a failure leaves the loader's
// text in `error`.
bool AnalysisFileOpener::loadTablesInto(AnalysisOpenResult &r, DeviceType type, QString *error) const
{
    if (!m_options.loadTables)
        return true;
    QStringList err, grf;
    if (!loadErrorTable(m_options.programDir, errorTableFile(type), err, error) ||
        !loadGraphicsTable(m_options.programDir, graphicsTableFile(type), grf, error)) {
        r.loadTables = false;
        return false;
    }
    r.loadTables = true;
    r.tables = type;
    r.errorTable = err;
    r.chartParameters = graphicsParameterNames(grf);
    return true;
}

AnalysisOpenResult AnalysisFileOpener::openReport(const QString &path, int kind) const
{
    AnalysisOpenResult r;
    r.kind = kind;
    const bool trace = kind == AnalysisWialonTrace;
    const QString name = QFileInfo(path).fileName();
    if (m_options.checkName) {
        if (trace && !name.contains(QStringLiteral("Трассировка сообщений"))) {
            r.message = wrongTraceNameMessage();
            return r;
        }
        if (!trace && !name.contains(QStringLiteral("Датчики"))) {
            r.message = wrongSensorsNameMessage();
            return r;
        }
    }

    // The source is built before the file check, but it only reaches the result at the end; on any
    // refusal it is destroyed here.
    auto source = std::make_unique<ReportCsvSource>();
    QString error;
    if (!checkRegularFile(path, &error)) {
        r.message = error;
        return r;
    }
    bool loaded = false;
    // The step captures `loaded` and `error` by reference, so they hold the load's outcome once
    // runLong or the inline call returns.
    const LongStep step = [&](const std::function<bool(qint64, qint64)> &progress) {
        loaded = source->load(path, trace ? ReportCsvSource::Kind::Trace : ReportCsvSource::Kind::Sensors, &error,
                              progress);
    };
    // Without runLong the step runs here with an empty progress callback, and the comma expression
    // makes `finished` true.
    const bool finished = m_options.runLong
                              ? m_options.runLong(QStringLiteral("Чтение файла ") + name, QFileInfo(path).size(), step)
                              : (step({}), true);
    // runLong returning false means the user cancelled, so the message stays empty; a finished but
    // failed load shows the loader's error.
    if (!finished || !loaded) {
        r.message = finished ? error : QString(); // cancelled by the user: nothing to say
        return r;
    }

    // The device, from the partner file (CustomFields or Identification). Later matches win.
    QString partnerText;
    if (m_options.recogniseDevice) {
        const QString partner = trace ? customFieldsPathOfTrace(path) : identificationPathOfSensors(path);
        QStringList lines;
        // A partner path equal to the report's own path counts as missing, as does one that is not
        // a file or whose lines cannot be read.
        if (partner == path || !QFileInfo(partner).isFile() || !loadLineList(partner, lines)) {
            r.message = QStringLiteral("Не найден парный файл отчета:\n%1\nФайл не открыт.")
                            .arg(QDir::toNativeSeparators(partner));
            return r;
        }
        partnerText = lines.join(u'\n');
        struct Match { const char *word; DeviceType type; InputCaptionSet captions; };
        const Match matches[] = {
            {"ОГ-2С", DeviceType::Og2C, InputCaptionSet::Og2C},
            {"ЛИР-90С", DeviceType::Lir90C, InputCaptionSet::Lir},
            {"ЗКТ-", DeviceType::Zkt, InputCaptionSet::Unchanged},
        };
        const Match *found = nullptr;
        // No break: with "ОГ-2С" and "ЗКТ-" both in the partner text, the device is taken as ЗКТ.
        for (const Match &m : matches) {
            if (partnerText.contains(QString::fromUtf8(m.word)))
                found = &m;
        }
        if (found) {
            r.deviceTag = deviceTag(found->type, true);
            if (found->captions != InputCaptionSet::Unchanged)
                r.captions = found->captions;
            if (!loadTablesInto(r, found->type, &error)) {
                // Without its error table the device's errors would go unnamed or be shown with
                // another device's texts: the file is not opened.
                r.message = tablesMissingMessage(name, error);
                return r;
            }
            const bool zktPartner = found->type == DeviceType::Zkt;
            // ЗКТ reports start with charts 0, 5 and 2 and no report button; crane devices start
            // with 10, 4 and 1.
            r.chart1 = zktPartner ? 0 : 10;
            r.chart2 = zktPartner ? 5 : 4;
            r.chart3 = zktPartner ? 2 : 1;
            r.showReportButton = !zktPartner;
            r.showMapButton = true;
        } else if (!trace) {
            r.message = unknownDeviceMessage();
            r.confirmation = true;
            return r;
        }
    }

    // Fewer than two lines count as no data. r.loadTables is cleared so the window does not apply
    // tables loaded just above for a file it will not open.
    if (source->lineCount() < 2) {
        r.message = noDataForPeriodMessage();
        r.loadTables = false;
        return r;
    }
    r.outcome = AnalysisOpenResult::Outcome::Opened;
    r.statusText = name;
    r.craneName = craneNameOfPath(path);
    r.firstFrame = 1;
    r.lastFrame = source->lastFrame();
    // The trace is always a crane; a sensors file is a crane file when its header is longer than
    // 49 characters, else a ЗКТ file.
    if (!trace && source->lineText(0).size() <= 49) {
        r.zktView = true;
        r.deviceTypeCode = kZktCode;
        source->setZktLines(true);
    }
    r.source = std::move(source);
    return r;
}

AnalysisOpenResult AnalysisFileOpener::openDump(const QString &path, int kind) const
{
    AnalysisOpenResult r;
    r.kind = kind;
    auto reader = std::make_unique<DumpReader>();
    QString error;
    if (!reader->open(path, &error)) {
        r.message = error;
        return r;
    }
    const QString name = QFileInfo(path).fileName();
    r.statusText = name;
    r.craneName = craneNameOfPath(path);
    r.chart1 = 10;
    r.chart2 = 4;
    r.chart3 = 1;
    r.showMapButton = false; // dumps hold no coordinates

    std::unique_ptr<RecorderDumpSource> source;
    QString note;
    if (kind == AnalysisLirDump || kind == AnalysisOg2cDump) {
        const bool lir = kind == AnalysisLirDump;
        // Only the exact RPK variant of a ЛИР file starts at offset 0 with kRpkFrames. Other ЛИР
        // files use kRpsFrames from kRpsFirstOffset, and ОГ-2С files use kBinFrames from 0.
        const bool rpk = lir && isExactRpk(path);
        const int frames = lir ? (rpk ? kRpkFrames : kRpsFrames) : kBinFrames;
        source = std::make_unique<RecorderDumpSource>(lir ? RecorderDumpSource::Format::Lir90
                                                           : RecorderDumpSource::Format::Og2c,
                                                       std::move(reader), frames, rpk || !lir ? 0 : kRpsFirstOffset);
        r.deviceTag = deviceTag(lir ? DeviceType::Lir90C : DeviceType::Og2C, true);
        r.captions = lir ? InputCaptionSet::Lir : InputCaptionSet::Og2C;
        r.showReportButton = true;
        r.lastFrame = source->lastFrame();
        // Tables are loaded after the source exists. A failure still refuses the file, and the
        // unused source is dropped on return.
        if (!loadTablesInto(r, lir ? DeviceType::Lir90C : DeviceType::Og2C, &error)) {
            r.message = tablesMissingMessage(name, error);
            return r;
        }
        // The count of full records is capped at the expected number, so a longer file gives no
        // note. Zero records or a short file only adds a note; the file still opens.
        const int inFile = std::min(source->framesInFile(), frames);
        const int wanted = frames;
        if (inFile == 0)
            note = QStringLiteral("в файле нет ни одной полной записи");
        else if (inFile < wanted)
            note = QStringLiteral("в файле %1 полных записей из %2, остальные пусты").arg(inFile).arg(wanted);
    } else {
        // The marker search reads on until it finds "tpchr": a large file is searched in the
        // background like a large report.
        Ogm240Header h;
        // The search reads through this reference and runs to completion before the reader is
        // handed to the source below.
        DumpReader &dump = *reader;
        const LongStep search = [&](const std::function<bool(qint64, qint64)> &progress) {
            h = readOgm240Header(dump, progress);
        };
        if (m_options.runLong) {
            // A cancelled search returns the result as Refused with an empty message.
            if (!m_options.runLong(QStringLiteral("Поиск записей в файле ") + name, dump.size(), search))
                return r; // cancelled by the user: nothing changes
        } else {
            search({});
        }
        // The question is asked only for an unsupported format and only when `ask` is set; with no
        // `ask` the read goes on.
        if (!h.supportedFormat() && m_options.ask && !m_options.ask(unsupportedFormatQuestion(h.formatName)))
            return r; // the user said No: nothing changes
        r.craneName = h.craneName;
        int count = 0;
        qint64 first = 0;
        // With no marker the source gets zero records from offset 0. The file still opens with a
        // note, which also raises a message box below.
        if (!h.markerFound) {
            note = QStringLiteral("метка \"tpchr\" не найдена, записей нет");
        } else {
            count = h.usableCount;
            first = h.firstOffset;
            // The header's stated count is widened to qint64 before comparing with the usable
            // count. Only a shortfall is noted.
            if (qint64(h.statedCount) > h.usableCount)
                note = QStringLiteral("в заголовке %1 записей, в файле только %2").arg(h.statedCount).arg(h.usableCount);
        }
        source = std::make_unique<RecorderDumpSource>(RecorderDumpSource::Format::Ogm240, std::move(reader), count,
                                                       first);
        r.deviceTag = deviceTag(DeviceType::Ogm240);
        r.captions = InputCaptionSet::Lir;
        r.showReportButton = false;
        r.lastFrame = source->lastFrame();
        if (!loadTablesInto(r, DeviceType::Ogm240, &error)) {
            r.message = tablesMissingMessage(name, error);
            return r;
        }
    }
    // Every note goes into the status text, but a message box is added only when nothing can be
    // played and no earlier message is set.
    if (!note.isEmpty()) {
        r.statusText = name + QStringLiteral(": ") + note + u'.';
        // A file with nothing to play is worth a message box; a short one only the status line.
        if (r.message.isEmpty() && (source->framesInFile() == 0 || source->frameCount() == 0))
            r.message = QStringLiteral("Файл %1: %2.").arg(name, note);
    }
    // Whatever the source reported, the result's last frame is never below 0.
    r.lastFrame = std::max(r.lastFrame, 0);
    r.outcome = AnalysisOpenResult::Outcome::Opened;
    r.source = std::move(source);
    return r;
}

} // namespace vnt
