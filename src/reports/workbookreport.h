#pragma once
// A recorder report from start to end, without widgets: the report button's checks, the passport
// and the description (prepare), then the build: open the template, walk the description over the
// dump, run the event readers, save the workbook whole. The station's builder threads and
// `vnt-report xlsx` both run this.

#include "reports/layout.h"
#include "reports/workbook.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vnt {

enum class RecorderKind { Lir, Og };

struct RecorderReportJob
{
    RecorderKind kind = RecorderKind::Lir;
    QString dumpPath;
    QString programDir;
    LayoutDescription description;
    QStringList passport;  // 17 items; items 0 and 1 are the model and the version
    QString outputPath;    // where the workbook is saved
    QDateTime now;         // the present moment (file name, ЛИР-70 year rule)
};

// Why a report does not start: the status line text and, where the user must act, a message.
struct ReportRefusal
{
    QString status;
    QString message;
};

struct ReportOutcome
{
    bool ok = false;
    QString status;      // final status line text ("Отчет создан." on success, followed by the
                         // areas a dump cut short lacks)
    QString message;     // a message box text for a failure the user must see, else empty
    QString outputPath;  // the saved workbook (success only)
    QStringList warnings; // how the description was read, lines passed over
};

// "<program folder>/Отчеты/<dump name without extension> yyyy.MM.dd hh-mm-ss.xlsx"
QString defaultReportPath(const QString &programDir, const QString &dumpPath, const QDateTime &now);

// The report button's checks and preparation for a dump of the given kind. `mask` is the
// scrambling mask of the settings (ЛИР descriptions are stored scrambled).
bool prepareRecorderReport(RecorderKind kind, const QString &programDir, const QString &dumpPath, uint8_t mask,
                           const QDateTime &now, RecorderReportJob &job, ReportRefusal &refusal);

// Fills any spreadsheet backend from the job's dump: the walk of the description with the event
// readers. False with a Russian reason ("Файл не найден.", a description error, a dump that holds
// nothing the description reads, ...); no exception leaves it. `missingAreas` gets a sentence
// naming the areas that lie past the end of a dump cut short (empty when none).
bool fillRecorderReport(const RecorderReportJob &job, ExcelLink &link, ReportProgress &progress, QStringList *warnings,
                        QString *error, QString *missingAreas = nullptr);

// An output path a report may be saved to: not the dump, not the template or the description it
// reads, and a workbook's name (ending in .xlsx), so never a settings file, a table or a program
// (those the program folder holds are named "файл программы"). False with a Russian reason.
bool checkReportOutput(const RecorderReportJob &job, const QString &outputPath, QString *error);
// The file (existing or not) lies directly in the folder; links are resolved.
bool isInFolder(const QFileInfo &file, const QString &folder);

// Builds and saves the workbook. Never leaves a half-written file: the workbook is saved whole or
// not at all.
ReportOutcome buildRecorderReport(const RecorderReportJob &job, ReportProgress &progress);

} // namespace vnt
