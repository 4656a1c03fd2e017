/* Flow controllers of a participant on a job dispatcher whose buckets are
 * passive (no refill events): creation limits and names, properties,
 * trigger, iteration, writer counting, destruction order; locking all
 * topics; and the ignored-entity table. */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/StringTable.h"
#include "support/LogCapture.h"
#include "vrak/worker/Worker.h"

namespace {

using participanttest::ParticipantFixture;

// Plugged in as the generator's postEvent. It answers 1 and stores nothing, so an event the
// dispatcher posts is accepted but does not fire, and token counts move just when a test moves
// them.
int32_t acceptPost(ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                   const ORXEventCookie *, int32_t, const ORXEventActivityInfo *)
{
    return 1;
}

// p{} zeroes whatever is not set here, so two properties from this helper differ in nothing but
// the policy and the tokens added per period. The tests can then pin a refusal on the one field
// they changed.
PRESFlowControllerProperty passiveProperty(int32_t policy, int32_t added)
{
    PRESFlowControllerProperty p{};
    p.scheduling_policy = policy;
    p.token_bucket.isPassive = 1;
    p.token_bucket.unitsPerToken = 1;
    p.token_bucket.maxTokens = -1;
    p.token_bucket.tokensAddedPerPeriod = added;
    p.token_bucket.tokensLeakedPerPeriod = 0;
    p.token_bucket.period.sec = 1;
    return p;
}

// Agent callback that consumes nothing and touches no argument. It exists so that a test can hang
// an agent on a token bucket and thereby block the bucket's removal.
int32_t consumeAll(void *, void *, void *, int32_t, VRAKSkiplist *, VRAKWorker *) { return 0; }

// Ties a participant to a real job dispatcher by way of facade_, and to a finalization hook that
// reports back into finalized_. The participant holds bare pointers to these members, so TearDown
// has to empty the table and detach the facade before the dispatcher goes.
class FlowControllers : public ParticipantFixture {
protected:
    // A virtual call from a base constructor would not reach this override, so it runs on a
    // complete object. A derived fixture can therefore choose maximum_ in its constructor and find
    // it applied here.
    void adjustProperty(PRESParticipantProperty &property) override
    {
        property.flowControllerTable.maximal = maximum_;
        if (maximum_ >= 0) property.flowControllerTable.initial = 1; /* a table never starts above its bound */
        // The size is deliberately no multiple of the alignment: 24 octets on a 16-octet boundary.
        // CreateLookupNameAndUserObject checks the resulting address.
        property.flowControllerUserObjectSize = 24;
        property.flowControllerUserObjectAlignment = 16;
    }

