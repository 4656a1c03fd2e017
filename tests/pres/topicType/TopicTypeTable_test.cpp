/*
 * Follows the life of topic-type records in a database-backed table, where one record per topic
 * and type name pair is shared by a local topic and counted remote endpoints. The table reaches
 * the participant through a set of callbacks, here backed by a fake string table and a few maps,
 * so a test can read exact reference counts and make a chosen string call fail. The fixture starts
 * the database, then the table, and takes them down in reverse. Tests link, add, look up, iterate,
 * ignore and remove, then compare record areas, name counts and logged messages.
 */
#include "pres/topicType/TopicTypeTable.h"

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pres/common/ReturnCode.h"
#include "pres/common/StringSequence.h"
#include "pres/topicType/TopicTypeTestSupport.h"

namespace {

/* The participant's string table as the topic-type table sees it: counted
 * names behind weak references, with a failure to inject per text. */
struct FakeStrings {
    // Slot and generation together identify a text; count is the number of references held on it.
    struct Entry {
        uint32_t slot;
        uint32_t generation;
        int32_t count;
    };
    std::map<std::string, Entry> entries;
    // Slots and generations are handed out upwards and not reused. A text that is erased and added
    // again gets a new pair, so a reference kept from before no longer matches.
    uint32_t nextSlot = 1;
    uint32_t nextGeneration = 1;
    // Texts for which add fails, until the test clears the set.
    std::set<std::string> refuseAdd;
    // A countdown to one failing increase, with 0 meaning off. Set to 2, the first increase lowers
    // it to 1 and passes, the second lowers it to 0 and fails; later ones pass again.
    int32_t refuseChange = 0;
    char manager = 0; /* its address stands for the string table's manager */

    VRAKWeakReference referenceOf(const Entry &e) const
    {
        return VRAKWeakReference{(VRAKWeakReferenceManager *)&manager, e.slot, e.generation};
    }
    // Matches slot and generation but not the manager. A stale reference gives null.
    Entry *find(const VRAKWeakReference *r)
    {
        for (auto &kv : entries) {
            if (r->slot == kv.second.slot && r->generation == kv.second.generation) return &kv.second;
        }
        return nullptr;
    }
    // An absent text and one with no references both read as 0; tests that care about the
    // difference look at entries itself.
    int32_t count(const std::string &text) const
    {
        auto it = entries.find(text);
        return it == entries.end() ? 0 : it->second.count;
    }

    static FakeStrings *of(void *p) { return static_cast<FakeStrings *>(p); }
    // Takes no reference, so a count read after a lookup is the same as before it. On a miss the
    // output is left untouched.
    static int32_t lookup(void *p, VRAKWeakReference *r, const char *text, VRAKWorker *)
    {
        auto it = of(p)->entries.find(text);
        if (it == of(p)->entries.end()) return 0;
        *r = of(p)->referenceOf(it->second);
        return 1;
    }
    static int32_t add(void *p, VRAKWeakReference *r, const char *text, VRAKWorker *)
    {
        FakeStrings *s = of(p);
        // Refusing ahead of the insertion means a failed add leaves no entry behind, which the
        // tests for an empty string table depend on.
        if (s->refuseAdd.count(text) != 0) return 0;
        auto it = s->entries.find(text);
        if (it == s->entries.end()) {
            // A new entry starts at 0 because the increment below counts the first reference too:
            // one add gives 1, a second add of the same text gives 2.
            it = s->entries.emplace(text, Entry{s->nextSlot++, s->nextGeneration++, 0}).first;
        }
        ++it->second.count;
        *r = s->referenceOf(it->second);
        return 1;
    }
    static int32_t change(void *p, const VRAKWeakReference *r, int32_t delta, VRAKWorker *)
    {
        FakeStrings *s = of(p);
        Entry *e = s->find(r);
        // Decreases are not refused and do not use up the countdown, so undoing an earlier
        // increase still works after an injected failure. An unknown reference fails in either
        // direction.
        if (e == nullptr || (delta > 0 && s->refuseChange > 0 && --s->refuseChange == 0)) return 0;
        // Reaching 0 here keeps the entry; erasing is left to remove and removeUnused.
        e->count += delta;
        return 1;
    }
    static int32_t remove(void *p, const VRAKWeakReference *r, VRAKWorker *)
    {
        FakeStrings *s = of(p);
        for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
            if (it->second.slot == r->slot && it->second.generation == r->generation) {
                // The erase invalidates the iterator, so the function has to return straight after
                // it instead of going on with the loop.
                if (--it->second.count <= 0) s->entries.erase(it);
                return 1;
            }
        }
        return 0;
    }
    // Drops no reference: it erases an entry whose count is already 0 or less. One still in use is
    // kept and the call succeeds all the same; an unknown reference gives 0.
    static int32_t removeUnused(void *p, const VRAKWeakReference *r, VRAKWorker *)
    {
        FakeStrings *s = of(p);
        for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
            if (it->second.slot == r->slot && it->second.generation == r->generation) {
                if (it->second.count <= 0) s->entries.erase(it);
                return 1;
            }
        }
        return 0;
    }
};

