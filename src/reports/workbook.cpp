/*
 * Reads and writes Excel workbook packages held in memory as zip entries. Workbook opens a
 * template and turns a template content type into a workbook's, then collects value and grid
 * writes per sheet. On save, each written sheet is rendered by merging its template rows with the
 * writes into new row XML, which is spliced into the rest of the sheet; the workbook is then
 * marked for recalculation and the parts are zipped. saveWorkbookWithBlock does the same but
 * streams one large block, produced row by row, through a temporary file into the archive.
 * WorkbookReader reads every sheet's cells, shared strings included, into maps for lookup.
 */
#include "reports/workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vnt {

namespace {

// The two content types of the main workbook part: openBytes rewrites the template one into the
// workbook one, so a saved file opens as a plain workbook.
const char *const kTemplateType = "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
const char *const kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
// Placeholder text that sheetFrame puts into the emptied sheetData. The rendered rows replace its
// first occurrence in the serialized sheet.
const char *const kRowsMarker = "@@VNT-ROWS@@";

// Turns a UTF-8 literal into a QString; no translation lookup happens here.
QString tr(const char *utf8) { return QString::fromUtf8(utf8); }

// Every error path goes through here, so callers may pass a null error pointer.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Local name of an element ("x:row" -> "row").
const char *localName(const pugi::xml_node &n)
{
    const char *name = n.name();
    const char *colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// Matching by local name lets a sheet written with a prefix such as "x:" be read like an
// unprefixed one.
bool isNamed(const pugi::xml_node &n, const char *local) { return std::strcmp(localName(n), local) == 0; }

// Returns the first element child with that local name, or a null node. pugixml calls on a null
// node return null again, so nested calls such as child(child(doc, ...)) stay valid.
pugi::xml_node child(const pugi::xml_node &parent, const char *local)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && isNamed(n, local))
            return n;
    return {};
}

// Attribute by local name (relationship ids come as "r:id" with any prefix).
pugi::xml_attribute attr(const pugi::xml_node &n, const char *local)
{
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *colon = std::strchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, local) == 0)
            return a;
    }
    return {};
}

// Parses the bytes as UTF-8 and returns false on a parse error. Callers that write the document
// back add parse_declaration so the XML declaration survives.
bool loadXml(pugi::xml_document &doc, const QByteArray &bytes, unsigned options = pugi::parse_default)
{
    return doc.load_buffer(bytes.constData(), size_t(bytes.size()), options, pugi::encoding_utf8);
}

// "xl/" + "worksheets/sheet1.xml", or an absolute "/xl/..." target; ".." steps resolved.
std::string resolvePart(const std::string &baseDir, const std::string &target)
{
    // A leading slash makes the target package-absolute; otherwise it is relative to baseDir.
    // Example: baseDir "xl/" and "../docProps/app.xml" give "docProps/app.xml". A ".." at the root
    // is dropped.
    std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : baseDir + target;
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= runs one more pass for the piece after the last slash, which is empty when the text
    // ends in a slash.
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos)
            slash = joined.size();
        const std::string piece = joined.substr(start, slash - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// A worksheet's tab name and its package part, for example "xl/worksheets/sheet1.xml".
struct SheetEntry
{
    QString name;
    std::string part;
};

// The worksheets of a package in tab order, and the workbook part's name.
bool resolveSheets(const ZipEntries &entries, std::vector<SheetEntry> &sheets, std::string &workbookPart,
                   QString *error)
{
    const QString bad = tr("Файл не является книгой Excel (.xlsx/.xltx): ");
    // The default main part, used when the package relationships are absent, unreadable or name no
    // officeDocument relationship.
    workbookPart = "xl/workbook.xml";
    if (auto it = entries.find("_rels/.rels"); it != entries.end()) {
        pugi::xml_document rels;
        if (loadXml(rels, it->second)) {
            for (pugi::xml_node r = child(rels, "Relationships").first_child(); r; r = r.next_sibling()) {
                const std::string type = r.attribute("Type").value();
                // Matched by the ending of the type, so any namespace URI before "/officeDocument"
                // is accepted.
                if (type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0) {
                    workbookPart = resolvePart("", r.attribute("Target").value());
                    break;
                }
            }
        }
    }
    auto wb = entries.find(workbookPart);
    if (wb == entries.end()) {
        setError(error, bad + tr("нет описания книги."));
        return false;
    }
    const size_t slash = workbookPart.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : workbookPart.substr(0, slash + 1);
    // The workbook's relationships part: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
    const std::string relsName = dir + "_rels/" + workbookPart.substr(dir.size()) + ".rels";
    std::map<std::string, std::string> targets; // id -> part of the worksheets
    if (auto it = entries.find(relsName); it != entries.end()) {
        pugi::xml_document rels;
        if (!loadXml(rels, it->second)) {
            setError(error, bad + tr("повреждены связи книги."));
            return false;
        }
        for (pugi::xml_node r = child(rels, "Relationships").first_child(); r; r = r.next_sibling()) {
            const std::string type = r.attribute("Type").value();
            if (type.size() >= 10 && type.compare(type.size() - 10, 10, "/worksheet") == 0)
                targets[r.attribute("Id").value()] = resolvePart(dir, r.attribute("Target").value());
        }
    }
    pugi::xml_document doc;
    if (!loadXml(doc, wb->second)) {
        setError(error, bad + tr("повреждено описание книги."));
        return false;
    }
    sheets.clear();
    // Tab order is the order of the <sheet> elements. The r:id attribute, read by local name,
    // picks the worksheet part from targets.
    for (pugi::xml_node s = child(child(child(doc, "workbook"), "sheets"), "sheet"); s; s = s.next_sibling()) {
        if (s.type() != pugi::node_element || !isNamed(s, "sheet"))
            continue;
        auto t = targets.find(attr(s, "id").value());
        if (t == targets.end())
            continue; // a chart sheet or a dialog sheet: not a worksheet
        // A relationship to a part missing from the archive fails the whole open instead of
        // dropping that sheet.
        if (entries.find(t->second) == entries.end()) {
            setError(error, bad + tr("нет листа ") + QString::fromStdString(t->second) + QLatin1Char('.'));
            return false;
        }
        sheets.push_back({QString::fromUtf8(s.attribute("name").value()), t->second});
    }
    // Only worksheets count, so a book that holds only chart sheets is refused.
    if (sheets.empty()) {
        setError(error, bad + tr("в книге нет листов."));
        return false;
    }
    return true;
}

bool readFileBytes(const QString &path, QByteArray &bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, tr("Не удается открыть файл ") + path + QStringLiteral(": ") + f.errorString());
        return false;
    }
    bytes = f.readAll();
    return true;
}

// Writes the shortest decimal text that reads back as the same double (std::to_chars without a
// precision), for example "0.1" for 0.1.
void appendNumber(std::string &out, double v)
{
    if (!std::isfinite(v))
        v = 0; // a spreadsheet cell cannot hold inf/NaN
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// 16 bytes hold any int together with its sign.
void appendInt(std::string &out, int v)
{
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// XML text content: escapes markup and drops the control characters XML cannot carry.
void appendEscaped(std::string &out, const std::string &text)
{
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters other than tab, LF and CR are not allowed in XML 1.0, so they are
            // dropped instead of escaped.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                break;
            out += ch;
        }
    }
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_xHHHH_" at `i`: the escape spreadsheet strings use for characters XML cannot carry.
bool isXEscape(const std::string &t, size_t i)
{
    // Needs seven characters from i: '_', 'x', four hex digits and a closing '_'.
    return i + 6 < t.size() && t[i] == '_' && t[i + 1] == 'x' && isHexDigit(t[i + 2]) && isHexDigit(t[i + 3])
           && isHexDigit(t[i + 4]) && isHexDigit(t[i + 5]) && t[i + 6] == '_';
}

// Cell text: as appendEscaped, and a literal "_xHHHH_" keeps its meaning by escaping its
// underscore ("_x005F_xHHHH_"); a reader would otherwise turn it into a character.
void appendCellText(std::string &out, const std::string &text)
{
    // Walks to each literal escape. The text before it is written escaped, then "_x005F_" stands
    // in for its underscore, and from skips past that underscore. Example: "a_x0041_" is written
    // as "a_x005F_x0041_".
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isXEscape(text, i))
            continue;
        appendEscaped(out, text.substr(from, i - from));
        out += "_x005F_";
        from = i + 1;
    }
    appendEscaped(out, text.substr(from));
}

