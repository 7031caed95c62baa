// The bytes of a password that a Windows editor wrote for a letter and that code page 437 shows as
// another character: which bytes they are, and how gatekeep-check names both readings.
#include "tools/gatekeep-check/dosform.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(WindowsLetters, TheBytesThatCodePage437ShowsAsAnotherCharacter)
{
    struct Case {
        std::string text;
        std::size_t offset; // npos: no such byte
        std::string described;
    };
    const std::size_t none = std::string::npos;
    const Case cases[] = {
        {"mQ7vT2kX9pLw", none, ""},
        // Code page 437's own letters, as a sysop writes French: é, è, à, ç, ß.
        {"\x82\x8A\x85\x87\xE1", none, ""},
        // Windows-1252's Š, Œ and Ž are è, î and Ä in code page 437: letters either way.
        {"\x8A\x8C\x8E", none, ""},
        {"Cl\xE9", 2,
         "the byte E9, which is \xC3\xA9 in Windows-1252 but \xCE\x98 in code page 437"},
        {"\xE0", 0, "the byte E0, which is \xC3\xA0 in Windows-1252 but \xCE\xB1 in code page 437"},
        {"x\xC7", 1,
         "the byte C7, which is \xC3\x87 in Windows-1252 but \xE2\x95\x9F in code page 437"},
        {"\x9C", 0, "the byte 9C, which is \xC5\x93 in Windows-1252 but \xC2\xA3 in code page 437"},
        {"\xFF", 0, "the byte FF, which is \xC3\xBF in Windows-1252 but \xC2\xA0 in code page 437"},
        // × and ÷ are no letters; the first byte that is one is told.
        {"\xD7\xF7\xE8", 2,
         "the byte E8, which is \xC3\xA8 in Windows-1252 but \xCE\xA6 in code page 437"},
        // ª and º of Windows-1252 are ¬ and ║ in code page 437.
        {"\xAA", 0, "the byte AA, which is \xC2\xAA in Windows-1252 but \xC2\xAC in code page 437"},
        {"\xBA", 0,
         "the byte BA, which is \xC2\xBA in Windows-1252 but \xE2\x95\x91 in code page 437"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const WindowsLetter letter = firstWindowsLetter(c.text);
        EXPECT_EQ(letter.offset, c.offset);
        if (c.offset != none) {
            EXPECT_EQ(describeWindowsLetter(letter), c.described);
        }
    }
}
