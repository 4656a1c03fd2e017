/* The participant's content filter class registry: the default class,
 * registration conflicts, reference counting and unregistration, lookups
 * and listing. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/StringTable.h"
#include "support/LogCapture.h"

namespace {

using participanttest::ParticipantFixture;

// The A and B functions do the same; what matters is that their addresses differ, because
// registration compares function pointers to tell classes apart.
void *compileA(int32_t, void *, const char *, const char **, int32_t, const void *, void *, void *, int32_t *) noexcept
{
    return nullptr;
}
void *compileB(int32_t, void *, const char *, const char **, int32_t, const void *, void *, void *, int32_t *) noexcept
{
    return nullptr;
}
int32_t evaluateA(int32_t, void *, void *, const void *, const void *) noexcept { return 0; }
int32_t evaluateB(int32_t, void *, void *, const void *, const void *) noexcept { return 0; }
int32_t infoA(int32_t, void *, void *) noexcept { return 7; }

void writerCompileA(void *, void *, void *, const char *, const char **, int32_t, const void *, void *,
                    const VRAKWeakReference *, int32_t *, int32_t *) noexcept
{}
void removeReaderA(void *, void *, const VRAKWeakReference *) noexcept {}

// Only the addresses are used, as two distinct filter objects.
int objectA, objectB;

// Slots not set here, such as finalize and writerEvaluate, stay null, so the tests also show that
// registration accepts a class with missing functions. The flag of 99 differs from the flags the
// tests pass, which would expose a registration that read it from the record.
PRESContentFilterType classA()
{
    PRESContentFilterType t{};
    t.compile = compileA;
    t.evaluate = evaluateA;
    t.evaluateOnSerialized = evaluateA;
    t.getFilterInfo = infoA;
    t.filterObject = &objectA;
    t.writerCompile = writerCompileA;
    t.registrationFlag = 99; /* not read: the argument counts */
    return t;
}

class ContentFilterTypes : public ParticipantFixture {
protected:
    bool registerClass(const char *name, const PRESContentFilterType &t, PRESReturnCode_t *reason = nullptr,
                       int32_t flag = 0)
    {
        PRESReturnCode_t local = 0;
        return PRESParticipant_registerContentFilterType(participant, reason ? reason : &local, name, &t, flag,
                                                         worker_) == 1;
    }

    // Reads how often the participant's string table counts this name. A name that is not in the
    // table gives 0, so a name released by its last user and one that was never added look the
    // same.
    int32_t nameCount(const char *name)
    {
        VRAKWeakReference ref;
        if (!PRESParticipant_lookupStringWeakReference(participant, nullptr, &ref, name, worker_)) return 0;
        return countOf(participant->stringCursor, ref);
    }

    // Counts the users of a class, kept at its own offset in the class's read-write record. This
    // is separate from the count of its name in the string table.
    int32_t users(const VRAKWeakReference &classRef)
    {
        return countOf(participant->contentFilterTypeCursor, classRef,
                       (int32_t)offsetof(PRESContentFilterTypeRW, referenceCount));
    }

    // Asks twice: a null list yields only the count, and the second call fills a list of that
    // size. With the copy argument 0 the strings are not the caller's to free, so they are copied
    // into std::string at once. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    std::vector<std::string> names()
    {
        int32_t count = -1;
        EXPECT_EQ(PRESParticipant_getContentFilterTypes(participant, nullptr, &count, 0, worker_), 1);
        std::vector<char *> list((size_t)count, nullptr);
        EXPECT_EQ(PRESParticipant_getContentFilterTypes(participant, list.data(), &count, 0, worker_), 1);
        return std::vector<std::string>(list.begin(), list.end());
    }
};

