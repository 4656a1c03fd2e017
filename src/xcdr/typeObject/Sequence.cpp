/* The typed sequence has no code of its own: each instantiation defines its
 * operations from SequenceTemplate.h in the module that owns the element
 * type. This unit keeps both headers compiling on their own. */
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/SequenceTemplate.h"
#include "xcdr/typeObject/TypeAllocationParams.h"
