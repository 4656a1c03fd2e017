/* The participant lifecycle tests' fixture: a real active database and
 * configurator, both facades, the public API library's thread factories and
 * the security-suite stand-in. */
#ifndef tests_pres_participant_ParticipantLifecycleFixture_h
#define tests_pres_participant_ParticipantLifecycleFixture_h

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "commend/FacadeTestSupport.h"
#include "commend/passiveFacade/PassiveFacade.h"
#include "osapi/utility/File.h"
#include "pres/PresLog.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/AllocFailureWalk.h"
#include "support/SecuritySuiteStandIn.h"
#include "support/ZephcStandIn.h"
#include "vrak/table/Cursor.h"

namespace {

using testsupport::pollUntil;

/* The threads of this process now. */
[[maybe_unused]] int threadCount()
{
    int count = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent *entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
    return count;
}

/* A property list the test fills by name. */
struct Properties {
    std::vector<std::string> names, values;
    std::vector<PRESProperty> items;

    void set(const std::string &name, const std::string &value)
    {
        names.push_back(name);
        values.push_back(value);
    }

    /* Points the property's list at these entries. */
    void applyTo(PRESParticipantProperty &property)
    {
        items.assign(names.size(), PRESProperty{});
        for (size_t i = 0; i < names.size(); ++i) {
            items[i].name = const_cast<char *>(names[i].c_str());
            items[i].value = const_cast<char *>(values[i].c_str());
        }
        property.propertyList.maximum = (uint32_t)items.size();
        property.propertyList.length = (uint32_t)items.size();
        property.propertyList.items = items.empty() ? nullptr : items.data();
    }
};

class ParticipantLifecycleTest : public facadetest::FacadeFixture {
protected:
    /* Tests here count the process's heap blocks: a change of the host's
     * interfaces would make the transport's tracker thread keep new blocks
     * and look like a leak or a free. */
    ParticipantLifecycleTest() { trackInterfaces_ = false; }

