#pragma once

class SimContext;
class SimLan;
class SimRouter;

// /__admin/lan: the simulated LAN's devices and their addresses; arrive,
// leave, change and mode switches for tests.
void registerLanRoutes(SimRouter &router, SimContext &context, SimLan &lan);
