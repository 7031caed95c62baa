// The codes of a member's authenticator, as oathtool (Debian oathtool) computes them: what the
// tests of the one-time codes give gatekeep-host and gatekeep-otp.
#pragma once

#include <cstdio>
#include <string>

// What oathtool prints for the words after its name: the code, without its line end; empty when
// it cannot be run.
inline std::string oathtool(const std::string& words)
{
    std::string code;
    if (FILE* output = ::popen(("oathtool " + words).c_str(), "r")) {
        char line[128];
        if (std::fgets(line, sizeof line, output) != nullptr)
            code = line;
        ::pclose(output);
    }
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r'))
        code.pop_back();
    return code;
}
