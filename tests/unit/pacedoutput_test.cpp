// Output for a reader slower than the program: the program ends while its output still waits,
// the reader gets every byte in order, a reader that takes nothing or leaves is told, and the
// output kept is bounded.
#include "tools/host/pacedoutput.hpp"
#include "tools/host/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The two ends of a socket that keeps each write one packet, as an AX.25 socket does; a write
// longer than its sending end holds fails with EMSGSIZE, as one longer than an AX.25 port's MTU.
struct PacketLink {
    int sending = -1;
    int receiving = -1;
    PacketLink()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        const int small = 4096; // the kernel holds 8192, and takes packets of a few bytes less
        ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        sending = ends[0];
        receiving = ends[1];
    }
    ~PacketLink()
    {
        for (const int end : {sending, receiving})
            if (end >= 0)
                ::close(end);
    }
    // The sizes of the packets that wait at the receiving end; with toTheEnd, of every packet
    // until the sending end shuts.
    std::vector<std::size_t> packets(bool toTheEnd = false) const
    {
        std::vector<std::size_t> sizes;
        char block[65536];
        for (ssize_t count;
             (count = ::recv(receiving, block, sizeof block, toTheEnd ? 0 : MSG_DONTWAIT)) > 0;)
            sizes.push_back(static_cast<std::size_t>(count));
        return sizes;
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
    EXPECT_TRUE(readerLeft(output));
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

TEST(PacedOutput, OnALinkOfFramesEachFrameIsFilledBeforeTheNextIsStarted)
{
    PacketLink link;
    ASSERT_GE(link.sending, 0);
    PacedOutput output;
    output.descriptor = link.sending;
    output.rule.frame = 128;
    keepForReader(output, std::string(300, 'a'));
    sendWhatTheReaderTakes(output);
    // The last 44 bytes wait for the program's next bytes to fill their frame.
    EXPECT_EQ(link.packets(), (std::vector<std::size_t>{128, 128}));
    EXPECT_EQ(waitingBytes(output), 44u);
    EXPECT_FALSE(hasBytesToSend(output));
    keepForReader(output, std::string(100, 'b'));
    EXPECT_TRUE(hasBytesToSend(output));
    sendWhatTheReaderTakes(output);
    EXPECT_EQ(link.packets(), (std::vector<std::size_t>{128}));
    // At the end of the output the last frame goes as it is.
    EXPECT_EQ(deliverEverything(output, 5), OnwardEnd::Delivered);
    EXPECT_EQ(link.packets(), (std::vector<std::size_t>{16}));
    EXPECT_EQ(waitingBytes(output), 0u);
}

TEST(PacedOutput, AFrameTooLongIsHalvedDownToItsFloorAndRememberedForTheConnection)
{
    struct Case {
        std::size_t frame, floor;
        OnwardEnd end;
        std::vector<std::size_t> packets; // what the reader got
        std::size_t frameAfter;
    };
    // The sending end takes packets of a little less than 8192 bytes.
    const Case cases[] = {
        {16384, 16, OnwardEnd::Delivered, {4096, 4096, 1808}, 4096},
        {12000, 16, OnwardEnd::Delivered, {6000, 4000}, 6000},
        {16384, 8192, OnwardEnd::Gone, {}, 8192},
        {16384, 16384, OnwardEnd::Gone, {}, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        SCOPED_TRACE(c.floor);
        PacketLink link;
        ASSERT_GE(link.sending, 0);
        PacedOutput output;
        output.descriptor = link.sending;
        output.rule = {false, c.frame, true, c.floor};
        keepForReader(output, std::string(10000, 'a'));
        std::vector<std::size_t> packets;
        std::thread reader([&] { packets = link.packets(true); });
        EXPECT_EQ(deliverEverything(output, 5), c.end);
        ::shutdown(link.sending, SHUT_WR);
        reader.join();
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(output.rule.frame, c.frameAfter);
        if (c.end == OnwardEnd::Gone) {
            // A write that no frame can carry is no station leaving, and says what it is.
            EXPECT_EQ(output.failure, EMSGSIZE);
            EXPECT_FALSE(readerLeft(output));
        }
    }
}

TEST(PacedOutput, WithoutNoSignalTheWriteToAReaderThatLeftFailsAndSaysSo)
{
    // The host ignores SIGPIPE, as a packet socket refuses MSG_NOSIGNAL.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    PacketLink link;
    ASSERT_GE(link.sending, 0);
    ::close(link.receiving);
    link.receiving = -1;
    PacedOutput output;
    output.descriptor = link.sending;
    output.rule = writeRuleFor(SocketFamily::NetRom, std::nullopt);
    EXPECT_FALSE(output.rule.noSignal);
    keepForReader(output, "73");
    EXPECT_EQ(deliverEverything(output, 5), OnwardEnd::Gone);
    EXPECT_EQ(output.failure, EPIPE);
    EXPECT_TRUE(readerLeft(output));
    std::signal(SIGPIPE, previous);
}
