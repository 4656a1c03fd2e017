/* The local-type and topic tests' participant: built as creation builds
 * it with TypeObject v1 and v2, a type plug-in that records what the
 * participant asks of it, and the fixture that registers with them. */
#ifndef tests_pres_participant_LocalTypeTestSupport_h
#define tests_pres_participant_LocalTypeTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/StringTable.h"
#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TypeAssignability.h"
#include "pres/topicType/TypeObjectV2State.h"
#include "pres/topicType/TypeResolution.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "support/AllocFailureWalk.h"
#include "support/LogCapture.h"
#include "support/TypeCodeBuilder.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace localtypetest {

using participanttest::Environment;

inline ORXCdrTypeCode *longType() { return tcb::c(ORXCdr_g_tc_long); }

inline ORXCdrTypeCode *structOf(const char *name,
                                std::initializer_list<std::pair<const char *, ORXCdrTypeCode *>> members)
{
    ORXCdrTypeCode *s = tcb::structType(name, (uint32_t)members.size());
    uint32_t i = 0;
    for (const auto &m : members) tcb::member(s, i++, m.first, m.second);
    return s;
}

struct TypeCodeOwner {
    ORXCdrTypeCode *tc;
    explicit TypeCodeOwner(ORXCdrTypeCode *t) : tc(t) {}
    ~TypeCodeOwner() { ORXXCdrTypeCode_destroyTypeCode(tc); }
    TypeCodeOwner(const TypeCodeOwner &) = delete;
    TypeCodeOwner &operator=(const TypeCodeOwner &) = delete;
};

/* A type plug-in that records what the participant asks of it. Its
 * registration data, when given, is the built-in type configuration that
 * its participant data carries. */
struct PluginStandIn {
    static inline int attached = 0;
    static inline int detached = 0;
    static inline bool refuseAttach = false;
    static inline std::vector<void *> live;

    static void *onAttached(void *registrationData, void *, int32_t, void *, ORXCdrTypeCode *)
    {
        if (refuseAttach) return nullptr;
        ++attached;
        auto *data = new PRESTypePluginDefaultParticipantData{};
        data->builtinTypeConfigData = registrationData;
        live.push_back(data);
        return data;
    }
    static void onDetached(void *data)
    {
        ++detached;
        for (auto it = live.begin(); it != live.end(); ++it) {
            if (*it == data) {
                live.erase(it);
                break;
            }
        }
        delete static_cast<PRESTypePluginDefaultParticipantData *>(data);
    }
    static int32_t serializeA(...) { return 1; }
    static int32_t serializeB(...) { return 1; }

    static PRESTypePlugin plugin(ORXCdrTypeCode *typeCode, const char *endpointTypeName)
    {
        PRESTypePlugin p;
        memset(&p, 0, sizeof(p));
        p.onParticipantAttached = onAttached;
        p.onParticipantDetached = onDetached;
        p.serialize = reinterpret_cast<PRESTypePluginSerializeFunction>(serializeA);
        p.typeCode = typeCode;
        p.endpointTypeName = endpointTypeName;
        p.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        p.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
        return p;
    }
    static void reset()
    {
        attached = detached = 0;
        refuseAttach = false;
    }
};

/* The property with TypeObject v1 and v2. */
inline PRESParticipantProperty typeObjectProperty()
{
    PRESParticipantProperty property = zephc_standin::participantProperty();
    property.builtinEndpointsToAdd |= 0x3000u;
    property.typeObjectMaxSerializedLength = 4096;
    property.typeObjectMaxDeserializedLength = 4096;
    return property;
}

/* A participant record built as creation builds it, with its TypeObject
 * factory, so that registrations make TypeObjects. */
struct TypeParticipant {
    Environment &env;
    VRAKWorker *worker;
    PRESParticipant *p = nullptr;

