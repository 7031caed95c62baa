// Output for a reader slower than the program: the program ends while its output still waits,
// the reader gets every byte in order, a reader that takes nothing or leaves is told, and the
// output kept is bounded.
#include "tools/host/pacedoutput.hpp"
#include "tools/host/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The two ends of a connection whose sending end holds little, as a slow link's would.
struct Link {
    int sending = -1;
    int receiving = -1;
    Link()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        const int small = 4096;
        ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sending = ends[0];
        receiving = ends[1];
    }
    ~Link()
    {
        for (const int end : {sending, receiving})
            if (end >= 0)
                ::close(end);
    }
};

// Every byte from the descriptor until its end.
std::string readToTheEnd(int descriptor)
{
    std::string bytes;
    char block[4096];
    for (ssize_t count; (count = ::read(descriptor, block, sizeof block)) > 0;)
        bytes.append(block, static_cast<std::size_t>(count));
    return bytes;
}

// A program that writes the bytes "y" so many times.
ProgramStart writer(int count, int timeoutSeconds)
{
    ProgramStart start;
    start.path = "sh";
    start.lookup = ProgramLookup::InPath;
    start.words = {"-c", "head -c " + std::to_string(count) + " /dev/zero | tr '\\0' y"};
    start.timeoutSeconds = timeoutSeconds;
    return start;
}

ProgramRun runKeeping(const ProgramStart& start, PacedOutput& output)
{
    return runProgram(
        start, [&output](std::string_view bytes) { keepForReader(output, bytes); }, &output);
}

} // namespace

TEST(PacedOutput, TheProgramEndsWhileItsOutputWaitsAndTheReaderGetsEveryByte)
{
    Link link;
    ASSERT_GE(link.sending, 0);
    PacedOutput output;
    output.descriptor = link.sending;
    const auto start = Clock::now();
    const ProgramRun run = runKeeping(writer(1000000, 5), output);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    // The link took a few KB; the rest waits here.
    EXPECT_GT(waitingBytes(output), 900000u);

    std::string received;
    std::thread reader([&] { received = readToTheEnd(link.receiving); });
    EXPECT_EQ(deliverEverything(output, 10), OnwardEnd::Delivered);
    ::shutdown(link.sending, SHUT_WR);
    reader.join();
    EXPECT_EQ(received, std::string(1000000, 'y'));
    EXPECT_EQ(waitingBytes(output), 0u);
}

TEST(PacedOutput, AReaderThatTakesNothingStallsAndOneThatLeavesIsGone)
{
    Link link;
    ASSERT_GE(link.sending, 0);
    PacedOutput output;
    output.descriptor = link.sending;
    keepForReader(output, std::string(200000, 'y'));
    const auto start = Clock::now();
    EXPECT_EQ(deliverEverything(output, 1), OnwardEnd::Stalled);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_GT(waitingBytes(output), 0u);

    ::close(link.receiving);
    link.receiving = -1;
    EXPECT_EQ(deliverEverything(output, 1), OnwardEnd::Gone);
    EXPECT_TRUE(output.gone);
    EXPECT_EQ(waitingBytes(output), 0u);
    keepForReader(output, "more");
    EXPECT_EQ(waitingBytes(output), 0u);
}

TEST(PacedOutput, APipeIsWrittenWithoutWaitingAndLeftBlocking)
{
    // A pipe, a terminal: its open file is shared with the program that takes the connection
    // over, which must find it as it was.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    PacedOutput output;
    output.descriptor = ends[1];
    keepForReader(output, std::string(300000, 'y'));
    sendWhatTheReaderTakes(output);
    EXPECT_GT(waitingBytes(output), 0u); // more than a pipe holds
    EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);

    std::string received;
    std::thread reader([&] { received = readToTheEnd(ends[0]); });
    EXPECT_EQ(deliverEverything(output, 10), OnwardEnd::Delivered);
    EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received.size(), 300000u);
}

TEST(PacedOutput, PastItsLimitTheProgramWaitsForTheReaderAndItsTimeoutCounts)
{
    Link link;
    ASSERT_GE(link.sending, 0);
    PacedOutput output;
    output.descriptor = link.sending;
    output.limit = 100000;
    const ProgramRun run = runKeeping(writer(1000000, 1), output);
    EXPECT_EQ(run.failure, "did not end within 1 seconds and was stopped");
    // At most one read of the program's pipe past the limit.
    EXPECT_GE(waitingBytes(output), 100000u);
    EXPECT_LE(waitingBytes(output), 100000u + 65536u);
}
