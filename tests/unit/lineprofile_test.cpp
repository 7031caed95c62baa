// The line profiles: GATEKEEP's output as packet, telnet and raw stations are sent it, and their
// bytes as the line reader gets them, cut into reads anywhere.
#include "tools/host/lineprofile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

const LineProfile packet{LineKind::Packet, Charset::CodePage437};
const LineProfile telnet{LineKind::Telnet, Charset::Utf8};
const LineProfile telnet437{LineKind::Telnet, Charset::CodePage437};
const LineProfile raw{LineKind::Raw, Charset::CodePage437};
const LineProfile rawUtf8{LineKind::Raw, Charset::Utf8};
const LineProfile telnetLatin1{LineKind::Telnet, Charset::Latin1};
const LineProfile packetLatin1{LineKind::Packet, Charset::Latin1};
const LineProfile telnet1252{LineKind::Telnet, Charset::Windows1252};

// The telnet bytes, as a client sends them.
const std::string iac = "\xFF";
const std::string will = "\xFF\xFB";
const std::string wont = "\xFF\xFC";
const std::string doo = "\xFF\xFD";
const std::string dont = "\xFF\xFE";
// As a string of its own, joined with +, an option byte cannot run into the text after it: "\x01"
// and "b" written as one literal would be read as the single escape \x01b.
const std::string echoOption = "\x01";
const std::string goAheadOption = "\x03"; // SUPPRESS-GO-AHEAD
const std::string typeOption = "\x18";    // TERMINAL-TYPE
const std::string sizeOption = "\x1F";    // NAWS
const std::string begin = "\xFF\xFA";     // IAC SB
const std::string end = "\xFF\xF0";       // IAC SE
const std::string areYouThere = "\xFF\xF6"; // IAC AYT

// Names a profile for SCOPED_TRACE, so that a failure in a loop over profiles tells which one
// failed. The last arm of each chain takes whatever is left: a new line kind would show as raw and
// a new charset as cp437 until it gets an arm here.
std::string profileName(const LineProfile& profile)
{
    const char* kind = profile.kind == LineKind::Packet   ? "packet"
                       : profile.kind == LineKind::Telnet ? "telnet"
                                                          : "raw";
    const char* charset = profile.charset == Charset::Utf8          ? " utf-8"
                          : profile.charset == Charset::Latin1      ? " latin1"
                          : profile.charset == Charset::Windows1252 ? " windows-1252"
                                                                    : " cp437";
    return std::string(kind) + charset;
}

// Encodes the pieces as one stream: the state goes from each call to the next, so a CR that ends
// one piece can still be paired with an LF that begins the next. On telnet {"ab\r", "\ncd\r\n"}
// gives "ab\r\ncd\r\n", with no second line end for the split pair.
std::string encodeAll(const LineProfile& profile, const std::vector<std::string>& pieces)
{
    OutputState state;
    std::string sent;
    for (const std::string& piece : pieces)
        sent += encodeOutput(profile, state, piece);
    return sent;
}

// The sum of several decodeInput calls on one connection. The state is kept beside the bytes so
// that a test can also compare what the decoder still holds back after the last read.
struct Decoding {
    std::string data;
    std::string answers;
    std::vector<RefusedCharacter> refused;
    InputState state;
};

// Decodes the reads in order with one state, so a command or a character that one read cuts is
// finished by the next: {"caf\xC3", "\xA9\r\n"} in UTF-8 telnet gives "caf\x82\r\n".
Decoding decodeAll(const LineProfile& profile, const std::vector<std::string>& reads)
{
    Decoding all;
    for (const std::string& read : reads) {
        DecodedInput decoded = decodeInput(profile, all.state, read);
        // Without DecodeUntil::LineEnd the whole read has to be used up; a cut command or
        // character goes into the state and is not left to the caller. This is EXPECT because
        // gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(decoded.used, read.size());
        all.data += decoded.data;
        all.answers += decoded.answers;
        all.refused.insert(all.refused.end(), decoded.refused.begin(), decoded.refused.end());
    }
    return all;
}

} // namespace

