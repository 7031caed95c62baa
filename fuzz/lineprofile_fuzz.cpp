// The line profiles: a station's bytes decoded and GATEKEEP's output encoded, cut into reads
// anywhere, and the output read back as a station's input.
#include "fuzz/support.hpp"

#include "tools/host/lineprofile.hpp"

#include <algorithm>

namespace {

// The pieces of the bytes, as reads would give them: each 0 to 15 bytes long, the lengths drawn
// from the seed.
std::vector<std::string_view> piecesOf(std::string_view bytes, unsigned seed)
{
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < bytes.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>((seed >> 16) & 15, bytes.size() - at);
        pieces.push_back(bytes.substr(at, length));
        at += length;
    }
    return pieces;
}

// Every line end (CR LF, CR alone, LF alone) as the one given.
std::string withLineEnds(std::string_view text, std::string_view lineEnd)
{
    std::string result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r' && text[at] != '\n') {
            result += text[at];
            continue;
        }
        result += lineEnd;
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            ++at;
    }
    return result;
}

struct Decoding {
    std::string data;
    std::string answers;
    std::vector<RefusedCharacter> refused;
    InputState state;
};

void add(Decoding& all, const DecodedInput& decoded)
{
    all.data += decoded.data;
    all.answers += decoded.answers;
    all.refused.insert(all.refused.end(), decoded.refused.begin(), decoded.refused.end());
}

void checkAnswers(const LineProfile& profile, std::string_view answers, std::string_view received)
{
    if (profile.kind != LineKind::Telnet) {
        FUZZ_CHECK(answers.empty());
        return;
    }
    // Whole refusals only, never more than the requests received could ask for.
    FUZZ_CHECK(answers.size() % 3 == 0);
    FUZZ_CHECK(answers.size() <= received.size());
    for (std::size_t at = 0; at < answers.size(); at += 3) {
        FUZZ_CHECK(answers[at] == '\xFF');
        FUZZ_CHECK(answers[at + 1] == '\xFC' || answers[at + 1] == '\xFE');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part: byte 0 the profile (its value modulo 3 the kind, bits 2 and 3 the charset),
    // byte 1 the seed of the cuts, the rest the bytes, taken both as a station's input and as
    // GATEKEEP's output.
    if (size < 2)
        return 0;
    const LineKind kinds[] = {LineKind::Packet, LineKind::Telnet, LineKind::Raw};
    const Charset charsets[] = {Charset::CodePage437, Charset::Utf8, Charset::Latin1,
                                Charset::Windows1252};
    const LineProfile profile{kinds[data[0] % 3], charsets[(data[0] >> 2) & 3]};
    const unsigned seed = data[1];
    const std::string_view bytes = bytesOf(data + 2, size - 2);

    // The station's bytes at once, in pieces, and reply by reply: the same.
    Decoding whole;
    const DecodedInput atOnce = decodeInput(profile, whole.state, bytes);
    FUZZ_CHECK(atOnce.used == bytes.size());
    add(whole, atOnce);
    checkAnswers(profile, whole.answers, bytes);
    Decoding pieces;
    for (const std::string_view piece : piecesOf(bytes, seed)) {
        const DecodedInput decoded = decodeInput(profile, pieces.state, piece);
        FUZZ_CHECK(decoded.used == piece.size());
        add(pieces, decoded);
    }
    FUZZ_CHECK(pieces.data == whole.data);
    FUZZ_CHECK(pieces.answers == whole.answers);
    FUZZ_CHECK(pieces.refused == whole.refused);
    FUZZ_CHECK(pieces.state == whole.state);
    Decoding lines;
    for (std::size_t taken = 0; taken < bytes.size();) {
        const DecodedInput decoded =
            decodeInput(profile, lines.state, bytes.substr(taken), DecodeUntil::LineEnd);
        FUZZ_CHECK(decoded.used > 0);
        taken += decoded.used;
        add(lines, decoded);
        if (taken < bytes.size()) {
            // It stopped at a line end, and holds no part of a command or a character.
            FUZZ_CHECK(!decoded.data.empty());
            FUZZ_CHECK(decoded.data.back() == '\r' || decoded.data.back() == '\n');
            FUZZ_CHECK(lines.state.step == TelnetStep::Data && lines.state.pendingUtf8.empty());
        }
    }
    FUZZ_CHECK(lines.data == whole.data);
    FUZZ_CHECK(lines.answers == whole.answers);
    FUZZ_CHECK(lines.state == whole.state);

    // Every refusal stands in the text as the mark, and nothing else does; telnet text holds no
    // NUL; nothing is refused in code page 437.
    const std::size_t marks = std::count(whole.data.begin(), whole.data.end(), refusedMark);
    if (profile.charset != Charset::CodePage437)
        FUZZ_CHECK(marks == whole.refused.size());
    else
        FUZZ_CHECK(whole.refused.empty());
    if (profile.kind == LineKind::Telnet)
        FUZZ_CHECK(whole.data.find('\0') == std::string::npos);

    // GATEKEEP's output at once and in pieces: the same.
    OutputState outputState;
    const std::string sent = encodeOutput(profile, outputState, bytes);
    OutputState piecesState;
    std::string sentInPieces;
    for (const std::string_view piece : piecesOf(bytes, seed ^ 0x5A))
        sentInPieces += encodeOutput(profile, piecesState, piece);
    FUZZ_CHECK(sentInPieces == sent);
    FUZZ_CHECK(piecesState == outputState);

    // The output read back as a station's input is GATEKEEP's text with the line's line ends:
    // so no byte of it reads as a telnet command (no lone IAC), and every character comes back.
    InputState backState;
    const DecodedInput back = decodeInput(profile, backState, sent);
    FUZZ_CHECK(back.answers.empty());
    FUZZ_CHECK(backState.step == TelnetStep::Data && backState.pendingUtf8.empty());
    std::string expected;
    if (profile.kind == LineKind::Raw) {
        expected = std::string(bytes);
    } else {
        expected = withLineEnds(bytes, profile.kind == LineKind::Telnet ? "\r\n" : "\r");
        if (profile.kind == LineKind::Telnet)
            expected.erase(std::remove(expected.begin(), expected.end(), '\0'), expected.end());
    }
    // In an 8-bit set a character that it lacks went out as "?".
    if (profile.charset == Charset::Latin1 || profile.charset == Charset::Windows1252) {
        const EightBitSet set =
            profile.charset == Charset::Latin1 ? EightBitSet::Latin1 : EightBitSet::Windows1252;
        for (char& byte : expected) {
            if (static_cast<unsigned char>(byte) >= 0x80 &&
                !byteInSet(set, drawnCharacter(static_cast<unsigned char>(byte))))
                byte = '?';
        }
    }
    // Converted, a ^Z of the output comes back refused, as the mark, which is the ^Z byte itself.
    FUZZ_CHECK(back.data == expected);
    if (profile.charset != Charset::CodePage437)
        FUZZ_CHECK(back.refused.size() ==
                   static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\x1A')));
    return 0;
}
