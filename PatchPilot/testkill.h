#pragma once

// Test-only: lets a test end this process with SIGKILL at a chosen place of an
// update, to show that an interrupted update recovers. Set
// PATCHPILOT_TEST_KILL="<step>:<n>" (steps "download", "unpack", "staging",
// "swap", "version"); the process kills itself when that step reaches its
// n-th point (from 0). Without the variable every call is a no-op.

class CTestKill
{
public:
    // One point of a step; any thread.
    static void point(const char *step);
};