// The reverse: "_xHHHH_" becomes its character.
std::string decodeXEscapes(const std::string &text)
{
    // Text without "_x" cannot hold an escape and is returned as it is.
    if (text.find("_x") == std::string::npos)
        return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isXEscape(text, i)) {
            out += text[i];
            continue;
        }
        // Four hex digits give a code point up to 0xFFFF, which is encoded as one to three UTF-8
        // bytes. Example: "_x0041_" becomes "A".
        const unsigned cp = unsigned(std::stoul(text.substr(i + 2, 4), nullptr, 16));
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        // Skips the rest of the seven-character escape; the loop's ++i covers its first character.
        i += 6;
    }
    return out;
}

// Converts a column index from 0 to letters in bijective base 26: 0 gives A, 25 gives Z, 26 gives
// AA and 27 gives AB. At most four letters are produced.
void appendColumnName(std::string &out, int col)
{
    char buf[4];
    int n = 0;
    int c = col + 1;
    while (c > 0 && n < 4) {
        const int rem = (c - 1) % 26;
        buf[n++] = char('A' + rem);
        c = (c - 1) / 26;
    }
    while (n > 0)
        out += buf[--n];
}

// Serializes a node without indentation, so the text and the spacing between elements stay as the
// document holds them.
std::string nodeXml(const pugi::xml_node &n)
{
    struct Writer : pugi::xml_writer
    {
        std::string s;
        void write(const void *data, size_t size) override { s.append(static_cast<const char *>(data), size); }
    } w;
    n.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(w.s);
}

// The workbook recalculates every formula when it is opened (calcPr fullCalcOnLoad), and the
// calculation chain of the template, which lists formula cells that may now hold values, goes.
bool markForRecalculation(ZipEntries &entries, const std::string &workbookPart, QString *error)
{
    const QString bad = tr("Поврежден шаблон отчета: ");
    auto wb = entries.find(workbookPart);
    pugi::xml_document doc;
    // A missing or unparsable workbook part is an error here. The relationship and content-type
    // parts below are left as they are when they cannot be read.
    if (wb == entries.end() || !loadXml(doc, wb->second, pugi::parse_default | pugi::parse_declaration)) {
        setError(error, bad + tr("описание книги."));
        return false;
    }
    pugi::xml_node book = child(doc, "workbook");
    pugi::xml_node calc = child(book, "calcPr");
    if (!calc) {
        // The new calcPr takes the root's prefix, so it lands in the same namespace as its
        // siblings.
        std::string prefix;
        if (const char *colon = std::strchr(book.name(), ':'))
            prefix.assign(book.name(), size_t(colon - book.name() + 1));
        // calcPr follows sheets, functionGroups, externalReferences and definedNames.
        pugi::xml_node after;
        for (pugi::xml_node n = book.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element
                && (isNamed(n, "sheets") || isNamed(n, "functionGroups") || isNamed(n, "externalReferences")
                    || isNamed(n, "definedNames")))
                after = n;
        const std::string name = prefix + "calcPr";
        // When none of those elements is present, calcPr is appended at the end of the workbook
        // element.
        calc = after ? book.insert_child_after(name.c_str(), after) : book.append_child(name.c_str());
    }
    (calc.attribute("fullCalcOnLoad") ? calc.attribute("fullCalcOnLoad") : calc.append_attribute("fullCalcOnLoad"))
        .set_value("1");
    // The whole workbook part is written back with fullCalcOnLoad set to 1, whether or not calcPr
    // existed before.
    wb->second = QByteArray::fromStdString(nodeXml(doc));

    // The calculation chain: its part, the workbook's relationship to it, its content type.
    const size_t slash = workbookPart.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : workbookPart.substr(0, slash + 1);
    const std::string relsName = dir + "_rels/" + workbookPart.substr(dir.size()) + ".rels";
    std::vector<std::string> chains;
    if (auto rels = entries.find(relsName); rels != entries.end()) {
        pugi::xml_document rdoc;
        if (loadXml(rdoc, rels->second, pugi::parse_default | pugi::parse_declaration)) {
            pugi::xml_node root = child(rdoc, "Relationships");
            // next is taken before any removal, because a removed node no longer leads to its
            // sibling.
            for (pugi::xml_node r = root.first_child(); r;) {
                const pugi::xml_node next = r.next_sibling();
                const std::string type = r.attribute("Type").value();
                if (type.size() >= 10 && type.compare(type.size() - 10, 10, "/calcChain") == 0) {
                    chains.push_back(resolvePart(dir, r.attribute("Target").value()));
                    root.remove_child(r);
                }
                r = next;
            }
            if (!chains.empty())
                rels->second = QByteArray::fromStdString(nodeXml(rdoc));
        }
    }
    // With no calcChain relationship, the package keeps its parts and content types as they are.
    if (chains.empty())
        return true;
    for (const std::string &part : chains)
        entries.erase(part);
    // The Override entries of the removed parts are dropped too, so the content types name no part
    // that is gone.
    if (auto ct = entries.find("[Content_Types].xml"); ct != entries.end()) {
        pugi::xml_document cdoc;
        if (loadXml(cdoc, ct->second, pugi::parse_default | pugi::parse_declaration)) {
            pugi::xml_node types = child(cdoc, "Types");
            for (pugi::xml_node o = types.first_child(); o;) {
                const pugi::xml_node next = o.next_sibling();
                if (isNamed(o, "Override")
                    && std::find(chains.begin(), chains.end(), resolvePart("", o.attribute("PartName").value()))
                           != chains.end())
                    types.remove_child(o);
                o = next;
            }
            ct->second = QByteArray::fromStdString(nodeXml(cdoc));
        }
    }
    return true;
}

// A worksheet's XML as the writer reworks it: the root, the rows' element, the prefix the sheet's
// elements carry ("x:" in a "<x:worksheet>", none usually) and the template's column styles.
struct SheetXml
{
    pugi::xml_document doc;
    pugi::xml_node ws, data;
    std::string prefix;
    // colStyle[i] is the style of column i (from 0), or -1 where <cols> sets none.
    std::vector<int> colStyle;
};

// Fills sheet from source; every failure reports the same text, bad.
bool loadSheetXml(const QByteArray &source, SheetXml &sheet, const QString &bad, QString *error)
{
    if (!loadXml(sheet.doc, source, pugi::parse_default | pugi::parse_declaration)) {
        setError(error, bad);
        return false;
    }
    sheet.ws = child(sheet.doc, "worksheet");
    sheet.data = child(sheet.ws, "sheetData");
    if (!sheet.ws || !sheet.data) {
        setError(error, bad);
        return false;
    }
    // The prefix is taken from sheetData and includes its colon, for example "x:".
    if (const char *colon = std::strchr(sheet.data.name(), ':'))
        sheet.prefix.assign(sheet.data.name(), size_t(colon - sheet.data.name() + 1));
    for (pugi::xml_node c = child(child(sheet.ws, "cols"), "col"); c; c = c.next_sibling()) {
        if (!isNamed(c, "col") || !c.attribute("style"))
            continue;
        // Example: <col min="2" max="4" style="5"/> sets colStyle[1..3] to 5 and grows the vector
        // to four entries, leaving colStyle[0] at -1. Both ends are clamped to the sheet's
        // columns, and max never falls below min.
        const int lo = std::clamp(c.attribute("min").as_int(), 1, kMaxSheetCols);
        const int hi = std::clamp(c.attribute("max").as_int(), lo, kMaxSheetCols);
        if (size_t(hi) > sheet.colStyle.size())
            sheet.colStyle.resize(size_t(hi), -1);
        for (int i = lo; i <= hi; ++i)
            sheet.colStyle[size_t(i - 1)] = c.attribute("style").as_int();
    }
    return true;
}

