#pragma once
// The station in the RPT mode for the report button tests: a program folder of the test's own as
// the current directory, the window started with an analysis file, its messages and the workbooks
// it would open collected rather than shown.

#include "app/ui/vnt_main.h"
#include "reports/ui/recorderreport.h"
#include "reports/ui/servicereportbutton.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

namespace vnt::test {

class RptWindowTest : public ::testing::Test
{
protected:
    // Puts the tables, templates and descriptions the test needs into `dir`.
    virtual void fillProgramDir() = 0;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fillProgramDir();
        cwd = std::make_unique<ScopedCurrentDir>(dir.path());
    }

    // The window with `file` opened as analysis kind `kind` ("" and 0: none).
    std::unique_ptr<TForm_VNT_Main> window(const QString &file, int kind)
    {
        StartOptions o;
        o.intro = false;
        o.mode = QStringLiteral("rpt");
        o.openFile = file;
        o.openKind = kind;
        auto w = std::make_unique<TForm_VNT_Main>(o);
        w->setMessageSink([this](const QString &t) { messages << t; });
        const auto open = [this](const QString &path) { opened << path; };
        w->recorderReport()->setOpener(open);
        w->serviceReport()->setOpener(open);
        w->resize(1400, 900);
        w->show();
        w->applyStartOptions();
        return w;
    }
    static QString text(QWidget *w, const char *name) { return w->findChild<QLabel *>(QString::fromLatin1(name))->text(); }

    // Clicks Image_Excel and waits for `button` to finish: the status line says the report is
    // made, it lies in "Отчеты", the comment line names it and it is the one workbook opened.
    ::testing::AssertionResult clickExcel(TForm_VNT_Main &w, ReportButton *button, int timeoutMs)
    {
        auto *excel = w.findChild<QWidget *>(QStringLiteral("Image_Excel"));
        if (!excel || !excel->isVisible())
            return ::testing::AssertionFailure() << "Image_Excel is not shown";
        QSignalSpy done(button, &ReportButton::finished);
        QTest::mouseClick(excel, Qt::LeftButton);
        const QString status = waitFor([&] { return done.count() == 1; }, timeoutMs) ? text(&w, "Label_Status") : QString();
        if (status != QStringLiteral("Отчет создан."))
            return ::testing::AssertionFailure() << "status: " << text(&w, "Label_Status").toStdString();
        if (opened.size() != 1)
            return ::testing::AssertionFailure() << opened.size() << " workbooks opened";
        if (text(&w, "Label_Comment") != QDir::toNativeSeparators(opened[0]))
            return ::testing::AssertionFailure() << "comment: " << text(&w, "Label_Comment").toStdString();
        if (QFileInfo(opened[0]).absolutePath() != QDir(dir.filePath(QStringLiteral("Отчеты"))).absolutePath())
            return ::testing::AssertionFailure() << "saved as " << opened[0].toStdString();
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir dir;
    std::unique_ptr<ScopedCurrentDir> cwd;
    QStringList messages, opened;
};

} // namespace vnt::test
