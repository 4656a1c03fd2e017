/* Content-filtered topics on a participant with a registered type and two
 * topics: creation with its first compile, lookup, accessors, iteration and
 * destruction with every reference given back; association of readers
 * through the group table with the flat property they are handed; changes
 * of expression and parameters pushed to readers or rolled back. */
#include "pres/participant/ContentFilteredTopic.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "pres/participant/ContentFilteredGroup.h"
#include "pres/participant/ParticipantDestroyAll.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/LocalTypeTestSupport.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic.h"
#include "support/LogCapture.h"
#include "support/QueryFilterStandIn.h"
#include "vrak/table/Cursor.h"

namespace {

using namespace localtypetest;
namespace qf = queryfilter_standin;

/* The stand-in class as a class that is not built in: compile takes over
 * the previous compiled data. */
void *compileTakingOver(int32_t context, void *object, const char *expression, const char **parameters, int32_t count,
                        const void *typeCode, void *typeSupport, void *previous, int32_t *error)
{
    void *compiled = qf::compile(context, object, expression, parameters, count, typeCode, typeSupport, nullptr, error);
    if (*error == 0 && previous != nullptr) qf::finalize(context, object, previous);
    return compiled;
}

/* A parameter block as the API layer makes it: the pointers, then the
 * strings, in one aligned heap block. */
void *parameterBlock(const std::vector<std::string> &parameters)
{
    // The extra byte keeps the size above zero for an empty list. For {"10", "x"} with 8-byte
    // pointers the block takes 16 + 1 + 3 + 2 = 22 bytes.
    size_t size = parameters.size() * sizeof(char *) + 1;
    for (const std::string &p : parameters) size += p.size() + 1;
    void *block = nullptr;
    // The block starts with an array of pointers, hence the alignment of 8. The callers pass the
    // block on to the participant calls and do not free it themselves.
    if (!ORXOsapiHeap_allocateStructureAligned(&block, char *, size, 8)) return nullptr;
    char **pointers = static_cast<char **>(block);
    // The text area starts right behind the last pointer, so one heap block carries both and
    // releasing it releases everything.
    char *text = reinterpret_cast<char *>(pointers + parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        pointers[i] = text;
        memcpy(text, parameters[i].c_str(), parameters[i].size() + 1);
        text += parameters[i].size() + 1;
    }
    return block;
}

// Makes a heap copy of an expression for the update calls, which the tests hand over and never
// free. The length passed to the allocator leaves out the terminator, while the copy writes it, so
// the allocator has to reserve that byte itself.
char *heapString(const char *text)
{
    char *s = nullptr;
    if (!ORXOsapiHeap_allocateString(&s, strlen(text))) return nullptr;
    memcpy(s, text, strlen(text) + 1);
    return s;
}

// Gets the expected digest from the md5sum command, so signatures are checked against an
// independent implementation. A failure at any step gives an empty string, which cannot equal the
// 32 digits hex() returns, so the comparison fails instead of passing by accident.
std::string md5sumOf(const std::string &bytes)
{
    char path[] = "/tmp/cftopicXXXXXX";
    // mkstemp writes the real name into the array in place, which is why path is a writable array
    // and not a pointer to a literal.
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    // A short write counts as a failure: the command is then not run, since it would digest the
    // wrong bytes.
    const bool written = bytes.empty() || write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    close(fd);
    char line[128] = {};
    FILE *pipe = written ? popen((std::string("md5sum ") + path).c_str(), "r") : nullptr;
    if (pipe != nullptr) {
        // When nothing could be read, the line is emptied so that no partial content is taken for
        // a digest.
        if (fgets(line, sizeof(line), pipe) == nullptr) line[0] = '\0';
        pclose(pipe);
    }
    unlink(path);
    // md5sum prints the 32 hex digits first and the file name after them, so the cut keeps just
    // the digest.
    return std::string(line).substr(0, 32);
}

// Reads exactly 16 bytes and writes two digits for each, high half first: 0xA3 becomes "a3". Lower
// case is needed to match what md5sum prints.
std::string hex(const uint8_t *digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) s += {digits[digest[i] >> 4], digits[digest[i] & 15]};
    return s;
}

