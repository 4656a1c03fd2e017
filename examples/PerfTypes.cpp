/* zephc_perf's types (PerfTypes.h), expanded by the engine. */
#include "PerfTypes.h"

ZEPHC_DEFINE_TOPIC_TYPE(examples_PerfSample, "PerfSample", ZEPHC_EXTENSIBILITY_FINAL)
