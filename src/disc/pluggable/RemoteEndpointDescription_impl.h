/* What the endpoint discovery services hand the publication/subscription
 * service for a remote writer or reader: the service's remote endpoint
 * parameter, built from a decoded builtin publication or subscription
 * sample and the origin of the discovery sample.
 *
 * The description borrows from the sample (names, lists, type
 * information): it lives on the caller's stack for one assertion and must
 * not outlive the sample. Only the partition text is the description's own
 * (the sample keeps its partition as a sequence of strings, the service as
 * one text of names joined by commas).
 */
#ifndef disc_pluggable_RemoteEndpointDescription_impl_h
#define disc_pluggable_RemoteEndpointDescription_impl_h

#include <stdint.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/pluggable/DiscoveryOrigin.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

namespace zeph::disc::detail {

struct RemoteWriterDescription {
    PRESPsRemoteWriterParameter parameter;
    char partition[PRES_PS_PARTITION_TEXT_SIZE];
};

struct RemoteReaderDescription {
    PRESPsRemoteReaderParameter parameter;
    char partition[PRES_PS_PARTITION_TEXT_SIZE];
};

/* Why a description could not be built (nullptr: it was). A sample
 * without a parameter record, or whose partition names do not fit the
 * service's partition text, is refused: the service would refuse it
 * anyway, and an announcement is never cut short silently. */
const char *buildRemoteWriterDescription(RemoteWriterDescription *out, const DISCBuiltinTopicPublicationData *sample,
                                         const DISCSampleOrigin *origin) noexcept;
const char *buildRemoteReaderDescription(RemoteReaderDescription *out, const DISCBuiltinTopicSubscriptionData *sample,
                                         const DISCSampleOrigin *origin) noexcept;

/* The number of sequence-number sessions a remote writer needs: one per
 * locator filter (at least one), plus one when it serves topic queries. */
int32_t remoteWriterSessionCount(const PRESPsPublicationParameter *publication) noexcept;

/* Joins the strings of partition with ',' into text (size bytes, NUL
 * included); false when the result does not fit or the sequence is not
 * well formed. An empty sequence gives the empty text. */
bool joinPartitionNames(char *text, uint32_t size, const PRESSequenceString *partition) noexcept;

} // namespace zeph::disc::detail

#endif /* disc_pluggable_RemoteEndpointDescription_impl_h */