/* The recording service stand-in: what each reader was last handed. */
struct RecordingService {
    // Readers point at this member, and it points back to the whole object through its service
    // field. The object must therefore stay at its address while a reader uses it.
    PRESContentFilteredReaderService head{};
    // The property bytes are copied, so a test can compare them after the call has returned. The
    // policy is copied field by field; the pointers in it still refer to the topic's compiled
    // filter and are usable only as long as that filter lives.
    struct Notice {
        void *reader;
        std::string bytes;
        int32_t count;
        PRESContentFilteredTopicPolicy policy;
    };
    std::vector<Notice> notices;
    // When set, notify answers 0, but the notice is recorded all the same.
    bool refuse = false;

    static int32_t notify(void *service, void *reader, int32_t, const PRESContentFilteredTopicPolicy *policy,
                          const PRESContentFilterProperty *property, VRAKWorker *)
    {
        auto *self = static_cast<RecordingService *>(service);
        // The string is built from pointer and length because the flat property has a NUL after
        // each field; built from the pointer alone it would end after the topic name.
        self->notices.push_back({reader,
                                 std::string(reinterpret_cast<const char *>(property->buffer), property->length),
                                 property->parameterCount, *policy});
        return self->refuse ? 0 : 1;
    }
    RecordingService()
    {
        head.service = this;
        head.notifyOfContentFilterPolicyChange = notify;
    }
};

// Fixture with one type, two topics of it, two filter classes and two readers that each have their
// own recording service. The helpers read the reference counts straight from the participant's
// tables, so tests can check that each count returns to its starting value.
class ContentFilteredTopicTest : public LocalTypeTest {
protected:
    void SetUp() override
    {
        LocalTypeTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // asked for here before the participant is used.
        if (HasFatalFailure()) return;
        // The counters are shared by all tests in the process; tests that compare them with fixed
        // numbers need them to start at zero.
        qf::counters() = {};
        point_ = structOf("Point", {{"x", longType()}});
        ASSERT_EQ(registerType(PluginStandIn::plugin(point_, "Point"), "Point"), PRES_RETURN_OK);
        PRESReturnCode_t reason = 0;
        numbers_ = PRESParticipant_createTopic(participant, &reason, nullptr, "Numbers", "Point", 0x0A, nullptr,
                                               nullptr, 0, worker_);
        others_ = PRESParticipant_createTopic(participant, &reason, nullptr, "Others", "Point", 0x0B, nullptr, nullptr,
                                              0, worker_);
        ASSERT_NE(numbers_, nullptr);
        ASSERT_NE(others_, nullptr);
        ASSERT_EQ(PRESContentFilteredTopic_registerDefaultFilter(participant, worker_), 1);
        PRESContentFilterType t = qf::filterType();
        t.compile = compileTakingOver;
        ASSERT_EQ(PRESParticipant_registerContentFilterType(participant, &reason, "VALUEFILTER", &t, 1, worker_), 1);
        t.compile = qf::compile;
        ASSERT_EQ(PRESParticipant_registerContentFilterType(participant, &reason, "DDSSQL", &t, 1, worker_), 1);
        readerA_.service = &serviceA_.head;
        readerB_.service = &serviceB_.head;
        // Drops what the setup logged, so that a test's log checks see only its own messages.
        logtest::clearCaptured();
    }

    void TearDown() override
    {
        // Content-filtered topics go first: each one counts as an endpoint on its related topic,
        // and a topic still counted on cannot be destroyed.
        destroyLeftOver();
        for (PRESTopic *t : {numbers_, others_}) {
            PRESReturnCode_t reason = 0;
            int32_t destroyed = 0;
            // Tests in which destroy-all has already taken a topic set its pointer to null, and it
            // is skipped here.
            if (t == nullptr) continue;
            EXPECT_EQ(PRESParticipant_destroyTopic(participant, &reason, &destroyed, t, worker_), 1);
        }
        LocalTypeTest::TearDown();
        // The registered plug-in was built from this type code, so it is released only after the
        // base teardown.
        ORXXCdrTypeCode_destroyTypeCode(point_);
    }

    // Creates with the default property. A null className asks for the default filter class. The
    // parameter block is handed over with the call and not freed here, whether creation succeeds
    // or fails.
    PRESContentFilteredTopic *create(const char *name, PRESTopic *topic, const char *expression,
                                     const std::vector<std::string> &parameters, const char *className = "VALUEFILTER",
                                     PRESReturnCode_t *reasonOut = nullptr)
    {
        PRESReturnCode_t reason = 0;
        PRESContentFilteredTopic *t = PRESParticipant_createContentFilteredTopic(
            participant, &reason, name, topic, expression, parameterBlock(parameters), (int32_t)parameters.size(),
            className, nullptr, worker_);
        // Checked on each creation made through this helper: a topic is returned exactly when the
        // reason is OK.
        EXPECT_EQ(t != nullptr, reason == PRES_RETURN_OK);
        if (reasonOut != nullptr) *reasonOut = reason;
        return t;
    }

