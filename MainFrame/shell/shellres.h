#pragma once

// Registers the launcher shell's compiled-in resources (they live in static
// parts); any number of calls, GUI thread.
void Shell_InitResources();
void ShellPopups_InitResources();
