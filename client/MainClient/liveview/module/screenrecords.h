#pragma once

// The records of the custom screens: whose screens (SCREEN_USER_KEY), one
// screen (SCREEN_INFO) and one of its play windows (WND_PLAY_INFO). Value
// types; any thread may copy them.

#include <QString>
#include <QVector>

// Whose screens: the account ("Phone" of the construction string) and its company.
struct SCREEN_USER_KEY
{
    QString userName;
    int companyId = 0;

    bool operator<(const SCREEN_USER_KEY &other) const
    {
        const int byName = QString::compare(userName, other.userName, Qt::CaseSensitive);
        return byName != 0 ? byName < 0 : companyId < other.companyId;
    }
    bool operator==(const SCREEN_USER_KEY &other) const
    {
        return userName == other.userName && companyId == other.companyId;
    }
};

// One play window of a screen: its grid index, the camera id and the tree the
// camera was opened from (1 organisations, 2 groups; other values kept as they are).
struct WND_PLAY_INFO
{
    int wndIndex = -1;
    int chanId = -1;
    int playOrgGrp = -1;
};

struct SCREEN_INFO
{
    QString name;
    QVector<WND_PLAY_INFO> m_vecWndPlayInfo;
    QString layout;
    int uniqueId = 1; // process-wide; never written to the file
};