    void SetUp() override
    {
        ParticipantFixture::SetUp();
        // A failed ASSERT leaves just the base SetUp, not this one. Without this check the lines
        // below would go on to use a participant that may not exist.
        if (HasFatalFailure()) return;
        clock_ = ORXMonotonicClock_new();
        generator_.postEvent = acceptPost;
        ORXEventJobDispatcherProperty p{};
        // One growth setting is shared by the six pools below; the tests are about the flow
        // controller table's limits, not those of the dispatcher.
        const ORXEventJobDispatcherPoolGrowth g = {4, -1, 4};
        p.definedJobPool = p.scheduledJobPool = p.agentPool = p.groupPool = p.threadPool = p.tokenBucketPool = g;
        strcpy(p.threadNameIdentifier, "fc");
        p.threadDestructionTimeout = 5;
        dispatcher_ =
            ORXEventJobDispatcher_new(clock_, &generator_, factory_, nullptr, nullptr, nullptr, nullptr, nullptr, &p);
        ASSERT_NE(dispatcher_, nullptr);
        // The participant finds the dispatcher through its facade when it creates a token bucket.
        // Setting participant->facade to null is enough to make that step fail, as
        // WithoutADispatcherNothingIsLeftBehind does.
        facade_.jobDispatcher = dispatcher_;
        participant->facade = &facade_;
        hooks_.flowController.function = onFinalize;
        // The hook is a plain function pointer, so the fixture itself travels as the parameter and
        // onFinalize casts it back.
        hooks_.flowController.parameter = this;
        participant->entityFinalizationHooks = &hooks_;
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so both the participant
        // and the dispatcher may be missing here.
        if (participant != nullptr) {
            PRESReturnCode_t reason = 0;
            VRAKCursor *it = PRESParticipant_getFlowControllerIterator(participant, &reason, worker_);
            // The controllers are collected first and destroyed after the iterator is returned, so
            // that no record is removed while the cursor still walks the table.
            std::vector<PRESFlowController *> left;
            while (PRESFlowController *fc = PRESParticipant_getNextFlowController(participant, &reason, it)) {
                left.push_back(fc);
            }
            PRESParticipant_returnFlowControllerIterator(participant, it);
            for (PRESFlowController *fc : left) {
                // A test that stopped early may leave a writer counted, and destruction would then
                // be refused with PRES_RETURN_ENTITY_NOT_EMPTY. Forcing the count to zero lets the
                // cleanup succeed after such a failure too.
                fc->localWriterCount = 0;
                EXPECT_EQ(PRESParticipant_destroyFlowController(participant, &reason, fc, worker_), 1);
            }
            // Detached before the dispatcher is deleted below, so the participant, which the base
            // fixture takes down later, keeps no path to freed memory.
            participant->facade = nullptr;
        }
        if (dispatcher_ != nullptr) {
            // The buckets are already gone with their controllers. The order is wake-up, shutdown,
            // delete, and the clock goes last because the dispatcher was built on it.
            ORXEventJobDispatcher_preShutdownWakeup(dispatcher_);
            EXPECT_EQ(ORXEventJobDispatcher_shutdown(dispatcher_, worker_), 1);
            EXPECT_EQ(ORXEventJobDispatcher_delete(dispatcher_), 1);
        }
        ORXMonotonicClock_delete(clock_);
        ParticipantFixture::TearDown();
    }

    // Makes a custom controller: the 0 after the name is the built-in flag, which is 1 for the
    // built-in controller further down. The bucket adds 5 tokens per period, the number the
    // trigger test counts on. A caller that does not care about the reason may leave it out.
    PRESFlowController *create(const char *name, PRESReturnCode_t *reason = nullptr, int32_t policy = 0)
    {
        PRESReturnCode_t local = 0;
        const PRESFlowControllerProperty p = passiveProperty(policy, 5);
        return PRESParticipant_createFlowController(participant, reason ? reason : &local, name, 0, &p, worker_);
    }

    // Tells how many holders a name has in the participant's string table, and 0 when the string
    // is not there at all. The tests use it to see that a failed or finished controller gave its
    // name back.
    int32_t nameCount(const char *name)
    {
        VRAKWeakReference ref;
        if (!PRESParticipant_lookupStringWeakReference(participant, nullptr, &ref, name, worker_)) return 0;
        return countOf(participant->stringCursor, ref);
    }

    // Keeps just the address of the user object. The tests compare that address after the
    // controller is gone and do not read through it.
    static void onFinalize(void *parameter, void *userObject, VRAKWorker *)
    {
        FlowControllers *self = static_cast<FlowControllers *>(parameter);
        self->finalized_.insert(userObject);
    }

    // A negative value also leaves the table's initial size as the base fixture chose it; see
    // adjustProperty.
    int32_t maximum_ = -1;
    ORXClock *clock_ = nullptr;
    ORXEventGenerator generator_{};
    ORXEventJobDispatcher *dispatcher_ = nullptr;
    COMMENDFacade facade_{};
    PRESParticipantEntityFinalizationHooks hooks_{};
    std::set<void *> finalized_;
};

TEST_F(FlowControllers, CreateLookupNameAndUserObject)
{
    PRESReturnCode_t reason = 0;
    PRESFlowController *fc = create("fast", &reason);
    ASSERT_NE(fc, nullptr) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(fc->participant, participant);
    EXPECT_NE(PRESFlowController_getTokenBucket(fc), nullptr);
    EXPECT_EQ(PRESFlowController_getTokenBucket(nullptr), nullptr);
    ASSERT_NE(fc->userObject, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fc->userObject) % 16, 0u);
    // fc + 1 is the first address past the controller, so the user object must lie behind it and
    // not overlap it. Together with the check above this allows padding: a controller ending 8
    // past a multiple of 16 would be followed by 8 unused octets.
    EXPECT_GE(static_cast<char *>(fc->userObject), reinterpret_cast<char *>(fc + 1));
    EXPECT_STREQ(PRESFlowController_getName(fc, worker_), "fast");
    EXPECT_EQ(nameCount("fast"), 1);
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "fast", worker_), fc);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // An unknown name is told apart from other failures by its reason. The same variable held
    // PRES_RETURN_OK from the lookup before, so the value checked next must come from this call.
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "never", worker_), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(PRESParticipant_getFlowControllerCount(participant, worker_), 1);
}