// The number (from 0) of a template row that follows the row before `nextRow`; -1 when it is out
// of the sheet or not after the rows before it.
int templateRowNumber(const pugi::xml_node &r, int nextRow)
{
    // Rows without r take the next number; r counts from 1 in the XML. Example: after a row with
    // r="3" (number 2), a row with no r is number 3, and a row with r="2" gives -1.
    const int row = r.attribute("r") ? r.attribute("r").as_int() - 1 : nextRow;
    return row < nextRow || row >= kMaxSheetRows ? -1 : row;
}

// One template cell: its column, its style index (-1 without s) and its XML with the r attribute
// included.
struct TemplateCell
{
    int col;
    int style;
    std::string xml;
};

struct TemplateRow
{
    int row = -1;
    int style = -1; // -1 unless the row carries a custom format
    std::string attrs; // the row's attributes but its number and spans, as XML
    std::vector<TemplateCell> cells; // by column
};

// Reads template row `r` (number `row`); false when a cell names another row or no cell at all.
bool readTemplateRow(const pugi::xml_node &r, int row, TemplateRow &t)
{
    t.row = row;
    // s counts as the row's style only when customFormat is true.
    t.style = r.attribute("customFormat").as_bool() ? r.attribute("s").as_int(-1) : -1;
    for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute()) {
        // spans is left out, because the written cells can reach columns that it does not list.
        if (std::strcmp(a.name(), "r") == 0 || std::strcmp(a.name(), "spans") == 0)
            continue;
        t.attrs += ' ';
        t.attrs += a.name();
        t.attrs += "=\"";
        appendEscaped(t.attrs, a.value());
        t.attrs += '"';
    }
    int nextCol = 0;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || !isNamed(c, "c"))
            continue;
        CellRef ref{row, nextCol};
        // A cell reference that cannot be read, or that lies in another row, fails the whole
        // template.
        if (c.attribute("r") && (!parseCellRef(QString::fromUtf8(c.attribute("r").value()), ref) || ref.row != row))
            return false;
        nextCol = ref.col + 1;
        // A cell without r would follow whatever cell comes before it. Giving it r keeps it at its
        // column once written cells are placed around it.
        if (!c.attribute("r"))
            c.prepend_attribute("r").set_value(cellRefText(row, ref.col).toUtf8().constData());
        t.cells.push_back({ref.col, c.attribute("s").as_int(-1), nodeXml(c)});
    }
    // Sorted by column so that rendering can merge these cells with the writes.
    std::sort(t.cells.begin(), t.cells.end(), [](const TemplateCell &a, const TemplateCell &b) { return a.col < b.col; });
    return true;
}

// The style of a written cell: the template cell's, else its row's own format, else its column's.
int writtenCellStyle(const TemplateCell *tcell, int rowStyle, const std::vector<int> &colStyle, int col)
{
    if (tcell)
        return tcell->style;
    if (rowStyle >= 0)
        return rowStyle;
    return size_t(col) < colStyle.size() ? colStyle[size_t(col)] : -1;
}

// Row and cell markup under the sheet's prefix. Every element of a cell carries it: a reader drops
// <v> or <is> outside the spreadsheet namespace of a "<x:worksheet>".
struct CellMarkup
{
    // vOpen starts with ">" because it also closes the <c> start tag.
    explicit CellMarkup(const std::string &prefix)
        : rowTag("<" + prefix + "row r=\""), rowEnd("</" + prefix + "row>"), cTag("<" + prefix + "c r=\""),
          cEnd("</" + prefix + "c>"), vOpen("><" + prefix + "v>"), vClose("</" + prefix + "v>"),
          isOpen("<" + prefix + "is><" + prefix + "t"), isClose("</" + prefix + "t></" + prefix + "is>")
    {
    }
    const std::string rowTag, rowEnd, cTag, cEnd, vOpen, vClose, isOpen, isClose;
};

// One written cell.
void appendCell(std::string &out, const CellMarkup &m, int row, int col, int style, const CellValue &v)
{
    // Example: row 0, column 1, style 3 and the number 2.5 give <c r="B1" s="3"><v>2.5</v></c>
    // when there is no prefix.
    out += m.cTag;
    appendColumnName(out, col);
    appendInt(out, row + 1);
    out += '"';
    if (style >= 0) {
        out += " s=\"";
        appendInt(out, style);
        out += '"';
    }
    if (v.isNumber()) {
        out += m.vOpen;
        appendNumber(out, v.number);
        out += m.vClose;
        out += m.cEnd;
    } else if (v.isText()) {
        // Text goes inline (inlineStr), so the shared-strings part never has to change.
        out += " t=\"inlineStr\">";
        out += m.isOpen;
        // Leading or trailing whitespace needs xml:space="preserve" for readers to keep it.
        if (!v.text.empty()
            && (std::isspace(static_cast<unsigned char>(v.text.front())) || std::isspace(static_cast<unsigned char>(v.text.back()))))
            out += " xml:space=\"preserve\"";
        out += '>';
        appendCellText(out, v.text);
        out += m.isClose;
        out += m.cEnd;
    } else {
        // An empty value keeps only the cell and its style, for example <c r="B1" s="3"/>.
        out += "/>";
    }
}

// Sets the sheet's used range, adding its <dimension> where the template has none.
void setDimension(SheetXml &sheet, CellRef lo, CellRef hi)
{
    pugi::xml_node dim = child(sheet.ws, "dimension");
    if (!dim) {
        const std::string dimName = sheet.prefix + "dimension";
        pugi::xml_node sheetPr = child(sheet.ws, "sheetPr");
        // dimension follows sheetPr in a worksheet; when there is no sheetPr, it becomes the first
        // child.
        dim = sheetPr ? sheet.ws.insert_child_after(dimName.c_str(), sheetPr) : sheet.ws.prepend_child(dimName.c_str());
    }
    const QString ref = cellRefText(lo.row, lo.col) + QLatin1Char(':') + cellRefText(hi.row, hi.col);
    (dim.attribute("ref") ? dim.attribute("ref") : dim.append_attribute("ref")).set_value(ref.toUtf8().constData());
}

// The sheet's XML with its rows taken out, and where in it they go back. Everything else of the
// sheet stays as it was.
bool sheetFrame(SheetXml &sheet, std::string &frame, size_t &at)
{
    // Empties sheetData and serializes the sheet once. The caller splices the rows into the
    // returned text at `at`, so no row is ever built as a DOM node.
    while (sheet.data.first_child())
        sheet.data.remove_child(sheet.data.first_child());
    sheet.data.append_child(pugi::node_pcdata).set_value(kRowsMarker);
    frame = nodeXml(sheet.doc);
    at = frame.find(kRowsMarker);
    return at != std::string::npos;
}

} // namespace

// ---------------------------------------------------------------------------------------------

