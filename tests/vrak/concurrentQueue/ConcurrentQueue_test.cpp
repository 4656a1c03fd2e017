/*
 * Drives the concurrent queue over shared mappings, heap blocks, threads and forked processes, and
 * checks returned lengths, message bytes, header words and log text. A message travels through
 * startWriteEA, a copy and finishWriteEA on one side, then startReadEA, a copy and finishReadEA on
 * the other; the fixture's write and read helpers wrap these two sequences. Tests of damage or of
 * interrupted updates store into the header, descriptors, state or backup state directly, then
 * expect a refused attach, a broken handle or a repair by the next call. Captured log text is part
 * of the expectations, so tests that look for the same text repeatedly clear it between cases.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/concurrentQueue/ConcurrentQueue.h"

namespace {

using logtest::logged;

// Adds queue memory and one-call message helpers to the log-capturing fixture. The helpers are
// static and take the handle as an argument, so a forked child or a second thread can use them
// with a handle of its own.
class QueueTest : public logtest::ModuleLogFixture<VRAKLog_g_instrumentationMask, VRAKLog_g_submoduleMask> {
protected:
    /* Fresh MAP_SHARED anonymous mapping of exactly `size` bytes. */
    char *map(size_t size)
    {
        // MAP_SHARED matters for the tests that fork: parent and child must see the same pages.
        // With a private mapping each process would get its own copy on the first store, and no
        // message would cross.
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        maps_.push_back({static_cast<char *>(p), size});
        return static_cast<char *>(p);
    }
    ~QueueTest() override
    {
        // Mappings live until the fixture is destroyed, so handles and raw pointers into them stay
        // usable for the whole test body.
        for (auto &m : maps_) {
            munmap(m.first, m.second);
        }
    }
    // Writes one whole message. False means startWriteEA refused it, whether the queue is full,
    // the size is out of range or the handle is broken; callers that care which one it was check
    // the log or h.broken.
    static bool write(VRAKConcurrentQueueHandle *h, const std::string &msg, int32_t cookie = 7)
    {
        int32_t slot;
        char *data;
        if (!VRAKConcurrentQueue_startWriteEA(h, &slot, &data, (int32_t)msg.size(), cookie)) {
            return false;
        }
        memcpy(data, msg.data(), msg.size());
        // The message becomes readable at this call, so the bytes must be in place before it.
        VRAKConcurrentQueue_finishWriteEA(h, slot, (int32_t)msg.size());
        return true;
    }
    // Reads one whole message into out. False means startReadEA returned 0; out then keeps its
    // former content.
    static bool read(VRAKConcurrentQueueHandle *h, std::string *out)
    {
        int32_t slot;
        char *data;
        int32_t n = VRAKConcurrentQueue_startReadEA(h, &slot, &data, 9);
        if (n == 0) {
            return false;
        }
        // Copy before finishing: finishReadEA gives the bytes back to the writer, which may
        // overwrite them at once.
        out->assign(data, (size_t)n);
        VRAKConcurrentQueue_finishReadEA(h, slot);
        return true;
    }

    // Start address and length of every mapping made by map, as munmap needs both.
    std::vector<std::pair<char *, size_t>> maps_;
};

// Checks the bookkeeping size against fixed numbers, since two processes must agree on the layout.
// One slot more than the message count is needed, so 4 messages take 5 descriptors.
TEST_F(QueueTest, OverheadMatchesLayout)
{
    VRAKConcurrentQueueVersion small = {4, VRAK_CONCURRENT_QUEUE_FLAG_SMALL_DESCRIPTORS};
    EXPECT_EQ(VRAKConcurrentQueue_getOverhead(100, 4, &small), 344);
    VRAKConcurrentQueueVersion big = {4, 0};
    // For the larger descriptors the sum is 370, rounded down to 368. Small ones save 4 bytes in
    // each of 5 slots, which gives 350, rounded down to the 344 expected above.
    EXPECT_EQ(VRAKConcurrentQueue_getOverhead(100, 4, &big), (194 + 76 + 100) & ~7);
    // A total that does not fit in 32 bits must come back as 0 with a log entry, not as a wrapped
    // number that looks like a usable size.
    EXPECT_EQ(VRAKConcurrentQueue_getOverhead(0x7FFFFFFF, 0x7FFFFFFF, &big), 0);
    EXPECT_TRUE(logged("exceeds max. representable INT32"));
    // The required size is the overhead plus the byte budget: 344 + 1000.
    EXPECT_EQ(VRAKConcurrentQueue_getSizeRequired(100, 4, 1000, &small), 1344);
}