/* The services the table is given: the fake strings, local topics with
 * instance handles by slot, and a record of removal requests. */
struct Services {
    FakeStrings strings;
    // Keyed by the slot of the local topic's reference. A slot without an entry makes handleOf
    // fail.
    std::map<uint32_t, PRESTopicTypeHandle> localHandles;
    // Requests are recorded and nothing more, so a test has to remove the remote endpoints itself.
    std::vector<VRAKWeakReference> removedByTopic;
    // Keyed by the first of the four GUID words, which is enough to tell the tests' few topics
    // apart.
    std::map<uint32_t, VRAKWeakReference> topicTypeByGuidWord0;

    // The table passes back the pointer given at initialization, which is the Services object and
    // not its strings member. That is why the string callbacks below forward instead of being
    // FakeStrings functions directly.
    static Services *of(void *p) { return static_cast<Services *>(p); }
    static int32_t lookup(void *p, VRAKWeakReference *r, const char *t, VRAKWorker *w)
    {
        return FakeStrings::lookup(&of(p)->strings, r, t, w);
    }
    static int32_t add(void *p, VRAKWeakReference *r, const char *t, VRAKWorker *w)
    {
        return FakeStrings::add(&of(p)->strings, r, t, w);
    }
    static int32_t change(void *p, const VRAKWeakReference *r, int32_t d, VRAKWorker *w)
    {
        return FakeStrings::change(&of(p)->strings, r, d, w);
    }
    static int32_t remove(void *p, const VRAKWeakReference *r, VRAKWorker *w)
    {
        return FakeStrings::remove(&of(p)->strings, r, w);
    }
    static int32_t removeUnused(void *p, const VRAKWeakReference *r, VRAKWorker *w)
    {
        return FakeStrings::removeUnused(&of(p)->strings, r, w);
    }
    static int32_t handleOf(void *p, PRESTopicTypeHandle *h, const VRAKWeakReference *local, VRAKWorker *)
    {
        auto it = of(p)->localHandles.find(local->slot);
        if (it == of(p)->localHandles.end()) return 0;
        *h = it->second;
        return 1;
    }
    static int32_t removeByTopic(void *p, const VRAKWeakReference *r, VRAKWorker *)
    {
        of(p)->removedByTopic.push_back(*r);
        return 1;
    }
    static int32_t copy(void *p, char *buffer, int32_t size, const VRAKWeakReference *r, VRAKWorker *)
    {
        for (const auto &kv : of(p)->strings.entries) {
            if (kv.second.slot == r->slot && kv.second.generation == r->generation) {
                // The size has to cover the terminator: "ShapeType" has 9 characters, so a buffer
                // of 9 is refused and one of 10 is filled. Nothing is written on refusal.
                if ((int32_t)kv.first.size() >= size) return 0;
                memcpy(buffer, kv.first.c_str(), kv.first.size() + 1);
                return 1;
            }
        }
        return 0;
    }
    static int32_t byGuid(void *p, VRAKWeakReference *r, const uint32_t guid[4], VRAKWorker *)
    {
        auto it = of(p)->topicTypeByGuidWord0.find(guid[0]);
        if (it == of(p)->topicTypeByGuidWord0.end()) return 0;
        *r = it->second;
        return 1;
    }
    // Gives the local topic's slot as its property, so a test can tell from the value which topic
    // was asked. The caller's output must have room for a uint32_t.
    static int32_t property(void *, int32_t *failReason, void *out, const VRAKWeakReference *local, VRAKWorker *)
    {
        *static_cast<uint32_t *>(out) = local->slot;
        *failReason = (int32_t)PRES_RETURN_OK;
        return 1;
    }
};

// Designated initializers have to keep the order in which the struct declares its members.
const PRESTopicTypeTableServices kServices = {
    .lookupString = Services::lookup,
    .addString = Services::add,
    .changeStringCount = Services::change,
    .removeString = Services::remove,
    .getLocalTopicInstanceHandle = Services::handleOf,
    .getTopicTypeOfLocalTopicByGuid = Services::byGuid,
    .removeRemoteEndpointsByTopic = Services::removeByTopic,
    .copyString = Services::copy,
    .getLocalTopicProperty = Services::property,
    .removeUnusedString = Services::removeUnused,
};

// Just its address is used, as a manager that is non-null and differs from the string table's.
char g_localTopicManager;

// The generation is fixed at 1, so two calls with the same slot name the same local topic.
VRAKWeakReference localTopic(uint32_t slot)
{
    return VRAKWeakReference{(VRAKWeakReferenceManager *)&g_localTopicManager, slot, 1};
}

