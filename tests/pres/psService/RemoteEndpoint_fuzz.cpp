/* Fuzz target: announcements of remote writers and readers asserted,
 * re-asserted and removed in the service.
 *
 * The input is a list of steps of 8 octets: the step kind (bit 0-1: assert
 * through the slot, assert without link-by-event, assert counting no group
 * use, remove the row), the GUID (one of eight: writers, readers, group
 * endpoints, builtin ones and one of neither role), the session count, the
 * unicast locator count, the locator filter count and length, the content
 * filter's expression length, and a value for sequence numbers, strength and times.
 * Counts run from below zero to past their limits. After every step the
 * world checks itself: a refused new endpoint has no row, the user counts
 * match the rows, a writer row never holds more sessions than its capacity
 * and never grows it. Each input starts from a fresh participant. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PsRemoteEndpointFixture.h"
#include "support/Fuzz.h"

namespace {

const MIGRtpsGuid GUIDS[8] = {
    {1, 2, 3, 0x102}, {1, 2, 3, 0x207}, {1, 2, 3, 0x30C}, {1, 2, 3, 0x40D},
    {1, 2, 3, 0x1C2}, {1, 2, 3, 0x1C7}, {1, 2, 3, 0x101}, {4, 5, 6, 0x504},
};

class World : public RemoteEndpointTest {
public:
    void TestBody() override {}

    void run(const uint8_t *data, size_t size)
    {
        SetUp();
        if (!start()) std::abort();
        PRESLog_g_instrumentationMask = 0;
        for (size_t at = 0; at + 8 <= size; at += 8) step(data + at);
        TearDown();
    }

private:
    void step(const uint8_t *s)
    {
        const MIGRtpsGuid &guid = GUIDS[s[1] & 7];
        const int32_t kind = PRESPsService_remoteEndpointKind(guid.objectId);
        const int32_t table = kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_SERVICE_TABLE_REMOTE_WRITER
                                                                 : PRES_PS_SERVICE_TABLE_REMOTE_READER;
        if ((s[0] & 3) == 3) {
            if (kind != PRES_PS_REMOTE_KIND_NONE) (void)removeRow(table, guid);
            check();
            return;
        }
        PRESPsServiceRemoteWriterRW before;
        const bool known = kind == PRES_PS_REMOTE_KIND_WRITER && readRow(table, guid, &before);
        Writer w(1);
        Reader r;
        const int32_t sessions = (int32_t)(int8_t)s[2] % (PRES_PS_REMOTE_WRITER_SESSION_MAX + 4);
        std::vector<VRAKSequenceNumber> sns((size_t)(sessions > 0 ? sessions : 0), VRAKSequenceNumber{0, s[7]});
        w.p.sessionCount = sessions;
        w.p.sessionSns = sns.empty() ? nullptr : sns.data();
        w.p.strength = s[7];
        w.p.lifespan = {s[7] & 3, 0};
        w.setFilters((int32_t)(int8_t)s[4] % 5, s[7]);
        if ((s[0] & 4) && w.p.locatorFilters.count > 0) { /* real bytes, possibly past the pool's buffers */
            w.filters.resize(w.filters.size() + (size_t)s[5] * 64u, s[7]);
            w.p.locatorFilters.data = w.filters.data();
            w.p.locatorFilters.length = (uint32_t)w.filters.size();
        }
        PRESPsRemoteEndpointParameter &e = kind == PRES_PS_REMOTE_KIND_READER ? r.p.endpoint : w.p.endpoint;
        e.unicastLocator.count = (int32_t)(int8_t)s[3] % 20;
        e.deadlinePeriod = {s[7] & 1, 0};
        /* Expressions of up to 4 kB: some past the pool's buffers. */
        if (s[6] & 1) r.setFilter(std::string((size_t)s[6] * ((s[6] & 2) ? 16u : 1u), 'x').c_str());
        /* Pooled parts at and past their pools: user data, properties,
         * data tags, entity names; and the instance-state companion. */
        std::vector<uint8_t> user((size_t)(s[5] & 63), s[7]);
        const PRESSequenceOctet userData = {(uint32_t)user.size(), (uint32_t)user.size(),
                                            user.empty() ? nullptr : user.data()};
        e.userData = &userData;
        std::vector<PRESProperty> items((size_t)(s[4] & 7), PRESProperty{(char *)"name", (char *)"value", 1});
        const PRESSequenceProperty list = {
            (uint32_t)items.size(), (uint32_t)items.size(), items.empty() ? nullptr : items.data(), 0, 0, nullptr};
        e.propertyList = &list;
        e.dataTags = (s[0] & 16) ? &list : nullptr;
        const std::string name((size_t)s[6] + (size_t)(s[5] & 1) * 100u, 'n');
        e.entityName = (s[0] & 32) ? name.c_str() : nullptr;
        e.instanceStateConsistency = (s[0] & 8) ? 1 : 0;
        e.groupOid = (s[0] & 64) ? 0x00000109u : 0x00000108u;
        r.p.minimumSeparation = {0, s[7]};
        r.p.dispatchStamp = s[7];
        const void *parameter = kind == PRES_PS_REMOTE_KIND_READER ? (const void *)&r.p : (const void *)&w.p;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t ok = (s[0] & 3) == 0
                               ? PRESPsService_assertRemoteEndpoint(service_, &reason, &guid, parameter, worker_)
                               : assertEndpoint(guid, parameter, &reason, (s[0] & 3) == 1 ? 0 : 1, (s[0] & 3) == 2);
        zephFuzzCheck(ok == 1 || reason != PRES_RETURN_OK);
        if (kind == PRES_PS_REMOTE_KIND_WRITER) {
            PRESPsServiceRemoteWriterRW after;
            const bool row = readRow(table, guid, &after);
            zephFuzzCheck(known || row == (ok == 1));
            if (row) zephFuzzCheck(after.sessionCount >= 1 && after.sessionCount <= after.sessionCapacity);
            if (known) zephFuzzCheck(row && after.sessionCapacity == before.sessionCapacity);
            if (known && ok == 0 && sessions > before.sessionCapacity) {
                zephFuzzCheck(memcmp(&before, &after, sizeof(before)) == 0);
            }
        }
        check();
        recorder_.posts.clear();
    }

    /* The user counts follow the rows. */
    void check()
    {
        int32_t writers = 0, readers = 0;
        for (const MIGRtpsGuid &g : GUIDS) {
            if (!PRESPsService_isUserRemoteEndpoint(g.objectId)) continue;
            const int32_t kind = PRESPsService_remoteEndpointKind(g.objectId);
            if (kind == PRES_PS_REMOTE_KIND_WRITER) {
                PRESPsServiceRemoteWriterRW rw;
                writers += readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, g, &rw) ? 1 : 0;
            } else if (kind == PRES_PS_REMOTE_KIND_READER) {
                PRESPsServiceRemoteReaderRW rw;
                readers += readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, g, &rw) ? 1 : 0;
            }
        }
        for (int i = 0; i < 4; ++i) cleanup();
        zephFuzzCheck(service_->core.remoteUserWriterCount == writers);
        zephFuzzCheck(service_->core.remoteUserReaderCount == readers);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8 || size > 8 * 64) return 0;
    World world;
    world.run(data, size);
    return 0;
}
