/*
 * Copies the user and server entries of an XML file into two vectors and decrypts a stored
 * password when asked for it. The constructor runs LoadHistory, and the getters then serve from
 * memory. The file is walked with a cursor: find an element, step into it, read its children's
 * attributes, step out again.
 */
#include "loginhistory.h"

#include "ciphrel.h"
#include "hostconstants.h"
#include "hostpaths.h"
#include "writablepaths.h"
#include "xlogr.h"
#include "xmldoc.h"

#include <openssl/crypto.h>

#include <exception>

namespace {
const size_t kMaxEntries = 50;
} // namespace

CLoginHistory::CLoginHistory()
{
    // An exception from the load is logged and dropped, so the object is still built, with
    // whatever entries were read before the throw.
    try {
        LoadHistory();
    } catch (...) {
        xlogr_Print(5, HostConst::kLogModule, "<%d>\t<%s>,exception", __LINE__, "CLoginHistory::CLoginHistory");
    }
}

const std::string& CLoginHistory::HistoryPath()
{
    static const std::string s_path =
        CWritablePaths::readable(CWritablePaths::Kind::State, GetExeDir() + "/LoginHistory.xml");
    return s_path;
}

bool CLoginHistory::LoadHistory()
{
    m_userList.clear();
    m_serverList.clear();
    const std::string& path = HistoryPath();
    if (!IsFileExist(path.c_str())) {
        xlogr_Print(4, HostConst::kLogModule, "<%d>\t<%s>,history file is not exist, path=%s", __LINE__,
                    "CLoginHistory::LoadHistory", path.c_str());
        return false;
    }
    CXmlDoc doc;
    doc.LoadFromFile(path.c_str());
    // True says only that the file exists: without a "history" element both lists stay empty.
    if (!doc.FindElement("history"))
        return true;
    doc.IntoElement();
    if (doc.FindElement("userlist")) {
        doc.IntoElement();
        while (m_userList.size() < kMaxEntries && doc.FindElement("user")) {
            LoginUserEntry e;
            e.userName = doc.GetAttrib("username");
            e.encryptedPassword = doc.GetAttrib("password");
            e.relativeUrl = doc.GetAttrib("relativeurl");
            e.userType = doc.GetAttrib("usertype");
            e.autoLogin = doc.GetAttrib("autologin");
            m_userList.push_back(std::move(e));
        }
        // Steps back to the level of "history", where serverlist is looked for beside userlist.
        doc.OutOfElement();
    }
    if (doc.FindElement("serverlist")) {
        doc.IntoElement();
        while (m_serverList.size() < kMaxEntries && doc.FindElement("server"))
            m_serverList.push_back(doc.GetAttrib("url"));
    }
    return true;
}

std::string CLoginHistory::GetUserPassword(const std::string& userName) const
{
    for (const LoginUserEntry& e : m_userList) {
        if (e.userName != userName)
            continue;
        if (e.encryptedPassword.empty())
            return std::string();
        char plain[512] = {0};
        DecryptByAES(e.encryptedPassword.data(), static_cast<int>(e.encryptedPassword.size()), nullptr, 0, 0, 0,
                     plain, sizeof plain);
        // Ends the text even when the buffer was filled, so the result has at most 511 characters.
        plain[sizeof plain - 1] = '\0';
        std::string result(plain);
        // Unlike a plain memset, this wipe is not optimized away for a buffer that is about to go
        // out of scope.
        OPENSSL_cleanse(plain, sizeof plain);
        return result;
    }
    return std::string();
}