QString CellValue::toString() const
{
    // Numbers use the same text as written cells, so a non-finite number reads as "0".
    switch (kind) {
    case Kind::Empty: return {};
    case Kind::Text: return QString::fromStdString(text);
    case Kind::Number: {
        std::string s;
        appendNumber(s, number);
        return QString::fromStdString(s);
    }
    }
    return {};
}

bool CellValue::operator==(const CellValue &o) const
{
    // Values of different kinds are never equal; two empty values are equal.
    if (kind != o.kind)
        return false;
    if (kind == Kind::Number)
        return number == o.number;
    if (kind == Kind::Text)
        return text == o.text;
    return true;
}

bool parseCellRef(QStringView text, CellRef &ref)
{
    // Accepts an optional '$' before the letters and before the digits. Example: "$B$12" gives row
    // 11 and column 1.
    qsizetype i = 0;
    if (i < text.size() && text[i] == QLatin1Char('$'))
        ++i;
    int col = 0;
    int letters = 0;
    while (i < text.size() && text[i].isLetter() && text[i].unicode() < 0x80) {
        col = col * 26 + (text[i].toUpper().unicode() - 'A' + 1);
        ++i;
        // Only ASCII letters and digits count, and a lower-case letter reads as upper case. A
        // fourth letter or an eighth digit fails at once, which keeps col and row far from
        // overflow.
        if (++letters > 3)
            return false;
    }
    if (letters == 0)
        return false;
    if (i < text.size() && text[i] == QLatin1Char('$'))
        ++i;
    qint64 row = 0;
    int digits = 0;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80) {
        row = row * 10 + (text[i].unicode() - '0');
        ++i;
        if (++digits > 7)
            return false;
    }
    // Trailing text, row 0 and anything beyond kMaxSheetRows or kMaxSheetCols are refused.
    if (digits == 0 || i != text.size() || row < 1 || row > kMaxSheetRows || col > kMaxSheetCols)
        return false;
    ref.row = int(row - 1);
    ref.col = col - 1;
    return true;
}

QString columnName(int col)
{
    std::string s;
    appendColumnName(s, col);
    return QString::fromLatin1(s.c_str());
}

QString cellRefText(int row, int col) { return columnName(col) + QString::number(row + 1); }

// Example: "C5:A2" gives first A2 and last C5. Rows and columns are swapped independently, so
// "A5:C2" also gives A2 and C5.
bool parseRange(QStringView text, CellRef &first, CellRef &last)
{
    const QStringView t = text.trimmed();
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        if (!parseCellRef(t, first))
            return false;
        last = first;
        return true;
    }
    if (!parseCellRef(t.left(colon).trimmed(), first) || !parseCellRef(t.mid(colon + 1).trimmed(), last))
        return false;
    if (last.row < first.row)
        std::swap(first.row, last.row);
    if (last.col < first.col)
        std::swap(first.col, last.col);
    return true;
}

// ---------------------------------------------------------------------------------------------

bool readZip(const QByteArray &archive, ZipEntries &entries, QString *error, qint64 maxTotal)
{
    const QString bad = tr("Файл не является книгой Excel (.xlsx/.xltx): ");
    // entries is emptied first and again on failure, so a failed read leaves no partial result.
    entries.clear();
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The buffer source reads the archive's bytes in place and does not free them (freep 0), so
    // archive must outlive the zip handle.
    zip_source_t *src = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &zerr);
    if (!src) {
        zip_error_fini(&zerr);
        setError(error, bad + tr("не удается прочитать архив."));
        return false;
    }
    zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &zerr);
    if (!za) {
        // zip_open_from_source failed, so the source still belongs to this code and is freed here.
        zip_source_free(src);
        zip_error_fini(&zerr);
        setError(error, bad + tr("это не zip-архив или архив поврежден."));
        return false;
    }
    zip_error_fini(&zerr);
    bool ok = true;
    qint64 total = 0;
    // Every entry is read whole. maxTotal bounds the sum of uncompressed bytes over all entries,
    // not each entry on its own.
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            ok = false;
            break;
        }
        std::string name = st.name;
        if (!name.empty() && name.back() == '/')
            continue; // a folder entry
        zip_file_t *zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!zf) {
            ok = false;
            break;
        }
        QByteArray data;
        // Reads go 64 KiB at a time, and the limit is checked before the bytes are kept.
        char buf[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            total += n;
            if (total > maxTotal) {
                ok = false;
                break;
            }
            data.append(buf, qsizetype(n));
        }
        zip_fclose(zf);
        // If two entries share a name, the one read last is kept.
        if (ok)
            entries[name] = std::move(data);
    }
    zip_close(za); // read-only: frees the archive and its source
    if (!ok) {
        entries.clear();
        // The message tells an oversized archive apart from a damaged one.
        setError(error, total > maxTotal ? bad + tr("архив слишком велик.") : bad + tr("архив поврежден."));
    }
    return ok;
}

namespace {

// Builds an archive in memory: the entries (those named in `first` first, in that order), then,
// when `extraName` is given, one part read through `extraSource`. Returns the archive's source
// (the caller frees it), or null with `error` set.
zip_source_t *buildZip(const ZipEntries &entries, const std::vector<std::string> &first, int level, QString *error,
                       const std::string &extraName = {}, zip_source_callback extraSource = nullptr,
                       void *extraState = nullptr)
{
    const QString failed = tr("Не удается собрать книгу Excel: ");
    zip_error_t zerr;
    zip_error_init(&zerr);
    // An empty in-memory buffer source receives the written archive.
    zip_source_t *out = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    if (!out) {
        zip_error_fini(&zerr);
        setError(error, failed + tr("нет памяти."));
        return nullptr;
    }
    // The extra reference keeps the buffer alive through zip_close, so the caller can read the
    // finished archive from it and must free it afterwards.
    zip_source_keep(out);
    zip_t *za = zip_open_from_source(out, ZIP_TRUNCATE, &zerr);
    zip_error_fini(&zerr);
    if (!za) {
        zip_source_free(out);
        setError(error, failed + tr("нет памяти."));
        return nullptr;
    }
    // Adds one part, deflated at the level clamped to 1..9. A null source or a failed add returns
    // false; after a failed add the source is freed here, because the archive did not take it.
    auto add = [&](const std::string &name, zip_source_t *s) {
        if (!s)
            return false;
        // ZIP_FL_OVERWRITE replaces an entry of the same name instead of failing.
        const zip_int64_t idx = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(s);
            return false;
        }
        zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(std::clamp(level, 1, 9)));
        return true;
    };
    bool ok = true;
    // The named parts go first in the given order, then every other entry in ZipEntries' iteration
    // order.
    for (const std::string &name : first)
        if (auto it = entries.find(name); ok && it != entries.end())
            ok = add(name, zip_source_buffer(za, it->second.constData(), zip_uint64_t(it->second.size()), 0));
    for (const auto &e : entries)
        if (ok && std::find(first.begin(), first.end(), e.first) == first.end())
            ok = add(e.first, zip_source_buffer(za, e.second.constData(), zip_uint64_t(e.second.size()), 0));
    if (ok && !extraName.empty())
        ok = add(extraName, zip_source_function(za, extraSource, extraState));
    // zip_close does the actual writing. If it fails the libzip message is shown, and after a
    // failed add a generic one is shown; zip_discard then drops the handle and the kept buffer is
    // freed.
    if (!ok || zip_close(za) != 0) {
        setError(error, ok ? failed + QString::fromUtf8(zip_strerror(za)) : failed + tr("ошибка архива."));
        zip_discard(za);
        zip_source_free(out);
        return nullptr;
    }
    return out;
}

} // namespace

