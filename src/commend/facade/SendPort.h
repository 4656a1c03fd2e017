/* The message generator's send port over a facade's sender: the generator
 * asks it what a set of destinations accepts and hands it every finished
 * message; the port passes both to the network I/O sender, and answers
 * whether the facade's capture manager records sent traffic.
 *
 * The facade embeds one record, fills it with COMMENDFacadeSendPort_init
 * once its sender exists, and gives &record.port to MIGGenerator_new. The
 * port only reads its record; every thread may send through it.
 *
 * A writer that keeps what a destination accepts with its record of the
 * destination (COMMENDKeptCapability) asks the port again only once the
 * sender's destinations changed, and hands the smallest over a message's
 * destinations (COMMENDMessageCapability) to
 * MIGGenerator_beginMessageContext, which then does not ask the port.
 */
#ifndef commend_facade_SendPort_h
#define commend_facade_SendPort_h

#include <stddef.h>
#include <stdint.h>

#include "mig/generator/Generator.h"
#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioSender;
struct VRAKWeakReference;
struct VRAKWorker;

struct COMMENDFacadeSendPort {
    struct MIGGeneratorSendPort port; /* first: the generator's view */
    struct ORXNetioSender *sender;
};

ORXDllExport void COMMENDFacadeSendPort_init(struct COMMENDFacadeSendPort *port,
                                             struct ORXNetioSender *sender) ORX_NOEXCEPT;

/* What one destination accepts, as the port answered it when the sender's
 * destination epoch was epoch; known 0 (a zero-filled record): not asked
 * yet, or the port could not answer. */
struct COMMENDKeptCapability {
    struct MIGGeneratorCapability capability;
    uint32_t epoch;
    int32_t known;
};

/* The capability of destination, asked of the generator's port (the
 * facade's sender) and kept in *kept; null (and *kept unknown) when the
 * port cannot answer. epoch is the sender's destination epoch
 * (ORXNetioSender_getDestinationEpoch) read before the caller's walk
 * began. */
ORXDllExport const struct MIGGeneratorCapability *
COMMENDKeptCapability_refresh(struct COMMENDKeptCapability *kept, struct MIGGenerator *generator,
                              const struct VRAKWeakReference *destination, uint32_t epoch,
                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The kept capability while the sender's destinations are those of epoch,
 * else COMMENDKeptCapability_refresh. */
static inline const struct MIGGeneratorCapability *
COMMENDKeptCapability_get(struct COMMENDKeptCapability *kept, struct MIGGenerator *generator,
                          const struct VRAKWeakReference *destination, uint32_t epoch,
                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (kept->known && kept->epoch == epoch) return &kept->capability;
    return COMMENDKeptCapability_refresh(kept, generator, destination, epoch, worker);
}

/* What every destination of one message accepts: the smallest size and
 * gather count among them; known 0 once one of them had none. */
struct COMMENDMessageCapability {
    struct MIGGeneratorCapability capability;
    int32_t known;
};

/* A destination of capability destination (null: unknown) joins the
 * message; first: it is the message's first (what the message held before
 * is forgotten). */
static inline void COMMENDMessageCapability_join(struct COMMENDMessageCapability *message,
                                                 const struct MIGGeneratorCapability *destination,
                                                 int32_t first) ORX_NOEXCEPT
{
    if (first) {
        message->known = destination != NULL;
        if (destination != NULL) message->capability = *destination;
        return;
    }
    if (destination == NULL) {
        message->known = 0;
        return;
    }
    if (destination->messageSizeMax < message->capability.messageSizeMax) {
        message->capability.messageSizeMax = destination->messageSizeMax;
    }
    if (destination->gatherBufferCountMax < message->capability.gatherBufferCountMax) {
        message->capability.gatherBufferCountMax = destination->gatherBufferCountMax;
    }
}

/* What the message's destinations accept, for beginMessageContext; null
 * when one was unknown (the generator then asks the port). Read only
 * after a destination joined. */
static inline const struct MIGGeneratorCapability *
COMMENDMessageCapability_of(const struct COMMENDMessageCapability *message) ORX_NOEXCEPT
{
    return message->known ? &message->capability : NULL;
}

ORX_EXTERN_C_END

#endif /* commend_facade_SendPort_h */
