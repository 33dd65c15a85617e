#pragma once

class SimContext;
class SimLan;
class SimRouter;
class SimSession;
namespace httplib {
struct Request;
struct Response;
}

// /__admin/lan: the simulated LAN's devices and their addresses; arrive,
// leave, change and mode switches for tests.
void registerLanRoutes(SimRouter &router, SimContext &context, SimLan &lan);

// The open platform's detail of a whole device (POST /api/device/detail
// without "cameraNo", as the LAN device cards ask): its capability items
// ("supportExtShort") from the LAN data, for an access token the session
// issued. False, answering nothing, for a camera's detail (with "cameraNo").
bool answerLanDeviceDetail(const httplib::Request &req, httplib::Response &res, const SimSession &session);
