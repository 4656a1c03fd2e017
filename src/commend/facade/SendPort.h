/* The message generator's send port over a facade's sender: the generator
 * asks it what a set of destinations accepts and hands it every finished
 * message; the port passes both to the network I/O sender, and answers
 * whether the facade's capture manager records sent traffic.
 *
 * The facade embeds one record, fills it with COMMENDFacadeSendPort_init
 * once its sender exists, and gives &record.port to MIGGenerator_new. The
 * port only reads its record; every thread may send through it.
 */
#ifndef commend_facade_SendPort_h
#define commend_facade_SendPort_h

#include "mig/generator/Generator.h"
#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioSender;

struct COMMENDFacadeSendPort {
    struct MIGGeneratorSendPort port; /* first: the generator's view */
    struct ORXNetioSender *sender;
};

ORXDllExport void COMMENDFacadeSendPort_init(struct COMMENDFacadeSendPort *port,
                                             struct ORXNetioSender *sender) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_facade_SendPort_h */
