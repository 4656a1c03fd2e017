/* A reliable writer that publishes asynchronously, on a real job
 * dispatcher: a passive token bucket and one execution thread (run by the
 * test, or an OS thread entering the writer's area as a participant sets it
 * up), over the repair fixture's harness (real generator and sender,
 * recorded messages, scripted presentation layer, a history to lend from).
 *
 * Agents come two ways: addAgentReader() inserts one reader with its record
 * and that record's agent directly (the agent tests' shape), while
 * assertReader() goes through the service's own remote-reader assertion
 * over the fake transport, so the service makes the writer-locator records
 * and their agents as in a participant. scheduled() shows what an agent has
 * queued, definedJobs() what a job group still holds. */
#ifndef tests_commend_srw_SrWriterServiceDispatcherFixture_h
#define tests_commend_srw_SrWriterServiceDispatcherFixture_h

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "SrWriterServiceRemoteReaderSupport.h"
#include "SrWriterServiceRepairTestSupport.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "vrak/skiplist/Skiplist.h"

namespace srwrepairtest {

/* One queued instance of a job as an agent holds it. */
struct QueuedJob {
    COMMENDSrWriterServiceJobParameters parameters;
    COMMENDSrWriterServiceJobInfo info;
    int32_t remainingUnits;
    int32_t priority; /* -1: none */
    ORXEventJobDispatcherGroup *group;
};

class AgentFixture : public RepairFixture {
protected:
    /* scheduledJobsMax: bound of the scheduled-job pool (-1: unbounded);
     * jobPriority: the bucket's job priority function (a flow controller's). */
    void makeDispatcher(bool osThread, int32_t tokensPerRefill, int32_t scheduledJobsMax = -1,
                        ORXEventJobDispatcherJobPriorityAttributeFnc jobPriority = nullptr)
    {
        ORXEventJobDispatcherProperty p{};
        const ORXEventJobDispatcherPoolGrowth g = {4, -1, 4};
        p.definedJobPool = p.scheduledJobPool = p.agentPool = p.groupPool = p.threadPool = p.tokenBucketPool = g;
        if (scheduledJobsMax >= 0) p.scheduledJobPool = {scheduledJobsMax, scheduledJobsMax, 0};
        strcpy(p.threadNameIdentifier, "srw");
        p.threadDestructionTimeout = 5;
        dispatcher_ = ORXEventJobDispatcher_new(nullptr, events().generator(), factory_, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, &p);
        ASSERT_NE(dispatcher_, nullptr);
        facade()->jobDispatcher = dispatcher_;
        ORXEventJobDispatcherThreadProperty tp{};
        tp.noOsThread = osThread ? 0 : 1;
        thread_ = ORXEventJobDispatcher_assertThread(dispatcher_, nullptr, osThread ? readerEa_ : nullptr, &tp);
        ASSERT_NE(thread_, nullptr);
        ORXEventJobDispatcherTokenBucketProperty bp{};
        bp.isPassive = 1;
        bp.unitsPerToken = 1;
        bp.maxTokens = -1;
        bp.tokensAddedPerPeriod = tokensPerRefill;
        bp.tokensLeakedPerPeriod = -1;
        bp.period.sec = 1;
        bucket_ =
            ORXEventJobDispatcher_assertTokenBucket(dispatcher_, nullptr, nullptr, nullptr, jobPriority, nullptr, &bp);
        ASSERT_NE(bucket_, nullptr);
    }

    /* Stops the agent and its thread (joined when it is an OS thread). */
    void stopAgents()
    {
        if (dispatcher_ == nullptr) return;
        if (agent_ != nullptr) ORXEventJobDispatcher_removeAgent(dispatcher_, agent_, worker_);
        agent_ = nullptr;
        if (thread_ != nullptr) ORXEventJobDispatcher_removeThread(dispatcher_, thread_);
        thread_ = nullptr;
    }

    void TearDown() override
    {
        /* The service's own agents go with the writer, before their thread. */
        if (agentsOfService_) stopService();
        stopAgents();
        stopService();
        if (dispatcher_ != nullptr) {
            if (bucket_ != nullptr) ORXEventJobDispatcher_removeTokenBucket(dispatcher_, bucket_);
            ORXEventJobDispatcher_preShutdownWakeup(dispatcher_);
            EXPECT_EQ(1, ORXEventJobDispatcher_shutdown(dispatcher_, worker_));
            EXPECT_EQ(1, ORXEventJobDispatcher_delete(dispatcher_));
        }
        RepairFixture::TearDown();
    }

    /* The asynchronous writer's property on the bucket; its job groups
     * admit `outstanding` jobs. */
    COMMENDSrWriterServiceWriterProperty asyncProperty(int32_t outstanding)
    {
        COMMENDSrWriterServiceWriterProperty p = writerProperty();
        p.tokenBucket = bucket_;
        p.publicationThread = thread_;
        p.outstandingAsynchronousSampleAllocation = outstanding;
        return p;
    }

    /* An asynchronous writer whose repair groups admit `outstanding` jobs. */
    void createAsyncWriter(uint32_t lastSn, int32_t outstanding = 64)
    {
        createWriter(asyncProperty(outstanding), lastSn);
        changeWriterRO([](COMMENDSrWriterServiceWriterRO *ro) { ro->localWriter.fragmentationThreshold = 1000; });
    }

