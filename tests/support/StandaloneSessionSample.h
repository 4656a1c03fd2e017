/* A session sample made outside a session manager, as a test's double of
 * the history hands one to the code under test: the record, zero-filled
 * (no block parts, no serialized data), and right after it the room where
 * a session sample's block holds the pointer to its serialized-data items,
 * which WriterHistorySessionSample_serializedData reads. */
#ifndef tests_support_StandaloneSessionSample_h
#define tests_support_StandaloneSessionSample_h

#include <stddef.h>

#include "writer_history/session/SessionManager.h"

namespace testsupport {

struct StandaloneSessionSample {
    ZEPH_WriterHistory_Sample sample;
    ZEPH_WriterHistory_SerializedData *itemsPlace;

    /* The sample's items become `items` (null: none), held outside its
     * block. */
    void setItems(ZEPH_WriterHistory_SerializedData *items)
    {
        sample.itemsInBlock = 0;
        itemsPlace = items;
    }
};
static_assert(offsetof(StandaloneSessionSample, itemsPlace) == sizeof(ZEPH_WriterHistory_Sample),
              "the pointer's room follows the record, where a sample without block parts keeps it");

} // namespace testsupport

#endif /* tests_support_StandaloneSessionSample_h */
