/*
 * Plays a board on a serial line through a pseudo-terminal: the host opens the slave side, and one
 * thread serves the master side. That thread cuts the host's bytes into 6-byte frames, turns
 * requests into events with a due time, and runs them when due, setting outputs or writing 8-byte
 * answer frames. Other threads change inputs and set up faults through the public methods. One
 * mutex guards this shared state, and changed_ wakes the waiting methods. start() must come before
 * createLink(), which needs the slave's path, and stop() ends the thread before it closes the
 * descriptors.
 */
#include "tools/board/BoardEmulator.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint8_t kStart = 0x5F;
constexpr uint8_t kEnd = 0xF5;

// Adds the bytes and keeps the low eight bits. A status request with value 0 has 0x5F + 0x02 + 0 +
// 0 = 0x61.
uint8_t sum(const uint8_t* p, int n)
{
    unsigned s = 0;
    for (int i = 0; i < n; ++i)
        s += p[i];
    return uint8_t(s & 0xFF);
}

// Must be called straight after the failing call, before another one can change errno.
std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

BoardEmulator::BoardEmulator() = default;

BoardEmulator::~BoardEmulator() { stop(); }

// Reads the CPU clock of the loop's thread, so time spent sleeping does not count. Gives 0 when
// there is no thread or its clock cannot be read.
double BoardEmulator::threadCpuSeconds()
{
    if (!thread_.joinable())
        return 0.0;
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0.0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Steady time, which setting the system clock does not move. Due times, the command history and
// the times returned by setInput() all use this scale, so they can be compared with each other.
int64_t BoardEmulator::nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Start, type, four data bytes, the sum of the six bytes before it, end. Type 2 with data 05 00 00
// 00 gives 5F 02 05 00 00 00 66 F5.
std::vector<uint8_t> BoardEmulator::boardFrame(int type, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3)
{
    std::vector<uint8_t> f = {kStart, uint8_t(type), d0, d1, d2, d3, 0, kEnd};
    f[6] = sum(f.data(), 6);
    return f;
}

bool BoardEmulator::start(std::string* error)
{
    if (running())
        return true;
    // Goes through stop(), which closes whatever has been opened so far, so a failed start leaves
    // no descriptor behind.
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        stop();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return fail(errnoText("posix_openpt"));
    if (grantpt(master_) != 0)
        return fail(errnoText("grantpt"));
    if (unlockpt(master_) != 0)
        return fail(errnoText("unlockpt"));
    char name[128];
    if (ptsname_r(master_, name, sizeof(name)) != 0)
        return fail(errnoText("ptsname"));
    slavePath_ = name;
    // One slave descriptor stays open for the emulator's lifetime: the
    // master never sees a hang-up when the host closes and re-opens the port.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        return fail(errnoText("open slave"));
    termios tio;
    if (tcgetattr(slave_, &tio) != 0)
        return fail(errnoText("tcgetattr"));
    // Raw mode passes the bytes unchanged. In the usual terminal mode the answers would be echoed
    // back to the master, and some byte values would be translated or acted on.
    cfmakeraw(&tio);
    // 0x11 and 0x13 can occur as data in a frame and must not be taken for XON and XOFF.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0)
        return fail(errnoText("tcsetattr"));
    // takeIn() reads until nothing is left, and writeNow() may meet a full buffer. A blocking
    // master would hang the loop in either of them with the mutex held.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0)
        return fail(errnoText("pipe"));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread starts, because loop() returns at once when it finds this false.
        running_ = true;
    }
    thread_ = std::thread([this] { loop(); });
    return true;
}

// The order matters: clear the flag, wake the loop, join it, and only then close, since the loop
// uses the descriptors until it returns. Closed descriptors become -1, so a second call, such as
// the destructor's after an explicit stop, skips them.
void BoardEmulator::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wakeLoop();
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&master_, &slave_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!link_.empty()) {
        char target[256];
        // The link is removed only while it still leads to this terminal; another emulator may
        // have put its own there. readlink() adds no terminating zero, hence the explicit length.
        const ssize_t n = readlink(link_.c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, size_t(n)) == slavePath_)
            unlink(link_.c_str());
        link_.clear();
    }
    changed_.notify_all();
}

bool BoardEmulator::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

std::string BoardEmulator::slavePath() const { return slavePath_; }

bool BoardEmulator::createLink(const std::string& link, std::string* error)
{
    struct stat st;
    // lstat() looks at the link itself, so a dangling one left by an earlier run is found and
    // replaced too.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            if (error)
                *error = link + " exists and is not a symlink";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(slavePath_.c_str(), link.c_str()) != 0) {
        if (error)
            *error = errnoText("symlink");
        return false;
    }
    link_ = link;
    // Kept as an absolute path, so that stop() finds the link even after the working directory has
    // changed.
    if (!link.empty() && link[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)))
            link_ = std::string(cwd) + "/" + link;
    }
    return true;
}