    void SetUp() override
    {
        FacadeFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        topicEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 20, "topic", worker_);
        remoteRecordEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 30, "remote record", worker_);
        ASSERT_NE(topicEa_, nullptr);
        ASSERT_NE(remoteRecordEa_, nullptr);
        ASSERT_TRUE(factories_.ok());
        property_.shutdownWaitMax = {10, 0};
        participantProperty_ = zephc_standin::participantProperty();
        participantProperty_.facadeProperty = property_;
        facadeSpeaksForParticipant();
    }

    /* The facade speaks for the participant: the prefix of its messages
     * (and of the INFO_DST it accepts) is the participant's, set again at
     * create() for a test that changed participantGuid_ (a two-process test
     * gives each peer its own). */
    void facadeSpeaksForParticipant()
    {
        participantProperty_.facadeProperty.guidPrefix = {participantGuid_.hostId, participantGuid_.appId,
                                                          participantGuid_.instanceId};
    }

    void TearDown() override
    {
        if (participant_ != nullptr) takeDown();
        VRAKDatabase_destroyExclusiveArea(database_, remoteRecordEa_);
        VRAKDatabase_destroyExclusiveArea(database_, topicEa_);
        FacadeFixture::TearDown();
    }

    /* The participant's guid; a two-process test gives each peer its own. */
    MIGRtpsGuid participantGuid_ = {0x01C5AA01u, 2, 3, 0x000001C1u};

    PRESParticipant *create(const PRESParticipantProperty *property, const PRESParticipantSecurity *security = nullptr)
    {
        if (property == &participantProperty_) facadeSpeaksForParticipant();
        participant_ =
            PRESParticipant_new(&participantGuid_, configurator_, factory_, activeDatabase_, clock_, clock_,
                                participantEa_, topicEa_, remoteRecordEa_, nullptr, nullptr, property, nullptr, 0,
                                security, factories_.receive, factories_.event, factories_.jobDispatcher, worker_);
        return participant_;
    }

    PRESParticipant *createWith(Properties &properties, const PRESParticipantSecurity *security = nullptr)
    {
        properties.applyTo(participantProperty_);
        return create(&participantProperty_, security);
    }

    /* The four calls of the API library, each checked. */
    /* The first half of takeDown: the participant's threads (the facade's
     * event thread among them) stop, so no event fires on what a test
     * frees afterwards. */
    void wakeForShutdown()
    {
        int32_t reason = 0;
        EXPECT_EQ(PRESParticipant_preShutdown(participant_, worker_), 1);
        EXPECT_EQ(PRESParticipant_preShutdownWakeup(participant_, &reason, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(participant_->state, PRES_PARTICIPANT_STATE_WOKEN_FOR_SHUTDOWN);
        woken_ = true;
    }

    void takeDown()
    {
        int32_t reason = 0;
        if (!woken_) wakeForShutdown();
        woken_ = false;
        EXPECT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(participant_->state, PRES_PARTICIPANT_STATE_SHUT_DOWN);
        for (const VRAKWeakReference &table : participant_->tables) EXPECT_EQ(table.manager, nullptr);
        cleanup();
        EXPECT_EQ(PRESParticipant_delete(participant_, &reason, worker_), 1);
        EXPECT_EQ(reason, PRES_RETURN_OK);
        participant_ = nullptr;
    }

    /* A remote participant row as discovery leaves it: transports checked (firstWord) and its
     * compatibility word and product version as given. */
    bool addRemoteParticipant(const MIGRtpsGuidPrefix &prefix, uint32_t firstWord = 0, uint32_t compatibilityWord = 0,
                              uint32_t productVersion = 0, uint16_t vendorId = 0)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t exists = 0;
        bool ok = VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &prefix, nullptr) != 0;
        auto *rw =
            ok ? static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr)) : nullptr;
        if (rw != nullptr) {
            rw->finalWord = firstWord;
            rw->compatibilityWord = compatibilityWord;
            rw->productVersion = productVersion;
            rw->vendorId = vendorId;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return rw != nullptr;
    }

    /* A copy of the read-write area of the remote participant row of prefix
     * (expected to exist). */
    PRESRemoteParticipantRW readRemote(const MIGRtpsGuidPrefix &prefix)
    {
        PRESRemoteParticipantRW rw{};
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant_->remoteParticipantCursor, "remoteParticipant", 0, "test", worker_);
        EXPECT_NE(cursor, nullptr);
        if (cursor == nullptr) return rw;
        EXPECT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix), 1);
        EXPECT_EQ(VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0), 1);
        VRAKCursor_finish(cursor);
        return rw;
    }

    void settle()
    {
        for (int i = 0; i < 4; ++i) cleanup();
    }

    bool tableExists(PRESParticipantTable table) { return participant_->tables[table].manager != nullptr; }

    COMMENDActiveFacadeProperty activeFacadeProperty()
    {
        COMMENDActiveFacadeProperty p;
        EXPECT_EQ(COMMENDActiveFacade_getProperty(reinterpret_cast<COMMENDActiveFacade *>(participant_->facade), &p),
                  1);
        return p;
    }

    /* A record in the localTopic table (key and read-only area from seed). */
    bool addTopic(VRAKWeakReference *reference, uint8_t seed)
    {
        uint8_t key[64] = {seed};
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->localTopicCursor, &cursor, nullptr, worker_)) {
            return false;
        }
        const bool ok = VRAKCursor_assertRecord(cursor, nullptr, nullptr, reference, key, key) == 1;
        VRAKCursor_finish(cursor);
        return ok;
    }

    bool removeTopic(const VRAKWeakReference &reference)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->localTopicCursor, &cursor, nullptr, worker_)) {
            return false;
        }
        const bool ok = VRAKCursor_gotoWeakReference(cursor, nullptr, &reference) &&
                        VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        VRAKCursor_finish(cursor);
        return ok;
    }

    VRAKExclusiveArea *topicEa_ = nullptr;
    VRAKExclusiveArea *remoteRecordEa_ = nullptr;
    zephc_standin::ThreadFactories factories_;
    securitysuite::StandIn suite_;
    PRESParticipantProperty participantProperty_;
    /* A remote participant record with the given read-write area, made
     * by hand in the "remoteParticipant" table. */
    void addRemote(const MIGRtpsGuidPrefix &prefix, const PRESRemoteParticipantRW &rw)
    {
        participanttest::storeRemoteParticipant(participant_, prefix, rw, worker_);
    }

    PRESParticipant *participant_ = nullptr;
    bool woken_ = false;
};

} // namespace

#endif /* tests_pres_participant_ParticipantLifecycleFixture_h */