TEST_F(FlowControllers, TakenNameFailsAndKeepsTheCountOfTheName)
{
    PRESFlowController *first = create("slow");
    ASSERT_NE(first, nullptr);
    PRESReturnCode_t reason = 0;
    EXPECT_EQ(create("slow", &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ALREADY_EXISTS);
    EXPECT_TRUE(logtest::logged("name 'slow' is not unique"));
    // The count stays at 1: the failed creation leaves no extra hold on the string, and it does
    // not release the one that belongs to the first controller either.
    EXPECT_EQ(nameCount("slow"), 1);
    EXPECT_EQ(PRESParticipant_getFlowControllerCount(participant, worker_), 1);
}

class LimitedFlowControllers : public FlowControllers {
protected:
    // Set in the constructor because SetUp, which builds the participant from the property, runs
    // after it.
    LimitedFlowControllers() { maximum_ = 2; }
};

TEST_F(LimitedFlowControllers, TheThirdBeyondAMaximumOfTwoFails)
{
    // The table starts with room for 1 and is bounded by 2, so the second creation needs it to
    // grow and the third has nowhere to go.
    ASSERT_NE(create("a"), nullptr);
    ASSERT_NE(create("b"), nullptr);
    PRESReturnCode_t reason = 0;
    EXPECT_EQ(create("c", &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("flowController exceed maximum count 2"));
    // The name of the refused controller is no longer held, so repeated attempts at the limit do
    // not fill the string table.
    EXPECT_EQ(nameCount("c"), 0);
}

TEST_F(FlowControllers, WithoutADispatcherNothingIsLeftBehind)
{
    // Cuts the way to the dispatcher, so creation gets as far as the token bucket and has to undo
    // what it did before that point.
    participant->facade = nullptr;
    PRESReturnCode_t reason = 0;
    EXPECT_EQ(create("lost", &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("!create tokenBucket"));
    EXPECT_EQ(nameCount("lost"), 0);
    // The cleanup runs before the count is read, so the 0 below describes the table after removed
    // records have been dealt with.
    env.cleanup(worker_);
    EXPECT_EQ(PRESParticipant_getFlowControllerCount(participant, worker_), 0);
    participant->facade = &facade_;
}

TEST_F(FlowControllers, PropertyChangesKeepTheSchedulingPolicy)
{
    PRESFlowController *fc = create("shaped", nullptr, 1);
    ASSERT_NE(fc, nullptr);
    // Differs from the controller in both the policy (0 against 1) and the tokens (9 against 5).
    // The policy alone is enough to refuse the whole change.
    PRESFlowControllerProperty p = passiveProperty(0, 9);
    EXPECT_EQ(PRESFlowController_setProperty(fc, &p, worker_), 0);
    EXPECT_TRUE(logtest::logged("!tokenBucket property schedPolicy immutable"));
    p = passiveProperty(1, 9);
    p.token_bucket.maxTokens = 40;
    ASSERT_EQ(PRESFlowController_setProperty(fc, &p, worker_), 1) << logtest::allLogged();
    PRESFlowControllerProperty got{};
    ASSERT_EQ(PRESFlowController_getProperty(fc, &got, worker_), 1);
    EXPECT_EQ(got.scheduling_policy, 1);
    EXPECT_EQ(got.token_bucket.tokensAddedPerPeriod, 9);
    EXPECT_EQ(got.token_bucket.maxTokens, 40);
    // The controller's stored property and the dispatcher's bucket are two places that must agree.
    // This looks into the bucket itself, to show that the change reached it as well.
    EXPECT_EQ(fc->tokenBucket->property.tokensAddedPerPeriod, 9);
    /* The passive flag is the dispatcher's to refuse; nothing changes. */
    p.token_bucket.isPassive = 0;
    EXPECT_EQ(PRESFlowController_setProperty(fc, &p, worker_), 0);
    // Read again after the refusal: the stored property must still say passive, so a change the
    // dispatcher turns down is not kept on the controller's side.
    ASSERT_EQ(PRESFlowController_getProperty(fc, &got, worker_), 1);
    EXPECT_EQ(got.token_bucket.isPassive, 1);
}

TEST_F(FlowControllers, TriggerAddsOnePeriodsTokens)
{
    PRESFlowController *fc = create("manual");
    ASSERT_NE(fc, nullptr);
    // The starting level is read, not assumed; the test asserts the difference alone. With 5
    // tokens per period a bucket at n must stand at n + 5 after one trigger.
    const int32_t before = fc->tokenBucket->tokens;
    ASSERT_EQ(PRESFlowController_triggerFlow(fc, worker_), 1);
    EXPECT_EQ(fc->tokenBucket->tokens, before + 5);
}

TEST_F(FlowControllers, IterationVisitsEveryControllerOnce)
{
    PRESReturnCode_t reason = 0;
    VRAKCursor *it = PRESParticipant_getFlowControllerIterator(participant, &reason, worker_);
    ASSERT_NE(it, nullptr);
    // On an empty table the first step already returns null, and the reason stays PRES_RETURN_OK.
    // A loop can thus tell the end of the iteration from an error by the reason.
    EXPECT_EQ(PRESParticipant_getNextFlowController(participant, &reason, it), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    PRESParticipant_returnFlowControllerIterator(participant, it);
    // A creation that failed would put null in this set. The loop below stops at null and cannot
    // add it to seen, so the comparison at the end would expose the failure.
    std::set<PRESFlowController *> made = {create("x"), create("y"), create("z")};
    std::set<PRESFlowController *> seen;
    it = PRESParticipant_getFlowControllerIterator(participant, &reason, worker_);
    while (PRESFlowController *fc = PRESParticipant_getNextFlowController(participant, &reason, it)) {
        // insert reports false in second for an element already present, which is how a controller
        // visited twice would show.
        EXPECT_TRUE(seen.insert(fc).second);
    }
    EXPECT_EQ(reason, PRES_RETURN_OK);
    PRESParticipant_returnFlowControllerIterator(participant, it);
    EXPECT_EQ(seen, made);
    EXPECT_EQ(PRESParticipant_getFlowControllerCount(participant, worker_), 3);
}

TEST_F(FlowControllers, DestroyIsRefusedWhileWritersUseIt)
{
    PRESFlowController *fc = create("used");
    ASSERT_NE(fc, nullptr);
    // Saved now, because after a successful destruction the controller may no longer be read.
    void *userObject = fc->userObject;
    // The argument is a change, not a new value: +1 when a writer starts to use the controller, -1
    // when it stops. Destruction is possible again once the sum is back at zero.
    ASSERT_EQ(PRESFlowController_changeLocalWriterCount(fc, 1, worker_), 1);
    PRESReturnCode_t reason = 0;
    EXPECT_EQ(PRESParticipant_destroyFlowController(participant, &reason, fc, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_TRUE(logtest::logged("has 1 writers on flowcontroller"));
    EXPECT_EQ(nameCount("used"), 1);
    ASSERT_EQ(PRESFlowController_changeLocalWriterCount(fc, -1, worker_), 1);
    EXPECT_EQ(PRESParticipant_destroyFlowController(participant, &reason, fc, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_ERROR) << "success is told by the boolean only";
    EXPECT_EQ(finalized_.count(userObject), 1u);
    EXPECT_EQ(nameCount("used"), 0);
    // Destroying the controller also takes its bucket out of the dispatcher, and this was the only
    // controller.
    EXPECT_EQ(VRAKInlineList_getSize(&dispatcher_->tokenBucketList), 0);
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "used", worker_), nullptr);
}

TEST_F(FlowControllers, ARefusedBucketRemovalLeavesTheControllerWholeForAnotherTry)
{
    PRESFlowController *fc = create("busy");
    ASSERT_NE(fc, nullptr);
    ORXEventJobDispatcherThreadProperty tp{};
    tp.noOsThread = 1;
    ORXEventJobDispatcherThread *thread = ORXEventJobDispatcher_assertThread(dispatcher_, nullptr, nullptr, &tp);
    ASSERT_NE(thread, nullptr);
    // An agent attached to the controller's own bucket makes the dispatcher refuse to remove that
    // bucket. The writer count is zero here, so destruction gets past that check and fails at the
    // bucket.
    ORXEventJobDispatcherAgent *agent =
        ORXEventJobDispatcher_assertAgent(dispatcher_, fc->tokenBucket, thread, consumeAll, nullptr, nullptr);
    ASSERT_NE(agent, nullptr);
    PRESReturnCode_t reason = 0;
    EXPECT_EQ(PRESParticipant_destroyFlowController(participant, &reason, fc, worker_), 0);
    EXPECT_TRUE(logtest::logged("!delete tokenBucket"));
    // The bucket is the step that can be refused, so it has to come before the ones that cannot be
    // taken back. Name, table record and user object are checked in turn: had one been released
    // first, the second attempt below would meet a half-destroyed controller.
    EXPECT_STREQ(PRESFlowController_getName(fc, worker_), "busy");
    EXPECT_EQ(nameCount("busy"), 1);
    EXPECT_TRUE(finalized_.empty());
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "busy", worker_), fc);
    // The agent was made on the thread, so it is removed first. With the agent gone the bucket is
    // free and the same handle can be destroyed.
    EXPECT_EQ(ORXEventJobDispatcher_removeAgent(dispatcher_, agent, worker_), 1);
    EXPECT_EQ(ORXEventJobDispatcher_removeThread(dispatcher_, thread), 1);
    EXPECT_EQ(PRESParticipant_destroyFlowController(participant, &reason, fc, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(nameCount("busy"), 0);
}

/* Before shutdown the custom controllers go one by one: one still used by a
 * writer is logged and left whole while the others go, the result then
 * carries its refusal; the built-in one always stays. */
TEST_F(FlowControllers, DestroyingTheCustomControllersGoesOnPastARefusalAndKeepsTheBuiltIn)
{
    const PRESFlowControllerProperty p = passiveProperty(0, 5);
    PRESReturnCode_t reason = 0;
    PRESFlowController *builtin = PRESParticipant_createFlowController(participant, &reason, "builtin", 1, &p, worker_);
    ASSERT_NE(builtin, nullptr);
    // The controller in use is created between two free ones. Whether the table is walked in
    // creation order or in reverse, one of the free ones comes after the refusal.
    PRESFlowController *first = create("first");
    PRESFlowController *used = create("used");
    PRESFlowController *last = create("last");
    ASSERT_TRUE(first != nullptr && used != nullptr && last != nullptr);
    void *firstObject = first->userObject;
    void *lastObject = last->userObject;
    ASSERT_EQ(PRESFlowController_changeLocalWriterCount(used, 1, worker_), 1);

    EXPECT_EQ(PRESParticipant_destroyCustomFlowControllers(participant, &reason, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_TRUE(logtest::logged("!delete flow controller"));
    // Of the four controllers two are left: the built-in one and the one in use.
    EXPECT_EQ(PRESParticipant_getFlowControllerCount(participant, worker_), 2);
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "used", worker_), used);
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "builtin", worker_), builtin);
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "first", worker_), nullptr);
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "last", worker_), nullptr);
    // A set counts an address as 0 or 1, so the sum is 2 only if both user objects went through
    // the hook.
    EXPECT_EQ(finalized_.count(firstObject) + finalized_.count(lastObject), 2u);
    EXPECT_EQ(nameCount("used"), 1);

    ASSERT_EQ(PRESFlowController_changeLocalWriterCount(used, -1, worker_), 1);
    // With the writer gone a second call finishes the job. It returns 1 although the built-in
    // controller remains, since keeping that one is not a failure.
    EXPECT_EQ(PRESParticipant_destroyCustomFlowControllers(participant, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(PRESParticipant_getFlowControllerCount(participant, worker_), 1);
    EXPECT_EQ(nameCount("used"), 0);
    EXPECT_EQ(PRESParticipant_lookupFlowController(participant, &reason, "builtin", worker_), builtin);
    EXPECT_EQ(VRAKInlineList_getSize(&dispatcher_->tokenBucketList), 1);
}

TEST_F(FlowControllers, AGoneHandleFailsCleanly)
{
    PRESFlowController *fc = create("gone");
    ASSERT_NE(fc, nullptr);
    // The handle is copied while it is valid, because the cleanup may reclaim the memory fc points
    // to. The copy still refers to the removed record, and the calls below must notice that
    // through the table and fail.
    PRESFlowController copy = *fc;
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESParticipant_destroyFlowController(participant, &reason, fc, worker_), 1);
    env.cleanup(worker_);
    EXPECT_EQ(PRESParticipant_destroyFlowController(participant, &reason, &copy, worker_), 0);
    EXPECT_EQ(PRESFlowController_triggerFlow(&copy, worker_), 0);
    EXPECT_EQ(PRESFlowController_getName(&copy, worker_), nullptr);
    EXPECT_TRUE(logtest::logged("!goto WR flowController"));
}

