/* The simulated sample loss of a local reader, a test aid configured by
 * property. A value is a mode letter ('R' random, 'D' deterministic), in the
 * extended format a unit letter ('S' samples, 'F' fragments), then decimal
 * numbers, each element separated from the next by exactly one character:
 *   simple   "dds.data_reader.loss_percentage":          M:pct:lastSn:duration
 *   extended "dds.data_reader.loss_percentage_extended": M:U:pct:firstSn:lastSn:firstFrag:lastFrag:duration
 * The result is the protocol reader's loss kind (0 random samples, 1 random
 * fragments, 2 deterministic samples, 3 deterministic fragments) and its
 * 64-bit loss setting: bits 0-7 percentage (at most 100), 8-15 duration,
 * 16-23 first and 24-31 last lost fragment (at most 255; 255 unset), 32-47
 * first and 48-63 last lost sequence number (at most 0xFFFF; 0xFFFF unset).
 *
 * Pure computation; any thread.
 */
#ifndef pres_psService_PsLossPercentage_h
#define pres_psService_PsLossPercentage_h

#include <stdint.h>

#include "log/Export.h"

#define PRES_PS_LOSS_PERCENTAGE_EXTENDED_PROPERTY "dds.data_reader.loss_percentage_extended"
#define PRES_PS_LOSS_PERCENTAGE_PROPERTY "dds.data_reader.loss_percentage"
#define PRES_PS_STATELESS_READER_LOSS_PERCENTAGE_PROPERTY "dds.participant.stateless_data_reader.loss_percentage"

ORX_EXTERN_C_BEGIN

struct COMMENDLocalReaderProperty;
struct PRESSequenceProperty;
struct VRAKWorker;

/* Sets readerProperty's lossKind and lossSettings from the endpoint's
 * properties (either list may be null). Both start at 0 (no loss) and stay
 * so when no value is given or the value is invalid (logged; never a
 * failure of the caller). Unlike a parser that steps over one character
 * after each number whatever it is, the value is read by a bounded
 * tokenizer: a value that ends where a separator or number is due is
 * refused with the format message instead of being read past its end. */
ORXDllExport void PRESLocalEndpoint_getLossPercentage(const struct PRESSequenceProperty *endpointProperties,
                                                      const struct PRESSequenceProperty *participantProperties,
                                                      struct COMMENDLocalReaderProperty *readerProperty,
                                                      uint32_t objectId, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsLossPercentage_h */
