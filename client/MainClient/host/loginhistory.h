#pragma once

// CLoginHistory: the host's read-only copy of LoginHistory.xml beside its
// program (accounts and server addresses). Loaded once when built. Passwords
// stay encrypted in memory; GetUserPassword decrypts one on request. GUI
// thread only.

#include <string>
#include <vector>

struct LoginUserEntry
{
    std::string userName;
    std::string encryptedPassword; // as the file holds it
    std::string relativeUrl;
    std::string userType;
    std::string autoLogin;
};

class CLoginHistory
{
public:
    CLoginHistory();

    // Reads the file: at most 50 users and 50 servers, in file order. False
    // when the file does not exist.
    bool LoadHistory();

    const std::vector<LoginUserEntry>& GetUserList() const { return m_userList; }
    const std::vector<std::string>& GetServerList() const { return m_serverList; }
    // The plain password of the first entry with that user name; empty when
    // there is none or it cannot be decrypted. The caller should not keep it.
    std::string GetUserPassword(const std::string& userName) const;

    // <program folder>/LoginHistory.xml, computed once per process.
    static const std::string& HistoryPath();

private:
    int m_nLoginType = 1;
    std::vector<LoginUserEntry> m_userList;
    std::vector<std::string> m_serverList;
};