bool writeZip(const ZipEntries &entries, const std::vector<std::string> &first, QByteArray &archive,
              QString *error, int level)
{
    zip_source_t *out = buildZip(entries, first, level, error);
    if (!out)
        return false;
    // The finished buffer is opened, its size is found by seeking to the end, and it is read into
    // archive in one piece.
    bool ok = zip_source_open(out) == 0;
    if (ok) {
        zip_source_seek(out, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(out);
        zip_source_seek(out, 0, SEEK_SET);
        // A failed tell gives a negative size; the array is then left empty and ok fails.
        archive.resize(qsizetype(std::max<zip_int64_t>(size, 0)));
        ok = size >= 0 && zip_source_read(out, archive.data(), zip_uint64_t(size)) == size;
        zip_source_close(out);
    }
    zip_source_free(out);
    if (!ok)
        setError(error, tr("Не удается собрать книгу Excel: ") + tr("ошибка архива."));
    return ok;
}

// ---------------------------------------------------------------------------------------------

Workbook::Workbook() = default;
Workbook::~Workbook() = default;

bool Workbook::open(const QString &path, QString *error)
{
    QByteArray bytes;
    if (!readFileBytes(path, bytes, error))
        return false;
    return openBytes(bytes, error);
}

bool Workbook::openBytes(const QByteArray &archive, QString *error)
{
    // State is reset first, so after a failed open the workbook reads as not open, and addWrite
    // and save refuse.
    m_entries.clear();
    m_sheets.clear();
    m_current = 0;
    ZipEntries entries;
    if (!readZip(archive, entries, error))
        return false;
    std::vector<SheetEntry> sheets;
    std::string workbookPart;
    if (!resolveSheets(entries, sheets, workbookPart, error))
        return false;
    // A template opened for a new workbook: its content type becomes a workbook's.
    if (auto ct = entries.find("[Content_Types].xml"); ct != entries.end()) {
        pugi::xml_document doc;
        if (!loadXml(doc, ct->second, pugi::parse_default | pugi::parse_declaration)) {
            setError(error, tr("Файл не является книгой Excel (.xlsx/.xltx): повреждены типы содержимого."));
            return false;
        }
        bool changed = false;
        for (pugi::xml_node o = child(doc, "Types").first_child(); o; o = o.next_sibling()) {
            // Only the Override of the main workbook part is changed; parts with other content
            // types stay as they are.
            if (std::strcmp(o.attribute("ContentType").value(), kTemplateType) == 0
                && resolvePart("", o.attribute("PartName").value()) == workbookPart) {
                o.attribute("ContentType").set_value(kWorkbookType);
                changed = true;
            }
        }
        if (changed)
            ct->second = QByteArray::fromStdString(nodeXml(doc));
    }
    for (const SheetEntry &s : sheets)
        m_sheets.push_back({s.name, s.part, {}});
    // The members are set only after every check has passed.
    m_entries = std::move(entries);
    m_workbookPart = workbookPart;
    return true;
}

QStringList Workbook::sheetNames() const
{
    QStringList names;
    for (const Sheet &s : m_sheets)
        names << s.name;
    return names;
}

bool Workbook::selectSheet(int number, QString *error)
{
    // Sheets are numbered from 1 in tab order; later writes go to the chosen sheet.
    if (number < 1 || number > int(m_sheets.size())) {
        setError(error, tr("В шаблоне отчета нет листа ") + QString::number(number) + QLatin1Char('.'));
        return false;
    }
    m_current = number - 1;
    return true;
}

bool Workbook::addWrite(const QString &range, Write w, QString *error)
{
    if (m_sheets.empty()) {
        setError(error, tr("Книга Excel не открыта."));
        return false;
    }
    if (!parseRange(range, w.first, w.last)) {
        setError(error, tr("Неверный диапазон ячеек \"") + range + QStringLiteral("\"."));
        return false;
    }
    // Example: "A1:C10" covers 10 x 3 = 30 cells. qint64 keeps the product of two sheet-wide spans
    // from overflowing.
    const qint64 cells = qint64(w.last.row - w.first.row + 1) * qint64(w.last.col - w.first.col + 1);
    if (cells > kMaxWriteCells) {
        setError(error, tr("Слишком большой диапазон ячеек \"") + range + tr("\": больше ")
                            + QString::number(kMaxWriteCells) + tr(" ячеек."));
        return false;
    }
    // Writes are only collected here. Their order matters, because at render time a later write to
    // the same cell wins.
    m_sheets[size_t(m_current)].writes.push_back(std::move(w));
    return true;
}

bool Workbook::writeValue(const QString &range, const CellValue &value, QString *error)
{
    Write w;
    w.value = value;
    return addWrite(range, std::move(w), error);
}

bool Workbook::writeBlock(const QString &range, CellGrid grid, QString *error)
{
    Write w;
    // The grid is shared read-only, so copies of the Write do not copy its cells.
    w.grid = std::make_shared<const CellGrid>(std::move(grid));
    return addWrite(range, std::move(w), error);
}

// Rebuilds one sheet's rows from its template rows and its writes; everything outside sheetData
// comes from the template as it was.
bool Workbook::renderSheet(const Sheet &sheet, QByteArray &xml, QString *error) const
{
    const QString bad = tr("Поврежден лист \"") + sheet.name + tr("\" шаблона отчета.");
    const QByteArray &source = m_entries.at(sheet.part);
    SheetXml sx;
    if (!loadSheetXml(source, sx, bad, error))
        return false;

    // The template's rows and cells.
    std::vector<TemplateRow> trows;
    int nextRow = 0;
    // Template rows must have strictly increasing numbers; a row out of order or beyond the sheet
    // fails the render.
    for (pugi::xml_node r = sx.data.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || !isNamed(r, "row"))
            continue;
        TemplateRow row;
        const int number = templateRowNumber(r, nextRow);
        if (number < 0 || !readTemplateRow(r, number, row)) {
            setError(error, bad);
            return false;
        }
        nextRow = number + 1;
        trows.push_back(std::move(row));
    }

    // Rows to visit: the template's and every written range's, merged.
    std::vector<std::pair<int, int>> spans;
    for (const TemplateRow &r : trows)
        spans.emplace_back(r.row, r.row);
    for (const Write &w : sheet.writes)
        spans.emplace_back(w.first.row, w.last.row);
    std::sort(spans.begin(), spans.end());
    // Example: template rows 0 and 1 and a write over rows 3..5 give spans (0,0), (1,1) and (3,5),
    // which merge to (0,1) and (3,5); row 2 is never visited.
    std::vector<std::pair<int, int>> merged;
    for (const auto &s : spans) {
        if (!merged.empty() && s.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }

    // A capacity guess of the template's size plus about 28 bytes per grid cell, which spares
    // regrowth of a large string.
    size_t estimate = size_t(source.size()) + 256;
    for (const Write &w : sheet.writes)
        if (w.grid)
            estimate += size_t(w.grid->rows()) * size_t(w.grid->cols()) * 28;
    std::string out;
    out.reserve(estimate);

    // The used range of the rendered rows, for the sheet's dimension.
    int minRow = kMaxSheetRows, minCol = kMaxSheetCols, maxRow = -1, maxCol = -1;
    struct Item
    {
        int col;
        int src; // -1 template cell, otherwise the write's index
        int idx; // template cell index
    };
    std::vector<Item> items;
    std::vector<int> active;
    size_t ti = 0;
    const CellMarkup markup(sx.prefix);
    for (const auto &span : merged) {
        for (int r = span.first; r <= span.second; ++r) {
            const TemplateRow *trow = nullptr;
            // Rows are visited in increasing order, so ti only moves forward through the sorted
            // template rows.
            while (ti < trows.size() && trows[ti].row < r)
                ++ti;
            if (ti < trows.size() && trows[ti].row == r)
                trow = &trows[ti];
            active.clear();
            // Every write that covers row r is active for it, in the order the writes were added.
            for (size_t w = 0; w < sheet.writes.size(); ++w)
                if (sheet.writes[w].first.row <= r && r <= sheet.writes[w].last.row)
                    active.push_back(int(w));
            items.clear();
            if (trow)
                for (size_t c = 0; c < trow->cells.size(); ++c)
                    items.push_back({trow->cells[c].col, -1, int(c)});
            for (const int w : active)
                for (int c = sheet.writes[size_t(w)].first.col; c <= sheet.writes[size_t(w)].last.col; ++c)
                    items.push_back({c, w, -1});
            // Template cells come first and the writes follow in write order. The stable sort
            // keeps that order within a column, so the last item of a column is the one written. A
            // template row with no writes is already sorted.
            if (!trow || !active.empty())
                std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.col < b.col; });

            const size_t rowStart = out.size();
            out += markup.rowTag;
            appendInt(out, r + 1);
            out += '"';
            if (trow)
                out += trow->attrs;
            out += '>';
            bool anyCell = false;
            // Each pass takes all items of one column; tcell records the template cell among them,
            // so a written value keeps its style.
            for (size_t i = 0; i < items.size();) {
                size_t j = i;
                const Item *tcell = nullptr;
                while (j < items.size() && items[j].col == items[i].col) {
                    if (items[j].src < 0)
                        tcell = &items[j];
                    ++j;
                }
                const Item &last = items[j - 1];
                const int col = last.col;
                i = j;
                // No write reaches this column, so the template cell's XML is copied unchanged.
                if (last.src < 0) {
                    out += trow->cells[size_t(last.idx)].xml;
                } else {
                    const Write &w = sheet.writes[size_t(last.src)];
                    static const CellValue empty;
                    const CellValue *v = &w.value;
                    if (w.grid) {
                        const int gr = r - w.first.row, gc = col - w.first.col;
                        // A grid smaller than its range leaves the rest of the range empty.
                        // Example: a 2 x 2 grid over A1:C3 writes A1:B2 and treats the other five
                        // cells as empty.
                        v = gr < w.grid->rows() && gc < w.grid->cols() ? &w.grid->at(gr, gc) : &empty;
                    }
                    // An empty value over a template cell still writes an empty cell in that
                    // cell's style, which clears the template's value.
                    if (v->isEmpty() && !tcell)
                        continue; // nothing to keep: no cell at all
                    const int style = writtenCellStyle(tcell ? &trow->cells[size_t(tcell->idx)] : nullptr,
                                                       trow ? trow->style : -1, sx.colStyle, col);
                    appendCell(out, markup, r, col, style, *v);
                }
                anyCell = true;
                minCol = std::min(minCol, col);
                maxCol = std::max(maxCol, col);
            }
            // A template row stays even with no cells, and keeps its own attributes.
            if (!anyCell && !trow) {
                out.resize(rowStart); // a written row that stayed empty
                continue;
            }
            out += markup.rowEnd;
            minRow = std::min(minRow, r);
            maxRow = std::max(maxRow, r);
        }
    }

    // Replace the rows, fix the used range, keep everything else of the sheet as it was.
    if (maxRow >= 0)
        setDimension(sx, {minRow, minCol}, {maxRow, maxCol});
    std::string frame;
    size_t at = 0;
    if (!sheetFrame(sx, frame, at)) {
        setError(error, bad);
        return false;
    }
    std::string result;
    result.reserve(frame.size() + out.size());
    result.append(frame, 0, at);
    result += out;
    // The marker's own text is skipped, so only the rendered rows stand where it was.
    result.append(frame, at + std::strlen(kRowsMarker), std::string::npos);
    xml = QByteArray::fromStdString(result);
    return true;
}

