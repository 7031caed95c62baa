// Installing into a scratch prefix and running the installed programs there; the Debian package,
// what it holds and what lintian says of it; the manual pages linted by mandoc and groff.
#include "tests/e2e/harness.hpp"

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
                                           "gatekeep-mail",  "gatekeep-otp"};

// Where each file of the package goes, below the prefix.
std::vector<std::string> expectedPaths()
{
    std::vector<std::string> paths;
    for (const std::string& program : programs)
        paths.push_back("bin/" + program);
    for (const std::string& page : manualPages())
        paths.push_back("share/man/man" + page.substr(page.size() - 1) + "/" + page + ".gz");
    for (const char* const doc :
         {"copyright", "changelog.gz", "README.md", "docs/sysop-guide.md", "docs/host-setup.md",
          "docs/developing.md", "examples/bbs/GATEKEEP.CNF",
          "examples/bbs/PSWD.LIS", "examples/bbs/README.md", "examples/bbs/ZOX/KITTY.DAT",
          "examples/bbs/ZOX/KITTY.CNF"})
        paths.push_back(std::string("share/doc/gatekeep/") + doc);
    // The telnet service's units, where systemd finds a package's units.
    for (const char* const unit : {"gatekeep.socket", "gatekeep@.service"})
        paths.push_back(std::string("lib/systemd/system/") + unit);
    return paths;
}