class TopicTypeTableTest : public topictypetest::DatabaseFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the database, the areas and the worker passed to the table
        // are its members.
        DatabaseFixture::SetUp();
        ASSERT_EQ(
            PRESTopicTypeTable_initialize(&table_, database_, tableEa_, topicEa_, &kServices, &services_, worker_), 1);
    }
    void TearDown() override
    {
        // The table is finalized while its database and worker still exist; cleanup and the base
        // teardown follow.
        PRESTopicTypeTable_finalize(&table_, worker_);
        cleanup();
        DatabaseFixture::TearDown();
    }
    /* A local topic of the pair links itself; the names are the topic's. */
    VRAKWeakReference link(const char *topic, const char *type, uint32_t localSlot, int32_t expectOk = 1)
    {
        VRAKWeakReference topicName, typeName, wr;
        // These two references belong to the topic and are not given back by this helper. After a
        // link a new name has a count of 2, and 1 once the record is gone.
        EXPECT_TRUE(FakeStrings::add(&services_.strings, &topicName, topic, nullptr));
        EXPECT_TRUE(FakeStrings::add(&services_.strings, &typeName, type, nullptr));
        const VRAKWeakReference local = localTopic(localSlot);
        // The count starts at -1 so that the 0 expected below proves the call wrote it.
        int32_t reason = 0, count = -1;
        EXPECT_EQ(PRESParticipant_assertTopicTypeWeakReference(&table_, &reason, &wr, &count, &topicName, &typeName,
                                                               &local, worker_),
                  expectOk);
        if (expectOk) {
            EXPECT_EQ(reason, (int32_t)PRES_RETURN_OK);
            EXPECT_EQ(count, 0);
        }
        return wr;
    }
    // Passes no alias sequences and no name arrays, so the caller holds nothing but the endpoint
    // count added to the record.
    VRAKWeakReference addRemote(const char *topic, const char *type, int32_t expectOk = 1)
    {
        VRAKWeakReference wr;
        int32_t reason = 0;
        EXPECT_EQ(PRESParticipant_addRemoteTopicType(&table_, &reason, &wr, nullptr, topic, type, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, worker_),
                  expectOk);
        return wr;
    }
    // With null arrays and counts of 0 the call has no alias references to drop.
    int32_t removeRemote(const VRAKWeakReference &wr)
    {
        return PRESParticipant_removeRemoteTopicType(&table_, &wr, nullptr, 0, nullptr, 0, worker_);
    }
    bool alive(const VRAKWeakReference &wr)
    {
        PRESTopicTypeRW rw;
        // Reading fails once the record is removed, because the reference then no longer resolves.
        return readArea(table_.cursor, wr, &rw);
    }
    PRESTopicTypeRW area(const VRAKWeakReference &wr)
    {
        PRESTopicTypeRW rw;
        // The fill keeps an area that could not be read from passing as zeroed fields.
        memset(&rw, 0xEE, sizeof(rw));
        EXPECT_TRUE(readArea(table_.cursor, wr, &rw));
        return rw;
    }
    // Uses the count given when an iteration begins and ends it at once without taking a step.
    int32_t recordCount()
    {
        VRAKCursor *it = nullptr;
        int32_t count = -1;
        EXPECT_EQ(PRESParticipant_beginGetTopicTypes(&table_, &it, &count, worker_), 1);
        EXPECT_EQ(PRESParticipant_endGetTopicTypes(&table_, it, worker_), 1);
        return count;
    }

    Services services_;
    PRESTopicTypeTable table_ = {};
};

