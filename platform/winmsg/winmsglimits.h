#pragma once

// How much a process's receiving side holds for its peers. A connection
// that has not yet brought a whole message holds a descriptor; peers that
// open many and send nothing must not starve the others. GUI thread only.
class CWinMsgLimits
{
public:
    int maxPerPeer = 32;      // unfinished connections of one process
    int maxTotal = 256;       // unfinished connections in all
    int idleTimeoutMs = 5000; // an unfinished connection silent this long is dropped
    int backOffMinMs = 50;    // first pause of a listener out of descriptors
    int backOffMaxMs = 1000;  // longest pause

    static CWinMsgLimits current();
    // Lower limits for tests; applies to connections accepted from then on
    // and to the next idle check.
    static void set(const CWinMsgLimits& limits);
};
