// gatekeep-edit's view of a DOS file: its text as UTF-8 with LF line ends, for a Linux editor, and
// the way back to code page 437 with CR LF, so that a file that nobody changed comes back byte for
// byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A DOS file cut where the ^Z end marks at its very end begin.
struct DosFileParts {
    std::string text;     // every byte before them (a ^Z with bytes after it stays in the text)
    std::string endMarks; // the ^Z bytes that end the file; empty when it has none
};
DosFileParts splitEndMarks(std::string_view bytes);

// The text as the editor shows it: each CR LF an LF, a TAB as itself, NUL as U+2400, and every
// other byte as the character that code page 437 draws for it. So a CR without an LF after it
// shows as U+266A, an LF without a CR before it (which the programs read as an ordinary byte) as
// U+25D9, a ^Z inside the file as U+2192, and every one of them comes back as the byte it was.
std::string viewOfDosText(std::string_view text);

// Whether the last line of a text is to end with a line end.
enum class LastLineEnd {
    AsWritten, // as the text has it
    Ended,     // with one: added when the editor saved the last line without one
    Open,      // without one: the line end that the editor put after the last line is taken off
};

// The rule that keeps the last line of this view as it is: AsWritten for an empty view (no last
// line), Ended when the view ends with an LF, Open when its last line has none.
LastLineEnd lastLineEndOf(std::string_view view);

// A character of the view that code page 437 cannot hold.
struct RefusedCharacter {
    std::size_t line = 1;        // from 1, lines ended by LF
    std::size_t column = 1;      // characters from the start of the line, from 1
    std::uint32_t character = 0; // 0 when the bytes are no UTF-8 character
    std::string bytes;           // the bytes as they stand in the view
};

struct DosTextFromView {
    std::string text;                        // code page 437, every line ended by CR LF
    std::optional<RefusedCharacter> refused; // the first character refused; text is then empty
};

// The way back. Lines end at LF or at CR LF; a UTF-8 byte-order mark at the very start is the
// editor's mark of the encoding and is dropped; U+2400 is NUL, the drawn characters of the control
// bytes are those bytes, and any other ASCII byte (a TAB typed in) stays as it is. The last line
// ends as `lastLine` says.
DosTextFromView dosTextFromView(std::string_view view, LastLineEnd lastLine);

// What a refused character is, for the sysop: "U+0153 (œ)", or "the byte E9, which begins no
// UTF-8 character".
std::string describeRefusal(const RefusedCharacter& refused);
