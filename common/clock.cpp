// The system clock, in local time or as an instant: the one place where a run reads it.
#include "common/clock.hpp"

#include <cstdio>
#include <ctime>

// Takes the time from the system as local calendar fields or as an epoch instant, and turns
// calendar fields into fixed-width text. The two formatters work on the fields they are given and
// never read the clock.
LocalClock readClock()
{
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    LocalClock clock;
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 become 2026 and 1.
    clock.year = local.tm_year + 1900;
    clock.month = local.tm_mon + 1;
    clock.day = local.tm_mday;
    clock.hour = local.tm_hour;
    clock.minute = local.tm_min;
    clock.second = local.tm_sec;
    return clock;
}

ClockInstant readClockInstant()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The division cuts and doesn't round, so 999999999 ns gives 999999 and stays within the
    // second.
    return {now.tv_sec, now.tv_nsec / 1000};
}

std::string formatDate(const LocalClock& clock)
{
    char text[16];
    // The remainders bound the width of each field, so the text fits its 16 bytes whatever the
    // fields hold.
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", clock.month % 100, clock.day % 100,
                  clock.year % 10000);
    return text;
}

std::string formatTime(const LocalClock& clock)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", clock.hour % 100, clock.minute % 100,
                  clock.second % 100);
    return text;
}