    TypeParticipant(Environment &e, VRAKWorker *w) : env(e), worker(w) {}
    bool build(const PRESParticipantProperty &property)
    {
        p = PRESParticipant_allocateRecord(&property);
        if (p == nullptr) return false;
        p->database = env.database;
        p->workerFactory = env.factory;
        p->exclusiveArea = env.participantEa;
        p->topicExclusiveArea = env.topicEa;
        p->remoteRecordExclusiveArea = env.remoteRecordEa;
        p->tableHooks = &PRES_PARTICIPANT_TABLE_HOOKS;
        if (property.typeObjectMaxDeserializedLength != 0) {
            p->typeObjectFactory = ORXCdrTypeObjectFactory_new(
                property.typeObjectMaxSerializedLength, property.typeObjectMaxDeserializedLength, 4096, 4096, nullptr);
            if (p->typeObjectFactory == nullptr) return destroy(), false;
        }
        if (!PRESParticipant_createPools(p)) return destroy(), false;
        if (!PRESParticipant_createTables(p, worker)) {
            p->tables[0] = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
            return destroy(), false;
        }
        return true;
    }
    /* Shutdown's and deletion's steps on the type tables, then the rest. */
    void destroy()
    {
        if (p == nullptr) return;
        const PRESParticipantTableHooks *hooks = &PRES_PARTICIPANT_TABLE_HOOKS;
        if (p->localTypeCursor != nullptr) {
            EXPECT_EQ(hooks->unregisterAllTypes(p, worker), 1);
        }
        hooks->finalizeAllTypeObjectV2RWAreas(p, worker);
        hooks->finalizeTypeLookupService(p, worker);
        (void)PRESParticipant_removeTables(p, worker);
        env.cleanup(worker);
        PRESParticipant_deletePools(p);
        if (p->typeObjectFactory != nullptr) ORXCdrTypeObjectFactory_delete(p->typeObjectFactory);
        PRESParticipant_freeRecord(p);
        p = nullptr;
    }
};

class LocalTypeTest : public workertest::WorkerFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }

    Environment env;
    TypeParticipant *tp = nullptr;
    PRESParticipant *participant = nullptr;

    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        PluginStandIn::reset();
        ASSERT_TRUE(env.open(factory_, worker_));
        tp = new TypeParticipant(env, worker_);
        ASSERT_TRUE(tp->build(typeObjectProperty()));
        participant = tp->p;
        logtest::clearCaptured();
    }
    void TearDown() override
    {
        if (tp != nullptr) tp->destroy();
        delete tp;
        EXPECT_TRUE(PluginStandIn::live.empty()) << "every participant data is detached";
        PluginStandIn::live.clear();
        env.close(worker_);
        WorkerFixture::TearDown();
    }

    PRESReturnCode_t registerType(const PRESTypePlugin &plugin, const char *name, void *data = nullptr)
    {
        PRESReturnCode_t reason = 0;
        const int32_t ok = PRESParticipant_registerType(participant, &reason, &plugin, name, data, worker_);
        EXPECT_EQ(ok == 1, reason == PRES_RETURN_OK) << name;
        return reason;
    }
    PRESReturnCode_t unregisterType(const char *name)
    {
        PRESReturnCode_t reason = 0;
        return PRESParticipant_unregisterType(participant, &reason, name, worker_) ? PRES_RETURN_OK : reason;
    }
    const PRESLocalTypeRO *registration(const char *name)
    {
        return reinterpret_cast<const PRESLocalTypeRO *>(PRESParticipant_lookupTypePlugin(participant, name, worker_));
    }
    int32_t v1LocalCount(const VRAKWeakReference &wr)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->typeObjectCursor, &cursor, nullptr, worker_))
            return -1;
        PRESTypeObjectTableRW rw = {-1, -1};
        if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &wr) ||
            !VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) {
            rw.numLocalTopics = -1;
        }
        VRAKCursor_finish(cursor);
        return rw.numLocalTopics;
    }
    bool resolved(const VRAKWeakReference &wr)
    {
        int32_t isResolved = 0;
        return PRESTypeObjectV2Table_isTypeResolved(&participant->typeObjectV2Table, &isResolved, nullptr, &wr,
                                                    worker_) &&
               isResolved == 1;
    }
    VRAKWeakReference topicOf(const char *typeName)
    {
        VRAKWeakReference name, localType;
        EXPECT_TRUE(PRESParticipant_lookupStringWeakReference(participant, nullptr, &name, typeName, worker_));
        EXPECT_TRUE(
            PRESParticipant_lookupLocalTypeWeakReferenceAndIncrementCount(participant, &localType, &name, worker_));
        return localType;
    }
    bool nameKnown(const char *text)
    {
        VRAKWeakReference ref;
        return PRESParticipant_lookupStringWeakReference(participant, nullptr, &ref, text, worker_) == 1;
    }
};

inline bool valid(const VRAKWeakReference &wr)
{
    return wr.manager != nullptr && wr.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

} // namespace localtypetest

#endif /* tests_pres_participant_LocalTypeTestSupport_h */
