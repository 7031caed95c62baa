// The kinds of station line: GATEKEEP's output on its way out, the station's bytes on their way in.
#include "tools/host/lineprofile.hpp"

#include "common/cp437.hpp"
#include "common/textread.hpp"

#include <algorithm>
#include <cstdio>

namespace {

// The telnet bytes that this host reads.
constexpr unsigned char interpretAsCommand = 255; // IAC
constexpr unsigned char optionWill = 251;
constexpr unsigned char optionWont = 252;
constexpr unsigned char optionDo = 253;
constexpr unsigned char optionDont = 254;
constexpr unsigned char subnegotiationBegin = 250; // SB
constexpr unsigned char subnegotiationEnd = 240;   // SE
constexpr unsigned char areYouThere = 246;         // AYT

// No option is ever agreed, so no subnegotiation is due: one that runs on this long is no
// subnegotiation, and its bytes must not swallow the replies that follow.
constexpr std::size_t subnegotiationLimit = 512;

// A request for an option is refused this many times; past that, a peer that keeps asking (or
// answers a refusal with a new request) is no longer answered.
constexpr std::uint8_t refusalLimit = 3;

// Are-You-There is answered this many times a connection: each answer is a line of text sent for
// two bytes received, and a peer that keeps asking gets no more.
constexpr std::uint8_t presenceLimit = 10;

void refuse(DecodedInput& decoded, std::string bytes, std::uint32_t character)
{
    decoded.data += refusedMark;
    decoded.refused.push_back(RefusedCharacter{std::move(bytes), character});
}

// The 8-bit set of the charset; none for code page 437 and UTF-8.
std::optional<EightBitSet> eightBitSetOf(Charset charset)
{
    switch (charset) {
    case Charset::Latin1:
        return EightBitSet::Latin1;
    case Charset::Windows1252:
        return EightBitSet::Windows1252;
    case Charset::CodePage437:
    case Charset::Utf8:
        break;
    }
    return std::nullopt;
}

// One typed character, from the bytes of the line's charset, in code page 437 or refused.
void takeCharacter(DecodedInput& decoded, std::string_view bytes, std::uint32_t character)
{
    // A typed ^Z would read as the refusal mark (and ends a reply in GATEKEEP's hands besides).
    const std::optional<unsigned char> converted =
        character == static_cast<unsigned char>(refusedMark)
            ? std::nullopt
            : codePage437ByteFor(character, Controls::Keep);
    if (!converted) {
        refuse(decoded, std::string(bytes), character);
        return;
    }
    decoded.data += static_cast<char>(*converted);
}

// One byte of the station's text, in the line's charset.
void takeTextByte(const LineProfile& profile, InputState& state, DecodedInput& decoded,
                  unsigned char byte)
{
    if (profile.charset == Charset::CodePage437) {
        decoded.data += static_cast<char>(byte);
        return;
    }
    const char asText = static_cast<char>(byte);
    if (const std::optional<EightBitSet> set = eightBitSetOf(profile.charset)) {
        const std::optional<std::uint32_t> character = characterInSet(*set, byte);
        if (!character)
            refuse(decoded, std::string(1, asText), 0);
        else
            takeCharacter(decoded, std::string_view(&asText, 1), *character);
        return;
    }
    const Utf8Taken taken = takeUtf8Byte(state.pendingUtf8, byte);
    // A character cut short: its bytes are refused, and this byte counts anew.
    if (!taken.cutShort.empty())
        refuse(decoded, std::string(taken.cutShort.view()), 0);
    if (taken.event == Utf8Event::Waiting)
        return;
    if (taken.event == Utf8Event::Broken) {
        refuse(decoded, std::string(taken.bytes.view()), 0);
        return;
    }
    takeCharacter(decoded, taken.bytes.view(), taken.character);
}

// The answer to WILL, WONT, DO or DONT: every option is refused. Only a request to turn an
// option on is answered; a request to turn it off asks for what already holds, and answering it
// could start two programs answering each other.
void answerOption(InputState& state, DecodedInput& decoded, unsigned char verb,
                  unsigned char option)
{
    std::uint8_t* refusals = nullptr;
    unsigned char answer = 0;
    if (verb == optionWill) {
        refusals = &state.refusedWill[option];
        answer = optionDont;
    } else if (verb == optionDo) {
        refusals = &state.refusedDo[option];
        answer = optionWont;
    } else {
        return;
    }
    if (*refusals >= refusalLimit)
        return;
    ++*refusals;
    decoded.answers += static_cast<char>(interpretAsCommand);
    decoded.answers += static_cast<char>(answer);
    decoded.answers += static_cast<char>(option);
}

// The byte after an IAC.
void takeCommandByte(const LineProfile& profile, InputState& state, DecodedInput& decoded,
                     unsigned char byte)
{
    state.step = TelnetStep::Data;
    if (byte == interpretAsCommand) {
        takeTextByte(profile, state, decoded, byte);
    } else if (byte >= optionWill) {
        state.step = TelnetStep::Option;
        state.verb = byte;
    } else if (byte == subnegotiationBegin) {
        state.step = TelnetStep::Subnegotiation;
        state.subnegotiationLength = 0;
    } else if (byte == areYouThere && state.presenceCounted < presenceLimit) {
        ++state.presenceCounted;
        ++decoded.presenceAsked;
    }
    // Any other command (NOP, a break, GA, an SE out of place) carries nothing for the text.
}

// One byte received from a telnet client.
void takeTelnetByte(const LineProfile& profile, InputState& state, DecodedInput& decoded,
                    unsigned char byte)
{
    switch (state.step) {
    case TelnetStep::Data:
        if (byte == interpretAsCommand)
            state.step = TelnetStep::Command;
        else if (byte != 0)
            takeTextByte(profile, state, decoded, byte);
        return;
    case TelnetStep::Command:
        takeCommandByte(profile, state, decoded, byte);
        return;
    case TelnetStep::Option:
        state.step = TelnetStep::Data;
        answerOption(state, decoded, state.verb, byte);
        state.verb = 0;
        return;
    case TelnetStep::Subnegotiation:
        if (byte == interpretAsCommand) {
            state.step = TelnetStep::SubCommand;
        } else if (state.subnegotiationLength >= subnegotiationLimit) {
            state.step = TelnetStep::Data;
            state.subnegotiationLength = 0;
            takeTelnetByte(profile, state, decoded, byte);
        } else {
            ++state.subnegotiationLength;
        }
        return;
    case TelnetStep::SubCommand:
        if (byte == interpretAsCommand) {
            state.step = TelnetStep::Subnegotiation;
            ++state.subnegotiationLength;
            return;
        }
        state.subnegotiationLength = 0;
        // A subnegotiation left without its SE ends at the next command, which counts.
        if (byte == subnegotiationEnd)
            state.step = TelnetStep::Data;
        else
            takeCommandByte(profile, state, decoded, byte);
        return;
    }
}

// The bytes of the text between line ends, converted for the station.
void appendText(const LineProfile& profile, std::string& out, std::string_view codePage437)
{
    if (profile.charset == Charset::Utf8) {
        out += utf8FromCodePage437(codePage437, Controls::Keep);
        return;
    }
    std::string converted;
    std::string_view text = codePage437;
    if (const std::optional<EightBitSet> set = eightBitSetOf(profile.charset)) {
        converted = eightBitFromCodePage437(*set, codePage437, '?');
        text = converted;
    }
    if (profile.kind != LineKind::Telnet) {
        out += text;
        return;
    }
    // In an 8-bit set on telnet, a 0xFF of the text would read as IAC: it is doubled.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t command = text.find('\xFF', start);
        if (command == std::string_view::npos) {
            out += text.substr(start);
            return;
        }
        out += text.substr(start, command + 1 - start);
        out += '\xFF';
        start = command + 1;
    }
}

} // namespace

