/* zephc_perf's types (PerfTypes.h), expanded by the engine. */
#include "PerfTypes.h"

ZEPHC_DEFINE_TOPIC_TYPE(examples_PerfSample, "PerfSample", ZEPHC_EXTENSIBILITY_FINAL)
ZEPHC_DEFINE_TOPIC_TYPE(examples_PerfLargeSample, "PerfLargeSample", ZEPHC_EXTENSIBILITY_FINAL)
ZEPHC_DEFINE_KEYED_TOPIC_TYPE(examples_KeyedSeq, "KeyedSeq", ZEPHC_EXTENSIBILITY_FINAL)
