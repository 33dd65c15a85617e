#pragma once

// One registration function per area of routes, each in routes<area>.cpp.
// They run once on the Qt thread before the servers accept anything.

class SimContext;
class SimRouter;
class WsHub;

// /__admin/: failure injection, reset, request journal, data summary, web-socket push.
void registerAdminRoutes(SimRouter &router, SimContext &context);
// "/ws/echo": sends every text frame back, for checking the web-socket side itself.
void registerAdminWsRoutes(WsHub &hub);
// The modules' REST API: organisations, groups, cameras, devices, token refresh,
// permissions, the open platform's record queries, tour schemes; /__admin/session.
void registerPlatformRoutes(SimRouter &router, SimContext &context);
// The cloud-video SDK's video service (/vistrea/v1/...): streams, record search,
// device detail, talk, PTZ, pictures; /__admin/camera faults.
void registerVideoRoutes(SimRouter &router, SimContext &context);
// Update packages (/packages/...), with Range, redirects and faults; /__admin/packages.
void registerUpdateRoutes(SimRouter &router, SimContext &context);
