/* The service's protocol listener records, its message encode and decode
 * listeners, and the order of its pending sent key material list.
 *
 * The reader-side handlers are in PsReaderSampleListener.cpp,
 * PsReaderActivityListener.cpp and (virtual heartbeats)
 * PsReaderRemoteWriter.cpp; the writer-side ones in
 * PsWriterSampleListener.cpp, PsWriterSampleLoan.cpp,
 * PsWriterSerialization.cpp, PsWriterDestinations.cpp,
 * PsWriterInfoList.cpp, PsWriterRemoteReaderAck.cpp and
 * PsWriterActivityListener.cpp; the message encode and decode listeners
 * in PsMatchSecurity.cpp.
 *
 * Threads: the records are filled once by construction and only read
 * afterwards.
 */
#include <string.h>

#include "pres/psService/endpointOps/PsMatchSecurity.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/events/PsWriterDestinations.h"
#include "pres/psService/events/PsWriterInfoList.h"
#include "pres/psService/events/PsWriterRemoteReaderAck.h"
#include "pres/psService/events/PsWriterSerialization.h"
#include "pres/psService/records/PsWriterListeners_impl.h"

namespace {

// Every callback here receives the service back as its user data, stored as a raw pointer, so the
// records are usable only as long as the service lives at that address.
void fillReaderListeners(PRESPsServiceProtocolListeners &l, void *service) noexcept
{
    namespace rd = zeph::pres::detail;
    // The braces fill the record by position, with the user data last. The order must follow the
    // field order of the record's declaration: two handlers of the same signature could be swapped
    // without a compile error.
    l.readerSample = {
        rd::readerSampleListenerOnNewData,    rd::readerSampleListenerOnLostData,
        rd::readerSampleListenerOnCommitData, rd::readerSampleListenerOnGetFreeCount,
        rd::readerSampleListenerOnGetAppAck,  rd::readerSampleListenerOnAppAckConf,
        rd::readerSampleListenerOnHbVirtual,  service,
    };
    // Clearing the whole record first leaves each callback that is not set below null. Samples on
    // this path have only the new-data handler, so the order matters: a memset after the
    // assignments would wipe them.
    memset(&l.anonymousReaderSample, 0, sizeof(l.anonymousReaderSample));
    l.anonymousReaderSample.onNewData = rd::readerSampleListenerOnNewDataAnon;
    l.anonymousReaderSample.userData = service;
    l.readerActivity = {
        rd::readerActivityListenerOnRemoteWriterInactive,
        rd::readerActivityListenerOnRemoteWriterActive,
        rd::readerActivityListenerOnStateRequest,
        rd::readerActivityListenerOnFirstHeartbeat,
        service,
    };
}

void fillWriterListeners(PRESPsServiceProtocolListeners &l, void *service) noexcept
{
    namespace wd = zeph::pres::detail;
    // Positional like the reader records, and it mixes handlers from the detail namespace with
    // PRESPsService_ functions. A callback added to the record's type needs its entry at the same
    // place here, before the user data.
    l.writerSample = {
        wd::writerSampleListenerOnDataRequest,
        wd::writerSampleListenerOnDataLoanFinish,
        wd::writerSampleListenerOnFirstUnackedSnChange,
        PRESPsService_writerSampleListenerOnFirstUnackedSnChangeByRemoteReader,
        wd::writerSampleListenerOnBeAsynchPubCompleted,
        wd::writerSampleListenerOnFirstNonElapsedSnUpdate,
        wd::writerSampleListenerOnKeepDurationChange,
        PRESPsService_writerSampleListenerOnSerializeSample,
        PRESPsService_writerSampleListenerOnReturnSerializationBuffer,
        PRESPsService_writerSampleListenerOnDestinationUnreachable,
        wd::writerSampleListenerOnSendWindowChange,
        wd::writerSampleListenerOnQueueUpdate,
        wd::writerSampleListenerOnAppAck,
        PRESPsService_writerSampleListenerOnWriterInfoListRequest,
        service,
    };
    l.writerActivity = {
        wd::writerActivityListenerOnRemoteReaderInactive,
        wd::writerActivityListenerOnRemoteReaderActive,
        wd::writerActivityListenerOnStateRequest,
        wd::writerActivityListenerOnRemoteReaderAckModeChanged,
        service,
    };
    /* ---- Writer-side listeners (PsWriterDestinations.h) ---- */
    l.writerStatus = {PRESPsService_writerStatusListenerOnNewWriterLocatorPair,
                      PRESPsService_writerStatusListenerOnDeletedWriterLocatorPair, service};
    /* ---- end ---- */
}

} // namespace

// Writes into the records embedded in the service's core, not into copies. installMessageListeners
// later hands out the addresses of encode and decode, so this has to run before messages can reach
// them.
void zeph::pres::detail::fillProtocolListeners(PRESPsService *service) noexcept
{
    PRESPsServiceProtocolListeners &l = service->core.protocolListeners;
    fillReaderListeners(l, service);
    fillWriterListeners(l, service);
    l.encode = {PRESPsService_forwardEncode, service};
    l.decode = {PRESPsService_forwardDecode, service};
}

void PRESPsService_fillProtocolListeners(struct PRESPsService *service) noexcept
{
    zeph::pres::detail::fillProtocolListeners(service);
}

// Offers the service's encode and decode records to the facade's generator and interpreter. Each
// side is handled on its own, so one may be installed while the other is absent or already taken.
void zeph::pres::detail::installMessageListeners(PRESPsService *service) noexcept
{
    PRESPsServiceCore &core = service->core;
    COMMENDFacade *facade = core.facade;
    if (!core.securityEnabled || facade == nullptr) return;
    // The first one to claim the slot keeps it. If service A has set the encoder, service B finds
    // it non-null and changes nothing, and B's installedEncoder stays null. A repeated call for A
    // is likewise a no-op.
    if (facade->generator != nullptr && facade->generator->property.securityEncoder == nullptr) {
        facade->generator->property.securityEncoder = &core.protocolListeners.encode;
        // Remembers what this service put in place, so that removal can tell its own record from
        // another's.
        core.installedEncoder = &core.protocolListeners.encode;
    }
    if (facade->interpreter != nullptr && facade->interpreter->property.securityDecoder == nullptr) {
        facade->interpreter->property.securityDecoder = &core.protocolListeners.decode;
        core.installedDecoder = &core.protocolListeners.decode;
    }
}

// Undoes installMessageListeners without looking at securityEnabled; what was installed decides.
// It must run before the service's memory goes away, because the facade's properties point into
// it.
void zeph::pres::detail::removeMessageListeners(PRESPsService *service) noexcept
{
    PRESPsServiceCore &core = service->core;
    COMMENDFacade *facade = core.facade;
    if (facade == nullptr) return;
    // The slot is cleared only while it still holds this service's record, so an encoder set by
    // someone else survives.
    if (core.installedEncoder != nullptr && facade->generator != nullptr &&
        facade->generator->property.securityEncoder == core.installedEncoder) {
        facade->generator->property.securityEncoder = nullptr;
    }
    if (core.installedDecoder != nullptr && facade->interpreter != nullptr &&
        facade->interpreter->property.securityDecoder == core.installedDecoder) {
        facade->interpreter->property.securityDecoder = nullptr;
    }
    // Forgetting both pointers makes a second removal do nothing.
    core.installedEncoder = nullptr;
    core.installedDecoder = nullptr;
}
