#pragma once

#include <QString>

class SimRouter;

// Test knobs of the tour routes. "/__admin/tour/checkstatus" with
// {"deviceSerial", "channelNo", "status"} makes the camera check report that
// status for the camera (any integer: 1 gone, 3 hidden, others unknown);
// {"clear": true} drops every such status. Any thread may call.
void registerTourKnobRoutes(SimRouter &router);
// The status a test set for the camera, or fallback.
int tourCheckStatus(const QString &deviceSerial, int channelNo, int fallback);