TEST_F(FlowControllers, PublicPropertyNamesEndWithAnEmptyString)
{
    int n = 0;
    while (PROPERTY_PLUGIN_VALID_PUBLIC_PROPERTIES_FLOW_CONTROLLER[n][0] != '\0') ++n;
    // n stops at the terminator and does not count it: the names are at 0 to 6 and the empty
    // string is at 7.
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(PROPERTY_PLUGIN_VALID_PUBLIC_PROPERTIES_FLOW_CONTROLLER[0], "scheduling_policy");
}

TEST_F(FlowControllers, LockAllTopicsHoldsTheParticipantArea)
{
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESParticipant_lockAllTopics(participant, &reason, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // The exclusive area is held by the worker, so the locks last from one call to the other, and
    // the same worker has to be passed to the unlock.
    EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "participant"), 1);
    ASSERT_EQ(PRESParticipant_unlockAllTopics(participant, &reason, worker_), 1);
    EXPECT_EQ(VRAKWorker_isInExclusiveArea(worker_, "participant"), 0);
    ASSERT_EQ(PRESParticipant_lockAllFlowControllers(participant, &reason, worker_), 1);
    ASSERT_EQ(PRESParticipant_unlockAllFlowControllers(participant, &reason, worker_), 1);
}

/* ---- group forwarders ---------------------------------------------------- */