    /* The same writer over the fake transport (encapsulations 1 and 7), so
     * that readers asserted through the service get records and agents. */
    void createAsyncWriterOverTransport(uint32_t lastSn, int32_t outstanding = 64)
    {
        COMMENDSrWriterServiceWriterProperty p = asyncProperty(outstanding);
        transport_ = {faketransport::plugin(fake_), 2, {1, 7}};
        p.transportEncapsulations = &transport_;
        createWriter(p, lastSn);
        agentsOfService_ = true;
    }

    /* A reader asserted through the service at the given fake unicast
     * port; its record's agent is the service's. */
    VRAKWeakReference assertReader(const MIGRtpsGuid &guid, uint32_t port,
                                   int32_t filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE,
                                   uint8_t signature = 0)
    {
        srwtest::ReaderProperty p;
        p.unicast({srwtest::fakeLocator("10.0.0.7", port, {1})});
        p.p.filterIndex = filterIndex;
        memset(p.p.versionInfo, signature, sizeof p.p.versionInfo);
        p.p.serviceKind = -1;
        uint8_t presentation[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE] = {0x9E};
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        int32_t existed = 0;
        EXPECT_EQ(1, service_->base.assertRemoteReader(&service_->base, &wr, &existed, &writerWR_, nullptr, &guid,
                                                       nullptr, nullptr, presentation, &p.p, worker_));
        return wr;
    }

    /* The agent of the reader's first unicast record. */
    ORXEventJobDispatcherAgent *agentOf(const VRAKWeakReference &reader)
    {
        const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
        return locatorCopy(r.unicastLocatorWR[0]).asynchPubAgent;
    }
    COMMENDWriterServiceLocatorRW locatorCopy(const VRAKWeakReference &wr)
    {
        COMMENDWriterServiceLocatorRW copy;
        memset(&copy, 0, sizeof copy);
        VRAKCursor *c = nullptr;
        EXPECT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->locatorCursor[2], &c, nullptr, worker_));
        if (c == nullptr) return copy;
        if (VRAKCursor_gotoWeakReference(c, nullptr, &wr)) {
            EXPECT_EQ(1, VRAKCursor_copyReadWriteArea(c, nullptr, &copy, (int32_t)sizeof copy, 0, 0));
        } else {
            ADD_FAILURE() << "no such writer-locator record";
        }
        VRAKCursor_finish(c);
        return copy;
    }

    /* The reader, then its record's agent, as the remote-reader side sets
     * them up (the dispatcher copies a whole parameter block). */
    VRAKWeakReference addAgentReader()
    {
        const VRAKWeakReference reader = addReader();
        const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
        COMMENDSrWriterServiceAgentParameters params;
        memset(&params, 0, sizeof params);
        params.service = service_;
        params.locatorWR = r.unicastLocatorWR[0];
        ORXEventJobDispatcherParameters block;
        memset(&block, 0, sizeof block);
        memcpy(block.u.bytes, &params, sizeof params);
        agent_ = ORXEventJobDispatcher_assertAgent(dispatcher_, bucket_, thread_, COMMENDSrWriterService_agentFunction,
                                                   &block, nullptr);
        EXPECT_NE(agent_, nullptr);
        VRAKCursor *c = nullptr;
        EXPECT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->locatorCursor[2], &c, nullptr, worker_));
        EXPECT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &r.unicastLocatorWR[0]));
        auto *locator = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
        EXPECT_NE(locator, nullptr);
        if (locator != nullptr) locator->asynchPubAgent = agent_;
        VRAKCursor_finish(c);
        return reader;
    }

    /* One refill of the bucket, then the thread's agents run once. */
    void refillAndRun()
    {
        ASSERT_EQ(1, ORXEventJobDispatcher_addTokens(dispatcher_, bucket_));
        ORXEventJobDispatcher_executeThreadAgentsTestOnly(dispatcher_, thread_, worker_);
    }

    /* The jobs an agent has queued, in the order it serves them (read
     * while no execution thread runs). */
    static std::vector<QueuedJob> scheduled(ORXEventJobDispatcherAgent *agent)
    {
        std::vector<QueuedJob> out;
        if (agent == nullptr) return out;
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&agent->scheduledJobs); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            const auto *s = (const ORXEventJobDispatcherScheduledJob *)n->userData;
            QueuedJob q;
            memcpy(&q.parameters, s->jobData, sizeof q.parameters);
            memcpy(&q.info, s->scheduleInfo, sizeof q.info);
            q.remainingUnits = s->remainingUnits;
            q.priority = s->priorityAttribute != nullptr ? s->priorityAttribute->value[0] : -1;
            q.group = s->definedJob->group;
            out.push_back(q);
        }
        return out;
    }

    /* The jobs a group still holds (defined and not yet destroyed). */
    static int32_t definedJobs(ORXEventJobDispatcherGroup *group)
    {
        return group == nullptr ? -1 : VRAKInlineList_getSize(&group->definedJobs);
    }

    ORXEventJobDispatcher *dispatcher_ = nullptr;
    ORXEventJobDispatcherThread *thread_ = nullptr;
    ORXEventJobDispatcherTokenBucket *bucket_ = nullptr;
    ORXEventJobDispatcherAgent *agent_ = nullptr;
    COMMENDTransportEncapsulationInfo transport_{};
    bool agentsOfService_ = false;
};

} // namespace srwrepairtest

#endif /* tests_commend_srw_SrWriterServiceDispatcherFixture_h */
