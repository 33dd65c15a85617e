#pragma once

// Registers the sign-in's compiled-in resources (forms' images, the window
// icon ":/MainFrame.ico", the loading animation) and the launcher's pop-up
// images it uses; any number of calls, GUI thread.
void Login_InitResources();
