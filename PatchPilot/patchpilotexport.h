/*
 * Makes marked symbols visible outside the library while it is built.
 */
#pragma once

#if defined(PATCHPILOT_LIBRARY)
#define PATCHPILOT_EXPORT __attribute__((visibility("default")))
#else
#define PATCHPILOT_EXPORT
#endif