struct GroupService {
    PRESParticipantServiceGroup group{};
    int created = 0;
    int destroyed = 0;
    uint32_t lastKind = 0;
    const void *lastProperty = nullptr;
    bool refuse = false;
};

void *createGroup(void *service, PRESReturnCode_t *reason, int32_t *, uint32_t kind, const void *property, void *,
                  int32_t, VRAKExclusiveArea *, VRAKWorker *)
{
    auto *s = static_cast<GroupService *>(service);
    // Noted before the refusal is looked at, so a refused call leaves its arguments here as well.
    s->lastKind = kind;
    s->lastProperty = property;
    if (s->refuse) {
        if (reason != nullptr) *reason = PRES_RETURN_OUT_OF_RESOURCES;
        return nullptr;
    }
    ++s->created;
    return &s->group;
}

int32_t destroyGroup(void *service, PRESReturnCode_t *reason, void *, VRAKWorker *)
{
    ++static_cast<GroupService *>(service)->destroyed;
    if (reason != nullptr) *reason = PRES_RETURN_OK;
    return 1;
}

TEST_F(FlowControllers, GroupsAreCreatedAndDestroyedThroughTheService)
{
    GroupService service;
    PRESParticipantServiceOperations operations{};
    operations.service = &service;
    operations.forwards.createGroup = createGroup;
    operations.forwards.destroyGroup = destroyGroup;
    service.group.service = &operations;
    PRESReturnCode_t reason = 0;
    int32_t autoenable = -1;
    // No service operations are attached yet, so creation has nothing to forward to: it returns
    // null and logs, and does not call through a null pointer.
    EXPECT_EQ(PRESParticipant_createGroup(participant, &reason, &autoenable, 2, &service, nullptr, 0, nullptr, worker_),
              nullptr);
    EXPECT_TRUE(logtest::logged("createGroup of the attached service"));
    participant->serviceOperations = &operations;
    void *group =
        PRESParticipant_createGroup(participant, &reason, &autoenable, 2, &service, nullptr, 0, nullptr, worker_);
    ASSERT_EQ(group, &service.group);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // The variable started at -1, so a match shows that the participant filled it from its own
    // property; the service's createGroup above does not write it.
    EXPECT_EQ(autoenable, participant->property.autoenableCreatedEntities);
    EXPECT_EQ(service.lastKind, 2u);
    // The property is passed through as a bare pointer; the address of service is used here simply
    // because it is easy to recognise.
    EXPECT_EQ(service.lastProperty, &service);
    service.refuse = true;
    // Back to the marker value, so the check below can show that a refused creation leaves the
    // caller's variable alone.
    autoenable = -1;
    EXPECT_EQ(PRESParticipant_createGroup(participant, &reason, &autoenable, 1, nullptr, nullptr, 0, nullptr, worker_),
              nullptr);
    EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(autoenable, -1);
    EXPECT_EQ(PRESParticipant_destroyGroup(participant, &reason, group, worker_), 1);
    EXPECT_EQ(service.destroyed, 1);
    // A null group is refused with 0.
    EXPECT_EQ(PRESParticipant_destroyGroup(participant, &reason, nullptr, worker_), 0);
    // operations lives on this function's stack while the participant lives until TearDown, so the
    // pointer must not stay behind.
    participant->serviceOperations = nullptr;
}

