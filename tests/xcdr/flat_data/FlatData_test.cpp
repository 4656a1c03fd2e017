/* Flat-data samples: buffer sizes and refusals, final and mutable creation
 * through an interpreter double, clones, headers and streams over hand-built
 * samples of both XCDR versions and byte orders, and the checked readers on
 * truncated samples and on lengths that run past the end. Byte vectors are
 * sized exactly, so that AddressSanitizer sees any read past a sample. */
#include "xcdr/flat_data/FlatData.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "osapi/memory/Heap_impl.h"
#include "support/AllocFailureWalk.h"
#include "xcdr/flat_data/FlatData_impl.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/stream/Stream.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zeph::xcdr::detail::FlatDataInterpreterOps;
using zeph::xcdr::detail::flatDataSetInterpreterOps;

/* ---- Interpreter double ---------------------------------------------------
 * A program set is any address here; the double answers from the fields
 * below, which each test sets. */
struct FakeInterpreter {
    // The initial values describe an interpreter that works. A test turns off the one answer it is
    // about, and SetUp restores them all.
    bool hasInitializeProgram = true;
    bool initializeSucceeds = true;
    bool maxSizeSucceeds = true;
    // Counts the length word of a mutable sample but not its 4-byte header, so 64 means a buffer
    // of at least 68 bytes.
    uint32_t maxSize = 64;
    // Null stands for a type without a name, which the messages then call "anonymous".
    const char *typeName = "Shape";
    /* Seen by the initializer: whether the data area was all zero, and where. */
    uint32_t initializeDataSize = 0;
    // Holds what the last initialize call found. It is also true when initializeDataSize is 0,
    // because then no byte was looked at.
    bool sawZeroFilledData = false;
    // Address of the data area last initialized. It is not owned and dangles once the sample is
    // deleted, so compare it while the sample is alive.
    char *initializedData = nullptr;
};

// Global because the operations are plain function pointers with no context argument through which
// a test could hand them its state.
FakeInterpreter g_fake;
int g_programTag;
// Opaque addresses cast to the interpreter's types. The double ignores the set it is given and
// compares the program by address, so neither is read as what its type claims.
const ORXXCdrInterpreterPrograms *const FAKE_PROGRAMS = reinterpret_cast<const ORXXCdrInterpreterPrograms *>(&g_fake);
const ORXXCdrProgram *const FAKE_PROGRAM = reinterpret_cast<const ORXXCdrProgram *>(&g_programTag);

const ORXXCdrProgram *fakeGetInitializeProgram(const ORXXCdrInterpreterPrograms *) noexcept
{
    return g_fake.hasInitializeProgram ? FAKE_PROGRAM : nullptr;
}
// Inspects the area before writing to it, since its own default would otherwise spoil the zero
// check. A test must set initializeDataSize first: the operation receives no size, and this field
// is the limit for both the scan and the write.
int32_t fakeInitialize(const ORXXCdrProgram *program, char *data) noexcept
{
    EXPECT_EQ(FAKE_PROGRAM, program);
    g_fake.initializedData = data;
    g_fake.sawZeroFilledData = true;
    for (uint32_t i = 0; i < g_fake.initializeDataSize; ++i) {
        g_fake.sawZeroFilledData = g_fake.sawZeroFilledData && data[i] == 0;
    }
    // Fails after recording what it saw and before writing, so a refused sample still leaves its
    // address and zero check in g_fake.
    if (!g_fake.initializeSucceeds) {
        return 0;
    }
    if (g_fake.initializeDataSize >= 4) {
        const uint32_t defaultValue = 0x2A; /* a default of the type's first member */
        memcpy(data, &defaultValue, 4);
    }
    return 1;
}
// On failure the output is left alone, so a caller has to look at the result before the size.
int32_t fakeMaxSize(const ORXXCdrInterpreterPrograms *, uint32_t *sizeOut) noexcept
{
    if (!g_fake.maxSizeSucceeds) {
        return 0;
    }
    *sizeOut = g_fake.maxSize;
    return 1;
}
const char *fakeTypeName(const ORXXCdrInterpreterPrograms *) noexcept { return g_fake.typeName; }

