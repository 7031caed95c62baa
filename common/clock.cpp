// The system clock in local time: the one place where a run reads it.
#include "clock.hpp"

#include <cstdio>
#include <ctime>

LocalClock readClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const std::time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    LocalClock clock;
    clock.year = local.tm_year + 1900;
    clock.month = local.tm_mon + 1;
    clock.day = local.tm_mday;
    clock.hour = local.tm_hour;
    clock.minute = local.tm_min;
    clock.second = local.tm_sec;
    // A leap second counts as the last second of its minute, so a day never has more ticks.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    clock.nanosecondsSinceMidnight =
        (static_cast<std::int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + second) *
            1000000000LL +
        now.tv_nsec;
    return clock;
}

std::string formatDate(const LocalClock& clock)
{
    char text[16];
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

std::int64_t timerTicksSinceMidnight(const LocalClock& clock)
{
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(clock.nanosecondsSinceMidnight) * 1193180u;
    return static_cast<std::int64_t>(scaled /
                                     (static_cast<unsigned __int128>(65536) * 1000000000u));
}
