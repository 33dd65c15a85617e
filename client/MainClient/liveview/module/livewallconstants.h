#pragma once

// Numbers and fixed texts of the live-view module.

namespace LiveWallConstants {

constexpr int kPlayWndCount = 25;          // play windows 0 to 24
constexpr int kStopPlayTimeOutMs = 600000; // streams stop this long after the view was hidden
constexpr int kTourPageMs = 40000;
constexpr int kToolBarHandleWidth = 44;
constexpr int kToolBarHandleHeight = 30;
constexpr int kHandleZoneHeight = 50;      // the cursor this close to the bottom brings the handle
constexpr int kScreenLimit = 9;            // stored custom screens
constexpr int kRenameTipMs = 1000;
constexpr int kMaximizedRestoreWidth = 1360;
constexpr int kMaximizedRestoreHeight = 768;
constexpr int kSnapshotMenuId = 15;
constexpr int kRenameMenuId = 17;
constexpr int kExitInvalidParentWnd = 3;         // process exit code when the host window is gone
constexpr int kPanelMarksWaitMs = 3000;    // the panel's playing marks wait this long at most for windows' first pictures
constexpr int kPanelMarksWaitStepMs = 50;

// The customer-service line named by the screen-limit notice.
constexpr char kServicePhone[] = "400-000-0000";

} // namespace LiveWallConstants
