// A fresh current directory for a unit test that touches files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

// Gives each test an empty current directory of its own, so code under test can use bare file
// names without meeting another test's files. SetUp creates it and moves in; TearDown moves back
// out before deleting it. putBytes and bytesOf work in binary, so CR, LF and ^Z pass unchanged.
struct InFreshDirectory : ::testing::Test {
    std::filesystem::path dir;
    std::filesystem::path previous;
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "unit-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the real name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }
};

inline void putBytes(const std::string& name, std::string_view bytes)
{
    std::ofstream(name, std::ios::binary).write(bytes.data(), bytes.size());
}

inline std::string bytesOf(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
