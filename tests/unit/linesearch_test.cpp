// The block reader and the searches over whole blocks give exactly the lines that reading one byte
// at a time by the line-end rules gives: at the edges of the 64 KiB blocks, for lines longer than
// a block (held up to lineLengthLimit, given cut beyond it), and over generated files compared
// with a plain reader written here.
#include "common/fields.hpp"
#include "common/ledger.hpp"
#include "common/textread.hpp"
#include "gatekeeper/bulletins.hpp"
#include "gatekeeper/password.hpp"
#include "gatekeeper/questionnaire.hpp"
#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The line ends and hits in the cases are placed by this size, so it has to equal the block of the
// reader. With another size there the tests could still pass, but their edges would fall inside a
// block and test nothing special.
constexpr std::size_t block = 64 * 1024;

// The one form in which lines from the readers, the searches and the plain reader are compared.
// mark is the reader's endOfInput: the line ran into the end of the file or a ^Z, or only its CR
// stood before that. cut says that text holds just the first lineLengthLimit bytes.
struct Read {
    std::string text;
    bool mark;
    bool cut = false;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read)
{
    std::string shown = read.text.size() > 40 ? read.text.substr(0, 20) + "..." +
                                                    read.text.substr(read.text.size() - 20)
                                              : read.text;
    return out << '{' << read.text.size() << ' ' << ::testing::PrintToString(shown)
               << (read.mark ? ", mark" : "") << (read.cut ? ", cut}" : "}");
}

// A whole line as a reader gives it: a line longer than lineLengthLimit cut to its first bytes.
Read held(Read line)
{
    // Strictly greater: a line of exactly lineLengthLimit bytes is whole and not cut, and the edge
    // cases test both sides of this. mark is left as it was, so a long line may be both cut and
    // marked.
    if (line.text.size() > lineLengthLimit) {
        line.text.resize(lineLengthLimit);
        line.cut = true;
    }
    return line;
}

std::vector<Read> held(std::vector<Read> lines)
{
    for (Read& line : lines)
        line = held(std::move(line));
    return lines;
}

// The line-end rules one byte at a time, over the bytes of a whole file; its lines are whole,
// whatever their length (held() gives them as a reader does).
struct PlainReader {
    std::string bytes;
    std::size_t at = 0;
    std::size_t end; // the first ^Z, or the size

    // bytes has to be declared before end, because members are initialized in the order of their
    // declaration and end is computed from bytes. find gives npos when there is no ^Z, and min
    // then picks the size: ab, ^Z, cd gives 2 and abcd gives 4.
    explicit PlainReader(std::string content)
        : bytes(std::move(content)), end(std::min(bytes.find('\x1A'), bytes.size()))
    {
    }
    bool atEnd() const { return at >= end; }
    // Returns the next line and leaves at on the first byte after its line end. mark starts true
    // and is cleared only if something stands after the CR: "a\r\nb" gives a unmarked and then b
    // marked, "a\r" gives a marked, and "a\r\n" gives a unmarked, after which one more call gives
    // an empty marked line.
    Read readLine()
    {
        Read line{"", true};
        if (atEnd())
            return line;
        // Only a CR ends a line. An LF met here is a byte of the text, so "a\nb\r\n" is the one
        // line "a\nb".
        while (at < end && bytes[at] != '\r')
            line.text += bytes[at++];
        if (at >= end)
            return line;
        ++at; // the CR
        if (at >= end)
            return line;
        if (bytes[at] == '\n')
            ++at;
        line.mark = false;
        return line;
    }
    // Every line as the loop that tests before reading takes them.
    std::vector<Read> lines()
    {
        std::vector<Read> all;
        while (!atEnd())
            all.push_back(readLine());
        return all;
    }
};

// Tests for the end before each read, so a file that ends in CR LF gives no empty last line;
// PlainReader::lines is its counterpart. The views are copied since the result outlives the
// reader.
std::vector<Read> readAllWithViews(const std::string& name)
{
    TextReader file = openTextReader(name);
    std::vector<Read> reads;
    while (!atEndOfInput(file)) {
        const LineView line = readLineView(file);
        reads.push_back({std::string(line.text), line.endOfInput, line.cut});
    }
    return reads;
}

// Reads until a marked line comes and keeps that line, so "a\r\n" gives two entries here, a and an
// empty marked one, where readAllWithViews gives one. It has to be compared with plainUntilMark
// and not with lines().
std::vector<Read> readAllCopied(const std::string& name)
{
    TextReader file = openTextReader(name);
    std::vector<Read> reads;
    for (;;) {
        const LineRead line = readLine(file);
        reads.push_back({line.text, line.endOfInput, line.cut});
        if (line.endOfInput)
            break;
    }
    return reads;
}

std::vector<Read> plainUntilMark(const std::string& content)
{
    PlainReader reader(content);
    std::vector<Read> reads;
    for (;;) {
        reads.push_back(held(reader.readLine()));
        if (reads.back().mark)
            break;
    }
    return reads;
}