TEST_F(QueueTest, RingFullOrderAndWrap)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(64, 4, 200, nullptr);
    char *mem = map((size_t)size);
    VRAKConcurrentQueueHandle h;
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 4, 64, mem, size));
    EXPECT_EQ(mem[0], 'C');
    // Byte 2 holds the major version; the unlink test below stores 5 there and is refused for
    // version 5.
    EXPECT_EQ(mem[2], 4);
    /* 4 messages fit (5 slots, one always empty), the fifth does not. */
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(write(&h, "m" + std::to_string(i)));
    }
    // The ring is full with 4 messages pending, although a fifth slot exists. Keeping one slot
    // empty lets equal read and write indexes mean an empty queue.
    EXPECT_FALSE(write(&h, "x"));
    std::string s;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, "m" + std::to_string(i));
    }
    EXPECT_FALSE(read(&h, &s));
    /* Many rounds of near-max messages force wraps of the data area. */
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 40 to 63, just under the maximum of 64. Because they vary, messages
        // meet the end of the data area at different distances, and 200 rounds pass through it
        // many times.
        std::string msg(40 + i % 24, (char)('a' + i % 26));
        ASSERT_TRUE(write(&h, msg)) << i;
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, msg);
    }
    /* Too large a message is refused with the precondition message. */
    EXPECT_FALSE(write(&h, std::string(65, 'z')));
    EXPECT_TRUE(logged("msgSize > q->_desc._messageSizeMax"));
}

/* canWriteBesideRead against the queue itself: with a largest message held
 * between startRead and finishRead, wherever in the ring it lies, a largest
 * write starts exactly when the answer says it can. */
TEST_F(QueueTest, WriteBesideAHeldReadMatchesTheAnswer)
{
    struct Case {
        const char *name;
        int32_t count, sizeMax, budget;
        bool can;
    };
    // The answer is yes in the rows that allow at least two messages and whose budget holds two of
    // the largest size. With a maximum of 256 that takes 512 bytes, so 400 is too few; with a
    // count of 1 no budget helps.
    const Case cases[] = {
        {"one message", 1, 256, 4096, false},
        {"one message, exact bytes", 1, 256, 256, false},
        {"two messages, bytes for one", 2, 256, 400, false},
        {"two messages, bytes for two", 2, 256, 512, true},
        {"many messages, bytes for two", 16, 256, 512, true},
        {"many messages and bytes", 16, 256, 8192, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t size = VRAKConcurrentQueue_getSizeRequired(c.sizeMax, c.count, c.budget, nullptr);
        char *mem = map((size_t)size);
        VRAKConcurrentQueueHandle h;
        ASSERT_TRUE(VRAKConcurrentQueue_create(&h, c.count, c.sizeMax, mem, size));
        EXPECT_EQ(VRAKConcurrentQueue_canWriteBesideRead(&h), c.can ? 1 : 0);
        const std::string largest((size_t)c.sizeMax, 'L');
        std::string got;
        /* Fillers of changing size move the held message around the ring. */
        for (int round = 0; round < 40; ++round) {
            // Filler lengths are 1, 38, 75 and so on modulo the maximum; round 7 gives 1 + 259 %
            // 256 = 4. The filler is read and finished before the largest message is written, so
            // that message is alone in the ring when it is held.
            ASSERT_TRUE(write(&h, std::string((size_t)(1 + (round * 37) % c.sizeMax), 'f')));
            ASSERT_TRUE(read(&h, &got));
            ASSERT_TRUE(write(&h, largest));
            int32_t held;
            char *data;
            ASSERT_EQ(VRAKConcurrentQueue_startReadEA(&h, &held, &data, 9), c.sizeMax);
            int32_t slot;
            char *answer;
            // Tried while the read is still open, so the held bytes cannot be reused. This is the
            // situation the predicted answer is about.
            const bool started = VRAKConcurrentQueue_startWriteEA(&h, &slot, &answer, c.sizeMax, 7) != 0;
            EXPECT_EQ(started, c.can) << "round " << round;
            if (started) {
                VRAKConcurrentQueue_finishWriteEA(&h, slot, c.sizeMax);
            }
            VRAKConcurrentQueue_finishReadEA(&h, held);
            // A second message exists only if the write started. It has to be drained here, or the
            // next round would read it in place of its filler.
            if (started) {
                ASSERT_TRUE(read(&h, &got));
            }
        }
    }
    // A null handle is a permitted argument and answers no.
    EXPECT_EQ(VRAKConcurrentQueue_canWriteBesideRead(nullptr), 0);
}

// Covers both kinds of unfinished work: a started write that hides everything behind it from the
// reader, and reads finished in a different order than they were started.
TEST_F(QueueTest, UncommittedBlocksReaderAndOutOfOrderFinish)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(32, 4, 200, nullptr);
    char *mem = map((size_t)size);
    VRAKConcurrentQueueHandle h;
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 4, 32, mem, size));
    int32_t slot;
    char *data;
    ASSERT_TRUE(VRAKConcurrentQueue_startWriteEA(&h, &slot, &data, 8, 5));
    EXPECT_EQ(*VRAKConcurrentQueue_getCookieFromHandle(&h, &slot), 5);
    VRAKConcurrentQueueStateInfo a, b;
    VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &a);
    EXPECT_TRUE(a.messageBeingWritten);
    // The slot is reserved but not committed, so the reader gets 0. The same slot variable is
    // passed on to finishWriteEA below, so a refused read must not leave another slot number in
    // it.
    EXPECT_EQ(VRAKConcurrentQueue_startReadEA(&h, &slot, &data, 1), 0);
    VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &b);
    // Stuck is judged by comparing two snapshots. The same write is pending in a and b with no
    // progress in between, so the writer is reported.
    EXPECT_TRUE(VRAKConcurrentQueue_isWriterPotentiallyStuck(&h, &a, &b));
    VRAKConcurrentQueue_finishWriteEA(&h, slot, 8);
    ASSERT_TRUE(write(&h, "second"));

    int32_t s1, s2;
    char *d1, *d2;
    ASSERT_EQ(VRAKConcurrentQueue_startReadEA(&h, &s1, &d1, 1), 8);
    ASSERT_EQ(VRAKConcurrentQueue_startReadEA(&h, &s2, &d2, 1), 6);
    VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &a);
    // The later message is finished first. Its space cannot be released while the 8-byte message
    // before it is still held, so bytesReleased stands still and the reader looks stuck.
    VRAKConcurrentQueue_finishReadEA(&h, s2);
    VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &b);
    EXPECT_EQ(a.bytesReleased, b.bytesReleased); /* in order: nothing released */
    EXPECT_TRUE(VRAKConcurrentQueue_isReaderPotentiallyStuck(&h, &a, &b));
    VRAKConcurrentQueue_finishReadEA(&h, s1);
    VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &b);
    // Finishing the older message lets the release pass over both at once: 8 + 6 = 14 bytes.
    EXPECT_EQ(b.bytesReleased, 14);
    EXPECT_FALSE(b.messageInUse);
}