// A byte in the pipe ends the loop's sleep, so that it looks at running_ and the events again.
// When the pipe is full the write fails, but then the pipe is readable already and the loop wakes
// anyway.
void BoardEmulator::wakeLoop()
{
    if (wakePipe_[1] >= 0) {
        const char c = 1;
        (void)!::write(wakePipe_[1], &c, 1);
    }
}

// The caller holds the mutex. A thread other than the loop must also call wakeLoop() afterwards,
// as the loop may be asleep until a later time.
void BoardEmulator::schedule(int64_t atNs, Event e)
{
    events_.emplace(atNs, std::move(e));
}

void BoardEmulator::loop()
{
    if (realTime_) {
        sched_param param{};
        param.sched_priority = 20;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
            std::fprintf(stderr, "board emulator: no real-time priority, it runs at normal priority\n");
    }
    for (;;) {
        int64_t due = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_)
                return;
            if (!events_.empty())
                due = events_.begin()->first;
        }
        // Without events the sleep ends after 100 ms. Otherwise it lasts until the earliest one:
        // 2.5 ms ahead gives tv_nsec = 2500000, and an overdue event gives zero, so ppoll() just
        // checks the descriptors.
        timespec ts{0, 100 * 1000 * 1000};
        if (due >= 0) {
            const int64_t wait = due - nowNs();
            ts.tv_sec = wait > 0 ? wait / 1000000000 : 0;
            ts.tv_nsec = wait > 0 ? wait % 1000000000 : 0;
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int ready = ppoll(fds, 2, &ts, nullptr);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakePipe_[0], drain, sizeof(drain)) > 0) {
            }
        }
        if (fds[0].revents & POLLIN)
            takeIn();

        std::unique_lock<std::mutex> lock(mutex_);
        // The clock is read again for each event, so events that fall due meanwhile, or are added
        // by another event, still run in this pass. They run with the mutex held, so nothing they
        // call may lock it.
        while (!events_.empty() && events_.begin()->first <= nowNs()) {
            Event e = std::move(events_.begin()->second);
            events_.erase(events_.begin());
            runEvent(e);
        }
        lock.unlock();
        changed_.notify_all();
    }
}

void BoardEmulator::takeIn()
{
    struct Taken {
        int command;
        int value;
        int64_t atNs;
    };
    std::vector<Taken> taken;
    std::function<void(int, int, int64_t)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint8_t chunk[1024];
        for (;;) {
            const ssize_t n = ::read(master_, chunk, sizeof(chunk));
            if (n <= 0)
                break;
            rx_.insert(rx_.end(), chunk, chunk + n);
        }
        // Stamped once read: a frame is never taken in before it was
        // written (a time taken before the read would precede bytes that
        // came in meanwhile).
        const int64_t arrivalNs = nowNs();
        size_t pos = 0;
        int k = 0;
        // A frame can be judged only when six bytes are there; fewer stay in rx_ for the next
        // read. A mismatch skips a single byte, so a good frame right behind stray bytes is still
        // found.
        while (rx_.size() - pos >= 6) {
            const uint8_t* p = rx_.data() + pos;
            if (p[0] == kStart && p[5] == kEnd && p[4] == sum(p, 4)) {
                ++k;
                // Frames read together are spaced as the line would space them. At 87 us per byte
                // the first is complete 522 us after the read, the second 1044 us.
                const int64_t at = arrivalNs + int64_t(lineUs_) * 1000 * 6 * k;
                taken.push_back({p[1], p[2] | p[3] << 8, at});
                handleFrame(p[1], p[2] | p[3] << 8, at);
                pos += 6;
            } else {
                ++badBytes_;
                ++pos;
            }
        }
        rx_.erase(rx_.begin(), rx_.begin() + long(pos));
        observer = observer_;
    }
    changed_.notify_all();
    // Called without the lock, so the observer may use the emulator's own methods, which lock the
    // mutex themselves. It runs on the loop's thread, and due events wait until it returns.
    if (observer)
        for (const Taken& t : taken)
            observer(t.command, t.value, t.atNs);
}

void BoardEmulator::recordCommand1(int value, int64_t atNs)
{
    // The count goes on when old history entries are cut away, so it can exceed the size of the
    // history.
    ++commandCounts_[1];
    if (cmd1_.size() >= 100000)  // a long demo run keeps the newest half
        cmd1_.erase(cmd1_.begin(), cmd1_.begin() + 50000);
    cmd1_.push_back({atNs, value});
}