// The table the flat-data code calls through. Tests install null in its place to act as a process
// without an interpreter.
const FlatDataInterpreterOps FAKE_OPS = {
    .getInitializeSampleProgram = fakeGetInitializeProgram,
    .initializeSample = fakeInitialize,
    .getMaxSerializedSizeXcdr2 = fakeMaxSize,
    .getTypeName = fakeTypeName,
};

// Puts the double in place around each test. The operations table is process-wide state, so
// TearDown has to take it out again.
class FlatData : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ORXXCdrLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
        ORXXCdrLog_g_submoduleMask = 0xFFFFFFFFu;
        // Method, file and line are printed because several tests search the captured text for a
        // function name, a file name or a line number.
        ORXLog_printMask[ORX_LOG_INDEX_ERROR] |= ORX_LOG_PRINT_METHOD | ORX_LOG_PRINT_FILE | ORX_LOG_PRINT_LINE;
        // A fatal-level message must not end the process here: the refusal tests go on to check
        // the result and the log after it.
        ORXLog_abortOnFatalError = 0;
        // Answers changed by an earlier test are reset before the double is installed.
        g_fake = FakeInterpreter();
        flatDataSetInterpreterOps(&FAKE_OPS);
    }
    void TearDown() override
    {
        flatDataSetInterpreterOps(nullptr);
        zeph::osapi::detail::heapFaultDisarm();
        LogFixture::TearDown();
    }

    /* Captured lines whose text holds every one of texts. */
    static size_t linesWith(std::initializer_list<const char *> texts)
    {
        size_t n = 0;
        for (const logtest::Captured &c : logtest::captured()) {
            bool all = true;
            for (const char *t : texts) {
                all = all && c.line.find(t) != std::string::npos;
            }
            n += all ? 1 : 0;
        }
        return n;
    }
    static std::string allLines()
    {
        std::string s;
        for (const logtest::Captured &c : logtest::captured()) s += c.line;
        return s;
    }
};

// The pointer is into the vector's storage and is valid until the vector is resized or destroyed.
char *chars(Bytes &b) { return reinterpret_cast<char *>(b.data()); }

// Copies the bytes in the host's order, which these tests take to be little-endian, and makes no
// demand on the alignment of the address.
uint32_t le32(const char *at)
{
    uint32_t v;
    memcpy(&v, at, 4);
    return v;
}

/* ---- Allocation ----------------------------------------------------------- */

TEST_F(FlatData, AllocatedBufferIsDataRoundedUpToFourPlusTheHeaderZeroFilled)
{
    // The expected size is the data rounded up to a multiple of 4 plus a 4-byte header: 5 becomes
    // 8 + 4 = 12, 1021 becomes 1024 + 4 = 1028, and no data still leaves the header's 4.
    const struct {
        uint64_t dataSize;
        uint32_t bufferSize;
    } cases[] = {{0, 4}, {1, 8}, {4, 8}, {5, 12}, {8, 12}, {1021, 1028}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataSize);
        char *buffer = ORXXCdrFlatData_allocateSample(c.dataSize);
        ASSERT_NE(nullptr, buffer);
        /* Every byte of the expected size is there and zero (AddressSanitizer
         * reports a shorter block). */
        for (uint32_t i = 0; i < c.bufferSize; ++i) {
            ASSERT_EQ(0, buffer[i]) << i;
        }
        // Writing the full size shows that the block may be used up to its rounded end, padding
        // included.
        memset(buffer, 0x5A, c.bufferSize);
        ORXXCdrFlatData_deleteSample(buffer);
    }
    EXPECT_TRUE(logtest::captured().empty()) << allLines();
}

TEST_F(FlatData, SizesThatCannotBeSerializedAreRefusedAndLogged)
{
    ORXXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_FATAL;
    /* 0x7FFFFBFC passes the data-size check but its buffer does not; the
     * others fail the first check (the last would wrap in 32 bits). */
    const uint64_t refused[] = {0x7FFFFBFCull, 0x7FFFFBFFull, 0x7FFFFC00ull, 0xFFFFFFFFull, 0x100000004ull, UINT64_MAX};
    // Each size has to yield one message of its own, hence the clearing. 0x7FFFFBFC grows to
    // 0x7FFFFC00 with its header, and 0x100000004 would look like a harmless 4 if it were cut to
    // 32 bits.
    for (uint64_t n : refused) {
        SCOPED_TRACE(n);
        logtest::captured().clear();
        EXPECT_EQ(nullptr, ORXXCdrFlatData_allocateSample(n));
        EXPECT_EQ(1u, linesWith({"!precondition: serialized size maximum allowed size"})) << allLines();
    }
}