TEST_F(QueueTest, UnlinkAndSignatureChecks)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(32, 2, 64, nullptr);
    char *mem = map((size_t)size);
    VRAKConcurrentQueueHandle h, h2;
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 2, 32, mem, size));
    ASSERT_TRUE(VRAKConcurrentQueue_attachWithSize(&h2, mem, (size_t)size));
    // Detaching ends only the use of this handle; the queue stays valid for others. Unlinking
    // marks the shared memory itself, which is why the next attach is refused.
    ASSERT_TRUE(VRAKConcurrentQueue_detach(&h2));
    ASSERT_TRUE(VRAKConcurrentQueue_unlink(&h));
    EXPECT_FALSE(VRAKConcurrentQueue_attachWithSize(&h2, mem, (size_t)size));
    EXPECT_TRUE(logged("attach. Queue has been unlinked."));
    // Putting the first signature byte back gets the attach past the unlinked check, so that the
    // version stored next is what refuses it.
    mem[0] = 'C';
    mem[2] = 5;
    EXPECT_FALSE(VRAKConcurrentQueue_attachWithSize(&h2, mem, (size_t)size));
    EXPECT_TRUE(logged("Incompatible major version. Expected <= 4, found 5."));
    mem[0] = 'X';
    EXPECT_FALSE(VRAKConcurrentQueue_attachWithSize(&h2, mem, (size_t)size));
    EXPECT_TRUE(logged("attach. Invalid signature detected."));
}

/* Each corruption of the header is refused at attach; the mapping is exactly
 * the queue's size, so ASan would flag any read past it. */
TEST_F(QueueTest, CorruptedHeaderRefused)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(32, 4, 128, nullptr);
    // Offsets are bytes into the header, whose fields are 4-byte words: offset 8 is word 2,
    // dataSize, and offset 40 is word 10, messageCountMax. CreatePreconditions checks the same
    // words on an intact queue.
    struct Case {
        int32_t offset;
        int32_t value;
    } cases[] = {
        {8, size},        /* dataSize past the mapping */
        {8, 0x7FFFFFF0},  /* huge dataSize */
        {8, -5},          /* negative dataSize */
        {12, 0},          /* state offset */
        {20, 4096},       /* descriptor offset */
        {24, 8},          /* data offset inside the header */
        {24, size},       /* data offset at the end */
        {28, 8},          /* integer size */
        {36, 0x7FFFFFFF}, /* messageSizeMax beyond the data area */
        {40, 0x10000000}, /* messageCountMax far past the mapping */
        {40, -1},         /* negative messageCountMax */
        {32, 0x7FFFFFFF}, /* byteBudget beyond the data area */
        {4, 1},           /* byte-order flag */
    };
    for (const Case &c : cases) {
        std::vector<char> image((size_t)size);
        VRAKConcurrentQueueHandle h;
        // A new image is created for each case, so exactly one header word is wrong at a time and
        // a refusal can be tied to that word.
        ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 4, 32, image.data(), size));
        memcpy(image.data() + c.offset, &c.value, 4);
        /* Heap copy of exactly `size` bytes: reads beyond are ASan errors. */
        char *mem = new char[(size_t)size];
        memcpy(mem, image.data(), (size_t)size);
        EXPECT_FALSE(VRAKConcurrentQueue_attachWithSize(&h, mem, (size_t)size)) << c.offset << "=" << c.value;
        delete[] mem;
    }
}

