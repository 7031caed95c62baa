// The kinds of station line that the host serves: what GATEKEEP's output becomes on its way to
// the station, and what the station's bytes become before the line reader splits them into
// replies. Pure work over bytes, with the state that a connection keeps between two reads.
#pragma once

#include "common/cp437.hpp"
#include "common/textread.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the station's line carries text.
enum class LineKind {
    Packet, // an AX.25 link: code page 437, CR as the line end both ways
    Telnet, // a telnet client: option negotiation taken out, CR LF as the line end, 0xFF doubled
    Raw,    // every byte as it is, both ways (scripts and tests)
};

// The characters that the station's terminal shows and types.
enum class Charset {
    CodePage437, // the bytes of GATEKEEP's files, unconverted
    Utf8,        // converted from and to code page 437 on the way
    Latin1,      // ISO-8859-1, one byte a character, converted as UTF-8 is
    Windows1252, // windows-1252, likewise
};

struct LineProfile {
    LineKind kind = LineKind::Raw;
    Charset charset = Charset::CodePage437;
};

// The kind named "packet", "telnet" or "raw"; none for any other name.
std::optional<LineKind> lineKindNamed(std::string_view name);
// The charset named "cp437", "utf-8", "latin1" (or "iso-8859-1") or "windows-1252"; none for any
// other name.
std::optional<Charset> charsetNamed(std::string_view name);
// The charset of a line for which none is asked: UTF-8 on telnet (the terminals of today),
// code page 437 on a packet link and on a raw one.
Charset defaultCharset(LineKind kind);

// --- From GATEKEEP to the station -------------------------------------------------------------

// What the way out keeps between two pieces of output: a CR that was sent as a line end, whose
// LF may come at the start of the next piece.
struct OutputState {
    bool afterCr = false;
    bool operator==(const OutputState&) const = default;
};

// GATEKEEP's bytes as the station is sent them; the pieces may be cut anywhere, and each is
// sent at once (nothing is held back). Packet: every line end (CR LF, a CR alone such as a
// prompt's ^M, an LF alone) goes out as CR. Telnet: every line end goes out as CR LF, and each
// 0xFF byte (IAC) that goes out is doubled. With Charset::Utf8 the bytes 0x80 to 0xFF go out as
// the UTF-8 of their code page 437 characters; with Latin1 and Windows1252 as the byte of their
// character in that set, or "?" for a character that the set lacks (a box drawing, a Greek
// letter); control bytes as they are. Raw changes nothing but the charset. Keep one OutputState for
// the connection and pass every byte sent to the station through it, the host's own "Callsign: "
// too; answers to option negotiation go out as they are.
std::string encodeOutput(const LineProfile& profile, OutputState& state, std::string_view bytes);

// --- From the station to the host -------------------------------------------------------------

// Put in the decoded text where the station typed a character that code page 437 cannot hold
// (or bytes that are no UTF-8 character, or a ^Z): the ^Z byte, which no password can hold (it
// ends the text of PSWD.LIS and GATEKEEP.CNF) and which the line reader passes as it is. See
// replyForGatekeeper.
constexpr char refusedMark = ctrlZ;

// A typed character that the decoded text could not carry.
struct RefusedCharacter {
    std::string bytes;           // as the station sent them
    std::uint32_t character = 0; // 0 when the bytes are no UTF-8 character
    bool operator==(const RefusedCharacter&) const = default;
};

// Where a telnet command stands between two reads.
enum class TelnetStep {
    Data,           // text
    Command,        // after IAC
    Option,         // after IAC WILL, WONT, DO or DONT: the option byte comes next
    Subnegotiation, // inside IAC SB ... IAC SE, whose bytes are skipped
    SubCommand,     // after an IAC inside a subnegotiation
};