// Runs with the mutex held by takeIn(). Command 1 is left out of the count here because
// recordCommand1() counts it, together with the history entry. Commands 2 to 4 schedule an answer,
// and other commands are only counted.
void BoardEmulator::handleFrame(int command, int value, int64_t atNs)
{
    if (command != 1)
        ++commandCounts_[command & 0xFF];
    switch (command) {
    case 1:
        if (applyDelayMs_ > 0) {
            // Taken in now, applied later: the history shows it first.
            recordCommand1(value, atNs);
            schedule(atNs + int64_t(applyDelayMs_) * 1000000, Event{Event::Apply, value & 0x3FF, {}});
        } else if (atNs <= nowNs()) {
            // Kept and applied in one step: whoever sees the word in the
            // history sees the outputs it set.
            recordCommand1(value, atNs);
            outputs_ = value & 0x3FF;
        } else {
            // Still on the line: kept and applied together once it is in.
            schedule(atNs, Event{Event::TakeApply, value, {}, atNs});
        }
        break;
    case 2:
    case 3:
    case 4: {
        const int frames = command == 2 ? 1 : valueReplies_;
        // The answer is due when its last byte would have crossed the line: one 8-byte frame at 87
        // us per byte adds 696 us to the latency. The bytes are then written in one go.
        const int64_t line = int64_t(lineUs_) * 1000 * 8 * frames;
        schedule(atNs + int64_t(latencyUs_) * 1000 + line, Event{Event::Answer, command, {}});
        break;
    }
    default:
        break;
    }
}

void BoardEmulator::runEvent(const Event& e)
{
    switch (e.kind) {
    case Event::Apply:
        outputs_ = e.value;
        break;
    case Event::TakeApply:
        recordCommand1(e.value, e.atNs);
        outputs_ = e.value & 0x3FF;
        break;
    case Event::Answer:
        answer(e.value);
        break;
    case Event::Write:
        writeNow(e.bytes);
        // The flag must fall before the held bytes are passed on, or writeReply() would hold them
        // again. They go out as one block, which may itself be split.
        splitPending_ = false;
        if (!held_.empty()) {
            std::vector<uint8_t> held;
            held.swap(held_);
            writeReply(std::move(held));
        }
        break;
    case Event::SetInputs:
        inputs_ = e.value & 0x3FF;
        break;
    case Event::EndPulse:
        // A pulse shorter than the host's polling interval must still be seen once. If an intact
        // status frame has gone to writeReply() since the pulse began, the input falls now;
        // otherwise it stays 1 until answer() has put it into the next intact one.
        if (statusTold_ > e.told)
            inputs_ &= ~(1 << e.value);
        else
            pulsesEnding_ |= 1 << e.value;
        break;
    }
}

void BoardEmulator::answer(int command)
{
    // A silent or dropped reply returns before garbage, burst and corruption are used up, so these
    // wait for a later reply.
    if (silent_)
        return;
    ++replies_;
    // replies_ counts the dropped replies as well: with n = 3 the 3rd, 6th and 9th are left out.
    if (dropEvery_ > 0 && replies_ % uint64_t(dropEvery_) == 0)
        return;
    std::vector<uint8_t> out;
    out.swap(garbage_);
    auto append = [&out](const std::vector<uint8_t>& f) { out.insert(out.end(), f.begin(), f.end()); };
    if (command == 2) {
        for (int i = 0; i < burst_; ++i)
            append(boardFrame(3, uint8_t(i), 0, 0, 0));
        burst_ = 0;
        // Each ten-bit word goes low byte first, then its top two bits: inputs 0x205 are sent as
        // 05 02.
        std::vector<uint8_t> f = boardFrame(2, uint8_t(inputs_ & 0xFF), uint8_t((inputs_ >> 8) & 0x03),
                                            uint8_t(outputs_ & 0xFF), uint8_t((outputs_ >> 8) & 0x03));
        if (corruptLeft_ > 0) {
            --corruptLeft_;
            if (corruption_ == Corruption::Checksum)
                f[6] = uint8_t(f[6] + 1);
            else
                f[7] = 0xF4;
        } else {
            // A spoiled frame does not count as told, so a pulse outlasts it. The ending inputs
            // are cleared only after f was built, and f still carries their 1.
            ++statusTold_;
            inputs_ &= ~pulsesEnding_;
            pulsesEnding_ = 0;
        }
        append(f);
    } else {
        for (int i = 0; i < valueReplies_; ++i)
            append(boardFrame(command, uint8_t(i), uint8_t(command), 0, 0));
    }
    writeReply(std::move(out));
}

void BoardEmulator::writeReply(std::vector<uint8_t> bytes)
{
    if (bytes.empty())
        return;
    if (splitPending_) {
        // The rest of a split reply is still on its way: keep the order.
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        return;
    }
    // With splitAt_ = 3 an 8-byte reply goes out as 3 bytes now and 5 after the delay. A reply no
    // longer than splitAt_ stays whole.
    if (splitAt_ > 0 && int(bytes.size()) > splitAt_) {
        writeNow(std::vector<uint8_t>(bytes.begin(), bytes.begin() + splitAt_));
        splitPending_ = true;
        schedule(nowNs() + int64_t(splitDelayUs_) * 1000,
                 Event{Event::Write, 0, std::vector<uint8_t>(bytes.begin() + splitAt_, bytes.end())});
        return;
    }
    writeNow(bytes);
}