std::string sourceBytes(const std::string& relative)
{
    std::ifstream in(sourcePath(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Packing and linting take seconds, more on a small machine busy with the other tests.
RunOptions slowRun()
{
    RunOptions options;
    options.timeoutSeconds = 180;
    return options;
}

// The Debian package of the build, made in the scene; empty when cpack made none. Only one test
// makes it: cpack first brings the build directory up to date, which two at once must not do.
std::string makePackage(const Scene& scene)
{
    const RunResult pack =
        runProgram("cpack",
                   {"-G", "DEB", "--config", (buildDirectory() / "CPackConfig.cmake").string(),
                    "-B", (scene.dir / "package").string()},
                   scene, slowRun());
    EXPECT_EQ(pack.exitCode, 0) << pack.output << pack.errors;
    if (!fs::is_directory(scene.dir / "package"))
        return "";
    for (const fs::directory_entry& entry : fs::directory_iterator(scene.dir / "package"))
        if (entry.path().extension() == ".deb")
            return entry.path().string();
    return "";
}

// One file of the package, decompressed when its name ends in .gz.
std::string fileOfPackage(const Scene& scene, const std::string& package, const std::string& path)
{
    std::string command = "dpkg-deb --fsys-tarfile \"$1\" | tar -xOf - \"./usr/$2\"";
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0)
        command += " | gzip -dc";
    return runProgram("sh", {"-c", command, "sh", package, path}, scene).output;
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
    EXPECT_EQ(fileBytes(scene, "prefix/share/doc/gatekeep/examples/bbs/NOUVEAU.BVN"),
              sourceBytes("examples/bbs/NOUVEAU.BVN"));
    // Every manual page is installed compressed, and man reads back the page as written.
    for (const std::string& page : manualPages()) {
        SCOPED_TRACE(page);
        const fs::path installed =
            prefix / ("share/man/man" + page.substr(page.size() - 1)) / (page + ".gz");
        const RunResult unpacked = runProgram("gzip", {"-dc", installed.string()}, scene);
        EXPECT_EQ(unpacked.exitCode, 0) << unpacked.errors;
        EXPECT_EQ(unpacked.output, sourceBytes("docs/man/" + page));
    }

    // A BBS directory made from the installed example, as the guide says.
    const fs::path bbs = scene.dir / "bbs";
    fs::copy(prefix / "share/doc/gatekeep/examples/bbs", bbs, fs::copy_options::recursive);
    for (const char* const secret : {"PSWD.LIS", "GATEKEEP.CNF"})
        fs::permissions(bbs / secret, fs::perms::owner_read | fs::perms::owner_write);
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

    // The installed example as it stands: its master password and stations, which it prints.
    const RunResult check =
        runProgram(bin + "gatekeep-check", {"--quiet", bbs.string()}, scene, options);
    EXPECT_NE(check.output.find("/GATEKEEP.CNF:17: error: setting 5 (master password) is the "
                                "example BBS's"),
              std::string::npos)
        << check.output;
    EXPECT_EQ(check.exitCode, 2);

    for (const std::string& program : programs) {
        const RunResult version = runProgram(bin + program, {"--version"}, scene);
        EXPECT_EQ(version.output.rfind(program + " ", 0), 0u) << program << ": " << version.output;
        EXPECT_EQ(version.exitCode, 0) << program;
    }
}

TEST(Install, DebianPackageHoldsTheSameFilesAndLintianFindsNoError)
{
    Scene scene;
    const std::string package = makePackage(scene);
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
    // The one-time codes: liboath for gatekeep-host and gatekeep-otp, libqrencode for the QR code.
    EXPECT_NE(depends.output.find("liboath0"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("libqrencode4"), std::string::npos) << depends.output;

    const RunResult lint = runProgram("lintian", {"--fail-on", "error", package}, scene, slowRun());
    EXPECT_EQ(lint.exitCode, 0) << lint.output << lint.errors;
    EXPECT_EQ(lint.output.find("E: "), std::string::npos) << lint.output;

    // The changelog's latest entry is this version, signed by the package's maintainer.
    const RunResult fields =
        runProgram("dpkg-deb", {"-f", package, "Version", "Maintainer"}, scene);
    const std::string versionField = "Version: ";
    const std::string maintainerField = "\nMaintainer: ";
    const std::size_t maintainerAt = fields.output.find(maintainerField);
    ASSERT_EQ(fields.output.rfind(versionField, 0), 0u) << fields.output;
    ASSERT_NE(maintainerAt, std::string::npos) << fields.output;
    const std::string version =
        fields.output.substr(versionField.size(), maintainerAt - versionField.size());
    const std::string maintainer = fields.output.substr(maintainerAt + maintainerField.size());
    EXPECT_EQ(maintainer.find("localhost"), std::string::npos) << maintainer;
    const std::string changelog = fileOfPackage(scene, package, "share/doc/gatekeep/changelog.gz");
    EXPECT_EQ(changelog.rfind("gatekeep (" + version + ") ", 0), 0u) << changelog;
    EXPECT_NE(changelog.find("\n -- " + maintainer.substr(0, maintainer.size() - 1) + "  "),
              std::string::npos)
        << changelog << "\n"
        << maintainer;
    EXPECT_EQ(fileOfPackage(scene, package, "share/doc/gatekeep/copyright"),
              sourceBytes("cmake/debian/copyright"));
}

TEST(ManualPages, LintClean)
{
    Scene scene;
    const std::vector<std::string> pages = manualPages();
    for (const char* const page : {"GATEKEEP.1", "KITTY.1", "bbs-session.1", "gatekeep-check.1",
                                   "gatekeep-otp.1", "gatekeep.5"})
        EXPECT_NE(std::find(pages.begin(), pages.end(), page), pages.end()) << page;
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const RunResult lint = runProgram(
            "mandoc", {"-Tlint", "-W", "warning", sourcePath("docs/man/" + page)}, scene);
        EXPECT_EQ(lint.exitCode, 0) << page << ":\n" << lint.output << lint.errors;
        EXPECT_SAME_BYTES(lint.output + lint.errors, "");
        // groff is what man renders with on Debian; -ww turns on every warning.
        const RunResult render =
            runProgram("groff", {"-man", "-ww", "-z", sourcePath("docs/man/" + page)}, scene);
        EXPECT_EQ(render.exitCode, 0) << page << ":\n" << render.errors;
        EXPECT_SAME_BYTES(render.output + render.errors, "");
    }
}
