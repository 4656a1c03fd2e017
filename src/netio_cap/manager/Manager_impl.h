/* What the capture manager's own files (and its tests) share. */
#ifndef netio_cap_manager_Manager_impl_h
#define netio_cap_manager_Manager_impl_h

#include "netio_cap/manager/Manager.h"

/* Closes the file and frees the formatter, queue, semaphore and record of
 * a session whose checkpoint thread has ended or never started. */
void ORXNetioCapManagerSession_delete(struct ORXNetioCapManagerSession *session) noexcept;

#endif /* netio_cap_manager_Manager_impl_h */