TEST_F(TopicTypeTableTest, ALocalTopicAndRemoteEndpointsShareTheRecordUntilBothAreGone)
{
    const VRAKWeakReference wr = link("Square", "ShapeType", 1);
    EXPECT_EQ(services_.strings.count("Square"), 2) << "the topic's own reference and the record's";
    const VRAKWeakReference remote = addRemote("Square", "ShapeType");
    // The remote endpoint names the pair by text, the local topic by string references, and both
    // arrive at the same record.
    EXPECT_EQ(remote.slot, wr.slot);
    EXPECT_EQ(area(wr).numRemoteEndpoints, 1);
    EXPECT_EQ(services_.strings.count("Square"), 2) << "a found record takes no name reference";

    // The endpoint count falls from 1 to 0 here, and the local link alone now keeps the record.
    // Unlinking then removes it and lowers each name from 2 to 1, the topic's own reference.
    ASSERT_EQ(removeRemote(remote), 1);
    EXPECT_TRUE(alive(wr)) << "the local topic still uses it";
    ASSERT_EQ(PRESParticipant_removeTopicTypeWeakReference(&table_, &wr, worker_), 1);
    EXPECT_FALSE(alive(wr));
    EXPECT_EQ(services_.strings.count("Square"), 1);
    EXPECT_EQ(services_.strings.count("ShapeType"), 1);
    // Ordinary sharing and removal must not log, even where a removal leaves the record in place.
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(TopicTypeTableTest, UnlinkingWithRemoteEndpointsLeftKeepsTheRecordWithoutALocalTopic)
{
    const VRAKWeakReference wr = link("Square", "ShapeType", 1);
    addRemote("Square", "ShapeType");
    // The opposite order of leaving: the local topic goes first and the remaining endpoint keeps
    // the record, whose local reference is reset to null manager and no slot.
    ASSERT_EQ(PRESParticipant_removeTopicTypeWeakReference(&table_, &wr, worker_), 1);
    ASSERT_TRUE(alive(wr));
    EXPECT_EQ(area(wr).localTopicWR.manager, nullptr);
    EXPECT_EQ(area(wr).localTopicWR.slot, VRAK_WEAK_REFERENCE_SLOT_NONE);
    ASSERT_EQ(removeRemote(wr), 1);
    EXPECT_FALSE(alive(wr));
}

TEST_F(TopicTypeTableTest, ASecondLocalTopicOfThePairIsRefused)
{
    const VRAKWeakReference wr = link("Square", "ShapeType", 1);
    // Same names but local slot 2, so the call must fail and leave slot 1 as the linked topic.
    link("Square", "ShapeType", 2, 0);
    EXPECT_TRUE(logtest::logged("topicType already created"));
    EXPECT_EQ(area(wr).localTopicWR.slot, 1u);
    /* Linking the same topic again changes nothing. */
    logtest::clearCaptured();
    link("Square", "ShapeType", 1);
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(TopicTypeTableTest, RemoteEndpointsAreCountedAndTheLastRemovalRemovesTheRecordAndItsNames)
{
    // The first call creates the record with a count of 1 and the second finds it and raises the
    // count to 2. Removal runs 2, 1, 0, and the step to 0 takes the record and its two names with
    // it.
    const VRAKWeakReference first = addRemote("Circle", "ShapeType");
    const VRAKWeakReference second = addRemote("Circle", "ShapeType");
    EXPECT_EQ(first.slot, second.slot);
    EXPECT_EQ(area(first).numRemoteEndpoints, 2);
    EXPECT_EQ(services_.strings.count("Circle"), 1) << "the record's reference only";
    ASSERT_EQ(removeRemote(first), 1);
    EXPECT_TRUE(alive(first));
    ASSERT_EQ(removeRemote(second), 1);
    EXPECT_FALSE(alive(first));
    EXPECT_TRUE(services_.strings.entries.empty());
    EXPECT_EQ(recordCount(), 0);

    /* Gone: a further removal fails, logged. */
    EXPECT_EQ(removeRemote(first), 0);
    EXPECT_TRUE(logtest::logged("Topic type in topicType table"));
}

TEST_F(TopicTypeTableTest, LookingUpAPairNeverSeenFindsNothingQuietly)
{
    addRemote("Circle", "ShapeType");
    VRAKWeakReference wr;
    // Each pair joins one known name with an unknown one, so a match on half of the pair must not
    // be taken for a record.
    for (auto pair : {std::make_pair("Circle", "Other"), std::make_pair("Never", "ShapeType")}) {
        EXPECT_EQ(PRESParticipant_lookupRemoteTopicType(&table_, &wr, nullptr, pair.first, pair.second, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr, nullptr, worker_),
                  0);
        // A miss has to leave a null manager, so the caller cannot mistake the output for a usable
        // reference.
        EXPECT_EQ(wr.manager, nullptr);
    }
    // The record's exclusive area is handed out on request; passing null, as above, skips it.
    VRAKExclusiveArea *ea = nullptr;
    ASSERT_EQ(PRESParticipant_lookupRemoteTopicType(&table_, &wr, &ea, "Circle", "ShapeType", nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, worker_),
              1);
    EXPECT_NE(ea, nullptr);
    EXPECT_EQ(area(wr).numRemoteEndpoints, 1) << "a lookup counts nothing";
    EXPECT_EQ(logtest::allLogged(), "");
}

/* ---- Alias strings ---- */

class AliasTest : public TopicTypeTableTest {
protected:
    void SetUp() override
    {
        // The table must exist before the aliases are prepared, and the base fixture sets it up.
        TopicTypeTableTest::SetUp();
        PRESSequenceString_initialize(&topicAliases_);
        PRESSequenceString_initialize(&typeAliases_);
        /* The sequences point at the literals (nothing to free). */
        ASSERT_NE(PRESSequenceString_initializeFromString(&topicAliases_, 64, "rt/Square"), 0u);
        ASSERT_NE(PRESSequenceString_initializeFromString(&typeAliases_, 64, "Shape::Type"), 0u);
    }
    int32_t addWithAliases(VRAKWeakReference *wr, VRAKExclusiveArea **ea)
    {
        // The counts are cleared on each call, so a second call in one test does not start from
        // the first one's values.
        topicCount_ = typeCount_ = 0;
        int32_t reason = 0;
        return PRESParticipant_addRemoteTopicType(&table_, &reason, wr, ea, "Square", "ShapeType", topicNames_,
                                                  &topicCount_, &topicAliases_, typeNames_, &typeCount_, &typeAliases_,
                                                  worker_);
    }

    PRESSequenceString topicAliases_, typeAliases_;
    // Filled with the main name at element 0 and the aliases after it. The caller keeps these
    // arrays, since removal needs them to release the alias references.
    VRAKWeakReference topicNames_[PRES_TOPIC_TYPE_NAME_WR_MAX];
    VRAKWeakReference typeNames_[PRES_TOPIC_TYPE_NAME_WR_MAX];
    int32_t topicCount_ = 0, typeCount_ = 0;
};

TEST_F(AliasTest, TheCallerHoldsItsAliasReferencesAndRemovalDropsBothKinds)
{
    VRAKWeakReference wr;
    VRAKExclusiveArea *ea = nullptr;
    ASSERT_EQ(addWithAliases(&wr, &ea), 1);
    EXPECT_NE(ea, nullptr);
    // Two for each kind: the main name and one alias.
    EXPECT_EQ(topicCount_, 2);
    EXPECT_EQ(typeCount_, 2);
    // The alias is counted once, for the caller's array.
    EXPECT_EQ(services_.strings.count("rt/Square"), 1);
    EXPECT_EQ(services_.strings.count("Shape::Type"), 1);
    VRAKWeakReference squareName;
    ASSERT_TRUE(FakeStrings::lookup(&services_.strings, &squareName, "Square", nullptr));
    EXPECT_EQ(topicNames_[0].slot, squareName.slot);

    /* The lookup gives the same names without taking references. */
    VRAKWeakReference looked[2], lookedTypes[2], lookedWR;
    int32_t n1 = 0, n2 = 0;
    ASSERT_EQ(PRESParticipant_lookupRemoteTopicType(&table_, &lookedWR, nullptr, "Square", "ShapeType", looked, &n1,
                                                    &topicAliases_, lookedTypes, &n2, &typeAliases_, worker_),
              1);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(looked[1].slot, topicNames_[1].slot);
    EXPECT_EQ(services_.strings.count("rt/Square"), 1);

    // The arrays from the add go back here. The last endpoint leaves, so the record's names are
    // released along with the aliases in the arrays.
    ASSERT_EQ(
        PRESParticipant_removeRemoteTopicType(&table_, &wr, topicNames_, topicCount_, typeNames_, typeCount_, worker_),
        1);
    EXPECT_TRUE(services_.strings.entries.empty()) << "record names and both alias kinds released";
}

TEST_F(AliasTest, CopyingNamesTakesThemFromTheArraysOrTheRecord)
{
    VRAKWeakReference wr;
    ASSERT_EQ(addWithAliases(&wr, nullptr), 1);
    char topic[32], type[32];
    PRESSequenceString topicAliases, typeAliases;
    PRESSequenceString_initialize(&topicAliases);
    PRESSequenceString_initialize(&typeAliases);
    // Each output comes with its buffer size; the null in the fifth place means the local topic
    // reference is not wanted.
    PRESTopicTypeNames names = {topic, sizeof(topic), type, sizeof(type), nullptr, &topicAliases, &typeAliases};
    // The 0 before the worker is the index of the main name in the arrays, with the other element
    // copied as alias.
    ASSERT_EQ(PRESParticipant_copyTopicStrings(&table_, &names, &wr, topicNames_, topicCount_, typeNames_, typeCount_,
                                               0, worker_),
              1);
    EXPECT_STREQ(topic, "Square");
    EXPECT_STREQ(type, "ShapeType");
    ASSERT_NE(topicAliases.buffer, nullptr);
    EXPECT_STREQ(topicAliases.buffer, "rt/Square");
    EXPECT_STREQ(typeAliases.buffer, "Shape::Type");

    /* Alias first: the main name is element 1. */
    const VRAKWeakReference swapped[2] = {topicNames_[1], topicNames_[0]};
    // Null type outputs are accepted and the type arrays can then be left out too.
    PRESTopicTypeNames topicOnly = {topic, sizeof(topic), nullptr, 0, nullptr, &topicAliases, nullptr};
    // With index 1 the swapped array must give the same result as before: "Square" as name,
    // "rt/Square" as alias.
    ASSERT_EQ(PRESParticipant_copyTopicStrings(&table_, &topicOnly, &wr, swapped, 2, nullptr, 0, 1, worker_), 1);
    EXPECT_STREQ(topic, "Square");
    EXPECT_STREQ(topicAliases.buffer, "rt/Square");

    /* From the record alone; a buffer too small fails. */
    VRAKWeakReference local = {nullptr, 0, 0};
    // "ShapeType" needs 10 bytes with its terminator and gets 4, so the type name is what fails.
    PRESTopicTypeNames fromRecord = {topic, sizeof(topic), type, 4, &local, nullptr, nullptr};
    EXPECT_EQ(PRESParticipant_copyTopicStrings(&table_, &fromRecord, &wr, nullptr, 0, nullptr, 0, 0, worker_), 0);
    EXPECT_TRUE(logtest::logged("type name"));
    // The reference started with slot 0, so this value shows that it was written even though the
    // call failed. No local topic is linked to the record.
    EXPECT_EQ(local.slot, VRAK_WEAK_REFERENCE_SLOT_NONE);
    PRESSequenceString_finalize(&topicAliases);
    PRESSequenceString_finalize(&typeAliases);
}

TEST_F(AliasTest, AFailureToAddAnAliasLeavesTheTableAsItWas)
{
    // By the time the type alias is refused, the record, its names and the topic alias have been
    // taken, and each must be undone.
    services_.strings.refuseAdd.insert("Shape::Type");
    VRAKWeakReference wr;
    EXPECT_EQ(addWithAliases(&wr, nullptr), 0);
    EXPECT_TRUE(logtest::logged("type alias strings"));
    EXPECT_EQ(wr.manager, nullptr);
    EXPECT_EQ(recordCount(), 0) << "the record this call created is gone";
    EXPECT_TRUE(services_.strings.entries.empty()) << "its names and the topic alias released";

    /* An existing record gets its count back. */
    services_.strings.refuseAdd.clear();
    const VRAKWeakReference existing = addRemote("Square", "ShapeType");
    // The same failure on a record that was there before: its count must end at 1 again, and
    // undoing must not remove it.
    services_.strings.refuseAdd.insert("Shape::Type");
    EXPECT_EQ(addWithAliases(&wr, nullptr), 0);
    ASSERT_TRUE(alive(existing));
    EXPECT_EQ(area(existing).numRemoteEndpoints, 1);
    EXPECT_EQ(services_.strings.count("Square"), 1);
    EXPECT_EQ(services_.strings.count("rt/Square"), 0);
}

TEST_F(TopicTypeTableTest, AFailedNameReferenceUndoesANewLocalRecord)
{
    VRAKWeakReference topicName, typeName, wr;
    ASSERT_TRUE(FakeStrings::add(&services_.strings, &topicName, "Square", nullptr));
    ASSERT_TRUE(FakeStrings::add(&services_.strings, &typeName, "ShapeType", nullptr));
    // The topic name's increase brings the countdown from 2 to 1 and passes; the type name's
    // brings it to 0 and fails.
    services_.strings.refuseChange = 2; /* the type name's reference fails */
    const VRAKWeakReference local = localTopic(1);
    int32_t reason = 0;
    EXPECT_EQ(PRESParticipant_assertTopicTypeWeakReference(&table_, &reason, &wr, nullptr, &topicName, &typeName,
                                                           &local, worker_),
              0);
    EXPECT_EQ(reason, (int32_t)PRES_RETURN_ERROR);
    EXPECT_EQ(recordCount(), 0);
    // What remains is the reference added by the test above, for each of the two names.
    EXPECT_EQ(services_.strings.count("Square"), 1) << "the topic-name reference was taken back";
    EXPECT_EQ(services_.strings.count("ShapeType"), 1);
}

/* ---- Reading, handles and ignoring ---- */

TEST_F(TopicTypeTableTest, EqualTopicNameComparesTopicNamesOnly)
{
    // Three separate records: the first two share a topic name but not a type, the first and third
    // a type but not a topic name.
    const VRAKWeakReference a = addRemote("Square", "ShapeType");
    const VRAKWeakReference b = addRemote("Square", "OtherType");
    const VRAKWeakReference c = addRemote("Circle", "ShapeType");
    EXPECT_TRUE(PRESParticipant_equalTopicName(&table_, &a, &b, worker_));
    EXPECT_FALSE(PRESParticipant_equalTopicName(&table_, &a, &c, worker_));
    // Once c is stale the comparison must answer false and log, since false alone would look like
    // two different names.
    removeRemote(c);
    EXPECT_FALSE(PRESParticipant_equalTopicName(&table_, &a, &c, worker_));
    EXPECT_TRUE(logtest::logged("!goto WR topicType"));
}

TEST_F(TopicTypeTableTest, IteratingGivesLocalHandlesSkipsReservedOnesAndNamesOthersByReference)
{
    VRAKCursor *it = nullptr;
    int32_t count = -1, reason = 0;
    PRESTopicTypeHandle handle;
    ASSERT_EQ(PRESParticipant_beginGetTopicTypes(&table_, &it, &count, worker_), 1);
    EXPECT_EQ(count, 0);
    // On an empty table the first step returns 0 with reason OK. That pair means the end of the
    // iteration, while 0 with another reason is a failure.
    EXPECT_EQ(PRESParticipant_getNextTopicType(&table_, &reason, it, &handle, worker_), 0);
    EXPECT_EQ(reason, (int32_t)PRES_RETURN_OK);
    ASSERT_EQ(PRESParticipant_endGetTopicTypes(&table_, it, worker_), 1);

    PRESTopicTypeHandle local = {};
    for (int i = 0; i < 15; ++i) local.value[i] = (uint8_t)(0x10 + i);
    local.value[15] = 0x02;
    local.length = 16;
    local.isValid = 1;
    PRESTopicTypeHandle reserved = local;
    // Differs from the ordinary handle in the last byte alone, so that byte decides the skipping.
    reserved.value[15] = 0xCA;
    services_.localHandles[1] = local;
    services_.localHandles[2] = reserved;
    link("Local", "T", 1);
    link("Builtin", "T", 2);
    const VRAKWeakReference remote = addRemote("Remote", "T");

    std::vector<PRESTopicTypeHandle> seen;
    ASSERT_EQ(PRESParticipant_beginGetTopicTypes(&table_, &it, &count, worker_), 1);
    // The count given at the start covers the reserved record as well: 3 records, but 2 handles
    // come out below.
    EXPECT_EQ(count, 3);
    while (PRESParticipant_getNextTopicType(&table_, &reason, it, &handle, worker_)) {
        seen.push_back(handle);
    }
    EXPECT_EQ(reason, (int32_t)PRES_RETURN_OK);
    // The iteration is closed before the loop below looks up and removes records.
    ASSERT_EQ(PRESParticipant_endGetTopicTypes(&table_, it, worker_), 1);
    ASSERT_EQ(seen.size(), 2u) << "the reserved handle is skipped";
    int localSeen = 0, remoteSeen = 0;
    for (const auto &h : seen) {
        if (memcmp(h.value, local.value, 16) == 0) {
            ++localSeen;
            continue;
        }
        ++remoteSeen;
        EXPECT_EQ(h.length, 16);
        EXPECT_EQ(h.isValid, 1);
        VRAKWeakReference back;
        // A record without a local topic gets a handle made from its own weak reference, so slot
        // and generation must both survive the way there and back.
        ASSERT_EQ(PRESParticipant_getTopicTypeByHandle(&table_, &back, &h, worker_), 1);
        EXPECT_EQ(back.slot, remote.slot);
        EXPECT_EQ(back.generation, remote.generation);
        EXPECT_TRUE(alive(back)) << "the handle leads back to the record";
        removeRemote(remote);
        EXPECT_FALSE(alive(back)) << "and no longer resolves once it is gone";
    }
    EXPECT_EQ(localSeen, 1);
    EXPECT_EQ(remoteSeen, 1);

    /* A handle that is not a reference is a GUID, found through the local topics. */
    VRAKWeakReference byGuid;
    // No GUID is registered in this test, so the lookup through the local topics fails and is
    // logged.
    EXPECT_EQ(PRESParticipant_getTopicTypeByHandle(&table_, &byGuid, &local, worker_), 0);
    EXPECT_TRUE(logtest::logged("LocalTopicByGuid"));
}

/* A record being changed by another worker is read under its area; when the
 * iterating worker may not enter it, the step fails as a failure (no handle
 * is filled) instead of reporting a handle it never wrote. */
TEST_F(TopicTypeTableTest, ARecordWhoseAreaCannotBeEnteredEndsTheIterationWithAnError)
{
    const VRAKWeakReference wr = addRemote("Busy", "T");
    // A second worker with its own cursor is needed to hold the record while worker_ iterates.
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "other");
    ASSERT_NE(other, nullptr);
    VRAKCursor *writer = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.cursor, &writer, nullptr, other));
    ASSERT_TRUE(VRAKCursor_gotoWeakReference(writer, nullptr, &wr));
    // From here until finishReadWriteArea the record counts as being changed.
    ASSERT_NE(VRAKCursor_modifyReadWriteArea(writer, nullptr), nullptr);

    VRAKExclusiveArea *above = VRAKDatabase_createExclusiveAreaEx(database_, 30, "above", worker_);
    ASSERT_NE(above, nullptr);
    VRAKCursor *it = nullptr;
    // The iteration begins before the extra area is entered, so it is the step and not the
    // beginning that meets the conflict.
    ASSERT_EQ(PRESParticipant_beginGetTopicTypes(&table_, &it, nullptr, worker_), 1);
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, above));
    PRESTopicTypeHandle handle;
    // A recognizable fill shows whether the failed step wrote to the handle.
    memset(&handle, 0xAB, sizeof(handle));
    int32_t reason = 0;
    EXPECT_EQ(PRESParticipant_getNextTopicType(&table_, &reason, it, &handle, worker_), 0);
    // The reason must not be OK, or the caller would take the blocked record for the end of the
    // table.
    EXPECT_EQ(reason, (int32_t)PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("!get localTopicWR"));
    EXPECT_EQ(handle.value[0], 0xAB) << "the handle is left alone";
    // Left before the iteration is ended, and before the area is destroyed further down.
    ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, above));
    ASSERT_EQ(PRESParticipant_endGetTopicTypes(&table_, it, worker_), 1);

    // The write is finished before its cursor, and both before the record is read again.
    VRAKCursor_finishReadWriteArea(writer);
    VRAKCursor_finish(writer);
    VRAKDatabase_destroyExclusiveArea(database_, above);
    /* Once the writer is done the record reads normally. */
    ASSERT_EQ(PRESParticipant_beginGetTopicTypes(&table_, &it, nullptr, worker_), 1);
    EXPECT_EQ(PRESParticipant_getNextTopicType(&table_, &reason, it, &handle, worker_), 1);
    ASSERT_EQ(PRESParticipant_endGetTopicTypes(&table_, it, worker_), 1);
}

