#pragma once
// The page the monitor and its sentinel process share (a memfd mapped
// MAP_SHARED by both), and the messages of the socket pair between them.
// Plain C++ and the C library only: the sentinel has no Qt.
//
// Every field is a lock-free atomic that works the same at any address (in
// two processes at once); nothing in it is a pointer. The monitor writes the
// safe word's frame, the bound in force, the heartbeat, the acknowledged
// count and the writing flag; the sentinel writes the trip count, the gap
// and the start beat of the last trip and its own beat (every turn of its
// loop), by which the monitor's keeper tells a sentinel that stands still
// (stopped, frozen, blocked).
//
// The bound in force is the IO thread's: it depends on the priority that
// thread got (a thread at normal priority waits longer for a processor on
// a busy machine), and is set before its first beat.
//
// A stand-still is known by the beat it began at: the sentinel marks with
// its trip the heartbeat it saw standing still, and reads the time before
// the heartbeat, so that a trip always means a gap past the bound after
// that very beat, which the IO thread sees too at its next beat. The IO
// thread takes each stand-still once, whoever noticed it first.
//
// The frame is the one a crash writes: output 0 (the clamp interlock) on,
// the other outputs as published. The heartbeat is the IO thread's, on
// CLOCK_MONOTONIC (the same clock in both processes); 0 while no IO thread
// beats (before it starts and after its last word of an orderly stop).
//
// No stale word after a trip (the two sides in the order below, every
// access sequentially consistent):
//   monitor, for each output word: writing = 1; read trips: a trip not
//     acknowledged yet is taken (the word gets the clamp on, the cycle its
//     report) and acknowledged; write the word; writing = 0.
//   sentinel, at a trip: write the frame; trips + 1; read writing: when 1,
//     wait until it is 0 and write the frame once more.
// Either the monitor's read of trips sees the trip (its word has the clamp
// on), or the sentinel's read of writing sees the word under way (the frame
// follows it).

#include <atomic>
#include <cstdint>
#include <ctime>
#include <type_traits>

namespace sentinel {

// The descriptors the sentinel finds at its start.
constexpr int kSocketFd = 3;   // its end of the socket pair (SOCK_SEQPACKET)
constexpr int kPageFd = 4;     // the page's memfd
constexpr int kProgramFd = 5;  // its own program, which the monitor runs from there (closed at its start)

// The nice value the IO thread and the sentinel ask for where they may not
// have real-time priority (their limits may allow it: RLIMIT_NICE).
constexpr int kFallbackNice = -10;

// The longest frame (a host frame of the board has 6 bytes).
constexpr int kMaxFrameBytes = 7;

// Messages, one per packet; the first byte says which.
enum Message : char {
    kUp = 'U',      // sentinel -> monitor: the sentinel watches (the handshake)
    kPort = 'P',    // monitor -> sentinel: the serial port, its descriptor attached (SCM_RIGHTS)
    kClosed = 'C',  // monitor -> sentinel: the port is closed, forget it
    kEnd = 'E',     // monitor -> sentinel: the orderly end; write nothing more and end
};

constexpr uint32_t kPageMagic = 0x4d4d534e; // "MMSN"
constexpr uint32_t kPageVersion = 3;

struct Page {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> version;
    // The frame: bytes 0-6, their number in byte 7 (0: nothing to write).
    std::atomic<uint64_t> frame;
    // The bound in force: the longest time the heartbeat may stand still (ms).
    std::atomic<int32_t> boundMs;
    // The IO thread's last beat (CLOCK_MONOTONIC, ns); 0: not armed.
    std::atomic<int64_t> heartbeatNs;
    // Trips of the sentinel so far, and how many of them the monitor took.
    std::atomic<uint32_t> trips;
    std::atomic<uint32_t> acknowledged;
    // How long the heartbeat had stood still at the last trip (ns), and the
    // beat it stood still at.
    std::atomic<int64_t> lastTripGapNs;
    std::atomic<int64_t> lastTripBeatNs;
    // 1 while the monitor writes an output word.
    std::atomic<uint32_t> writing;
    // The longest time between two beats of the IO thread so far (ns).
    std::atomic<int64_t> longestGapNs;
    // The sentinel's own last beat (CLOCK_MONOTONIC, ns); 0: none yet.
    std::atomic<int64_t> sentinelBeatNs;
    // The longest time between two beats of a sentinel so far (ns).
    std::atomic<int64_t> sentinelLongestGapNs;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the page's fields must be lock-free");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the page's fields must be lock-free");
static_assert(std::atomic<int64_t>::is_always_lock_free, "the page's fields must be lock-free");
static_assert(std::atomic<int32_t>::is_always_lock_free, "the page's fields must be lock-free");
static_assert(std::is_standard_layout<Page>::value, "the page is shared between two processes");

// The page's size in the memfd (one memory page).
constexpr size_t kPageBytes = 4096;
static_assert(sizeof(Page) <= kPageBytes, "the page fits one memory page");

inline uint64_t packFrame(const uint8_t* bytes, int size)
{
    if (size < 0)
        size = 0;
    if (size > kMaxFrameBytes)
        size = kMaxFrameBytes;
    uint64_t word = uint64_t(size) << 56;
    for (int i = 0; i < size; ++i)
        word |= uint64_t(bytes[i]) << (8 * i);
    return word;
}

// The bytes of a packed frame into `bytes` (at least kMaxFrameBytes); their number.
inline int unpackFrame(uint64_t word, uint8_t* bytes)
{
    int size = int(word >> 56);
    if (size > kMaxFrameBytes)
        size = kMaxFrameBytes;
    for (int i = 0; i < size; ++i)
        bytes[i] = uint8_t(word >> (8 * i));
    return size;
}

// A fresh page with `boundMs` in force: the marks set, everything else 0.
inline void initPage(Page* page, int boundMs)
{
    page->frame.store(0);
    page->boundMs.store(boundMs);
    page->heartbeatNs.store(0);
    page->trips.store(0);
    page->acknowledged.store(0);
    page->lastTripGapNs.store(0);
    page->lastTripBeatNs.store(0);
    page->writing.store(0);
    page->longestGapNs.store(0);
    page->sentinelBeatNs.store(0);
    page->sentinelLongestGapNs.store(0);
    page->version.store(kPageVersion);
    page->magic.store(kPageMagic);
}

inline bool pageValid(const Page* page)
{
    return page->magic.load() == kPageMagic && page->version.load() == kPageVersion;
}

inline int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace sentinel
