#pragma once
// The report workbooks: an OOXML (.xlsx/.xltx) writer of our own on libzip + pugixml.
//
// A Workbook opens a template, lets the builders pick a worksheet by its number (1-based, in tab
// order), write a single value or a 2-D block into a range given as "A5:E2604", and saves the
// result as an .xlsx: the template's content type becomes a workbook's, every part the writer
// does not touch (styles, column widths, frozen panes, merged cells, headings) is kept byte for
// byte, and a written cell keeps the style of the template cell it replaces (or, where the
// template has no cell, the style of its row or column). Numbers are stored as numbers, texts as
// inline strings. The template file itself is never changed. Once cells change, the workbook asks
// for a full recalculation when it is opened and the template's calculation chain is dropped, so
// formulas never show values cached from the template.
//
// Writes are collected in memory and merged into the sheets once, when saving, so a block of
// 11 000 x 35 cells costs one pass.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vnt {

// One cell value: empty, a number or a text (kept as UTF-8).
struct CellValue
{
    enum class Kind : unsigned char { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    std::string text;

    static CellValue num(double v)
    {
        CellValue c;
        c.kind = Kind::Number;
        c.number = v;
        return c;
    }
    static CellValue str(const QString &t)
    {
        CellValue c;
        c.kind = Kind::Text;
        c.text = t.toStdString();
        return c;
    }
    static CellValue str(std::string t)
    {
        CellValue c;
        c.kind = Kind::Text;
        c.text = std::move(t);
        return c;
    }
    bool isEmpty() const { return kind == Kind::Empty; }
    bool isNumber() const { return kind == Kind::Number; }
    bool isText() const { return kind == Kind::Text; }
    QString toString() const; // the text, or the number in its shortest form ("12.34")
    bool operator==(const CellValue &o) const;
};

// A rectangular block of values, rows x columns, both counted from 0.
class CellGrid
{
public:
    CellGrid() = default;
    CellGrid(int rows, int cols) : m_rows(rows), m_cols(cols), m_cells(size_t(rows) * size_t(cols)) {}
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    CellValue &at(int row, int col) { return m_cells[size_t(row) * size_t(m_cols) + size_t(col)]; }
    const CellValue &at(int row, int col) const { return m_cells[size_t(row) * size_t(m_cols) + size_t(col)]; }

private:
    int m_rows = 0;
    int m_cols = 0;
    std::vector<CellValue> m_cells;
};

// A cell address, row and column counted from 0 ("A1" is 0, 0).
struct CellRef
{
    int row = 0;
    int col = 0;
};

constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetCols = 16384;
// The most cells the range of one write (a value over a range, or a block) may cover: every column
// a report uses over the whole height of a sheet; a range of the whole sheet would need gigabytes.
constexpr qint64 kMaxWriteCells = qint64(kMaxSheetRows) * 32;

// "BI7299" -> row 7298, column 60. False for anything else (also "$A$1", lower case is accepted).
bool parseCellRef(QStringView text, CellRef &ref);
QString cellRefText(int row, int col);
QString columnName(int col);
// "A5:E2604" (or a single cell "A5") -> first and last cell, ordered.
bool parseRange(QStringView text, CellRef &first, CellRef &last);

// The entries of a zip archive, name -> uncompressed bytes. Refuses archives whose entries
// together would exceed `maxTotal` bytes.
using ZipEntries = std::map<std::string, QByteArray>;
bool readZip(const QByteArray &archive, ZipEntries &entries, QString *error, qint64 maxTotal = 512LL << 20);
// A zip archive of the entries; entries named in `first` come first, in that order.
bool writeZip(const ZipEntries &entries, const std::vector<std::string> &first, QByteArray &archive,
              QString *error, int level = 6);

// The operations a report builder drives: pick a sheet by number, write a value or a block into
// a range. Workbook implements them on an .xlsx template; another spreadsheet backend (automation
// of a desktop spreadsheet program, for instance) can take its place behind the same calls.
class ExcelLink
{
public:
    virtual ~ExcelLink() = default;
    virtual bool selectSheet(int number, QString *error = nullptr) = 0;
    virtual bool writeValue(const QString &range, const CellValue &value, QString *error = nullptr) = 0;
    virtual bool writeBlock(const QString &range, CellGrid grid, QString *error = nullptr) = 0;
};

struct StreamedBlock;

class Workbook : public ExcelLink
{
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // Opens a template or workbook from a file or from its bytes. On failure the reason is a
    // Russian text.
    bool open(const QString &path, QString *error = nullptr);
    bool openBytes(const QByteArray &archive, QString *error = nullptr);
    bool isOpen() const { return !m_sheets.empty(); }