// Every line that findLineContaining gives, one call after another.
std::vector<Read> linesContaining(const std::string& name, std::string_view text)
{
    TextReader file = openTextReader(name);
    std::vector<Read> found;
    while (const std::optional<LineView> line = findLineContaining(file, text))
        found.push_back({std::string(line->text), line->endOfInput, line->cut});
    return found;
}

std::vector<Read> plainLinesContaining(const std::string& content, std::string_view text)
{
    std::vector<Read> found;
    for (const Read& line : PlainReader(content).lines()) {
        // The hit is looked for in the whole line and the line is cut afterwards, so a hit beyond
        // lineLengthLimit still counts although the text given does not show it. An empty text
        // matches nothing here, where std::string::find would find it in every line.
        if (!text.empty() && line.text.find(text) != std::string::npos)
            found.push_back(held(line));
    }
    return found;
}

std::vector<Read> linesStartingWith(const std::string& name, std::string_view firstBytes)
{
    TextReader file = openTextReader(name);
    std::vector<Read> found;
    while (const std::optional<LineView> line = findLineStartingWith(file, firstBytes))
        found.push_back({std::string(line->text), line->endOfInput, line->cut});
    return found;
}

// firstBytes is a set of bytes, not a prefix: "*Nn" takes a line that begins with any one of the
// three. An empty line has no first byte and is passed over before front() is called on it.
std::vector<Read> plainLinesStartingWith(const std::string& content, std::string_view firstBytes)
{
    std::vector<Read> found;
    for (const Read& line : PlainReader(content).lines()) {
        if (!line.text.empty() && firstBytes.find(line.text.front()) != std::string_view::npos)
            found.push_back(held(line));
    }
    return found;
}

// The password search line by line, as the list was searched before the block search.
PasswordLookup plainLookup(const std::string& content, const std::string& callsign)
{
    PasswordLookup lookup;
    PlainReader reader(content);
    // A marked line ends the search without being looked at: a password on a last line without a
    // line end, or with only a CR after it, is not found.
    for (Read line = reader.readLine(); !line.mark; line = reader.readLine()) {
        if (line.text.empty())
            continue;
        if (line.text.front() == '*') {
            lookup.hasDefault = true;
            parsePasswordLine(line.text, lookup);
            // parsePasswordLine writes to password, so the default is copied out at once, before
            // the station's line overwrites it. The last default line above the station's wins,
            // and those below it are not reached because of the break. If no station line comes,
            // password keeps what the last default line left, and expectSameLookup compares that
            // as well.
            lookup.defaultPassword = lookup.password;
            continue;
        }
        // Without a space find gives npos and substr takes the whole line. The name must be equal
        // and not merely begin alike, so "N0CALLX other" is not N0CALL's line. Only the list's
        // side is put in capitals, so callsign must come in capitals already.
        if (upperCase(line.text.substr(0, line.text.find(' '))) == callsign) {
            parsePasswordLine(line.text, lookup);
            break;
        }
    }
    return lookup;
}

void expectSameLookup(const PasswordLookup& found, const PasswordLookup& expected)
{
    EXPECT_EQ(found.hasDefault, expected.hasDefault);
    EXPECT_EQ(found.defaultPassword, expected.defaultPassword);
    EXPECT_EQ(found.password, expected.password);
    EXPECT_EQ(found.plainPassword, expected.plainPassword);
}

// What a look at every line found, and every line that it gave to be taken, in order.
struct EveryLine {
    LineFault fault;
    bool taken;
    long long lastEndedLineOffset; // compared only when no fault ended the look
    std::vector<std::string> given;
    bool operator==(const EveryLine& other) const
    {
        return fault == other.fault && taken == other.taken && given == other.given &&
               (fault != LineFault::None || lastEndedLineOffset == other.lastEndedLineOffset);
    }
};

std::ostream& operator<<(std::ostream& out, const EveryLine& look)
{
    return out << "{fault " << static_cast<int>(look.fault) << (look.taken ? ", taken" : "")
               << ", last ended line at " << look.lastEndedLineOffset << ", " << look.given.size()
               << " given}";
}

// Takes a line that holds nothing but the text, letters in either case, spaces around.
bool onlyTheText(std::string_view line, std::string_view text)
{
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || line.size() - start < text.size())
        return false;
    // What follows the text must be spaces alone. For " n0Call " and N0CALL, start is 1 and rest
    // begins at 7 and holds one space, so the line is taken; for "N0CALLX" rest is X and it is
    // not. An empty text takes no line, as rest then begins with a byte that is no space.
    const std::string_view rest = line.substr(start + text.size());
    if (rest.find_first_not_of(' ') != std::string_view::npos)
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // The casts matter for bytes above 0x7F: where char is signed they are negative, and
        // toupper is undefined for such values.
        if (std::toupper(static_cast<unsigned char>(line[start + index])) !=
            std::toupper(static_cast<unsigned char>(text[index])))
            return false;
    }
    return true;
}