std::optional<LineKind> lineKindNamed(std::string_view name)
{
    if (name == "packet")
        return LineKind::Packet;
    if (name == "telnet")
        return LineKind::Telnet;
    if (name == "raw")
        return LineKind::Raw;
    return std::nullopt;
}

std::optional<Charset> charsetNamed(std::string_view name)
{
    if (name == "cp437")
        return Charset::CodePage437;
    if (name == "utf-8")
        return Charset::Utf8;
    if (name == "latin1" || name == "iso-8859-1")
        return Charset::Latin1;
    if (name == "windows-1252")
        return Charset::Windows1252;
    return std::nullopt;
}

Charset defaultCharset(LineKind kind)
{
    return kind == LineKind::Telnet ? Charset::Utf8 : Charset::CodePage437;
}

std::string encodeOutput(const LineProfile& profile, OutputState& state, std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    if (profile.kind == LineKind::Raw) {
        appendText(profile, out, bytes);
        return out;
    }
    const std::string_view lineEnd = profile.kind == LineKind::Telnet ? "\r\n" : "\r";
    std::size_t start = 0;
    // The LF of a CR LF whose CR ended the last piece is sent already.
    if (state.afterCr && !bytes.empty() && continuesLineEnd(carriageReturn, bytes[0]))
        start = 1;
    state.afterCr = state.afterCr && bytes.empty();
    while (start < bytes.size()) {
        const std::size_t end = findLineEndOfAnyKind(bytes, start, CtrlZRole::Ordinary);
        if (end == bytes.size()) {
            appendText(profile, out, bytes.substr(start));
            return out;
        }
        appendText(profile, out, bytes.substr(start, end - start));
        out += lineEnd;
        start = end + 1;
        if (bytes[end] == carriageReturn) {
            if (start == bytes.size())
                state.afterCr = true;
            else if (continuesLineEnd(bytes[end], bytes[start]))
                ++start;
        }
    }
    return out;
}

DecodedInput decodeInput(const LineProfile& profile, InputState& state, std::string_view received,
                         DecodeUntil until)
{
    DecodedInput decoded;
    decoded.data.reserve(received.size());
    while (decoded.used < received.size()) {
        const unsigned char byte = static_cast<unsigned char>(received[decoded.used++]);
        const std::size_t before = decoded.data.size();
        if (profile.kind == LineKind::Telnet)
            takeTelnetByte(profile, state, decoded, byte);
        else
            takeTextByte(profile, state, decoded, byte);
        if (until == DecodeUntil::LineEnd && decoded.data.size() > before &&
            (decoded.data.back() == carriageReturn || decoded.data.back() == lineFeed))
            break;
    }
    return decoded;
}

std::string replyForGatekeeper(const LineProfile& profile, std::string_view line)
{
    if (profile.charset != Charset::CodePage437 && line.find(refusedMark) != std::string_view::npos)
        return std::string();
    return std::string(line);
}

std::string answerForQuestionnaire(const LineProfile& profile, std::string_view line)
{
    std::string answer(line);
    if (profile.charset != Charset::CodePage437)
        std::replace(answer.begin(), answer.end(), refusedMark, '?');
    return answer;
}

std::string describeRefused(const RefusedCharacter& refused)
{
    char text[16];
    if (refused.character != 0) {
        std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(refused.character));
        return text;
    }
    std::string described = refused.bytes.size() == 1 ? "the byte" : "the bytes";
    for (const char byte : refused.bytes) {
        std::snprintf(text, sizeof text, " %02X",
                      static_cast<unsigned>(static_cast<unsigned char>(byte)));
        described += text;
    }
    return described;
}
