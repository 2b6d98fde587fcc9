// The request layer: command blocks, placeholders and the posted form body.
#include "services/requestform.h"
#include "services/wialon.h"
#include "support/testutil.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// A template file of `blocks` commands whose lines name their own position: "T<n>", "a=<n>.1" ...
CommandTemplateFile numberedFile(int blocks)
{
    // Each block is four lines, a title then three request lines, so block n has its title at
    // index 4n and its request lines at 4n+1 to 4n+3. For blocks = 13 the file has 52 lines, with
    // indexes 0 to 51.
    QStringList lines;
    for (int n = 0; n < blocks; ++n)
        lines << QStringLiteral("T%1").arg(n) << QStringLiteral("a=%1.1").arg(n) << QStringLiteral("b=%1.2").arg(n)
              << QStringLiteral("c=%1.3").arg(n);
    return CommandTemplateFile(lines);
}

} // namespace

TEST(CommandBlock, CommandNumberSelectsItsThreeRequestLines)
{
    const CommandTemplateFile file = numberedFile(13);
    // Block 0 and block 12 are the two ends of the 13-block file. The trailing comments count file
    // lines from zero, so the title lines at 0 and 48 are skipped.
    struct Row { int n; QStringList expected; } rows[] = {
        {0, {"a=0.1", "b=0.2", "c=0.3"}},   // file lines 1, 2, 3
        {12, {"a=12.1", "b=12.2", "c=12.3"}}, // file lines 49, 50, 51
    };
    for (const Row &r : rows) {
        // A new form for each row, so lines loaded for one command number cannot leak into the
        // next row's check.
        RequestForm form;
        ASSERT_TRUE(form.loadCommand(file, r.n)) << r.n;
        EXPECT_EQ(form.lines(), r.expected) << r.n;
        // Ties the expectation to the file layout. For n = 12, index 4·12+1 = 49 holds "a=12.1",
        // so the form's first line really comes from just after the block's title.
        EXPECT_EQ(file.lines().at(4 * r.n + 1), r.expected.first());
    }
}

TEST(CommandBlock, MissingOrTruncatedCommandLeavesTheFormEmpty)
{
    CommandTemplateFile file = numberedFile(2);
    RequestForm form;
    // A stale line is set first, so the isEmpty check below proves that a failed load clears the
    // form instead of keeping what it held.
    form.setLines({"stale=1"});
    // With two blocks the valid numbers are 0 and 1, so 2 is one past the end.
    EXPECT_FALSE(form.loadCommand(file, 2));
    EXPECT_TRUE(form.lines().isEmpty());
    EXPECT_FALSE(form.loadCommand(file, -1));
    QStringList cut = file.lines();
    // Dropping the last line leaves 7 lines. Block 1's third request line would sit at index 4·1+3
    // = 7, which no longer exists.
    cut.removeLast(); // the last block lacks its third request line
    EXPECT_FALSE(RequestForm().loadCommand(CommandTemplateFile(cut), 1));
}

TEST(RequestFormFill, PlaceholderRules)
{
    struct Row
    {
        const char *line, *placeholder, *value, *expected;
    } rows[] = {
        {"params={\"a\":<objID>,\"b\":<objID>}", "<objID>", "42", "params={\"a\":42,\"b\":42}"}, // twice in a line
        {"sid=<eidW>", "<objID>", "42", "sid=<eidW>"},                                        // not there: ignored, unfilled stays literal
        {"sid=<eidW>", "<EIDW>", "x", "sid=<eidW>"},                                          // case-sensitive
        {"n=<Name_RPT>", "<Name_RPT>", "\"ЛИР-90 (КОНТРОЛЬ)\"", "n=\"ЛИР-90 (КОНТРОЛЬ)\""},    // value as it is
    };
    for (const Row &r : rows) {
        RequestForm form;
        form.setLines({QString::fromUtf8(r.line)});
        // fill replaces every exact, case-sensitive occurrence of the placeholder and inserts the
        // value unquoted. Placeholders it was not asked about stay as literal text.
        form.fill(QString::fromUtf8(r.placeholder), QString::fromUtf8(r.value));
        EXPECT_EQ(form.lines(), QStringList{QString::fromUtf8(r.expected)}) << r.line;
    }
}