/* ---- ignored entities --------------------------------------------------- */

struct RemovalService {
    // By default the service knows no such endpoint: it returns 0 with PRES_RETURN_NOT_FOUND,
    // which ignoring a remote endpoint accepts as success, since there was nothing to remove.
    PRESReturnCode_t answer = PRES_RETURN_NOT_FOUND;
    int32_t result = 0;
    int calls = 0;
};

int32_t removeRemote(void *service, PRESReturnCode_t *reason, const MIGRtpsGuid *, VRAKWorker *)
{
    RemovalService *s = static_cast<RemovalService *>(service);
    ++s->calls;
    if (reason != nullptr) *reason = s->answer;
    return s->result;
}

class IgnoredEntities : public ParticipantFixture {
protected:
    void adjustProperty(PRESParticipantProperty &property) override
    {
        property.ignoredEntityTable.maximal = max_;
        if (max_ >= 0) property.ignoredEntityTable.initial = 1;
    }

    void SetUp() override
    {
        ParticipantFixture::SetUp();
        if (HasFatalFailure()) return;
        // The operations and the service are members of the fixture, so unlike a local they are
        // still there when TearDown takes the participant down.
        operations_.service = &service_;
        operations_.forwards.removeRemoteEndpoint = removeRemote;
        participant->serviceOperations = &operations_;
    }