// What the way in keeps between two reads of one connection.
struct InputState {
    TelnetStep step = TelnetStep::Data;
    unsigned char verb = 0;               // WILL, WONT, DO or DONT, with TelnetStep::Option
    std::size_t subnegotiationLength = 0; // bytes skipped in the subnegotiation so far
    Utf8Bytes pendingUtf8;                // the first bytes of a UTF-8 character cut by a read
    // How often each option was refused, for the station's side (WILL) and ours (DO): a peer
    // that asks again and again is answered a few times only, so that no two programs can keep
    // each other answering.
    std::array<std::uint8_t, 256> refusedWill{};
    std::array<std::uint8_t, 256> refusedDo{};
    std::uint8_t presenceCounted = 0; // the AYTs counted for an answer so far
    bool operator==(const InputState&) const = default;
};

struct DecodedInput {
    std::string data;    // the station's text in code page 437, for the line reader
    std::string answers; // telnet answers to send back to the station at once, unencoded
    std::vector<RefusedCharacter> refused; // each one stands in data as refusedMark
    int presenceAsked = 0; // telnet Are-You-There commands to answer with a visible line
    std::size_t used = 0;                  // how many of the received bytes were taken
};

enum class DecodeUntil {
    End,     // take every byte received
    LineEnd, // stop right after the first CR or LF of the text, leaving the rest untaken
};

// The station's bytes, received in pieces cut anywhere, as text for the line reader: the same
// text, answers and refusals come out however the bytes are cut. Packet and raw pass the bytes
// as they are. Telnet takes out every command: IAC IAC is the byte 0xFF; WILL, WONT, DO and DONT
// are answered by the rules of option negotiation, refusing every option (DO x with WONT x,
// WILL x with DONT x; a DONT or WONT, which asks for what already holds, gets no answer), which
// leaves a telnet client in its own line mode with local echo; a subnegotiation IAC SB ... IAC SE
// is skipped (past 512 bytes the subnegotiation ends and the bytes are text again); the other
// commands (NOP, a break, GA, ...) are dropped but for Are-You-There (AYT), which is counted in
// `presenceAsked` for the host to answer, a few times a connection at most. NUL bytes are
// dropped, so that CR NUL ends a line as CR does (CR LF stays for the line reader, which takes it
// as one line end). With Charset::Utf8 the text is decoded from UTF-8 into code page 437; a
// character that code page 437 cannot hold (control graphics included), a ^Z, and bytes that are
// no UTF-8 character become refusedMark and are told in `refused`; a character cut at the end of
// the bytes waits in the state for the rest, and one cut by other bytes (a line end, say) is
// refused. With Latin1 and Windows1252 each byte is its character in the set, taken into code
// page 437 or refused as with UTF-8 (the C1 controls of Latin-1 and the five bytes that are no
// character of windows-1252 among them). With
// DecodeUntil::LineEnd the decoding stops right after the first line end of the text, so that
// the bytes after a reply stay where they are for the next reply or for the program that
// takes the connection over: the state then holds no part of a command or a character.
DecodedInput decodeInput(const LineProfile& profile, InputState& state, std::string_view received,
                         DecodeUntil until = DecodeUntil::End);

// The reply to pass to GATEKEEP for a line that the line reader gave. With a charset that is
// converted (every one but code page 437) a line that holds refusedMark (a typed character that
// code page 437 cannot hold, bytes that are no character, a ^Z) is passed empty; with code page
// 437 nothing is refused and the line passes as it is. The host cannot tell an answer to a
// challenge from an answer to a question, and any text put in the character's place could be the
// answer that a challenge expects (or the master password); an empty reply is the one reply that no
// challenge accepts (it asks for five characters, or a plain password that is not empty) and that
// is no master password (an empty one matches nothing). A questionnaire takes it as its end.
std::string replyForGatekeeper(const LineProfile& profile, std::string_view line);

// The reply to pass to GATEKEEP for a line that answers a question of a new user's
// questionnaire, which compares no reply with anything (each one that is not empty is stored
// for the sysop, the empty one ends the questionnaire): with a converted charset each refusedMark
// becomes "?", so that the answer keeps its other characters and the questionnaire goes on;
// with code page 437 the line passes as it is. Only for a run in which the questionnaire
// applies; every other reply takes replyForGatekeeper.
std::string answerForQuestionnaire(const LineProfile& profile, std::string_view line);

// The refused character for a log line: "U+0153" for a character, "the bytes C3 28" for bytes
// that are no UTF-8 character.
std::string describeRefused(const RefusedCharacter& refused);