void BoardEmulator::writeNow(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;  // the host does not read: the rest is lost, as on a real line
    }
}

int64_t BoardEmulator::setRawInputs(int word)
{
    // Taken before the lock, so the returned time is never later than the change itself.
    const int64_t at = nowNs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_ = word & 0x3FF;
        // The new word decides all ten inputs, so no pulse that was waiting for a status frame may
        // clear one of them afterwards.
        pulsesEnding_ = 0;
    }
    return at;
}

int64_t BoardEmulator::setInput(int index, bool level)
{
    const int64_t at = nowNs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (level)
            inputs_ |= 1 << index;
        else
            inputs_ &= ~(1 << index);
        inputs_ &= 0x3FF;
        pulsesEnding_ &= ~(1 << index);
    }
    return at;
}

void BoardEmulator::pulse(int index, int ms)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_ |= 1 << index;
        pulsesEnding_ &= ~(1 << index);
        Event end{Event::EndPulse, index, {}};
        // Remembers how many intact status frames were sent before the pulse, so that its end can
        // tell whether one has followed.
        end.told = statusTold_;
        schedule(nowNs() + int64_t(ms) * 1000000, end);
    }
    // Without this the loop could sleep on for up to 100 ms, and a 5 ms pulse would end late.
    wakeLoop();
}

int BoardEmulator::rawInputs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
}

int BoardEmulator::outputs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_;
}

// Gives the milliseconds waited, or -1 on timeout; a state that already holds returns at once.
// value must lie within mask: mask 0x1 with value 0x2 can never match.
int BoardEmulator::waitOutputs(int mask, int value, int timeoutMs) const
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return (outputs_ & mask) == value; }))
        return -1;
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::vector<BoardEmulator::Command1> BoardEmulator::command1History() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cmd1_;
}

int BoardEmulator::commandCount(int command) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commandCounts_[command & 0xFF];
}

int BoardEmulator::badHostBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return badBytes_;
}

// count is a total, not a number of new commands: to wait for two more, pass commandCount() + 2.
bool BoardEmulator::waitCommandCount(int command, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return commandCounts_[command & 0xFF] >= count; });
}

int64_t BoardEmulator::waitCommand1(int value, int64_t afterNs, int timeoutMs) const
{
    int64_t found = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    // Walks back from the newest entry and stops at the first one older than afterNs. Each match
    // overwrites the one before, so the earliest wins: with the value at 10, 20 and 30 and afterNs
    // = 15 the result is 20.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto it = cmd1_.rbegin(); it != cmd1_.rend() && it->atNs >= afterNs; ++it)
            if (it->value == value)
                found = it->atNs;
        return found >= 0;
    });
    return found;
}

void BoardEmulator::setReplyLatencyUs(int us)
{
    std::lock_guard<std::mutex> lock(mutex_);
    latencyUs_ = us < 0 ? 0 : us;
}

void BoardEmulator::setLineTimeUs(int usPerByte)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lineUs_ = usPerByte < 0 ? 0 : usPerByte;
}

void BoardEmulator::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void BoardEmulator::setDropEvery(int n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dropEvery_ = n < 0 ? 0 : n;
}

void BoardEmulator::corruptNext(int frames, Corruption kind)
{
    std::lock_guard<std::mutex> lock(mutex_);
    corruptLeft_ = frames;
    corruption_ = kind;
}

void BoardEmulator::injectGarbage(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Repeated calls add up, and all of it goes out in front of the next reply that is not held
    // back. A value burst, in contrast, replaces the one set before.
    garbage_.insert(garbage_.end(), bytes.begin(), bytes.end());
}

void BoardEmulator::setSplitReplies(int splitAt, int delayUs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    splitAt_ = splitAt < 0 ? 0 : splitAt;
    splitDelayUs_ = delayUs < 0 ? 0 : delayUs;
}

void BoardEmulator::setApplyDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Applies to frames handled from now on; a word already scheduled keeps its due time.
    applyDelayMs_ = ms < 0 ? 0 : ms;
}

void BoardEmulator::setValueReplies(int frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    valueReplies_ = frames < 0 ? 0 : (frames > 64 ? 64 : frames);
}

void BoardEmulator::injectValueBurst(int frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    burst_ = frames < 0 ? 0 : (frames > 64 ? 64 : frames);
}

void BoardEmulator::setCommandObserver(std::function<void(int, int, int64_t)> observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // takeIn() works with a copy, so the previous observer may still be called for the frames just
    // taken in.
    observer_ = std::move(observer);
}
