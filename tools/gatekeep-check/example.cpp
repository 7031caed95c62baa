// The example BBS's master password and stations, read from the build's copy of its files by
// GATEKEEP's own reading of GATEKEEP.CNF and the check's reading of PSWD.LIS.
#include "tools/gatekeep-check/example.hpp"

#include "tools/gatekeep-check/examplefiles.hpp"
#include "tools/gatekeep-check/passwordlist.hpp"

#include "gatekeeper/config.hpp"

#include "common/descriptors.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The bytes as a file of their own, which the readers of the sysop's files open by name; -1 when
// the system gives none.
struct BytesFile {
    int descriptor = -1;
    std::string path;
    explicit BytesFile(std::string_view bytes)
    {
        descriptor = memfd_create("example", MFD_CLOEXEC);
        if (descriptor < 0)
            return;
        (void)writeAll(descriptor, bytes);
        path = "/proc/self/fd/" + std::to_string(descriptor);
    }
    BytesFile(const BytesFile&) = delete;
    BytesFile& operator=(const BytesFile&) = delete;
    ~BytesFile()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

ExampleBbs readExample()
{
    ExampleBbs example;
    const BytesFile settings(exampleSettingsFile);
    if (settings.descriptor >= 0)
        example.masterPassword = loadConfigFrom(settings.path).masterPassword;
    const BytesFile list(examplePasswordListFile);
    if (list.descriptor < 0)
        return example;
    const PasswordListReading reading = readPasswordList(readDosFile(list.path, "PSWD.LIS"));
    for (const auto& [callsign, search] : reading.listed)
        example.stations[callsign] = search.lookup;
    return example;
}

} // namespace

const ExampleBbs& exampleBbs()
{
    static const ExampleBbs example = readExample();
    return example;
}
