#pragma once

// Free functions every client-side deliverable needs: where its own files lie,
// path checks, folder creation, an INI writer and the decryption of the short
// texts the platform delivers encrypted. Texts are 8-bit strings in the local
// code page. Stateless: any thread may call them.

#include "aestext.h" // DecryptAesText, kept here for the callers of these functions

#include <string>

// Folder of the program or library whose code makes the call, with its
// trailing "/"; empty when it cannot be found.
std::string GetModulePath();

// False for a null or missing path; with fileOnly set, false for a folder too.
bool IsPathExist(const char* path, bool fileOnly);

// Creates every missing folder on the path. A last component holding a "."
// is taken for a file name and not created. True when the path exists
// afterwards.
bool CreateMultiDir(const char* path);

// Writes key=value into [section] of the INI file GetModulePath() + fileName
// (the user's copy of it where the program folder is not the user's to write,
// writablepaths.h), keeping every other line. A null value writes an empty value; nothing
// happens when section, key or fileName is null.
void WriteIniValue(const char* section, const char* key, const char* value, const char* fileName);

// This computer's first local IPv4 address whose first octet equals the first
// octet of hint (a dotted address, or just its first number); empty when none.
std::string GetParityInform_IP(const std::string& hint);

// mac: the first network adapter's hardware address, six lower-case hex pairs
// joined by ":" (loopback and all-zero addresses skipped), empty when there is
// none. ip is in and out: its text before the first "." is the hint, and the
// local address of the same first octet (GetParityInform_IP) is appended.
void GetLocalIpAndMac(std::string& ip, std::string& mac);