TEST_F(FlatData, HeapFailureIsLoggedThereAndHere)
{
    // The request of 5 bytes is reported as 12, the rounded buffer with its header. Two lines or
    // more are expected because the heap reports the failure and the flat-data code reports it
    // again.
    zeph::osapi::detail::heapFailAllocation(1, true, false);
    EXPECT_EQ(nullptr, ORXXCdrFlatData_allocateSample(5));
    EXPECT_GE(linesWith({"no space on heap for structure of size 12 bytes"}), 2u) << allLines();
}

/* ---- Final samples --------------------------------------------------------- */

TEST_F(FlatData, FinalSampleHasHeaderSevenAndTheTypesDefaults)
{
    // Tells the double how many bytes to check. Left at 0, the zero-fill check would pass without
    // looking and no default would be written.
    g_fake.initializeDataSize = 12;
    char *sample = ORXXCdrFlatData_createSampleFinal(12, FAKE_PROGRAMS);
    ASSERT_NE(nullptr, sample);
    EXPECT_EQ(0, memcmp(sample, "\x00\x07\x00\x00", 4));
    EXPECT_EQ(7, ORXXCdrFlatSample_getEncapsulation(sample));
    // The program is given the start of the data, 4 bytes past the sample pointer, so its offsets
    // need not allow for the header.
    EXPECT_EQ(sample + 4, g_fake.initializedData);
    EXPECT_TRUE(g_fake.sawZeroFilledData);
    EXPECT_EQ(0x2Au, le32(sample + 4));
    ORXXCdrFlatData_deleteSample(sample);
    EXPECT_TRUE(logtest::captured().empty()) << allLines();
}

TEST_F(FlatData, InitializeSampleZeroFillsExactlyTheDataArea)
{
    // Twelve bytes of data and one guard byte, with no header: this call works on a bare data
    // area. A fill rounded up past 12 would overwrite the guard.
    Bytes area(13, 0xEE);
    g_fake.initializeDataSize = 12;
    ASSERT_EQ(1, ORXXCdrFlatData_initializeSample(chars(area) + 0, 12, FAKE_PROGRAMS));
    EXPECT_TRUE(g_fake.sawZeroFilledData);
    EXPECT_EQ(0xEE, area[12]) << "the byte after the data area is not the sample's";
}

