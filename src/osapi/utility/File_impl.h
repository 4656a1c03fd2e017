/* What the file and environment parts of the utility module share. */
#ifndef osapi_utility_File_impl_h
#define osapi_utility_File_impl_h

namespace zeph::detail {

/* Removes the file, symbolic link or directory tree at path without ever
 * following a symbolic link (every level is opened relative to its parent
 * with O_NOFOLLOW). Returns 1, or 0 with errno set and *failedName (when not
 * null) pointing at a static-per-thread copy of the entry that failed. A
 * missing path gives 1. */
int removeTree(const char *path, const char **failedName) noexcept;

} // namespace zeph::detail

#endif /* osapi_utility_File_impl_h */