    int32_t max_ = -1;
    RemovalService service_;
    PRESParticipantServiceOperations operations_{};
};

TEST_F(IgnoredEntities, AnIgnoredEndpointIsRefusedAndEnteredOnce)
{
    const MIGRtpsGuid guid = {0x0A, 0x0B, 0x0C, 0x102};
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &guid, worker_), 0);
    ASSERT_EQ(PRESParticipant_ignoreRemoteEndpoint(participant, &guid, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(service_.calls, 1);
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &guid, worker_), 1);
    // Now the service reports a real removal. Ignoring the same endpoint again succeeds too, and
    // the record count below stays at 1 because the existing entry is found again.
    service_.answer = PRES_RETURN_OK;
    service_.result = 1;
    ASSERT_EQ(PRESParticipant_ignoreRemoteEndpoint(participant, &guid, worker_), 1);
    EXPECT_EQ(recordCount(participant->ignoredEntityCursor), 1);
    // Differs from the ignored GUID in its last word alone, so the whole GUID must take part in
    // the comparison, not just the participant's part.
    const MIGRtpsGuid other = {0x0A, 0x0B, 0x0C, 0x107};
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &other, worker_), 0);
}

TEST_F(IgnoredEntities, ARefusedRemovalFailsYetTheEntryStays)
{
    const MIGRtpsGuid guid = {1, 2, 3, 0x203};
    service_.answer = PRES_RETURN_ERROR;
    EXPECT_EQ(PRESParticipant_ignoreRemoteEndpoint(participant, &guid, worker_), 0);
    EXPECT_TRUE(logtest::logged("!remove remote endpoint"));
    // The entry is made before the service is asked to remove the endpoint and is not taken back
    // when that fails. A result of 0 therefore does not mean that the endpoint is still accepted.
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &guid, worker_), 1);
}

