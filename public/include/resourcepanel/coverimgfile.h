#pragma once

// The cover picture file of a camera channel: one JPEG per channel under
// "<program folder>/KVF/CoverImg" (its place among the user's data when the
// program folder is not the user's, writablepaths.h). Every reader and writer of covers (the
// camera cards and rows, the live play engine) names the file through this
// class, so all of them agree on it.
//
// The name is built from the device serial and the channel number. The serial
// keeps only letters, digits and '-'; every other byte is written as "%XX",
// so no serial can reach outside the folder and two serials never share a
// name; '_' separates serial and channel ("X1"+1 -> X1_1.jpg, "X"+11 -> X_11.jpg).
// Any thread may call.

#include <QString>

#include <string>

// The meta-type name under which an 8-bit standard string travels in queued
// signals, as in UpdateCoverImgTmpSig(string, int).
typedef std::string string;

class CCoverImgFile
{
public:
    // "<program folder>/KVF/CoverImg" or its place, with '/' separators.
    static QString folder();
    // The cover file of one channel inside folder().
    static QString filePath(const std::string &deviceSerial, int channelNo);
    // The file-name stem of a serial (see above); also for snapshot and
    // recording names that carry a serial.
    static QString safeSerial(const std::string &deviceSerial);
    // Whether the file at path holds a picture: its header is read, not the
    // whole picture. A disk read: off the GUI thread (the test build aborts
    // one made on it).
    static bool holdsPicture(const QString &path);
    // Registers std::string with Qt's meta-types as "string" and "std::string" (idempotent).
    static void registerMetaTypes();
};
