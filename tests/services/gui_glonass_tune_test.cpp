// The ЗКТ tuning dialog on the ГЛОНАССSoft road against the fake: the settings are read through the
// service's command interface, a threshold is written and read back, and the service's rules hold
// (one login, no two requests within a second).
#include "glonassfake.h"
#include "services/ui/glonasstune.h"
#include "zkt/ui/zkt_tun.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

// The test runs one read, write and reread cycle against the fake. The threshold entered as 1234
// comes back as 1230, both in the grid and in the fake's unit settings.
TEST(GlonassTuneE2E, ReadWriteAndReadBackThroughTheService)
{
    QTemporaryDir dir;
    GlonassFake fake;
    ASSERT_TRUE(fake.start());
    // The program directory handed to the dialog is the folder that holds the vnt-report tool,
    // taken as an absolute path.
    const QString programDir = QFileInfo(toolPath(QStringLiteral("vnt-report"))).absolutePath();
    // The key lines follow the same order as GlonassFake::writeKey: login, password, service
    // address, then the vehicle IDs the fake listed.
    const QStringList key = QStringList{"demo", "fake0demo0pass", fake.url} + fake.ids;

    auto d = std::make_unique<TForm_ZKT_Tun>(programDir, TThread_ZKT_TunGs::road(key, programDir, {}, {"800000201", "КамАЗ ЗКТ №3"}));
    EXPECT_EQ(d->findChild<QLabel *>("Label_CraneName")->text(), QStringLiteral("КамАЗ ЗКТ №3"));
    EXPECT_EQ(d->findChild<QLabel *>("Label_UserName")->text(), "demo");
    auto *log = d->findChild<QPlainTextEdit *>("Memo_Log");
    auto *grid = d->findChild<QTableWidget *>("StringGrid_Par");
    // The waits count occurrences rather than test for presence, because the same success line
    // appears once for the first read and again after the write.
    auto logCount = [&](const QString &text) { return int(log->toPlainText().count(text)); };
    // The first "Настройки получены!" marks the read the dialog starts on its own. The log is
    // printed on failure so a timeout shows how far the exchange got.
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral(" Настройки получены!")) == 1; }, 20000))
        << log->toPlainText().toStdString();
    EXPECT_TRUE(log->toPlainText().contains(QStringLiteral(" Передача команды...")));
    EXPECT_TRUE(log->toPlainText().contains(QStringLiteral(" Получение ответа...")));
    EXPECT_EQ(grid->item(3, 2)->text(), "1500");

    // Row 3 is selected before the code is set and sent, and it is the same row whose column 2 is
    // checked before and after the write.
    d->StringGrid_ParSelectCell(3);
    d->findChild<QSpinBox *>("NumberBox_Kod")->setValue(1234);
    d->findChild<QPushButton *>("Button_SendData")->click();
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral(" ПОРОГ записан!")) == 1; }, 20000))
        << log->toPlainText().toStdString();
    // After the write, a second read follows without any further click, so the count reaching 2
    // shows the value was read back from the service.
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral(" Настройки получены!")) == 2; }, 20000))
        << log->toPlainText().toStdString();
    EXPECT_EQ(grid->item(3, 2)->text(), "1230");
    EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("Ошибка")));

    // The QPointer becomes null when the transport thread object is destroyed. Waiting for that
    // before reading stats means no request is still in flight when the counters are checked.
    QPointer<QThread> transport = d->transport();
    d->reject();
    ASSERT_TRUE(waitFor([&] { return transport.isNull(); }, 5000));
    const QJsonObject s = fake.stats();
    // The read, the write and the reread share a single login and make three commands in all. A
    // zero tooFast count shows the one-second spacing held between them.
    EXPECT_EQ(s.value("logins").toInt(), 1);
    EXPECT_EQ(s.value("tooFast").toInt(), 0);
    EXPECT_EQ(s.value("commands").toInt(), 3);
    EXPECT_TRUE(s.value("unitSettings").toString().contains("threshold 1230")) << s.value("unitSettings").toString().toStdString();
}

// The unit with ID 800000101 never answers, so the dialog retries until it gives up with a timeout
// line in the log.
TEST(GlonassTuneE2E, AUnitThatNeverAnswersEndsAfterFiveAttempts)
{
    GlonassFake fake;
    ASSERT_TRUE(fake.start());
    const QString programDir = QFileInfo(toolPath(QStringLiteral("vnt-report"))).absolutePath();
    // A crane has no ЗКТ unit: its terminal never answers the command.
    const QStringList key = QStringList{"demo", "fake0demo0pass", fake.url} + fake.ids;
    auto d = std::make_unique<TForm_ZKT_Tun>(programDir, TThread_ZKT_TunGs::road(key, programDir, {}, {"800000101", "КС-45717 №1"}));
    auto *log = d->findChild<QPlainTextEdit *>("Memo_Log");
    // The 40-second limit leaves room for all five attempts before the timeout message appears.
    ASSERT_TRUE(waitFor([&] { return log->toPlainText().contains(QStringLiteral(" Превышено время ожидания ответа!")); }, 40000))
        << log->toPlainText().toStdString();
    // Exactly five attempt lines are written before the dialog stops.
    EXPECT_EQ(log->toPlainText().count(QStringLiteral(" Попытка ")), 5);
    QPointer<QThread> transport = d->transport();
    d->reject();
    ASSERT_TRUE(waitFor([&] { return transport.isNull(); }, 5000));
}
