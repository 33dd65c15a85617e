/*
 * Gives the program and two modules different tokens, permissions and singletons, then reads them
 * back to see that none shows through in another. The modules are reached through their isoA_ and
 * isoB_ functions, the program's own state directly.
 */
#include "httpclient.h"
#include "moduleglobals.h"

#include <QTest>

#include <cstddef>

extern "C" {
void isoA_setToken(const char *token);
void isoA_token(char *out, size_t size);
void *isoA_client();
void *isoA_settings();
int isoA_permissionCount();
void isoA_allow(int menuId);
void isoB_setToken(const char *token);
void isoB_token(char *out, size_t size);
void *isoB_client();
void *isoB_settings();
int isoB_permissionCount();
void isoB_allow(int menuId);
}

namespace {

QByteArray tokenOf(void (*read)(char *, size_t))
{
    char buf[64];
    // The result is taken up to its NUL, so read must end the text within the 64 bytes.
    read(buf, sizeof buf);
    return QByteArray(buf);
}

} // namespace

// Two module libraries in one process, each with its own copy of the cloud
// client, as two Windows libraries would have.
class TestModuleIsolation : public QObject
{
    Q_OBJECT
private slots:
    void tokensStayApart();
    void singletonsStayApart();
};

void TestModuleIsolation::tokensStayApart()
{
    g_pToken = "program";
    isoA_setToken("token-of-A");
    isoB_setToken("token-of-B");
    // Read only after all three are set: a shared token would show the last one written.
    QCOMPARE(tokenOf(isoA_token), QByteArray("token-of-A"));
    QCOMPARE(tokenOf(isoB_token), QByteArray("token-of-B"));
    QCOMPARE(QByteArray::fromStdString(g_pToken.get()), QByteArray("program"));

    isoA_allow(17);
    QCOMPARE(isoA_permissionCount(), 1);
    QCOMPARE(isoB_permissionCount(), 0);
}

void TestModuleIsolation::singletonsStayApart()
{
    void *a = isoA_client();
    void *b = isoB_client();
    QVERIFY(a && b);
    QVERIFY(a != b);
    // The same pointer again shows that a and b differ by module, not by call.
    QCOMPARE(isoA_client(), a);
    QVERIFY(a != CHttpClient::getInstance());
    QVERIFY(isoA_settings() != isoB_settings());
}

QTEST_GUILESS_MAIN(TestModuleIsolation)
#include "tst_moduleisolation.moc"