    int sheetCount() const { return int(m_sheets.size()); }
    QStringList sheetNames() const;

    // Makes worksheet `number` (1-based, tab order) the one that writes go to.
    bool selectSheet(int number, QString *error = nullptr) override;
    int currentSheet() const { return m_current + 1; }

    // Writes one value into every cell of the range ("I10:I10", "A5", "A5:E2604").
    bool writeValue(const QString &range, const CellValue &value, QString *error = nullptr) override;
    // Writes a block into the range: cell (r, c) of the range gets grid (r, c); range cells
    // outside the grid are cleared, grid cells outside the range are dropped.
    bool writeBlock(const QString &range, CellGrid grid, QString *error = nullptr) override;

    // The workbook as .xlsx bytes, or saved to a file as a whole (QSaveFile: a failed save leaves
    // no file behind and keeps an existing one as it was).
    bool saveToBytes(QByteArray &archive, QString *error = nullptr) const;
    bool save(const QString &path, QString *error = nullptr) const;

    // Deflate level of the saved archive (1 fastest .. 9 smallest).
    void setCompressionLevel(int level) { m_level = level; }

private:
    friend bool saveWorkbookWithBlock(const Workbook &, const StreamedBlock &, const QString &, QString *);
    struct Write
    {
        CellRef first, last;
        std::shared_ptr<const CellGrid> grid; // null: `value` fills the range
        CellValue value;
    };
    struct Sheet
    {
        QString name;
        std::string part; // "xl/worksheets/sheet1.xml"
        std::vector<Write> writes;
    };
    bool addWrite(const QString &range, Write w, QString *error);
    bool renderSheet(const Sheet &sheet, QByteArray &xml, QString *error) const;
    // The archive's entries with the collected writes put into their sheets; once a cell changes
    // (or `changing` says the caller changes one), the workbook recalculates on opening.
    bool renderedEntries(ZipEntries &entries, bool changing, QString *error) const;

    ZipEntries m_entries;
    std::vector<Sheet> m_sheets;
    std::string m_workbookPart;
    int m_current = 0;
    int m_level = 1;
};

// Reads cells back from an .xlsx (tests, checks): shared and inline strings, numbers, booleans
// as numbers; formulas give their cached value.
class WorkbookReader
{
public:
    bool open(const QString &path, QString *error = nullptr);
    bool openBytes(const QByteArray &archive, QString *error = nullptr);

    int sheetCount() const { return int(m_sheets.size()); }
    QStringList sheetNames() const;
    // The part names of the archive, and one part's bytes.
    QStringList partNames() const;
    QByteArray part(const QString &name) const;

    // Cell of worksheet `sheet` (1-based); an empty value when there is no such cell.
    CellValue cell(int sheet, int row, int col) const;
    CellValue cell(int sheet, const QString &ref) const;
    // The style index ("s") of a cell, -1 without one.
    int cellStyle(int sheet, const QString &ref) const;
    // The last used row and column of a sheet (-1 when it has no cell with a value).
    CellRef lastCell(int sheet) const;

private:
    struct Cell
    {
        CellValue value;
        int style = -1;
    };
    struct Sheet
    {
        QString name;
        std::map<std::pair<int, int>, Cell> cells;
    };
    ZipEntries m_entries;
    std::vector<Sheet> m_sheets;
};

} // namespace vnt

namespace vnt {

// ---- Blocks too large to collect ----
// A block of a hundred thousand rows (six million cells) is not collected like writeBlock: its
// rows are produced one at a time while the workbook is saved. The sheet's XML goes through a
// temporary file and is compressed from there into the archive, so memory stays bounded whatever
// the number of rows.

// Fills `cells` (already sized to the block's columns, all empty) with block row `index` (from 0).
// An empty value leaves the cell out (or keeps the template's styled empty cell). A false return
// ends the save with `error`; nothing is written then.
using RowProducer = std::function<bool(int index, std::vector<CellValue> &cells, QString *error)>;

struct StreamedBlock
{
    int sheet = 1;    // worksheet number, 1-based
    CellRef first;    // top-left cell of the block
    int rows = 0;
    int cols = 0;
    RowProducer produce;
};

// Saves `book` (with everything written into it so far) as an .xlsx at `path`, with `block` put
// into its sheet over whatever the template or the collected writes have in the block's range.
// Cells keep their template styles as with writeBlock. The file is written whole or not at all:
// a failed save leaves no file behind and an existing one as it was.
bool saveWorkbookWithBlock(const Workbook &book, const StreamedBlock &block, const QString &path,
                           QString *error = nullptr);

} // namespace vnt
