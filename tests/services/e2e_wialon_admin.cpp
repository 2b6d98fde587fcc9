// The administrator page's report download test against vnt-fake-services: whatever name the
// server gives the file, nothing is written outside the reports folder, no file is replaced, and
// only a .pdf or .csv is opened.
#include "base/ui/widgets.h"
#include "fakeservice.h"
#include "services/ui/adminpage.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

TEST(WialonAdminE2E, ServerFileNamesStayInTheReportsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    copyDataFiles(dir.path(), {"cmdWialon.vnt"});
    const QByteArray templates = readFileBytes(QDir(dir.path()).filePath("cmdWialon.vnt"));
    writeFileBytes(QDir(dir.path()).filePath("VNT.ini"), "[Настройки]\r\n");
    FakeService fake;
    ASSERT_TRUE(fake.start());
    const QString key = fake.writeKey(dir.path());

    QStringList opened;
    ServiceHost host;
    host.programDir = [&] { return dir.path(); };
    host.workingDir = [&] { return dir.path(); };
    host.keyPath = [&](ServiceKind) { return key; };
    host.openDocument = [&](const QString &path) { opened << path; };
    AdminPage page(host);
    auto *memo1 = page.findChild<QPlainTextEdit *>("Memo1");
    auto *memo2 = page.findChild<QPlainTextEdit *>("Memo2");
    page.Button1Click();
    // Button1Click runs first, and the test waits up to 30 s for its answer in Memo2, which must
    // contain "eid", before any download is tried. On failure the memo is printed.
    ASSERT_TRUE(waitFor([&] { return memo2->toPlainText().contains("\"eid\""); }, 30000)) << memo2->toPlainText().toStdString();
    // The token that writeKey stored must appear in neither memo, neither in a request nor in an
    // answer.
    EXPECT_FALSE(memo1->toPlainText().contains(kFakeToken));
    EXPECT_FALSE(memo2->toPlainText().contains(kFakeToken));

    // Every expected saved name is resolved under this folder. It is a directory, so the
    // QDir::Files listing of the top folder never includes it.
    const QString reports = QDir(dir.path()).filePath("Отчеты");
    struct Row
    {
        const char *offered; // nullptr: the server's own name
        const char *saved;   // nullptr: refused
    } rows[] = {
        {"../../VNT.ini", nullptr},
        {"cmdWialon.vnt", nullptr},
        {"/tmp/evil.sh", nullptr},
        {"..\\..\\Отчет ЛИР.pdf", "Отчет ЛИР.pdf"},
        {"..\\..\\Отчет ЛИР.pdf", "Отчет ЛИР (2).pdf"}, // the first one is kept
        {nullptr, "ЛИР-90 (КОНТРОЛЬ).pdf"},
    };
    // Each row runs one download. A non-null offered name makes the fake send that name through
    // the "cd-name" fault, percent-encoded so Cyrillic letters and backslashes reach it intact. A
    // null name restores "none", so the server's own name is used. The fifth row repeats the
    // fourth row's name, so the file already saved is kept and the new one gets " (2)".
    for (const Row &r : rows) {
        SCOPED_TRACE(r.offered ? r.offered : "server's name");
        if (r.offered)
            ASSERT_TRUE(fake.setFault("cd-name", "name=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(r.offered)))));
        else
            ASSERT_TRUE(fake.setFault("none"));
        // Memo2 is cleared so that the wait below sees only this run's answer. The count of opened
        // paths is kept so a new open can be detected.
        memo2->clear();
        const int before = opened.size();
        page.Button3Click();
        ASSERT_TRUE(waitFor([&] { return !memo2->toPlainText().isEmpty(); }, 30000));
        if (!r.saved) {
            EXPECT_TRUE(memo2->toPlainText().contains("недопустимое имя файла")) << memo2->toPlainText().toStdString();
            EXPECT_EQ(opened.size(), before);
        } else {
            const QString path = QDir(reports).filePath(QString::fromUtf8(r.saved));
            EXPECT_TRUE(memo2->toPlainText().startsWith("Загрузка завершена!")) << memo2->toPlainText().toStdString();
            EXPECT_TRUE(readFileBytes(path).startsWith("%PDF-"));
            ASSERT_EQ(opened.size(), before + 1);
            EXPECT_EQ(opened.last(), path);
        }
        // After every row, VNT.ini and the template file keep their exact bytes, and the top
        // folder holds only the three files it started with. W1.key is the key file that writeKey
        // wrote.
        EXPECT_EQ(readFileBytes(QDir(dir.path()).filePath("VNT.ini")), "[Настройки]\r\n");
        EXPECT_EQ(readFileBytes(QDir(dir.path()).filePath("cmdWialon.vnt")), templates);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"VNT.ini", "W1.key", "cmdWialon.vnt"}));
    }
    // The export asks for a PDF by the template's name, as a JSON string.
    EXPECT_TRUE(memo1->toPlainText().contains("params={\"format\":2,\"compress\":0,\"outputFileName\":\"ЛИР-90 (КОНТРОЛЬ)\","))
        << memo1->toPlainText().toStdString();
}