// Copies all entries and replaces each sheet that has writes with its rendering. The recalculation
// mark is added when a sheet changed or when changing is true; otherwise the parts stay as read.
bool Workbook::renderedEntries(ZipEntries &entries, bool changing, QString *error) const
{
    entries = m_entries;
    bool changed = changing;
    for (const Sheet &s : m_sheets) {
        if (s.writes.empty())
            continue;
        QByteArray xml;
        if (!renderSheet(s, xml, error))
            return false;
        entries[s.part] = std::move(xml);
        changed = true;
    }
    return !changed || markForRecalculation(entries, m_workbookPart, error);
}

bool Workbook::saveToBytes(QByteArray &archive, QString *error) const
{
    if (m_sheets.empty()) {
        setError(error, tr("Книга Excel не открыта."));
        return false;
    }
    ZipEntries entries;
    if (!renderedEntries(entries, false, error))
        return false;
    // The content types and the package relationships go first in the archive.
    return writeZip(entries, {"[Content_Types].xml", "_rels/.rels"}, archive, error, m_level);
}

bool Workbook::save(const QString &path, QString *error) const
{
    QByteArray bytes;
    if (!saveToBytes(bytes, error))
        return false;
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves any earlier file at path as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        setError(error, tr("Не удается записать файл ") + path + QStringLiteral(": ") + f.errorString());
        return false;
    }
    // A short write counts as a failure, just like a failed commit.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        setError(error, tr("Не удается записать файл ") + path + QStringLiteral(": ") + f.errorString());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

bool WorkbookReader::open(const QString &path, QString *error)
{
    QByteArray bytes;
    if (!readFileBytes(path, bytes, error))
        return false;
    return openBytes(bytes, error);
}

namespace {

std::string itemText(const pugi::xml_node &si)
{
    // Plain <t>, or rich text runs <r><t>; phonetic runs (<rPh>) are not part of the value.
    std::string s;
    for (pugi::xml_node n = si.first_child(); n; n = n.next_sibling()) {
        if (isNamed(n, "t"))
            s += n.text().get();
        else if (isNamed(n, "r"))
            s += child(n, "t").text().get();
    }
    // Escapes are decoded after the runs have been joined.
    return decodeXEscapes(s);
}

} // namespace

bool WorkbookReader::openBytes(const QByteArray &archive, QString *error)
{
    m_sheets.clear();
    // m_sheets is cleared above, so any failure leaves the reader with no sheets.
    if (!readZip(archive, m_entries, error))
        return false;
    std::vector<SheetEntry> sheets;
    std::string workbookPart;
    if (!resolveSheets(m_entries, sheets, workbookPart, error))
        return false;
    std::vector<std::string> shared;
    // Shared strings come from the fixed part name. An unreadable part leaves the list empty, and
    // shared-string cells then stay empty.
    if (auto it = m_entries.find("xl/sharedStrings.xml"); it != m_entries.end()) {
        pugi::xml_document doc;
        if (loadXml(doc, it->second))
            for (pugi::xml_node si = child(child(doc, "sst"), "si"); si; si = si.next_sibling())
                if (isNamed(si, "si"))
                    shared.push_back(itemText(si));
    }
    for (const SheetEntry &s : sheets) {
        Sheet sheet;
        sheet.name = s.name;
        pugi::xml_document doc;
        if (!loadXml(doc, m_entries.at(s.part))) {
            setError(error, tr("Поврежден лист \"") + s.name + QStringLiteral("\"."));
            return false;
        }
        int nextRow = 0;
        for (pugi::xml_node r = child(child(child(doc, "worksheet"), "sheetData"), "row"); r; r = r.next_sibling()) {
            if (!isNamed(r, "row"))
                continue;
            // Rows without r follow the previous row, and cells without r follow the previous
            // cell.
            const int row = r.attribute("r") ? r.attribute("r").as_int() - 1 : nextRow;
            nextRow = row + 1;
            int nextCol = 0;
            for (pugi::xml_node c = child(r, "c"); c; c = c.next_sibling()) {
                if (!isNamed(c, "c"))
                    continue;
                CellRef ref{row, nextCol};
                if (c.attribute("r"))
                    parseCellRef(QString::fromUtf8(c.attribute("r").value()), ref);
                nextCol = ref.col + 1;
                Cell cell;
                cell.style = c.attribute("s").as_int(-1);
                const std::string t = c.attribute("t").value();
                pugi::xml_node v = child(c, "v");
                // t selects how the value is read: "s" indexes the shared strings, "inlineStr"
                // reads <is>, "str" and "e" take <v> as text, and any other type with a <v> is a
                // number. Example: t="s" with <v>2</v> takes the third shared string; an index
                // outside the list leaves the cell empty but keeps its style.
                if (t == "s") {
                    const int i = v.text().as_int(-1);
                    if (i >= 0 && size_t(i) < shared.size())
                        cell.value = CellValue::str(shared[size_t(i)]);
                } else if (t == "inlineStr") {
                    cell.value = CellValue::str(itemText(child(c, "is")));
                } else if (t == "str" || t == "e") {
                    cell.value = CellValue::str(std::string(v.text().get()));
                } else if (v) {
                    cell.value = CellValue::num(v.text().as_double());
                }
                // A later cell at the same position replaces an earlier one.
                sheet.cells[{ref.row, ref.col}] = std::move(cell);
            }
        }
        m_sheets.push_back(std::move(sheet));
    }
    return true;
}