EveryLine everyLine(const std::string& name, std::string_view text)
{
    TextReader file = openTextReader(name);
    EveryLine look{};
    // The line is a view, so the callback copies it before it answers. Its return value decides
    // whether the line is taken; lines offered and turned down stay in given, so their order is
    // compared too.
    const EveryLineSearch search = searchEveryLine(file, text, [&](std::string_view line) {
        look.given.emplace_back(line);
        return onlyTheText(line, text);
    });
    look.fault = search.fault;
    look.taken = search.taken;
    look.lastEndedLineOffset = search.lastEndedLineOffset;
    return look;
}

// The same, line by line over the whole lines of the plain reader; a letter of the text matches
// its upper and its lower case (std::toupper here, the C locale's).
EveryLine plainEveryLine(const std::string& content, std::string_view text)
{
    EveryLine look{LineFault::None, false, 0, {}};
    // A text with CR, LF or ^Z, or an empty one, makes the search give no line, yet the walk over
    // the file goes on for the faults and the offset.
    const bool searched = !text.empty() && text.find_first_of("\r\n\x1A") == std::string::npos;
    std::string upperText(text);
    for (char& byte : upperText)
        byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    PlainReader reader(content);
    while (!reader.atEnd()) {
        const std::size_t start = reader.at;
        const Read line = reader.readLine();
        // The length is tested before the lone LF, so a line with both faults is reported as
        // LongLine. Either fault ends the look, and neither the faulty line nor those behind it
        // are given.
        if (line.text.size() > lineLengthLimit) {
            look.fault = LineFault::LongLine;
            break;
        }
        if (line.text.find('\n') != std::string::npos) {
            look.fault = LineFault::LoneLineFeed;
            break;
        }
        // Takes the offset only of lines closed by a CR. start plus the size is the byte after the
        // text: in "VE2A\r\nVE2B" it is 4, a CR, for the first line and 10, the end, for the
        // second, so the offset stays 0. A CR as the last byte counts here, although readLine
        // marks that line.
        if (start + line.text.size() < reader.end && content[start + line.text.size()] == '\r')
            look.lastEndedLineOffset = static_cast<long long>(start);
        std::string upperLine = line.text;
        for (char& byte : upperLine)
            byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
        // Once a line is taken no other is given, but the loop runs on, so a later fault still
        // shows and the offset still moves.
        if (searched && !look.taken && upperLine.find(upperText) != std::string::npos) {
            look.given.push_back(line.text);
            look.taken = onlyTheText(line.text, text);
        }
    }
    return look;
}

// A generated file of about `length` bytes drawn from the alphabet. ^Z is rare: half the rounds
// have none, so that the searches run to the end. For the look at every line, in two rounds of
// three an LF comes only after a CR, so that the look runs on past the lines that would end it,
// and now and then the callsign stands whole, or a long run without a line end.
std::string drawnFile(std::mt19937& random, int round, std::size_t length,
                      const std::string& alphabet, bool forEveryLine)
{
    std::string content;
    content.reserve(length);
    while (content.size() < length) {
        // The remainder is taken from the raw generator, whose sequence for a given seed the C++
        // standard fixes, so a round that fails can be drawn again byte for byte.
        char byte = alphabet[random() % alphabet.size()];
        if (byte == '\x1A' && (round % 2 == 0 || random() % 8 != 0))
            byte = 'b';
        if (!forEveryLine) {
            content += byte;
            continue;
        }
        if (byte == '\n' && round % 3 != 0 && (content.empty() || content.back() != '\r'))
            byte = ' ';
        // A quarter of the # drawn become the callsign, about half of these in mixed case with
        // spaces around, and one * in 64 becomes a run of at most 2 * block - 1 bytes. The runs go
        // in whole, so a file may end up longer than length.
        if (byte == '#' && random() % 4 == 0)
            content += random() % 2 ? " n0Call " : "N0CALL";
        else if (byte == '*' && random() % 64 == 0)
            content += std::string(random() % (2 * block), 'q');
        else
            content += byte;
    }
    return content;
}

using LineSearch = InFreshDirectory;

// Named files whose line ends, ^Z and hits stand at the block boundaries.
struct EdgeCase {
    std::string name;
    std::string content;
};

// Lines of every day, past the first 4 MiB of a file, where a reader goes on in larger blocks:
// password lines, a default line, the callsign now and then, a CR alone.
std::string manyLines(std::size_t size)
{
    std::string lines;
    for (int line = 0; lines.size() < size; ++line) {
        if (line % 97 == 0)
            lines += line % 2 ? "N0CALL pw\r\n" : "n0call\r";
        else if (line % 13 == 0)
            lines += "* default\r\n";
        else
            lines += "K" + std::to_string(line) + "XY pw" + std::to_string(line * 7) + "\r\n";
    }
    return lines;
}

