// Code page 437 and UTF-8 both ways over any bytes: a text shown comes back, and UTF-8 taken back
// stops at the first character that is no UTF-8 or that code page 437 lacks, held to the rules
// read byte by byte.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "common/cp437.hpp"

namespace {

bool isControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// UTF-8 text as code page 437 by the rules, one character at a time.
CodePage437Text modelFromUtf8(std::string_view utf8, Controls controls)
{
    CodePage437Text result;
    for (std::size_t at = 0; at < utf8.size();) {
        const ModelCharacter read = modelUtf8Character(utf8, at);
        if (read.length == 0) {
            result.refused = Unconvertible{at, 1, 0};
            return result;
        }
        const std::optional<unsigned char> byte = modelCodePage437Byte(read.character);
        // A drawn control comes back as the control only when the text was drawn.
        if (!byte || (controls == Controls::Keep && read.character >= 0x80 && isControl(*byte))) {
            result.refused = Unconvertible{at, read.length, read.character};
            return result;
        }
        result.bytes += static_cast<char>(*byte);
        at += read.length;
    }
    return result;
}

// Every character of the text, which must be UTF-8 whole.
std::vector<std::uint32_t> charactersOf(std::string_view utf8)
{
    std::vector<std::uint32_t> characters;
    for (std::size_t at = 0; at < utf8.size();) {
        const ModelCharacter read = modelUtf8Character(utf8, at);
        FUZZ_CHECK(read.length > 0);
        characters.push_back(read.character);
        at += read.length;
    }
    return characters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = bytesOf(data, size);

    // The bytes shown with the controls drawn: UTF-8 in which no byte is a control, C0 or C1, and
    // one character a byte; taken back, every byte but NUL comes back, and NUL, which code page
    // 437 draws as a space, comes back as one.
    const std::string drawn = utf8FromCodePage437(bytes, Controls::Draw);
    const std::vector<std::uint32_t> drawnCharacters = charactersOf(drawn);
    FUZZ_CHECK(drawnCharacters.size() == bytes.size());
    for (const std::uint32_t character : drawnCharacters)
        FUZZ_CHECK(character >= 0x20 && character != 0x7F &&
                   !(character >= 0x80 && character < 0xA0));
    const CodePage437Text drawnBack = codePage437FromUtf8(drawn, Controls::Draw);
    FUZZ_CHECK(!drawnBack.refused);
    std::string withoutNul(bytes);
    for (char& byte : withoutNul) {
        if (byte == '\0')
            byte = ' ';
    }
    FUZZ_CHECK(drawnBack.bytes == withoutNul);

    // With the controls kept, every byte comes back, NUL too; the lower half is the same text.
    const std::string kept = utf8FromCodePage437(bytes, Controls::Keep);
    const std::vector<std::uint32_t> keptCharacters = charactersOf(kept);
    FUZZ_CHECK(keptCharacters.size() == bytes.size());
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const unsigned char byte = static_cast<unsigned char>(bytes[index]);
        FUZZ_CHECK(drawnCharacters[index] == drawnCharacter(byte));
        FUZZ_CHECK(keptCharacters[index] == (byte < 0x80 ? byte : drawnCharacter(byte)));
    }
    const CodePage437Text keptBack = codePage437FromUtf8(kept, Controls::Keep);
    FUZZ_CHECK(!keptBack.refused);
    FUZZ_CHECK(keptBack.bytes == bytes);

    // The bytes taken as UTF-8 typed in: the same as the rules give, both ways of the controls;
    // what was converted before a refusal, shown again, is the text before it.
    for (const Controls controls : {Controls::Draw, Controls::Keep}) {
        const CodePage437Text converted = codePage437FromUtf8(bytes, controls);
        const CodePage437Text expected = modelFromUtf8(bytes, controls);
        FUZZ_CHECK(converted.bytes == expected.bytes);
        FUZZ_CHECK(converted.refused.has_value() == expected.refused.has_value());
        std::size_t convertedLength = bytes.size();
        if (converted.refused) {
            FUZZ_CHECK(converted.refused->offset == expected.refused->offset);
            FUZZ_CHECK(converted.refused->length == expected.refused->length);
            FUZZ_CHECK(converted.refused->character == expected.refused->character);
            convertedLength = converted.refused->offset;
        }
        const std::string shownAgain = utf8FromCodePage437(converted.bytes, controls);
        if (controls == Controls::Keep) {
            FUZZ_CHECK(shownAgain == bytes.substr(0, convertedLength));
        } else {
            // Drawn, the controls typed in show as their characters: the same characters else.
            const std::vector<std::uint32_t> again = charactersOf(shownAgain);
            const std::vector<std::uint32_t> typed = charactersOf(bytes.substr(0, convertedLength));
            FUZZ_CHECK(again.size() == typed.size());
            for (std::size_t index = 0; index < typed.size(); ++index) {
                const bool typedControl = typed[index] < 0x80 && isControl(typed[index]);
                FUZZ_CHECK(again[index] ==
                           (typedControl ? drawnCharacter(static_cast<unsigned char>(typed[index]))
                                         : typed[index]));
            }
        }
    }

    // Each offset read as one character, as the rules read it; a character written again is the
    // bytes it was read from.
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
        const Utf8Character read = utf8CharacterAt(bytes, offset);
        const ModelCharacter expected = modelUtf8Character(bytes, offset);
        FUZZ_CHECK(read.length == expected.length);
        if (read.length == 0)
            continue;
        FUZZ_CHECK(read.character == expected.character);
        std::string written;
        appendUtf8(written, read.character);
        FUZZ_CHECK(written == bytes.substr(offset, read.length));
        // The reverse table finds what trying every byte finds.
        FUZZ_CHECK(codePage437Byte(read.character) == modelCodePage437Byte(read.character));
    }
    return 0;
}
