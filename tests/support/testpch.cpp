// The target that compiles testpch.h for every test (cmake/TavloTargets.cmake).
