// The sentinel's log queue in front of a standard error that takes nothing
// (a full pipe nobody reads): posting never waits, the lines beyond the
// queue are dropped and counted, and once the pipe is read again every line
// kept comes out in order, with one line saying how many were dropped.

#include "sentinel/LogQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(SentinelLogQueue, FullStandardErrorDropsAndReportsLinesNeverWaits)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const std::string filler(1000, 'f');
    size_t filled = 0;
    ssize_t n;
    for (size_t piece : {filler.size(), size_t(1)}) {
        while ((n = ::write(ends[1], filler.data(), piece)) > 0)
            filled += size_t(n);
    }
    // The queue's writes wait, as on a real standard error.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);

    // Its thread may wait on the pipe until the test program ends: never
    // destroyed.
    auto* queue = new sentinel::LogQueue(ends[1], "s: ", 16);
    constexpr int kPosted = 100;
    for (int i = 0; i < kPosted; ++i)
        queue->post("line " + std::to_string(i));
    EXPECT_FALSE(queue->drain(10));
    const size_t dropped = queue->dropped();
    EXPECT_GT(dropped, 0u);

    // The pipe read again: the filler, then the lines kept, in order.
    std::string text;
    const std::string report = "s: " + std::to_string(dropped) + " lines dropped";
    char buffer[4096];
    while (text.size() < filled || text.find(report) == std::string::npos) {
        n = ::read(ends[0], buffer, sizeof(buffer));
        ASSERT_GT(n, 0);
        text.append(buffer, size_t(n));
    }
    EXPECT_TRUE(queue->drain(60000));
    std::istringstream lines(text.substr(filled));
    std::vector<std::string> kept;
    for (std::string line; std::getline(lines, line);)
        kept.push_back(line);
    ASSERT_EQ(kept.size(), size_t(kPosted) - dropped + 1);
    for (size_t i = 0; i + 1 < kept.size(); ++i)
        EXPECT_EQ(kept[i], "s: line " + std::to_string(i));
    EXPECT_EQ(kept.back().rfind(report, 0), 0u) << kept.back();

    // Room again: lines go out as before.
    queue->post("after");
    EXPECT_TRUE(queue->drain(60000));
    n = ::read(ends[0], buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))), "s: after\n");
    ::close(ends[0]);
}

} // namespace
