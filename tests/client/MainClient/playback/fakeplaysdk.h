#pragma once

// Scripted stand-ins for the cloud-video SDK and the decoder, for tests of the
// playback engine without a service: every call is recorded as
// "Name(arg, arg, ...)" (texts as they are, pointers as "ptr"/"null"), results
// are set per function, and the test plays the SDK's and the decoder's
// threads by delivering messages, stream blocks and pictures itself.
// Single-threaded use: the engine stays on the test's thread, except while a
// call is held (holdNext): the engine's thread waits inside it, and the test
// may call the SDK until it releases it.

#include <string>
#include <vector>

namespace fakeplay {

void reset();

// Calls in order; count of calls whose text starts with prefix.
std::vector<std::string> calls();
int count(const std::string& prefix);
// The last call whose text starts with prefix ("" when none).
std::string last(const std::string& prefix);
void clearCalls();
// The next call of an SDK function (by name, e.g. "StopPlayBackEx") waits
// inside the SDK until release(); whether a call waits now.
void holdNext(const std::string& function);
bool holding();
void release();

// The result of every later call of a function (by name without its
// prefix, e.g. "StartSearchExtend", "Fast"); SDK calls give 0 and decoder
// calls 1 unless set. results: one result per call, then the last one stays.
void setResult(const std::string& function, int result);
void setResults(const std::string& function, const std::vector<int>& results);
// VistreaSDK_GetLastErrorCode from now on.
void setLastError(int code);
// The device detail text that Data_GetDevDetailInfo hands out.
void setDetail(const std::string& json);

// The session's callbacks, as the SDK's callback thread would call them.
void deliverMessage(unsigned int type, unsigned int code, const char* info = nullptr);
void deliverData(int type, const std::string& bytes);

// The decoder: the next port number, the ports not freed, a picture decoded
// on the newest port (decode callback), a picture shown (display callback),
// the time of the picture on screen (0: none).
int openPorts();
void deliverPicture(int width, int height, unsigned int serial);
void deliverDisplay();
// Bytes of the JPEG that Rendx_GetJPEG hands out (8 unless set).
void setJpegSize(unsigned int bytes);
void setPictureTime(int year, int month, int day, int hour, int minute, int second);
void clearPictureTime();

} // namespace fakeplay
