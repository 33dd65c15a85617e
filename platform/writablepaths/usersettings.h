#pragma once

// CUserSettings: the one rule for a settings file of an installed program
// (Config.ini, ProxySetting.xml, the host's global_cfg.cfg). The programs
// read and write the user's copy (CWritablePaths::settingsFile); what the
// user changed there stays the user's, and every key the user never set
// follows the installed file, an upgraded one included.
//
// Beside the user's copy lies the installed file as the copy last took it
// (".<name>.installed"). When the installed file differs from it, each key
// is taken anew: a key whose value in the copy is still the one the
// installed file had (or that the copy lacks) takes the installed file's new
// value, or goes when the installed file dropped it; any other key is the
// user's and stays. A copy with no record of its installed file (made before
// this rule) counts the installed file as it is now as its record.
//
// Keys: an INI file's section/key (".ini"); an XML file's root attributes and
// the root's children that hold text only (global_cfg.cfg's elements,
// ProxySetting.xml's attributes).
//
// Any thread.

#include "writablepaths.h"

#include <QString>

class CUserSettings
{
public:
    // The settings file to read and write for the file installed at
    // installedPath: the installed file itself where the program folder is
    // the user's, else the user's copy, brought up to the installed file
    // (once a process).
    static QString file(const QString &installedPath);
    // The same for a program folder's layout, brought up to the installed
    // file at every call.
    static QString file(const CWritablePaths::Layout &layout, const QString &installedPath);

    // Brings own (the user's copy) up to installed, with record (the
    // installed file as own last took it; written anew). True when own is
    // up to date afterwards.
    static bool follow(const QString &installed, const QString &own, const QString &record);

    // Where the record of own lies.
    static QString recordOf(const QString &own);
};
