/* A stand-in SDK that exports all entry points but the one named by
   FAKE_OMIT; every function answers 0 so that a binding which called one
   would show it. */
#define EXPORT __attribute__((visibility("default")))

#ifndef FAKE_OMIT_VistreaSDK_SetConfigInfo
/* Builds a library whose only content is its list of exported names, for trying out how a binding
   copes when one of them is absent. Each function sits behind a guard of its own, FAKE_OMIT_
   followed by the function's name, and is left out when that macro is defined. The functions share
   no state and do not call each other, so leaving one out changes nothing else. EXPORT keeps the
   names visible even in a build that hides symbols by default, and being C they are exported
   unmangled. */
EXPORT int VistreaSDK_SetConfigInfo(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_Init
/* Built with FAKE_OMIT_VistreaSDK_Init defined, the library lacks this name alone;
   VistreaSDK_InitLib stays, as the preprocessor compares whole names. */
EXPORT int VistreaSDK_Init(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_InitLib
EXPORT int VistreaSDK_InitLib(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_FiniLib
EXPORT int VistreaSDK_FiniLib(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_Mid_Login
EXPORT int VistreaSDK_Mid_Login(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_AllocSessionEx
EXPORT int VistreaSDK_AllocSessionEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_Data_Free
EXPORT int VistreaSDK_Data_Free(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_SetAccessToken
EXPORT int VistreaSDK_SetAccessToken(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_FreeSession
EXPORT int VistreaSDK_FreeSession(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StartRealPlayEx
EXPORT int VistreaSDK_StartRealPlayEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StopRealPlayEx
EXPORT int VistreaSDK_StopRealPlayEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StopRealPlay
/* A separate entry point from VistreaSDK_StopRealPlayEx, with its own guard: either can be left
   out while the other is still found. */
EXPORT int VistreaSDK_StopRealPlay(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_PlayBackResume
EXPORT int VistreaSDK_PlayBackResume(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_PlayBackPause
EXPORT int VistreaSDK_PlayBackPause(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StopPlayBackEx
EXPORT int VistreaSDK_StopPlayBackEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_SetDataCallBack
EXPORT int VistreaSDK_SetDataCallBack(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StartSearchExtend
EXPORT int VistreaSDK_StartSearchExtend(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StartSearchEx
EXPORT int VistreaSDK_StartSearchEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StartPlayBackEx
EXPORT int VistreaSDK_StartPlayBackEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StartDownloadCloudFile
EXPORT int VistreaSDK_StartDownloadCloudFile(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StopDownloadCloudFile
EXPORT int VistreaSDK_StopDownloadCloudFile(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StartDownloadEx
EXPORT int VistreaSDK_StartDownloadEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StopDownloadEx
EXPORT int VistreaSDK_StopDownloadEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_GetOSDTime
EXPORT int VistreaSDK_GetOSDTime(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_Data_GetDeviceInfo
EXPORT int VistreaSDK_Data_GetDeviceInfo(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_Data_SetAlarmRead
EXPORT int VistreaSDK_Data_SetAlarmRead(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_OpenSound
EXPORT int VistreaSDK_OpenSound(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_CloseSound
EXPORT int VistreaSDK_CloseSound(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_GetVolume
EXPORT int VistreaSDK_GetVolume(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_SetVolume
EXPORT int VistreaSDK_SetVolume(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_SetSessionConfig
EXPORT int VistreaSDK_SetSessionConfig(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StartVoiceTalkEx
EXPORT int VistreaSDK_StartVoiceTalkEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_StopVoiceTalk
EXPORT int VistreaSDK_StopVoiceTalk(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_SetVideoLevel
EXPORT int VistreaSDK_SetVideoLevel(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_PTZCtrlEx
EXPORT int VistreaSDK_PTZCtrlEx(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_DecryptPicture
EXPORT int VistreaSDK_DecryptPicture(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_GetLastErrorCode
/* The empty parameter lists say nothing about how the functions are really called; a lookup by
   name in a C library compares no types, so the names are enough here. */
EXPORT int VistreaSDK_GetLastErrorCode(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_GetLastErrorDesc
EXPORT int VistreaSDK_GetLastErrorDesc(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_Data_GetDevDetailInfo
EXPORT int VistreaSDK_Data_GetDevDetailInfo(void) { return 0; }
#endif
#ifndef FAKE_OMIT_VistreaSDK_SetPlayBackScale
/* A further entry point needs the same three lines, with one spelling in guard and function: if
   the two differ, defining the macro leaves the function in and the library is complete after all. */
EXPORT int VistreaSDK_SetPlayBackScale(void) { return 0; }
#endif