TEST_F(ContentFilterTypes, TheDefaultClassIsRegisteredAndPassesEverySample)
{
    EXPECT_EQ(names(), std::vector<std::string>{"ORXSQLFILTER"});
    PRESContentFilterType t{};
    ASSERT_EQ(PRESParticipant_lookupContentFilterType(participant, "ORXSQLFILTER", &t, nullptr, 0, worker_), 1);
    EXPECT_EQ(t.registrationFlag, 1);
    EXPECT_EQ(t.isSyncFilter, 0);
    EXPECT_EQ(t.filterObject, nullptr);
    EXPECT_EQ(t.writerEvaluate, nullptr);
    EXPECT_EQ(t.writerAttach, nullptr);
    ASSERT_NE(t.compile, nullptr);
    // Starts at -1, so that the 0 expected below proves compile wrote it.
    int32_t error = -1;
    const void *compiled = t.compile(0, nullptr, "x > 3 AND nonsense((", nullptr, 0, nullptr, nullptr, nullptr, &error);
    EXPECT_EQ(error, 0) << "every expression compiles";
    ASSERT_NE(compiled, nullptr);
    // The default class still hands out non-null compiled data, an integer 1, and its evaluate
    // functions answer 1 whatever the sample, even a null one for the serialized form.
    EXPECT_EQ(*static_cast<const int32_t *>(compiled), 1);
    int sample = 0;
    EXPECT_EQ(t.evaluate(0, nullptr, const_cast<void *>(compiled), &sample, nullptr), 1);
    EXPECT_EQ(t.evaluateOnSerialized(0, nullptr, const_cast<void *>(compiled), nullptr, nullptr), 1);
    EXPECT_EQ(t.getFilterInfo(0, nullptr, const_cast<void *>(compiled)), 0);
    t.finalize(0, nullptr, const_cast<void *>(compiled));
}

TEST_F(ContentFilterTypes, RegistersLooksUpAndListsFurtherClasses)
{
    // The two registrations share one record and differ in name and flag: 5 here, and the helper's
    // default of 0 for the next.
    ASSERT_TRUE(registerClass("DDSSQL", classA(), nullptr, 5));
    ASSERT_TRUE(registerClass("DDSSyncFilter", classA()));
    const std::vector<std::string> listed = names();
    ASSERT_EQ(listed.size(), 3u);
    // Searched by name because the listing order is not part of what is tested. The default class
    // accounts for the third entry.
    for (const char *n : {"ORXSQLFILTER", "DDSSQL", "DDSSyncFilter"}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), n), listed.end()) << n;
    }

    PRESContentFilterType t{};
    // Asks for a reference to be added but gives nowhere to return it. The user count checked
    // further down stays 0, since nobody could release such a reference later.
    ASSERT_EQ(PRESParticipant_lookupContentFilterType(participant, "DDSSQL", &t, nullptr, 1, worker_), 1);
    EXPECT_EQ(t.compile, compileA);
    EXPECT_EQ(t.getFilterInfo, infoA);
    EXPECT_EQ(t.writerCompile, &writerCompileA) << "stored and handed back";
    EXPECT_EQ(t.filterObject, &objectA);
    EXPECT_EQ(t.registrationFlag, 5) << "the argument, not the record's member";
    EXPECT_EQ(t.isSyncFilter, 0);
    ASSERT_EQ(PRESParticipant_lookupContentFilterType(participant, "DDSSyncFilter", &t, nullptr, 0, worker_), 1);
    // The record passed in had isSyncFilter at zero, so the 1 was set by the registry and not by
    // the caller.
    EXPECT_EQ(t.isSyncFilter, 1);

    VRAKWeakReference ref;
    // With addReference 0 the reference handed out is not counted, so it does not keep the class
    // from being unregistered.
    ASSERT_EQ(PRESParticipant_lookupContentFilterType(participant, "DDSSQL", &t, &ref, 0, worker_), 1);
    EXPECT_EQ(users(ref), 0) << "addReference without a reference out counts nothing";
    EXPECT_STREQ(PRESParticipant_getContentFilterTypeName(participant, &ref, worker_), "DDSSQL");

    // The count is output only: it goes in as 0 and comes back as 3. The list must therefore be
    // large enough before the call, because the call is not told its size.
    std::vector<char *> copies(3, nullptr);
    int32_t count = 0;
    // With the copy argument 1 each name is a heap string that belongs to the caller, hence the
    // ORXOsapiHeap_freeString for every entry.
    ASSERT_EQ(PRESParticipant_getContentFilterTypes(participant, copies.data(), &count, 1, worker_), 1);
    ASSERT_EQ(count, 3);
    for (char *&copy : copies) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), std::string(copy)), listed.end());
        ORXOsapiHeap_freeString(copy);
    }

    EXPECT_EQ(PRESParticipant_lookupContentFilterType(participant, "Unknown", &t, nullptr, 0, worker_), 0);
    EXPECT_TRUE(logtest::logged("content filter type Unknown is not registered")) << logtest::allLogged();
}

