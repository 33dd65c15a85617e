#pragma once

// CUserSettings: the one rule for a settings file of an installed program
// (Config.ini, ProxySetting.xml, the host's global_cfg.cfg). The programs
// read and write the user's copy (CWritablePaths::settingsFile); what the
// user changed there stays the user's, and every key the user never set
// follows the installed file, an upgraded one included.
//
// Beside the user's copy lies its record (".<name>.installed"): the
// installed file as the copy last took it. When the installed file differs
// from it, each key is taken anew: a key whose value in the copy is still the
// one the installed file had (or that the copy lacks) takes the installed
// file's new value, or goes when the installed file dropped it; any other key
// is the user's and stays, whatever its shape (lists included). A copy with
// no record (made before this rule, or whose record cannot be read) counts
// every key the installed file has as the installed file's; keys it lacks
// stay. An installed file that cannot be read is not followed and never
// becomes the record. A copy that cannot be read whole (or whose root differs
// from the installed file's) is kept aside ("<name>.bak") and rebuilt from
// the installed file with every value read from it.
//
// The copy and its record change as one step: the new record is written
// beside the old one as pending, then the copy, then the pending record
// replaces the old; a merge cut short at any point is finished or undone by
// the next. Temporary files of processes that died are removed.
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

    // Tells the record that own's key holds value as the program's reading
    // of the installed value installedValue (a default folder resolved):
    // never the user's, it follows a new installed value. Call before writing
    // value. False when own has no record (own is the installed file).
    static bool setDerived(const QString &own, const QString &key, const QString &installedValue,
                           const QString &value);

    // Where the record of own lies.
    static QString recordOf(const QString &own);
};