/* Corrupted state and descriptors: the handle turns broken, nothing is read
 * outside the data area. */
TEST_F(QueueTest, CorruptedStateOrDescriptorBreaksHandle)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(32, 4, 128, nullptr);
    // The first four and InUseIndex damage fields of the shared state. DescSize stores an
    // impossible size in slot 0, while DescSizeNearEnd stores a legal size at a position where it
    // does not fit.
    enum Target { ReadIndex, ReadPosition, EmptyIndex, WritePosition, DescSize, DescSizeNearEnd, InUseIndex };
    for (Target t : {ReadIndex, ReadPosition, EmptyIndex, WritePosition, DescSize, DescSizeNearEnd, InUseIndex}) {
        // The block is exactly as long as the queue, so a sanitizer build reports any access
        // beyond it.
        char *mem = new char[(size_t)size];
        VRAKConcurrentQueueHandle h;
        ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 4, 32, mem, size));
        ASSERT_TRUE(write(&h, "hello"));
        // The first word of a descriptor is the message size, here 5 for "hello" until a case
        // overwrites it.
        int32_t *desc0 = reinterpret_cast<int32_t *>(h.descriptors);
        switch (t) {
        case ReadIndex: h.state->readIndex = 99; break;
        case ReadPosition: h.state->readPosition = size * 4; break;
        case EmptyIndex: h.state->emptyIndex = -3; break;
        case WritePosition: h.state->writePosition = 0x7FFFFFF0; break;
        case DescSize: desc0[0] = 0x7FFFFFF0; break;
        case DescSizeNearEnd:
            // 32 bytes are to be read with 8 left before the end of the data area. The reader has
            // to start at 0, as a writer would have done with such a message.
            desc0[0] = 32;
            h.state->readPosition = h.dataSize - 8;
            h.state->readIndex = 0;
            break;
        case InUseIndex: h.state->inUseIndex = 77; break;
        }
        std::string s;
        // The read goes first. Where it finds the damage, the handle is already broken when the
        // write is tried; a bad emptyIndex or writePosition has to be noticed by the write at the
        // latest.
        bool r = read(&h, &s);
        bool w = write(&h, "again");
        if (t == DescSizeNearEnd) {
            /* A message that no longer fits at its position wraps to 0: legal,
             * and read inside the data area. */
            EXPECT_TRUE(r);
        } else if (t == EmptyIndex || t == WritePosition) {
            EXPECT_FALSE(w);
            EXPECT_TRUE(h.broken);
        } else {
            // With a bad inUseIndex the read may still succeed, because the message itself is
            // intact and the index matters for the release. The handle must be broken afterwards
            // in every case of this branch.
            EXPECT_FALSE(r && t != InUseIndex) << t;
            EXPECT_TRUE(h.broken) << t;
        }
        if (h.broken) {
            EXPECT_TRUE(logged("The queue memory may have been tampered!"));
            // Broken is permanent for a handle: later calls in both directions fail without trying
            // the memory again.
            EXPECT_FALSE(write(&h, "x"));
            EXPECT_FALSE(read(&h, &s));
        }
        delete[] mem;
        // Without this, the message logged for one target would satisfy the check for the next.
        logtest::clearCaptured();
    }
}

/* The release walk reads the negated sizes of handed-out slots back from
 * shared memory: a hostile word there (INT32_MIN cannot be negated in 32
 * bits, 0 is no size) breaks the handle and leaves the release state as it
 * was. */
