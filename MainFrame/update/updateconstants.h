#pragma once

// Texts of the update windows where the system's package manager, not the
// launcher, updates the program folder (writablepaths.h: a system package's
// folder, or one the user may not write).

namespace updateui {

// The update manager's title over the launcher's row, and the rows' tool tip.
inline constexpr char kSystemUpdateNote[] = "客户端由系统的软件包管理器更新";
// The line under the new-version prompt's button and the update log's button.
inline constexpr char kSystemUpdateHint[] = "请用系统的软件包管理器更新到新版本";
// The update buttons of the manager's rows, which cannot be clicked.
inline constexpr char kSystemUpdateButton[] = "系统更新";

} // namespace updateui
