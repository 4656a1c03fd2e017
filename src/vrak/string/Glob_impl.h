/* What the glob matcher shares with its tests: the count of its steps. */
#ifndef vrak_string_Glob_impl_h
#define vrak_string_Glob_impl_h

#include <stdint.h>

#include <atomic>

namespace zeph::vrak::detail {

/* Test-only count of the steps VRAKString_fnmatch takes: one for each
 * pattern token it tries against the text, backtracking included. Null
 * (always, outside tests) counts nothing; a test that alone matches points
 * it at its own counter to compare the work of two text lengths, which no
 * machine's speed changes. */
extern std::atomic<uint64_t *> globStepCounter;

} // namespace zeph::vrak::detail

#endif /* vrak_string_Glob_impl_h */
