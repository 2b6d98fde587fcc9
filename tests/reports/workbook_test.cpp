// The workbook writer: cell addresses, writing into a template, what is kept of the template,
// reading back, and the failures (missing, corrupt, unwritable).

#include "reports/workbook.h"
#include "support/testutil.h"

#include <QFileInfo>
#include <iterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

// Rows and columns are zero-based, and column letters count in base 26 from A=1. For example, "BI"
// is 2×26+9 = 61, so column 60, and "XFD" is 24×676+6×26+4 = 16384, so column 16383.
TEST(CellRefs, ParseAndPrint)
{
    struct Case
    {
        const char *text;
        int row, col;
    };
    // Lower case and $ markers are accepted; the largest case is the last cell of a sheet, column
    // XFD in row 1048576.
    const Case good[] = {{"A1", 0, 0}, {"BI7299", 7298, 60}, {"$B$3", 2, 1}, {"xfd1048576", 1048575, 16383},
                         {"Z10", 9, 25}, {"AA1", 0, 26}, {"BX7174", 7173, 75}, {"AI11006", 11005, 34}};
    for (const Case &c : good) {
        CellRef r;
        ASSERT_TRUE(parseCellRef(QString::fromUtf8(c.text), r)) << c.text;
        EXPECT_EQ(r.row, c.row) << c.text;
        EXPECT_EQ(r.col, c.col) << c.text;
        // Printing is the inverse of parsing, but it gives the normal form: upper case with no $
        // markers.
        EXPECT_EQ(cellRefText(c.row, c.col), QString::fromUtf8(c.text).remove(QLatin1Char('$')).toUpper());
    }
    // Rejected inputs: empty text, letters or digits alone, row 0, digits first, column XFE (past
    // XFD), row 1048577, letters after the row, a space, Cyrillic letters, four letters and a
    // minus sign.
    for (const char *bad : {"", "A", "1", "A0", "1A", "XFE1", "A1048577", "A1B", "A 1", "АБ1", "AAAA1", "A-1"}) {
        CellRef r;
        EXPECT_FALSE(parseCellRef(QString::fromUtf8(bad), r)) << bad;
    }
    CellRef a, b;
    // The corners are put in order: a gets the smaller row and column (A5 → 4,0), b the larger
    // ones (E2604 → 2603,4), whatever order they were written in.
    ASSERT_TRUE(parseRange(QStringLiteral("E2604:A5"), a, b));
    EXPECT_EQ(a.row, 4);
    EXPECT_EQ(a.col, 0);
    EXPECT_EQ(b.row, 2603);
    EXPECT_EQ(b.col, 4);
    // A single cell is a range of one cell, so both corners are that cell.
    ASSERT_TRUE(parseRange(QStringLiteral("C3"), a, b));
    EXPECT_EQ(b.row, 2);
    // An empty second corner and a third corner are both refused.
    EXPECT_FALSE(parseRange(QStringLiteral("A5:"), a, b));
    EXPECT_FALSE(parseRange(QStringLiteral("A5:E2604:F1"), a, b));
}

