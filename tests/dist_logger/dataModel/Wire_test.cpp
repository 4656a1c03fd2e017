/* The distributed logger's types on the wire: every topic type through its
 * plug-in's serialization and back in both encodings (PL_CDR and PL_CDR2),
 * the exact bytes of one log message in each, and every bound: a value at
 * the bound decodes, one past it is refused. The values past a bound come
 * from twins of the types that differ only in that bound (the wire carries
 * no type names, and member ids are the positions in both). */
#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "dist_logger/dataModel/DistLogger_impl.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

// clang-format off
/* The twins, one character (or pair) past each bound. */
#define ORX_DL_TestWideLogMessage_MEMBERS(M)                                                                           \
    M(INLINE, hostAndAppId, ORX_DL_HostAndAppId, _, KEY) M(PLAIN, level, int32_t, long, KEY)                           \
    M(STRING, category, 513, _, 0) M(STRING, message, 4097, _, 0) M(PLAIN, messageId, int64_t, longlong, 0)
// Member order and kinds must follow the real State, since a position is a member id. Only
// applicationKind is widened, to 257; if the real bound changes, this literal must change with it.
#define ORX_DL_TestWideState_MEMBERS(M)                                                                                \
    M(INLINE, hostAndAppId, ORX_DL_HostAndAppId, _, KEY) M(PLAIN, administrationDomainId, int32_t, long, 0)           \
    M(ENUM, state, ORX_DL_ADMIN_StateKind, _, 0) M(STRING, applicationKind, 257, _, 0)                                 \
    M(PLAIN, filterLevel, int32_t, long, 0)                                                                            \
    M(RECARRAY, orxLoggerVerbosities, (ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity, 5), _, 0)                          \
    M(ENUM, orxLoggerPrintFormat, ORX_DL_ADMIN_ORXLoggerPrintFormat, _, 0)
// The last argument of each branch is its label. The sequence takes six pairs where the real one
// takes five, while the element type is the real one, so a pair has the same encoding in both.
#define ORX_DL_TestWideCommand_BRANCHES(B)                                                                             \
    B(PLAIN, filterLevel, int32_t, long, 0, (0))                                                                       \
    B(SEQ, categoryAndVerbosity, ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq,                                        \
      ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity, BOUND(6), (1))                                                       \
    B(ENUM, printFormat, ORX_DL_ADMIN_ORXLoggerPrintFormat, _, 0, (2))
// The request has no widened member of its own. It is twinned because the widened pair list sits
// inside its command, and a record names the type of each nested member.
#define ORX_DL_TestWideCommandRequest_MEMBERS(M)                                                                       \
    M(INLINE, targetHostAndAppId, ORX_DL_HostAndAppId, _, 0) M(INLINE, originatorHostAndAppId, ORX_DL_HostAndAppId, _, 0) \
    M(PLAIN, invocation, int32_t, long, 0) M(INLINE, command, ORX_DL_TestWideCommand, _, 0)
// Here only message is widened, to 2049 characters.
#define ORX_DL_TestWideCommandResponse_MEMBERS(M)                                                                      \
    M(INLINE, hostAndAppId, ORX_DL_HostAndAppId, _, KEY) M(INLINE, originatorHostAndAppId, ORX_DL_HostAndAppId, _, 0)  \
    M(PLAIN, invocation, int32_t, long, 0) M(ENUM, commandResult, ORX_DL_ADMIN_CommandResult, _, 0)                   \
    M(STRING, message, 2049, _, 0)
// clang-format on
ORX_GENTYPE_STRUCT_RECORD(ORX_DL_, TestWideLogMessage)
ORX_GENTYPE_DECLARE_OPERATIONS(ORX_DL_, TestWideLogMessage)
ORX_GENTYPE_STRUCT_RECORD(ORX_DL_, TestWideState)
ORX_GENTYPE_DECLARE_OPERATIONS(ORX_DL_, TestWideState)
ORX_GENTYPE_UNION_RECORD(ORX_DL_, TestWideCommand)
ORX_GENTYPE_DECLARE_UNION_OPERATIONS(ORX_DL_, TestWideCommand)
ORX_GENTYPE_STRUCT_RECORD(ORX_DL_, TestWideCommandRequest)
ORX_GENTYPE_DECLARE_OPERATIONS(ORX_DL_, TestWideCommandRequest)
ORX_GENTYPE_STRUCT_RECORD(ORX_DL_, TestWideCommandResponse)
ORX_GENTYPE_DECLARE_OPERATIONS(ORX_DL_, TestWideCommandResponse)

