// The package's version, as --version prints it; the programs' own banners are not this.
#pragma once

#include <string_view>

#ifndef GATEKEEP_PACKAGE_VERSION
#define GATEKEEP_PACKAGE_VERSION "0"
#endif

inline constexpr std::string_view packageVersion = GATEKEEP_PACKAGE_VERSION;