std::vector<EdgeCase> edgeCases()
{
    // Three bytes short of a block: with "\r\n" after it there is room for one more byte, so the a
    // of "ab N0CALL cd" is the last byte of the first block and the b the first of the next.
    const std::string filler(block - 3, 'x');
    // The lengths are worked out from where an edge has to fall. With block - 4 bytes before it,
    // N0CALL lies as N0CA in one block and LL in the next; lineLengthLimit - 6 bytes and N0CALL
    // make a line of just the limit, and one byte more makes a cut line whose hit ends past the
    // limit. A literal is split after \x1A where a hex digit follows.
    return {
        {"lines past the growth of the block", manyLines(69 * block + 5) + "N0CALL last"},
        {"long lines past the growth of the block",
         manyLines(64 * block - 9) + std::string(block + 40, 'N') + "\r\n" +
             manyLines(3 * block) + std::string(2 * block, 'k') + "N0CALL\r\n"},
        {"line across the block boundary", filler + "\r\nab N0CALL cd\r\nlast\r\n"},
        {"hit across the block boundary", std::string(block - 4, 'y') + "N0CALL;1;2\r\nz\r\n"},
        {"CR last in the block, LF first in the next",
         std::string(block - 1, 'a') + "\r\nN0CALL\r\n*b\r\n"},
        {"CR last in the block, another byte next", std::string(block - 1, 'a') + "\rN0CALL\r\n"},
        {"CR last in the block, ^Z next", std::string(block - 1, 'a') + "\r\x1AN0CALL\r\n"},
        {"^Z right after the boundary", filler + "\r\nN" + "\x1A" + "N0CALL\r\n"},
        {"^Z as the first byte of the next block",
         std::string(block - 2, 'a') + "\r\n\x1AN0CALL\r\n"},
        {"line longer than a block",
         std::string(3 * block + 17, 'q') + "N0CALL" + std::string(block, 'r') + "\r\nn0call\r\n"},
        {"hit across a refill inside a long line",
         std::string(2 * block - 3, 's') + "N0CALL\r\n" + "N0CALL again\r\n"},
        {"hit in the head of a long line",
         "N0CALL" + std::string(3 * block, 'h') + "\r\nx N0CALL\r\n"},
        {"hit across the limit of a long line",
         std::string(lineLengthLimit - 3, 'k') + "N0CALL" + std::string(block, 'k') + "\r\n"},
        {"line of the limit's length with its hit last",
         "a\r\n" + std::string(lineLengthLimit - 6, 'k') + "N0CALL\r\nN0CALL\r\n"},
        {"line one byte over the limit with its hit last",
         "a\r\n" + std::string(lineLengthLimit - 5, 'k') + "N0CALL\r\nN0CALL\r\n"},
        {"line one byte over the limit, no hit in it",
         "a\r\n" + std::string(lineLengthLimit + 1, 'k') + "\r\nN0CALL\r\n"},
        {"line a few bytes over the limit, its CR in the next block",
         "N" + std::string(lineLengthLimit - 11, 'z') + "2DAN bX5nL8qTr2Hm\r\nVE2DOT Wd3Fj7uRn5Ce\r\n" +
             "N0CALL\r\n"},
        {"line a few bytes over the limit, a hit after its CR",
         "N" + std::string(lineLengthLimit - 11, 'z') + "2DAN bX5nL8qTr2Hm\r\nN0CALL\r\n" +
             std::string(40, 'y') + "\r\n"},
        {"line of the limit's length, no hit in it",
         std::string(lineLengthLimit, 'k') + "\r\nN0CALL\r\n"},
        {"long line into a ^Z after its hit",
         std::string(2 * block, 'z') + "N0CALL" + std::string(block, 'z') + "\x1A" + "N0CALL\r\n"},
        {"long line ending in CR at the end, hit last", std::string(2 * block, 'w') + "N0CALL\r"},
        {"two long lines in a row",
         std::string(block + 10, 'a') + "\r\n" + std::string(block + 10, 'N') + "N0CALL\r\n"},
        {"long default line above the station's",
         "*" + std::string(2 * block, 'p') + "\r\nN0CALL pw\r\n"},
        {"long line with line-end bytes of its own",
         std::string(block, 'm') + "\n" + std::string(block, 'N') + "\nN0CALL\r\n\r\n"},
        {"^Z inside a line", "ab N0CALL\x1A"
                             "cd\r\nN0CALL\r\n"},
        {"lone LF is a byte of the line", "a\nN0CALL\nb\r\n*\nc\r\n\n*d\r\n"},
        {"LF after CR is no line's", "a\r\n\nN0CALL\r\n"},
        {"last line without CR", "a\r\n*x\r\nN0CALL b"},
        {"last line ending in CR alone", "a\r\nN0CALL\r"},
        {"CR CR LF", "N0CALL\r\r\nN0CALL\r\n"},
        {"empty file", ""},
        {"only line ends", "\r\n\r\n\r\r\n"},
    };
}

} // namespace

TEST_F(LineSearch, ReadLineAtTheBlockEdgesAsByteByByte)
{
    for (const EdgeCase& c : edgeCases()) {
        SCOPED_TRACE(c.name);
        putBytes("FILE.TXT", c.content);
        EXPECT_EQ(readAllWithViews("FILE.TXT"), held(PlainReader(c.content).lines()));
        EXPECT_EQ(readAllCopied("FILE.TXT"), plainUntilMark(c.content));
    }
}