TEST_F(QueueTest, HostileReleasedSizeBreaksHandleAndKeepsReleaseState)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(32, 4, 128, nullptr);
    // Three values that no handed-out slot can hold. Negating -33 gives 33, one more than the
    // largest message of 32, so the upper limit is tested as well.
    for (int32_t hostile : {INT32_MIN, 0, -33}) {
        std::vector<char> mem((size_t)size);
        VRAKConcurrentQueueHandle h;
        ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 4, 32, mem.data(), size));
        ASSERT_TRUE(write(&h, "first"));
        ASSERT_TRUE(write(&h, "second"));
        int32_t slot0, slot1;
        char *data;
        ASSERT_EQ(5, VRAKConcurrentQueue_startReadEA(&h, &slot0, &data, 9));
        ASSERT_EQ(6, VRAKConcurrentQueue_startReadEA(&h, &slot1, &data, 9));
        // Slot 0 is the oldest slot in use and would hold -5 here. Finishing slot 1 below makes
        // the release start from slot 0 and meet the altered word.
        reinterpret_cast<int32_t *>(h.descriptors)[0] = hostile;
        const int32_t releasePosition = h.state->releasePosition;
        const int32_t bytesReleased = h.state->bytesReleased;
        VRAKConcurrentQueue_finishReadEA(&h, slot1);
        EXPECT_TRUE(h.broken) << hostile;
        EXPECT_TRUE(logged("The queue memory may have been tampered!")) << hostile;
        // The index, position and byte count must move together or not at all. A partial update
        // would tell the writer that space still held by the reader is free.
        EXPECT_EQ(0, h.state->inUseIndex) << hostile;
        EXPECT_EQ(releasePosition, h.state->releasePosition) << hostile;
        EXPECT_EQ(bytesReleased, h.state->bytesReleased) << hostile;
        /* the state report saturates what it cannot negate */
        VRAKConcurrentQueueStateInfo info;
        VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &info);
        EXPECT_EQ(1, info.messageInUse);
        // INT32_MIN has no positive counterpart in 32 bits, so it is reported as INT32_MAX; 0
        // stays 0 and -33 is reported as 33.
        EXPECT_EQ(hostile == INT32_MIN ? INT32_MAX : -hostile, info.inUseMessageSize);
        logtest::clearCaptured();
    }
}

TEST_F(QueueTest, TwoProcessesOverSharedMapping)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(256, 8, 1024, nullptr);
    char *mem = map((size_t)size);
    VRAKConcurrentQueueHandle h;
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 8, 256, mem, size));
    const int kCount = 2000;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child attaches with a handle of its own; the two processes have nothing but the
        // mapping in common.
        VRAKConcurrentQueueHandle w;
        if (!VRAKConcurrentQueue_attachWithSize(&w, mem, (size_t)size)) {
            _exit(2);
        }
        for (int i = 0; i < kCount; ++i) {
            // The longest message is number 1999, with 4 digits and 199 letters. At 203 bytes it
            // stays below the maximum of 256, so a failed write here is down to a full queue, and
            // the loop tries again.
            std::string msg = std::to_string(i) + std::string((size_t)(i % 200), (char)('A' + i % 26));
            while (!write(&w, msg)) {
                usleep(10);
            }
        }
        // _exit skips the exit handlers and destructors that the child inherited from the test
        // process.
        _exit(0);
    }
    VRAKConcurrentQueueHandle r;
    ASSERT_TRUE(VRAKConcurrentQueue_attachWithSize(&r, mem, (size_t)size));
    int received = 0;
    std::string s;
    while (received < kCount) {
        if (!read(&r, &s)) {
            usleep(10);
            continue;
        }
        // The reader rebuilds the text from its own counter, so a lost, repeated, reordered or
        // damaged message fails at the first difference.
        std::string expect =
            std::to_string(received) + std::string((size_t)(received % 200), (char)('A' + received % 26));
        ASSERT_EQ(s, expect);
        ++received;
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

/* A writer dies (SIGKILL) in the middle of updating the state: the next
 * writer restores from the backup, and the reader sees every committed
 * message intact. */
TEST_F(QueueTest, RecoversAfterWriterKilledMidUpdate)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(64, 8, 512, nullptr);
    char *mem = map((size_t)size);
    VRAKConcurrentQueueHandle h;
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 8, 64, mem, size));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VRAKConcurrentQueueHandle w;
        VRAKConcurrentQueue_attachWithSize(&w, mem, (size_t)size);
        write(&w, "one");
        write(&w, "two");
        /* The state of a write cut off after the backup was taken and
         * writerBusy set: the fields are half-updated. */
        VRAKConcurrentQueueState *s = w.state, *b = w.backupState;
        // The backup holds the values after "two", and the busy flag goes up after the backup is
        // complete. A set flag therefore tells the next writer that the backup can be used.
        b->bytesWritten = s->bytesWritten;
        b->writePosition = s->writePosition;
        b->emptyIndex = s->emptyIndex;
        std::atomic_ref<int32_t>(s->writerBusy).store(1);
        s->bytesWritten += 1000;
        // This position lies outside the data area. Without the restore, the write of "three"
        // would fail on it and break the handle.
        s->writePosition = 12345;
        // SIGKILL cannot be caught, so no cleanup runs and the flag stays set in the shared pages,
        // which outlive the child.
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    VRAKConcurrentQueueHandle w;
    ASSERT_TRUE(VRAKConcurrentQueue_attachWithSize(&w, mem, (size_t)size));
    // The repair happens inside this ordinary write. It rolls the writer fields back, then places
    // "three" directly behind "two", and the handle stays usable.
    ASSERT_TRUE(write(&w, "three"));
    EXPECT_TRUE(logged("An inconsistent writer state was detected"));
    EXPECT_FALSE(w.broken);
    std::string s;
    for (const char *expect : {"one", "two", "three"}) {
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, expect);
    }
}