TEST(RequestFormFill, AValueNeverAddsAField)
{
    // "&" and "=" are encoded; a line break stays inside the field that held the placeholder.
    for (const char *value : {"abc&svc=token/list", "abc\nsvc=token/list", "abc\r\nsvc=token/list"}) {
        RequestForm form;
        form.setLines({"svc=core/logout", "sid=<eidW>"});
        form.fill("<eidW>", QString::fromUtf8(value));
        // The form still has two lines, so a line break inside the value does not split its line
        // into a new one.
        ASSERT_EQ(form.lines().size(), 2) << value;
        // Decoding the posted body gives back exactly two fields with the value intact. This shows
        // that the "&", "=" and line breaks inside the value are encoded rather than read as
        // separators.
        const auto fields = parseFormBody(form.formBody());
        ASSERT_EQ(fields.size(), 2) << value;
        EXPECT_EQ(fields[0].second, "core/logout");
        EXPECT_EQ(fields[1].first, "sid");
        EXPECT_EQ(fields[1].second, QString::fromUtf8(value));
    }
}

TEST(RequestFormBody, UrlEncodedUtf8FieldsRoundTrip)
{
    RequestForm form;
    // The middle line holds UTF-8 text and the characters "+", "=" and "%"; the last line has an
    // empty value.
    form.setLines({"svc=report/export_result", "params={\"outputFileName\":\"Э90С.События\",\"x\":\"a+b=c%\"}", "sid="});
    const QByteArray body = form.formBody();
    EXPECT_FALSE(body.contains(' '));
    // Three fields need exactly two separators, so no "&" comes from inside a value.
    EXPECT_EQ(body.count('&'), 2);
    const auto fields = parseFormBody(body);
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[1].first, "params");
    EXPECT_EQ(fields[1].second, QString::fromUtf8("{\"outputFileName\":\"Э90С.События\",\"x\":\"a+b=c%\"}"));
    // "sid=" decodes to the name with a null, empty value.
    EXPECT_EQ(fields[2], qMakePair(QStringLiteral("sid"), QString()));
}

TEST(WialonTemplates, ShippedFileHasEveryCommandAsAPost)
{
    CommandTemplateFile file;
    QString error;
    // Loads the template file that ships with the program from the test data folder; on failure
    // the load's error text is printed.
    ASSERT_TRUE(file.load(QDir(test::dataDir()).filePath(wialon::kTemplateFile), &error)) << error.toStdString();
    // Each command number from 0 to kCommandCount-1 must load as a three-line post in the order
    // svc, params, sid.
    for (int n = 0; n < wialon::kCommandCount; ++n) {
        RequestForm form;
        ASSERT_TRUE(form.loadCommand(file, n)) << n;
        EXPECT_TRUE(form.lines().at(0).startsWith("svc=")) << n;
        EXPECT_TRUE(form.lines().at(1).startsWith("params={")) << n;
        EXPECT_TRUE(form.lines().at(2).startsWith("sid=")) << n;
        // Every command except login carries the session placeholder in its sid line.
        if (n != wialon::CmdLogin) {
            EXPECT_EQ(form.lines().at(2), "sid=<eidW>") << n;
        }
    }
    // The placeholders each command is filled with are where the client expects them.
    const QList<QPair<int, QString>> needs = {
        {wialon::CmdLogin, "<TKN>"},         {wialon::CmdLastMessages, "<lastTime>"}, {wialon::CmdLastMessages, "<objID>"},
        {wialon::CmdLastMessages, "<countMSG>"}, {wialon::CmdExecReport, "<resID>"}, {wialon::CmdExecReport, "<repID>"},
        {wialon::CmdExecReport, "<TimeBig>"}, {wialon::CmdExecReport, "<TimeEnd>"},   {wialon::CmdExportCsv, "<Name_RPT>"},
        {wialon::CmdExportPdf, "<Name_RPT>"}, {wialon::CmdTokens, "<userId>"},        {wialon::CmdUnitData, "<objID>"},
    };
    for (const auto &need : needs) {
        RequestForm form;
        // The load result is not asserted here. A failed load leaves the form empty, so the
        // contains check below fails for that command.
        form.loadCommand(file, need.first);
        EXPECT_TRUE(form.text().contains(need.second)) << need.first << " " << need.second.toStdString();
    }
}
