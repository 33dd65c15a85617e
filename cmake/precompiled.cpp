// The source of the targets that compile precompiled.h (cmake/TavloTargets.cmake).
