// Installing into a scratch prefix and running the installed programs there; the Debian package
// and what it holds; the manual pages linted.
#include "harness.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

fs::path buildDirectory()
{
    return fs::path(programPath("GATEKEEP")).parent_path().parent_path();
}

// The manual pages of the source tree, by their file names.
std::vector<std::string> manualPages()
{
    std::vector<std::string> pages;
    for (const fs::directory_entry& entry : fs::directory_iterator(sourcePath("docs/man"))) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".1" || extension == ".5")
            pages.push_back(entry.path().filename().string());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

const std::vector<std::string> programs = {"GATEKEEP",       "KITTY",         "bbs-session",
                                           "gatekeep-check", "gatekeep-edit", "gatekeep-host",
                                           "gatekeep-mail"};

// Where each file of the package goes, below the prefix.
std::vector<std::string> expectedPaths()
{
    std::vector<std::string> paths;
    for (const std::string& program : programs)
        paths.push_back("bin/" + program);
    for (const std::string& page : manualPages())
        paths.push_back("share/man/man" + page.substr(page.size() - 1) + "/" + page);
    for (const char* const doc :
         {"README.md", "sysop-guide.md", "examples/bbs/GATEKEEP.CNF", "examples/bbs/PSWD.LIS",
          "examples/bbs/README.md", "examples/bbs/ZOX/KITTY.DAT", "examples/bbs/ZOX/KITTY.CNF"})
        paths.push_back(std::string("share/doc/gatekeep/") + doc);
    return paths;
}

} // namespace

TEST(Install, ProgramsRunFromTheScratchPrefix)
{
    Scene scene;
    const fs::path prefix = scene.dir / "prefix";
    const RunResult install = runProgram(
        "cmake", {"--install", buildDirectory().string(), "--prefix", prefix.string()}, scene);
    ASSERT_EQ(install.exitCode, 0) << install.output << install.errors;
    for (const std::string& path : expectedPaths())
        EXPECT_TRUE(fs::is_regular_file(prefix / path)) << path;
    // The sysop's example files are installed byte for byte, CR LF and code page 437 kept.
    EXPECT_EQ(fileBytes(scene, "prefix/share/doc/gatekeep/examples/bbs/NOUVEAU.BVN"), [] {
        std::ifstream in(sourcePath("examples/bbs/NOUVEAU.BVN"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());

    // A BBS directory made from the installed example, as the guide says.
    const fs::path bbs = scene.dir / "bbs";
    fs::copy(prefix / "share/doc/gatekeep/examples/bbs", bbs, fs::copy_options::recursive);
    const std::string bin = (prefix / "bin").string() + "/";
    RunOptions options;
    options.environment = {"KITTY_ROOT=" + bbs.string()};

    const RunResult banner = runProgram(bin + "GATEKEEP", {}, scene, options);
    EXPECT_SAME_BYTES(banner.output, "GATEKEEP.COM v1.8\r\n");
    EXPECT_EQ(banner.exitCode, 0);
    Scene inside;
    fs::copy(bbs, inside.dir, fs::copy_options::recursive);
    const RunResult challenged =
        runProgram(bin + "GATEKEEP", {"VE2CAT", "0", "x", "0", "x", "1"}, inside, options);
    EXPECT_EQ(challenged.exitCode, 1);
    EXPECT_NE(challenged.output.find("\r\nVE2PKT security check.\rPassword: "), std::string::npos)
        << visibleBytes(challenged.output);

    const RunResult kitty = runProgram(bin + "KITTY", {"VE2CAT"}, inside, options);
    EXPECT_EQ(kitty.output.rfind("KITTY 1.1\r\nHi VE2CAT\r\nYour contribution to $O as of ", 0), 0u)
        << visibleBytes(kitty.output);
    EXPECT_EQ(kitty.exitCode, 0);

    const RunResult check =
        runProgram(bin + "gatekeep-check", {"--quiet", bbs.string()}, scene, options);
    EXPECT_SAME_BYTES(check.output, "");
    EXPECT_EQ(check.exitCode, 0);

    for (const std::string& program : programs) {
        const RunResult version = runProgram(bin + program, {"--version"}, scene);
        EXPECT_EQ(version.output.rfind(program + " ", 0), 0u) << program << ": " << version.output;
        EXPECT_EQ(version.exitCode, 0) << program;
    }
}

TEST(Install, DebianPackageHoldsTheSameFiles)
{
    Scene scene;
    const RunResult pack =
        runProgram("cpack",
                   {"-G", "DEB", "--config", (buildDirectory() / "CPackConfig.cmake").string(),
                    "-B", (scene.dir / "package").string()},
                   scene);
    ASSERT_EQ(pack.exitCode, 0) << pack.output << pack.errors;
    std::string package;
    for (const fs::directory_entry& entry : fs::directory_iterator(scene.dir / "package"))
        if (entry.path().extension() == ".deb")
            package = entry.path().string();
    ASSERT_FALSE(package.empty());

    const RunResult contents = runProgram("dpkg-deb", {"-c", package}, scene);
    ASSERT_EQ(contents.exitCode, 0) << contents.errors;
    for (const std::string& path : expectedPaths())
        EXPECT_NE(contents.output.find(" ./usr/" + path + "\n"), std::string::npos)
            << path << " is not in\n"
            << contents.output;

    const RunResult depends = runProgram("dpkg-deb", {"-f", package, "Package", "Depends"}, scene);
    EXPECT_EQ(depends.output.rfind("Package: gatekeep\n", 0), 0u) << depends.output;
    EXPECT_NE(depends.output.find("libc6"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("libstdc++6"), std::string::npos) << depends.output;
}

TEST(ManualPages, LintClean)
{
    Scene scene;
    const std::vector<std::string> pages = manualPages();
    for (const char* const page :
         {"GATEKEEP.1", "KITTY.1", "bbs-session.1", "gatekeep-check.1", "gatekeep.5"})
        EXPECT_NE(std::find(pages.begin(), pages.end(), page), pages.end()) << page;
    for (const std::string& page : pages) {
        const RunResult lint = runProgram(
            "mandoc", {"-Tlint", "-W", "warning", sourcePath("docs/man/" + page)}, scene);
        EXPECT_EQ(lint.exitCode, 0) << page << ":\n" << lint.output << lint.errors;
        EXPECT_SAME_BYTES(lint.output + lint.errors, "");
    }
}