class OneIgnoredEntity : public IgnoredEntities {
protected:
    OneIgnoredEntity() { max_ = 1; }
};

TEST_F(OneIgnoredEntity, ASecondGuidDoesNotFit)
{
    const MIGRtpsGuid first = {1, 2, 3, 0x203};
    const MIGRtpsGuid second = {1, 2, 3, 0x204};
    ASSERT_EQ(PRESParticipant_assertEntityToIgnoreTable(participant, &first, worker_), 1);
    // The table is already full at one entry, yet this succeeds: a GUID that is present needs no
    // new record. The next GUID does need one and is refused.
    EXPECT_EQ(PRESParticipant_assertEntityToIgnoreTable(participant, &first, worker_), 1);
    EXPECT_EQ(PRESParticipant_assertEntityToIgnoreTable(participant, &second, worker_), 0);
    EXPECT_TRUE(logtest::logged("failed to assert ignoredEntity"));
    EXPECT_EQ(PRESParticipant_ignoreRemoteEndpoint(participant, &second, worker_), 0);
    EXPECT_TRUE(logtest::logged("!assert entity to ignore table"));
}

TEST_F(IgnoredEntities, CleanupUnlinksTheTailAndEmptiesTheReference)
{
    const MIGRtpsGuid guids[2] = {{1, 2, 3, 0x203}, {1, 2, 3, 0x204}};
    PRESIgnoredEntityRW *areas[2] = {};
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(participant->ignoredEntityCursor, &cursor, nullptr, worker_));
    // Enters both GUIDs and links their records by hand, so the list runs from guids[0] to
    // guids[1]. Each record also gets a weak reference to itself, and its write area is finished
    // before the cursor moves on.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(PRESParticipant_assertEntityToIgnoreTable(participant, &guids[i], worker_), 1);
        PRESIgnoredEntityKey key{0, guids[i]};
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key));
        areas[i] = static_cast<PRESIgnoredEntityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(areas[i], nullptr);
        ASSERT_TRUE(VRAKCursor_getWeakReference(cursor, nullptr, &areas[i]->self));
        VRAKInlineList_addNodeToBackEA(&participant->ignoredEntityList, &areas[i]->node);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    PRESIgnoredEntityKey key{0, guids[1]};
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key));
    // Removes the tail of the list. The cursor is finished before the cleanup, which is where the
    // removed record leaves the list.
    ASSERT_TRUE(VRAKCursor_removeRecord(cursor, nullptr, nullptr));
    VRAKCursor_finish(cursor);
    env.cleanup(worker_);
    EXPECT_EQ(VRAKInlineList_getSize(&participant->ignoredEntityList), 1);
    // After the tail is unlinked the list's end must move back to the first node, and that node's
    // next must be null. A stale pointer in either place would lead into the removed record.
    // areas[1] is not read again for the same reason.
    EXPECT_EQ(VRAKInlineList_getLast(&participant->ignoredEntityList), &areas[0]->node);
    EXPECT_EQ(areas[0]->node.next, nullptr);
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &guids[1], worker_), 0);
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &guids[0], worker_), 1);
}

} // namespace