/* A reader that died in the middle of a read start (busy 1) or a read finish
 * (busy 2) is repaired by the next read start; the state is cut off at the
 * points each case stands for. */
TEST_F(QueueTest, RecoversAfterReaderDiedMidUpdate)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(64, 8, 512, nullptr);
    // Gives the words of one slot's descriptor. The step is the handle's descriptorSize, so with
    // 12-byte descriptors slot 2 starts at byte 24.
    auto word0 = [](VRAKConcurrentQueueHandle *h, int32_t slot) {
        return reinterpret_cast<int32_t *>(h->descriptors + (size_t)slot * (size_t)h->descriptorSize);
    };
    std::string s;

    /* Died in a read start after readIndex moved: the message is read again. */
    {
        char *mem = map((size_t)size);
        VRAKConcurrentQueueHandle h;
        ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 8, 64, mem, size));
        ASSERT_TRUE(write(&h, "one"));
        ASSERT_TRUE(write(&h, "two"));
        VRAKConcurrentQueueState *st = h.state, *b = h.backupState;
        // The backup still points at "one", while the live fields are then moved past it. Rolling
        // back must deliver "one" again; keeping the live index would lose it.
        b->readPosition = st->readPosition;
        b->readIndex = st->readIndex;
        b->reserved = st->reserved;
        st->readerBusy = 1;
        st->readIndex = 1;
        st->readPosition = 4000;
        logtest::clearCaptured();
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, "one");
        EXPECT_TRUE(logged("An inconsistent reader state was detected"));
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, "two");
        EXPECT_FALSE(h.broken);
    }
    /* Died in a finish after the release was published (inUseIndex moved):
     * the read side stays where it is, later messages still flow. */
    {
        char *mem = map((size_t)size);
        VRAKConcurrentQueueHandle h;
        ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 8, 64, mem, size));
        ASSERT_TRUE(write(&h, "one"));
        ASSERT_TRUE(read(&h, &s));
        // Everything is already released, so undoing this finish would hand out "one" a second
        // time. The repair just has to clear the way for the next read.
        h.state->readerBusy = 2; /* the finish stored everything but this */
        logtest::clearCaptured();
        ASSERT_TRUE(write(&h, "two"));
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, "two");
        EXPECT_TRUE(logged("An inconsistent reader state was detected"));
        // Both messages count once, 3 + 3 bytes, and equal indexes mean that no message is still
        // held.
        EXPECT_EQ(h.state->bytesReleased, 6);
        EXPECT_EQ(h.state->inUseIndex, h.state->readIndex);
    }
    /* Died in a finish before inUseIndex moved: the descriptor and release
     * fields come back, the message is read again and released once. */
    {
        char *mem = map((size_t)size);
        VRAKConcurrentQueueHandle h;
        ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 8, 64, mem, size));
        ASSERT_TRUE(write(&h, "one"));
        int32_t slot;
        char *data;
        ASSERT_EQ(VRAKConcurrentQueue_startReadEA(&h, &slot, &data, 9), 3);
        VRAKConcurrentQueueState *st = h.state, *b = h.backupState;
        b->releasePosition = st->releasePosition;
        b->inUseIndex = st->inUseIndex;
        b->bytesReleased = st->bytesReleased;
        // A finish also changes the descriptor, so the backup keeps the slot number and both of
        // its words next to the release fields.
        b->savedSlot = slot;
        b->savedWord0 = word0(&h, slot)[0];
        b->savedWord1 = word0(&h, slot)[1];
        st->readerBusy = 2;
        word0(&h, slot)[0] = -3;
        // The release fields look advanced, but inUseIndex has not moved, and that index decides
        // whether the finish took effect. Position 8 is the 3 bytes of "one" rounded up to the
        // next multiple of 8.
        st->releasePosition = 8;
        st->bytesReleased = 3;
        logtest::clearCaptured();
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, "one");
        EXPECT_TRUE(logged("An inconsistent reader state was detected"));
        // Still 3, not 6: the half-done release was taken back before the second reading released
        // the message for good.
        EXPECT_EQ(st->bytesReleased, 3);
        EXPECT_EQ(st->releasePosition, 8);
        EXPECT_FALSE(read(&h, &s));
        EXPECT_FALSE(h.broken);
    }
}