// Registering a taken name fails with the same reason in each case; only the log tells a repeated
// class from a conflicting one. Compile, the two evaluate functions and the filter object decide
// which it is, while a change in getFilterInfo or writerRemoveReader still counts as the same
// class.
TEST_F(ContentFilterTypes, ATakenNameIsRefusedAndLeavesTheNameCountAlone)
{
    ASSERT_TRUE(registerClass("Mine", classA()));
    ASSERT_EQ(nameCount("Mine"), 1);
    struct Case {
        const char *label;
        void (*change)(PRESContentFilterType &);
        const char *message;
    } const cases[] = {
        {"same class", [](PRESContentFilterType &) {}, "ContentFilterType Mine already exists"},
        {"other slots only",
         [](PRESContentFilterType &t) {
             t.getFilterInfo = nullptr;
             t.writerRemoveReader = removeReaderA;
         },
         "ContentFilterType Mine already exists"},
        {"compile", [](PRESContentFilterType &t) { t.compile = compileB; }, "name 'Mine' is not unique"},
        {"evaluate", [](PRESContentFilterType &t) { t.evaluate = evaluateB; }, "name 'Mine' is not unique"},
        {"evaluate serialized", [](PRESContentFilterType &t) { t.evaluateOnSerialized = nullptr; },
         "name 'Mine' is not unique"},
        {"filter object", [](PRESContentFilterType &t) { t.filterObject = &objectB; }, "name 'Mine' is not unique"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, a message left by an earlier case could satisfy the check of a later one,
        // as several cases expect the same text.
        logtest::clearCaptured();
        PRESContentFilterType t = classA();
        c.change(t);
        PRESReturnCode_t reason = 0;
        EXPECT_FALSE(registerClass("Mine", t, &reason));
        EXPECT_EQ(reason, PRES_RETURN_ALREADY_EXISTS);
        EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
        // Each attempt takes a reference on the name before the conflict is found. If a failure
        // kept it, the count would climb to 2 and the name would outlive its class.
        EXPECT_EQ(nameCount("Mine"), 1) << "the failed registration's name reference is released";
    }
    PRESReturnCode_t reason = 0;
    // A name of 300 characters is over the length limit and is reported as a bad parameter, not as
    // a conflict.
    EXPECT_FALSE(registerClass(std::string(300, 'n').c_str(), classA(), &reason));
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
}

TEST_F(ContentFilterTypes, AClassInUseCannotBeUnregistered)
{
    ASSERT_TRUE(registerClass("Used", classA()));
    PRESContentFilterType t{};
    VRAKWeakReference ref;
    // Here both the add argument and a place for the reference are given, so the class gains a
    // user that must be released with updateReferenceCount.
    ASSERT_EQ(PRESParticipant_lookupContentFilterType(participant, "Used", &t, &ref, 1, worker_), 1);
    EXPECT_EQ(users(ref), 1);

    PRESReturnCode_t reason = 0;
    void *object = nullptr;
    EXPECT_EQ(PRESParticipant_unregisterContentFilterType(participant, &reason, "Used", &object, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_TRUE(logtest::logged("content filter type has 1 users")) << logtest::allLogged();
    // A refused unregistration leaves the caller's pointer untouched and the class listed, next to
    // the default one.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(names().size(), 2u);

    // The argument 0 takes a user away, bringing the count from 1 to 0 and making the class
    // removable.
    ASSERT_EQ(PRESParticipant_updateReferenceCountContentFilterType(participant, &ref, 0, worker_), 1);
    EXPECT_EQ(users(ref), 0);
    reason = 0;
    ASSERT_EQ(PRESParticipant_unregisterContentFilterType(participant, &reason, "Used", &object, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_ERROR) << "success is never reported through the result code";
    EXPECT_EQ(object, &objectA) << "the filter object goes back to the caller";
    EXPECT_EQ(nameCount("Used"), 0) << "the registration's name reference is released";
    EXPECT_EQ(names(), std::vector<std::string>{"ORXSQLFILTER"});

    // The weak reference still names the removed class; using it must fail instead of changing the
    // count of some other record.
    EXPECT_EQ(PRESParticipant_updateReferenceCountContentFilterType(participant, &ref, 0, worker_), 0)
        << "stale reference";
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_unregisterContentFilterType(participant, &reason, "Used", nullptr, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_TRUE(logtest::logged("content filter type Used is not registered")) << logtest::allLogged();
    // "Used" was registered once and "NeverSeen" never was, yet both give the same reason, so
    // callers need not tell them apart.
    EXPECT_EQ(PRESParticipant_unregisterContentFilterType(participant, &reason, "NeverSeen", nullptr, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
}

TEST_F(ContentFilterTypes, UnregistrationTellsTheServiceAndFailsWithIt)
{
    struct Told {
        int readers = 0, writers = 0;
        int32_t answer = 1;
    } told;
    // The hooks are plain function pointers and cannot capture, so the counters travel through the
    // service pointer that each hook gets as its first argument.
    participant->filterServiceHooks.service = &told;
    participant->filterServiceHooks.finalizeFilteredRemoteReader = [](void *s, const VRAKWeakReference *,
                                                                      VRAKWorker *) noexcept -> int32_t {
        ++static_cast<Told *>(s)->readers;
        return static_cast<Told *>(s)->answer;
    };
    participant->filterServiceHooks.finalizeFilteredTypeWriter = [](void *s, const VRAKWeakReference *,
                                                                    VRAKWorker *) noexcept -> int32_t {
        ++static_cast<Told *>(s)->writers;
        return 1;
    };
    ASSERT_TRUE(registerClass("Told", classA()));
    // Both the reason and the filter object may be null when the caller does not want them.
    ASSERT_EQ(PRESParticipant_unregisterContentFilterType(participant, nullptr, "Told", nullptr, worker_), 1);
    EXPECT_EQ(told.readers, 1);
    EXPECT_EQ(told.writers, 1);

    // The reader hook now reports failure. The call then returns 0, but the class is already gone
    // from the listing and its name is released, so a failed return does not mean that the class
    // is still registered.
    told.answer = 0;
    ASSERT_TRUE(registerClass("Refused", classA()));
    EXPECT_EQ(PRESParticipant_unregisterContentFilterType(participant, nullptr, "Refused", nullptr, worker_), 0);
    // Still 1 from the first unregistration: the readers are told first, and their failure ends
    // the notification.
    EXPECT_EQ(told.writers, 1) << "the writers are not told after the readers failed";
    EXPECT_EQ(nameCount("Refused"), 0) << "the removed class's name is not left counted";
    EXPECT_EQ(names(), std::vector<std::string>{"ORXSQLFILTER"});
    // told lives on this test's stack, so the hooks are cleared before it goes out of scope;
    // otherwise the fixture's teardown could call them with a dangling pointer.
    participant->filterServiceHooks = PRESParticipantFilterServiceHooks{};
}

} // namespace