TEST_F(FlatData, FinalSampleFailuresLogTheirChainAndFreeTheBuffer)
{
    struct Case {
        const char *name;
        bool installOps;
        bool hasProgram;
        bool initializeSucceeds;
        const char *typeName;
        std::vector<const char *> innerLine;
    };
    // Two ways of having no program and two of a program that fails. The first two give the same
    // inner message, so a caller cannot tell an absent interpreter from a set without the program.
    const Case cases[] = {
        {"NoInterpreter", false, true, true, "Shape", {"failure initializing get initialize program"}},
        {"NoInitializeProgram", true, false, true, "Shape", {"failure initializing get initialize program"}},
        {"ProgramFails", true, true, false, "Shape", {"FlatData initialization:Shape initialize error"}},
        {"AnonymousTypeFails", true, true, false, nullptr, {"FlatData initialization:anonymous initialize error"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every switch is written for each case, because the fixture resets the double once per
        // test and not once per loop turn.
        flatDataSetInterpreterOps(c.installOps ? &FAKE_OPS : nullptr);
        g_fake.hasInitializeProgram = c.hasProgram;
        g_fake.initializeSucceeds = c.initializeSucceeds;
        g_fake.typeName = c.typeName;
        logtest::captured().clear();
        // Taken after the log is cleared and right before the call, so a difference afterwards is
        // a buffer that creation failed to release.
        const int64_t blocks = allocwalk::countedBlocks();
        EXPECT_EQ(nullptr, ORXXCdrFlatData_createSampleFinal(16, FAKE_PROGRAMS));
        EXPECT_EQ(blocks, allocwalk::countedBlocks()) << "the buffer is freed";
        ASSERT_EQ(2u, logtest::captured().size()) << allLines();
        // The order matters as well as the count: the cause comes first, then the creating
        // function's own line.
        EXPECT_NE(std::string::npos, logtest::captured()[0].line.find(c.innerLine[0])) << logtest::captured()[0].line;
        EXPECT_EQ(
            1u, linesWith({"failure initializing FlatData sample initialization", "ORXXCdrFlatData_createSampleFinal"}))
            << allLines();
    }
}

/* ---- Mutable samples ------------------------------------------------------- */

TEST_F(FlatData, MutableSampleStartsWithAnEmptyMemberList)
{
    g_fake.maxSize = 64;
    char *sample = ORXXCdrFlatData_createSampleMutable(FAKE_PROGRAMS);
    ASSERT_NE(nullptr, sample);
    EXPECT_EQ(11, ORXXCdrFlatSample_getEncapsulation(sample));
    // Header id 11, options 0, then a length word of 0, which stands for a member list with
    // nothing in it.
    EXPECT_EQ(0, memcmp(sample, "\x00\x0B\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(4u, ORXXCdrFlatSample_getMutableSampleSize(sample, 4));
    uint32_t size = 0;
    // The checked form is given the full buffer, header and maximum size together (68), and has to
    // agree with the unchecked one.
    EXPECT_EQ(1, ORXXCdrFlatSample_getMutableSampleSizeChecked(sample, 4 + 64, 4, &size));
    EXPECT_EQ(4u, size);
    /* The whole maximum size is there to build into. */
    memset(sample + 8, 0x11, 60);
    ORXXCdrFlatData_deleteSample(sample);
}

TEST_F(FlatData, MutableSampleOfATypeReportingNoSizeStillHoldsItsLengthWord)
{
    // A reported 0 would leave a buffer of just the header, and the length word at offset 4 would
    // lie outside it. Creation therefore has to make room for the word regardless.
    g_fake.maxSize = 0;
    char *sample = ORXXCdrFlatData_createSampleMutable(FAKE_PROGRAMS);
    ASSERT_NE(nullptr, sample);
    EXPECT_EQ(4u, ORXXCdrFlatSample_getMutableSampleSize(sample, 4));
    ORXXCdrFlatData_deleteSample(sample);
}

// Goes through the causes one after another on the same double, so each step builds on the fields
// the previous one left set.
TEST_F(FlatData, MutableSampleIsRefusedForUnknownOrUnboundedSizes)
{
    g_fake.maxSizeSucceeds = false;
    EXPECT_EQ(nullptr, ORXXCdrFlatData_createSampleMutable(FAKE_PROGRAMS));
    EXPECT_EQ(1u, linesWith({"failure getting get max serialized size for type Shape"})) << allLines();

    g_fake.typeName = nullptr;
    logtest::captured().clear();
    EXPECT_EQ(nullptr, ORXXCdrFlatData_createSampleMutable(FAKE_PROGRAMS));
    EXPECT_EQ(1u, linesWith({"for type anonymous"})) << allLines();

    // With no operations there is nobody to ask for a type name, so only the start of the message
    // is compared.
    flatDataSetInterpreterOps(nullptr);
    logtest::captured().clear();
    EXPECT_EQ(nullptr, ORXXCdrFlatData_createSampleMutable(FAKE_PROGRAMS));
    EXPECT_EQ(1u, linesWith({"failure getting get max serialized size"})) << allLines();

    flatDataSetInterpreterOps(&FAKE_OPS);
    g_fake.maxSizeSucceeds = true;
    // Both oversized answers must leave the block count as it is. The log is checked for the first
    // of them alone.
    const int64_t blocks = allocwalk::countedBlocks();
    g_fake.maxSize = 0x7FFFFFFFu; /* at or above the limit: null, nothing logged */
    logtest::captured().clear();
    EXPECT_EQ(nullptr, ORXXCdrFlatData_createSampleMutable(FAKE_PROGRAMS));
    EXPECT_TRUE(logtest::captured().empty()) << allLines();
    g_fake.maxSize = 0x7FFFFBFFu; /* what an unbounded type reports */
    EXPECT_EQ(nullptr, ORXXCdrFlatData_createSampleMutable(FAKE_PROGRAMS));
    EXPECT_EQ(blocks, allocwalk::countedBlocks());
}

TEST_F(FlatData, MutableCreationLeaksNothingWhenTheHeapFails)
{
    g_fake.maxSize = 32;
    // The callback needs no captures, as it works on globals. One failure point means the buffer
    // is the one allocation that can fail.
    const allocwalk::Result r = allocwalk::walk([] {
        char *sample = ORXXCdrFlatData_createSampleMutable(FAKE_PROGRAMS);
        if (sample == nullptr) return false;
        ORXXCdrFlatData_deleteSample(sample);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(1, r.failurePoints);
}

/* ---- Clones ----------------------------------------------------------------- */

TEST_F(FlatData, CloneCopiesHeaderAndData)
{
    // The options word is set to 1 to show that the clone takes the header over as it is instead
    // of writing a fresh one.
    Bytes source = {0x00, 0x07, 0x00, 0x01, 1, 2, 3, 4, 5};
    char *clone = ORXXCdrFlatData_cloneSample(chars(source), 5);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(0, memcmp(clone, source.data(), 9));
    // Five bytes of data are stored in 8, so the 12-byte buffer has three bytes, 9 to 11, that the
    // copy does not reach.
    EXPECT_EQ(0, memcmp(clone + 9, "\0\0\0", 3)) << "padding of the new buffer stays zero";
    ORXXCdrFlatData_deleteSample(clone);
}

TEST_F(FlatData, CloneRefusesWhatCannotBeASample)
{
    // The size has to be refused before anything is copied, since the literal is far shorter than
    // the size claimed for it. Unlike allocation, a clone refuses these sizes without a message; a
    // null source is logged.
    EXPECT_EQ(nullptr, ORXXCdrFlatData_cloneSample("\0\x07\0\0", 0x7FFFFBFCull));
    EXPECT_EQ(nullptr, ORXXCdrFlatData_cloneSample("\0\x07\0\0", UINT64_MAX));
    EXPECT_TRUE(logtest::captured().empty()) << allLines();
    ORXXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_FATAL;
    EXPECT_EQ(nullptr, ORXXCdrFlatData_cloneSample(nullptr, 4));
    EXPECT_EQ(1u, linesWith({"!precondition: source == NULL"})) << allLines();
}

/* ---- Headers and streams ------------------------------------------------------ */

TEST_F(FlatData, HeaderByteOrderFollowsBitZeroOfTheId)
{
    // Odd ids are little-endian and even ones big-endian, in both XCDR versions.
    const struct {
        uint16_t id;
        uint8_t littleEndian;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {6, 0}, {7, 1}, {10, 0}, {11, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        Bytes buffer(8, 0xEE);
        ORXCdrStream stream;
        // Filled with 0xCC so that the fields compared below must have been written by the call
        // and cannot pass by having been zero already.
        memset(&stream, 0xCC, sizeof(stream));
        ASSERT_EQ(1, ORXXCdrFlatSample_initializeEncapsulationAndStream(chars(buffer), &stream, c.id, 8));
        EXPECT_EQ((Bytes{0x00, (unsigned char)c.id, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE}), buffer);
        EXPECT_EQ(c.id, stream.encapsulationId);
        EXPECT_EQ(c.littleEndian, stream.endianness);
        // Swapping is needed when the sample's order differs from the host's, which is
        // little-endian here: id 6 needs it, id 7 does not.
        EXPECT_EQ(c.littleEndian ? 0 : 1, stream.needByteSwap);
        EXPECT_EQ(1, stream.nativeEndianness);
        EXPECT_EQ(0, stream.zeroOnAlign);
        EXPECT_EQ(chars(buffer), stream.bufferStart);
        // Alignment counts from the header in a stream made for writing a sample. Streams opened
        // over existing data, tested further down, count from the data instead.
        EXPECT_EQ(chars(buffer), stream.alignmentOrigin);
        EXPECT_EQ(chars(buffer) + 4, stream.cursor);
        // The length covers the whole window with its header, although the cursor already stands
        // behind the header.
        EXPECT_EQ(8u, stream.length);

        Bytes header(4, 0xEE);
        ASSERT_EQ(1, ORXXCdrFlatSample_initializeEncapsulation(chars(header), c.id));
        EXPECT_EQ((Bytes{0x00, (unsigned char)c.id, 0x00, 0x00}), header);
        EXPECT_EQ(c.id, ORXXCdrFlatSample_getEncapsulation(chars(header)));
    }
}

TEST_F(FlatData, HeaderIntoAWindowShorterThanFourWritesNothing)
{
    // Three bytes cannot hold the header, and the call must refuse before its first write rather
    // than leave part of an id behind.
    Bytes buffer(3, 0xEE);
    ORXCdrStream stream = {};
    EXPECT_EQ(0, ORXXCdrFlatSample_initializeEncapsulationAndStream(chars(buffer), &stream, 7, 3));
    EXPECT_EQ(Bytes(3, 0xEE), buffer);
}

TEST_F(FlatData, GetEncapsulationReadsTheIdBigEndian)
{
    Bytes sample = {0x01, 0x02, 0xFF, 0xFF};
    EXPECT_EQ(0x0102, ORXXCdrFlatSample_getEncapsulation(chars(sample)));
    uint16_t id = 0;
    EXPECT_EQ(1, ORXXCdrFlatSample_getEncapsulationChecked(chars(sample), 4, &id));
    EXPECT_EQ(0x0102, id);
    for (uint32_t truncated : {0u, 1u, 3u}) {
        // The truncated copy is exactly as long as the size passed, so a reader that fetches the
        // id before checking is caught by AddressSanitizer.
        Bytes shortSample(sample.begin(), sample.begin() + truncated);
        // The marker must survive a refusal: the id is written on success only.
        id = 0xAAAA;
        EXPECT_EQ(0, ORXXCdrFlatSample_getEncapsulationChecked(chars(shortSample), truncated, &id)) << truncated;
        EXPECT_EQ(0xAAAA, id);
    }
}

/* A received sample: header with options, then data. */
struct StreamCase {
    // One received sample and what its header should give. The id is bytes 0 and 1 and the options
    // bytes 2 and 3, both big-endian whatever the order of the data.
    const char *name;
    Bytes sample;
    uint16_t id;
    uint16_t options;
    uint8_t littleEndian;
};

TEST_F(FlatData, InitializeStreamReadsTheHeaderAndNarrowsToTheData)
{
    const StreamCase cases[] = {
        {"Xcdr1BigEndian", {0x00, 0x00, 0x00, 0x03, 0, 0, 0, 1, 0xAA}, 0, 3, 0},
        {"Xcdr1ParameterListLittleEndian", {0x00, 0x03, 0x00, 0x00, 1, 0, 0, 0, 0xAA}, 3, 0, 1},
        {"Xcdr2PlainLittleEndian", {0x00, 0x07, 0x00, 0x00, 1, 0, 0, 0, 0xAA}, 7, 0, 1},
        {"Xcdr2ParameterListBigEndian", {0x00, 0x0A, 0x00, 0x02, 0, 0, 0, 1, 0xAA}, 10, 2, 0},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes sample = c.sample;
        ORXCdrStream stream;
        memset(&stream, 0xCC, sizeof(stream));
        // A window of 5 bytes after the header takes in the trailing 0xAA, so the stream's length
        // is that of the data and not of the 9-byte sample.
        char *data = ORXXCdrFlatData_initializeStream(&stream, chars(sample), 4, 5);
        ASSERT_EQ(chars(sample) + 4, data);
        EXPECT_EQ(c.id, stream.encapsulationId);
        EXPECT_EQ(c.options, stream.encapsulationOptions);
        EXPECT_EQ(c.littleEndian, stream.endianness);
        EXPECT_EQ(c.littleEndian ? 0 : 1, stream.needByteSwap);
        EXPECT_EQ(1, stream.nativeEndianness);
        EXPECT_EQ(0, stream.zeroOnAlign);
        // Start, alignment origin and cursor all move to the data, so offsets and padding inside
        // the window do not count the header.
        EXPECT_EQ(data, stream.bufferStart);
        EXPECT_EQ(data, stream.alignmentOrigin);
        EXPECT_EQ(data, stream.cursor);
        EXPECT_EQ(5u, stream.length);
    }
}

TEST_F(FlatData, CheckedStreamKeepsItsWindowInsideTheSample)
{
    // The rows sit on either side of the limit: 8 + 4 = 12 fits and 8 + 5 = 13 does not. In 32
    // bits 4 + 0xFFFFFFFF would wrap to 3, and the offset 0x100000004 would shrink to 4.
    // TruncatedHeader asks for an empty window and is still refused, since the byte order has to
    // be read from the header.
    Bytes sample = {0x00, 0x0B, 0x00, 0x00, 4, 0, 0, 0, 1, 2, 3, 4};
    const struct {
        const char *name;
        uint32_t sampleSize;
        uint64_t offset;
        uint32_t length;
        bool accepted;
    } cases[] = {
        {"WholeData", 12, 4, 8, true},
        {"InnerMember", 12, 8, 4, true},
        {"EmptyWindowAtTheEnd", 12, 12, 0, true},
        {"OneBytePastTheEnd", 12, 8, 5, false},
        {"OffsetPastTheEnd", 12, 13, 0, false},
        {"OffsetBeyond32Bits", 12, 0x100000004ull, 0, false},
        {"LengthThatWouldWrap", 12, 4, 0xFFFFFFFFu, false},
        {"TruncatedHeader", 3, 0, 0, false},
        {"NoBytesAtAll", 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ORXCdrStream stream = {};
        char *data = ORXXCdrFlatData_initializeStreamChecked(&stream, chars(sample), c.sampleSize, c.offset, c.length);
        if (c.accepted) {
            // An accepted empty window may start at the very end of the sample; its pointer then
            // has no byte behind it to read.
            ASSERT_EQ(chars(sample) + c.offset, data);
            EXPECT_EQ(11, stream.encapsulationId);
            EXPECT_EQ(c.length, stream.length);
        } else {
            EXPECT_EQ(nullptr, data);
        }
    }
    EXPECT_TRUE(logtest::captured().empty()) << allLines();
}

TEST_F(FlatData, MutableSampleSizeIsTheLengthWordInTheSamplesByteOrderPlusFour)
{
    /* A mutable sample with a nested delimited member at offset 8. */
    Bytes le = {0x00, 0x0B, 0x00, 0x00, 12, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9};
    // The outer word 12 gives 12 + 4 = 16. The word at offset 8 is 4, so the nested object takes
    // 8.
    EXPECT_EQ(16u, ORXXCdrFlatSample_getMutableSampleSize(chars(le), 4));
    EXPECT_EQ(8u, ORXXCdrFlatSample_getMutableSampleSize(chars(le), 8));
    Bytes be = {0x00, 0x0A, 0x00, 0x00, 0, 0, 0, 12, 0, 0, 0, 4, 9, 9, 9, 9};
    EXPECT_EQ(16u, ORXXCdrFlatSample_getMutableSampleSize(chars(be), 4));
    EXPECT_EQ(8u, ORXXCdrFlatSample_getMutableSampleSize(chars(be), 8));
    /* XCDR1 headers carry the byte order in the same bit. */
    Bytes xcdr1 = {0x00, 0x02, 0x00, 0x00, 0, 0, 1, 0};
    // The word 00 00 01 00 is 256 in big-endian order, so the size is 260.
    EXPECT_EQ(260u, ORXXCdrFlatSample_getMutableSampleSize(chars(xcdr1), 4));
    /* A word whose sum would wrap gives 0 rather than a small, plausible size. */
    Bytes huge = {0x00, 0x0B, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    // 0xFFFFFFFF + 4 would wrap to 3. The largest word that still fits is 0xFFFFFFFB, whose sum is
    // 0xFFFFFFFF.
    EXPECT_EQ(0u, ORXXCdrFlatSample_getMutableSampleSize(chars(huge), 4));
    Bytes largest = {0x00, 0x0B, 0x00, 0x00, 0xFB, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0xFFFFFFFFu, ORXXCdrFlatSample_getMutableSampleSize(chars(largest), 4));
}

TEST_F(FlatData, CheckedMutableSampleSizeRefusesLengthsThatLeaveTheSample)
{
    struct Case {
        const char *name;
        Bytes sample;
        uint64_t offset;
        bool accepted;
        uint32_t size;
    };
    // An object has to end inside the sample: at offset 4 of 12 bytes there is room for 8, so a
    // word of 4 is accepted and 5, making 9, is not. The word itself must also be whole, and an
    // offset below 4 would read the header as a length.
    const Case cases[] = {
        {"TopLevelExactlyToTheEnd", {0x00, 0x0B, 0x00, 0x00, 4, 0, 0, 0, 1, 2, 3, 4}, 4, true, 8},
        {"BigEndianExactlyToTheEnd", {0x00, 0x0A, 0x00, 0x00, 0, 0, 0, 4, 1, 2, 3, 4}, 4, true, 8},
        {"Xcdr1BigEndian", {0x00, 0x02, 0x00, 0x00, 0, 0, 0, 0}, 4, true, 4},
        {"NestedMember", {0x00, 0x0B, 0x00, 0x00, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true, 4},
        {"EmptyList", {0x00, 0x0B, 0x00, 0x00, 0, 0, 0, 0}, 4, true, 4},
        {"OneBytePastTheEnd", {0x00, 0x0B, 0x00, 0x00, 5, 0, 0, 0, 1, 2, 3, 4}, 4, false, 0},
        {"BigEndianPastTheEnd", {0x00, 0x0A, 0x00, 0x00, 0, 0, 1, 0, 1, 2, 3, 4}, 4, false, 0},
        {"LengthThatWouldWrap", {0x00, 0x0B, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 4, false, 0},
        {"LengthWordTruncated", {0x00, 0x0B, 0x00, 0x00, 0, 0}, 4, false, 0},
        {"HeaderTruncated", {0x00, 0x0B, 0x00}, 4, false, 0},
        {"OnlyTheHeader", {0x00, 0x0B, 0x00, 0x00}, 4, false, 0},
        {"OffsetInsideTheHeader", {0x00, 0x0B, 0x00, 0x00, 0, 0, 0, 0}, 2, false, 0},
        {"OffsetPastTheEnd", {0x00, 0x0B, 0x00, 0x00, 0, 0, 0, 0}, 8, false, 0},
        {"OffsetBeyond32Bits", {0x00, 0x0B, 0x00, 0x00, 0, 0, 0, 0}, 0x100000004ull, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes sample = c.sample;
        // A value none of the cases expects, so that a refusal which still wrote a size would
        // show.
        uint32_t size = 0xAAAAAAAAu;
        const int32_t ok =
            ORXXCdrFlatSample_getMutableSampleSizeChecked(chars(sample), (uint32_t)sample.size(), c.offset, &size);
        EXPECT_EQ(c.accepted ? 1 : 0, ok);
        EXPECT_EQ(c.accepted ? c.size : 0xAAAAAAAAu, size);
    }
}

/* ---- Log operations and ids ------------------------------------------------------ */

TEST_F(FlatData, LogOperationsNameTheCallersPlaceAndTheFlatMethod)
{
    // The file, line and name are the caller's and have to appear in the message as given, while
    // the method shown is the fixed "orx::flat".
    ORXXCdrFlatData_logCreationError("Shape_flat.cpp", 77, "ShapeBuilder");
    ORXXCdrFlatData_logBuilderOutOfResources("Shape_flat.cpp", 78);
    ASSERT_EQ(2u, logtest::captured().size()) << allLines();
    EXPECT_EQ(0x022C0008u, logtest::captured()[0].messageId);
    EXPECT_EQ(1u, linesWith({"failure creating ShapeBuilder", "orx::flat", "Shape_flat.cpp", "77"})) << allLines();
    EXPECT_EQ(0x022C0009u, logtest::captured()[1].messageId);
    EXPECT_EQ(1u, linesWith({"Builder reached end of buffer", "orx::flat", "78"})) << allLines();
    EXPECT_EQ((uint32_t)ORX_LOG_INDEX_ERROR, logtest::captured()[1].levelIndex);

    logtest::captured().clear();
    ORXXCdrFlatData_logPreconditionError("Shape_flat.cpp", 79, "sample == NULL");
    EXPECT_EQ(1u, linesWith({"!precondition: sample == NULL"})) << allLines();

    // With the mask empty the same call has to stay silent, so these operations obey the log
    // settings like the rest.
    ORXXCdrLog_g_instrumentationMask = 0;
    logtest::captured().clear();
    ORXXCdrFlatData_logCreationError("Shape_flat.cpp", 80, "ShapeBuilder");
    EXPECT_TRUE(logtest::captured().empty());
}

TEST_F(FlatData, NativeEncapsulationIds)
{
    // Both ids are odd because the host is little-endian. They are the ids the creation tests find
    // in new final and mutable samples.
    EXPECT_EQ(7, ORXXCdrEncapsulationId_getNativePlainCdr2());
    EXPECT_EQ(11, ORXXCdrEncapsulationId_getNativePlCdr2());
}

} // namespace
