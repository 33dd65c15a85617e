// Helper process of tst_winmsgreceiver: a peer that opens connections to a
// window's socket and sends nothing more, or one that sends one message on
// request.
//
//   winmsg_flood hold PATH COUNT [HEX]
//       waits for a line on standard input, opens COUNT connections to the socket PATH, writes the bytes HEX on
//       each, prints "open N" (N connected); then for each line "live" on
//       standard input prints "live L", L the connections the receiver has
//       not closed. Ends when standard input closes.
//   winmsg_flood send HWND MESSAGE WPARAM LPARAM
//       waits for a line on standard input, sends the message (3 s time-out)
//       and prints "result R"; exit 0 when answered, 3 when not.

#include "winmsg.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

int openConnection(const char* path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN) // a full backlog: the receiver is busy accepting
            return -1;
        usleep(5000);
    }
    return -1;
}

int hold(const char* path, int count, const QByteArray& bytes)
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    const rlim_t wanted = rlim_t(count) + 64;
    if (lim.rlim_cur < wanted) {
        lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? wanted : qMin(wanted, lim.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    char line[64];
    if (!fgets(line, sizeof line, stdin))
        return 2;
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = openConnection(path);
        if (fd < 0)
            break;
        if (!bytes.isEmpty())
            (void)::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        fds.push_back(pollfd{fd, POLLIN, 0});
    }
    printf("open %d\n", int(fds.size()));
    fflush(stdout);

    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "live", 4) != 0)
            continue;
        for (pollfd& p : fds)
            p.revents = 0;
        ::poll(fds.data(), nfds_t(fds.size()), 0);
        int live = 0;
        for (const pollfd& p : fds)
            live += p.revents == 0 ? 1 : 0; // closed by the receiver: readable at end of stream
        printf("live %d\n", live);
        fflush(stdout);
    }
    return 0;
}

int sendOne(char** argv)
{
    char line[64];
    if (!fgets(line, sizeof line, stdin))
        return 2;
    LRESULT result = 0;
    const BOOL ok = SendMessageTimeout(HWND(strtoull(argv[2], nullptr, 10)), UINT(strtoul(argv[3], nullptr, 10)),
                                       WPARAM(strtoull(argv[4], nullptr, 10)), LPARAM(strtoll(argv[5], nullptr, 10)),
                                       SMTO_NORMAL, 3000, &result);
    printf("result %lld\n", static_cast<long long>(result));
    fflush(stdout);
    return ok ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && strcmp(argv[1], "hold") == 0)
        return hold(argv[2], atoi(argv[3]), argc > 4 ? QByteArray::fromHex(argv[4]) : QByteArray());
    if (argc == 6 && strcmp(argv[1], "send") == 0)
        return sendOne(argv);
    fprintf(stderr, "usage: winmsg_flood hold PATH COUNT [HEX] | send HWND MESSAGE WPARAM LPARAM\n");
    return 2;
}