TEST_F(QueueTest, CreatePreconditions)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(32, 4, 128, nullptr);
    // The 8 spare bytes leave room for the cases that start 2 or 4 bytes into the mapping and
    // still claim the full size.
    char *mem = map((size_t)size + 8);
    VRAKConcurrentQueueHandle h;
    // The last two rows leave no room for data: memory of exactly the overhead is refused just
    // like 100 bytes, so at least one byte of budget is needed.
    struct {
        int32_t count, sizeMax;
        char *memory;
        int32_t memorySize;
        const char *why;
    } cases[] = {
        {0, 32, mem, size, "messageCountMax <= 0"},
        {-1, 32, mem, size, "messageCountMax <= 0"},
        {4, 0, mem, size, "messageSizeMax <= 0"},
        {4, 32, mem + 2, size, "memAddress not aligned"},
        {4, 32, nullptr, size, "memAddress not aligned"},
        {4, 32, mem, VRAKConcurrentQueue_getOverhead(32, 4, nullptr), "memAddressNumBytes <= concurrentQueueOverhead"},
        {4, 32, mem, 100, "memAddressNumBytes <= concurrentQueueOverhead"},
    };
    for (auto &c : cases) {
        logtest::clearCaptured();
        EXPECT_FALSE(VRAKConcurrentQueue_create(&h, c.count, c.sizeMax, c.memory, c.memorySize)) << c.why;
        EXPECT_TRUE(logged(c.why)) << c.why;
    }
    EXPECT_FALSE(VRAKConcurrentQueue_attach(&h, nullptr));
    /* 4-aligned memory is enough */
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 4, 32, mem + 4, size));
    int32_t header[11];
    memcpy(header, mem + 4, sizeof(header));
    EXPECT_EQ(header[1], 0);                       /* byte-order flag */
    EXPECT_EQ(header[3], 56);                      /* state */
    EXPECT_EQ(header[4], 112);                     /* backup state */
    EXPECT_EQ(header[5], 168);                     /* descriptors */
    EXPECT_EQ(header[6], (168 + 5 * 12 + 7) & ~7); /* data */
    EXPECT_EQ(header[2], size - header[6]);        /* dataSize */
    EXPECT_EQ(header[7], 4);
    // The budget was never passed to create. It is worked out from the memory size and comes back
    // as the 128 given to getSizeRequired.
    EXPECT_EQ(header[8], 128); /* byteBudget */
    EXPECT_EQ(header[9], 32);
    EXPECT_EQ(header[10], 4);
}

/* 8-byte descriptors carry no writer cookie; flush drains read and unread
 * messages alike and leaves the queue reusable. */
TEST_F(QueueTest, SmallDescriptorsAndFlush)
{
    VRAKConcurrentQueueVersion v = {4, VRAK_CONCURRENT_QUEUE_FLAG_SMALL_DESCRIPTORS};
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(16, 3, 48, &v);
    char *mem = map((size_t)size);
    VRAKConcurrentQueueHandle h;
    ASSERT_TRUE(VRAKConcurrentQueue_createWithProperty(&h, 3, 16, mem, size, &v));
    EXPECT_EQ(mem[3], (char)VRAK_CONCURRENT_QUEUE_FLAG_SMALL_DESCRIPTORS);
    EXPECT_EQ(h.descriptorSize, 8);
    int32_t slot = 0;
    // Cookie lookup has to return null here, so callers must test the result before using it when
    // small descriptors are possible.
    EXPECT_EQ(VRAKConcurrentQueue_getCookieFromHandle(&h, &slot), nullptr);
    ASSERT_TRUE(write(&h, "a"));
    ASSERT_TRUE(write(&h, "bb"));
    ASSERT_TRUE(write(&h, "ccc"));
    EXPECT_FALSE(write(&h, "d")); /* 3 messages, 4 slots */
    char *data;
    ASSERT_EQ(VRAKConcurrentQueue_startReadEA(&h, &slot, &data, 3), 1);
    VRAKConcurrentQueueStateInfo info;
    VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &info);
    EXPECT_TRUE(info.messageInUse);
    // This is the reader's cookie, passed to startReadEA; it is kept even though the writer's is
    // not.
    EXPECT_EQ(info.inUseCookie, 3);
    EXPECT_TRUE(info.messageAvailable);
    EXPECT_EQ(info.readMessageSize, 2);
    // At this point "a" is held by a read and the other two are unread. The flush releases all
    // three, 1 + 2 + 3 = 6 bytes, so the open read must not be finished afterwards.
    VRAKConcurrentQueue_flushReadEA(&h, 4);
    VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &info);
    EXPECT_FALSE(info.messageInUse);
    EXPECT_FALSE(info.messageAvailable);
    EXPECT_EQ(info.readIndex, -1);
    EXPECT_EQ(info.bytesReleased, 6);
    std::string s;
    // 20 messages go five times round the 4 slots, with sizes from 1 up to the maximum of 16. This
    // shows that no slot was left occupied by the flush.
    for (int i = 0; i < 20; ++i) {
        std::string m(1 + i % 16, 'q');
        ASSERT_TRUE(write(&h, m)) << i;
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, m);
    }
    EXPECT_FALSE(h.broken);
}