QStringList WorkbookReader::sheetNames() const
{
    QStringList names;
    for (const Sheet &s : m_sheets)
        names << s.name;
    return names;
}

QStringList WorkbookReader::partNames() const
{
    QStringList names;
    for (const auto &e : m_entries)
        names << QString::fromStdString(e.first);
    return names;
}

// An unknown part name gives an empty array.
QByteArray WorkbookReader::part(const QString &name) const
{
    auto it = m_entries.find(name.toStdString());
    return it == m_entries.end() ? QByteArray() : it->second;
}

// sheet counts from 1, row and col from 0; a position without a cell reads as empty.
CellValue WorkbookReader::cell(int sheet, int row, int col) const
{
    if (sheet < 1 || sheet > int(m_sheets.size()))
        return {};
    const auto &cells = m_sheets[size_t(sheet - 1)].cells;
    auto it = cells.find({row, col});
    return it == cells.end() ? CellValue() : it->second.value;
}

CellValue WorkbookReader::cell(int sheet, const QString &ref) const
{
    CellRef r;
    return parseCellRef(ref, r) ? cell(sheet, r.row, r.col) : CellValue();
}

// Returns -1 for a bad sheet, an unreadable reference or no cell; a cell that has a style but no
// value still gives its style.
int WorkbookReader::cellStyle(int sheet, const QString &ref) const
{
    CellRef r;
    if (sheet < 1 || sheet > int(m_sheets.size()) || !parseCellRef(ref, r))
        return -1;
    const auto &cells = m_sheets[size_t(sheet - 1)].cells;
    auto it = cells.find({r.row, r.col});
    return it == cells.end() ? -1 : it->second.style;
}

// The lowest row and the rightmost column of non-empty cells, found separately, so the pair need
// not name a cell that holds a value; {-1, -1} when there is none.
CellRef WorkbookReader::lastCell(int sheet) const
{
    CellRef last{-1, -1};
    if (sheet < 1 || sheet > int(m_sheets.size()))
        return last;
    for (const auto &[pos, c] : m_sheets[size_t(sheet - 1)].cells) {
        if (c.value.isEmpty())
            continue;
        last.row = std::max(last.row, pos.first);
        last.col = std::max(last.col, pos.second);
    }
    return last;
}

} // namespace vnt

// ---------------------------------------------------------------------------------------------
// Streamed blocks

namespace vnt {

namespace {

// The sheet XML on its way into a temporary file, written in chunks of about a megabyte.
class ChunkedSink
{
public:
    // Reserves the chunk plus 64 KiB, so a row appended past the limit usually fits without
    // regrowth.
    explicit ChunkedSink(QIODevice &device) : m_device(device) { m_buf.reserve(kChunk + 65536); }
    std::string &buf() { return m_buf; }
    // Writes only once at least a chunk has gathered; returns true when nothing had to be written.
    bool maybeFlush() { return m_buf.size() < kChunk || flush(); }
    bool flush()
    {
        // The buffer is emptied even after a failed write, and the caller then stops with an
        // error.
        const bool ok = m_buf.empty() || m_device.write(m_buf.data(), qint64(m_buf.size())) == qint64(m_buf.size());
        m_buf.clear();
        return ok;
    }

private:
    static constexpr size_t kChunk = size_t(1) << 20;
    QIODevice &m_device;
    std::string m_buf;
};

// A zip source that reads a file through QFile (so any file name works on every platform). The
// size is known, so the archive needs no Zip64 records for it.
struct FileSourceState
{
    QFile *file = nullptr;
    qint64 size = 0;
    zip_error_t error;
};

// Serves libzip's reads of the sheet part from the temporary file: OPEN rewinds it, READ reads at
// most 1 GiB per call, STAT reports the size set before the archive is built, and SUPPORTS lists
// only these commands.
zip_int64_t fileSourceCallback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *st = static_cast<FileSourceState *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        if (st->file->seek(0))
            return 0;
        zip_error_set(&st->error, ZIP_ER_READ, 0);
        return -1;
    case ZIP_SOURCE_READ: {
        const qint64 n = st->file->read(static_cast<char *>(data), qint64(std::min<zip_uint64_t>(len, 1u << 30)));
        if (n < 0) {
            zip_error_set(&st->error, ZIP_ER_READ, 0);
            return -1;
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto *zs = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &st->error);
        if (!zs)
            return -1;
        zip_stat_init(zs);
        zs->size = zip_uint64_t(st->size);
        zs->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&st->error, data, len);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&st->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// Writes the sheet XML with the block streamed into it. `source` is the sheet as the collected
// writes left it.
bool streamSheet(const QByteArray &source, const QString &sheetName, const StreamedBlock &block, QIODevice &device,
                 QString *error)
{
    const QString bad = tr("Поврежден лист \"") + sheetName + tr("\" шаблона отчета.");
    SheetXml sx;
    if (!loadSheetXml(source, sx, bad, error))
        return false;

    // Block rows r0..r1 and columns c0..c1 are inclusive. Example: first B3 with 2 rows and 3
    // columns gives rows 2..3 and columns 1..3.
    const int r0 = block.first.row, r1 = block.first.row + block.rows - 1;
    const int c0 = block.first.col, c1 = block.first.col + block.cols - 1;
    std::string before, after;
    // Template rows inside the block's rows are parsed so they can be merged; rows outside it are
    // copied whole into before or after.
    std::map<int, TemplateRow> inside;
    // The used range starts at the block's own corners, so every block row counts even when it
    // writes nothing.
    CellRef usedLo{r0, c0}, usedHi{r1, c1};
    int nextRow = 0;
    for (pugi::xml_node r = sx.data.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || !isNamed(r, "row"))
            continue;
        const int row = templateRowNumber(r, nextRow);
        if (row < 0) {
            setError(error, bad);
            return false;
        }
        nextRow = row + 1;
        // Numbering the kept row keeps it in place once the block rows are written around it.
        if (!r.attribute("r"))
            r.prepend_attribute("r").set_value(row + 1);
        if (row < r0 || row > r1) {
            // Kept as it is; its cells still count for the used range.
            int nextOutCol = 0;
            for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
                if (c.type() != pugi::node_element || !isNamed(c, "c"))
                    continue;
                CellRef ref{row, nextOutCol};
                if (c.attribute("r"))
                    parseCellRef(QString::fromUtf8(c.attribute("r").value()), ref);
                nextOutCol = ref.col + 1;
                usedLo = {std::min(usedLo.row, row), std::min(usedLo.col, ref.col)};
                usedHi = {std::max(usedHi.row, row), std::max(usedHi.col, ref.col)};
            }
            (row < r0 ? before : after) += nodeXml(r);
            continue;
        }
        // inside[row] creates the entry that readTemplateRow fills.
        if (!readTemplateRow(r, row, inside[row])) {
            setError(error, bad);
            return false;
        }
    }

