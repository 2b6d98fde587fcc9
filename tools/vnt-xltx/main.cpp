// vnt-xltx: build-time helper that turns the reviewable text sources of data-src/ into the files
// staged beside the program:
//   vnt-xltx pack DIR OUT.xltx      zips the XML parts of a workbook template folder
//   vnt-xltx text IN OUT            UTF-8 text -> the station's Windows-1251 with CR LF
//   vnt-xltx scramble IN OUT [MASK] the same, then stored scrambled (default mask of the station)

#include "base/scrambledtextfile.h"
#include "base/textcodec.h"
#include "reports/workbook.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "vnt-xltx: %s\n", text.toUtf8().constData());
    return 1;
}

bool readText(const QString &path, QByteArray &cp1251)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = vnt::splitLines(QString::fromUtf8(f.readAll())); // sources are UTF-8
    cp1251 = vnt::toCp1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return fail(QStringLiteral("usage: vnt-xltx pack DIR OUT | text IN OUT | scramble IN OUT [MASK]"));
    const QString cmd = QString::fromLocal8Bit(argv[1]);
    const QString in = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    QString error;
    if (cmd == QLatin1String("pack")) {
        vnt::ZipEntries entries;
        const QDir root(in);
        QDirIterator it(in, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("cannot read ") + path);
            entries[root.relativeFilePath(path).toStdString()] = f.readAll();
        }
        QByteArray zip;
        if (!vnt::writeZip(entries, {"[Content_Types].xml", "_rels/.rels"}, zip, &error, 9))
            return fail(error);
        // The package must open as a workbook before it is staged.
        vnt::Workbook check;
        if (!check.openBytes(zip, &error))
            return fail(in + QStringLiteral(": ") + error);
        return vnt::saveWholeFile(out, zip, &error) ? 0 : fail(error);
    }
    QByteArray text;
    if (!readText(in, text))
        return fail(QStringLiteral("cannot read ") + in);
    if (cmd == QLatin1String("text"))
        return vnt::saveWholeFile(out, text, &error) ? 0 : fail(error);
    if (cmd == QLatin1String("scramble")) {
        const uint8_t mask = argc > 4 ? vnt::scrambleMaskFromSetting(QString::fromLocal8Bit(argv[4])) : vnt::kDefaultScrambleMask;
        return vnt::saveWholeFile(out, vnt::scrambleBytes(text, mask), &error) ? 0 : fail(error);
    }
    return fail(QStringLiteral("unknown command ") + cmd);
}
