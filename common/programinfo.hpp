// --help and --version for the sysop at a terminal. The host never passes either: a command tail
// begins with a callsign, and a callsign never begins with "-".
#pragma once

#include "common/version.hpp"

#include <cstdio>
#include <optional>
#include <string_view>

// When the whole command line is exactly "--help" or "--version", prints the help text or the
// program's name and the package version (Linux line ends: this is for a terminal, not a
// station) and gives exit code 0; otherwise nothing, and the run goes on as the host started it.
inline std::optional<int> answerProgramInfo(int argc, char** argv, std::string_view name,
                                            std::string_view help)
{
    if (argc != 2)
        return std::nullopt;
    const std::string_view argument = argv[1];
    if (argument == "--help") {
        std::fwrite(help.data(), 1, help.size(), stdout);
        return 0;
    }
    if (argument == "--version") {
        std::printf("%.*s %.*s\n", static_cast<int>(name.size()), name.data(),
                    static_cast<int>(packageVersion.size()), packageVersion.data());
        return 0;
    }
    return std::nullopt;
}
