/* A participant with its service, as the API library makes them, in a
 * program with no test framework (a benchmark's two processes): the
 * runtime of BeParticipant.h (database, configurator over UDPv4, clock)
 * with no facade of its own, the participant on it, its service enabled
 * inside the participant's area, and what PsServiceSideSetup.h makes on
 * them, each group with an area of its own at the API library's levels.
 * stop() takes it all down in the API library's order. */
#ifndef tests_pres_psService_PsServiceProcess_h
#define tests_pres_psService_PsServiceProcess_h

#include <string.h>

#include "PsServiceSideSetup.h"
#include "PsServiceTestProperty.h"
#include "commend/BeParticipant.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/Participant_impl.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "support/ZephcStandIn.h"
#include "vrak/table/Cursor.h"

namespace pstwoside {

class ServiceProcess {
public:
    ServiceProcess() = default;
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;
    ~ServiceProcess() { (void)stop(); }

    /* The participant of guid own with its service enabled, its endpoints'
     * entry port on loopback at port, the topic topicName; hook(service)
     * runs before the service is enabled. False at the first step that
     * failed (stop() takes down what was made). */
    template <typename Hook>
    bool start(const MIGRtpsGuid &own, uint32_t port, const char *topicName, Hook hook)
    {
        rt_.withFacade = false;
        if (!rt_.start(prefixOf(own), "side") || !factories_.ok()) return false;
        topicEa_ = VRAKDatabase_createExclusiveAreaEx(rt_.database, 20, "topic", rt_.worker);
        remoteRecordEa_ = VRAKDatabase_createExclusiveAreaEx(rt_.database, 30, "remote record", rt_.worker);
        semaphoreEa_ = VRAKDatabase_createExclusiveAreaEx(rt_.database, 60, "service semaphore", rt_.worker);
        publisherEa_ = VRAKDatabase_createExclusiveAreaEx(rt_.database, 8, "publisher", rt_.worker);
        subscriberEa_ = VRAKDatabase_createExclusiveAreaEx(rt_.database, 7, "subscriber", rt_.worker);
        if (topicEa_ == nullptr || remoteRecordEa_ == nullptr || semaphoreEa_ == nullptr || publisherEa_ == nullptr ||
            subscriberEa_ == nullptr) {
            return false;
        }
        PRESParticipantProperty property = zephc_standin::participantProperty();
        COMMENDActiveFacadeProperty_initialize(&property.facadeProperty);
        property.facadeProperty.guidPrefix = prefixOf(own);
        property.facadeProperty.shutdownWaitMax = {10, 0};
        participant_ =
            PRESParticipant_new(&own, rt_.configurator, rt_.factory, rt_.activeDatabase, rt_.clock, rt_.clock,
                                rt_.participantEa, topicEa_, remoteRecordEa_, nullptr, nullptr, &property, nullptr, 0,
                                nullptr, factories_.receive, factories_.event, factories_.jobDispatcher, rt_.worker);
        if (participant_ == nullptr) return false;
        PRESPsServiceDescription description;
        memset(&description, 0, sizeof(description));
        description.participant = participant_;
        description.property = psServiceTestProperty();
        description.workerFactory = rt_.factory;
        description.database = rt_.database;
        /* As the API library does: the service works inside the
         * participant's area, which remote assertion and linking need. */
        description.serviceExclusiveArea = rt_.participantEa;
        description.semaphoreExclusiveArea = semaphoreEa_;
        service_ = PRESPsService_new(&description, rt_.worker);
        if (service_ == nullptr) return false;
        hook(service_);
        SideOptions options;
        options.publisherArea = publisherEa_;
        options.subscriberArea = subscriberEa_;
        return PRESPsService_enable(service_, nullptr, rt_.worker) == 1 &&
               setUpSideEntities(participant_, service_, port, topicName, &typeSizes, &side, rt_.worker, options);
    }

    /* The other side's participant as discovery leaves it: a row of the
     * remote participant table. */
    bool addRemoteParticipant(const MIGRtpsGuidPrefix &prefix)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         rt_.worker)) {
            return false;
        }
        VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        const bool ok = VRAKCursor_assertRecord(cursor, nullptr, nullptr, &reference, &prefix, nullptr) != 0;
        VRAKCursor_finish(cursor);
        return ok;
    }

    /* Every step taken whether or not one before failed; false when one
     * failed. */
    bool stop()
    {
        if (stopped_) return true;
        stopped_ = true;
        bool ok = true;
        int32_t reason = 0;
        VRAKWorker *worker = rt_.worker;
        if (service_ != nullptr) sixtype::destroyTestEntities(service_, participant_, side.topic, "Six", worker);
        if (participant_ != nullptr) {
            /* The participant's threads stop before the service goes:
             * enabled endpoints post events. */
            ok = PRESParticipant_preShutdown(participant_, worker) == 1;
            ok = PRESParticipant_preShutdownWakeup(participant_, &reason, worker) == 1 && ok;
        }
        if (service_ != nullptr) {
            PRESReturnCode_t code = PRES_RETURN_OK;
            ok = PRESPsService_shutdown(service_, &code, worker) == 1 && ok;
            PRESPsService_delete(service_, worker);
            cleanup();
        }
        if (participant_ != nullptr) {
            ok = PRESParticipant_shutdown(participant_, &reason, worker) == 1 && ok;
            cleanup();
            ok = PRESParticipant_delete(participant_, &reason, worker) == 1 && ok;
        }
        if (rt_.database != nullptr) {
            for (VRAKExclusiveArea *ea : {subscriberEa_, publisherEa_, semaphoreEa_, remoteRecordEa_, topicEa_}) {
                if (ea != nullptr) VRAKDatabase_destroyExclusiveArea(rt_.database, ea);
            }
        }
        return rt_.stop() && ok;
    }

    PRESPsService *service() const { return service_; }
    PRESParticipant *participant() const { return participant_; }
    VRAKWorker *worker() const { return rt_.worker; }

    SideEntities side;
    /* What the type's plug-in answers (a larger maxSize before start()
     * for larger samples). */
    static inline whdtest::TypeSizes typeSizes{};

private:
    void cleanup()
    {
        for (int i = 0; i < 4; ++i) VRAKDatabase_cleanup(rt_.database, nullptr, rt_.worker);
    }

    beparticipant::Runtime rt_;
    zephc_standin::ThreadFactories factories_;
    VRAKExclusiveArea *topicEa_ = nullptr;
    VRAKExclusiveArea *remoteRecordEa_ = nullptr;
    VRAKExclusiveArea *semaphoreEa_ = nullptr;
    VRAKExclusiveArea *publisherEa_ = nullptr;
    VRAKExclusiveArea *subscriberEa_ = nullptr;
    PRESParticipant *participant_ = nullptr;
    PRESPsService *service_ = nullptr;
    bool stopped_ = false;
};

} // namespace pstwoside

#endif /* tests_pres_psService_PsServiceProcess_h */