TEST_F(LineSearch, NamedBlockEdges)
{
    // The same edges spelled out, so that a reader and the plain one cannot agree on a wrong line.
    const std::string a(block - 1, 'a');
    struct Case {
        std::string name;
        std::string content;
        std::vector<Read> reads;
    };
    // A third member left out means not cut. A file that ends in CR LF has an empty marked line
    // last, while one that ends in a bare CR has its last line marked: a + "\r" gives one entry, a
    // + "\r\n\x1A" gives two.
    const Case cases[] = {
        {"CR LF across the boundary", a + "\r\nb\r\n", {{a, false}, {"b", false}, {"", true}}},
        {"CR at the boundary, ^Z next",
         a + "\r\x1A"
             "b\r\n",
         {{a, true}}},
        {"CR at the boundary, the end next", a + "\r", {{a, true}}},
        {"^Z after the boundary", a + "\r\n\x1A", {{a, false}, {"", true}}},
        {"line longer than a block",
         std::string(block + 5, 'b') + "\r\nc",
         {{std::string(lineLengthLimit, 'b'), false, true}, {"c", true}}},
        {"line of the limit's length, across the boundary",
         "ab\r\n" + std::string(lineLengthLimit, 'b') + "\r\nc\r\n",
         {{"ab", false}, {std::string(lineLengthLimit, 'b'), false}, {"c", false}, {"", true}}},
        {"line one byte longer than the limit",
         std::string(lineLengthLimit + 1, 'b') + "\r\nc\r\n",
         {{std::string(lineLengthLimit, 'b'), false, true}, {"c", false}, {"", true}}},
        {"long line into the end",
         std::string(3 * block, 'b'),
         {{std::string(lineLengthLimit, 'b'), true, true}}},
        {"long line ending in CR at the end",
         std::string(3 * block, 'b') + "\r",
         {{std::string(lineLengthLimit, 'b'), true, true}}},
        {"long line into a ^Z",
         std::string(2 * block + 9, 'b') + "\x1A" + "c\r\n",
         {{std::string(lineLengthLimit, 'b'), true, true}}},
        {"long line with CR, ^Z next",
         std::string(2 * block + 9, 'b') + "\r\x1A" + "c\r\n",
         {{std::string(lineLengthLimit, 'b'), true, true}}},
        {"long line whose CR is last in a block, LF first in the next",
         std::string(2 * block - 1, 'b') + "\r\nc\r\n",
         {{std::string(lineLengthLimit, 'b'), false, true}, {"c", false}, {"", true}}},
        {"^Z inside a line",
         "ab\x1A"
         "cd\r\n",
         {{"ab", true}}},
        {"lone LF", "a\nb\r\nc", {{"a\nb", false}, {"c", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes("FILE.TXT", c.content);
        EXPECT_EQ(readAllCopied("FILE.TXT"), c.reads);
    }
}

TEST_F(LineSearch, BlockSearchesAtTheBlockEdgesAsLineByLine)
{
    for (const EdgeCase& c : edgeCases()) {
        SCOPED_TRACE(c.name);
        putBytes("FILE.TXT", c.content);
        for (const std::string_view text : {"N0CALL", "N", "\nN0", "a\r", "x\x1A"}) {
            SCOPED_TRACE(::testing::PrintToString(std::string(text)));
            EXPECT_EQ(linesContaining("FILE.TXT", text), plainLinesContaining(c.content, text));
            // fileContains is compared with a search over the raw content: it sees line ends and
            // the bytes after a ^Z, where the line searches stop. So "a\r" may be in the file
            // although no line contains it.
            EXPECT_EQ(fileContains("FILE.TXT", text), c.content.find(text) != std::string::npos);
        }
        // Up to four first bytes are looked for themselves, more by the line ends before them.
        for (const std::string_view firstBytes : {"*Nn", "a", "\n", "xqs", "*Nn#ab", "\r\n"}) {
            SCOPED_TRACE(::testing::PrintToString(std::string(firstBytes)));
            EXPECT_EQ(linesStartingWith("FILE.TXT", firstBytes),
                      plainLinesStartingWith(c.content, firstBytes));
        }
    }
}

TEST_F(LineSearch, GeneratedFilesAsLineByLine)
{
    // Bytes drawn mostly from line ends, ^Z, the callsign's letters and a few others, at lengths
    // around the block boundaries, so that every kind of edge falls on one somewhere.
    const std::string alphabet = "\r\r\r\n\n\x1A N0CALLn0call*#ab;";
    std::mt19937 random(12);
    const std::size_t lengths[] = {0, 1, 7, 40, 300, block - 20, block + 20, 2 * block + 50};
    for (int round = 0; round < 240; ++round) {
        const std::size_t base = lengths[round % std::size(lengths)];
        // Adds 0 to 40 bytes: from block - 20 the sizes run to block + 20, on either side of the
        // boundary. Eight lengths over 240 rounds give each of them 30 files.
        const std::size_t length = base + random() % 41;
        const std::string content = drawnFile(random, round, length, alphabet, false);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(length) + " bytes");
        putBytes("FILE.TXT", content);
        ASSERT_EQ(readAllWithViews("FILE.TXT"), held(PlainReader(content).lines()));
        ASSERT_EQ(readAllCopied("FILE.TXT"), plainUntilMark(content));
        // A ^Z does not end readWholeFile: it has to give the bytes behind it as well.
        EXPECT_EQ(readWholeFile("FILE.TXT"), content);
        for (const std::string_view text : {"N0CALL", "N0", "L", "\nN", "a;b"}) {
            SCOPED_TRACE(::testing::PrintToString(std::string(text)));
            ASSERT_EQ(linesContaining("FILE.TXT", text), plainLinesContaining(content, text));
            ASSERT_EQ(fileContains("FILE.TXT", text), content.find(text) != std::string::npos);
        }
        for (const std::string_view firstBytes : {"*Nn", "#", " \n", "*Nn#ab;", "L\r"}) {
            SCOPED_TRACE(::testing::PrintToString(std::string(firstBytes)));
            ASSERT_EQ(linesStartingWith("FILE.TXT", firstBytes),
                      plainLinesStartingWith(content, firstBytes));
        }
    }
}

TEST_F(LineSearch, EveryLineAtTheBlockEdgesAsLineByLine)
{
    for (const EdgeCase& c : edgeCases()) {
        SCOPED_TRACE(c.name);
        putBytes("FILE.TXT", c.content);
        // The search ignores case, so "n0cALL" has to give what "N0CALL" gives, while for "N0\n"
        // and "" no line is given and only the fault and the offset are left to compare.
        for (const std::string_view text : {"N0CALL", "n0cALL", "a", "0", "N0\n", ""}) {
            SCOPED_TRACE(::testing::PrintToString(std::string(text)));
            EXPECT_EQ(everyLine("FILE.TXT", text), plainEveryLine(c.content, text));
        }
    }
}

TEST_F(LineSearch, EveryLineOverGeneratedFilesAsLineByLine)
{
    // As GeneratedFilesAsLineByLine, with the callsign in both cases and spaces around it.
    const std::string alphabet = "\r\r\r\n\n\x1A  N0CALLn0call*#ab;";
    std::mt19937 random(22);
    const std::size_t lengths[] = {
        0, 1, 7, 40, 300, block - 20, block + 20, 2 * block + 50, lineLengthLimit + 30};
    for (int round = 0; round < 270; ++round) {
        const std::size_t base = lengths[round % std::size(lengths)];
        const std::size_t length = base + random() % 41;
        const std::string content = drawnFile(random, round, length, alphabet, true);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(length) + " bytes");
        putBytes("FILE.TXT", content);
        for (const std::string_view text : {"N0CALL", "n0call", "L"}) {
            SCOPED_TRACE(::testing::PrintToString(std::string(text)));
            ASSERT_EQ(everyLine("FILE.TXT", text), plainEveryLine(content, text));
        }
    }
}

TEST_F(LineSearch, EveryLineFromAnOffsetCountsFromThere)
{
    // A reader that begins where a look before it ended gives offsets from there.
    putBytes("FILE.TXT", "VE2A\r\nVE2B\r\nVE2C\r\nVE2D");
    const int descriptor = ::open("FILE.TXT", O_RDONLY);
    ASSERT_GE(descriptor, 0);
    // Skips "VE2A\r\n", six bytes. Counted from there VE2B starts at 0, VE2C at 6 and VE2D at 12;
    // VE2D has no line end, so lastEndedLineOffset is 6, which is byte 12 of the file. A caller
    // that wants file offsets has to add its own start.
    ASSERT_EQ(::lseek(descriptor, 6, SEEK_SET), 6);
    TextReader file = textReaderOf(descriptor);
    std::vector<std::string> given;
    const EveryLineSearch search = searchEveryLine(file, "ve2", [&](std::string_view line) {
        given.emplace_back(line);
        return false;
    });
    EXPECT_EQ(search.fault, LineFault::None);
    EXPECT_FALSE(search.taken);
    EXPECT_EQ(search.lastEndedLineOffset, 6);
    EXPECT_EQ(given, (std::vector<std::string>{"VE2B", "VE2C", "VE2D"}));
}

TEST_F(LineSearch, MixedReadsOverLongLinesAsLineByLine)
{
    // Files of long lines, so that lines and their line ends straddle the block boundaries
    // (wherever the kept line moves them), read by the readers and the searches in turn on one
    // file: each must leave the next one at the line that the plain reader stands at.
    std::mt19937 random(45);
    // No CR and no ^Z, so a drawn line has just the length chosen for it and its line end falls
    // where it was put. The LF makes lone line feeds inside lines.
    const std::string alphabet = "N0CALLN0CALLn0call*#ab; \n";
    const std::string lineEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\r\r\n", "\r\n\n"};
    const std::string texts[] = {"N0CALL", "N", "0C", "\nN", "L\n", "\r", ""};
    const std::string firstBytes[] = {"*Nn", "N", "\n", "*", "#ab;", "*Nn#ab;", " "};
    for (int round = 0; round < 120; ++round) {
        std::string content;
        const std::size_t size = random() % (3 * block);
        while (content.size() < size) {
            std::size_t length = random() % 4 == 0 ? random() % 40 : random() % (block + 200);
            // Now and then a line longer than a reader holds.
            if (random() % 6 == 0)
                length = lineLengthLimit - 50 + random() % (2 * block);
            // Often a line whose line end begins right at the first boundary or just before it.
            if (random() % 2 == 0 && content.size() < block)
                length = block - std::min(content.size() + random() % 3, block);
            // With content at 100 bytes and a draw of 1, length is block - 101: the CR is then the
            // last byte of the block and its LF the first of the next. A draw of 0 puts the CR
            // first in the next block. The min keeps the unsigned subtraction from going below
            // zero.
            for (; length > 0; --length)
                content += alphabet[random() % alphabet.size()];
            content += round % 5 == 0 && random() % 6 == 0
                           ? std::string("\x1A")
                           : lineEnds[random() % std::size(lineEnds)];
        }
        // Takes up to two bytes off the end, so a file may end in a CR alone or without one; the
        // min guards an empty file against an underflow.
        content.resize(content.size() - std::min<std::size_t>(content.size(), random() % 3));
        putBytes("FILE.TXT", content);
        TextReader file = openTextReader("FILE.TXT");
        PlainReader plain(content);
        for (int step = 0; step < 400 && !plain.atEnd(); ++step) {
            const std::mt19937::result_type call = random() % 5;
            SCOPED_TRACE("round " + std::to_string(round) + ", step " + std::to_string(step) +
                         ", call " + std::to_string(call) + ", at byte " +
                         std::to_string(plain.at));
            std::optional<Read> found, expected;
            if (call == 0) {
                const LineView line = readLineView(file);
                found = Read{std::string(line.text), line.endOfInput, line.cut};
                expected = held(plain.readLine());
            } else if (call == 1) {
                const LineRead line = readLine(file);
                found = Read{line.text, line.endOfInput, line.cut};
                expected = held(plain.readLine());
            } else if (call == 2) {
                // A line too long to hold gives the empty text.
                found = Read{nextNonCommentLine(file), false};
                // Passes over lines that begin with #. At the end of the input readLine gives an
                // empty text, which stops this loop as well, so it needs no test of its own for
                // the end.
                for (Read line = plain.readLine();; line = plain.readLine()) {
                    if (line.text.empty() || line.text.front() != '#') {
                        expected = Read{held(line).cut ? "" : line.text, false};
                        break;
                    }
                }
            } else if (call == 3) {
                const std::string& text = texts[random() % std::size(texts)];
                if (const std::optional<LineView> line = findLineContaining(file, text))
                    found = Read{std::string(line->text), line->endOfInput, line->cut};
                // For an empty text and for a CR the search has to return at once and leave the
                // reader where it was, so the plain reader does not move either. If it ran to the
                // end here, the two would stand apart from this step on.
                while (!text.empty() && text != "\r" && !plain.atEnd()) {
                    const Read line = plain.readLine();
                    if (line.text.find(text) != std::string::npos) {
                        expected = held(line);
                        break;
                    }
                }
            } else {
                const std::string& bytes = firstBytes[random() % std::size(firstBytes)];
                if (const std::optional<LineView> line = findLineStartingWith(file, bytes))
                    found = Read{std::string(line->text), line->endOfInput, line->cut};
                // Without a hit the search reads to the end, so the plain reader does as well and
                // the round is over.
                while (!plain.atEnd()) {
                    const Read line = plain.readLine();
                    if (!line.text.empty() && bytes.find(line.text.front()) != std::string::npos) {
                        expected = held(line);
                        break;
                    }
                }
            }
            ASSERT_EQ(found, expected);
            // The right line is not enough: a search that gave it but left the file at a wrong
            // place would spoil the next step, so the end is compared after each one.
            ASSERT_EQ(atEndOfInput(file), plain.atEnd());
        }
        EXPECT_FALSE(file.readFailed);
    }
}

TEST(FindCallsign, AsAPlainSubstringSearch)
{
    std::mt19937 random(7);
    // Five letters, and callsigns of at most four, make near misses and overlapping hits common,
    // which is where a search that skips ahead can go wrong.
    const std::string alphabet = "AB0C\r";
    for (int round = 0; round < 3000; ++round) {
        std::string text, callsign;
        for (std::size_t count = random() % 60; count > 0; --count)
            text += alphabet[random() % alphabet.size()];
        for (std::size_t count = random() % 5; count > 0; --count)
            callsign += alphabet[random() % alphabet.size()];
        // Reaches up to two bytes past the end of text, where the search has to give npos.
        const std::size_t from = random() % (text.size() + 3);
        SCOPED_TRACE(::testing::PrintToString(text) + " " + ::testing::PrintToString(callsign) +
                     " from " + std::to_string(from));
        // An empty callsign is found nowhere, unlike in std::string::find, which would give from.
        const std::size_t expected =
            callsign.empty() || from > text.size() ? std::string::npos : text.find(callsign, from);
        ASSERT_EQ(findCallsign(text, callsign, from), expected);
        ASSERT_EQ(containsCallsign(text, callsign),
                  !callsign.empty() && text.find(callsign) != std::string::npos);
    }
}

TEST_F(LineSearch, StagesFindWhatTheLineByLineLoopsFound)
{
    // PSWD.LIS, EXEMPT.LIS, QUESTION.NOV and the ledger, generated from lines that the stages
    // treat differently, with the block boundaries falling inside them.
    std::mt19937 random(31);
    const std::vector<std::string> pieces = {
        "N0CALL pass",  "n0Call **plain", "N0CALLX other", "*",    "* def",   "* **bbs",
        "N0CALL",       "N0CALL ",        "#N0CALL",       "",     " N0CALL", "N0CALL;1;2;3",
        "K1ABC secret", "Question?",      "\x1A",          "x\ny", "N0CAL",   "*\x1A"};
    const std::string lineEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", ""};
    for (int round = 0; round < 160; ++round) {
        std::string content;
        // A long first line puts the boundary anywhere among the lines that follow it.
        if (round % 2)
            content = std::string(block - 64 + random() % 64, 'f') + "\r\n";
        // Where a first line was written it takes block - 62 to block + 1 bytes with its line end,
        // so the pieces added here, 2 to 15 of them less the ^Z passed over, begin on either side
        // of the boundary.
        for (std::size_t count = 2 + random() % 14; count > 0; --count) {
            const std::string& piece = pieces[random() % pieces.size()];
            if (piece == "\x1A" && random() % 3 != 0)
                continue;
            content += piece + lineEnds[random() % std::size(lineEnds)];
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + ::testing::PrintToString(content));
        putBytes("PSWD.LIS", content);
        putBytes("EXEMPT.LIS", content);
        putBytes("QUESTION.NOV", content);
        putBytes("KITTY.DAT", content);
        for (const std::string callsign : {"N0CALL", "K1ABC"})
            expectSameLookup(lookupPassword(callsign), plainLookup(content, callsign));

        PlainReader exempt(content);
        bool exempted = false;
        // The line must equal the callsign, so "N0CALL " and "#N0CALL" do not count, and a marked
        // line does not count even if it is equal.
        for (Read line = exempt.readLine(); !line.mark && !exempted; line = exempt.readLine())
            exempted = line.text == "N0CALL";
        EXPECT_EQ(isExempt("N0CALL"), exempted);

        PlainReader questions(content);
        std::vector<std::string> questionLines;
        for (Read line = questions.readLine(); !line.mark; line = questions.readLine()) {
            if (line.text.empty() || line.text.front() != '#')
                questionLines.push_back(line.text);
        }
        // Numbers begin at 1, and empty lines are numbered like the others. One past the last is
        // asked for as well and has to give an empty string.
        for (std::size_t number = 1; number <= questionLines.size() + 1; ++number) {
            EXPECT_EQ(nextQuestion(static_cast<int>(number)),
                      number <= questionLines.size() ? questionLines[number - 1] : "");
        }

        std::optional<std::string> ledgerLine;
        // Unlike the password and exemption searches, the ledger also takes a last line without a
        // line end, so lines() is used here and not a loop that stops at the mark. The first line
        // with the callsign anywhere in it counts, even if it does not stand at the start.
        for (const Read& line : PlainReader(content).lines()) {
            if (line.text.find("N0CALL") != std::string::npos) {
                ledgerLine = line.text;
                break;
            }
        }
        FieldSplitter splitter;
        const std::optional<LedgerRecord> record =
            findLedgerRecord("KITTY.DAT", "N0CALL", splitter);
        ASSERT_EQ(record.has_value(), ledgerLine.has_value());
        if (record) {
            FieldSplitter fields;
            // nextField keeps its place in fields from one call to the next, so these four
            // comparisons must stay in the order of the fields on the line.
            EXPECT_EQ(record->callsign, nextField(fields, *ledgerLine));
            EXPECT_EQ(record->total, nextField(fields, *ledgerLine));
            EXPECT_EQ(record->lastAmount, nextField(fields, *ledgerLine));
            EXPECT_EQ(record->lastDate, nextField(fields, *ledgerLine));
        }
    }
}

TEST_F(LineSearch, ReadFailureIsStillToldApart)
{
    // A descriptor that cannot be read (here a directory's) ends the lines and sets readFailed, in
    // the line reader and in both block searches alike.
    std::filesystem::create_directory("DIR");
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        TextReader file;
        // On Linux a directory opens for reading but read() on it fails with EISDIR, which gives a
        // real failure without any special file.
        file.descriptor = ::open("DIR", O_RDONLY);
        ASSERT_GE(file.descriptor, 0);
        if (kind == 0) {
            EXPECT_TRUE(readLineView(file).endOfInput);
        } else if (kind == 1) {
            EXPECT_FALSE(findLineContaining(file, "N0CALL").has_value());
        } else {
            EXPECT_FALSE(findLineStartingWith(file, "*").has_value());
        }
        // An empty file would give the same end of input and the same empty result; readFailed is
        // what tells the two apart.
        EXPECT_TRUE(file.readFailed);
        EXPECT_TRUE(atEndOfInput(file));
    }
}