TEST_F(TopicTypeTableTest, ThePropertyByHandleNeedsALocalTopicButTheNamesComeAnyway)
{
    PRESTopicTypeHandle local = {};
    local.value[0] = 0x01;
    local.value[15] = 0x02;
    services_.localHandles[7] = local;
    // The first GUID word is taken from the handle's first four bytes, most significant first: 01
    // 00 00 00 becomes 0x01000000. It leads to the record linked to local slot 7.
    services_.topicTypeByGuidWord0[0x01000000u] = link("Linked", "T", 7);
    addRemote("Remote", "U");
    VRAKCursor *it = nullptr;
    PRESTopicTypeHandle handle;
    int32_t reason = 0;
    std::vector<PRESTopicTypeHandle> handles;
    ASSERT_EQ(PRESParticipant_beginGetTopicTypes(&table_, &it, nullptr, worker_), 1);
    while (PRESParticipant_getNextTopicType(&table_, &reason, it, &handle, worker_)) handles.push_back(handle);
    ASSERT_EQ(PRESParticipant_endGetTopicTypes(&table_, it, worker_), 1);
    // One handle is the local topic's GUID and the other a reference to the remote record, so both
    // ways of resolving a handle are covered.
    ASSERT_EQ(handles.size(), 2u);
    for (const auto &h : handles) {
        char topic[16] = "", type[16] = "";
        uint32_t property = 0;
        const int32_t ok = PRESParticipant_getTopicPropertyByHandle(&table_, &reason, &property, topic, sizeof(topic),
                                                                    type, sizeof(type), &h, worker_);
        if (memcmp(h.value, local.value, 16) == 0) {
            /* A local topic's handle is its GUID, followed to the record. */
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(reason, (int32_t)PRES_RETURN_OK);
            EXPECT_EQ(property, 7u) << "the linked local topic's property";
            EXPECT_STREQ(topic, "Linked");
            EXPECT_STREQ(type, "T");
            continue;
        }
        // The call fails because there is no local topic to ask for a property, yet the names have
        // been copied. A caller may use them when the reason is UNSUPPORTED.
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(reason, (int32_t)PRES_RETURN_UNSUPPORTED);
        EXPECT_STREQ(topic, "Remote");
        EXPECT_STREQ(type, "U");
    }
}