#define ORX_DL_TEST_TOPIC(NAME, TCNAME)                                                                                \
    ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(ORX_DL_, NAME, TCNAME, ORX_CDR_TYPE_FLAG_MUTABLE,                             \
                                         zeph::xcdr::detail::TYPE_TOP_LEVEL)
ORX_DL_TEST_TOPIC(TestWideLogMessage, "ORX::DL::LogMessage")
ORX_DL_TEST_TOPIC(TestWideState, "ORX::DL::ADMIN::State")
ORX_GENTYPE_DEFINE_UNION_SWITCH(ORX_DL_, TestWideCommand, "ORX::DL::ADMIN::Command", ORX_CDR_TYPE_FLAG_MUTABLE,
                                ORX_DL_ADMIN_CommandKind)
ORX_DL_TEST_TOPIC(TestWideCommandRequest, "ORX::DL::ADMIN::CommandRequest")
ORX_DL_TEST_TOPIC(TestWideCommandResponse, "ORX::DL::ADMIN::CommandResponse")

namespace {

using dltest::bytesOf;
using dltest::hex;
using dltest::put;
using dltest::text;

constexpr DDS_DataRepresentationId_t kXcdr = DDS_XCDR_DATA_REPRESENTATION;
constexpr DDS_DataRepresentationId_t kXcdr2 = DDS_XCDR2_DATA_REPRESENTATION;

// The encapsulation id is the first two bytes, high byte first even when the body is
// little-endian: 00 0b gives 0x000B. A buffer shorter than the four-byte header gives 0xFFFF,
// which equals neither id the tests expect.
uint16_t encapsulationOf(const std::vector<uint8_t> &bytes)
{
    return bytes.size() < 4 ? 0xFFFFu : (uint16_t)(bytes[0] << 8 | bytes[1]);
}

// noexcept is part of a function pointer's type, so only functions declared noexcept convert to
// these two aliases.
template <typename T>
using Deserialize = int32_t (*)(T *, const char *, uint32_t) noexcept;
template <typename T>
using Copy = int32_t (*)(T *, const T *) noexcept;

/* Seeds 0 to 5 of one topic type in one encoding: the plug-in writes a
 * parameter list, reads it back into a fresh sample, and that sample and a
 * copy of it write the same bytes again. */
template <typename Held, typename T>
void roundTrip(dltest::Serialize<T> serialize, Deserialize<T> deserialize, Copy<T> copy, DDS_DataRepresentationId_t r)
{
    // The seed decides the content, for a request also the union's branch: seed 4, for one, fills
    // the pair list. A fatal failure leaves this function only, and the caller goes on with the
    // next type.
    for (uint32_t seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Held value;
        ASSERT_TRUE(value.ok());
        dltest::fill(value.get(), seed);
        const std::vector<uint8_t> bytes = bytesOf<T>(serialize, value.get(), r);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(encapsulationOf(bytes),
                  r == kXcdr ? ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE : ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE);
        // The target is a new sample, so a member the reader passed over keeps its initial value,
        // and the comparison below shows it wherever the seed's value differs from that.
        Held decoded;
        ASSERT_TRUE(decoded.ok());
        ASSERT_TRUE(deserialize(decoded.get(), (const char *)bytes.data(), (uint32_t)bytes.size()));
        // Comparing encodings covers all members without naming them, and hex makes a difference
        // readable. A mistake made alike in writing and reading would cancel out here;
        // DecodedMembersAreTheWrittenOnes looks at the values themselves.
        EXPECT_EQ(hex(bytesOf<T>(serialize, decoded.get(), r)), hex(bytes));
        Held copied;
        ASSERT_TRUE(copied.ok());
        // The copy is made from the decoded sample, not from the original, so it also shows that a
        // sample filled by the reader is a valid source.
        ASSERT_TRUE(copy(copied.get(), decoded.get()));
        EXPECT_EQ(hex(bytesOf<T>(serialize, copied.get(), r)), hex(bytes));
    }
}

// T is pasted into the function names: ORX_DL_ADMIN_State gives
// ORX_DL_ADMIN_StatePlugin_serialize_to_cdr_buffer_ex and ORX_DL_ADMIN_State_copy. HELD names the
// dltest holder of that type, so the two arguments must belong together.
#define DL_ROUND_TRIP(HELD, T, R)                                                                                      \
    roundTrip<dltest::HELD, T>(T##Plugin_serialize_to_cdr_buffer_ex, T##Plugin_deserialize_from_cdr_buffer, T##_copy, R)

TEST(DistLoggerWire, EveryTopicTypeRoundTripsInBothEncodings)
{
    for (DDS_DataRepresentationId_t r : {kXcdr, kXcdr2}) {
        SCOPED_TRACE(r == kXcdr ? "PL_CDR" : "PL_CDR2");
        DL_ROUND_TRIP(LogMessage, ORX_DL_LogMessage, r);
        DL_ROUND_TRIP(State, ORX_DL_ADMIN_State, r);
        DL_ROUND_TRIP(CommandRequest, ORX_DL_ADMIN_CommandRequest, r);
        DL_ROUND_TRIP(CommandResponse, ORX_DL_ADMIN_CommandResponse, r);
    }
}

// Literal expectations for seed 4, which tie this test to dltest::fill: a change of the values it
// produces has to be repeated here.
TEST(DistLoggerWire, DecodedMembersAreTheWrittenOnes)
{
    dltest::State state;
    ASSERT_TRUE(state.ok());
    dltest::fill(state.get(), 4);
    dltest::CommandRequest request;
    ASSERT_TRUE(request.ok());
    dltest::fill(request.get(), 4); /* branch 1: four pairs */
    for (DDS_DataRepresentationId_t r : {kXcdr, kXcdr2}) {
        const auto stateBytes =
            bytesOf<ORX_DL_ADMIN_State>(ORX_DL_ADMIN_StatePlugin_serialize_to_cdr_buffer_ex, state.get(), r);
        dltest::State s;
        ASSERT_TRUE(ORX_DL_ADMIN_StatePlugin_deserialize_from_cdr_buffer(s.get(), (const char *)stateBytes.data(),
                                                                         (uint32_t)stateBytes.size()));
        EXPECT_EQ(s->hostAndAppId.rtps_host_id, 11);
        EXPECT_EQ(s->hostAndAppId.rtps_app_id, -4);
        EXPECT_STREQ(s->applicationKind, text(4, 'k').c_str());
        for (int i = 0; i < ORX_DL_ADMIN_CATEGORY_COUNT; ++i) {
            EXPECT_EQ(s->orxLoggerVerbosities[i].category, i);
            // The verbosities wrap at 6: for i from 0 to 4 they are 4, 5, 0, 1, 2, so elements
            // that changed places would be noticed.
            EXPECT_EQ(s->orxLoggerVerbosities[i].verbosity, (4 + i) % 6);
        }
        EXPECT_EQ(s->orxLoggerPrintFormat, 4);
        const auto requestBytes = bytesOf<ORX_DL_ADMIN_CommandRequest>(
            ORX_DL_ADMIN_CommandRequestPlugin_serialize_to_cdr_buffer_ex, request.get(), r);
        dltest::CommandRequest q;
        ASSERT_TRUE(ORX_DL_ADMIN_CommandRequestPlugin_deserialize_from_cdr_buffer(
            q.get(), (const char *)requestBytes.data(), (uint32_t)requestBytes.size()));
        // The discriminator tells which branch is meaningful; the pair list read below belongs to
        // this label only.
        EXPECT_EQ(q->command._d, ORX_DL_SET_ORX_LOGGER_LEVEL);
        // This one is fatal because the next check refers to element 3, which exists only if the
        // length is 4.
        ASSERT_EQ(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_length(&q->command._u.categoryAndVerbosity), 4);
        // Pair 3 of seed 4 has verbosity 7 % 6 = 1.
        EXPECT_EQ(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_reference(&q->command._u.categoryAndVerbosity, 3)
                      ->verbosity,
                  (3 + 4) % 6);
        EXPECT_EQ(q->invocation, 44);
        EXPECT_EQ(q->originatorHostAndAppId.rtps_app_id, 404);
    }
}

/* One log message, byte for byte. PL_CDR: one parameter per member (id,
 * length, value padded to 4), the 64-bit id 8-aligned, then the sentinel.
 * PL_CDR2: the DHEADER of the rest, then per member an EMHEADER (length
 * code 5 for the nested record and the strings: the next word is their own
 * length header; 2 for a long, 3 for a long long) and the value. */
TEST(DistLoggerWire, OneLogMessageIsTheseBytes)
{
    dltest::LogMessage m;
    ASSERT_TRUE(m.ok());
    // Every byte of the two ids is different, so a wrong byte order or swapped members would show:
    // 0x01020304 appears as 04 03 02 01.
    m->hostAndAppId.rtps_host_id = 0x01020304;
    m->hostAndAppId.rtps_app_id = 0x0A0B0C0D;
    m->level = 3;
    // A string's length counts its terminating zero. "ab" has length 3 and needs one byte of
    // padding, while "hi!" has length 4 and needs none, so both cases are covered.
    put(m->category, "ab");
    put(m->message, "hi!");
    m->messageId = 0x1122334455667788LL;
    // Counted from behind the four-byte header, the parameters take 12, 8, 12 and 12 bytes, which
    // puts the header of messageId at 44 and its value at 48. That is already a multiple of 8, so
    // no padding appears before it. The last line is the sentinel, id 0x7F02 with length 0.
    EXPECT_EQ(hex(bytesOf<ORX_DL_LogMessage>(ORX_DL_LogMessagePlugin_serialize_to_cdr_buffer_ex, m.get(), kXcdr)),
              "00030000"
              "00000800"
              "040302010d0c0b0a"
              "01000400"
              "03000000"
              "02000800"
              "0300000061620000"
              "03000800"
              "0400000068692100"
              "04000800"
              "8877665544332211"
              "027f0000");
    // The DHEADER 0x3c is 60: 16 bytes for the nested record, 8 for level, 12 for each string and
    // 12 for messageId, EMHEADERs included. An EMHEADER holds the length code in bits 28 to 30 and
    // the member id in the low bits, so 0x30000004 is code 3, member 4. No sentinel follows, as
    // the DHEADER already gives the end.
    EXPECT_EQ(hex(bytesOf<ORX_DL_LogMessage>(ORX_DL_LogMessagePlugin_serialize_to_cdr_buffer_ex, m.get(), kXcdr2)),
              "000b0000"
              "3c000000"
              "00000050"
              "08000000040302010d0c0b0a"
              "01000020"
              "03000000"
              "02000050"
              "0300000061620000"
              "03000050"
              "0400000068692100"
              "04000030"
              "8877665544332211");
}

/* One bounded member: the twin's bytes with n characters (or pairs) in
 * that member, in one encoding, given to the real type's reader, which
 * tells whether it took them and whether the member came back whole. */
struct BoundRow {
    // Used only to label failures.
    const char *member;
    // The largest n the real type accepts, in characters for a string and in pairs for the
    // sequence.
    uint32_t bound;
    // Encodes a whole twin sample, not just the member; id is the encapsulation id that selects
    // the encoding.
    std::function<std::vector<uint8_t>(uint32_t n, uint16_t id)> twinBytes;
    // True only if the real reader accepted the bytes and the member then holds exactly the n
    // characters or pairs that were put in.
    std::function<bool(const std::vector<uint8_t> &, uint32_t n)> readsBack;
};

// Builds one twin sample and encodes it. Init and Fini are template arguments, so each twin type
// brings its own pair, and fill sets the one member under test; the others keep their initial
// values and stay within their bounds.
template <typename T, int32_t (*Init)(T *) noexcept, void (*Fini)(T *) noexcept, typename Fill>
std::vector<uint8_t> twinBytes(ORXCdrTypeCode *tc, uint16_t id, Fill fill)
{
    T twin{};
    // Non-fatal, since a function that returns a value cannot use ASSERT_. It must run before
    // fill, which writes into the initialized strings and sequence.
    EXPECT_TRUE(Init(&twin));
    fill(&twin);
    // The programs are made from the twin's type code, so the wider bound applies when writing and
    // one element too many can still be encoded.
    xtypestest::Programs programs(tc);
    std::vector<uint8_t> bytes = programs.serialize(&twin, id);
    // The sample must outlive serialize; the returned bytes are a vector of their own and do not
    // depend on it.
    Fini(&twin);
    return bytes;
}

std::vector<BoundRow> boundRows()
{
    std::vector<BoundRow> rows;
    // The twin holds 513 characters, so both 512 and 513 can be written, and only the real reader
    // tells them apart.
    rows.push_back({"LogMessage.category", ORX_DL_LOG_MESSAGE_CATEGORY_BOUND,
                    [](uint32_t n, uint16_t id) {
                        return twinBytes<ORX_DL_TestWideLogMessage, ORX_DL_TestWideLogMessage_initialize,
                                         ORX_DL_TestWideLogMessage_finalize>(
                            ORX_DL_TestWideLogMessage_get_typecode(), id,
                            [n](ORX_DL_TestWideLogMessage *x) { put(x->category, text(n)); });
                    },
                    [](const std::vector<uint8_t> &b, uint32_t n) {
                        dltest::LogMessage m;
                        // The text is compared only after a successful decode, and by content,
                        // since one side is a std::string.
                        return ORX_DL_LogMessagePlugin_deserialize_from_cdr_buffer(m.get(), (const char *)b.data(),
                                                                                   (uint32_t)b.size()) &&
                               m->category == text(n);
                    }});
    // The same twin serves again with message filled instead: 4096 characters are to pass and 4097
    // to be refused, while category keeps its initial value.
    rows.push_back({"LogMessage.message", ORX_DL_LOG_MESSAGE_MESSAGE_BOUND,
                    [](uint32_t n, uint16_t id) {
                        return twinBytes<ORX_DL_TestWideLogMessage, ORX_DL_TestWideLogMessage_initialize,
                                         ORX_DL_TestWideLogMessage_finalize>(
                            ORX_DL_TestWideLogMessage_get_typecode(), id,
                            [n](ORX_DL_TestWideLogMessage *x) { put(x->message, text(n)); });
                    },
                    [](const std::vector<uint8_t> &b, uint32_t n) {
                        dltest::LogMessage m;
                        return ORX_DL_LogMessagePlugin_deserialize_from_cdr_buffer(m.get(), (const char *)b.data(),
                                                                                   (uint32_t)b.size()) &&
                               m->message == text(n);
                    }});
    rows.push_back(
        {"State.applicationKind", ORX_DL_ADMIN_STATE_APPLICATION_KIND_BOUND,
         [](uint32_t n, uint16_t id) {
             // The category array and the enumerations stay as initialized, so applicationKind is
             // the only member whose size changes with n.
             return twinBytes<ORX_DL_TestWideState, ORX_DL_TestWideState_initialize, ORX_DL_TestWideState_finalize>(
                 ORX_DL_TestWideState_get_typecode(), id,
                 [n](ORX_DL_TestWideState *x) { put(x->applicationKind, text(n)); });
         },
         [](const std::vector<uint8_t> &b, uint32_t n) {
             dltest::State s;
             return ORX_DL_ADMIN_StatePlugin_deserialize_from_cdr_buffer(s.get(), (const char *)b.data(),
                                                                         (uint32_t)b.size()) &&
                    s->applicationKind == text(n);
         }});
    // This string has a bound of its own, apart from that of LogMessage.message, so it needs its
    // own row and twin.
    rows.push_back({"CommandResponse.message", ORX_DL_ADMIN_COMMAND_RESPONSE_MESSAGE_BOUND,
                    [](uint32_t n, uint16_t id) {
                        return twinBytes<ORX_DL_TestWideCommandResponse, ORX_DL_TestWideCommandResponse_initialize,
                                         ORX_DL_TestWideCommandResponse_finalize>(
                            ORX_DL_TestWideCommandResponse_get_typecode(), id,
                            [n](ORX_DL_TestWideCommandResponse *x) { put(x->message, text(n)); });
                    },
                    [](const std::vector<uint8_t> &b, uint32_t n) {
                        dltest::CommandResponse r;
                        return ORX_DL_ADMIN_CommandResponsePlugin_deserialize_from_cdr_buffer(
                                   r.get(), (const char *)b.data(), (uint32_t)b.size()) &&
                               r->message == text(n);
                    }});
    // The one row that counts elements rather than characters: n is 5, then 6. The list is nested
    // in a union inside the request, so the bound is tested two levels down.
    rows.push_back(
        {"CommandRequest.command.categoryAndVerbosity", ORX_DL_ADMIN_CATEGORY_COUNT,
         [](uint32_t n, uint16_t id) {
             return twinBytes<ORX_DL_TestWideCommandRequest, ORX_DL_TestWideCommandRequest_initialize,
                              ORX_DL_TestWideCommandRequest_finalize>(
                 ORX_DL_TestWideCommandRequest_get_typecode(), id, [n](ORX_DL_TestWideCommandRequest *x) {
                     // The label selects the branch that gets encoded; under another one the pairs
                     // would not reach the wire.
                     x->command._d = ORX_DL_SET_ORX_LOGGER_LEVEL;
                     // The length comes first, because the loop may only refer to elements below
                     // it.
                     EXPECT_TRUE(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_set_length(
                         &x->command._u.categoryAndVerbosity, (int32_t)n));
                     for (int32_t i = 0; i < (int32_t)n; ++i) {
                         // Up to six pairs get the verbosities 0 to 5, all different, so a lost or
                         // shifted pair is noticed when the list is read back.
                         ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_reference(
                             &x->command._u.categoryAndVerbosity, i)
                             ->verbosity = i % 6;
                     }
                 });
         },
         [](const std::vector<uint8_t> &b, uint32_t n) {
             dltest::CommandRequest q;
             if (!ORX_DL_ADMIN_CommandRequestPlugin_deserialize_from_cdr_buffer(q.get(), (const char *)b.data(),
                                                                                (uint32_t)b.size())) {
                 return false;
             }
             auto *pairs = &q->command._u.categoryAndVerbosity;
             // Checked before the loop, which would otherwise refer to elements a shorter list
             // does not have.
             if (ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_length(pairs) != (int32_t)n) return false;
             for (int32_t i = 0; i < (int32_t)n; ++i) {
                 if (ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_reference(pairs, i)->verbosity != i % 6) {
                     return false;
                 }
             }
             return true;
         }});
    return rows;
}

// Five rows in two encodings, each read once at its bound and once beyond it, make twenty
// readings.
TEST(DistLoggerWire, AValueAtItsBoundDecodesAndOnePastItIsRefused)
{
    for (const BoundRow &row : boundRows()) {
        for (uint16_t id :
             {(uint16_t)ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, (uint16_t)ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE}) {
            SCOPED_TRACE(std::string(row.member) + (id == ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE ? " PL_CDR" : " PL_CDR2"));
            const std::vector<uint8_t> atBound = row.twinBytes(row.bound, id);
            ASSERT_FALSE(atBound.empty());
            // Reading at the bound comes first as the control: it shows that the real type
            // understands the twin's bytes, so the refusal below can be put down to the one extra
            // character or pair.
            EXPECT_TRUE(row.readsBack(atBound, row.bound));
            const std::vector<uint8_t> past = row.twinBytes(row.bound + 1, id);
            // An empty buffer would also fail to read back, and the expectation below would then
            // hold without the bound being tested.
            ASSERT_FALSE(past.empty());
            EXPECT_FALSE(row.readsBack(past, row.bound + 1));
        }
    }
}

} // namespace
