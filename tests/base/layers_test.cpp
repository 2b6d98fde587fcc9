// The subsystems are layers: a folder of src/ includes only itself and the folders below it.
// This walks every source file and names each include that points upward.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Ordered from lowest to highest. A file may include any folder whose index is at most its own,
// and files in folders not listed here are not checked.
const QStringList kLayers = {"base", "crane", "link", "zkt", "reports", "services", "app"};

QString srcDir()
{
    // Resolved from VNT_DATA_DIR, which the build must define, with src expected beside that
    // folder.
    return QDir(QStringLiteral(VNT_DATA_DIR "/../src")).absolutePath();
}

TEST(Layers, NoIncludePointsUpward)
{
    const QDir root(srcDir());
    ASSERT_TRUE(root.exists()) << root.path().toStdString();
    // Only quoted includes whose path starts with a lowercase folder name match, so angle-bracket
    // includes are never examined.
    const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([a-z]+)/)"));
    QStringList violations;
    int files = 0;
    QDirIterator it(root.path(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = root.relativeFilePath(path);
        const int own = kLayers.indexOf(rel.section(QLatin1Char('/'), 0, 0));
        if (own < 0)
            continue;
        ++files;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        int lineNo = 0;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine());
            ++lineNo;
            const auto m = include.match(line);
            if (!m.hasMatch())
                continue;
            // A folder missing from kLayers gives -1, which never exceeds own, so it is not
            // flagged.
            const int target = kLayers.indexOf(m.captured(1));
            if (target > own)
                violations << QStringLiteral("%1:%2 includes %3").arg(rel).arg(lineNo).arg(line.trimmed());
        }
    }
    // Guards against a wrong root, where nothing is scanned and the check below would pass with
    // nothing checked.
    EXPECT_GT(files, 0);
    EXPECT_TRUE(violations.isEmpty()) << violations.join(QLatin1Char('\n')).toStdString();
}

TEST(Layers, OnlyTheWindowIncludesItsHeader)
{
    QDirIterator it(srcDir(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    QStringList offenders;
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/src/app/")))
            continue;
        QFile f(path);
        // A plain byte search, so a mention of the header inside a comment also counts; a file
        // that fails to open is skipped.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("app/ui/vnt_main.h"))
            offenders << path;
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

} // namespace
