// The system clock, in local time or as an instant: the one place where a run reads it.
#pragma once

#include <ctime>
#include <string>

struct LocalClock {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

LocalClock readClock();

std::string formatDate(const LocalClock& clock); // MM-DD-YYYY
std::string formatTime(const LocalClock& clock); // HH:MM:SS, 24-hour clock

// The system clock as it stands: seconds since the epoch, and the microseconds within that second.
// What the tools stamp on what they write or keep (a mail's date and its Maildir name, when a
// lockout ends) is read here.
struct ClockInstant {
    std::time_t seconds = 0;
    long microseconds = 0;
};
ClockInstant readClockInstant();