    // Reports a refusal through its result without failing the test, because several tests expect
    // the destruction to be refused.
    bool destroy(PRESContentFilteredTopic *t, PRESReturnCode_t *reasonOut = nullptr)
    {
        PRESReturnCode_t reason = 0;
        const bool ok = PRESParticipant_destroyContentFilteredTopic(participant, &reason, t, worker_) == 1;
        if (reasonOut != nullptr) *reasonOut = reason;
        return ok;
    }

    // Reads the endpoint count from the topic's record in the local topic table. Gives -1 when the
    // cursor cannot start or the record cannot be reached. Tests compare with a value taken
    // earlier, not with a fixed number.
    int32_t endpointCount(PRESTopic *topic)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->localTopicCursor, &cursor, nullptr, worker_))
            return -1;
        PRESLocalTopicRW rw{};
        int32_t n = -1;
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &topic->localTopicWR) &&
            VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) {
            n = rw.localEndpointCount;
        }
        // Reached whether or not the record was found, so that a started cursor is always
        // finished.
        VRAKCursor_finish(cursor);
        return n;
    }

    // Tells how many users a filter class has. The lookup by name yields a weak reference, and a
    // cursor on the class table then follows it to the record that holds the count. An
    // unregistered class or a failed read gives -1.
    int32_t classUsers(const char *name)
    {
        PRESContentFilterType t{};
        VRAKWeakReference ref;
        if (!PRESParticipant_lookupContentFilterType(participant, name, &t, &ref, 0, worker_)) return -1;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->contentFilterTypeCursor, &cursor, nullptr,
                                                         worker_))
            return -1;
        PRESContentFilterTypeRW rw{};
        int32_t n = -1;
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &ref) &&
            VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) {
            n = rw.referenceCount;
        }
        VRAKCursor_finish(cursor);
        return n;
    }

    /* Forced destruction of what a failed test left, as shutdown does. */
    void destroyLeftOver()
    {
        // The participant is null when the base SetUp failed; there is nothing to walk then.
        if (participant == nullptr) return;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->contentFilteredTopicCursor, &cursor, nullptr,
                                                         worker_))
            return;
        // The table stays locked for the whole walk, since records are destroyed while the cursor
        // moves over them.
        EXPECT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        (void)VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            auto *rw = static_cast<PRESContentFilteredTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw == nullptr) continue;
            // A topic that still has readers is refused with ENTITY_NOT_EMPTY, so the reader count
            // is forced to zero before the destruction.
            rw->numLocalEndpoint = 0;
            PRESReturnCode_t reason = 0;
            (void)PRESParticipant_destroyOneContentFilteredTopicWithCursor(participant, &reason, cursor, rw, worker_);
            // Closes the area opened in this round before the cursor moves on to the next record.
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
    }

    // Runs the environment's cleanup. Tests call it after a destruction, before they count the
    // remaining topics or create one with the same name again.
    void purge() { env.cleanup(worker_); }

    // Builds the expected flat form: each part is followed by a NUL, the last one too, so
    // flat({"a", "b"}) is 4 bytes long.
    static std::string flat(const std::vector<std::string> &parts)
    {
        std::string bytes;
        for (const std::string &p : parts) bytes += p + '\0';
        return bytes;
    }

    ORXCdrTypeCode *point_ = nullptr;
    PRESTopic *numbers_ = nullptr;
    PRESTopic *others_ = nullptr;
    RecordingService serviceA_, serviceB_;
    PRESContentFilteredReader readerA_{}, readerB_{};
};

