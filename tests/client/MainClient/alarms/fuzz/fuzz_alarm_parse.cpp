// libFuzzer target: the alarm list reply parser must take any bytes without
// crashing, and a parse that fails must leave the page numbers alone.

#include "alarmmsgparser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ALARM_INFO_STRUCT> records;
    int cur = 7, pages = 8;
    quint64 total = 9;
    if (!CAlarmMsgParser::ParseList(text, records, cur, pages, total) && (cur != 7 || pages != 8 || total != 9))
        std::abort();
    for (const ALARM_INFO_STRUCT& r : records)
        (void)CAlarmMsgParser::EncryptFlag(r.picUrl);
    return 0;
}