TEST_F(TopicTypeTableTest, AnIgnoredTopicStaysIgnoredAfterItsRemoteEndpointsComeAndGo)
{
    const VRAKWeakReference wr = addRemote("Noise", "T");
    VRAKCursor *it = nullptr;
    PRESTopicTypeHandle handle;
    int32_t reason = 0;
    ASSERT_EQ(PRESParticipant_beginGetTopicTypes(&table_, &it, nullptr, worker_), 1);
    // The table holds a single record, so the first handle is the one for "Noise".
    ASSERT_EQ(PRESParticipant_getNextTopicType(&table_, &reason, it, &handle, worker_), 1);
    ASSERT_EQ(PRESParticipant_endGetTopicTypes(&table_, it, worker_), 1);

    EXPECT_FALSE(PRESParticipant_isRemoteTopicTypeIgnored(&table_, &wr, worker_));
    // Ignoring adds a count of its own to the record, 1 to 2, which later keeps it alive without
    // endpoints.
    ASSERT_EQ(PRESParticipant_ignoreTopicByHandle(&table_, &reason, &handle, worker_), 1);
    EXPECT_TRUE(PRESParticipant_isRemoteTopicTypeIgnored(&table_, &wr, worker_));
    // The table asks for the topic's remote endpoints to be removed; the fake just notes the
    // request, so the endpoint's count stays until removeRemote.
    ASSERT_EQ(services_.removedByTopic.size(), 1u);
    EXPECT_EQ(services_.removedByTopic[0].slot, wr.slot);
    ASSERT_EQ(PRESParticipant_ignoreTopicByHandle(&table_, &reason, &handle, worker_), 1);
    EXPECT_EQ(area(wr).numRemoteEndpoints, 2) << "ignoring again adds no second count";

    // The count goes 2 to 1, back to 2 with the new endpoint, then to 1 again. The remaining 1 is
    // the one added by ignoring, so the record and its ignored state survive.
    ASSERT_EQ(removeRemote(wr), 1);
    addRemote("Noise", "T");
    ASSERT_EQ(removeRemote(wr), 1);
    ASSERT_TRUE(alive(wr));
    EXPECT_TRUE(PRESParticipant_isRemoteTopicTypeIgnored(&table_, &wr, worker_));

    PRESTopicTypeHandle reserved = handle;
    // Changing just the last byte turns a handle that was accepted above into one that must be
    // refused.
    reserved.value[15] = 0x3F;
    EXPECT_EQ(PRESParticipant_ignoreTopicByHandle(&table_, &reason, &reserved, worker_), 0);
    EXPECT_EQ(reason, (int32_t)PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("invalid handle"));
}

} // namespace
