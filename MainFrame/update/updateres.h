#pragma once

// Registers the pictures of the update windows; any number of times.
void UpdateWnds_InitResources();