/* A size of 0 (or less) would leave a slot that never reads as committed. */
TEST_F(QueueTest, EmptyMessageRefused)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(32, 2, 64, nullptr);
    char *mem = map((size_t)size);
    VRAKConcurrentQueueHandle h;
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 2, 32, mem, size));
    for (int32_t bad : {0, -1, INT32_MIN}) {
        int32_t slot;
        char *data;
        EXPECT_FALSE(VRAKConcurrentQueue_startWriteEA(&h, &slot, &data, bad, 1)) << bad;
    }
    EXPECT_TRUE(logged("msgSize <= 0"));
    // A refused start must not reserve anything. The queue has 3 slots, so the refused calls would
    // otherwise stand in the way of this message.
    ASSERT_TRUE(write(&h, "x"));
    std::string s;
    ASSERT_TRUE(read(&h, &s));
    EXPECT_EQ(s, "x");
}

/* A real kill at an arbitrary moment of a writing loop: everything the
 * reader gets is intact, and a new writer can carry on once the reader has
 * flushed. */
TEST_F(QueueTest, WriterKilledAtRandomMoment)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(64, 16, 2048, nullptr);
    char *mem = map((size_t)size);
    VRAKConcurrentQueueHandle h;
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 16, 64, mem, size));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VRAKConcurrentQueueHandle w;
        VRAKConcurrentQueue_attachWithSize(&w, mem, (size_t)size);
        for (uint32_t i = 0;; ++i) {
            char msg[64];
            // The second number is the first times a constant, modulo 2^32. The reader can
            // recompute it, so bytes mixed from two messages are noticed. At most 25 characters
            // are written, well within the buffer.
            int n = snprintf(msg, sizeof(msg), "msg-%u-%u", i, i * 2654435761u);
            // The result is ignored: when the queue is full, the number is skipped. The reader can
            // therefore check the pair inside a message but not that numbers follow one another.
            write(&w, std::string(msg, (size_t)n));
        }
    }
    std::string s;
    int got = 0;
    for (int i = 0; i < 300; ++i) {
        if (read(&h, &s)) {
            unsigned a, b;
            ASSERT_EQ(sscanf(s.c_str(), "msg-%u-%u", &a, &b), 2);
            ASSERT_EQ(b, a * 2654435761u);
            ++got;
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Emptying the queue after the kill checks the messages committed last and makes room for the
    // new writer.
    while (read(&h, &s)) {
        unsigned a, b;
        ASSERT_EQ(sscanf(s.c_str(), "msg-%u-%u", &a, &b), 2);
        ASSERT_EQ(b, a * 2654435761u);
    }
    VRAKConcurrentQueueHandle w;
    ASSERT_TRUE(VRAKConcurrentQueue_attachWithSize(&w, mem, (size_t)size));
    VRAKConcurrentQueueStateInfo info;
    VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &info);
    // A kill between startWriteEA and finishWriteEA leaves a slot that is never committed. The
    // reader cannot get past it, so "after" would not arrive, and the exchange is tried only when
    // no such slot exists.
    if (!info.messageBeingWritten) {
        ASSERT_TRUE(write(&w, "after"));
        ASSERT_TRUE(read(&h, &s));
        EXPECT_EQ(s, "after");
    }
    EXPECT_FALSE(h.broken);
    EXPECT_FALSE(w.broken);
}

TEST_F(QueueTest, ThreadsShareQueue)
{
    const int32_t size = VRAKConcurrentQueue_getSizeRequired(32, 8, 256, nullptr);
    std::vector<char> mem((size_t)size);
    VRAKConcurrentQueueHandle h;
    ASSERT_TRUE(VRAKConcurrentQueue_create(&h, 8, 32, mem.data(), size));
    const int kCount = 5000;
    std::thread writer([&] {
        // Each thread has its own handle over the same memory, so the handle's own fields, such as
        // broken, are not shared between threads.
        VRAKConcurrentQueueHandle w;
        VRAKConcurrentQueue_attachWithSize(&w, mem.data(), (size_t)size);
        for (int i = 0; i < kCount; ++i) {
            std::string msg = std::to_string(i);
            while (!write(&w, msg)) {
                std::this_thread::yield();
            }
        }
    });
    std::string s;
    for (int i = 0; i < kCount;) {
        if (read(&h, &s)) {
            ASSERT_EQ(s, std::to_string(i));
            ++i;
        } else {
            std::this_thread::yield();
        }
    }
    // The thread uses mem and kCount by reference, so it has to end before they go out of scope.
    writer.join();
}

} // namespace
