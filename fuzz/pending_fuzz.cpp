// The pending-response file of any bytes: read once, deleted, and only a well-formed challenge.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "gatekeeper/password.hpp"

// Writes the input as a pending file in a fresh directory, has readPendingChallenge read it there,
// and compares the result with modelPending on the same bytes. The directory must be empty
// afterwards, whether or not a challenge came out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string content(bytesOf(data, size));
    const std::string& dir = freshScratch();
    putFiles(dir, {{"N0CALL.PSW", content}});
    std::optional<PendingChallenge> challenge;
    (void)catchingOutput(dir, [&challenge] { challenge = readPendingChallenge("N0CALL.PSW"); });
    FUZZ_CHECK(filesBelow(dir).empty());
    const std::optional<ModelChallenge> expected = modelPending(content);
    FUZZ_CHECK(challenge.has_value() == expected.has_value());
    if (!challenge)
        return 0;
    FUZZ_CHECK(challenge->plainMark == expected->plain);
    if (!challenge->plainMark) {
        // Without the plain mark modelPending returns exactly five positions, so the index stays
        // in range.
        for (std::size_t index = 0; index < 5; ++index) {
            FUZZ_CHECK(challenge->positions[index] == expected->positions[index]);
            FUZZ_CHECK(challenge->positions[index] >= 1);
        }
    }
    return 0;
}