TEST(LineProfile, Names)
{
    EXPECT_EQ(lineKindNamed("packet"), LineKind::Packet);
    EXPECT_EQ(lineKindNamed("telnet"), LineKind::Telnet);
    EXPECT_EQ(lineKindNamed("raw"), LineKind::Raw);
    EXPECT_EQ(lineKindNamed("Telnet"), std::nullopt);
    EXPECT_EQ(lineKindNamed(""), std::nullopt);
    EXPECT_EQ(charsetNamed("cp437"), Charset::CodePage437);
    EXPECT_EQ(charsetNamed("utf-8"), Charset::Utf8);
    EXPECT_EQ(charsetNamed("utf8"), std::nullopt);
    EXPECT_EQ(charsetNamed("latin1"), Charset::Latin1);
    EXPECT_EQ(charsetNamed("iso-8859-1"), Charset::Latin1);
    EXPECT_EQ(charsetNamed("windows-1252"), Charset::Windows1252);
    EXPECT_EQ(charsetNamed("cp1252"), std::nullopt);
    EXPECT_EQ(defaultCharset(LineKind::Telnet), Charset::Utf8);
    EXPECT_EQ(defaultCharset(LineKind::Packet), Charset::CodePage437);
    EXPECT_EQ(defaultCharset(LineKind::Raw), Charset::CodePage437);
}