TEST_F(ContentFilteredTopicTest, CreatedLookedUpIteratedAndDestroyedWithItsReferencesGivenBack)
{
    // Both counts are taken before the creation, so that the checks below hold whatever the setup
    // itself has added.
    const int32_t topicCount = endpointCount(numbers_);
    const int32_t users = classUsers("VALUEFILTER");
    PRESContentFilteredTopic *t = create("Big", numbers_, "value > %0", {"10"});
    ASSERT_NE(t, nullptr) << logtest::allLogged();
    EXPECT_EQ(t->relatedTopic, numbers_);
    EXPECT_EQ(t->participant, participant);
    EXPECT_EQ(qf::counters().compiled, 1);
    // The content-filtered topic takes one endpoint count on its related topic and one user count
    // on its class; both must be back at the baseline after the destruction.
    EXPECT_EQ(endpointCount(numbers_), topicCount + 1);
    EXPECT_EQ(classUsers("VALUEFILTER"), users + 1);
    EXPECT_EQ(PRESParticipant_lookupContentFilteredTopic(participant, "Big", worker_), t);
    EXPECT_EQ(PRESParticipant_lookupContentFilteredTopic(participant, "Small", worker_), nullptr);
    EXPECT_STREQ(PRESContentFilteredTopic_getFilterExpression(t, worker_), "value > %0");
    EXPECT_STREQ(PRESContentFilteredTopic_getTopicName(t, worker_), "Big");
    EXPECT_STREQ(PRESContentFilteredTopic_getFilterName(t, worker_), "VALUEFILTER");
    EXPECT_STREQ(PRESContentFilteredTopic_getTypeName(t, worker_), "Point");
    int32_t count = -1;
    PRESReturnCode_t reason = 0;
    const char **parameters = PRESContentFilteredTopic_getFilterParameters(t, &count, &reason, worker_);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_STREQ(parameters[0], "10");
    PRESContentFilteredTopic *second = create("Small", others_, "value < %0", {"3"}, nullptr);
    ASSERT_NE(second, nullptr) << "the default class compiles anything" << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_getCFTCount(participant, worker_), 2);
    // The iterator is a started cursor and has to be given back with returnCFTIterator, also after
    // the last topic has been read.
    VRAKCursor *it = PRESParticipant_getCFTIterator(participant, &reason, worker_);
    ASSERT_NE(it, nullptr);
    std::vector<PRESContentFilteredTopic *> seen;
    while (PRESContentFilteredTopic *next = PRESParticipant_getNextCFT(participant, &reason, it)) seen.push_back(next);
    // The walk ends with a null result; the reason being OK is what tells the end of the list from
    // an error.
    EXPECT_EQ(reason, PRES_RETURN_OK);
    PRESParticipant_returnCFTIterator(participant, it);
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_TRUE(destroy(t, &reason));
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(qf::counters().finalized, 1);
    // The second topic still exists here, but it uses the other topic and the default class, so
    // these two counts fall back to their starting values.
    EXPECT_EQ(endpointCount(numbers_), topicCount);
    EXPECT_EQ(classUsers("VALUEFILTER"), users);
    EXPECT_FALSE(nameKnown("Big"));
    ASSERT_TRUE(destroy(second));
    purge();
    EXPECT_EQ(PRESParticipant_getCFTCount(participant, worker_), 0);
}

TEST_F(ContentFilteredTopicTest, FailedCreationsLeaveNothing)
{
    const int32_t topicCount = endpointCount(numbers_);
    const int32_t users = classUsers("VALUEFILTER");
    struct Case {
        const char *expression;
        const char *className;
        PRESReturnCode_t reason;
        const char *logged;
    };
    // The first case names a registered class and fails in its compile; the second fails because
    // the class is unknown. Both have to leave the same state behind.
    const Case cases[] = {
        {"value >> %0", "VALUEFILTER", PRES_RETURN_BAD_PARAMETER, "content filter compile error 2"},
        {"value > %0", "NOSUCHCLASS", PRES_RETURN_ERROR, "content filter type NOSUCHCLASS is not registered"},
    };
    // After each failure four traces are looked for: a topic record, a count on the related topic,
    // a count on the class and the reserved name.
    for (const Case &c : cases) {
        logtest::clearCaptured();
        PRESReturnCode_t reason = 0;
        EXPECT_EQ(create("Bad", numbers_, c.expression, {"10"}, c.className, &reason), nullptr);
        EXPECT_EQ(reason, c.reason) << PRESFailReason_toStr(reason);
        EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        purge();
        EXPECT_EQ(PRESParticipant_getCFTCount(participant, worker_), 0);
        EXPECT_EQ(endpointCount(numbers_), topicCount);
        EXPECT_EQ(classUsers("VALUEFILTER"), users);
        EXPECT_FALSE(nameKnown("Bad"));
    }
}

