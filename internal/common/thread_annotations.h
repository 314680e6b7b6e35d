// Clang's thread-safety attributes under short names; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define BRIVEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BRIVEL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) BRIVEL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY BRIVEL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) BRIVEL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) BRIVEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) BRIVEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) BRIVEL_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) BRIVEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) BRIVEL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) BRIVEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) BRIVEL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) BRIVEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS BRIVEL_THREAD_ANNOTATION(no_thread_safety_analysis)