TEST(LineProfile, OutputToTheStation)
{
    struct Case {
        LineProfile profile;
        std::vector<std::string> pieces; // as GATEKEEP's output came
        std::string sent;
    };
    // A literal is broken after a hex escape where the next letter is a hex digit, since "\x82es"
    // would take the e into the escape. On packet the LF of a pair disappears even when it comes
    // in a later piece, and an empty piece between does not break the pair: {"ab\r", "", "\ncd"}
    // gives "ab\rcd".
    const Case cases[] = {
        // Packet: code page 437 as it is, every line end as CR.
        {packet,
         {"arriv\x82"
          "es \x8A\x87\r\n"},
         "arriv\x82"
         "es \x8A\x87\r"},
        {packet, {"Votre code\rSVP: 3 1 4\r\n"}, "Votre code\rSVP: 3 1 4\r"},
        {packet, {"ab\r", "\ncd\r\n"}, "ab\rcd\r"},
        {packet, {"ab\r", "", "\ncd"}, "ab\rcd"},
        {packet, {"\r", "\r\n"}, "\r\r"},
        {packet, {"one\ntwo\n\r"}, "one\rtwo\r\r"},
        {packet, {"\xFF\x1B[0m"}, "\xFF\x1B[0m"},
        // Telnet in UTF-8: CR LF for every line end, the prompt's ^M too.
        {telnet,
         {"arriv\x82"
          "es\r\n"},
         "arriv\xC3\xA9"
         "es\r\n"},
        {telnet, {"\x82\x8A\x87"}, "\xC3\xA9\xC3\xA8\xC3\xA7"},
        {telnet, {"Votre code\rSVP:"}, "Votre code\r\nSVP:"},
        {telnet, {"Votre code\r", "SVP:"}, "Votre code\r\nSVP:"},
        {telnet, {"ab\r", "\ncd\r\n"}, "ab\r\ncd\r\n"},
        {telnet, {"ab\r"}, "ab\r\n"},
        {telnet, {"\r\r\n"}, "\r\n\r\n"},
        {telnet, {"lf only\n"}, "lf only\r\n"},
        {telnet, {"\xFF"}, "\xC2\xA0"}, // no IAC: 0xFF is the no-break space, two bytes in UTF-8
        {telnet, {"\t\x07"}, "\t\x07"},
        // Telnet in code page 437: every 0xFF doubled, wherever the pieces are cut.
        {telnet437,
         {"a\xFF"
          "b\r\n"},
         "a\xFF\xFF"
         "b\r\n"},
        {telnet437, {"\xFF", "\xFF"}, "\xFF\xFF\xFF\xFF"},
        {telnet437, {"\x82\r"}, "\x82\r\n"},
        // Raw: as it is; with UTF-8 only the characters are converted.
        {raw, {"a\r\n\xFF\x82", "\r", "\n"}, "a\r\n\xFF\x82\r\n"},
        {rawUtf8, {"\x82\r", "\n"}, "\xC3\xA9\r\n"},
        {raw, {""}, ""},
        // Latin-1 and windows-1252: a byte each, "?" for what the set lacks (a box drawing, a
        // Greek letter); on telnet a 0xFF that goes out (y diaeresis) is doubled, on packet not.
        {telnetLatin1, {"caf\x82 \x8A\x87\r\n"}, "caf\xE9 \xE8\xE7\r\n"},
        {telnetLatin1, {"\xC4\xE0\x9F\t"}, "???\t"},
        {telnetLatin1, {"\x98"}, "\xFF\xFF"},
        {packetLatin1, {"\x98\r\n"}, "\xFF\r"},
        {telnet1252, {"\x9F\x82"}, "\x83\xE9"},
        {telnet1252, {"\xFF\x98"}, "\xA0\xFF\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(profileName(c.profile) + ": " + c.pieces.front());
        EXPECT_EQ(encodeAll(c.profile, c.pieces), c.sent);
    }
}

// Encodes the text in one piece, then in three for every pair of cut points, and wants equal bytes
// each time. For the 39 bytes here that is 40 * 41 / 2 = 820 ways a profile, among them cuts
// inside each CR LF and on both sides of the 0xFF.
TEST(LineProfile, OutputIsTheSameHoweverItIsCut)
{
    const std::string output = "Bienvenue\r\n\r\nVotre code\rSVP: 3\xFF 1\r\r\n\n\x82\r";
    for (const LineProfile& profile :
         {packet, telnet, telnet437, raw, rawUtf8, telnetLatin1, telnet1252}) {
        SCOPED_TRACE(profileName(profile));
        const std::string whole = encodeAll(profile, {output});
        for (std::size_t cut = 0; cut <= output.size(); ++cut) {
            for (std::size_t second = cut; second <= output.size(); ++second) {
                SCOPED_TRACE(std::to_string(cut) + "," + std::to_string(second));
                ASSERT_EQ(
                    encodeAll(profile, {output.substr(0, cut), output.substr(cut, second - cut),
                                        output.substr(second)}),
                    whole);
            }
        }
    }
}

// Compares the text, the telnet answers and the refused characters separately. In the text a
// refused character becomes one 0x1A whatever its length: the four bytes of U+1F600, spread over
// three reads, give a single 0x1A.
TEST(LineProfile, InputFromTheStation)
{
    struct Case {
        std::string name;
        LineProfile profile;
        std::vector<std::string> reads;
        std::string data;
        std::string answers;
        // In order of arrival: the bytes as received and the code point, or 0 where the bytes are
        // no character of the set, as for the overlong C0 AF.
        std::vector<RefusedCharacter> refused;
    };
    // Literals with a NUL inside carry the s suffix, because a std::string made from a plain
    // literal ends at the first NUL. The telnet cases also fix the answers: DO gets WONT and WILL
    // gets DONT with the same option byte, while DONT and WONT get nothing. A subnegotiation
    // without its end swallows 512 bytes and the 513th is text again, so a missing SE does not
    // silence the station for good.
    const Case cases[] = {
        {"packet bytes as they are",
         packet,
         {"secr\x82t\r", "\xFF\x00\n"s},
         "secr\x82t\r\xFF\x00\n"s,
         "",
         {}},
        {"raw keeps telnet commands",
         raw,
         {doo + echoOption + "a\r\n"},
         doo + echoOption + "a\r\n",
         "",
         {}},
        {"e acute, e grave, c cedilla",
         telnet,
         {"\xC3\xA9\xC3\xA8\xC3\xA7\r\n"},
         "\x82\x8A\x87\r\n",
         "",
         {}},
        {"a character cut by a read", telnet, {"caf\xC3", "\xA9\r\n"}, "caf\x82\r\n", "", {}},
        {"a UTF-8 character in raw", rawUtf8, {"\xC3", "\xA9\r"}, "\x82\r", "", {}},
        {"oe ligature", telnet, {"c\xC5\x93ur\r\n"}, "c\x1Aur\r\n", "", {{"\xC5\x93", 0x153}}},
        {"an emoji over three reads",
         telnet,
         {"a\xF0\x9F", "\x98", "\x80z"},
         "a\x1Az",
         "",
         {{"\xF0\x9F\x98\x80", 0x1F600}}},
        {"a Latin-1 byte, cut by the line end",
         telnet,
         {"ab\xE9\r\n"},
         "ab\x1A\r\n",
         "",
         {{"\xE9", 0}}},
        {"a lone continuation byte", telnet, {"\xA9x"}, "\x1Ax", "", {{"\xA9", 0}}},
        {"an overlong form", telnet, {"\xC0\xAF"}, "\x1A", "", {{"\xC0\xAF", 0}}},
        {"a drawn control graphic",
         telnet,
         {"\xE2\x98\xBA"},
         "\x1A",
         "",
         {{"\xE2\x98\xBA", 0x263A}}},
        {"a typed ^Z",
         telnet,
         {"a\x1A"
          "b"},
         "a\x1A"
         "b",
         "",
         {{"\x1A", 0x1A}}},
        {"IAC IAC in UTF-8 is no character", telnet, {iac + iac}, "\x1A", "", {{"\xFF", 0}}},
        {"IAC IAC in code page 437",
         telnet437,
         {"\xFF\xFF"
          "a\x82"},
         "\xFF"
         "a\x82",
         "",
         {}},
        {"an IAC IAC cut by a read", telnet437, {"a\xFF", "\xFF"}, "a\xFF", "", {}},
        {"CR NUL", telnet, {"abc\r\0def\r\n"s}, "abc\rdef\r\n", "", {}},
        {"NUL dropped", telnet, {"a\0b"s}, "ab", "", {}},
        {"DO ECHO", telnet, {doo + echoOption}, "", wont + echoOption, {}},
        {"WILL NAWS", telnet, {will + sizeOption}, "", dont + sizeOption, {}},
        {"DO SUPPRESS-GO-AHEAD", telnet, {doo + goAheadOption}, "", wont + goAheadOption, {}},
        {"WILL TERMINAL-TYPE", telnet, {will + typeOption}, "", dont + typeOption, {}},
        {"DONT and WONT ask for what holds",
         telnet,
         {dont + echoOption + wont + sizeOption},
         "",
         "",
         {}},
        {"a command cut by reads",
         telnet,
         {"a\xFF", "\xFD",
          "\x01"
          "b"},
         "ab",
         wont + echoOption,
         {}},
        {"a subnegotiation",
         telnet,
         {begin + typeOption + "\x00xterm"s + end + "ok"},
         "ok",
         "",
         {}},
        {"a subnegotiation cut by reads",
         telnet,
         {begin + sizeOption + "\x00"s, "\x50\x00\x18\xFF"s, "\xF0hi"},
         "hi",
         "",
         {}},
        {"IAC IAC inside a subnegotiation",
         telnet,
         {begin + typeOption + "\xFF\xFF\x01" + end + "x"},
         "x",
         "",
         {}},
        {"a subnegotiation without SE ends at the next command",
         telnet,
         {begin + typeOption + "ab" + doo + echoOption + "c"},
         "c",
         wont + echoOption,
         {}},
        {"a subnegotiation past its bound",
         telnet,
         {begin + std::string(512, 'a') + "xyz"},
         "xyz",
         "",
         {}},
        {"other commands dropped",
         telnet,
         {"a\xFF\xF1"
          "b\xFF\xF4"
          "c\xFF\xF9"},
         "abc",
         "",
         {}},
        // Latin-1 and windows-1252, a byte a character, refused as UTF-8 refuses: what code page
        // 437 lacks, a ^Z, a C1 control, and windows-1252's five bytes that are no character.
        {"Latin-1 e acute", telnetLatin1, {"caf\xE9\r\n"}, "caf\x82\r\n", "", {}},
        {"Latin-1 y diaeresis as IAC IAC", telnetLatin1, {iac + iac}, "\x98", "", {}},
        {"Latin-1 on packet", packetLatin1, {"\xE8\xFF\r"}, "\x8A\x98\r", "", {}},
        {"Latin-1 lacks in code page 437",
         telnetLatin1,
         {"\xC3\xA9"},
         "\x1A\x1A",
         "",
         {{"\xC3", 0xC3}, {"\xA9", 0xA9}}},
        {"a Latin-1 C1 control", telnetLatin1, {"a\x83"}, "a\x1A", "", {{"\x83", 0x83}}},
        {"a ^Z in Latin-1", telnetLatin1, {"\x1A"}, "\x1A", "", {{"\x1A", 0x1A}}},
        {"windows-1252 f with hook", telnet1252, {"\x83\xE9"}, "\x9F\x82", "", {}},
        {"windows-1252 oe ligature", telnet1252, {"\x9C"}, "\x1A", "", {{"\x9C", 0x153}}},
        {"no character of windows-1252", telnet1252, {"\x81x"}, "\x1Ax", "", {{"\x81", 0}}},
        // What inetutils telnet sends first when it connects to the telnet port.
        {"a telnet client's opening",
         telnet,
         {doo + "&" + will + "&" + doo + "\x03" + will + "\x18" + will + "\x1F" + will + " " +
          will + "!" + will + "\"" + will + "'" + doo + "\x05" + "\xC3\xA9\r\n"},
         "\x82\r\n",
         wont + "&" + dont + "&" + wont + "\x03" + dont + "\x18" + dont + "\x1F" + dont + " " +
             dont + "!" + dont + "\"" + dont + "'" + wont + "\x05",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoding all = decodeAll(c.profile, c.reads);
        EXPECT_EQ(all.data, c.data);
        EXPECT_EQ(all.answers, c.answers);
        EXPECT_EQ(all.refused, c.refused);
    }
}

// The input counterpart of OutputIsTheSameHoweverItIsCut: 35 bytes, so 36 * 37 / 2 = 666 ways to
// cut them in three for each profile, compared with decoding them in one read.
TEST(LineProfile, InputIsTheSameHoweverItIsCut)
{
    // Puts back to back the sequences that a cut can fall into: commands, a subnegotiation,
    // characters of two, three and four bytes, IAC IAC and CR NUL, then a C3 that the CR cuts
    // short. In "\0x" the octal escape ends before the x, so this is a NUL and a letter.
    const std::string input = doo + echoOption + "p\xC3\xA9" + begin + sizeOption + "\x00\x50"s +
                              end + "\xC3\xA8\xF0\x9F\x98\x80\xFF\xFF\r\0x\xC3\r\n"s + will +
                              typeOption + "\xE2\x82\xAC\x1A\n";
    for (const LineProfile& profile :
         {packet, telnet, telnet437, raw, rawUtf8, telnetLatin1, telnet1252}) {
        SCOPED_TRACE(profileName(profile));
        const Decoding whole = decodeAll(profile, {input});
        for (std::size_t cut = 0; cut <= input.size(); ++cut) {
            for (std::size_t second = cut; second <= input.size(); ++second) {
                SCOPED_TRACE(std::to_string(cut) + "," + std::to_string(second));
                const Decoding pieces =
                    decodeAll(profile, {input.substr(0, cut), input.substr(cut, second - cut),
                                        input.substr(second)});
                ASSERT_EQ(pieces.data, whole.data);
                ASSERT_EQ(pieces.answers, whole.answers);
                ASSERT_EQ(pieces.refused, whole.refused);
                // Equal output is not enough: were the state different after the last byte, the
                // next read could be decoded differently depending on the earlier cuts.
                ASSERT_EQ(pieces.state, whole.state);
            }
        }
    }
}

// The count of refusals sits in the state and is kept apart for each option and each side, so a DO
// ECHO that has used up its three leaves the answers to WILL ECHO and DO NAWS as they were.
TEST(LineProfile, RequestsAreAnsweredAFewTimesOnly)
{
    // A peer that asks again after each refusal gets three refusals, then silence.
    InputState state;
    std::string answers;
    for (int round = 0; round < 100; ++round)
        answers += decodeInput(telnet, state, doo + echoOption).answers;
    EXPECT_EQ(answers, wont + echoOption + wont + echoOption + wont + echoOption);
    // The other side of the same option, and other options, have refusals of their own.
    EXPECT_EQ(decodeInput(telnet, state, will + echoOption + doo + sizeOption).answers,
              dont + echoOption + wont + sizeOption);
}

// The decoder does not answer IAC AYT itself: it counts the requests in presenceAsked for the
// caller, up to a limit that lasts as long as the state, and answers stays empty.
TEST(LineProfile, AreYouThereIsCountedForAnAnswerAFewTimesOnly)
{
    struct Case {
        std::string name;
        LineProfile profile;
        std::string received;
        int asked;
        std::string data;
    };
    // In the subnegotiation case FF F6 ends the unfinished subnegotiation and is counted too, so
    // the x after it is text. In code page 437, FF FF F6 is read from the left: FF FF is one 0xFF
    // of text, and F6 is then an ordinary byte, not the end of a command.
    const Case cases[] = {
        {"one", telnet, "ab" + areYouThere + "c\r", 1, "abc\r"},
        {"inside a subnegotiation", telnet, begin + typeOption + areYouThere + "x", 1, "x"},
        {"IAC IAC then F6 is text", telnet437, iac + iac + "\xF6", 0, "\xFF\xF6"},
        {"raw keeps the bytes", raw, areYouThere, 0, areYouThere},
        {"packet keeps the bytes", packet, areYouThere, 0, areYouThere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputState state;
        const DecodedInput decoded = decodeInput(c.profile, state, c.received);
        EXPECT_EQ(decoded.presenceAsked, c.asked);
        EXPECT_EQ(decoded.data, c.data);
        EXPECT_EQ(decoded.answers, "");
    }
    // A peer that keeps asking is answered ten times in all, however its asking is cut.
    InputState state;
    int asked = 0;
    // Two requests a call, a hundred in all. The sum has to stop at ten, so the limit must hold
    // across calls and not just inside one.
    for (int round = 0; round < 50; ++round)
        asked += decodeInput(telnet, state, areYouThere + areYouThere).presenceAsked;
    EXPECT_EQ(asked, 10);
}

TEST(LineProfile, TwoHostsStopAnsweringEachOther)
{
    // Each side's answers are the other's input: a refusal is no request, so it ends there.
    InputState ours;
    InputState theirs;
    std::string toUs = doo + echoOption + will + sizeOption + doo + goAheadOption;
    int rounds = 0;
    // The bound of ten rounds makes two sides that keep answering fail the test and not hang it.
    // Here DO ECHO, WILL NAWS and DO SUPPRESS-GO-AHEAD get WONT, DONT and WONT, to which the other
    // side has nothing to say, so the loop ends after one round.
    while (!toUs.empty() && rounds < 10) {
        const std::string toThem = decodeInput(telnet, ours, toUs).answers;
        toUs = decodeInput(telnet, theirs, toThem).answers;
        ++rounds;
    }
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(toUs.empty());
}

// With DecodeUntil::LineEnd a call stops right after the first CR or LF, and used tells the caller
// where the rest begins. What follows a CR is left unread, so CR LF gives a line that ends in CR
// and an LF for the next call.
TEST(LineProfile, DecodingStopsAfterTheLineEnd)
{
    struct Case {
        std::string name;
        LineProfile profile;
        std::string received;
        std::string data;
        std::string answers;
        // Counts received bytes, not decoded ones: FF FD 01, a, b and CR are six bytes used for
        // three of text, and the WILL after them stays unread and unanswered.
        std::size_t used;
    };
    const Case cases[] = {
        {"CR LF: the LF stays", telnet, "abc\r\ndef\r\n", "abc\r", "", 4},
        {"an LF alone", telnet, "\ndef\r\n", "\n", "", 1},
        {"CR NUL: the NUL stays", telnet, "ab\r\0cd"s, "ab\r", "", 3},
        {"commands before the line end are answered, after it left", telnet,
         doo + echoOption + "ab\r" + will + sizeOption + "cd", "ab\r", wont + echoOption, 6},
        {"a character cut by the line end", telnet, "\xC3\rX", "\x1A\r", "", 2},
        {"no line end: everything", telnet, "ab" + doo, "ab", "", 4},
        {"packet", packet, "ab\rcd\r", "ab\r", "", 3},
        {"raw", raw, "ab\ncd", "ab\n", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputState state;
        const DecodedInput decoded =
            decodeInput(c.profile, state, c.received, DecodeUntil::LineEnd);
        EXPECT_EQ(decoded.data, c.data);
        EXPECT_EQ(decoded.answers, c.answers);
        EXPECT_EQ(decoded.used, c.used);
        // After a line end the state holds no part of a command or a character: the program
        // that takes the connection over gets the rest whole.
        if (c.data.ends_with('\r') || c.data.ends_with('\n')) {
            // The first half of a character before the line end is not kept for later: C3 CR gives
            // 0x1A and CR, and pendingUtf8 is empty.
            EXPECT_EQ(state.step, TelnetStep::Data);
            EXPECT_TRUE(state.pendingUtf8.empty());
        }
    }
}

// Takes the input with one call after another, each up to a line end, and wants the text, answers
// and final state of a single call. So a caller may stop after a line and go on later with the
// same state.
TEST(LineProfile, DecodingLineByLineGivesWhatDecodingAtOnceGives)
{
    const std::string input = doo + echoOption + "VE2DAN\r\n" + will + sizeOption +
                              "x\xC3\xA9y\xC3\xA8z\r\0"s + begin + typeOption + "ab" + end +
                              "\xC5\x93\r\nlast";
    for (const LineProfile& profile :
         {packet, telnet, telnet437, raw, rawUtf8, telnetLatin1, telnet1252}) {
        SCOPED_TRACE(profileName(profile));
        const Decoding whole = decodeAll(profile, {input});
        InputState state;
        std::string data;
        std::string answers;
        std::size_t taken = 0;
        int lines = 0;
        while (taken < input.size()) {
            const DecodedInput decoded = decodeInput(
                profile, state, std::string_view(input).substr(taken), DecodeUntil::LineEnd);
            // A call that used nothing would leave taken where it is and the loop would not end,
            // hence ASSERT and not EXPECT.
            ASSERT_GT(decoded.used, 0u);
            taken += decoded.used;
            data += decoded.data;
            answers += decoded.answers;
            ++lines;
        }
        EXPECT_EQ(data, whole.data);
        EXPECT_EQ(answers, whole.answers);
        EXPECT_EQ(state, whole.state);
        // The input has three CRs and text after the last, which makes at least four calls; an LF
        // split off from its CR may add more.
        EXPECT_GE(lines, 4);
    }
}

TEST(LineProfile, AnAccentedPasswordAnswerOverTelnet)
{
    // The station's terminal sends UTF-8; GATEKEEP must get the code page 437 bytes of the list.
    InputState state;
    const DecodedInput decoded = decodeInput(
        telnet, state, will + sizeOption + "x\xC3\xA9y\xC3\xA8z\r\n", DecodeUntil::LineEnd);
    // The decoded text is x 82 y 8A z CR. The CR is taken off first, since the reply is made from
    // a line without its line end; the LF is still unread at this point.
    EXPECT_EQ(replyForGatekeeper(telnet, decoded.data.substr(0, decoded.data.size() - 1)),
              "x\x82y\x8Az");
    EXPECT_TRUE(decoded.refused.empty());
}

// Where characters are converted, one 0x1A anywhere empties the whole reply, so an answer with a
// replaced character does not reach GATEKEEP. On packet and on telnet in code page 437 nothing is
// converted: there 0x1A is a byte that the station sent, and it is passed on.
TEST(LineProfile, ReplyForGatekeeper)
{
    struct Case {
        LineProfile profile;
        std::string line;
        std::string reply;
    };
    const Case cases[] = {
        {telnet, "c\x1Aur", ""},
        {telnet, "abcd\x1A", ""},
        {telnet, "\x1A", ""},
        {telnet, "caf\x82", "caf\x82"},
        {rawUtf8, "x\x1A", ""},
        {packet,
         "a\x1A"
         "b",
         "a\x1A"
         "b"},
        {telnet437, "\x1A", "\x1A"},
        {telnet, "", ""},
        {telnetLatin1, "caf\x1A", ""},
        {telnet1252, "\x1A", ""},
        {telnetLatin1, "caf\x82", "caf\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(profileName(c.profile) + ": " + c.line);
        EXPECT_EQ(replyForGatekeeper(c.profile, c.line), c.reply);
    }
}

TEST(LineProfile, AnswerForQuestionnaire)
{
    struct Case {
        LineProfile profile;
        std::string line;
        std::string answer;
    };
    const Case cases[] = {
        {telnet,
         "c\x1A"
         "ur",
         "c?ur"},
        {telnet, "\x1A\x1A", "??"},
        {telnet,
         "Montr\x82"
         "al",
         "Montr\x82"
         "al"},
        {rawUtf8, "x\x1A", "x?"},
        {packet, "a\x1A", "a\x1A"},
        {telnet437, "\x1A", "\x1A"},
        {telnet, "", ""},
        {telnetLatin1, "c\x1A", "c?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(profileName(c.profile) + ": " + c.line);
        EXPECT_EQ(answerForQuestionnaire(c.profile, c.line), c.answer);
    }
}

// The code point decides the form. Nonzero is written as U+ and at least four hex digits, so 0x1A
// gives U+001A and 0x1F600 gives five digits; zero means no character, and the received bytes are
// listed instead, with "byte" or "bytes" by their number.
TEST(LineProfile, DescribeRefused)
{
    struct Case {
        std::string bytes;
        std::uint32_t character;
        std::string text;
    };
    const Case cases[] = {
        {"\xC5\x93", 0x153, "U+0153"},      {"\xF0\x9F\x98\x80", 0x1F600, "U+1F600"},
        {"\x1A", 0x1A, "U+001A"},           {"\xE9", 0, "the byte E9"},
        {"\xC0\xAF", 0, "the bytes C0 AF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describeRefused(RefusedCharacter{c.bytes, c.character}), c.text);
    }
}