TEST_F(ContentFilteredTopicTest, ATakenNameIsRefused)
{
    PRESContentFilteredTopic *t = create("Big", numbers_, "value > %0", {"10"});
    ASSERT_NE(t, nullptr);
    PRESReturnCode_t reason = 0;
    EXPECT_EQ(create("Big", numbers_, "value > %0", {"1"}, "VALUEFILTER", &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ALREADY_EXISTS);
    EXPECT_TRUE(logtest::logged("ContentFilteredTopic Big already exists"));
    // The same name on another topic gives the same reason but a different message, so the log
    // text is what tells the two refusals apart.
    EXPECT_EQ(create("Big", others_, "value > %0", {"1"}, "VALUEFILTER", &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ALREADY_EXISTS);
    EXPECT_TRUE(logtest::logged("name 'Big' is not unique"));
    // Both topics start with equal counts, and the one surviving creation adds one to the first. A
    // count left by the refused creation on the second topic would break the equality.
    EXPECT_EQ(endpointCount(others_), endpointCount(numbers_) - 1);
    // The copy keeps the fields of the destroyed topic, so the second destruction can be tried
    // after the cleanup without touching the original's memory.
    PRESContentFilteredTopic copy = *t;
    ASSERT_TRUE(destroy(t));
    purge();
    EXPECT_FALSE(destroy(&copy));
    EXPECT_TRUE(logtest::logged("invalid content filtered topic")) << logtest::allLogged();
}

TEST_F(ContentFilteredTopicTest, ReadersAreHandedTheFlatPropertyAndItsSignatures)
{
    PRESContentFilteredTopic *t = create("Big", numbers_, "value > %0", {"10", "x"});
    ASSERT_NE(t, nullptr);
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESContentFilteredTopic_associateReader(t, &readerA_, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_ERROR) << "the boolean tells success";
    // Associating a reader already hands it the current filter; no change of the topic is needed
    // for the first notice.
    ASSERT_EQ(serviceA_.notices.size(), 1u);
    const RecordingService::Notice &n = serviceA_.notices[0];
    // The order is topic name, related topic, class, expression, parameters. With the NULs this
    // makes 4 + 8 + 12 + 11 + 3 + 2 = 40 bytes.
    const std::string expected = flat({"Big", "Numbers", "VALUEFILTER", "value > %0", "10", "x"});
    EXPECT_EQ(n.bytes, expected);
    EXPECT_EQ(n.count, 2);
    EXPECT_EQ(n.reader, &readerA_);
    // The two signatures differ only in the last byte: this one covers 39 bytes, without the final
    // NUL, the next one all 40. The NULs between the fields count in both.
    EXPECT_EQ(hex(n.policy.signature), md5sumOf(expected.substr(0, expected.size() - 1)));
    EXPECT_EQ(hex(n.policy.signatureWithNul), md5sumOf(expected));
    EXPECT_EQ(n.policy.doFilter, 1);
    ASSERT_EQ(PRESContentFilteredTopic_associateReader(t, &readerB_, &reason, worker_), 1);
    EXPECT_FALSE(destroy(t, &reason));
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_TRUE(logtest::logged("has 2 endpoints on contentfilteredtopic"));
    int32_t isRelated = -1;
    PRESContentFilteredReader *found =
        PRESContentFilteredTopic_lookupDataReader(participant, "Big", &isRelated, worker_);
    // The lookup may return either associated reader, so the test does not rely on an order.
    EXPECT_TRUE(found == &readerA_ || found == &readerB_);
    EXPECT_EQ(isRelated, 0);
    found = PRESContentFilteredTopic_lookupDataReader(participant, "Numbers", &isRelated, worker_);
    EXPECT_TRUE(found == &readerA_ || found == &readerB_);
    // The name may be that of the content-filtered topic or of its related topic; the flag is 1
    // when the related topic's name matched.
    EXPECT_EQ(isRelated, 1);
    EXPECT_EQ(PRESContentFilteredTopic_lookupDataReader(participant, "Others", &isRelated, worker_), nullptr);
    // This reader was never associated. Removing it reports success but must not release the
    // topic, which the refused destruction below confirms.
    PRESContentFilteredReader stranger{&serviceB_.head};
    EXPECT_EQ(PRESContentFilteredTopic_disassociateReader(participant, &stranger, &reason, worker_), 1);
    EXPECT_FALSE(destroy(t));
    ASSERT_EQ(PRESContentFilteredTopic_disassociateReader(participant, &readerA_, &reason, worker_), 1);
    ASSERT_EQ(PRESContentFilteredTopic_disassociateReader(participant, &readerB_, &reason, worker_), 1);
    EXPECT_EQ(PRESContentFilteredTopic_lookupDataReader(participant, "Big", &isRelated, worker_), nullptr);
    EXPECT_TRUE(destroy(t));
}

TEST_F(ContentFilteredTopicTest, ARefusingServiceKeepsTheAssociation)
{
    PRESContentFilteredTopic *t = create("Big", numbers_, "value > %0", {"10"});
    ASSERT_NE(t, nullptr);
    serviceA_.refuse = true;
    PRESReturnCode_t reason = 0;
    // The call fails because the service refused, yet the reader stays associated. A caller has to
    // disassociate it even after this failure, or the topic cannot be destroyed.
    EXPECT_EQ(PRESContentFilteredTopic_associateReader(t, &readerA_, &reason, worker_), 0);
    EXPECT_FALSE(destroy(t));
    ASSERT_EQ(PRESContentFilteredTopic_disassociateReader(participant, &readerA_, &reason, worker_), 1);
    EXPECT_TRUE(destroy(t));
}

TEST_F(ContentFilteredTopicTest, ChangesArePushedToEveryReaderOrRolledBack)
{
    for (const char *className : {"VALUEFILTER", "DDSSQL"}) {
        SCOPED_TRACE(className);
        serviceA_.notices.clear();
        serviceB_.notices.clear();
        // Reset in each round, because the compile and finalize counts below are compared with
        // fixed numbers.
        qf::counters() = {};
        PRESContentFilteredTopic *t = create("Big", numbers_, "value > %0", {"10"}, className);
        ASSERT_NE(t, nullptr);
        PRESReturnCode_t reason = 0;
        ASSERT_EQ(PRESContentFilteredTopic_associateReader(t, &readerA_, &reason, worker_), 1);
        ASSERT_EQ(PRESContentFilteredTopic_associateReader(t, &readerB_, &reason, worker_), 1);
        ASSERT_EQ(PRESContentFilteredTopic_updateFilterParameters(t, &reason, parameterBlock({"20"}), 1, worker_), 1)
            << logtest::allLogged();
        EXPECT_EQ(reason, PRES_RETURN_OK);
        // The first notice comes from the association, the second from the parameter change, and
        // both readers must have received it.
        for (RecordingService *s : {&serviceA_, &serviceB_}) {
            ASSERT_EQ(s->notices.size(), 2u);
            EXPECT_EQ(s->notices[1].bytes, flat({"Big", "Numbers", className, "value > %0", "20"}));
            const int32_t fifteen = 15;
            const PRESContentFilteredTopicPolicy &p = s->notices[1].policy;
            // 15 fails "value > 20" but would pass the old "value > 10", so the result 0 shows
            // that the policy carries the newly compiled filter and not just new text.
            EXPECT_EQ(p.evaluate(0, p.filterObject, p.handle, &fifteen, nullptr), 0);
        }
        EXPECT_EQ(qf::counters().finalized, 1) << "the old compiled filter is gone";
        /* Same text: nothing recompiled, nothing pushed. */
        ASSERT_EQ(PRESContentFilteredTopic_updateFilterExpression(t, &reason, heapString("value > %0"),
                                                                  parameterBlock({"20"}), 1, worker_),
                  1);
        // The two compiles are the creation and the parameter change; the repeated text has added
        // none.
        EXPECT_EQ(qf::counters().compiled, 2);
        EXPECT_EQ(serviceA_.notices.size(), 2u);
        /* A compile error leaves the topic as it was. */
        EXPECT_EQ(PRESContentFilteredTopic_updateFilterExpression(t, &reason, heapString("value >> %0"),
                                                                  parameterBlock({"5"}), 1, worker_),
                  0);
        EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
        EXPECT_STREQ(PRESContentFilteredTopic_getFilterExpression(t, worker_), "value > %0");
        int32_t count = 0;
        EXPECT_STREQ(PRESContentFilteredTopic_getFilterParameters(t, &count, &reason, worker_)[0], "20");
        /* A new expression reaches the readers. */
        ASSERT_EQ(PRESContentFilteredTopic_updateFilterExpression(t, &reason, heapString("value < %0"),
                                                                  parameterBlock({"5"}), 1, worker_),
                  1);
        // Only the latest notice is compared, so the check does not depend on how many pushes came
        // before it.
        EXPECT_EQ(serviceB_.notices.back().bytes, flat({"Big", "Numbers", className, "value < %0", "5"}));
        EXPECT_STREQ(PRESContentFilteredTopic_getFilterExpression(t, worker_), "value < %0");
        ASSERT_EQ(PRESContentFilteredTopic_disassociateReader(participant, &readerA_, &reason, worker_), 1);
        ASSERT_EQ(PRESContentFilteredTopic_disassociateReader(participant, &readerB_, &reason, worker_), 1);
        ASSERT_TRUE(destroy(t));
        purge();
        // Filters replaced by updates and the one released by the destruction must add up to the
        // number compiled. One left behind or finalized twice would break the balance.
        EXPECT_EQ(qf::counters().finalized, qf::counters().compiled);
    }
}

/* The flat property fills the pool buffer (256 bytes) exactly with its
 * last parameter; one byte more is refused with the field named, and the
 * change that needed it is rolled back. */
TEST_F(ContentFilteredTopicTest, AFlatPropertyFillsItsBufferExactlyAndNoMore)
{
    const int32_t capacity = participant->property.contentFilterPropertyMaxLength;
    const size_t fixed = flat({"Big", "Numbers", "VALUEFILTER", "value > %0"}).size();
    // The four fixed fields take 4 + 8 + 12 + 11 = 35 bytes. With a capacity of 256 that leaves
    // 256 - 35 - 1 = 220 characters, the 1 being the parameter's own NUL.
    const std::string fits((size_t)capacity - fixed - 1, '0');
    PRESContentFilteredTopic *t = create("Big", numbers_, "value > %0", {fits});
    ASSERT_NE(t, nullptr);
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESContentFilteredTopic_associateReader(t, &readerA_, &reason, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(serviceA_.notices.size(), 1u);
    EXPECT_EQ(serviceA_.notices[0].bytes.size(), (size_t)capacity);
    // One more character makes 257 bytes. The new filter compiles, but its flat form does not fit,
    // so the change fails after the compile and has to be undone.
    EXPECT_EQ(PRESContentFilteredTopic_updateFilterParameters(t, &reason, parameterBlock({fits + "0"}), 1, worker_), 0);
    EXPECT_TRUE(logtest::logged("!copy content filtered property \"filter parameters\" field: reached maximum length "
                                "for content filter property (current length: " +
                                std::to_string(capacity + 1) + ", max. length: " + std::to_string(capacity) + ")"))
        << logtest::allLogged();
    int32_t count = 0;
    EXPECT_EQ(std::string(PRESContentFilteredTopic_getFilterParameters(t, &count, &reason, worker_)[0]), fits);
    /* The restored filter goes to the readers again (a class that is not
     * built in recompiled it). */
    ASSERT_EQ(serviceA_.notices.size(), 2u);
    // This class finalizes the previous filter when the new one compiles, so the handle the reader
    // got first is no longer valid. The second push carries the same bytes with the recompiled
    // filter.
    EXPECT_EQ(serviceA_.notices[1].bytes, serviceA_.notices[0].bytes);
    ASSERT_EQ(PRESContentFilteredTopic_disassociateReader(participant, &readerA_, &reason, worker_), 1);
    EXPECT_TRUE(destroy(t));
}


/* The service stand-in of destroy-all: answers with reason (OK: success)
 * and counts its calls. */
struct DestroyAllService {
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t calls = 0;
    // Holds a pointer back to this object, so a test must take it off the participant before the
    // object goes out of scope.
    PRESParticipantServiceOperations operations{};

    static int32_t destroyAll(void *service, PRESReturnCode_t *failReason, VRAKWorker *)
    {
        auto *self = static_cast<DestroyAllService *>(service);
        ++self->calls;
        *failReason = self->reason;
        return self->reason == PRES_RETURN_OK ? 1 : 0;
    }
    DestroyAllService()
    {
        operations.service = this;
        operations.destroyAllEntities = destroyAll;
    }
};

/* Destroy-all goes on past a failing service, keeps the built-in
 * content-filtered topics and the topics marked to stay, and reports the
 * first failure; then the marked ones are destroyed by hand. */
TEST_F(ContentFilteredTopicTest, DestroyAllGoesOnPastFailuresAndKeepsTheBuiltInOnes)
{
    const int32_t users = classUsers("VALUEFILTER");
    PRESContentFilteredTopicProperty builtin;
    (void)PRESParticipant_getDefaultContentFilteredTopicProperty(&builtin);
    builtin.builtin = 1;
    PRESReturnCode_t reason = 0;
    // Placed on the second topic on purpose: as long as this one stays, its count keeps that topic
    // from being destroyed as well. The create helper is not used because it cannot pass a
    // property.
    PRESContentFilteredTopic *kept =
        PRESParticipant_createContentFilteredTopic(participant, &reason, "Kept", others_, "value > %0",
                                                   parameterBlock({"1"}), 1, "VALUEFILTER", &builtin, worker_);
    ASSERT_NE(kept, nullptr) << logtest::allLogged();
    ASSERT_NE(create("Big", numbers_, "value > %0", {"10"}), nullptr);
    ASSERT_NE(create("Small", others_, "value > %0", {"2"}, "DDSSQL"), nullptr);
    PRESTopicProperty stays;
    PRESTopicProperty_initializeDefault(&stays);
    // This value marks the topic as one that destroy-all passes over.
    stays.secondPlainValue = 1;
    PRESTopic *builtinTopic =
        PRESParticipant_createTopic(participant, &reason, nullptr, "Stays", "Point", 0x0C, &stays, nullptr, 0, worker_);
    ASSERT_NE(builtinTopic, nullptr);

    DestroyAllService service;
    // The service fails while the rest of the walk can still succeed, so the reported reason can
    // only be the service's.
    service.reason = PRES_RETURN_PRECONDITION_NOT_MET;
    participant->serviceOperations = &service.operations;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_destroyAllEntities(participant, &reason, worker_), 0);
    participant->serviceOperations = nullptr;
    EXPECT_EQ(service.calls, 1);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET) << "the service's reason is reported";
    EXPECT_TRUE(logtest::logged("!delete service entities")) << logtest::allLogged();
    // A built-in content-filtered topic is skipped without an attempt to destroy it, so keeping it
    // logs no failure.
    EXPECT_FALSE(logtest::logged("!delete content filtered topic")) << logtest::allLogged();

    EXPECT_EQ(PRESParticipant_lookupContentFilteredTopic(participant, "Big", worker_), nullptr);
    EXPECT_EQ(PRESParticipant_lookupContentFilteredTopic(participant, "Small", worker_), nullptr);
    EXPECT_EQ(PRESParticipant_lookupContentFilteredTopic(participant, "Kept", worker_), kept);
    EXPECT_EQ(classUsers("VALUEFILTER"), users + 1) << "only the built-in one still uses the class";
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "Numbers", worker_), nullptr);
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "Stays", worker_), builtinTopic);
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "Others", worker_), others_)
        << "the built-in content-filtered topic still counts on its topic";
    // Destroy-all has already taken this topic; the null pointer stops TearDown from destroying it
    // a second time.
    numbers_ = nullptr;

    /* Without a service, and with the built-in ones gone, everything goes. */
    EXPECT_TRUE(destroy(kept));
    int32_t destroyed = 0;
    ASSERT_EQ(PRESParticipant_destroyTopic(participant, &reason, &destroyed, builtinTopic, worker_), 1);
    // With the built-in content-filtered topic destroyed, nothing counts on the second topic any
    // more and this run can take it.
    EXPECT_EQ(PRESParticipant_destroyAllEntities(participant, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "Others", worker_), nullptr);
    others_ = nullptr;
    purge();
}