    // The used range grows by the block.
    for (const auto &[row, t] : inside)
        for (const TemplateCell &c : t.cells) {
            usedLo.col = std::min(usedLo.col, c.col);
            usedHi.col = std::max(usedHi.col, c.col);
        }
    CellRef lo = usedLo, hi = usedHi;
    CellRef a, b;
    // The template's own dimension, when it can be read, widens the range further.
    if (pugi::xml_node dim = child(sx.ws, "dimension");
        dim && parseRange(QString::fromUtf8(dim.attribute("ref").value()), a, b)) {
        lo = {std::min(lo.row, a.row), std::min(lo.col, a.col)};
        hi = {std::max(hi.row, b.row), std::max(hi.col, b.col)};
    }
    setDimension(sx, lo, hi);
    std::string frame;
    size_t at = 0;
    if (!sheetFrame(sx, frame, at)) {
        setError(error, bad);
        return false;
    }

    ChunkedSink sink(device);
    std::string &out = sink.buf();
    out.append(frame, 0, at);
    out += before;
    const CellMarkup markup(sx.prefix);
    std::vector<CellValue> cells;
    // An empty template row stands in for block rows that have no template row.
    static const TemplateRow noRow;
    for (int row = r0; row <= r1; ++row) {
        // Each row starts as block.cols empty values. produce fills them for the row index (row -
        // r0, from 0), and a false from it stops the save with its error.
        cells.assign(size_t(block.cols), CellValue());
        if (!block.produce(row - r0, cells, error))
            return false;
        auto it = inside.find(row);
        const TemplateRow &t = it == inside.end() ? noRow : it->second;
        const size_t rowStart = out.size();
        out += markup.rowTag;
        appendInt(out, row + 1);
        out += '"';
        out += t.attrs;
        out += '>';
        bool any = false;
        size_t ti = 0;
        // Template cells left of the block are copied first, then the block's columns merge with
        // template cells at the same column, then the template cells right of the block follow.
        for (; ti < t.cells.size() && t.cells[ti].col < c0; ++ti, any = true)
            out += t.cells[ti].xml;
        for (int col = c0; col <= c1; ++col) {
            const TemplateCell *tcell = nullptr;
            if (ti < t.cells.size() && t.cells[ti].col == col)
                tcell = &t.cells[ti++];
            const CellValue &v = cells[size_t(col - c0)];
            // Empty values with no template cell are skipped; over a template cell, an empty value
            // writes an empty cell in its style.
            if (v.isEmpty() && !tcell)
                continue;
            appendCell(out, markup, row, col, writtenCellStyle(tcell, t.style, sx.colStyle, col), v);
            any = true;
        }
        for (; ti < t.cells.size(); ++ti, any = true)
            out += t.cells[ti].xml;
        // A block row with no cells and no template row is dropped.
        if (!any && it == inside.end()) {
            out.resize(rowStart);
            continue;
        }
        out += markup.rowEnd;
        // Flushed only after whole rows, so the file grows in steps of about a megabyte.
        if (!sink.maybeFlush()) {
            setError(error, tr("Не удается записать временный файл листа: ") + device.errorString());
            return false;
        }
    }
    // The rows after the block and the rest of the sheet close the file.
    out += after;
    out.append(frame, at + std::strlen(kRowsMarker), std::string::npos);
    if (!sink.flush()) {
        setError(error, tr("Не удается записать временный файл листа: ") + device.errorString());
        return false;
    }
    return true;
}

} // namespace

bool saveWorkbookWithBlock(const Workbook &book, const StreamedBlock &block, const QString &path, QString *error)
{
    if (book.m_sheets.empty()) {
        setError(error, tr("Книга Excel не открыта."));
        return false;
    }
    if (block.sheet < 1 || block.sheet > int(book.m_sheets.size())) {
        setError(error, tr("В шаблоне отчета нет листа ") + QString::number(block.sheet) + QLatin1Char('.'));
        return false;
    }
    // The block needs at least one row and one column and a producer, and it must fit in the
    // sheet; the sums use qint64 so large rows or cols cannot overflow.
    if (block.rows < 1 || block.cols < 1 || !block.produce || block.first.row < 0 || block.first.col < 0
        || block.first.row + qint64(block.rows) > kMaxSheetRows || block.first.col + qint64(block.cols) > kMaxSheetCols) {
        setError(error, tr("Неверный диапазон ячеек блока."));
        return false;
    }
    ZipEntries entries;
    // changing is true because the block always changes a sheet, so the workbook is marked for
    // recalculation even without collected writes.
    if (!book.renderedEntries(entries, true, error))
        return false;
    // The block goes on top of the sheet as the collected writes rendered it.
    const Workbook::Sheet &target = book.m_sheets[size_t(block.sheet - 1)];

    // The sheet's XML waits beside the workbook (a temporary folder may be held in memory); where
    // that folder cannot take it, in the system's temporary folder.
    QTemporaryFile sheetFile(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".vnt-sheet-XXXXXX.xml")));
    // If the file cannot be opened next to the target, the template switches to the system
    // temporary folder and the open is tried once more.
    if (!sheetFile.open())
        sheetFile.setFileTemplate(QDir::temp().filePath(QStringLiteral("vnt-sheet-XXXXXX.xml")));
    if (!sheetFile.isOpen() && !sheetFile.open()) {
        setError(error, tr("Не удается создать временный файл листа: ") + sheetFile.errorString());
        return false;
    }
    if (!streamSheet(entries.at(target.part), target.name, block, sheetFile, error))
        return false;
    entries.erase(target.part); // it comes from the temporary file

    FileSourceState state;
    state.file = &sheetFile;
    // The size is read after streaming, once the file is complete; STAT reports it to libzip.
    state.size = sheetFile.size();
    zip_error_init(&state.error);
    // zip_close inside buildZip reads the sheet through fileSourceCallback, so the temporary file
    // must stay open and state must stay alive until buildZip returns.
    zip_source_t *out = buildZip(entries, {"[Content_Types].xml", "_rels/.rels"}, book.m_level, error, target.part,
                                 fileSourceCallback, &state);
    zip_error_fini(&state.error);
    if (!out)
        return false;
    sheetFile.close(); // no longer needed: free the disk space before the archive is copied out

    // The archive goes to its file in pieces, through QSaveFile.
    QSaveFile f(path);
    // The archive is copied from the memory buffer to the QSaveFile in 1 MiB pieces; a read error
    // or a short write stops the copy.
    bool ok = f.open(QIODevice::WriteOnly) && zip_source_open(out) == 0;
    if (ok) {
        std::vector<char> buf(size_t(1) << 20);
        for (;;) {
            const zip_int64_t n = zip_source_read(out, buf.data(), buf.size());
            if (n < 0 || (n > 0 && f.write(buf.data(), n) != n)) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
        }
        zip_source_close(out);
    }
    zip_source_free(out);
    // cancelWriting leaves path as it was.
    if (!ok || !f.commit()) {
        f.cancelWriting();
        setError(error, tr("Не удается записать файл ") + path + QStringLiteral(": ") + f.errorString());
        return false;
    }
    return true;
}

} // namespace vnt
