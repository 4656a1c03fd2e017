/* Every allocation failure while an interface tracker is made in each mode
 * (reading the interfaces over rtnetlink, starting its thread), loaned its
 * interface array and deleted: nothing leaks. */
#include "osapi/socket/InterfaceTracker.h"

#include <gtest/gtest.h>

#include <string.h>

#include "osapi/socket/Socket.h"
#include "support/AllocFailureWalk.h"

namespace {

// The walk judges allocations alone, so any event delivered meanwhile is dropped.
void ignoreChange(void *, struct ORXOsapiInterfaceTracker *, const struct ORXOsapiInterfaceTrackerEvent *) {}

TEST(InterfaceTrackerAllocFailure, EveryModeUnwinds)
{
    for (int32_t mode : {ORX_OSAPI_INTERFACE_TRACKER_MODE_POLLING, ORX_OSAPI_INTERFACE_TRACKER_MODE_NOTIFICATION,
                         ORX_OSAPI_INTERFACE_TRACKER_MODE_AUTOMATIC}) {
        SCOPED_TRACE(mode);
        // Each run of the lambda must be a full cycle of its own, from creation to deletion. It
        // returns false when creation failed and true once the cycle ran to its end.
        const allocwalk::Result r = allocwalk::walk([mode] {
            struct ORXOsapiInterfaceTrackerListener listener = {nullptr, ignoreChange};
            struct ORXOsapiInterfaceTrackerProperty p;
            memset(&p, 0, sizeof(p));
            p.addressKind = ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4;
            p.mode = mode;
            p.requiredFlags = 0x01;
            p.pollingPeriodMs = 1500;
            strcpy(p.threadName, "zIfWalk");
            struct ORXOsapiInterfaceTracker *t = ORXOsapiInterfaceTracker_new(&listener, &p);
            // Without a tracker there is nothing to loan or delete here.
            if (t == nullptr) {
                return false;
            }
            struct ORXOsapiSocket_InterfaceDescription *d = nullptr;
            uint32_t n = 0;
            // A refused loan must not be returned, but the tracker still has to be deleted, so a
            // failed loan does not end the run early.
            if (ORXOsapiInterfaceTracker_loanInterfaceArray(t, &d, &n)) {
                ORXOsapiInterfaceTracker_returnInterfaceArrayLoan(t);
            }
            ORXOsapiInterfaceTracker_delete(t);
            return true;
        });
        EXPECT_TRUE(r.completed);
        // A walk that met hardly any allocations would complete without proving much.
        EXPECT_GT(r.failurePoints, 2);
    }
}

} // namespace