namespace {

// A small template: two worksheets in tab order "Паспорт" (part sheet2.xml) then "Данные"
// (part sheet1.xml), shared strings, a styled column, a styled row and styled cells.
QByteArray templateBytes(const char *workbookType = "template")
{
    // workbookType goes into the workbook's content type; the default "template" makes the package
    // a template, which saving must turn into a sheet.
    ZipEntries e;
    e["[Content_Types].xml"] = QByteArray(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.")
        + workbookType + ".main+xml\"/></Types>";
    e["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    // The first tab, "Паспорт", uses rId7, and the second, "Данные", uses rId3.
    e["xl/workbook.xml"] =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Паспорт\" sheetId=\"1\" r:id=\"rId7\"/><sheet name=\"Данные\" sheetId=\"2\" r:id=\"rId3\"/>"
        "</sheets></workbook>";
    e["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
        "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "</Relationships>";
    // Item 1 is rich text in two runs, and a reader must join them to get "Масса, т".
    e["xl/sharedStrings.xml"] = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" uniqueCount=\"2\">"
                                "<si><t>Дата</t></si><si><r><t>Масса, </t></r><r><t>т</t></r></si></sst>";
    // A bare style sheet, used only to check that untouched parts keep their bytes.
    e["xl/styles.xml"] = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    e["xl/worksheets/sheet2.xml"] =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    // Each element here is one that the writer must keep: dimension, frozen pane, styled columns
    // B:C (min and max start at 1), a tall styled row 4, a styled A5, a styled empty row 8 and a
    // merge.
    e["xl/worksheets/sheet1.xml"] =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1:B4\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"4\" state=\"frozen\"/></sheetView></sheetViews>"
        "<cols><col min=\"2\" max=\"3\" width=\"12\" style=\"5\" customWidth=\"1\"/></cols><sheetData>"
        "<row r=\"4\" spans=\"1:2\" ht=\"30\" customHeight=\"1\"><c r=\"A4\" s=\"2\" t=\"s\"><v>0</v></c><c r=\"B4\" s=\"2\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" s=\"7\"><v>99</v></c></row>"
        "<row r=\"8\" s=\"9\" customFormat=\"1\"/>"
        "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells></worksheet>";
    QByteArray zip;
    QString error;
    // EXPECT rather than ASSERT, because a test macro that returns early cannot be used in a
    // function returning QByteArray; on failure the test is marked failed and the bytes are still
    // returned.
    EXPECT_TRUE(writeZip(e, {"[Content_Types].xml"}, zip, &error)) << error.toStdString();
    return zip;
}

} // namespace

// Opens the template, writes into both sheets, saves to memory, then reads the result back with a
// separate WorkbookReader, so every check sees only what was actually saved.
TEST(Workbook, WritesIntoTheTemplateAndKeepsItsLook)
{
    Workbook book;
    QString error;
    ASSERT_TRUE(book.openBytes(templateBytes(), &error)) << error.toStdString();
    // Names come in tab order from workbook.xml ("Паспорт" first), not in the order of the part
    // files sheet1.xml and sheet2.xml.
    EXPECT_EQ(book.sheetNames(), (QStringList{QStringLiteral("Паспорт"), QStringLiteral("Данные")}));
    // Sheets are numbered from 1 in tab order; 0 and numbers past the last tab are refused, as the
    // failure test checks.
    ASSERT_TRUE(book.selectSheet(1));
    // A range whose two corners are the same cell writes just that one cell.
    ASSERT_TRUE(book.writeValue(QStringLiteral("B2:B2"), CellValue::str(QStringLiteral("ЛИР-90С"))));
    ASSERT_TRUE(book.selectSheet(2));
    // Cells of the grid that are never assigned stay empty, and on save an empty grid cell leaves
    // its sheet cell empty.
    CellGrid grid(3, 3);
    grid.at(0, 0) = CellValue::str(QStringLiteral("05.01.24"));
    grid.at(0, 1) = CellValue::num(12.34);
    grid.at(1, 1) = CellValue::num(-0.5);
    grid.at(2, 2) = CellValue::str(QStringLiteral("<&> \"x\"\x01"));
    // The range A5:C8 has four rows but the grid has three, so the fourth row, row 8, gets nothing
    // from the grid.
    ASSERT_TRUE(book.writeBlock(QStringLiteral("A5:C8"), grid));
    // A range given for a single value is filled in full: E1:F2 is 2×2, so four cells get the same
    // text.
    ASSERT_TRUE(book.writeValue(QStringLiteral("E1:F2"), CellValue::str(QStringLiteral(" пробел "))));
    QByteArray out;
    ASSERT_TRUE(book.saveToBytes(out, &error)) << error.toStdString();

    WorkbookReader r;
    ASSERT_TRUE(r.openBytes(out, &error)) << error.toStdString();
    EXPECT_EQ(r.sheetNames(), book.sheetNames());
    // Sheet 1 is the first tab, whatever its part is called.
    EXPECT_TRUE(r.cell(1, QStringLiteral("A1")) == CellValue::str(QStringLiteral("Дата")));
    EXPECT_TRUE(r.cell(1, QStringLiteral("B2")) == CellValue::str(QStringLiteral("ЛИР-90С")));
    // Template headings (shared strings, rich text) kept.
    EXPECT_TRUE(r.cell(2, QStringLiteral("A4")) == CellValue::str(QStringLiteral("Дата")));
    EXPECT_TRUE(r.cell(2, QStringLiteral("B4")) == CellValue::str(QStringLiteral("Масса, т")));
    // Style indexes are read from the cell's s attribute; A4 had s="2" in the template.
    EXPECT_EQ(r.cellStyle(2, QStringLiteral("A4")), 2);
    // Block: numbers as numbers, texts as texts; the template cell A5 keeps its style under the new value.
    EXPECT_TRUE(r.cell(2, QStringLiteral("A5")) == CellValue::str(QStringLiteral("05.01.24")));
    // A5 had s="7" and the number 99 in the template; the new text replaces the value but keeps
    // the s attribute.
    EXPECT_EQ(r.cellStyle(2, QStringLiteral("A5")), 7);
    EXPECT_TRUE(r.cell(2, QStringLiteral("B5")) == CellValue::num(12.34));
    // B5 has no cell in the template, but the template's col element (min 2, max 3, style 5)
    // covers column B, so the new cell takes that style.
    EXPECT_EQ(r.cellStyle(2, QStringLiteral("B5")), 5); // the column's style
    EXPECT_TRUE(r.cell(2, QStringLiteral("B6")) == CellValue::num(-0.5));
    EXPECT_TRUE(r.cell(2, QStringLiteral("C7")) == CellValue::str(QStringLiteral("<&> \"x\"")));
    // Grid cell (1,0) was never set, so A6 stays empty.
    EXPECT_TRUE(r.cell(2, QStringLiteral("A6")).isEmpty());
    EXPECT_TRUE(r.cell(2, QStringLiteral("A8")).isEmpty()); // range row past the grid
    // A single value fills every cell of its range, spaces kept.
    for (const char *ref : {"E1", "F1", "E2", "F2"})
        EXPECT_TRUE(r.cell(2, QString::fromUtf8(ref)) == CellValue::str(QStringLiteral(" пробел "))) << ref;

    // Package: a workbook now, the untouched parts byte for byte, the sheet's other elements kept.
    EXPECT_TRUE(r.part(QStringLiteral("[Content_Types].xml")).contains("spreadsheetml.sheet.main+xml"));
    EXPECT_FALSE(r.part(QStringLiteral("[Content_Types].xml")).contains("template.main+xml"));
    WorkbookReader t;
    ASSERT_TRUE(t.openBytes(templateBytes()));
    // styles.xml is compared with the same part read from a fresh copy of the template, so it must
    // come through byte for byte.
    EXPECT_EQ(r.part(QStringLiteral("xl/styles.xml")), t.part(QStringLiteral("xl/styles.xml")));
    const QByteArray sheet = r.part(QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains("<mergeCell ref=\"A1:C1\"/>"));
    EXPECT_TRUE(sheet.contains("state=\"frozen\""));
    EXPECT_TRUE(sheet.contains("ht=\"30\" customHeight=\"1\""));
    // The template's dimension A1:B4 must grow on save: E1:F2 reaches column F, and the saved
    // sheet also reaches row 8.
    EXPECT_TRUE(sheet.contains("<dimension ref=\"A1:F8\"/>")) << sheet.toStdString();
    // The text " пробел " has a leading and a trailing space, and XML readers drop such spaces
    // unless the t element carries xml:space="preserve".
    EXPECT_TRUE(sheet.contains("xml:space=\"preserve\""));
}

TEST(Workbook, LaterWritesWinAndEmptyValuesClearButKeepTheStyle)
{
    Workbook book;
    ASSERT_TRUE(book.openBytes(templateBytes()));
    ASSERT_TRUE(book.selectSheet(2));
    // Two writes to A5; the second call overwrites the first.
    ASSERT_TRUE(book.writeValue(QStringLiteral("A5"), CellValue::num(1)));
    ASSERT_TRUE(book.writeValue(QStringLiteral("A5"), CellValue::num(2)));
    ASSERT_TRUE(book.writeBlock(QStringLiteral("B4:B4"), CellGrid(1, 1))); // clears the heading
    CellGrid wide(1, 5);
    for (int c = 0; c < 5; ++c)
        wide.at(0, c) = CellValue::num(c);
    ASSERT_TRUE(book.writeBlock(QStringLiteral("A8:B8"), wide)); // grid wider than the range
    QByteArray out;
    ASSERT_TRUE(book.saveToBytes(out));
    WorkbookReader r;
    ASSERT_TRUE(r.openBytes(out));
    EXPECT_TRUE(r.cell(2, QStringLiteral("A5")) == CellValue::num(2));
    EXPECT_TRUE(r.cell(2, QStringLiteral("B4")).isEmpty());
    EXPECT_EQ(r.cellStyle(2, QStringLiteral("B4")), 2);
    EXPECT_TRUE(r.cell(2, QStringLiteral("B8")) == CellValue::num(1));
    // A8 had no cell in the template, but row 8 carries s="9" with customFormat, so the new cell
    // takes the row's style.
    EXPECT_EQ(r.cellStyle(2, QStringLiteral("A8")), 9); // the row's style
    EXPECT_TRUE(r.cell(2, QStringLiteral("C8")).isEmpty());
}

TEST(Workbook, LargeBlockRoundTrips)
{
    Workbook book;
    ASSERT_TRUE(book.openBytes(templateBytes()));
    ASSERT_TRUE(book.selectSheet(2));
    // The grid has 11000 rows and 35 columns; column 0 holds text and the other columns hold
    // numbers, so both kinds of value are checked at scale.
    CellGrid grid(11000, 35);
    for (int r = 0; r < 11000; ++r)
        for (int c = 0; c < 35; ++c)
            grid.at(r, c) = c == 0 ? CellValue::str(QStringLiteral("%1").arg(r)) : CellValue::num(r * 0.01 + c);
    // A7:AI11006 matches the grid exactly: rows 7 to 11006 make 11000 rows, and A to AI make 35
    // columns.
    ASSERT_TRUE(book.writeBlock(QStringLiteral("A7:AI11006"), std::move(grid)));
    QByteArray out;
    ASSERT_TRUE(book.saveToBytes(out));
    WorkbookReader r;
    ASSERT_TRUE(r.openBytes(out));
    // lastCell counts from zero: row 11006 becomes 11005, and column AI becomes 34.
    EXPECT_EQ(r.lastCell(2).row, 11005);
    EXPECT_EQ(r.lastCell(2).col, 34);
    for (int row : {0, 1, 5000, 10999}) {
        // This cell overload takes zero-based row and column: grid row r lies in sheet row 7 + r,
        // which is index 6 + r.
        EXPECT_TRUE(r.cell(2, 6 + row, 0) == CellValue::str(QString::number(row)));
        EXPECT_TRUE(r.cell(2, 6 + row, 34) == CellValue::num(row * 0.01 + 34));
    }
}

// Each failure must return false and put a Russian message into the error string.
TEST(Workbook, FailuresAreReportedInRussian)
{
    QTemporaryDir dir;
    Workbook book;
    QString error;
    // A path in an empty temporary folder, so the file cannot exist.
    EXPECT_FALSE(book.open(dir.filePath(QStringLiteral("нет.xltx")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удается открыть файл"))) << error.toStdString();
    // Bytes that are not a zip archive are refused as not being an Excel book.
    EXPECT_FALSE(book.openBytes("просто текст", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("не является книгой Excel")));
    // A real zip with no workbook description in it, so it fails later than the previous case.
    ZipEntries e;
    e["xl/other.xml"] = "<x/>";
    QByteArray zip;
    ASSERT_TRUE(writeZip(e, {}, zip, &error));
    EXPECT_FALSE(book.openBytes(zip, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("нет описания книги")));
    // After a failed open the book is closed, and writes fail instead of acting on an earlier
    // state.
    EXPECT_FALSE(book.isOpen());
    EXPECT_FALSE(book.writeValue(QStringLiteral("A1"), CellValue::num(1), &error));

    // A failed open does not stop the same object from opening a good template afterwards.
    ASSERT_TRUE(book.openBytes(templateBytes(), &error));
    EXPECT_FALSE(book.selectSheet(3, &error));
    // The whole message is checked, including the sheet number and the final period.
    EXPECT_EQ(error, QStringLiteral("В шаблоне отчета нет листа 3."));
    EXPECT_FALSE(book.selectSheet(0, &error));
    EXPECT_FALSE(book.writeValue(QStringLiteral("A1:"), CellValue::num(1), &error));
    // The message quotes the range text exactly as it was given.
    EXPECT_EQ(error, QStringLiteral("Неверный диапазон ячеек \"A1:\"."));

    // Saving into a folder that does not exist fails and leaves nothing.
    const QString bad = dir.filePath(QStringLiteral("нет/отчет.xlsx"));
    EXPECT_FALSE(book.save(bad, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удается записать файл")));
    // The failed save must not leave a partial file at the target path.
    EXPECT_FALSE(QFileInfo::exists(bad));
}

TEST(Workbook, TemplateFileIsNeverChanged)
{
    QTemporaryDir dir;
    const QString tpl = dir.filePath(QStringLiteral("t.xltx"));
    const QByteArray bytes = templateBytes();
    ASSERT_TRUE(vnt::test::writeFileBytes(tpl, bytes));
    Workbook book;
    ASSERT_TRUE(book.open(tpl));
    ASSERT_TRUE(book.writeValue(QStringLiteral("A1"), CellValue::num(5)));
    ASSERT_TRUE(book.save(dir.filePath(QStringLiteral("out.xlsx"))));
    // The template is read only at open, so saving to another path leaves its bytes unchanged on
    // disk.
    EXPECT_EQ(vnt::test::readFileBytes(tpl), bytes);
    WorkbookReader r;
    ASSERT_TRUE(r.open(dir.filePath(QStringLiteral("out.xlsx"))));
    EXPECT_TRUE(r.cell(1, QStringLiteral("A1")) == CellValue::num(5));
}

namespace {

// A template as another program writes it: every element of the workbook and of the sheet under
// the "x:" prefix, a formula with a cached value, and a calculation chain.
QByteArray foreignTemplateBytes()
{
    // Every workbook and sheet element is written under the x: prefix, so a writer that assumed
    // the default namespace would produce elements in the wrong namespace.
    ZipEntries e;
    // The content types list calcChain.xml, which must be removed when cells change.
    e["[Content_Types].xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml\"/>"
        "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>"
        "</Types>";
    e["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    e["xl/workbook.xml"] =
        "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><x:sheets>"
        "<x:sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets>"
        "<x:definedNames><x:definedName name=\"Итог\">Лист1!$B$1</x:definedName></x:definedNames></x:workbook>";
    e["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" Target=\"calcChain.xml\"/>"
        "</Relationships>";
    // The chain lists B1, the template's only formula cell.
    e["xl/calcChain.xml"] = "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"B1\" i=\"1\"/></calcChain>";
    // B1 computes A1*2 and has the cached value 14, which goes stale once A1 is written.
    e["xl/worksheets/sheet1.xml"] =
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
        "<x:row r=\"1\"><x:c r=\"B1\"><x:f>A1*2</x:f><x:v>14</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    QByteArray zip;
    QString error;
    EXPECT_TRUE(writeZip(e, {"[Content_Types].xml"}, zip, &error)) << error.toStdString();
    return zip;
}

} // namespace

TEST(Workbook, TemplatesFromOtherProgramsGetWellFormedCellsAndFreshFormulas)
{
    Workbook book;
    QString error;
    ASSERT_TRUE(book.openBytes(foreignTemplateBytes(), &error)) << error.toStdString();
    // A1 gets 3, so B1's cached value no longer matches its formula.
    ASSERT_TRUE(book.writeValue(QStringLiteral("A1"), CellValue::num(3)));
    ASSERT_TRUE(book.writeValue(QStringLiteral("A2"), CellValue::str(QStringLiteral("текст"))));
    QByteArray saved;
    ASSERT_TRUE(book.saveToBytes(saved, &error)) << error.toStdString();
    WorkbookReader r;
    ASSERT_TRUE(r.openBytes(saved, &error)) << error.toStdString();

    // Every element of a written cell is in the sheet's namespace, under its prefix.
    const QString sheet = QString::fromUtf8(r.part(QStringLiteral("xl/worksheets/sheet1.xml")));
    // A written number becomes a bare v element under the sheet's own x: prefix, with no t
    // attribute.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<x:c r=\"A1\"><x:v>3</x:v></x:c>"))) << sheet.toStdString();
    // A written text is stored inline (is/t), not added to a shared string table; the foreign
    // template has none.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<x:is><x:t>текст</x:t></x:is>"))) << sheet.toStdString();
    // An unprefixed element would be in no namespace, because this sheet declares only the x:
    // prefix.
    EXPECT_FALSE(sheet.contains(QStringLiteral("<v>")) || sheet.contains(QStringLiteral("<is>")));

    // Formulas are recalculated on opening; the chain that listed the template's formula cells goes,
    // with its relationship and its content type.
    const QString wb = QString::fromUtf8(r.part(QStringLiteral("xl/workbook.xml")));
    // fullCalcOnLoad makes Excel recalculate formulas on opening, so the stale 14 in B1 is
    // replaced.
    EXPECT_TRUE(wb.contains(QStringLiteral("</x:definedNames><x:calcPr fullCalcOnLoad=\"1\"/>"))) << wb.toStdString();
    // Dropping the chain takes three steps: the part itself, its relationship and its Override in
    // the content types.
    EXPECT_FALSE(r.partNames().contains(QStringLiteral("xl/calcChain.xml")));
    EXPECT_FALSE(r.part(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("calcChain"));
    EXPECT_FALSE(r.part(QStringLiteral("[Content_Types].xml")).contains("calcChain"));
    // Only the calcChain relationship goes; the worksheet relationship stays.
    EXPECT_TRUE(r.part(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("worksheets/sheet1.xml"));

    // A workbook whose cells did not change keeps its parts as they were.
    Workbook untouched;
    // This book saves without any write, and the calcChain part is kept.
    ASSERT_TRUE(untouched.openBytes(foreignTemplateBytes(), &error));
    ASSERT_TRUE(untouched.saveToBytes(saved, &error));
    ASSERT_TRUE(r.openBytes(saved, &error));
    EXPECT_TRUE(r.partNames().contains(QStringLiteral("xl/calcChain.xml")));
}

TEST(Workbook, TextsThatLookLikeEscapesKeepTheirCharacters)
{
    // Each text contains _x sequences in the form of the format's escapes, or near misses of it:
    // too few digits, no closing underscore, an upper-case X, doubled underscores.
    const char *texts[] = {"_x0041_", "a_x00e9_b_X0041_", "_x005F_", "_x12_", "__x0041__", "_x0041"};
    Workbook book;
    QString error;
    ASSERT_TRUE(book.openBytes(templateBytes(), &error));
    // cellRefText(i, 0) gives A1 to A6; with no sheet selected they go to the first tab, whose
    // part is sheet2.xml.
    for (int i = 0; i < int(std::size(texts)); ++i)
        ASSERT_TRUE(book.writeValue(cellRefText(i, 0), CellValue::str(QString::fromUtf8(texts[i]))));
    QByteArray saved;
    ASSERT_TRUE(book.saveToBytes(saved, &error));
    WorkbookReader r;
    ASSERT_TRUE(r.openBytes(saved, &error));
    const QByteArray sheet = r.part(QStringLiteral("xl/worksheets/sheet2.xml"));
    // The text that matches the escape form exactly is written with an escape in front, so a
    // reader keeps the literal characters.
    EXPECT_TRUE(sheet.contains("<t>_x005F_x0041_</t>")) << sheet.toStdString();
    for (int i = 0; i < int(std::size(texts)); ++i)
        EXPECT_EQ(r.cell(1, i, 0).toString(), QString::fromUtf8(texts[i]));
}

TEST(Workbook, ARangeTooLargeToHoldIsRefused)
{
    Workbook book;
    QString error;
    ASSERT_TRUE(book.openBytes(templateBytes(), &error));
    // The full sheet, 16384 columns by 1048576 rows, is too large to fill with one value.
    EXPECT_FALSE(book.writeValue(QStringLiteral("A1:XFD1048576"), CellValue::num(1), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Слишком большой диапазон ячеек"))) << error.toStdString();
    // The limit is on the size of the range, not of the grid: 33 full-height columns (34,603,008
    // cells) are refused, 32 columns (33,554,432 cells) are accepted.
    EXPECT_FALSE(book.writeBlock(QStringLiteral("A1:AG1048576"), CellGrid(2, 2), &error));
    EXPECT_TRUE(book.writeBlock(QStringLiteral("A1:AF1048576"), CellGrid(2, 2), &error)) << error.toStdString();
}
