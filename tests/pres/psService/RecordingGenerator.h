/* An event generator for the service's tests that records each posting
 * (its cookie read as Cookie) and refuses from a given posting on. */
#ifndef tests_pres_psService_RecordingGenerator_h
#define tests_pres_psService_RecordingGenerator_h

#include <string.h>

#include <string>
#include <vector>

#include "event/generator/Generator.h"

namespace psrig {

template <typename Cookie>
struct RecordingGenerator {
    ORXEventGenerator parent;
    struct Post {
        ORXNtpTime time;
        ORXNtpTime snooze;
        ORXEventListener *listener;
        Cookie cookie;
        int32_t matching;
        uint32_t entityWord;
        std::string name;
        ORXEventCookie raw;
    };
    std::vector<Post> posts;
    int refuseFrom = -1; /* the posting number from which it refuses */

    RecordingGenerator() noexcept
    {
        memset(&parent, 0, sizeof(parent));
        parent.postEvent = record;
    }

    static int32_t record(ORXEventGenerator *generator, const ORXNtpTime *time, const ORXNtpTime *snooze,
                          ORXEventListener *listener, const ORXEventCookie *cookie, int32_t matching,
                          const ORXEventActivityInfo *info)
    {
        auto *self = reinterpret_cast<RecordingGenerator *>(generator);
        if (self->refuseFrom >= 0 && (int)self->posts.size() >= self->refuseFrom) return 0;
        Post p{*time, *snooze, listener, {}, matching, 0, {}, *cookie};
        memcpy(&p.cookie, cookie->u.bytes, sizeof(p.cookie));
        if (info != nullptr) {
            p.entityWord = info->entityWord;
            if (info->activityResource.resource.format != nullptr) p.name = info->activityResource.resource.format;
        }
        self->posts.push_back(p);
        return 1;
    }
};

} // namespace psrig

#endif /* tests_pres_psService_RecordingGenerator_h */
