// Streamed blocks of the workbook writer: rows produced while saving go into the template's sheet
// like a written block (template styles kept, cells outside the block kept, rows after it kept),
// together with the collected writes; a producer that fails leaves no file behind.

#include "reports/workbook.h"
#include "support/testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// One worksheet "Данные": headings in row 4, a styled cell with a value in A5, a cell outside the
// block's columns in C6, a row with its own format (8), a row after the block (12), merged cells.
QByteArray templateBytes()
{
    // The package is built in memory. The workbook has two sheets: the first is empty and the
    // second holds the cells the tests check. The content type is the template one, so the saved
    // file's change to sheet.main+xml can be seen.
    ZipEntries e;
    e["[Content_Types].xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml\"/></Types>";
    e["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    e["xl/workbook.xml"] =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Титул\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Данные\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
    e["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
        "</Relationships>";
    e["xl/worksheets/sheet1.xml"] =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>";
    // Column B carries style 5, which a new cell in that column should take. A5 has style 7 and
    // the value 99. C6 lies in column C, outside a two-column block. Row 8 has its own format 9.
    // Row 12 comes after a five-row block that starts at row 5. The merge A1:C1 must survive the
    // rewrite.
    e["xl/worksheets/sheet2.xml"] =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<cols><col min=\"2\" max=\"2\" width=\"12\" style=\"5\" customWidth=\"1\"/></cols><sheetData>"
        "<row r=\"4\" ht=\"30\" customHeight=\"1\"><c r=\"A4\" s=\"2\" t=\"inlineStr\"><is><t>Время</t></is></c>"
        "<c r=\"B4\" s=\"2\" t=\"inlineStr\"><is><t>Масса</t></is></c></row>"
        "<row r=\"5\"><c r=\"A5\" s=\"7\"><v>99</v></c></row>"
        "<row r=\"6\"><c r=\"C6\" s=\"3\"><v>42</v></c></row>"
        "<row r=\"8\" s=\"9\" customFormat=\"1\"/>"
        "<row r=\"12\"><c r=\"A12\"><v>12</v></c></row>"
        "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells></worksheet>";
    QByteArray zip;
    QString error;
    // EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros can only be used
    // in functions returning void, and this one returns the bytes.
    EXPECT_TRUE(writeZip(e, {"[Content_Types].xml"}, zip, &error)) << error.toStdString();
    return zip;
}

// Each block targets the second sheet, starts at A5 and spans two columns, so a block of 5 rows
// covers A5:B9. The producer fills one row's cells per call and returns false, with a message, to
// stop the save.
StreamedBlock block(int rows, std::function<bool(int, std::vector<CellValue> &, QString *)> produce)
{
    StreamedBlock b;
    b.sheet = 2;
    // Zero-based row and column: row index 4 is sheet row 5, column 0 is A.
    b.first = {4, 0}; // A5
    b.rows = rows;
    b.cols = 2;
    b.produce = std::move(produce);
    return b;
}

} // namespace

TEST(WorkbookStream, RowsGoIntoTheTemplateSheet)
{
    QTemporaryDir dir;
    Workbook book;
    ASSERT_TRUE(book.openBytes(templateBytes()));
    ASSERT_TRUE(book.selectSheet(2));
    // Writes are collected on the book before the save, on both sheets. The save must merge them
    // with the streamed rows, and D2 lies outside the block.
    ASSERT_TRUE(book.writeValue(QStringLiteral("D2"), CellValue::str(QStringLiteral("собрано")))); // a collected write
    ASSERT_TRUE(book.selectSheet(1));
    ASSERT_TRUE(book.writeValue(QStringLiteral("A1"), CellValue::num(1)));
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    QString error;
    // The producer gets the row index from 0, so index i lands on sheet row 5 + i. For i = 1 it
    // writes A6 " t1 " and B6 1.5, and for i = 4 B9 gets 4.5.
    ASSERT_TRUE(saveWorkbookWithBlock(book, block(5, [](int i, std::vector<CellValue> &cells, QString *) {
        if (i == 0)
            return true; // row 5 empty: A5's value is cleared, its style kept
        cells[0] = CellValue::str(QStringLiteral(" t%1 ").arg(i));
        cells[1] = CellValue::num(i + 0.5);
        return true;
    }), out, &error)) << error.toStdString();

    // The result is read back from disk, so every check below sees what the writer produced.
    WorkbookReader r;
    ASSERT_TRUE(r.open(out, &error)) << error.toStdString();
    EXPECT_TRUE(r.cell(1, QStringLiteral("A1")) == CellValue::num(1));
    EXPECT_TRUE(r.cell(2, QStringLiteral("A4")) == CellValue::str(QStringLiteral("Время")));
    EXPECT_TRUE(r.cell(2, QStringLiteral("D2")) == CellValue::str(QStringLiteral("собрано")));
    EXPECT_TRUE(r.cell(2, QStringLiteral("A5")).isEmpty());
    // The template's style 7 stays on A5 even though its value 99 was replaced by an empty cell.
    EXPECT_EQ(r.cellStyle(2, QStringLiteral("A5")), 7);
    EXPECT_TRUE(r.cell(2, QStringLiteral("A6")) == CellValue::str(QStringLiteral(" t1 "))) << "blanks kept";
    EXPECT_TRUE(r.cell(2, QStringLiteral("B6")) == CellValue::num(1.5));
    // B6 had no cell in the template, so its style can only come from column B's definition.
    EXPECT_EQ(r.cellStyle(2, QStringLiteral("B6")), 5) << "the column's style";
    // C6 lies in row 6, which the block rewrites, but its column is beyond the block's two, so the
    // template cell and its value survive.
    EXPECT_TRUE(r.cell(2, QStringLiteral("C6")) == CellValue::num(42)) << "outside the block's columns";
    // Row 8 falls inside the block (rows 5 to 9); the row's own style 9 is applied to the streamed
    // A8.
    EXPECT_EQ(r.cellStyle(2, QStringLiteral("A8")), 9) << "the row's own format";
    EXPECT_TRUE(r.cell(2, QStringLiteral("B9")) == CellValue::num(4.5));
    EXPECT_TRUE(r.cell(2, QStringLiteral("A12")) == CellValue::num(12)) << "rows after the block";
    const QByteArray xml = r.part(QStringLiteral("xl/worksheets/sheet2.xml"));
    EXPECT_TRUE(xml.contains("<mergeCell ref=\"A1:C1\"/>"));
    // The dimension spans A2:D12. D2, from the collected write, sets the top row and the last
    // column, and row 12, kept from the template, sets the bottom.
    EXPECT_TRUE(xml.contains("<dimension ref=\"A2:D12\"/>")) << xml.left(300).toStdString();
    // Saved as a workbook, the main part's content type is no longer the template one.
    EXPECT_TRUE(r.part(QStringLiteral("[Content_Types].xml")).contains("spreadsheetml.sheet.main+xml"));
    // Only the output remains in the directory, hidden files included, so nothing written on the
    // way is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.xlsx")});
}

TEST(WorkbookStream, AFailingProducerLeavesNoFile)
{
    QTemporaryDir dir;
    Workbook book;
    ASSERT_TRUE(book.openBytes(templateBytes()));
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    // Rows 0 to 699 succeed, so the failure comes after many rows have already been streamed.
    const auto failing = block(1000, [](int i, std::vector<CellValue> &cells, QString *error) {
        cells[0] = CellValue::num(i);
        if (i < 700)
            return true;
        *error = QStringLiteral("строка 700");
        return false;
    });
    QString error;
    // The save fails, and the producer's message reaches the caller unchanged.
    EXPECT_FALSE(saveWorkbookWithBlock(book, failing, out, &error));
    EXPECT_EQ(error, QStringLiteral("строка 700"));
    // With no earlier file at the path, a failed save leaves none.
    EXPECT_FALSE(QFile::exists(out));
    // A file already at the path must come through a failed save byte for byte.
    ASSERT_TRUE(writeFileBytes(out, "old"));
    EXPECT_FALSE(saveWorkbookWithBlock(book, failing, out, &error));
    EXPECT_EQ(readFileBytes(out), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.xlsx")})
        << "no temporary file is left";

    // The copy keeps the failing producer, but the missing sheet is reported first. The error
    // names the sheet number, and the template has only two sheets.
    StreamedBlock bad = failing;
    bad.sheet = 3;
    EXPECT_FALSE(saveWorkbookWithBlock(book, bad, out, &error));
    EXPECT_EQ(error, QStringLiteral("В шаблоне отчета нет листа 3."));
}

TEST(WorkbookStream, StreamedCellsAreWrittenLikeCollectedOnes)
{
    // A sheet written by another program, its elements under the "x:" prefix, with a formula.
    ZipEntries e;
    e["[Content_Types].xml"] =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml\"/></Types>";
    e["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    e["xl/workbook.xml"] =
        "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><x:sheets>"
        "<x:sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>";
    e["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "</Relationships>";
    // Every element of this sheet uses the x: prefix. C1 holds a formula over A2, the block's
    // first cell, with a cached result of 0.
    e["xl/worksheets/sheet1.xml"] =
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
        "<x:row r=\"1\"><x:c r=\"C1\"><x:f>A2*2</x:f><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    QByteArray zip;
    QString error;
    ASSERT_TRUE(writeZip(e, {"[Content_Types].xml"}, zip, &error)) << error.toStdString();

    QTemporaryDir dir;
    Workbook book;
    ASSERT_TRUE(book.openBytes(zip, &error)) << error.toStdString();
    // The block's sheet is left unset; the rows still go into sheet1.xml, the only sheet.
    StreamedBlock b;
    b.first = {1, 0}; // A2
    b.rows = 1;
    b.cols = 2;
    b.produce = [](int, std::vector<CellValue> &cells, QString *) {
        cells[0] = CellValue::num(7);
        // This text has the shape of an OOXML character escape, so the writer has to escape its
        // leading underscore (as _x005F_) for a reader to get the text back unchanged.
        cells[1] = CellValue::str(QStringLiteral("_x0041_"));
        return true;
    };
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    ASSERT_TRUE(saveWorkbookWithBlock(book, b, out, &error)) << error.toStdString();

    WorkbookReader r;
    ASSERT_TRUE(r.open(out, &error)) << error.toStdString();
    const QByteArray sheet = r.part(QStringLiteral("xl/worksheets/sheet1.xml"));
    // The streamed number is written with the template's prefix and with no type attribute, as a
    // plain value.
    EXPECT_TRUE(sheet.contains("<x:c r=\"A2\"><x:v>7</x:v></x:c>")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("<x:is><x:t>_x005F_x0041_</x:t></x:is>")) << sheet.toStdString();
    // No unprefixed element may appear, since the sheet declares only the x: namespace prefix.
    EXPECT_FALSE(sheet.contains("<v>") || sheet.contains("<is>"));
    // Reading back undoes the escape and returns the exact text that was produced.
    EXPECT_EQ(r.cell(1, QStringLiteral("B2")).toString(), QStringLiteral("_x0041_"));
    // C1's cached 0 is stale once A2 holds 7, so the workbook must ask for a full recalculation
    // when it is opened.
    EXPECT_TRUE(r.part(QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\"")) << "the formula over the block recalculates";
}