/* A content-filtered topic with a reader cannot go, nor can its topic: the
 * walk still takes the rest, and the first failure's reason is reported. */
TEST_F(ContentFilteredTopicTest, DestroyAllReportsTheFirstFailureAndTakesTheRest)
{
    PRESContentFilteredTopic *used = create("Big", numbers_, "value > %0", {"10"});
    ASSERT_NE(used, nullptr);
    PRESReturnCode_t reason = 0;
    // The associated reader blocks the content-filtered topic, and that one in turn blocks its
    // related topic, so a single reader causes both failures.
    ASSERT_EQ(PRESContentFilteredTopic_associateReader(used, &readerA_, &reason, worker_), 1);
    DestroyAllService service;
    participant->serviceOperations = &service.operations;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_destroyAllEntities(participant, &reason, worker_), 0);
    participant->serviceOperations = nullptr;
    EXPECT_EQ(service.calls, 1);
    // The service answers OK here, so the first failure is the content-filtered topic. The later
    // failure of its related topic is logged but does not replace the reason.
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_TRUE(logtest::logged("!delete content filtered topic")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("!delete topic")) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_lookupContentFilteredTopic(participant, "Big", worker_), used);
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "Numbers", worker_), numbers_);
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "Others", worker_), nullptr);
    others_ = nullptr;

    // Removing the reader lifts both blocks, so the second run gets through and takes the
    // content-filtered topic and its related topic.
    ASSERT_EQ(PRESContentFilteredTopic_disassociateReader(participant, &readerA_, &reason, worker_), 1);
    EXPECT_EQ(PRESParticipant_destroyAllEntities(participant, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    numbers_ = nullptr;
    purge();
}

} // namespace
