#pragma once

// CPlaybackErrors: the texts a playback shows for the SDK's play errors and
// stop codes. No state; any thread.

#include <QString>

class CPlaybackErrors
{
public:
    enum class Outcome {
        Text,     // show the text
        Silent,   // nothing to show
        RangeEnd, // the range was played to its end (the next one follows)
    };

    // An info text of a play error ("UE104", ...) that has a text of its own;
    // false for a null or unknown info text.
    static bool infoText(const char* info, QString* text);
    // A play error by its code.
    static Outcome exceptionText(unsigned int code, QString* text);
    // A stop in the middle of a playback; empty when it is silent.
    static QString midStopText(unsigned int code);
};
